#pragma once
// The dedicated server's console on Linux: the process's own terminal (raw mode while stdin
// is a terminal, restored on every way out), plain bytes from a pipe, nothing at end of
// input. Beside it an 80-column model of what was printed, which the console hook reads and
// resizes, and a queue of text the hook types in. The model and the queue are locked: the
// hook thread uses them while the main thread prints and reads.
#include <cstddef>

constexpr int PLATFORM_SCREEN_COLUMNS = 80;
constexpr int PLATFORM_SCREEN_DEFAULT_LINES = 25;

// Puts stdin in raw mode when it is a terminal and arranges for the old settings to come
// back at exit and on the signals that end the process at once (SIGHUP, SIGQUIT, SIGABRT).
// Harmless to call twice.
void Platform_TerminalOpen();
// Puts the terminal settings back (safe inside a signal handler; harmless when never opened).
void Platform_TerminalRestore();
bool Platform_TerminalIsTty();

// Writes to stdout, flushes, and records the text in the screen model.
void Platform_TerminalWrite(const char* text);

// Takes one byte of input without waiting: first what the hook typed in, then stdin. Returns
// the byte (0..255) or -1 when nothing is waiting. `from_hook` tells where it came from.
int Platform_TerminalReadByte(bool* from_hook);
// True once stdin reached its end (it is then never read again).
bool Platform_TerminalInputEnded();
// Waits up to `milliseconds` for input on stdin (or hook text). False on timeout.
bool Platform_TerminalWaitForInput(int milliseconds);
// Stdin is never read (tests drive the console through the queue only).
void Platform_TerminalIgnoreStdin(bool ignore);

// Text the hook types in, read by the main thread like typed bytes.
void Platform_TerminalInject(const char* text, size_t length);
// What a wait for console input watches: stdin while it is read, and a descriptor that turns
// readable when the hook types text in. Fills up to two descriptors and returns how many.
int Platform_TerminalWaitDescriptors(int out[2]);
// True when hook text is queued.
bool Platform_TerminalHookTextWaiting();
// Tests: stdin is read again after it reached an end (another descriptor was put in its place).
void Platform_TerminalReadStdinAgain();

// The screen model: PLATFORM_SCREEN_COLUMNS wide, 25 lines at the start.
int Platform_ScreenLines();
// 0 when refused (outside 1..max_lines).
int Platform_SetScreenLines(int lines, int max_lines);
// Copies lines first..last (80 characters each) into out; 0 when the range is not inside the
// screen. out must hold (last - first + 1) * 80 characters.
int Platform_ScreenRead(int first, int last, char* out);
// Blank screen, cursor at the top left, 25 lines.
void Platform_ScreenReset();
