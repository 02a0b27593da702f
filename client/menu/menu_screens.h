#pragma once
// What the menu screens share: the open state, the framework's flags and each screen's steps.
#include "client/menu/menu.h"

enum MenuState : int {
    MENU_NONE = 0,
    MENU_MAIN = 1,
    MENU_SINGLEPLAYER = 2,
    MENU_LOAD = 3,
    MENU_SAVE = 4,
    MENU_MULTIPLAYER = 5,
    MENU_SETUP = 6,
    MENU_NET = 7,
    MENU_OPTIONS = 8,
    MENU_CONTROLS = 9,
    MENU_KEYS = 10,
    MENU_SOUND = 11,
    MENU_VIDEO = 12,
    MENU_MISC = 13,
    MENU_CLASS = 14,
    MENU_EDITOR = 15,
    MENU_HELP = 16,
    MENU_QUIT = 17,
    MENU_SERIAL = 18,
    MENU_MODEM = 19,
    MENU_LANCONFIG = 20,
    MENU_GAMEOPTIONS = 21,
    MENU_SEARCH = 22,
    MENU_SLIST = 23,
};

extern MenuState menu_state;
// Played by the next Menu_Draw ("misc/menu2.wav").
extern bool menu_enter_sound;
// The quit screen draws the screen beneath it without darkening the view twice.
extern bool menu_recursive_draw;
// The screen a connection started from the menus comes back to.
extern MenuState menu_return_state;

// Keys to the game, no screen open.
void Menu_Leave();
// Escape on the main screen: the game, and the demo loop going on.
void Menu_LeaveMain();
// Keys to the menu on `state`, with the enter sound.
void Menu_Enter(MenuState state);
// The blinking item cursor, glyph 12 or 13.
int Menu_BlinkGlyph();
// The text-entry cursor, glyph 10 or 11.
int Menu_TextCursorGlyph();
// The spinning dot of the big screens beside item `cursor`.
void Menu_DrawSpinningDot(int cursor);
// A picture of the picture cache drawn centred in the column at y.
void Menu_DrawCentredPicture(int y, const char* path);
// The plaque at the left of most screens.
void Menu_DrawPlaque();
void Menu_Sound(const char* name);

// Screens of the main group (main, single player, load, save, help, quit, class selection).
void Menu_SinglePlayer_f();
void Menu_Load_f();
void Menu_Save_f();
void Menu_Help_f();
void Menu_OpenQuit_f();
void Menu_Class_f();
void Menu_MainDraw();
void Menu_MainKey(int key);
void Menu_SinglePlayerDraw();
void Menu_SinglePlayerKey(int key);
void Menu_LoadDraw();
void Menu_LoadKey(int key);
void Menu_SaveDraw();
void Menu_SaveKey(int key);
void Menu_HelpDraw();
void Menu_HelpKey(int key);
void Menu_QuitDraw();
void Menu_QuitKey(int key);
void Menu_ClassDraw();
void Menu_ClassKey(int key);

// The options screens.
void Menu_Options_f();
void Menu_Controls_f();
void Menu_Keys_f();
void Menu_SoundScreen_f();
void Menu_Video_f();
void Menu_Misc_f();
void Menu_OptionsDraw();
void Menu_OptionsKey(int key);
void Menu_ListDraw();  // controls, sound, video and misc
void Menu_ListKey(int key);
void Menu_KeysDraw();
void Menu_KeysKey(int key);

// The multiplayer screens.
void Menu_Multiplayer_f();
void Menu_Setup_f();
void Menu_MultiplayerDraw();
void Menu_MultiplayerKey(int key);
void Menu_SetupDraw();
void Menu_SetupKey(int key);
void Menu_NetDraw();
void Menu_NetKey(int key);
void Menu_LanConfigDraw();
void Menu_LanConfigKey(int key);
void Menu_GameOptionsDraw();
void Menu_GameOptionsKey(int key);
void Menu_SearchDraw();
void Menu_ServerListDraw();
void Menu_ServerListKey(int key);

// The scripted-menu editor.
void Menu_Editor_f();
void Menu_EditorDraw();
void Menu_EditorKey(int key);

// Tests: the screens remember their cursors from one opening to the next, for the whole run;
// these put them back where the engine starts them.
void Menu_ResetMainForTests();
void Menu_ResetMultiplayerForTests();
void Menu_ResetOptionsForTests();
