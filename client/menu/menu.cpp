#include "client/menu/menu.h"

char menu_return_reason[32];
bool menu_return_on_error = false;

// not built yet: key destination back to the menu, the menu on its return state.
void Menu_ReturnToState() {}

// not built yet
void Menu_Init() {}
void Menu_ScanExtraMaps() {}
void Menu_Toggle_f() {}
void Menu_OpenMain_f() {}
void Menu_KeyEvent(int) {}
void Menu_OpenQuitPrompt() {}
// not built yet
int Menu_ExtraMapCount() { return 0; }
const char* Menu_ExtraMapName(int) { return ""; }
