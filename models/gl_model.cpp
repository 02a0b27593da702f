#include "models/gl_model.h"

// not built yet
void Mod_Setup() {}
void Mod_MarkAllForReload() {}

// not built yet
Model* Mod_FindAndLoad(const char*, int) { return nullptr; }
void Mod_TouchCache(const char*) {}
