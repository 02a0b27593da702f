// One-frame lines and beams, helices, jets along an entity's facing, and custom clouds.
#include "client/cl_tent.h"
#include "particles/p_local.h"

#include <cmath>

using namespace particle_detail;

namespace {

// Lines live one frame, do not move, and bounce so that one inside a wall is not released.
Particle* Line(const float start[3], const float end[3], int texnum, float life, float size, int style)
{
    // The colour is not set here: a caller must check for null and then set it, or the line shows
    // whatever colour its record holds.
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    p->alpha = 255;
    p->type = ParticleType_Static;
    p->additive = 1;
    Copy3(p->org, start);
    Copy3(p->org2, end);
    Set3(p->vel, 0, 0, 0);
    p->bounce = 1;
    p->texnum = texnum;
    p->die = Now() + life;
    p->size = size;
    p->style = style;
    return p;
}

float Length(const float* v) { return std::sqrt(Math_DotProduct(v, v)); }

// Turns the entity's pitch and the given yaw into a unit vector. The yaw is a parameter so that
// Particle_SprayJet can swing it. For a pitch of 30 degrees the height is -0.5, or 0.5 when
// raised.
void Forward(const ClientEntity* entity, float yaw_radians, bool raised, float out[3])
{
    const float p = entity->angles[0] * Math_DegreesToRadians;
    out[0] = std::cos(p) * std::cos(yaw_radians);
    out[1] = std::cos(p) * std::sin(yaw_radians);
    out[2] = raised ? std::sin(p) : -std::sin(p);
}

// The base size, 25 or 5, comes up half the time and each larger one a quarter.
float JetSize(bool small)
{
    if (Coin()) return Coin() ? (small ? 6.0f : 40.0f) : (small ? 8.0f : 60.0f);
    return small ? 5.0f : 25.0f;
}

int RiseType() { return Coin() ? ParticleType_Rise : ParticleType_RiseFast; }

// Sets only position, alpha and blending; life, colour, size, texture, bounce, type and velocity
// are for the caller to fill in.
Particle* Jet(ClientEntity* entity)
{
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    Copy3(p->org, entity->origin);
    p->alpha = 128;
    p->additive = 1;
    return p;
}

void Cloud(const float point[3], const float velocity[3], int count, const float colour[3], int spread, float life)
{
    // Only the low eight bits count, so a spread of 256 acts like 0.
    const int s = spread & 255;
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = 1;
        Set3(p->scale, static_cast<float>((R() + 1) & 31), static_cast<float>((R() + 1) & 31),
             static_cast<float>((R() + 1) & 31));
        p->alpha = 80;
        p->texnum = Particle_Tex.particle;
        p->bounce = 0;
        p->type = ParticleType_Static;
        ColourFromVector(p, colour);
        p->die = Now() + life;
        p->additive = 1;
        Copy3(p->vel, velocity);
        // Zero needs its own case: 2 * s - 1 would be -1, a mask that lets the whole random value
        // through. A spread of 16 gives offsets of -16 to 15; one of 10 has the mask 19 and gives
        // only -10 to -7 and 6 to 9.
        for (int k = 0; k < 3; ++k)
            p->org[k] = s ? point[k] + static_cast<float>((R() & (2 * s - 1)) - s) : point[k];
    }
}

}  // namespace

// Lays three lines over the same path, each with its own texture, width and colour, for an uneven
// look. They last 0.01 seconds, so the caller must repeat the call to keep the arc visible.
void Particle_ElectricSegment(const float start[3], const float end[3])
{
    for (int i = 0; i < 3; ++i) {
        Particle* p = Line(start, end, Particle_RandomTexture(4), 0.01f, u(4, 6), 1);
        if (!p) return;
        if (Coin())
            Colour(p, 79, 151, 227);
        else
            Colour(p, 255, 255, 255);
        p->fade = ParticleFade_ZingFlicker;
    }
}

void Particle_WhiteBeam(const float start[3], const float end[3])
{
    // The three lines are identical; being additive, they build up to a brighter beam than one
    // would give.
    for (int i = 0; i < 3; ++i) {
        Particle* p = Line(start, end, Particle_Tex.bparticle, 0.1f, 1, 1);
        if (!p) return;
        Colour(p, 255, 255, 255);
    }
}

void Particle_RedLine(const float start[3], const float end[3])
{
    Particle* p = Line(start, end, Particle_Tex.bparticle, 0.01f, 1, 4);
    if (p) Colour(p, 255, 0, 0);
}

void Particle_ColouredLine(const float start[3], const float end[3], const float colour[3])
{
    Particle* p = Line(start, end, Particle_Tex.bparticle, 0.01f, 1, 4);
    if (p) ColourFromVector(p, colour);
}

void Particle_HelixBeam(float start[3], const float end[3], float angles[3])
{
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = end[k] - start[k];
    float remaining = Length(d);
    // Written as a negation so that it also stops a NaN length; a zero length would divide by zero
    // below.
    if (!(remaining > 0)) return;
    for (float& v : d) v = 8 * v / remaining;
    float previous[3] = {0, 0, 0};
    while (remaining > 0) {
        float forward[3], right[3];
        // Recomputed on every step because the roll changes; the turning right vector is what
        // draws the spiral.
        Math_AnglesToVectors(angles, forward, right, nullptr);
        float point[3];
        for (int k = 0; k < 3; ++k) point[k] = start[k] + 6 * right[k];
        angles[2] += 6;
        // A zero x stands for no previous point, so the first step draws nothing.
        if (previous[0] != 0) CL_ZigzagLine(previous, point);
        Copy3(previous, point);
        remaining -= 8;
        for (int k = 0; k < 3; ++k) start[k] += d[k];
    }
}

// Spends one particle per unit of length, so a line of 100 asks for 100. Each starts one unit off
// the axis and flies outwards at 80. It moves the caller's start and angles too, and an empty pool
// leaves them partway.
void Particle_FlameHelix(float start[3], const float end[3], float angles[3])
{
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = end[k] - start[k];
    float remaining = Length(d);
    if (!(remaining > 0)) return;
    for (float& v : d) v /= remaining;
    while (remaining > 0) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->alpha = 250;
        p->size = 4;
        p->die = Now() + 55;
        p->additive = 1;
        PaletteColour(p, 208 + (R() & 7));
        p->type = ParticleType_FastFade;
        p->texnum = Particle_Tex.flama;
        p->bounce = 0;
        float forward[3], right[3];
        Math_AnglesToVectors(angles, forward, right, nullptr);
        for (int k = 0; k < 3; ++k) {
            p->org[k] = start[k] + right[k];
            p->vel[k] = 80 * right[k];
        }
        angles[2] += 5;
        remaining -= 1;
        for (int k = 0; k < 3; ++k) start[k] += d[k];
    }
}

void Particle_FlameJet(ClientEntity* entity, int)
{
    if (!RateLimitAllows(entity)) return;
    Particle* p = Jet(entity);
    if (!p) return;
    p->die = Now() + 20;
    FireColour(p);
    p->size = JetSize(false);
    p->texnum = Coin() ? Particle_Tex.fire : Particle_Tex.smoke[0];
    p->bounce = 1;
    p->type = RiseType();
    float f[3];
    // The raised form flips the vertical part, so this jet climbs where Particle_SmallFlameJet
    // with the same pitch would descend.
    Forward(entity, entity->angles[1] * Math_DegreesToRadians, true, f);
    for (int k = 0; k < 3; ++k) p->vel[k] = 160 * f[k];
    entity->trail_phase = Now() + 0.01f;
}

void Particle_SmallFlameJet(ClientEntity* entity, int)
{
    if (!RateLimitAllows(entity)) return;
    Particle* p = Jet(entity);
    if (!p) return;
    p->die = Now() + 20;
    FireColour(p);
    p->size = JetSize(true);
    p->texnum = Coin() ? Particle_Tex.fire : Particle_Tex.smoke[0];
    p->bounce = 1;
    p->type = RiseType();
    float f[3];
    Forward(entity, entity->angles[1] * Math_DegreesToRadians, false, f);
    for (int k = 0; k < 3; ++k) p->vel[k] = 16 * f[k];
    entity->trail_phase = Now() + 0.01f;
}

// Has no rate limit, so each call asks for a particle.
void Particle_BlueSparkJet(ClientEntity* entity, int)
{
    Particle* p = Jet(entity);
    if (!p) return;
    p->die = Now() + 5;
    Colour(p, 79, 151, 227);
    p->size = static_cast<float>((R() & 31) + 7);
    const float s = static_cast<float>((R() & 1) + 1);
    Set3(p->scale, s, s, 1);
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = RiseType();
    float f[3];
    Forward(entity, entity->angles[1] * Math_DegreesToRadians, false, f);
    // The sign sends the sparks backwards, against the entity's facing, at 20 to 640 units per
    // second.
    const float speed = -20.0f * static_cast<float>((R() & 31) + 1);
    for (int k = 0; k < 3; ++k) p->vel[k] = speed * f[k];
}

void Particle_SprayJet(ClientEntity* entity, int)
{
    if (!RateLimitAllows(entity)) return;
    Particle* p = Jet(entity);
    if (!p) return;
    const float time = Now();
    p->die = time + 20;
    FireColour(p);
    if (Coin())
        for (uint8_t& c : p->color) c = static_cast<uint8_t>((R() + 10) & 129);
    p->size = JetSize(false);
    p->texnum = Particle_Tex.rain;
    p->bounce = 0;
    p->type = ParticleType_Flash;
    const float w = Math_WrapAngle(100 * time);
    // The yaw swings by up to 5 radians to each side and repeats every 1.8 seconds. Wrapping w by
    // 360 shifts the sine's argument by two whole turns, so the swing does not jump.
    const float yaw = entity->angles[1] * Math_DegreesToRadians + 5 * std::sin(w / 90 * 3.14159265f);
    float f[3];
    Forward(entity, yaw, false, f);
    for (int k = 0; k < 3; ++k) p->vel[k] = 160 * f[k];
    entity->trail_phase = time + 0.01f;
}

void Particle_CustomCloud(const float point[3], const float velocity[3], int count, const float colour[3], int spread)
{
    Cloud(point, velocity, count, colour, spread, 15);
}

void Particle_CustomCloudTimed(const float point[3], const float velocity[3], int count, const float colour[3],
                               int spread, float life)
{
    Cloud(point, velocity, count, colour, spread, life);
}
