#pragma once
// Renderer start-up and the view.
#include "core/cvar.h"

// The view of the last rendered frame: origin and forward, right and up vectors.
extern float R_ViewOrigin[3];
extern float R_ViewForward[3];
extern float R_ViewRight[3];
extern float R_ViewUp[3];

struct BrushTexture;

// The shared "notexture" texture that maps fall back to (built by R_MakeNoTexture, in the hunk
// below the level mark, also on a dedicated server).
extern BrushTexture* r_notexture_mip;
void R_MakeNoTexture();

// Folder of external texture images and of the texture archives a map names.
extern Cvar gl_themefolder;
// Folder of inline submodel files ("*3" is looked for as "<folder>/3").
extern Cvar gl_decalfolder;
void R_Startup();

struct ClientEntity;

// Resets the renderer's per-map state once the client has read a new level.
void R_BeginMap();
// Rebuilds the skin translation of player 1..16.
void R_TranslateSkin(int player);

// Level of the extra effects (temporary entities, the server's local effects, model effects).
extern Cvar extra_fx;
