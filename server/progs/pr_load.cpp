#include "server/progs/progs.h"

ProgsHeader* progs = nullptr;
ProgsStatement* pr_statements = nullptr;
ProgsFunction* pr_functions = nullptr;
ProgsDefinition* pr_globaldefs = nullptr;
ProgsDefinition* pr_fielddefs = nullptr;
char* pr_strings = nullptr;
int pr_strings_size = 0;
ProgsWord* pr_globals = nullptr;
int pr_numglobals = 0;
ProgsGlobals* pr_global_struct = nullptr;
int pr_entity_fields = 0;
int pr_edict_stride = 0;
ProgsWord* pr_edict_fields = nullptr;
uint16_t pr_crc = 0;
Cvar old_progsdat = {"old_progsdat", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
ProgsOptionalFields pr_optional = {};

// not built yet
void PR_InitGameProgram() {}
// not built yet
void PR_LoadProgs() {}
// not built yet
ProgsDefinition* PR_FindFieldDef(const char*) { return nullptr; }
// not built yet
ProgsDefinition* PR_FindGlobalDef(const char*) { return nullptr; }
// not built yet
ProgsDefinition* PR_FieldDefAtOffset(int) { return nullptr; }
// not built yet
ProgsDefinition* PR_GlobalDefAtOffset(int) { return nullptr; }
// not built yet
ProgsFunction* ED_LookupFunction(const char*) { return nullptr; }
// not built yet
int ED_OptionalFieldOffset(const char*) { return 0; }
// not built yet
ProgsWord* ED_OptionalField(Edict*, int) { return nullptr; }
// not built yet
int PR_FloatToInt(float) { return 0; }
// not built yet
int PR_CompareStrings(const char*, const char*) { return 0; }
// not built yet
const char* PR_GetString(string_t) { return ""; }
// not built yet
const char* PR_PeekString(string_t) { return ""; }
// not built yet
const char* PR_StringRegion(string_t, size_t*) { return nullptr; }
// not built yet
string_t PR_RegisterRegion(const char*, size_t, bool) { return 0; }
// not built yet
void PR_UnregisterRegion(string_t) {}
// not built yet
string_t PR_SetEngineString(const char*) { return 0; }
