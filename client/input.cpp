#include "client/input.h"

// not built yet
void Input_Init() {}
void Input_Shutdown() {}
void Input_JoystickButtons() {}
void Input_AccumulateMouse() {}

// not built yet
void Input_Move(MoveCommand*) {}
