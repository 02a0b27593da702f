#pragma once
// Warped surfaces, liquid emitters and surface effect passes.
struct ModelSurface;

// Restarts the count of automatic hell effects started on lava this level.
void R_ResetHellEffectCount();

// Cuts a sky or liquid surface of the model being loaded into polygons of at most
// `gl_subdivide_size` units.
void GL_SplitSurfacePolygons(ModelSurface* surface);
