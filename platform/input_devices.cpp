/*
 * Wraps SDL's mouse and joystick calls behind checks that the subsystem, window or stick is there.
 * The cursor functions act on whichever window has the focus, while the joystick functions share a
 * single open handle, set by Platform_JoystickOpen and dropped by Platform_JoystickClose. A
 * virtual stick goes through the same handle: attach it, open it, set its values, then read them
 * back.
 */
#include "platform/input_devices.h"

#include <SDL.h>

namespace {

SDL_Joystick* joystick = nullptr;
int virtual_index = -1;

// Keyboard focus wins over mouse focus; null when no window of the program has either, which makes
// the cursor functions below do nothing.
SDL_Window* Window() { return SDL_GetKeyboardFocus() ? SDL_GetKeyboardFocus() : SDL_GetMouseFocus(); }

}  // namespace

bool Platform_CursorPosition(int* x, int* y)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !Window()) return false;
    // Reached only with a focused window; otherwise the caller's x and y stay untouched.
    SDL_GetMouseState(x, y);
    return true;
}

void Platform_WarpCursor(int x, int y)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) && Window()) SDL_WarpMouseInWindow(Window(), x, y);
}

void Platform_ConfineCursor(bool on)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) && Window()) SDL_SetWindowGrab(Window(), on ? SDL_TRUE : SDL_FALSE);
}

bool Platform_SetRelativeMouse(bool on)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void Platform_RelativeMotion(int* dx, int* dy)
{
    *dx = *dy = 0;
    // SDL clears its accumulated motion on this call, so two readers would each see only part of
    // the movement.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetRelativeMouseState(dx, dy);
}

int Platform_JoystickCount()
{
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    int count = SDL_NumJoysticks();
    return count > 0 ? count : 0;
}

bool Platform_JoystickOpen(int* buttons, bool* hat)
{
    // Letting go of the old stick first keeps one handle at a time and lets the loop below start
    // from null.
    Platform_JoystickClose();
    int count = Platform_JoystickCount();
    // A device that fails to open is passed over and the next index is tried.
    for (int i = 0; i < count && !joystick; ++i) joystick = SDL_JoystickOpen(i);
    if (!joystick) return false;
    int n = SDL_JoystickNumButtons(joystick);
    *buttons = n < 0 ? 0 : n > 32 ? 32 : n;
    *hat = SDL_JoystickNumHats(joystick) > 0;
    return true;
}

bool Platform_JoystickRead(PlatformJoystickState* state)
{
    if (!joystick) return false;
    // Refreshes SDL's view of the devices, so the reading does not depend on the program pumping
    // events.
    SDL_JoystickUpdate();
    int axes = SDL_JoystickNumAxes(joystick);
    // SDL's signed range is shifted up by 32768: -32768 becomes 0, 0 becomes 32768 and 32767
    // becomes 65535.
    for (int i = 0; i < PLATFORM_JOYSTICK_AXES; ++i)
        state->axes[i] = i < axes ? static_cast<unsigned>(SDL_JoystickGetAxis(joystick, i) + 32768) : 32768u;
    state->buttons = 0;
    int buttons = SDL_JoystickNumButtons(joystick);
    // The mask has 32 bits, so later buttons are ignored; buttons 0 and 3 held give 1 + 8 = 9.
    for (int i = 0; i < buttons && i < 32; ++i)
        if (SDL_JoystickGetButton(joystick, i)) state->buttons |= 1u << i;
    state->hat = PLATFORM_HAT_CENTRED;
    if (SDL_JoystickNumHats(joystick) > 0) {
        // Only the first hat is read. Each eighth of a turn adds 4500, and a centred hat keeps the
        // value set above.
        switch (SDL_JoystickGetHat(joystick, 0)) {
        case SDL_HAT_UP: state->hat = 0; break;
        case SDL_HAT_RIGHTUP: state->hat = 4500; break;
        case SDL_HAT_RIGHT: state->hat = 9000; break;
        case SDL_HAT_RIGHTDOWN: state->hat = 13500; break;
        case SDL_HAT_DOWN: state->hat = 18000; break;
        case SDL_HAT_LEFTDOWN: state->hat = 22500; break;
        case SDL_HAT_LEFT: state->hat = 27000; break;
        case SDL_HAT_LEFTUP: state->hat = 31500; break;
        default: break;
        }
    }
    return true;
}

void Platform_JoystickClose()
{
    if (joystick) SDL_JoystickClose(joystick);
    joystick = nullptr;
}

bool Platform_JoystickAttachVirtual(int axes, int buttons, int hats)
{
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    // Once a window is open SDL drops joystick motion while no window has the keyboard focus,
    // and a window on the offscreen driver never gets it: the test driving the stick stands
    // in for a player at a focused window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    virtual_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
    return virtual_index >= 0;
}

void Platform_JoystickDetachVirtual()
{
    // The open handle goes first, before the device under it is removed.
    Platform_JoystickClose();
    if (virtual_index >= 0) SDL_JoystickDetachVirtual(virtual_index);
    virtual_index = -1;
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

void Platform_JoystickSetVirtual(int index, int value, bool button)
{
    if (!joystick) return;
    if (button)
        SDL_JoystickSetVirtualButton(joystick, index, static_cast<Uint8>(value));
    else
        SDL_JoystickSetVirtualAxis(joystick, index, static_cast<Sint16>(value));
}

// Bits combine for diagonals: 1 (up) with 2 (right) gives 3, which Platform_JoystickRead reports
// as 4500.
void Platform_JoystickSetVirtualHat(int bits)
{
    if (joystick) SDL_JoystickSetVirtualHat(joystick, 0, static_cast<Uint8>(bits));
}
