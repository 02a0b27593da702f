#pragma once
// The particle systems.

// The generic effect of the effect message.
void Particle_RunEffect(const float origin[3], const float direction[3], int color, int count);
