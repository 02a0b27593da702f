#include "models/gl_sprite.h"

// not built yet
void Mod_LoadSpriteModel(Model*, const void*, int) {}
// not built yet
const SpriteFrame* R_GetSpriteFrameAt(const SpriteHeader*, int, double) { return nullptr; }
// not built yet
SpriteQuad R_SpriteQuad(const SpriteFrame*, const float*, const float*, const float*, float) { return {}; }
