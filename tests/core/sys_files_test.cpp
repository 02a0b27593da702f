/*
 * Tests the engine's file handle layer through its public calls, working in temporary directories.
 * Opening hands out a numbered slot that is read, written, seeked and closed by that number, so
 * the checks follow slots as they are taken, refused and given back. Slots are shared by two
 * owners, the game program and the engine, which differ in what happens when none is left. The
 * last test needs a whole process to end, so it forks a child and reads its file afterwards.
 */
#include "core/sys.h"
#include "tests/core/files_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <vector>

TEST(SysFiles, BadHandlesDoNothing)
{
    TempDir dir;
    dir.write("f.txt", "abc");
    int open = -1;
    ASSERT_EQ(System_FileOpenForRead((dir.path() + "/f.txt").c_str(), &open), 3);
    // A free slot number, not a reservation: it stays closed here because nothing is opened before
    // the loop uses it.
    const int closed = System_FindFreeHandle();

    // Below the range, zero, just past the last handle 255, far past it, and in range but not
    // open.
    for (int handle : {-1, 0, 256, 100000, closed}) {
        SCOPED_TRACE(handle);
        char byte = 0;
        EXPECT_FALSE(System_FileHandleValid(handle));
        EXPECT_EQ(System_FileRead(handle, &byte, 1), 0);
        EXPECT_EQ(System_FileWrite(handle, &byte, 1), 0);
        System_FileSeek(handle, 0);
        System_FileClose(handle);
    }
    EXPECT_TRUE(System_FileHandleValid(open));
    System_FileClose(open);
    EXPECT_FALSE(System_FileHandleValid(open));
    System_FileClose(open);  // twice is harmless

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Only whole numbers from 1 to 255 convert. 1.5 must not be cut down to handle 1, and NaN and
    // the infinities have to be turned away before any cast to int, which would be undefined for
    // them.
    const std::pair<float, int> floats[] = {{1.0f, 1}, {255.0f, 255}, {0.0f, -1}, {256.0f, -1}, {-1.0f, -1},
                                            {1.5f, -1}, {nan, -1}, {inf, -1}, {-inf, -1}};
    for (const auto& [value, handle] : floats) EXPECT_EQ(System_FileHandleFromFloat(value), handle) << value;
}

TEST(SysFiles, OpeningRules)
{
    TempDir dir;
    dir.write("f.txt", "abcdef");
    dir.mkdir("folder");
    const std::string file = dir.path() + "/f.txt";

    int handle = 0;
    // Remembered so that the failed opens below can be shown not to use up a slot.
    const int free_slot = System_FindFreeHandle();
    EXPECT_EQ(System_FileOpenForRead((dir.path() + "/missing").c_str(), &handle), -1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(System_FileOpenForRead((dir.path() + "/folder").c_str(), &handle), -1);
    EXPECT_EQ(System_FindFreeHandle(), free_slot);
    EXPECT_EQ(System_FileExists(file.c_str()), 1);
    EXPECT_EQ(System_FileExists((dir.path() + "/folder").c_str()), -1);
    EXPECT_EQ(System_FileExists((dir.path() + "/missing").c_str()), -1);

    ASSERT_EQ(System_FileOpenForRead(file.c_str(), &handle), 6);
    char text[4] = {};
    System_FileSeek(handle, 3);
    // Ten bytes are asked for, but from offset 3 of 6 only three are left; the fourth, still zero,
    // ends the string.
    EXPECT_EQ(System_FileRead(handle, text, 10), 3);
    EXPECT_STREQ(text, "def");
    System_FileClose(handle);

    const std::string nowhere = dir.path() + "/no/such/out.txt";
    EXPECT_EQ(System_FileTryOpenForWrite(nowhere.c_str()), -1);
    EXPECT_EQ(FatalText([&] { System_FileOpenForWrite(nowhere.c_str()); }),
              "Error opening " + nowhere + ": No such file or directory");
    System_MakeDirectory((dir.path() + "/no").c_str());
    // The repeat checks that a directory which already exists is no error.
    System_MakeDirectory((dir.path() + "/no").c_str());
    // One level per call: "no" has to exist before "no/such" can be made.
    System_MakeDirectory((dir.path() + "/no/such").c_str());
    int out = System_FileOpenForWrite(nowhere.c_str());
    ASSERT_GT(out, 0);
    EXPECT_EQ(System_FileWrite(out, "xyz", 3), 3);
    System_FileClose(out);
    EXPECT_EQ(dir.read("no/such/out.txt"), "xyz");

    FILE* stream = fopen(file.c_str(), "rb");
    fseek(stream, 2, SEEK_SET);
    // Measuring must put the stream back where it was, here offset 2.
    EXPECT_EQ(System_StreamLength(stream), 6);
    EXPECT_EQ(ftell(stream), 2);
    fclose(stream);
}

TEST(SysFiles, OwnersAndRunningOut)
{
    TempDir dir;
    dir.write("f.txt", "x");
    const std::string file = dir.path() + "/f.txt";

    int mine = -1;
    ASSERT_EQ(System_FileOpenForRead(file.c_str(), &mine, FileOwner::GameProgram), 1);
    // Named variables, since the owner is passed by pointer.
    const FileOwner program = FileOwner::GameProgram, system = FileOwner::FileSystem;
    EXPECT_TRUE(System_FileHandleValid(mine, &program));
    EXPECT_FALSE(System_FileHandleValid(mine, &system));
    EXPECT_EQ(System_FileHandleOwner(mine), FileOwner::GameProgram);

    // The game program can take every slot; its next open fails, the engine's is fatal.
    std::vector<int> taken = {mine};
    for (;;) {
        int handle = -1;
        if (System_FileOpenForRead(file.c_str(), &handle, FileOwner::GameProgram) < 0) break;
        taken.push_back(handle);
    }
    EXPECT_EQ(System_FileTryOpenForWrite((dir.path() + "/w.txt").c_str(), FileOwner::GameProgram), -1);
    int handle = 0;
    EXPECT_EQ(FatalText([&] { System_FileOpenForRead(file.c_str(), &handle); }), "out of handles");
    EXPECT_EQ(FatalText([] { System_FindFreeHandle(); }), "out of handles");
    // Gives the slots back, as the table outlives this test.
    for (int h : taken) System_FileClose(h);
    EXPECT_GT(System_FindFreeHandle(), 0);
}

// The program ends without the C library's exit (no destructors or exit handlers of the
// libraries run), but what it wrote to files still open, such as a game program's, is kept.
TEST(SysFiles, WhatWasWrittenIsInTheFileWhenTheProgramEnds)
{
    TempDir dir;
    for (const bool fatal : {false, true}) {
        SCOPED_TRACE(fatal ? "fatal error" : "exit");
        const std::string path = dir.path() + (fatal ? "/fatal.txt" : "/exit.txt");
        // Both endings stop the process, so they run in a child while the parent looks at the
        // result.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Without the hooks and error handler set for tests, the child takes the real way out.
            System_SetHooks({});
            System_SetErrorHandler(nullptr);
            System_Dedicated = true;  // the framed text, no message box
            const int handle = System_FileOpenForWrite(path.c_str());
            System_FileWrite(handle, "written before the end\n", 23);
            if (fatal) System_Error("the end");
            // Reached only in the plain exit case, as System_Error has ended the child in the
            // other.
            System_Exit();
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), fatal ? 1 : 0);
        EXPECT_EQ(dir.read(fatal ? "fatal.txt" : "exit.txt"), "written before the end\n");
    }
}
