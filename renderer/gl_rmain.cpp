#include "renderer/gl_rmain.h"

float R_ViewOrigin[3];
float R_ViewForward[3];
float R_ViewRight[3];
float R_ViewUp[3];

// not built yet
void R_MakeNoTexture() {}
void R_Startup() {}

// not built yet
void R_BeginMap() {}
void R_TranslateSkin(int) {}
