// Weather out of boxes, drops and shafts from sky and warped surfaces, mist and fog over
// liquids, and bubbles rising in water.
#include "particles/p_local.h"

using namespace particle_detail;

void Particle_FogPuffs(const float point[3])
{
    for (int i = 0; i < 6; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->die = Now() + 20;
        p->size = static_cast<float>(R() & 7);
        Set3(p->scale, static_cast<float>(R() & 127), static_cast<float>(R() & 127), 1);
        Colour(p, 255, 255, 255);
        p->alpha = static_cast<float>(R() & 31);
        p->bounce = 0;
        p->texnum = Particle_RandomTexture(5);
        p->type = ParticleType_Static;
        p->additive = 1;
        Set3(p->org, point[0] + static_cast<float>((R() & 63) - 32), point[1] + static_cast<float>((R() & 63) - 32),
             point[2]);
        Set3(p->vel, 0, 0, 0);
    }
}

static void Bubble(const float point[3], int texnum)
{
    if (PointContents(point) != CONTENTS_WATER) return;
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 5;
    Colour(p, 227, 251, 251);
    p->alpha = u(100, 200);
    p->size = u(1, 3);
    p->texnum = texnum;
    p->bounce = 0;
    p->type = ParticleType_Bubble;
    p->additive = 1;
    Set3(p->vel, U(1), U(1), u(0, 4));
    Set3(p->org, point[0] + U(2), point[1] + U(2), point[2] + u(0, 2));
}

void Particle_WaterBubble(const float point[3]) { Bubble(point, Particle_Tex.bubble); }
void Particle_WaterBlood(const float point[3]) { Bubble(point, Particle_Tex.blood); }
