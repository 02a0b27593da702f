#include "client/cl_input.h"

InputButton in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown,
    in_strafe, in_moveleft, in_moveright, in_speed, in_attack, in_use, in_jump, in_klook, in_button3,
    in_button4, in_button5, in_button6, in_button7, in_button8;
int in_impulse;

// not built yet
void CL_RegisterButtonCommands() {}
float CL_ButtonFraction(InputButton*) { return 0; }
void CL_TurnFromKeys() {}
void CL_MoveFromKeys(MoveCommand*) {}
void CL_SendMove(MoveCommand*) {}
void CL_AddInputMovement(MoveCommand*) {}
void CL_ResetButtonsForTests() {}
