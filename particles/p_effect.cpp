// The effect message and the generic effect it asks for: sparks, drops and, by colour and count,
// dripping blood, green trails, fire and a full explosion.
#include "client/cl_main.h"
#include "core/message.h"
#include "particles/gl_part2.h"
#include "particles/p_local.h"
#include "renderer/gl_corona.h"

using namespace particle_detail;

void Particle_ReadEffectMessage()
{
    float origin[3], direction[3];
    for (float& value : origin) value = Message_ReadCoord();
    for (float& value : direction) value = static_cast<float>(Message_ReadChar()) * (1.0f / 16);
    const int count = Message_ReadByte();
    const int colour = Message_ReadByte();
    // A cut message still runs with what was read; the parser then ends the connection.
    Particle_RunEffect(origin, direction, colour, count);
}

void Particle_RunEffect(const float origin[3], const float direction[3], int color, int count)
{
    const float time = Now();
    if (count == 128) {
        const bool liquid = IsLiquid(PointContents(origin));
        for (int i = 0; i < 128; ++i) {
            Particle* p = Particle_Alloc();
            if (!p) return;
            p->size = 2;
            p->alpha = 200;
            p->die = time + 5;
            p->bounce = 0;
            for (int a = 0; a < 3; ++a) {
                p->org[a] = origin[a] + U(static_cast<float>(i));
                p->vel[a] = static_cast<float>((R() & 511) - 256);
            }
            if (!liquid) {
                p->texnum = Particle_Tex.particle;
                Colour(p, 255, 243, 147);
                p->type = ParticleType_Spark;
                p->additive = 1;
            } else {
                p->texnum = Particle_Tex.bubble;
                Colour(p, 127, 127, 255);
                p->type = ParticleType_Bubble;
                p->additive = 0;
            }
        }
        return;
    }

    const bool extended = mod_extendedparticle.value != 0;
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_Tex.blood;
        p->bounce = 0;
        p->size = 2;
        p->alpha = 200;
        p->die = time + 5;
        // The colour comes from the network or a game program (any int, from any float): the
        // index stays in the palette, and is taken modulo 256 before the draw is added.
        PaletteColour(p, ((color & 255) + (R() & 3)) & 255);
        p->type = ParticleType_Blood;
        p->additive = 0;
        const float spread = static_cast<float>(i / 2);
        for (int a = 0; a < 3; ++a) {
            p->org[a] = origin[a] + U(spread);
            p->vel[a] = 15 * direction[a];
        }
        if (extended) {
            if (color == 73) {
                p->fade = ParticleFade_BloodDrip;
                p->bounce = 1;
            } else if (color == 20) {
                p->fade = ParticleFade_GreenTrail;
            } else {
                p->texnum = Particle_Tex.particle;
                p->additive = 1;
            }
        }
    }
    if (!extended) return;
    if (color == 20) Particle_GreenExplosionDebris(origin);
    if (color == 226) Particle_FireBurst(origin, 3);
    if (count == 255) {
        Particle_ExplosionDebris(origin);
        Particle2_ExplosionSparks(origin);
        Corona_AddWhite(origin, 300, 0, 320);
        Particle_ExplosionCloud(origin);
    }
}
