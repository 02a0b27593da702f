#pragma once
// The secondary particle system: untextured glowing discs on kind lists of their own.

void Particle2_ExplosionSparks(const float point[3]);
// A cloud of `count` particles of the kind's preset colour (0 orange, 1 grey, 2 light orange,
// 3 dark red, 4 light grey).
void Particle2_SpawnPreset(const float point[3], int count, float scale, float life, int kind);
void Particle2_WhiteSparks(const float point[3]);
void Particle2_BlueSparks(const float point[3]);
