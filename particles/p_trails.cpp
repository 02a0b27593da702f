// Trails left by moving entities, and the trail steps and glow sparks that particles with a
// trail fade mode leave behind them.
#include "particles/p_local.h"

using namespace particle_detail;

void Particle_EmberTrailStep(const float point[3], int alpha)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 5;
    Colour(p, static_cast<int>(u(50, 159)), static_cast<int>(u(10, 91)), static_cast<int>(u(25, 50)));
    p->alpha = static_cast<float>(alpha);
    p->size = 5;
    p->texnum = Particle_RandomTexture(1);
    p->bounce = 0;
    p->type = ParticleType_Ring;
    p->additive = 1;
    if (Coin()) p->fade = ParticleFade_GlowFast;
    Copy3(p->org, point);
    Set3(p->vel, static_cast<float>((R() & 3) - 2), static_cast<float>((R() & 3) - 2), static_cast<float>(R() & 3));
}

void Particle_BloodDrip(const float point[3], int alpha)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 5;
    Colour(p, static_cast<int>(u(50, 255)), static_cast<int>(u(10, 21)), static_cast<int>(u(10, 20)));
    p->alpha = static_cast<float>(alpha);
    p->size = u(1, 4);
    Set3(p->scale, 1, 1, 1);
    p->texnum = Particle_RandomTexture(5);
    p->bounce = 1;
    p->type = ParticleType_SlowFall;
    p->additive = 0;
    Copy3(p->org, point);
    Set3(p->vel, static_cast<float>((R() & 3) - 2), static_cast<float>((R() & 3) - 2), u(-3, 3));
}

void Particle_FlameSpark(const float point[3], float spread, float size)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 5;
    Colour(p, 227, 151, 79);
    p->alpha = 128;
    p->size = size;
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = ParticleType_Rise;
    p->additive = 1;
    Set3(p->org, point[0], point[1], point[2] + 4);
    for (float& v : p->vel) v = u(-spread, spread);
}

// The glow sparks and trail steps share one shape: a small additive dot drifting slowly.
static Particle* SmallGlow(const float point[3], float life, int r, int g, int b, float alpha, int type)
{
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    p->die = Now() + life;
    Colour(p, r, g, b);
    p->alpha = alpha;
    p->size = u(1, 4);
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = type;
    p->additive = 1;
    Copy3(p->org, point);
    return p;
}

void Particle_GreenGlowSpark(const float point[3])
{
    Particle* p = SmallGlow(point, 5, 7, 251, 9, 128, ParticleType_Rise);
    if (!p) return;
    p->fade = ParticleFade_GreenTrail;
    Set3(p->vel, u(-5, 5), u(-5, 5), u(-5, 0));
}

void Particle_BlueGlowSpark(const float point[3])
{
    Particle* p = SmallGlow(point, 1, 90, 90, 250, 10, ParticleType_FadeOut);
    if (!p) return;
    p->fade = ParticleFade_BlueTrail;
    for (float& v : p->vel) v = u(-5, 5);
}

void Particle_GreenTrailStep(const float point[3])
{
    Particle* p = SmallGlow(point, 5, 7, 251, 9, 128, ParticleType_Rise);
    if (!p) return;
    Set3(p->vel, u(-5, 5), u(-5, 5), u(-5, 0));
}

void Particle_BlueTrailStep(const float point[3])
{
    Particle* p = SmallGlow(point, 5, 90, 90, 250, 128, ParticleType_RiseFast);
    if (!p) return;
    for (float& v : p->vel) v = u(-5, 5);
}

void Particle_DebrisTrailStep(const float point[3], int alpha)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 5;
    Colour(p, 227, 251, 251);
    p->alpha = static_cast<float>(alpha);
    p->size = 3;
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = ParticleType_FadeGrow;
    p->additive = 1;
    Copy3(p->org, point);
    for (float& v : p->vel) v = u(-1, 1);
}
