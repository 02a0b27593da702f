#pragma once
// Renderer start-up and the view.
#include "core/cvar.h"
// The "notexture" texture and the texture folders belong to the loaders.
#include "models/model.h"

// The view of the last rendered frame: origin and forward, right and up vectors.
extern float R_ViewOrigin[3];
extern float R_ViewForward[3];
extern float R_ViewRight[3];
extern float R_ViewUp[3];

// Hands the loaders the renderer's scripts, sky, surface cutting and pictures; registered on
// every start, a dedicated server's too, since the loaders call them there as well.
void R_RegisterModelHooks();
void R_Startup();
// Whether sounds behind walls are heard as from twice their distance (read by the sound core).
extern Cvar sound_block;

struct ClientEntity;

// Resets the renderer's per-map state once the client has read a new level.
void R_BeginMap();
// Rebuilds the skin translation of player 1..16.
void R_TranslateSkin(int player);

// Level of the extra effects (temporary entities, the server's local effects, model effects).
extern Cvar extra_fx;
// Read by the client's effects and view: the held model is drawn, item bobbing, the StaticFX
// emitters run, the beams' extra effects.
extern Cvar r_drawviewmodel;
extern Cvar r_bobbing;
extern Cvar r_staticfx;
extern Cvar gl_xrayblast;

// 1: the secondary particles skip their world collisions (registered by the renderer start-up).
extern Cvar gl_particledumb;

// One 3D view of the client's world from the screen's view definition.
void R_RenderView();
