#include "core/conhook.h"

#include "core/console.h"
#include "platform/terminal.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static int hook_file = 0;
static int hook_parent = 0;
static int hook_child = 0;
static int hook_done = -1;  // our own stop event
static std::thread hook_thread;
static std::atomic<bool> hook_running{false};

int ConsoleHook_VirtualKeyOf(int character)
{
    if (character == '\r') return 28;
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z'))
        return 30 + ((character & ~0x20) - 65);
    if (character >= '0' && character <= '9') return 1 + (character - 47);
    return character;
}

static int32_t ReadWord(const unsigned char* block, int index)
{
    int32_t value;
    memcpy(&value, block + 4 * index, 4);
    return value;
}

static void WriteWord(unsigned char* block, int index, int32_t value) { memcpy(block + 4 * index, &value, 4); }

// Every request is checked against the size of the block: a parent that asks for more than
// the block holds, or for lines that do not exist, gets result 0 and nothing is written.
static int InjectText(unsigned char* block, long size)
{
    unsigned char* text = block + 4;
    unsigned char* end = static_cast<unsigned char*>(memchr(text, 0, static_cast<size_t>(size - 4)));
    if (!end) return 0;
    for (unsigned char* c = text; c < end; ++c)
        if (*c == '\n') *c = '\r';
    Platform_TerminalInject(reinterpret_cast<char*>(text), static_cast<size_t>(end - text));
    return 1;
}

static int ReadScreenText(unsigned char* block, long size)
{
    if (size < 12) return 0;
    int64_t first = ReadWord(block, 1);
    int64_t last = ReadWord(block, 2);
    if (first < 0 || last < first) return 0;
    int64_t needed = (last - first + 1) * PLATFORM_SCREEN_COLUMNS + 1;
    if (needed > size - 4) return 0;
    // The range is read into the block only when the screen has those lines.
    if (!Platform_ScreenRead(static_cast<int>(first), static_cast<int>(last), reinterpret_cast<char*>(block + 4)))
        return 0;
    block[4 + needed - 1] = 0;
    return 1;
}

void ConsoleHook_ServeRequest(unsigned char* block, long size)
{
    if (size < 8) return;
    int result;
    switch (ReadWord(block, 0)) {
    case CONSOLE_HOOK_INJECT: result = InjectText(block, size); break;
    case CONSOLE_HOOK_READ_LINES: result = ReadScreenText(block, size); break;
    case CONSOLE_HOOK_GET_LINES:
        WriteWord(block, 1, Platform_ScreenLines());
        result = 1;
        break;
    case CONSOLE_HOOK_SET_LINES:
        result = Platform_SetScreenLines(ReadWord(block, 1), CONSOLE_HOOK_MAX_LINES);
        break;
    default: return;  // unknown codes leave the block as it is
    }
    WriteWord(block, 0, result);
}

static void Signal(int fd)
{
    uint64_t one = 1;
    if (write(fd, &one, sizeof(one)) < 0) {
        // A full or closed event only loses the wake-up; the parent times out.
    }
}

static void ServeRequests()
{
    for (;;) {
        pollfd waiting[2] = {{hook_parent, POLLIN, 0}, {hook_done, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0) continue;
        if (waiting[1].revents) break;
        if (!(waiting[0].revents & POLLIN)) {
            if (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            continue;
        }
        uint64_t count;
        if (read(hook_parent, &count, sizeof(count)) < 0) continue;

        struct stat info;
        void* view = MAP_FAILED;
        if (fstat(hook_file, &info) == 0 && info.st_size >= 8)
            view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, hook_file, 0);
        if (view == MAP_FAILED) {
            // Only the locked terminal output is used from this thread.
            Platform_TerminalWrite("Invalid hfileBuffer\n");
            break;
        }
        ConsoleHook_ServeRequest(static_cast<unsigned char*>(view), static_cast<long>(info.st_size));
        munmap(view, static_cast<size_t>(info.st_size));
        Signal(hook_child);
    }
    hook_running = false;
}

void ConsoleHook_Start(int file, int parent, int child)
{
    if (!file || !parent || !child) return;
    if (hook_running) return;
    hook_file = file;
    hook_parent = parent;
    hook_child = child;
    hook_done = eventfd(0, EFD_CLOEXEC);
    if (hook_done < 0) {
        Console_PrintNoRedraw("Couldn't create heventDone\n");
        return;
    }
    hook_running = true;
    try {
        hook_thread = std::thread(ServeRequests);
    } catch (...) {
        hook_running = false;
        close(hook_done);
        hook_done = -1;
        Console_PrintNoRedraw("Couldn't create BHOST thread\n");
        return;
    }
    Platform_SetScreenLines(PLATFORM_SCREEN_DEFAULT_LINES, CONSOLE_HOOK_MAX_LINES);
}

void ConsoleHook_Stop()
{
    if (hook_done < 0) return;
    Signal(hook_done);
    if (hook_thread.joinable() && hook_thread.get_id() != std::this_thread::get_id()) hook_thread.join();
    close(hook_done);
    hook_done = -1;
    hook_running = false;
}

bool ConsoleHook_Running() { return hook_running; }
