#pragma once
// What the particle modules share: the random draws of the effect tables, the client time,
// the contents of the client's world and the fields common to many spawners.
#include "client/client.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "particles/particles.h"
#include "platform/random.h"

namespace particle_detail {

// A fresh random value, used through bit masks; its low 15 bits are the whole value.
inline int R() { return Platform_Random(); }
inline int R15() { return Platform_Random() & 32767; }
// A uniform float between a and b.
inline float u(float a, float b) { return a + (b - a) * static_cast<float>(R15()) / 32767.0f; }
inline float U(float a) { return u(-a, a); }
// One random bit.
inline bool Coin() { return (Platform_Random() & 1) != 0; }

inline float Now() { return static_cast<float>(client_level.time); }

// Before the client has a world (a local game program can ask for an effect before the client
// signs on) every point counts as empty.
inline int PointContents(const float point[3])
{
    Model* world = client_level.worldmodel;
    if (!world || !world->nodes) return CONTENTS_EMPTY;
    return Mod_PointInLeaf(point, world)->contents;
}
inline bool IsLiquid(int contents) { return contents != CONTENTS_EMPTY && contents != CONTENTS_SOLID; }

inline void Set3(float* out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
inline void Copy3(float* out, const float* in)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
inline void Colour(Particle* p, int r, int g, int b)
{
    p->color[0] = static_cast<uint8_t>(r);
    p->color[1] = static_cast<uint8_t>(g);
    p->color[2] = static_cast<uint8_t>(b);
}
// A colour component from a caller's float, truncated into 0..255.
inline uint8_t Byte(float v) { return Math_FloatToInteger<uint8_t>(v); }
inline void ColourFromVector(Particle* p, const float* colour)
{
    for (int i = 0; i < 3; ++i) p->color[i] = Byte(colour[i]);
}

// Entry n of the game palette (red, green, blue), n taken modulo 256 so no index from the
// network or a game program reads past the table.
void PaletteColour(Particle* p, int n);

// The water bubble that several trails make in liquid.
void LiquidBubble(Particle* p, const float point[3]);
// A spark turned into a bubble in liquid: keeps size, alpha, life, position and velocity.
void SparkToBubble(Particle* p);

// Fire colours: orange 1/2, blue 1/8, brown 3/8.
void FireColour(Particle* p);

// The rate limit of the entity spawners: false when the trail phase forbids a particle now.
bool RateLimitAllows(ClientEntity* entity);

}  // namespace particle_detail
