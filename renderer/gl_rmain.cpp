#include "renderer/gl_rmain.h"

#include "models/model.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_rscript.h"
#include "renderer/gl_sky.h"
#include "renderer/gl_warp.h"

float R_ViewOrigin[3];
float R_ViewForward[3];
float R_ViewRight[3];
float R_ViewUp[3];

namespace {

constexpr ModelRendererHooks model_hooks = {RScript_Find, MScript_ApplyByName, Sky_InitLayers,
                                            GL_SplitSurfacePolygons, Draw_CachePic};

}  // namespace

void R_RegisterModelHooks() { Mod_SetRendererHooks(&model_hooks); }

// not built yet
void R_Startup() {}

// not built yet
void R_BeginMap() {}
void R_TranslateSkin(int) {}

// not built yet: registered by the renderer's start-up.
Cvar extra_fx = {"extra_fx", const_cast<char*>("1"), 1, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar sound_block = {"sound_block", const_cast<char*>("1"), 1, 0, 0, nullptr, 0, 1.0f, nullptr};
