#include "client/input.h"

// not built yet
void Input_Init() {}
void Input_Shutdown() {}
void Input_JoystickButtons() {}

// not built yet
void Input_Move(MoveCommand*) {}
