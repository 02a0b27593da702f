#include "particles/gl_part2.h"

// not built yet
void Particle2_ExplosionSparks(const float*) {}
