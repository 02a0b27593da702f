#pragma once
// Mouse and joystick input.
void Input_Init();
void Input_Shutdown();
void Input_JoystickButtons();
