#include "renderer/terrain.h"

// not built yet
void Terrain_Init() {}
