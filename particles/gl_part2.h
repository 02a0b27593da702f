#pragma once
// The secondary particle system: untextured, smoothly shaded discs that glow by additive
// blending (sparks, smoke, fire, blood and chips, each kind on a list of its own) and line
// segments that are stored and moved but never drawn. Its own pool, physics and drawing pass.
#include "core/cvar.h"

struct Particle2 {
    float origin[3];
    float endpoint[3];  // the far end of a segment
    float colour[3];    // 0 to 1
    Particle2* next;
    float velocity[3];
    float alpha;        // recomputed by every update
    float die;          // client time at which it ends
    float start;        // client time at which it was made
    int stopped;        // a blood drop or segment at rest
    float size;         // the disc's radius
    float fadein_start;
    int fadein;         // every spawner here sets 0
};

constexpr int PARTICLE2_SPARKS = 0;
constexpr int PARTICLE2_SMOKE = 1;
constexpr int PARTICLE2_FIRE = 2;
constexpr int PARTICLE2_BLOOD = 3;
constexpr int PARTICLE2_CHIPS = 4;
constexpr int PARTICLE2_KINDS = 5;

extern Particle2* Particle2_Pool;
extern int Particle2_PoolSize;
extern Particle2* Particle2_FreeList;
extern Particle2* Particle2_Lists[PARTICLE2_KINDS];
extern Particle2* Particle2_Segments;
extern int Particle2_LiveCount;

// Registered by the start-up; nothing reads them.
extern Cvar r_particles, gl_trail, r_particle_dist;

void Particle2_Init();
void Particle2_Clear();
// The number of particles made (0 to count); nothing while the keys go anywhere but the game.
int Particle2_Spawn(const float point[3], int count, float scale, float life, int kind, const float colour[3]);
// Particle2_Spawn with the kind's preset colour: 0 orange, 1 grey, 2 light orange, 3 dark red,
// 4 light grey.
void Particle2_SpawnPreset(const float point[3], int count, float scale, float life, int kind);
void Particle2_ExplosionSparks(const float point[3]);
void Particle2_BlueSparks(const float point[3]);
void Particle2_WhiteSparks(const float point[3]);
// Refuses segments longer than 120 units.
void Particle2_AddShortSegment(const float start[3], const float end[3], float life, float size, const float colour[3]);
void Particle2_AddSegment(const float start[3], const float end[3], float life, float size, const float colour[3]);
// 1 with the impact point and plane normal when start..end hits the client world's first hull;
// never a hit while gl_particledumb is set.
int Particle2_Trace(const float start[3], const float end[3], float impact[3], float normal[3]);
// The update once the client time has moved on, then the drawing pass.
void Particle2_Frame();
// The frame's update alone.
void Particle2_Update();
void Particle2_BuildTextures();
// The client time the next update measures from (a new level's start, tests).
void Particle2_SetPreviousUpdateTime(double time);
