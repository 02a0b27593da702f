/*
 * Turns the first SIGINT or SIGTERM into a flag that the program polls, so quitting happens
 * outside the handler; the rest are thin wrappers over single system calls.
 */
#include "platform/process.h"

#include "platform/terminal.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

bool Platform_CurrentDirectory(char* out, size_t size) { return getcwd(out, size) != nullptr; }

void Platform_ExitImmediately(int status) { _exit(status); }

static volatile sig_atomic_t termination_requested = 0;

static void RequestTermination(int signal_number)
{
    if (termination_requested) {
        // Asked twice: the program did not get round to quitting, so it ends now.
        Platform_TerminalRestore();
        // The signal is blocked while its own handler runs, so the raise below takes effect once
        // the handler returns, and by then the default action must be in place.
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    termination_requested = 1;
}

void Platform_WatchTerminationSignals()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = RequestTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Platform_IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

bool Platform_TerminationRequested() { return termination_requested != 0; }

void Platform_ForgetTerminationForTests() { termination_requested = 0; }
