#pragma once
// Scripted menu: a title and up to nine items held in console variables.
// Menu_SliderText, the slider text these menus draw, sits in the core beside `slider`.
#include "core/cvar.h"

// The label and command variable names of a scripted-menu slot (any number outside 1 to 9 is
// slot 0, the title).
struct MenuSlotVariables {
    const char* label;
    const char* command;
};
MenuSlotVariables MenuScript_SlotVariables(int slot);

// Registers the scripted menu's variables and commands (client start-up).
void MenuScript_Init();
// Per frame, at the end of the HUD: the automap, then the menu while `menu_mode` is set.
void MenuScript_Draw();
