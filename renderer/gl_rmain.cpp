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
// The server reads it before the renderer registers it, and reads 0 until then.
Cvar extra_fx = Cvar_Declare("extra_fx", "1", CVAR_MASK_ARCHIVE, 0.0f);
Cvar sound_block = Cvar_Declare("sound_block", "1", CVAR_MASK_ARCHIVE);
Cvar r_drawviewmodel = Cvar_Declare("r_drawviewmodel", "1", 0);
Cvar r_bobbing = Cvar_Declare("r_bobbing", "1", CVAR_MASK_ARCHIVE);
Cvar r_staticfx = Cvar_Declare("r_staticfx", "1", 0);
Cvar gl_xrayblast = Cvar_Declare("gl_xrayblast", "1", 0);

// not built yet: registered by the renderer's start-up.
Cvar gl_particledumb = Cvar_Declare("gl_particledumb", "1", CVAR_MASK_ARCHIVE);

// not built yet
void R_RenderView() {}
