#include "client/input.h"

// not built yet
void Input_Init() {}
void Input_Shutdown() {}
void Input_JoystickButtons() {}
void Input_AccumulateMouse() {}

// not built yet
void Input_Move(MoveCommand*) {}

// not built yet: the mouse grab, the cursor and the button events.
void Input_GrabMouse() {}
void Input_ReleaseMouse() {}
void Input_ShowCursor() {}
void Input_HideCursor() {}
void Input_ClipCursorToWindow() {}
void Input_ClearMouseState() {}
void Input_MouseButtons(int) {}
void Input_SetWindowRect(int, int, int, int) {}
int Input_CursorX = 0;
int Input_CursorY = 0;
