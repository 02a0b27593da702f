#include "renderer/gl_sky.h"

// not built yet
void Sky_SetBox(const char*) {}
void Sky_InitLayers(const unsigned char*, int) {}
void Sky_ResetScript() {}
// not built yet
const char* Sky_CurrentBoxName() { return ""; }
