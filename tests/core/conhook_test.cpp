/*
 * Checks the console hook, which lets another process type into the dedicated console, read its
 * screen and change its height through a shared memory block. A request puts a code in the first
 * 32-bit word and its data after it; the reply overwrites the same block, with 1 or 0 in the first
 * word. Some tests hand a block straight to ConsoleHook_ServeRequest, and the last one runs the
 * real thread, signalled through event descriptors. Screen, pending input and the dedicated flag
 * are global, so the fixture resets them around each test.
 */
#include "core/conhook.h"
#include "core/sys.h"
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// A block of `size` bytes with a guard page after it, so that any write past the block is
// caught by the sanitizer or the fault it raises.
class ConsoleHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform_ScreenReset();
        Platform_TerminalIgnoreStdin(true);
        System_ResetDedicatedLine();
        saved_dedicated_ = System_Dedicated;
        System_Dedicated = true;
    }
    void TearDown() override
    {
        // The thread is stopped first so that it cannot add input while the loop below drains the
        // lines left over. The dedicated flag is put back only after the draining.
        ConsoleHook_Stop();
        while (System_ReadDedicatedLine()) {
        }
        System_Dedicated = saved_dedicated_;
        Platform_TerminalIgnoreStdin(false);
        Platform_ScreenReset();
        System_ResetDedicatedLine();
    }

    // Word 0 gets the code, the given words follow from byte 4, and the rest keeps 0xEE so that
    // unwanted writes show up. The caller must choose a size that holds 4 bytes for the code and 4
    // for each word.
    std::vector<unsigned char> Block(int32_t code, std::vector<int32_t> words, size_t size = 4096)
    {
        std::vector<unsigned char> block(size, 0xEE);
        memcpy(block.data(), &code, 4);
        for (size_t i = 0; i < words.size(); ++i) memcpy(block.data() + 4 * (i + 1), &words[i], 4);
        return block;
    }
    // The index counts 32-bit words, so 0 is the code before the call and the result after it.
    // Copying avoids any demand on the alignment of the bytes.
    static int32_t Word(const std::vector<unsigned char>& block, int index)
    {
        int32_t value;
        memcpy(&value, block.data() + 4 * index, 4);
        return value;
    }
    bool saved_dedicated_ = false;
};

TEST_F(ConsoleHook, InjectedTextRunsAsTypedInput)
{
    auto block = Block(CONSOLE_HOOK_INJECT, {});
    memcpy(block.data() + 4, "status\n", 8);
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(Word(block, 0), 1);
    // The newline is turned into a carriage return in the block itself, as the Enter key would
    // send it; the line read below comes without it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data() + 4)), "status\r");
    char* line = System_ReadDedicatedLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "status");
}

TEST_F(ConsoleHook, InjectWithoutTerminatorInsideTheBlockIsRefused)
{
    // Every byte after the code is an x, so the search for the end of the text must give up at the
    // 64 bytes passed in.
    std::vector<unsigned char> block(64, 'x');
    int32_t code = CONSOLE_HOOK_INJECT;
    memcpy(block.data(), &code, 4);
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(Word(block, 0), 0);
    EXPECT_EQ(System_ReadDedicatedLine(), nullptr);
}

TEST_F(ConsoleHook, ReadsScreenLines)
{
    Platform_TerminalWrite("hello\n");
    auto block = Block(CONSOLE_HOOK_READ_LINES, {0, 1});
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    ASSERT_EQ(Word(block, 0), 1);
    std::string text(reinterpret_cast<char*>(block.data() + 4));
    EXPECT_EQ(text.size(), 160u);
    EXPECT_EQ(text, "hello" + std::string(155, ' '));
}

TEST_F(ConsoleHook, LineCountAndResize)
{
    auto block = Block(CONSOLE_HOOK_GET_LINES, {});
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(Word(block, 0), 1);
    EXPECT_EQ(Word(block, 1), 25);

    for (int32_t lines : {0, -3, 1001, 1000000}) {
        block = Block(CONSOLE_HOOK_SET_LINES, {lines});
        ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
        EXPECT_EQ(Word(block, 0), 0) << lines;
    }
    block = Block(CONSOLE_HOOK_SET_LINES, {50});
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(Word(block, 0), 1);
    // A new block is needed since the reply has replaced the code in the old one.
    block = Block(CONSOLE_HOOK_GET_LINES, {});
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(Word(block, 1), 50);
}

TEST_F(ConsoleHook, ReadOutsideTheScreenOrTheBlockIsRefused)
{
    // A block exactly one page long followed by an inaccessible page: nothing may be written
    // past it.
    long page = sysconf(_SC_PAGESIZE);
    auto* area = static_cast<unsigned char*>(
        mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, static_cast<size_t>(page), PROT_NONE), 0);
    struct Case {
        // The refused ranges are a reversed one, a negative start, and ends past the screen: with
        // 25 lines the last index is 24, so even 25 is one too many.
        int32_t first, last;
    } cases[] = {{5, 2}, {-1, 3}, {0, 100000}, {0, 25}, {0, 100}};  // 0..100 is past a 4 KiB block
    for (const Case& c : cases) {
        memset(area, 0xEE, static_cast<size_t>(page));
        int32_t words[3] = {CONSOLE_HOOK_READ_LINES, c.first, c.last};
        memcpy(area, words, sizeof(words));
        ConsoleHook_ServeRequest(area, page);
        int32_t result;
        memcpy(&result, area, 4);
        EXPECT_EQ(result, 0) << c.first << ".." << c.last;
        // Text would start at byte 4, so byte 12 would change if any line of nine or more
        // characters had been copied before the refusal.
        EXPECT_EQ(area[12], 0xEE);
    }
    munmap(area, static_cast<size_t>(2 * page));
}

TEST_F(ConsoleHook, UnknownCodeLeavesTheBlock)
{
    auto block = Block(77, {1, 2});
    auto before = block;
    ConsoleHook_ServeRequest(block.data(), static_cast<long>(block.size()));
    // The whole block is compared, so not even a result of 0 may be written for an unknown code.
    EXPECT_EQ(block, before);
}

TEST_F(ConsoleHook, NoThreadWithoutAllThree)
{
    // Descriptor 0 stands for a missing one; each call leaves out a different one of the three.
    int fd = eventfd(0, 0);
    ConsoleHook_Start(0, fd, fd);
    ConsoleHook_Start(fd, 0, fd);
    ConsoleHook_Start(fd, fd, 0);
    EXPECT_FALSE(ConsoleHook_Running());
    close(fd);
}

// The whole thread: a memfd block, the parent's request event and our reply event.
TEST_F(ConsoleHook, ThreadServesRequestsAndStopsWithoutReply)
{
    int memory = memfd_create("hook-test", 0);
    ASSERT_GE(memory, 0);
    // A new memfd is empty and must be given its size before the mapped bytes can be touched.
    ASSERT_EQ(ftruncate(memory, 65536), 0);
    int parent = eventfd(0, 0), child = eventfd(0, 0);
    auto* block = static_cast<unsigned char*>(mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
    ASSERT_NE(block, MAP_FAILED);

    ConsoleHook_Start(memory, parent, child);
    ASSERT_TRUE(ConsoleHook_Running());

    int32_t request[2] = {CONSOLE_HOOK_GET_LINES, 0};
    memcpy(block, request, sizeof(request));
    uint64_t one = 1;
    // The request must be complete in the block before this signal wakes the thread. An eventfd
    // takes exactly 8 bytes per write.
    ASSERT_EQ(write(parent, &one, 8), 8);
    pollfd reply = {child, POLLIN, 0};
    // The wait is limited to 5 seconds, so a missing reply fails the test instead of hanging it.
    ASSERT_EQ(poll(&reply, 1, 5000), 1);
    uint64_t count;
    // Reading sets the event back to zero. Otherwise the next poll would return at once on this
    // old reply, and the check after the stop would see a signal.
    ASSERT_EQ(read(child, &count, 8), 8);
    int32_t words[2];
    memcpy(words, block, sizeof(words));
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 25);

    // Text typed in from the other side reaches the main thread's line reader.
    int32_t inject = CONSOLE_HOOK_INJECT;
    memcpy(block, &inject, 4);
    memcpy(block + 4, "echo x\n", 8);
    ASSERT_EQ(write(parent, &one, 8), 8);
    ASSERT_EQ(poll(&reply, 1, 5000), 1);
    ASSERT_EQ(read(child, &count, 8), 8);
    char* line = System_ReadDedicatedLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "echo x");

    ConsoleHook_Stop();
    EXPECT_FALSE(ConsoleHook_Running());
    EXPECT_EQ(poll(&reply, 1, 0), 0);  // no reply was signalled by the stop

    // The mapping and the descriptors are released only after the stop, when the thread no longer
    // uses them.
    munmap(block, 65536);
    close(memory);
    close(parent);
    close(child);
}

}  // namespace
