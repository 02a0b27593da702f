#pragma once
// The secondary particle system: untextured glowing discs on kind lists of their own.

void Particle2_ExplosionSparks(const float point[3]);
