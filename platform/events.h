#pragma once
// The window system's event queue as the system layer's message pump sees it. Nothing here
// starts video: every call is a no-op (or false) until Platform_StartVideo has run, so a
// dedicated server never touches the window system.

// One event taken off the queue. `native` is the window system's own record (an SDL_Event),
// valid until the next Platform_PollEvent; only the video module reads it.
struct PlatformEvent {
    bool quit;           // the user asked to close the program
    const void* native;
};

// True once video has been started.
bool Platform_VideoStarted();
// Takes the next waiting event without blocking; false when none waits or video is not on.
bool Platform_PollEvent(PlatformEvent* event);
// Lets the window system handle its queue (keeps a window answering during a long call).
void Platform_PumpEvents();
// Waits until an event arrives or `milliseconds` pass; returns at once when video is not on.
void Platform_WaitForEvent(int milliseconds);
