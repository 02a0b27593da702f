#pragma once
// Renderer start-up and the view.

// The view of the last rendered frame: origin and forward, right and up vectors.
extern float R_ViewOrigin[3];
extern float R_ViewForward[3];
extern float R_ViewRight[3];
extern float R_ViewUp[3];

void R_MakeNoTexture();
void R_Startup();

struct ClientEntity;

// Resets the renderer's per-map state once the client has read a new level.
void R_BeginMap();
// Rebuilds the skin translation of player 1..16.
void R_TranslateSkin(int player);
