#include "client/menu/menu_script.h"

// not built yet
void MenuScript_Init() {}
