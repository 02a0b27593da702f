#include "core/keys.h"

KeyDestination Keys_Destination = KEYDEST_GAME;
char* Keys_Bindings[256];
bool Keys_Down[256];
int Keys_Repeats[256];
bool Keys_ShiftDown;
bool Keys_Mouse1Down;
bool Keys_Mouse2Down;
bool Keys_Mouse3Down;
int Keys_LastPressed;
int Keys_EventCount;
bool Keys_ConsoleKeys[256];
bool Keys_MenuBound[256];
int Keys_ShiftMap[256];
char Keys_Lines[KEYS_EDIT_LINES][KEYS_LINE_SIZE];
int Keys_EditLine;
int Keys_HistoryLine;
int Keys_LinePos = 1;
bool Keys_InsertMode;
char Keys_ChatText[KEYS_CHAT_MAX + 1];
int Keys_ChatLength;

// not built yet
void Keys_HandleEvent(int, bool) {}
int Keys_NameToNumber(const char*) { return -1; }
const char* Keys_NumberToName(int) { return "<KEY NOT FOUND>"; }
void Keys_AssignBinding(int, const char*) {}
void Keys_SaveBindings(FILE*) {}
void Keys_Initialize() {}
void Keys_ResetStates() {}
void Keys_EditConsoleLine(int) {}
void Keys_EditChatLine(int) {}
void Keys_ResetForTests() {}
