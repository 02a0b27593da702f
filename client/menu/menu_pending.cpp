// Screens whose content is still to come: their commands open their states, which draw nothing
// and go back to the main screen on Escape.
#include "client/menu/menu_screens.h"
#include "core/keys.h"

namespace {
void Pending(int key)
{
    if (key == KEY_ESCAPE) Menu_OpenMain_f();
}
}  // namespace

// not built yet
void Menu_Options_f() { Menu_Enter(MENU_OPTIONS); }
void Menu_Controls_f() { Menu_Enter(MENU_CONTROLS); }
void Menu_Keys_f() { Menu_Enter(MENU_KEYS); }
void Menu_SoundScreen_f() { Menu_Enter(MENU_SOUND); }
void Menu_Video_f() { Menu_Enter(MENU_VIDEO); }
void Menu_Misc_f() { Menu_Enter(MENU_MISC); }
void Menu_OptionsDraw() {}
void Menu_OptionsKey(int key) { Pending(key); }
void Menu_ListDraw() {}
void Menu_ListKey(int key) { Pending(key); }
void Menu_KeysDraw() {}
void Menu_KeysKey(int key) { Pending(key); }
void Menu_Multiplayer_f() { Menu_Enter(MENU_MULTIPLAYER); }
void Menu_Setup_f() { Menu_Enter(MENU_SETUP); }
void Menu_MultiplayerDraw() {}
void Menu_MultiplayerKey(int key) { Pending(key); }
void Menu_SetupDraw() {}
void Menu_SetupKey(int key) { Pending(key); }
void Menu_NetDraw() {}
void Menu_NetKey(int key) { Pending(key); }
void Menu_LanConfigDraw() {}
void Menu_LanConfigKey(int key) { Pending(key); }
void Menu_GameOptionsDraw() {}
void Menu_GameOptionsKey(int key) { Pending(key); }
void Menu_SearchDraw() {}
void Menu_ServerListDraw() {}
void Menu_ServerListKey(int key) { Pending(key); }
