#pragma once
// Warped surfaces, liquid emitters and surface effect passes.

// Restarts the count of automatic hell effects started on lava this level.
void R_ResetHellEffectCount();
