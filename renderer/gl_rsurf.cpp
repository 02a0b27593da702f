#include "renderer/gl_rsurf.h"

// not built yet
void R_BuildAllLightmaps() {}
