#pragma once
// World surfaces and lightmaps.

// Builds every surface lightmap of the models of a new map.
void R_BuildAllLightmaps();
