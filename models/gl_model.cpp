/*
 * Defines the shared model-loading variables and gives the Mod_ functions placeholder bodies:
 * those with a result return null or 0, and the others leave their arguments and the globals
 * untouched.
 */
#include "models/gl_model.h"

// The text is a string literal, so it must not be written through this pointer.
Cvar gl_subdivide_size = {"gl_subdivide_size", const_cast<char*>("128"), 1, 0, 0, nullptr, 0, 128.0f, nullptr};
Model* loadmodel;
char loadname[32];
const uint8_t Mod_EmitterMesh[244] = {};

// not built yet
void Mod_Setup() {}
Model* Mod_FindOrAddName(const char*) { return nullptr; }
Model* Mod_NumForName(Model*, int) { return nullptr; }
Model* Mod_FindAndLoad(const char*, int) { return nullptr; }
void Mod_TouchCache(const char*) {}
void* Mod_Extradata(Model*) { return nullptr; }
void Mod_MarkAllForReload() {}
ModelLeaf* Mod_PointInLeaf(const float*, Model*) { return nullptr; }
uint8_t* Mod_LeafVisibility(ModelLeaf*, Model*) { return nullptr; }
void Mod_ApplyEffectDefaults(Model*) {}
int Mod_HasFullbrightIndices(const uint8_t*, int) { return 0; }
void Mod_ListCached_f() {}
void Mod_LoadBrushModel(Model*, const uint8_t*, int) {}
int Mod_KnownCount() { return 0; }
Model* Mod_KnownModel(int) { return nullptr; }
void Mod_ResetForTests() {}
