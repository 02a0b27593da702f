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
