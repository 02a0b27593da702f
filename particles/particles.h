#pragma once
// The particle systems.

// The generic effect of the effect message.
void Particle_RunEffect(const float origin[3], const float direction[3], int color, int count);

// A one-frame line of one colour (components 0 to 255) from start to end.
void Particle_ColouredLine(const float start[3], const float end[3], const float colour[3]);

// A one-frame red line from start to end (the server's entity boxes).
void Particle_RedLine(const float start[3], const float end[3]);

// Eight grey-green dust puffs around the point.
void Particle_DustPuff(const float point[3]);
