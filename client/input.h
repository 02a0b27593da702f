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
