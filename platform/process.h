#pragma once
// The process itself: where it was started, and its end.
#include <cstddef>

// The current directory, as the system gives it; false when it cannot be had or does not fit
// in `size` bytes.
bool Platform_CurrentDirectory(char* out, size_t size);

// Ends the process at once with `status`: no exit handlers run and buffered output is not
// flushed (callers flush what must be seen first).
[[noreturn]] void Platform_ExitImmediately(int status);

// SIGINT and SIGTERM ask the program to end: the loop sees the request and quits the way `quit`
// does. A second one while the first is still pending ends the process at once (the terminal's
// settings put back first). Call once at start-up.
void Platform_WatchTerminationSignals();
bool Platform_TerminationRequested();
// A reader of the output that goes away (a closed pipe, a pager quit) must not end the game:
// the write that meets it fails with EPIPE instead of raising SIGPIPE. Call once at start-up.
void Platform_IgnoreBrokenPipes();
// Tests: forgets a request, so the next test starts without one.
void Platform_ForgetTerminationForTests();
