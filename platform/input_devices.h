#pragma once
// The mouse cursor and the first joystick, on SDL2. Every call is a no-op (or false) while no
// window or joystick is there.

// The cursor's position in the window, in pixels; false without a window.
bool Platform_CursorPosition(int* x, int* y);
void Platform_WarpCursor(int x, int y);
// Keeps the cursor inside the window (or lets it go).
void Platform_ConfineCursor(bool on);
// Relative motion: true when the mode took (it needs a driver that has it).
bool Platform_SetRelativeMouse(bool on);
// Relative motion since the last call.
void Platform_RelativeMotion(int* dx, int* dy);

constexpr int PLATFORM_JOYSTICK_AXES = 6;
constexpr int PLATFORM_HAT_CENTRED = 65535;

// One reading: axes x, y, z, r, u, v as 0..65535 (32768 at rest and for a missing axis),
// buttons as bits, the hat in hundredths of a degree clockwise from up (or 65535).
struct PlatformJoystickState {
    unsigned axes[PLATFORM_JOYSTICK_AXES];
    unsigned buttons;
    unsigned hat;
};

// Starts the joystick service and counts the joysticks (0 when none or no service).
int Platform_JoystickCount();
// Opens the first joystick that opens: its button count (at most 32) and whether it has a hat.
bool Platform_JoystickOpen(int* buttons, bool* hat);
// Reads the open joystick; false when none is open.
bool Platform_JoystickRead(PlatformJoystickState* state);
void Platform_JoystickClose();

// Tests: a virtual joystick (attach before opening), its axes (-32768..32767), buttons and hat
// (SDL's hat bits: 1 up, 2 right, 4 down, 8 left).
bool Platform_JoystickAttachVirtual(int axes, int buttons, int hats);
void Platform_JoystickDetachVirtual();
void Platform_JoystickSetVirtual(int axis_or_button, int value, bool button);
void Platform_JoystickSetVirtualHat(int bits);
