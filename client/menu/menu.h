#pragma once
// Menus: what the network needs of the multiplayer screens.

// The reason a connection started from the menus failed, shown on the screen returned to.
extern char menu_return_reason[32];
// Set when a connection was started from the menus; a failure then brings the menu back.
extern bool menu_return_on_error;

// Puts the keys back into the menus on the screen the connection was started from.
void Menu_ReturnToState();

// Hands the connection layer the menu's and the screen's part in connecting.
void Menu_RegisterNetHooks();

// The menus' direct calls beyond queued commands: the sounds, the yes/no box, the loading screen
// and the demo loop (tests record them).
struct MenuCalls {
    void (*local_sound)(const char* name);
    int (*ask_yes_no)(const char* text);
    void (*show_loading_plaque)();
    void (*play_next_demo)();
};
extern MenuCalls Menu_Calls;
const MenuCalls& Menu_DefaultCalls();

void Menu_Init();
void Menu_ScanExtraMaps();
void Menu_Toggle_f();
void Menu_OpenMain_f();
void Menu_KeyEvent(int key);
// The "really quit?" box.
void Menu_OpenQuitPrompt();
// Per frame, from the screen refresh.
void Menu_Draw();
// The open screen (0 none, 1 main, ...).
int Menu_CurrentState();
// What the load and save screens list for a slot.
const char* Menu_SlotText(int slot);
int Menu_HelpPage();
int Menu_QuitMessage();
// The scripted-menu editor's row under the cursor and its edit text.
int Menu_EditorRow();
const char* Menu_EditorText();
// The extra-map list collected by Menu_ScanExtraMaps.
int Menu_ExtraMapCount();
const char* Menu_ExtraMapName(int index);

// Drawing routines of the menu screens: x in a 320-pixel column centred on the screen, y from
// the top.
struct Picture;
void Menu_DrawGlyph(int x, int y, int glyph);
// Highlighted text.
void Menu_Print(int x, int y, const char* text);
// Plain text.
void Menu_PrintWhite(int x, int y, const char* text);
void Menu_DrawPicture(int x, int y, Picture* picture);
// A frame of box pictures around `lines` rows of text, `width` characters wide.
void Menu_DrawTextBox(int x, int y, int width, int lines);
void Menu_DrawSlider(int x, int y, float fraction);
void Menu_DrawCheckbox(int x, int y, bool on);
// The player preview's recolouring: entries 16 to 31 from `top`, 96 to 111 from `bottom`
// (reversed for a colour of 128 or more), the rest unchanged.
void Menu_BuildTranslation(int top, int bottom);
const unsigned char* Menu_Translation();
void Menu_DrawPlayerPreview(int x, int y, Picture* picture);

// What the options and multiplayer screens hold (tests read them).
bool Menu_KeysGrabbing();
int Menu_NetCursor();
int Menu_MaxPlayers();
int Menu_StartEpisode();
int Menu_StartLevel();
bool Menu_PlayersWarning();
