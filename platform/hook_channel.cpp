/*
 * Runs a background thread that answers requests made through shared memory. Platform_HookStart
 * stores the descriptors and handlers before it creates the thread, and ServeRequests then sleeps
 * until a request or the stop event arrives. Each request goes through the same steps: take the
 * signal, map the block, serve it, unmap it, signal the reply. Platform_HookStop wakes the thread
 * through the stop event and joins it before closing that event.
 */
#include "platform/hook_channel.h"

#include <atomic>
#include <cstdint>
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
static PlatformHookHandlers hook_handlers{};
static std::thread hook_thread;
static std::atomic<bool> hook_running{false};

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
        // Stop is tested before the request, so a request that arrives together with it is not
        // served.
        if (waiting[1].revents) break;
        if (!(waiting[0].revents & POLLIN)) {
            if (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            continue;
        }
        uint64_t count;
        // Reading an eventfd resets its counter: three signals before this read give a count of 3
        // but one pass of the loop.
        if (read(hook_parent, &count, sizeof(count)) < 0) continue;

        struct stat info;
        void* view = MAP_FAILED;
        // The size is asked anew for each request, and the same figure serves for mapping and
        // unmapping.
        if (fstat(hook_file, &info) == 0 && info.st_size >= 8)
            view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, hook_file, 0);
        if (view == MAP_FAILED) {
            hook_handlers.unreadable();
            break;
        }
        hook_handlers.serve(static_cast<unsigned char*>(view), static_cast<long>(info.st_size));
        munmap(view, static_cast<size_t>(info.st_size));
        Signal(hook_child);
    }
    hook_running = false;
}

PlatformHookStart Platform_HookStart(int file, int parent, int child, PlatformHookHandlers handlers)
{
    hook_file = file;
    hook_parent = parent;
    hook_child = child;
    hook_handlers = handlers;
    hook_done = eventfd(0, EFD_CLOEXEC);
    if (hook_done < 0) return PlatformHookStart::NoStopEvent;
    // Set before the thread exists, so that a thread ending at once has its false kept.
    hook_running = true;
    try {
        hook_thread = std::thread(ServeRequests);
    } catch (...) {
        hook_running = false;
        close(hook_done);
        hook_done = -1;
        return PlatformHookStart::NoThread;
    }
    return PlatformHookStart::Started;
}

void Platform_HookStop()
{
    if (hook_done < 0) return;
    Signal(hook_done);
    // A handler may call this on the request thread itself, and a thread cannot join itself.
    if (hook_thread.joinable() && hook_thread.get_id() != std::this_thread::get_id()) hook_thread.join();
    close(hook_done);
    hook_done = -1;
    hook_running = false;
}

bool Platform_HookRunning() { return hook_running; }
