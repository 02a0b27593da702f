#pragma once
// Mouse and joystick input.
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
