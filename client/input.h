#pragma once
// Mouse and joystick input.
void Input_Init();
void Input_Shutdown();
void Input_JoystickButtons();

struct MoveCommand;
// Adds the mouse and joystick movement of this frame to a move.
void Input_Move(MoveCommand* move);
