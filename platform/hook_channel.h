#pragma once
// The transport of the dedicated-console hook. The parent process hands us three numbers: a
// file descriptor of a shared-memory file and two eventfd descriptors (its request, our
// reply). One thread waits for requests; for each it maps the block, lets the caller serve
// it, unmaps it and signals the reply. The caller's handlers run on that thread.

struct PlatformHookHandlers {
    // Serves one request on the mapped block of `size` bytes (at least 8).
    void (*serve)(unsigned char* block, long size);
    // The block could not be mapped (or is shorter than 8 bytes); the thread ends after this.
    void (*unreadable)();
};

enum class PlatformHookStart {
    Started,
    NoStopEvent,  // our own stop event could not be made
    NoThread,     // the thread could not be started
};

// Starts the request thread on the three descriptors.
PlatformHookStart Platform_HookStart(int file, int parent, int child, PlatformHookHandlers handlers);
// Ends the request thread and waits for it (unless called from it); harmless when never
// started or already stopped.
void Platform_HookStop();
// True while the request thread runs.
bool Platform_HookRunning();
