#pragma once
// Terrain.
void Terrain_Init();
