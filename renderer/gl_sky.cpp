#include "renderer/gl_sky.h"

// not built yet
void Sky_SetBox(const char*) {}
void Sky_ResetScript() {}
