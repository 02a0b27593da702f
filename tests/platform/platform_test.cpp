/*
 * Exercises the platform layer through its public calls: clock, memory, files, random numbers,
 * text to number and terminal output. File tests work inside a temporary directory and use real
 * pipes, links and permissions, because the rules under test depend on the kind of file found.
 * Several tests change state that belongs to the whole process, such as the clock source, the
 * memory override, the umask and standard output. They put it back themselves, so a new early exit
 * must not skip that step.
 */
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/memkit.h"
#include "platform/memstatus.h"
#include "platform/random.h"
#include "platform/terminal.h"
#include "platform/textnum.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------- clock

TEST(PlatformClock, RealCounterNeverGoesBack)
{
    Platform_UseRealClock();
    uint64_t previous = Platform_ReadCounter();
    for (int i = 0; i < 1000; ++i) {
        uint64_t now = Platform_ReadCounter();
        // Equal readings are allowed, since two reads can fall within one tick of the counter.
        EXPECT_GE(now, previous);
        previous = now;
    }
}

TEST(PlatformClock, FakeClockMovesOnlyWhenTold)
{
    Platform_UseFakeClock(5000);
    EXPECT_TRUE(Platform_FakeClockActive());
    EXPECT_EQ(Platform_ReadCounter(), 5000u);
    EXPECT_EQ(Platform_ReadCounter(), 5000u);
    Platform_AdvanceFakeClock(250);
    EXPECT_EQ(Platform_ReadCounter(), 5250u);
    Platform_SleepMilliseconds(20);  // simulated: no wall-clock wait
    // The counter runs in nanoseconds, so 20 ms adds 20,000,000 and the reading is 20,005,250. The
    // negative sleep below must leave it there rather than turn it back.
    EXPECT_EQ(Platform_ReadCounter(), 5250u + 20u * 1000000u);
    Platform_SleepMilliseconds(-3);
    EXPECT_EQ(Platform_ReadCounter(), 5250u + 20u * 1000000u);
    Platform_UseRealClock();
    EXPECT_FALSE(Platform_FakeClockActive());
}

// ---------------------------------------------------------------- memory

TEST(PlatformMemory, StatusOverrideAndAlignedBlocks)
{
    PlatformMemoryStatus real = Platform_GetMemoryStatus();
    EXPECT_GT(real.total, 0u);
    EXPECT_LE(real.available, real.total);

    PlatformMemoryStatus fake{1234, 5678};
    Platform_SetMemoryStatusOverride(&fake);
    PlatformMemoryStatus seen = Platform_GetMemoryStatus();
    EXPECT_EQ(seen.available, 1234u);
    EXPECT_EQ(seen.total, 5678u);
    Platform_SetMemoryStatusOverride(nullptr);
    // Only the total is compared with the earlier reading, because available memory can change
    // between two calls.
    EXPECT_EQ(Platform_GetMemoryStatus().total, real.total);

    void* block = Platform_AllocateAligned(1000, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    Platform_FreeAligned(block);
    EXPECT_EQ(Platform_AllocateAligned(16, 24), nullptr);  // not a power of two
}

TEST(PlatformMemkit, ReportsWhatIsStillHeld)
{
    // Other code may already hold blocks, so the test compares against these starting figures and
    // not against zero.
    size_t blocks = Memkit_HeldBlocks();
    size_t bytes = Memkit_HeldBytes();
    void* first = Memkit_Allocate(100, "first", "core/a.cpp", 10);
    // The macro fills in this file and line by itself, which is what the search for
    // platform_test.cpp below looks for.
    void* second = MEMKIT_ALLOCATE(28, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Memkit_HeldBlocks(), blocks + 2);
    EXPECT_EQ(Memkit_HeldBytes(), bytes + 128);
    std::string report = Memkit_Report();
    size_t at_first = report.find("core/a.cpp:10 first 100 bytes\n");
    size_t at_second = report.find("platform_test.cpp:");
    EXPECT_NE(at_first, std::string::npos) << report;
    EXPECT_NE(at_second, std::string::npos) << report;
    EXPECT_LT(at_first, at_second);  // oldest first

    EXPECT_TRUE(Memkit_Free(first));
    EXPECT_FALSE(Memkit_Free(first));  // a second free is refused, not done
    int on_stack = 0;
    EXPECT_FALSE(Memkit_Free(&on_stack));
    EXPECT_TRUE(Memkit_Free(nullptr));
    EXPECT_EQ(Memkit_Report().find("core/a.cpp:10"), std::string::npos);
    EXPECT_TRUE(Memkit_Free(second));
    EXPECT_EQ(Memkit_HeldBlocks(), blocks);
    EXPECT_EQ(Memkit_HeldBytes(), bytes);
}

// ---------------------------------------------------------------- files

TEST(PlatformFiles, OnlyRegularFilesOpen)
{
    TempDir dir;
    dir.write("data/file.txt", "hello");
    // The folder is named like a text file, so a check that went by the extension would take it
    // for one.
    dir.mkdir("data/folder.txt");
    const std::string file = dir.path() + "/data/file.txt";
    const std::string folder = dir.path() + "/data/folder.txt";
    const std::string fifo = dir.path() + "/data/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_TRUE(Platform_IsRegularFile(file.c_str()));
    EXPECT_FALSE(Platform_IsRegularFile(folder.c_str()));
    EXPECT_FALSE(Platform_IsRegularFile(fifo.c_str()));
    EXPECT_FALSE(Platform_IsRegularFile((dir.path() + "/missing").c_str()));
    EXPECT_TRUE(Platform_IsDirectory(folder.c_str()));
    EXPECT_FALSE(Platform_IsDirectory(file.c_str()));
    // Anything by the name, through links; a link to nothing is no name in use.
    const std::string link = dir.path() + "/data/link", dangling = dir.path() + "/data/dangling";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir.path() + "/missing").c_str(), dangling.c_str()), 0);
    for (const std::string* used : {&file, &folder, &fifo, &link}) EXPECT_TRUE(Platform_PathExists(used->c_str())) << *used;
    EXPECT_FALSE(Platform_PathExists((dir.path() + "/missing").c_str()));
    EXPECT_FALSE(Platform_PathExists(dangling.c_str()));
    EXPECT_FALSE(Platform_PathExists(nullptr));

    FILE* opened = Platform_OpenFile(file.c_str(), "rb");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Platform_FileLength(opened), 5);
    std::fclose(opened);

    EXPECT_EQ(Platform_OpenFile(folder.c_str(), "rb"), nullptr);
    // errno belongs to the call just above, so no other call may come between the two.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Platform_OpenFile(folder.c_str(), "wb"), nullptr);
    EXPECT_EQ(Platform_OpenFile(fifo.c_str(), "rb"), nullptr);  // would block if opened
    EXPECT_EQ(Platform_OpenFile((dir.path() + "/missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(Platform_FileLength(nullptr), -1);

    FILE* created = Platform_OpenFile((dir.path() + "/data/new.bin").c_str(), "wb");
    ASSERT_NE(created, nullptr);
    std::fputs("abc", created);
    std::fclose(created);
    EXPECT_EQ(dir.read("data/new.bin"), "abc");
}

// Output files (logs, demos) may be any name, a device too, but opening one never waits for a
// pipe's reader: without one the open fails at once, with one the writes reach it.
TEST(PlatformFiles, OutputFilesNeverWaitForAPipe)
{
    TempDir dir;
    const std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* mode : {"w", "wb", "a", "ab"}) {
        EXPECT_EQ(Platform_OpenOutputFile(fifo.c_str(), mode), nullptr) << mode;
        // ENXIO is what a non-blocking open for writing gives when no one has the pipe open for
        // reading. An ordinary open would hang here instead.
        EXPECT_EQ(errno, ENXIO) << mode;
    }
    FILE* reader = Platform_OpenFile(fifo.c_str(), "rb");  // refused: it would block
    EXPECT_EQ(reader, nullptr);
    // A non-blocking open for reading succeeds without a writer, and from here on the pipe has a
    // reader.
    const int read_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(read_end, 0);
    FILE* writer = Platform_OpenOutputFile(fifo.c_str(), "w");
    ASSERT_NE(writer, nullptr);
    std::fputs("abc", writer);
    // Closing flushes the stream's buffer into the pipe. Before that the three bytes may still sit
    // in the buffer, and the non-blocking read below would find nothing.
    std::fclose(writer);
    char got[4] = {};
    EXPECT_EQ(read(read_end, got, 3), 3);
    EXPECT_STREQ(got, "abc");
    close(read_end);

    const std::string log = dir.path() + "/log.txt";
    // The two appends leave "aa", "w" empties the file and writes its own letter, and the last
    // append adds to it, which gives "wa".
    for (const char* mode : {"a", "a", "w", "a"}) {
        FILE* file = Platform_OpenOutputFile(log.c_str(), mode);
        ASSERT_NE(file, nullptr) << mode;
        std::fputs(mode, file);
        std::fclose(file);
    }
    EXPECT_EQ(dir.read("log.txt"), "wa");
    FILE* device = Platform_OpenOutputFile("/dev/null", "wb");
    ASSERT_NE(device, nullptr);
    std::fclose(device);
    dir.mkdir("folder");
    EXPECT_EQ(Platform_OpenOutputFile((dir.path() + "/folder").c_str(), "a"), nullptr);
    EXPECT_EQ(Platform_OpenOutputFile((dir.path() + "/missing/x").c_str(), "w"), nullptr);
    EXPECT_EQ(Platform_OpenOutputFile(log.c_str(), "r"), nullptr);
}

TEST(PlatformFiles, MakeDirectories)
{
    TempDir dir;
    const std::string deep = dir.path() + "/a/b/c";
    EXPECT_TRUE(Platform_MakeDirectories(deep.c_str()));
    EXPECT_TRUE(Platform_IsDirectory(deep.c_str()));
    EXPECT_TRUE(Platform_MakeDirectories((deep + "/").c_str()));  // already there
    dir.write("a/file", "x");
    EXPECT_FALSE(Platform_MakeDirectories((dir.path() + "/a/file/sub").c_str()));
    EXPECT_FALSE(Platform_MakeDirectories(""));
}

// A replacement keeps the permissions of the file it replaces, and a new file gets the usual
// ones; the synced close leaves exactly what was written.
TEST(PlatformFiles, ReplacementFileKeepsTheOldPermissions)
{
    TempDir dir;
    const std::string old_path = dir.path() + "/config.cfg";
    dir.write("config.cfg", "old");
    // Set explicitly, because the mode of a freshly written file depends on the umask. It also
    // differs from the 0644 expected of a new file, so the two cases cannot be confused.
    ASSERT_EQ(chmod(old_path.c_str(), 0640), 0);
    // The call writes the chosen name over the X characters, so this has to be a writable string
    // and holds the real path afterwards.
    std::string name = dir.path() + "/.config.cfg.XXXXXX";
    FILE* stream = Platform_CreateReplacementFile(name.data(), old_path.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(name.find("XXXXXX"), std::string::npos) << name;
    fputs("new", stream);
    EXPECT_TRUE(Platform_CloseFileSynced(stream));
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read(name.substr(dir.path().size() + 1)), "new");
    Platform_RemoveFile(name.c_str());
    EXPECT_FALSE(Platform_IsRegularFile(name.c_str()));

    mode_t mask = umask(022);
    std::string fresh = dir.path() + "/.new.cfg.XXXXXX";
    stream = Platform_CreateReplacementFile(fresh.data(), (dir.path() + "/new.cfg").c_str());
    // Restored before the first assertion, so a failure cannot leave the changed mask behind. With
    // 022 the usual 0666 becomes 0644.
    umask(mask);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(Platform_CloseFileSynced(stream));
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    std::string nowhere = dir.path() + "/missing/.x.XXXXXX";
    errno = 0;
    EXPECT_EQ(Platform_CreateReplacementFile(nowhere.data(), old_path.c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFiles, SortedListingWithPattern)
{
    TempDir dir;
    for (const char* name : {"pak1.pak", "PAK0.PAK", "pak10.pak", "b.pak", "readme.txt", "Apak.pak", "pak2.pakx"})
        dir.write(name, "x");
    dir.mkdir("folder.pak");

    // Matching and order both ignore case, so PAK0.PAK falls between b.pak and pak1.pak. The order
    // is by text and not by number. The whole name must match, which leaves out pak2.pakx, and
    // folder.pak is missing because the default lists files only.
    EXPECT_EQ(Platform_ListDirectory(dir.path().c_str(), "*.pak"),
              (std::vector<std::string>{"Apak.pak", "b.pak", "PAK0.PAK", "pak1.pak", "pak10.pak"}));
    // A question mark stands for exactly one character, so pak10.pak does not match.
    EXPECT_EQ(Platform_ListDirectory(dir.path().c_str(), "pak?.pak"),
              (std::vector<std::string>{"PAK0.PAK", "pak1.pak"}));
    EXPECT_EQ(Platform_ListDirectory(dir.path().c_str(), "*.pak", PlatformListKind::Directories),
              (std::vector<std::string>{"folder.pak"}));
    // A null pattern matches every name: seven files and one folder.
    EXPECT_EQ(Platform_ListDirectory(dir.path().c_str(), nullptr, PlatformListKind::Both).size(), 8u);
    EXPECT_TRUE(Platform_ListDirectory((dir.path() + "/missing").c_str(), "*").empty());
}

TEST(PlatformFiles, PatternRule)
{
    // A star may match nothing, while a question mark needs a character. "*.*" needs a real dot,
    // so "noext" fails. An empty pattern matches any name, but "ab" against "a" fails because
    // pattern is left over.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.pak", "pak0.PAK", true}, {"*.pak", "pak0.pakx", false}, {"*", "", true},     {"?", "", false},
        {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbYcZ", false},    {"*.*", "noext", false},
        {"s*.sav", "s0.sav", true},  {"", "anything", true},        {"ab", "a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_MatchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// ---------------------------------------------------------------- random

TEST(PlatformRandom, SeededSequenceAndRange)
{
    Platform_SeedRandom(1);
    const int expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    for (int value : expected) EXPECT_EQ(Platform_Random(), value);

    Platform_SeedRandom(42);
    std::vector<int> first;
    int low = INT_MAX, high = INT_MIN;
    // Enough draws for both ends of the range to turn up, which the two checks after the loop
    // need. The first sixteen are kept to compare with a second run from the same seed.
    for (int i = 0; i < 100000; ++i) {
        int value = Platform_Random();
        if (i < 16) first.push_back(value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, PLATFORM_RANDOM_MAX);
    Platform_SeedRandom(42);
    for (int value : first) EXPECT_EQ(Platform_Random(), value);
}

// ---------------------------------------------------------------- text to number

TEST(PlatformTextToNumber, DoubleTable)
{
    // The count includes leading blanks, so "  -2.5" uses 6 characters. Text that stops making
    // sense ends the number there: "0x10" is just the 0, and "7e" gives back the e because no
    // exponent digits follow. Words such as "inf" use nothing. A value too small for a double
    // becomes 0, yet its text is still used up.
    struct Case {
        const char* text;
        double value;
        int consumed;
    } cases[] = {
        {"1e3", 1000.0, 3},     {"0x10", 0.0, 1},      {"  -2.5", -2.5, 6},   {"+.5", 0.5, 3},
        {"5.", 5.0, 2},         {"1.5e-3x", 0.0015, 6}, {"2E+2", 200.0, 4},   {"7e", 7.0, 1},
        {"7e+", 7.0, 1},        {"inf", 0.0, 0},       {"nan", 0.0, 0},       {"-infinity", 0.0, 0},
        {".", 0.0, 0},          {"", 0.0, 0},          {"1.2.3", 1.2, 3},     {"0.1", 0.1, 3},
        {"123456789012345678901234", 1.2345678901234568e23, 24},
        {"3.14159265358979323846", 3.141592653589793, 22},
        {"1e-400", 0.0, 6},     {"0.000000000000000000000000001", 1e-27, 29},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        double value = Platform_TextToDouble(c.text, &end);
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
    EXPECT_TRUE(std::isinf(Platform_TextToDouble("1e999")));
    // 1e300 fits a double but not a float, so the overflow comes from the narrower type.
    EXPECT_TRUE(std::isinf(Platform_TextToFloat("1e300")));
    EXPECT_EQ(Platform_TextToDouble(std::string(5000, '0').append("1").c_str()), 1.0);
    // The 1 stands at decimal place 5001, so its worth is 10^-5001 * 10^5000 = 0.1. Scaling by
    // either power alone would underflow or overflow, so the two have to be combined first.
    EXPECT_EQ(Platform_TextToDouble(("0." + std::string(5000, '0') + "1e5000").c_str()), 1e-1);
}

TEST(PlatformTextToNumber, IntTable)
{
    // Values beyond the int range stop at its nearest end instead of wrapping. Reading ends at the
    // first character that is not a digit, so "3.9" gives 3 and "0x10" gives 0.
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42}, {"  -17x", -17}, {"+8", 8}, {"0x10", 0}, {"abc", 0}, {"", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"-2147483648", INT_MIN}, {"3.9", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_TextToInt(c.text), c.value) << c.text;
}

// ---------------------------------------------------------------- terminal

// Players' chat reaches the operator's terminal: an escape byte in it is shown, never obeyed,
// on the terminal and in the screen model alike.
TEST(PlatformTerminal, AnEscapeIsShownNotObeyed)
{
    Platform_ScreenReset();
    FILE* capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    // Sends out what is already buffered, so that it does not end up in the capture file.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fileno(capture), STDOUT_FILENO);
    Platform_TerminalWrite("bob: \x1b[2J\x1b]0;x\x07 hi\n");
    // The text has to leave the buffer while standard output still points at the capture file.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string out;
    // Descriptors made by dup2 share one file position, which the write has left at the end of the
    // text.
    rewind(capture);
    for (int c; (c = fgetc(capture)) != EOF;) out += static_cast<char>(c);
    fclose(capture);
    // Each escape byte comes out as the two characters "^[", and the rest of its sequence follows
    // as plain text. The bell byte 0x07 passes through unchanged.
    const std::string shown = "bob: ^[[2J^[]0;x\x07 hi";
    EXPECT_EQ(out, shown + "\n");

    char line[PLATFORM_SCREEN_COLUMNS];
    ASSERT_EQ(Platform_ScreenRead(0, 0, line), 1);
    // Only the length of the expected text is compared, because the buffer holds a full screen
    // row.
    EXPECT_EQ(std::string(line, shown.size()), shown);
    Platform_ScreenReset();
}
