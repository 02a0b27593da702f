#pragma once
// The height-map terrain: `loadenv` attaches a 514 x 514 raw height map to the client's world
// model, and the scene draws it after the world as triangle strips with a detail pass.
#include "core/cvar.h"

#include <vector>

constexpr int TERRAIN_SIZE = 514;
constexpr int TERRAIN_BYTES = TERRAIN_SIZE * TERRAIN_SIZE;  // 264,196

struct Terrain {
    char name[256];
    float mins[3], maxs[3];
    int width, height;
    unsigned char heights[TERRAIN_BYTES];
    float angles[3];
    float origin[3], scale[3];
    float base_repeat, detail_repeat;
    int base_texture, detail_texture;
};

extern Cvar env_dist, env_detaildist, env_x, env_y, env_z, env_sx, env_sy, env_sz, env_sdetail, env_stex;

// Registers the variables and `loadenv`.
void Terrain_Init();
void Terrain_Load(const char* name);
// The console command `loadenv`.
void Terrain_LoadEnv_f();
// Draws the terrain of the client's world model, if it has one.
void Terrain_Draw();
// The terrain attached to the client's world model (null when none).
const Terrain* Terrain_Current();
// Tests: forgets the terrain loaded, as at start-up (it is otherwise kept for the whole run).
void Terrain_ResetForTests();

// One triangle strip of the grid: x, y, z per vertex, and s, t for a texture repeat of 1.
struct TerrainStrip {
    std::vector<float> vertices;
    std::vector<float> coords;
};
// The grid step drawn for `env_dist`: its whole part, kept to 1..513.
int Terrain_Step(float env_dist_value);
// The strips of the grid at a step over the given heights.
std::vector<TerrainStrip> Terrain_BuildStrips(const unsigned char* heights, int step);
