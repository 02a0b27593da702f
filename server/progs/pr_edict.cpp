#include "server/progs/progs.h"

// not built yet
string_t ED_NewString(const char*) { return 0; }
// not built yet
string_t ED_CopyEscapedString(const char*) { return 0; }
// not built yet
int32_t EDICT_TO_PROG(const Edict*) { return 0; }
// not built yet
Edict* PROG_TO_EDICT(int32_t) { return nullptr; }
// not built yet
bool PR_IsEntityReference(int32_t) { return false; }
// not built yet
Edict* EDICT_NUM(int) { return nullptr; }
// not built yet
int NUM_FOR_EDICT(const Edict*) { return 0; }
// not built yet
Edict* NEXT_EDICT(Edict*) { return nullptr; }
// not built yet
ProgsWord* PR_EntityField(int32_t, int32_t, int) { return nullptr; }
// not built yet
ProgsWord* PR_PointerTarget(int32_t, int) { return nullptr; }
// not built yet
void ED_ClearFields(Edict*) {}
// not built yet
Edict* ED_Alloc() { return nullptr; }
// not built yet
void ED_Free(Edict*) {}
// not built yet
void ED_WriteEdict(FILE*, Edict*) {}
// not built yet
void ED_WriteGlobalValues(FILE*) {}
// not built yet
const char* ED_ParseGlobals(const char* data) { return data; }
// not built yet
const char* ED_ParseEdict(const char* data, Edict*) { return data; }
// not built yet
bool ED_ParseKeyValue(ProgsWord*, const ProgsDefinition*, const char*) { return false; }
// not built yet
void ED_LoadFromFile(const char*) {}
// not built yet
void ED_SpawnStaticModel(Edict*, const char*) {}
// not built yet
void ED_SpawnStaticAlphaModel(Edict*, const char*) {}
// not built yet
void ED_PrintEdict(Edict*) {}
// not built yet
void ED_PrintEdicts_f() {}
// not built yet
void ED_PrintNum_f() {}
// not built yet
void ED_Count_f() {}
// not built yet
const char* PR_ValueText(int, const ProgsWord*) { return ""; }
// not built yet
const char* PR_ReadableValueText(int, const ProgsWord*) { return ""; }
