/*
 * Turns a slot number into a pair of console variable names from static tables, so slot 3 gives
 * menu_3 and xmenu_3, and callers may keep the pointers.
 */
#include "client/menu/menu_script.h"

MenuSlotVariables MenuScript_SlotVariables(int slot)
{
    static const char* const labels[10] = {"menu_0", "menu_1", "menu_2", "menu_3", "menu_4",
                                           "menu_5", "menu_6", "menu_7", "menu_8", "menu_9"};
    static const char* const commands[10] = {"xmenu_0", "xmenu_1", "xmenu_2", "xmenu_3", "xmenu_4",
                                             "xmenu_5", "xmenu_6", "xmenu_7", "xmenu_8", "xmenu_9"};
    if (slot < 1 || slot > 9) slot = 0;
    return {labels[slot], commands[slot]};
}
