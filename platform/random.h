#pragma once
// The engine's one random generator: 0..32767, the same sequence everywhere.

constexpr int PLATFORM_RANDOM_MAX = 32767;
int Platform_Random();
void Platform_SeedRandom(unsigned int seed);
