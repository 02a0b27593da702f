#pragma once
// The window system's events as the engine sees them: keyboard scan codes of the PC's set 1,
// mouse button bits, wheel steps, activation, moves, close and quit requests; and a queue of
// injected events that tests (and MARVOLEN_EVENTS, see platform/video.h) put in front. Nothing
// here starts video: without Platform_StartVideo only injected events come, so a dedicated
// server never touches the window system.
#include <string>
#include <vector>

// True once video has been started.
bool Platform_VideoStarted();

// Events, in the order they came.
enum class PlatformEventType { Key, Buttons, Wheel, FocusGained, FocusLost, Minimised, Restored, Moved, Close, Quit };
struct PlatformEvent {
    PlatformEventType type;
    int scancode = 0;  // Key: set-1 scan code, 0 for a key that has none
    bool down = false;
    int buttons = 0;   // Buttons: left 1, right 2, middle 4
    int wheel = 0;     // Wheel: +1 away from the user, -1 towards
    int x = 0, y = 0;  // Moved: the window's new position
};
// Injected events first, then the window system's.
bool Platform_PollEvent(PlatformEvent* event);
// The window system's events only (a mode switch dispatches those; injected ones wait for the
// frame loop).
bool Platform_PollWindowEvent(PlatformEvent* event);
void Platform_InjectEvent(const PlatformEvent& event);
// Waits until an event arrives or `milliseconds` pass; returns at once when video is not on
// or an injected event waits.
void Platform_WaitForEvent(int milliseconds);
// Lets the window system handle its queue (keeps a window answering during a long call).
void Platform_PumpEvents();
// True when an event waits (an injected one, or one in the window's queue after a pump).
bool Platform_WindowEventWaiting();

// The set-1 scan code of an SDL scancode, 0 for keys that have none here.
int Platform_Set1FromScancode(int sdl_scancode);
// Parses the MARVOLEN_EVENTS form ("close", "quit", "focus in|out", "minimised", "restored",
// "moved X Y", "key CODE down|up", "buttons BITS", "wheel N"); false on a bad item.
bool Platform_ParseEvents(const std::string& text, std::vector<PlatformEvent>* events);
