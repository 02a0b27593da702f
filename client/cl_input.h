#pragma once
// Buttons and the move message.
#include "client/client.h"

struct InputButton {
    int down[2];  // keys holding the button; 0 = free
    int state;    // 1 down, 2 pressed since the last read, 4 released since the last read
};

extern InputButton in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup,
    in_lookdown, in_strafe, in_moveleft, in_moveright, in_speed, in_attack, in_use, in_jump,
    in_klook, in_button3, in_button4, in_button5, in_button6, in_button7, in_button8;
extern int in_impulse;

void CL_RegisterButtonCommands();
float CL_ButtonFraction(InputButton* button);
void CL_TurnFromKeys();
void CL_MoveFromKeys(MoveCommand* move);
void CL_SendMove(MoveCommand* move);
// Every button released (tests and level changes start from it).
void CL_ResetButtonsForTests();
