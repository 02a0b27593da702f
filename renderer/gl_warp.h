#pragma once
// Warped surfaces, liquid emitters and surface effect passes.
struct ModelSurface;

constexpr int MAX_WARP_INPUT_VERTICES = 60;

// Restarts the count of automatic hell effects started on lava this level.
void R_ResetHellEffectCount();
// How many lava StaticFX pairs started this level.
int R_HellEffectCount();

// Cuts a sky or liquid surface of the model being loaded into polygons of at most
// `gl_subdivide_size` units.
void GL_SplitSurfacePolygons(ModelSurface* surface);

// 8 sin(2 pi k / 256), looked up by trunc(x * 256 / 2 pi) & 255.
float R_Turbulence(double x);

// Draws a liquid surface's polygons with rippling coordinates and the wave, and runs the
// emitters of its vertices; the caller binds the texture and sets colour and texture mode.
void R_DrawWarpSurface(ModelSurface* surface);

struct Model;

// What the passes draw with, handed over by the start-ups that load them (the 2D start-up's
// shiny texture; the particle start-up's detail and geo-caustics textures and grass model).
// Until then they are 0 and null: the detail pass and the automatic grass do nothing.
struct PassTextures {
    int shiny;
    int detail;
    int geocaustics;
    Model* grass;
};
void R_SetPassTextures(const PassTextures& textures);
const PassTextures& R_PassTextures();

// Passes over a surface's polygons.
void R_DrawCausticsPass(ModelSurface* surface);
void R_DrawGeoCausticsPass(ModelSurface* surface);
void R_DrawDetailPass(ModelSurface* surface);
void R_DrawScriptDetailPass(ModelSurface* surface, int texture, int scale);
void R_DrawEnvMapPass(ModelSurface* surface);
void R_EmitSurfaceSteam(ModelSurface* surface);
void R_PlaceAutoGrass(ModelSurface* surface);
void R_PlaceScriptGrass(ModelSurface* surface, Model* model, float density);
// The frame of a grass model at a placement number: never negative, also for negative numbers.
int R_GrassFrame(double placement, int frame_count, double client_time);
