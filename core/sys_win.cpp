/*
 * Formats fatal errors and dedicated-console text into fixed buffers and prints them. A fatal
 * error goes first to the installed handler, which is expected to leave by throwing; otherwise the
 * text goes to stderr and the process ends. Console text is printed only while the dedicated flag
 * is set.
 */
#include "core/sys_win.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool System_Dedicated = false;

static SystemErrorHandler system_error_handler = nullptr;

void System_SetErrorHandler(SystemErrorHandler handler) { system_error_handler = handler; }

void System_Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text past 1023 characters is cut, and the result is still terminated.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (system_error_handler) {
        // If a handler does return, control falls through to the print and exit below, so this
        // function still never returns.
        system_error_handler(text);
    }
    fprintf(stderr, "\n***********************************\nERROR: %s\n***********************************\n", text);
    fflush(stderr);
    // _exit skips exit handlers and stream flushing, which is why stderr is flushed by hand first.
    _exit(1);
}

void System_PrintDedicated(const char* format, ...)
{
    if (!System_Dedicated) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    fputs(text, stdout);
    fflush(stdout);
}

// not built yet: the real entry point starts the host and runs the frame loop.
int System_Main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return 0;
}

bool System_SkipSwap = false;
// not built yet
void System_Exit() { _exit(0); }
void System_Initialize() {}
double System_TimeSeconds() { return 0.0; }
void System_StartClock() {}
char* System_ReadDedicatedLine() { return nullptr; }
void System_SleepOneMs() {}
void System_PumpMessages() {}
void System_WaitForInput(int) {}
int System_SplitCommandLine(char*, char**, int) { return 0; }
int64_t System_HeapSizeFor(uint64_t, uint64_t) { return 0; }
void System_SetCounter(const SystemCounter*) {}
void System_ResetClock() {}
SystemLoopWait System_WindowedWait(bool, bool, bool) { return {0, false}; }
double System_DedicatedPass(double old_time, void (*)()) { return old_time; }
char* System_FeedDedicatedByte(int, void (*)(const char*)) { return nullptr; }
void System_SetReturnOnEnter(bool) {}
