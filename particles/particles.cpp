#include "particles/particles.h"

// not built yet
void Particle_ColouredLine(const float*, const float*, const float*) {}

// not built yet
void Particle_RedLine(const float*, const float*) {}
