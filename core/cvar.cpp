#include "core/cvar.h"

// not built yet
void Cvar_RegisterVariable(Cvar*) {}
// not built yet
Cvar* Cvar_Lookup(const char*) { return nullptr; }
// not built yet
float Cvar_GetValue(const char*) { return 0.0f; }
// not built yet
const char* Cvar_GetString(const char*) { return ""; }
// not built yet
void Cvar_Set(const char*, const char*) {}
// not built yet
void Cvar_SetFloat(const char*, float) {}
// not built yet
int Cvar_HandleCommand() { return 0; }
// not built yet
void Cvar_SaveArchived(FILE*) {}
// not built yet
Cvar* Cvar_FindOrCreate(const char*, const char*, int) { return nullptr; }
// not built yet
Cvar* Cvar_Assign(const char*, const char*, int) { return nullptr; }
// not built yet
void Cvar_SetUser(const char*, const char*) {}
// not built yet
void Cvar_ApplyFlags(Cvar*, int) {}
// not built yet
int Cvar_IsInfoSafe(const char*) { return 0; }
// not built yet
const char* Cvar_FirstMatch(const char*) { return nullptr; }
// not built yet
int Cvar_CountMatches(const char*) { return 0; }
// not built yet
void Cvar_ListMatches(const char*) {}
// not built yet
int Cvar_ConfigSafe(const char*, const char*) { return 1; }
// not built yet
void Cvar_SetCommand_f() {}
// not built yet
void Cvar_CvarlistCommand_f() {}
