#pragma once
// System layer: fatal error path and normal exit, dedicated console, clock, message pump,
// and the table of file handles. The entry point and the frame loop are the host's
// (host/host_loop.h).
#include "platform/events.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the entry point hands to Host_Init.
struct LaunchParameters {
    const char* basedir;   // current directory without a trailing '/'
    const char* cachedir;  // always null here
    int argc;
    char** argv;
    void* membase;         // the one heap block
    int memsize;           // its size in bytes
};

// Set when "-dedicated" is among the arguments.
extern bool System_Dedicated;
// Set after a long sleep of the windowed loop; the window layer skips the buffer swap while set.
extern bool System_SkipSwap;

// Ends the process with status 1 after showing the text. Tests replace the final step
// with a handler that throws, so fatal paths can be checked without ending the test run.
[[noreturn]] void System_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A handler receives the formatted text and must not return (tests throw from it).
using SystemErrorHandler = void (*)(const char* text);
void System_SetErrorHandler(SystemErrorHandler handler);

// What the system layer needs of the layers above it. The host fills it in before anything
// else runs; a null entry does nothing.
struct SystemHooks {
    // The orderly shutdown (settings saved; sound, network and video closed), run once by the
    // fatal path and by System_Exit.
    void (*shutdown)();
    // Gives the pointer back before the first error box.
    void (*release_mouse)();
    // One window-system event from System_PumpMessages.
    void (*window_event)(const PlatformEvent& event);
};
void System_SetHooks(const SystemHooks& hooks);

// The one heap block the engine runs in (null when it cannot be had); System_Exit frees it.
void* System_AllocateHeap(size_t size);

void System_PrintDedicated(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Normal end of the program: shutdown, then exit status 0.
[[noreturn]] void System_Exit();

void System_Initialize();
double System_TimeSeconds();
void System_StartClock();

// A finished line typed on the dedicated console (or injected by the console hook), or null.
// A line holds at most SYSTEM_DEDICATED_LINE_SIZE - 1 characters: the next one wraps to the start.
constexpr int SYSTEM_DEDICATED_LINE_SIZE = 256;
char* System_ReadDedicatedLine();

void System_SleepOneMs();
// Sleeps for the given time rounded up to whole microseconds (nothing for none or less); at
// most a second at once.
void System_SleepSeconds(double seconds);
// The same sleep, ended early by input on what `watch` names (PLATFORM_WAKE_... bits): returns
// the kinds of input that ended it, 0 when the time ran out.
unsigned System_SleepUntilInput(double seconds, unsigned watch);
// A wait for the clock to reach a time sleeps this much longer: the clock reads in steps of
// about half a microsecond, and a wait cut at the step before would need a second one.
constexpr double SYSTEM_WAIT_MARGIN = 1e-6;
void System_PumpMessages();
void System_WaitForInput(int milliseconds);

// File-handle table: 256 slots over buffered streams; handles are 1 to 255. Every call checks
// its handle (in range, slot open) and does nothing, or returns 0 / -1, for a bad one.
// Who opened a slot; the game program's file builtins may only touch their own slots.
enum class FileOwner { Other = 0, FileSystem = 1, GameProgram = 2 };

constexpr int MAX_FILE_HANDLES = 256;

// The first empty slot from 1 to 255; fatal "out of handles" when all are taken.
int System_FindFreeHandle();
// Running out of slots is fatal except for the game program, whose opens then fail with -1.
// Returns the file's length and sets handle, or -1 with handle -1 when it cannot be opened
// (only regular files are opened).
int System_FileOpenForRead(const char* path, int* handle, FileOwner owner = FileOwner::Other);
// Fatal "Error opening %s: %s" when the file cannot be created.
int System_FileOpenForWrite(const char* path, FileOwner owner = FileOwner::Other);
// The same, but -1 (nothing printed) when the file cannot be created or no slot is free.
int System_FileTryOpenForWrite(const char* path, FileOwner owner = FileOwner::Other);
// Opens for writing at the end, creating the file when it is missing; -1 as above.
int System_FileTryOpenForAppend(const char* path, FileOwner owner = FileOwner::Other);
void System_FileClose(int handle);
void System_FileSeek(int handle, int position);
int System_FileRead(int handle, void* destination, int count);
int System_FileWrite(int handle, const void* source, int count);
// 1 when path is a regular file that can be opened for reading, else -1.
int System_FileExists(const char* path);
void System_MakeDirectory(const char* path);
int System_StreamLength(FILE* stream);
// True when handle is an open slot (and, unless owner is null, opened by *owner).
bool System_FileHandleValid(int handle, const FileOwner* owner = nullptr);
// The owner of an open slot (Other for a bad handle).
FileOwner System_FileHandleOwner(int handle);
// A handle passed by a game program as a float: -1 unless it is a whole number from 1 to 255.
int System_FileHandleFromFloat(float value);

// --- Pieces of the entry point and the loop, open to the tests ---

// Splits a command line in place into at most 50 arguments; argument 0 is an empty text.
// Returns the count.
int System_SplitCommandLine(char* line, char** argv, int max_args);

// Heap size from the memory status, then "-heapsize" (fatal when its value is not a usable size).
int System_HeapSizeFor(uint64_t available, uint64_t total);

// Forgets the clock's state (the next reading is a first call again).
void System_ResetClock();

// What one pass of the windowed loop does before the frame: the wait in milliseconds (0 for
// none) and whether the swap is skipped.
struct SystemLoopWait {
    int wait_ms;
    bool skip_swap;
};
SystemLoopWait System_WindowedWait(bool client_paused, bool window_active, bool window_minimised);

// Dedicated line assembly over raw bytes, shared by the terminal reader and the tests.
// Returns a finished line or null; the echo goes to `echo`.
char* System_FeedDedicatedByte(int byte, void (*echo)(const char* text));
void System_SetReturnOnEnter(bool on);
void System_ResetDedicatedLine();

// The fatal path without the test handler, ending through `end_process` instead of exiting
// (tests check the captions and the once-only shutdown with it).
[[noreturn]] void System_RunFatalPath(const char* text, void (*end_process)(int status));
void System_ResetFatalFlags();
