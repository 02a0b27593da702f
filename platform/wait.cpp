#include "platform/wait.h"

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/events.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {

std::vector<int> watched_sockets;

// While the window is watched the wait looks at its queue this often: SDL gives no descriptor
// to wait on beside the others.
constexpr uint64_t WINDOW_LOOK_NANOSECONDS = 1000000;

struct Descriptors {
    std::vector<pollfd> fds;
    size_t console_count = 0;  // the first ones are the console's
};

Descriptors Gather(unsigned watch)
{
    Descriptors d;
    if (watch & PLATFORM_WAKE_CONSOLE) {
        int console[2];
        const int count = Platform_TerminalWaitDescriptors(console);
        for (int i = 0; i < count; ++i) d.fds.push_back({console[i], POLLIN, 0});
        d.console_count = d.fds.size();
    }
    if (watch & PLATFORM_WAKE_SOCKETS)
        for (int fd : watched_sockets) d.fds.push_back({fd, POLLIN, 0});
    return d;
}

// Polls the descriptors for at most `nanoseconds` (0: a look without waiting).
unsigned PollDescriptors(Descriptors& d, uint64_t nanoseconds)
{
    if (d.fds.empty()) {
        if (nanoseconds) Platform_SleepNanoseconds(nanoseconds);
        return 0;
    }
    timespec wait{static_cast<time_t>(nanoseconds / 1000000000u), static_cast<long>(nanoseconds % 1000000000u)};
    for (pollfd& p : d.fds) p.revents = 0;
    const int ready = ppoll(d.fds.data(), d.fds.size(), &wait, nullptr);
    if (ready <= 0) return 0;  // the time ran out, or a signal came: the caller looks again
    unsigned woke = 0;
    for (size_t i = 0; i < d.fds.size(); ++i) {
        if (!d.fds[i].revents) continue;
        woke |= i < d.console_count ? PLATFORM_WAKE_CONSOLE : PLATFORM_WAKE_SOCKETS;
    }
    return woke;
}

// What is waiting now, without sleeping.
unsigned Waiting(unsigned watch, Descriptors& d)
{
    unsigned woke = 0;
    if ((watch & PLATFORM_WAKE_CONSOLE) && Platform_TerminalHookTextWaiting()) woke |= PLATFORM_WAKE_CONSOLE;
    if ((watch & PLATFORM_WAKE_WINDOW) && Platform_WindowEventWaiting()) woke |= PLATFORM_WAKE_WINDOW;
    return woke | PollDescriptors(d, 0);
}

}  // namespace

void Platform_WatchSocket(int fd)
{
    if (fd >= 0 && std::find(watched_sockets.begin(), watched_sockets.end(), fd) == watched_sockets.end())
        watched_sockets.push_back(fd);
}

void Platform_UnwatchSocket(int fd)
{
    watched_sockets.erase(std::remove(watched_sockets.begin(), watched_sockets.end(), fd), watched_sockets.end());
}

unsigned Platform_WaitForInput(uint64_t nanoseconds, unsigned watch)
{
    // The window's queue is looked at between short polls; events injected without a window
    // are seen by the first look.
    const bool window_queue = (watch & PLATFORM_WAKE_WINDOW) && Platform_VideoStarted();
    Descriptors d = Gather(watch);
    if (const unsigned woke = Waiting(watch, d)) return woke;
    if (Platform_FakeClockActive()) {
        Platform_AdvanceFakeClock(nanoseconds);
        return 0;
    }
    const uint64_t deadline = Platform_ReadCounter() + nanoseconds;
    for (;;) {
        const uint64_t now = Platform_ReadCounter();
        if (now >= deadline) return 0;
        uint64_t slice = deadline - now;
        if (window_queue) slice = std::min(slice, WINDOW_LOOK_NANOSECONDS);
        // Hook text comes from another thread, which also writes to a descriptor the poll sees.
        if (const unsigned woke = PollDescriptors(d, slice)) return woke;
        if (window_queue && Platform_WindowEventWaiting()) return PLATFORM_WAKE_WINDOW;
    }
}
