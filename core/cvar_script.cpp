#include "core/cvar.h"

// not built yet
void Cvar_RegisterScriptCommands() {}
// not built yet
void Cvar_HighlightText(char*, char*) {}
// not built yet
void Cvar_UnhighlightText(char*, char*) {}
