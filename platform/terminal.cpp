#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

static struct termios saved_settings;
static volatile sig_atomic_t settings_saved = 0;
static bool terminal_opened = false;
static bool stdin_ended = false;
static bool stdin_ignored = false;
// Set once nothing reads the output any more: later prints go to the screen model only.
static bool stdout_gone = false;

static std::mutex input_lock;
static std::deque<unsigned char> hook_input;
// Written when hook text arrives, drained by each wait that watches it.
static int hook_wake_fd = -1;

static std::mutex screen_lock;
static std::vector<char> screen;
static int screen_lines = 0;
static int cursor_row = 0;
static int cursor_column = 0;

// Set while the terminal is in our raw mode.
static volatile sig_atomic_t settings_changed = 0;

// Whether we are the terminal's foreground job. A background job that reads the terminal or
// changes its settings is stopped by the system (SIGTTIN, SIGTTOU): a server started with '&'
// from a shell would stand still, serving nobody, until brought to the foreground.
static bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void Platform_TerminalRestore()
{
    if (!settings_changed) return;
    settings_changed = 0;
    // In the background the terminal is another job's: the shell put its own settings back
    // when it took the terminal from us, and a change now would stop the process (SIGTTOU) on
    // its way out. SIGTTOU stays blocked for the change, should we go to the background after
    // the look.
    if (!InForeground()) return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Raw mode, taken once we are the foreground job: bytes as they are typed, no echo of our own
// (the line reader echoes). Signals stay on so that Ctrl-C still reaches the server.
static void TakeRawMode()
{
    if (!settings_saved || settings_changed || !InForeground()) return;
    struct termios raw = saved_settings;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_iflag &= ~(ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) settings_changed = 1;
}

// Whether stdin may be read now: not at its end, and, on a terminal, only in raw mode as the
// foreground job.
static bool StdinReadable()
{
    if (stdin_ended || stdin_ignored) return false;
    if (!settings_saved) return true;
    TakeRawMode();
    return settings_changed && InForeground();
}

static void RestoreOnSignal(int signal_number)
{
    Platform_TerminalRestore();
    // The handler was installed to run once; the default action now ends the process.
    raise(signal_number);
}

void Platform_TerminalOpen()
{
    if (terminal_opened) return;
    terminal_opened = true;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
        settings_saved = 1;
        atexit(Platform_TerminalRestore);
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = RestoreOnSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        // The signals that end the process at once (an abort among them); SIGINT and SIGTERM ask it to quit instead
        // (Platform_WatchTerminationSignals), and the exit path restores the settings then.
        for (int number : {SIGHUP, SIGQUIT, SIGABRT})
            sigaction(number, &action, nullptr);
        TakeRawMode();
    }
}

bool Platform_TerminalIsTty() { return settings_saved != 0; }

static void ScreenEnsure()
{
    if (screen_lines == 0) {
        screen_lines = PLATFORM_SCREEN_DEFAULT_LINES;
        screen.assign(static_cast<size_t>(screen_lines) * PLATFORM_SCREEN_COLUMNS, ' ');
        cursor_row = cursor_column = 0;
    }
}

static void ScreenNewLine()
{
    cursor_column = 0;
    if (++cursor_row < screen_lines) return;
    // Scroll up by one line, as a console does when output reaches its last line.
    memmove(screen.data(), screen.data() + PLATFORM_SCREEN_COLUMNS,
            static_cast<size_t>(screen_lines - 1) * PLATFORM_SCREEN_COLUMNS);
    memset(screen.data() + static_cast<size_t>(screen_lines - 1) * PLATFORM_SCREEN_COLUMNS, ' ',
           PLATFORM_SCREEN_COLUMNS);
    cursor_row = screen_lines - 1;
}

static void ScreenPut(const char* text)
{
    std::lock_guard<std::mutex> hold(screen_lock);
    ScreenEnsure();
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '\n': ScreenNewLine(); break;
        case '\r': cursor_column = 0; break;
        case '\b':
            if (cursor_column > 0) --cursor_column;
            break;
        default:
            screen[static_cast<size_t>(cursor_row) * PLATFORM_SCREEN_COLUMNS + cursor_column] = *c;
            if (++cursor_column == PLATFORM_SCREEN_COLUMNS) ScreenNewLine();
            break;
        }
    }
}

// Players' chat and names are printed here, so an escape byte would let a remote player drive
// the operator's terminal: clear it, rewrite or hide lines, and on some terminals make it answer
// into this console's input. It is shown as ^[ instead of being obeyed; the engine's own output
// never holds one.
static std::string InertText(const char* text)
{
    std::string shown;
    for (const char* c = text; *c; ++c) {
        if (*c == 27)
            shown += "^[";
        else
            shown += *c;
    }
    return shown;
}

void Platform_TerminalWrite(const char* text)
{
    const std::string shown = InertText(text);
    if (!stdout_gone) {
        if ((fputs(shown.c_str(), stdout) < 0 || fflush(stdout) != 0) && errno == EPIPE) stdout_gone = true;
        clearerr(stdout);
    }
    ScreenPut(shown.c_str());
}

int Platform_TerminalReadByte(bool* from_hook)
{
    {
        std::lock_guard<std::mutex> hold(input_lock);
        if (!hook_input.empty()) {
            int byte = hook_input.front();
            hook_input.pop_front();
            if (from_hook) *from_hook = true;
            return byte;
        }
    }
    if (from_hook) *from_hook = false;
    if (!StdinReadable()) return -1;
    pollfd waiting = {STDIN_FILENO, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0) return -1;
    unsigned char byte;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) stdin_ended = true;
    return -1;
}

bool Platform_TerminalInputEnded() { return stdin_ended || stdin_ignored; }

void Platform_TerminalIgnoreStdin(bool ignore) { stdin_ignored = ignore; }

bool Platform_TerminalWaitForInput(int milliseconds)
{
    {
        std::lock_guard<std::mutex> hold(input_lock);
        if (!hook_input.empty()) return true;
    }
    if (stdin_ended || stdin_ignored) return false;
    if (!StdinReadable()) {
        // In the background: the terminal may be typed into later, in the foreground; until
        // then the wait takes its time rather than return at once.
        poll(nullptr, 0, milliseconds);
        return false;
    }
    pollfd waiting = {STDIN_FILENO, POLLIN, 0};
    return poll(&waiting, 1, milliseconds) > 0;
}

void Platform_TerminalInject(const char* text, size_t length)
{
    std::lock_guard<std::mutex> hold(input_lock);
    hook_input.insert(hook_input.end(), text, text + length);
    if (hook_wake_fd >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes the waiter: nothing is lost when this write fails.
        [[maybe_unused]] ssize_t written = write(hook_wake_fd, &one, sizeof(one));
    }
}

int Platform_TerminalWaitDescriptors(int out[2])
{
    int count = 0;
    if (StdinReadable()) out[count++] = STDIN_FILENO;
    std::lock_guard<std::mutex> hold(input_lock);
    if (hook_wake_fd < 0) hook_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (hook_wake_fd >= 0) {
        // Text queued before this is seen by the caller's look at the queue; text after it
        // makes the descriptor readable again.
        uint64_t drained;
        [[maybe_unused]] ssize_t got = read(hook_wake_fd, &drained, sizeof(drained));
        out[count++] = hook_wake_fd;
    }
    return count;
}

bool Platform_TerminalHookTextWaiting()
{
    std::lock_guard<std::mutex> hold(input_lock);
    return !hook_input.empty();
}

void Platform_TerminalReadStdinAgain() { stdin_ended = false; }

int Platform_ScreenLines()
{
    std::lock_guard<std::mutex> hold(screen_lock);
    ScreenEnsure();
    return screen_lines;
}

int Platform_SetScreenLines(int lines, int max_lines)
{
    if (lines < 1 || lines > max_lines) return 0;
    std::lock_guard<std::mutex> hold(screen_lock);
    ScreenEnsure();
    std::vector<char> resized(static_cast<size_t>(lines) * PLATFORM_SCREEN_COLUMNS, ' ');
    // Keep the lines up to the cursor that still fit, newest at the bottom of what is kept.
    int keep = cursor_row + 1 < lines ? cursor_row + 1 : lines;
    int from = cursor_row + 1 - keep;
    memcpy(resized.data(), screen.data() + static_cast<size_t>(from) * PLATFORM_SCREEN_COLUMNS,
           static_cast<size_t>(keep) * PLATFORM_SCREEN_COLUMNS);
    screen.swap(resized);
    screen_lines = lines;
    cursor_row = keep - 1;
    return 1;
}

int Platform_ScreenRead(int first, int last, char* out)
{
    std::lock_guard<std::mutex> hold(screen_lock);
    ScreenEnsure();
    if (first < 0 || last < first || last >= screen_lines) return 0;
    memcpy(out, screen.data() + static_cast<size_t>(first) * PLATFORM_SCREEN_COLUMNS,
           static_cast<size_t>(last - first + 1) * PLATFORM_SCREEN_COLUMNS);
    return 1;
}

void Platform_ScreenReset()
{
    std::lock_guard<std::mutex> hold(screen_lock);
    screen_lines = 0;
    ScreenEnsure();
}
