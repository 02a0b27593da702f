#include "platform/random.h"

#include <cstdint>

// A small linear congruential generator whose top bits give 15-bit values; deterministic
// on every host, unlike the C library's rand().
static uint32_t state = 1;

int Platform_Random()
{
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & PLATFORM_RANDOM_MAX);
}

void Platform_SeedRandom(unsigned int seed) { state = seed; }
