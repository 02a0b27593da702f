#include "particles/gl_part2.h"

// not built yet
void Particle2_ExplosionSparks(const float*) {}
void Particle2_SpawnPreset(const float*, int, float, float, int) {}
void Particle2_WhiteSparks(const float*) {}
void Particle2_BlueSparks(const float*) {}
