#pragma once
// Keys: key numbers and names, bindings, event routing and the console and chat line editors.
#include <cstdio>

// Where key presses go.
using KeyDestination = int;
constexpr KeyDestination KEYDEST_GAME = 0;
constexpr KeyDestination KEYDEST_CONSOLE = 1;
constexpr KeyDestination KEYDEST_CHAT = 2;
constexpr KeyDestination KEYDEST_MENU = 3;
constexpr KeyDestination KEYDEST_CHAT_CONSOLE = 4;

enum KeyNumber : int {
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_BACKSPACE = 127,
    KEY_UPARROW = 128,
    KEY_DOWNARROW = 129,
    KEY_LEFTARROW = 130,
    KEY_RIGHTARROW = 131,
    KEY_ALT = 132,
    KEY_CTRL = 133,
    KEY_SHIFT = 134,
    KEY_F1 = 135,
    KEY_F12 = 146,
    KEY_INS = 147,
    KEY_DEL = 148,
    KEY_PGDN = 149,
    KEY_PGUP = 150,
    KEY_HOME = 151,
    KEY_END = 152,
    KEY_NUMLOCK = 153,
    KEY_KP_SLASH = 154,
    KEY_KP_STAR = 155,
    KEY_KP_MINUS = 156,
    KEY_KP_HOME = 157,
    KEY_KP_UPARROW = 158,
    KEY_KP_PGUP = 159,
    KEY_KP_PLUS = 160,
    KEY_KP_LEFTARROW = 161,
    KEY_KP_5 = 162,
    KEY_KP_RIGHTARROW = 163,
    KEY_KP_END = 164,
    KEY_KP_DOWNARROW = 165,
    KEY_KP_PGDN = 166,
    KEY_KP_ENTER = 167,
    KEY_KP_INS = 168,
    KEY_KP_DEL = 169,
    KEY_MOUSE1 = 200,
    KEY_MOUSE2 = 201,
    KEY_MOUSE3 = 202,
    KEY_JOY1 = 203,
    KEY_AUX1 = 207,
    KEY_AUX32 = 238,
    KEY_MWHEELUP = 239,
    KEY_MWHEELDOWN = 240,
    KEY_PAUSE = 255,
};

constexpr int KEYS_EDIT_LINES = 32;
constexpr int KEYS_LINE_SIZE = 256;
constexpr int KEYS_CHAT_MAX = 240;

extern KeyDestination Keys_Destination;
extern char* Keys_Bindings[256];
extern bool Keys_Down[256];
extern int Keys_Repeats[256];
extern bool Keys_ShiftDown;
extern bool Keys_Mouse1Down;
extern bool Keys_Mouse2Down;
extern bool Keys_Mouse3Down;
extern int Keys_LastPressed;
extern int Keys_EventCount;
extern bool Keys_ConsoleKeys[256];
extern bool Keys_MenuBound[256];
extern int Keys_ShiftMap[256];

extern char Keys_Lines[KEYS_EDIT_LINES][KEYS_LINE_SIZE];
extern int Keys_EditLine;
extern int Keys_HistoryLine;
extern int Keys_LinePos;
extern bool Keys_InsertMode;
extern char Keys_ChatText[KEYS_CHAT_MAX + 1];
extern int Keys_ChatLength;

// Where keys reach the menu, which lives above the core: the host registers the menu's
// functions at start-up. Until then (and after null) there is no menu and each does nothing.
struct KeysMenuHooks {
    void (*toggle)();            // Escape, and a console key while a demo plays
    void (*key_event)(int key);  // a key while the menu has the keys
    void (*open_main)();         // toggleconsole with no connection
};
// Returns the hooks registered before, so a caller can put them back.
const KeysMenuHooks* Keys_SetMenuHooks(const KeysMenuHooks* hooks);
const KeysMenuHooks& Keys_Menu();

void Keys_HandleEvent(int key, bool down);
int Keys_NameToNumber(const char* name);
const char* Keys_NumberToName(int key);
void Keys_AssignBinding(int key, const char* text);
void Keys_SaveBindings(FILE* file);
void Keys_Initialize();
void Keys_ResetStates();
void Keys_EditConsoleLine(int key);
void Keys_EditChatLine(int key);

// Forgets bindings, lines and states (tests start from clean keys).
void Keys_ResetForTests();
