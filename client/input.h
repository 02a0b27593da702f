#pragma once
// Mouse and joystick input.
#include "core/cvar.h"

extern Cvar m_filter, joystick, joyname, joyadvanced, joyadvaxisx, joyadvaxisy, joyadvaxisz, joyadvaxisr,
    joyadvaxisu, joyadvaxisv, joyforwardthreshold, joysidethreshold, joypitchthreshold, joyyawthreshold,
    joyforwardsensitivity, joysidesensitivity, joypitchsensitivity, joyyawsensitivity, joywwhack1, joywwhack2,
    cl_viewangles_down, cl_viewangles_up;

void Input_Init();
void Input_Shutdown();
void Input_JoystickButtons();
// Gathers the mouse's movement between frames (the sound's extra mixing passes call it).
void Input_AccumulateMouse();

struct MoveCommand;
// Adds the mouse and joystick movement of this frame to a move.
void Input_Move(MoveCommand* move);

// Called by the window layer on activation, mode changes and window moves.
void Input_GrabMouse();
void Input_ReleaseMouse();
void Input_ShowCursor();
void Input_HideCursor();
void Input_ClipCursorToWindow();
void Input_ClearMouseState();
// Button bits from the window: left 1, right 2, middle 4.
void Input_MouseButtons(int buttons);
// The window's rectangle and its centre, kept by the window layer for the mouse.
void Input_SetWindowRect(int x, int y, int width, int height);
// The cursor's position at its last reading, in window pixels (the main menu marks it).
extern int Input_CursorX;
extern int Input_CursorY;

// Where the mouse is read: the platform's cursor and relative motion, or a test's.
struct InputMouseDevice {
    bool (*position)(int* x, int* y);
    void (*warp)(int x, int y);
    bool (*set_relative)(bool on);
    void (*relative_motion)(int* dx, int* dy);
};
extern InputMouseDevice Input_MouseDevice;
extern const InputMouseDevice Input_PlatformMouse;
