// One-shot bursts: explosions, debris, dust, impact sprays, lava and teleport bursts, the custom
// burst, and the converging implosion and focus effects.
#include "particles/p_local.h"

using namespace particle_detail;

void Particle_DustPuff(const float point[3])
{
    for (int i = 0; i < 8; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_RandomTexture(5);
        p->size = u(2, 6);
        p->alpha = static_cast<float>((R() & 32) | 10);
        p->die = Now() + 16;
        p->bounce = 1;
        p->type = ParticleType_SmokeCloud;
        p->additive = 0;
        Colour(p, 120, 150, 130);
        for (int a = 0; a < 3; ++a) p->org[a] = point[a] + u(0, 4);
        Set3(p->vel, static_cast<float>((R() & 7) - 4), static_cast<float>((R() & 7) - 4),
             static_cast<float>((R() & 15) - 4));
    }
}
