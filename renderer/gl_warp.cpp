#include "renderer/gl_warp.h"

// not built yet
void R_ResetHellEffectCount() {}
void GL_SplitSurfacePolygons(ModelSurface*) {}
