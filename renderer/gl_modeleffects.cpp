#include "renderer/gl_modeleffects.h"

#include "client/chase.h"
#include "client/cl_ents.h"
#include "client/cl_main.h"
#include "client/cl_tent.h"
#include "client/client.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "particles/gl_part2.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rmain.h"
#include "sound/sound.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

namespace {

void StartSound(const char*, sfx_t* sfx, int entnum, int channel, const float* origin, float volume,
                float attenuation)
{
    S_StartSound(entnum, channel, sfx, origin, volume, attenuation);
}

}  // namespace

const ModelEffectCalls r_model_fx_defaults = {
#define R_MODEL_EFFECT_DEFAULT(name, result, parameters) &name,
    R_MODEL_EFFECT_CALLS(R_MODEL_EFFECT_DEFAULT)
#undef R_MODEL_EFFECT_DEFAULT
};
ModelEffectCalls r_model_fx = r_model_fx_defaults;

int R_RandomRange(int a, int b, int r) { return a + static_cast<int>(static_cast<int64_t>(r) * (b - a) / 32767); }

void R_EffectLight(int key, const float origin[3], float radius, float die, float decay, const float colour[3])
{
    DynamicLight* light = CL_NewDynamicLight(key);
    for (int i = 0; i < 3; ++i) {
        light->origin[i] = origin[i];
        if (colour) light->color[i] = colour[i];
    }
    light->radius = radius;
    light->die = die;
    // The die time is a float and the clock a double: late in a long level a light that dies
    // 0.01 s from now rounds to before the clock in about half the frames, and was never seen.
    if (light->die < client_level.time && die >= static_cast<float>(client_level.time))
        light->die = std::nextafterf(light->die, INFINITY);
    light->decay = decay;
}

void R_DrawLaserQuad(const float origin[3], const float hit[3], float lift)
{
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(0.7f, 0, 0, 1);
    glVertex3f(origin[0], origin[1], origin[2] - lift);
    glColor4f(0.7f, 0, 0, 0);
    glVertex3f(hit[0], hit[1], hit[2] - lift);
    glVertex3f(hit[0], hit[1], hit[2] + lift);
    glColor4f(0.7f, 0, 0, 1);
    glVertex3f(origin[0], origin[1], origin[2] + lift);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

namespace {

const float kDown[3] = {0, 0, -1};
const float kZero[3] = {0, 0, 0};

int R15() { return Platform_Random() & PLATFORM_RANDOM_MAX; }
// "p in n": a fresh random number scaled to 0..n falls below p.
bool Chance(int p, int n) { return static_cast<int64_t>(R15()) * n / 32767 < p; }
int RandomSize(int a, int b) { return R_RandomRange(a, b, R15()); }
float Now() { return static_cast<float>(client_level.time); }

// The dynamic-light key of an entity: its number, or past the numbered entities for a static
// one, so that its light is found again every frame instead of taking a new slot.
int EntityKey(const ClientEntity* e)
{
    if (e >= client_entities && e < client_entities + CL_MAX_ENTITIES) return static_cast<int>(e - client_entities);
    if (e >= client_static_entities && e < client_static_entities + CL_MAX_STATIC_ENTITIES)
        return CL_MAX_ENTITIES + static_cast<int>(e - client_static_entities);
    return 0;
}

void Offset(const float* origin, float x, float y, float z, float* out)
{
    out[0] = origin[0] + x;
    out[1] = origin[1] + y;
    out[2] = origin[2] + z;
}

// origin + length × (forward x, forward y, −forward z) of the entity's angles.
void AlongFacing(const ClientEntity* e, float length, float* out)
{
    float forward[3], right[3], up[3];
    Math_AnglesToVectors(e->angles, forward, right, up);
    Offset(e->origin, length * forward[0], length * forward[1], -length * forward[2], out);
}

float Spread(float a) { return -a + 2 * a * static_cast<float>(R15()) / 32767.0f; }

void FireLamp(ClientEntity* e)
{
    const ModelEffectCalls& fx = r_model_fx;
    float p[3];
    fx.Particle_FireTrail(e, 0);
    if (Chance(4, 250)) {
        Offset(e->origin, 0, 0, 4, p);
        fx.Particle_BlackSmokePuff(p, 0);
    }
    if (Chance(4, 400)) {
        const float up4[3] = {0, 0, 4};
        fx.Particle_ImpactSparks(e->origin, up4);
    }
    fx.Corona_Add(e->origin, 28, 0, 90, 250, 0, 0);
    Offset(e->origin, 0, 0, 10, p);
    fx.Corona_Add(p, 90, 0, 50, 245, 210, 65);
}

void BigFlame(ClientEntity* e)
{
    const ModelEffectCalls& fx = r_model_fx;
    float p[3];
    fx.Particle_FireTrail(e, 1);
    // The spark's own spread is the one a burning particle gives its sparks.
    Offset(e->origin, Spread(9), Spread(9), -10 + 23 * static_cast<float>(R15()) / 32767.0f, p);
    fx.Particle_FlameSpark(p, 3, static_cast<float>(RandomSize(6, 16)));
    Offset(e->origin, Spread(6), Spread(6), Spread(6), p);
    fx.Particle_FlameSpark(p, 3, static_cast<float>(RandomSize(6, 10)));
    fx.Corona_AddTextured(e->origin, 40, 0, 10, 199, 139, 139, fx.Particle_RandomTexture(1));
    Offset(e->origin, 0, 0, 4, p);
    fx.Corona_Add(p, 60, 0, 80, 150, 0, 0);
}

void Laser(ClientEntity* e)
{
    const ModelEffectCalls& fx = r_model_fx;
    float p[3];
    Offset(e->origin, Spread(2), Spread(2), Spread(2), p);
    fx.Corona_Add(p, 6, 0, 90, 255, 100, 100);
    fx.Corona_Add(e->origin, 18, 0, 90, 250, 0, 0);
    fx.Particle_FocusFlicker(e->origin);
    fx.Particle_ZingCrackle(e->origin);
}

void Fluorescent(ClientEntity* e)
{
    const ModelEffectCalls& fx = r_model_fx;
    const float level = r_autofluor.value;
    if (level == 0) return;
    float top[3], hit[3], normal[3], p[3];
    Offset(e->origin, 0, 0, 33, top);
    if (Chase_WorldTrace(e->origin, top, hit, normal) != 1) {
        if (Chance(2, 100)) fx.Particle_ImpactSparks(hit, kZero);
        Offset(hit, 0, 0, -1, p);
        fx.Corona_Add(p, RandomSize(70, 90), 0, 125, 100, 100, 255);
        if (level > 1) {
            Offset(hit, 0, 0, -5, p);
            fx.Corona_Add(p, RandomSize(170, 290), 0, 25, 120, 120, 225);
        }
        if (level > 2) {
            Offset(hit, 0, 0, -10, p);
            fx.Corona_Add(p, RandomSize(290, 400), 0, 115, 250, 180, 105);
        }
        if (level > 3) {
            const float colour[3] = {1, 0.7f, 0.6f};
            Offset(hit, 0, 0, -15, p);
            fx.R_EffectLight(EntityKey(e), p, 300, Now() + 3, 200, colour);
        }
    }
    if (level > 1) fx.Corona_Add(e->origin, RandomSize(50, 100), 0, 10, 200, 200, 240);
    fx.Corona_Add(e->origin, RandomSize(100, 200), 0, 5, 200, 200, 240);
}

void GrassFade(ClientEntity* e)
{
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = e->origin[i] - R_ViewOrigin[i];
        d2 += d * d;
    }
    const float alpha = 3 - std::sqrt(d2) / 400;
    if (alpha >= 0) {
        e->alpha = alpha > 1 ? 1 : alpha;
        e->effect_type = 0;
    } else {
        e->alpha = 0.1f;
        e->effect_type = 54;
    }
}

void LaserBeam(ClientEntity* e)
{
    const ModelEffectCalls& fx = r_model_fx;
    float end[3], hit[3], normal[3];
    AlongFacing(e, 9096, end);
    Chase_WorldTrace(e->origin, end, hit, normal);
    const float colour[3] = {255, 255, 1};
    fx.Particle2_AddShortSegment(e->origin, hit, 0.1f, 3, colour);
    fx.R_DrawLaserQuad(e->origin, hit, 2 + static_cast<float>(R15()) / 32767.0f);
}

bool IsStepFrame(int kind, int frame)
{
    static const int steps[7][4] = {
        {1, 4, 7, 10}, {74, 78, -1, -1}, {25, 29, -1, -1}, {22, 25, -1, -1},
        {26, 30, -1, -1}, {12, 14, 19, 23}, {17, 23, 30, 33},
    };
    if (kind < 0 || kind >= 7) return false;
    for (int step : steps[kind])
        if (step == frame) return true;
    return false;
}

void Footsteps(ClientEntity* e)
{
    const int kind = e->model->monsterkind;
    if (r_autofoot.value == 0) return;
    if (r_autofoot.value == 1 && kind != 0) return;
    if (e->frame == e->last_footstep_frame || !IsStepFrame(kind, e->frame)) return;
    float ground[3], hit[3], normal[3];
    Offset(e->origin, 0, 0, -33, ground);
    if (!(Chase_WorldTrace(e->origin, ground, hit, normal) < 1)) return;
    const char* name = (kind == 2 || kind == 4 || kind == 6) ? "autofot2.wav" : "autofoot.wav";
    r_model_fx.StartSound(name, CL_TempEntitySound(name), -1, 3, e->origin, 1, 1);
    e->last_footstep_frame = e->frame;
}

}  // namespace

void R_RunModelEffects(ClientEntity* e)
{
    if (!e || !e->model) return;
    const Model* m = e->model;
    const ModelEffectCalls& fx = r_model_fx;
    // A row runs for its built-in kind or its model-script switch (-1: the row has none).
    auto row = [m](int kind, int word, int word2 = -1) {
        return m->effect_kind == kind || (word >= 0 && m->mscript[word]) || (word2 >= 0 && m->mscript[word2]);
    };
    float p[3];

    if (row(3, MSW_KIND3)) fx.Particle_FireTrail(e, 1);
    if (row(4, MSW_KIND4)) BigFlame(e);
    if (row(1, MSW_FIRE2)) {
        if (extra_fx.value > 1) fx.Particle_BlackSmokeTrail(e, 0);
        if (extra_fx.value > 2) fx.Particle_ImpactSparks(e->origin, kDown);
    }
    if (row(2, MSW_FIRELAMP)) FireLamp(e);
    if (row(7, MSW_BLUEFIRE2) && (Platform_Random() & 1)) fx.Particle_EntityBlueFlame(e, 0);
    if (row(6, MSW_BLUEFIRE)) fx.Particle_EntityBlueFlame(e, 0);
    if (row(8, MSW_DOWFIRE)) fx.Particle_FlameJet(e, 0);
    if (row(9, MSW_ENGINEFIRE2)) fx.Particle_FallingFire(e, 0);
    if (row(10, MSW_BIGFIRE)) fx.Particle_EntityFlame(e, 0);
    if (row(11, MSW_FOGMAKER)) {
        if (Platform_Random() & 1) fx.Particle_PuffFountainLarge(e->origin);
        const float up10[3] = {0, 0, 10};
        fx.Particle_ImpactSparks(e->origin, up10);
    }
    if (row(12, MSW_FOGMAKERLITE)) fx.Particle_PuffFountainSmall(e->origin);
    if (row(13, MSW_WATERFALL)) fx.Particle_FallingSmoke(e, 0);
    if (row(14, MSW_SPARKSHOWER)) fx.Particle_ImpactSparks(e->origin, kDown);
    if (row(16, MSW_ALIENBLOOD)) fx.Particle_GreenGlowSpark(e->origin);
    if (row(17, MSW_BOLTFX) && Chance(4, 100)) fx.Particle_BlueGlowSpark(e->origin);
    if (row(18, MSW_SUN)) fx.Particle_FocusFlash(e->origin);
    if (row(19, MSW_LASER)) Laser(e);
    if (row(20, MSW_SPIKE) && Chance(5, 1000)) {
        AlongFacing(e, 425, p);
        fx.Particle_WhiteBeam(e->origin, p);
    }
    if (row(21, MSW_GLOW, MSW_LUX)) Fluorescent(e);
    if (row(34, MSW_LIGHT)) fx.R_EffectLight(EntityKey(e), e->origin, 350, Now() + 0.01f, 300, nullptr);
    if (row(33, MSW_VORE)) fx.Particle_BoltTrail(e->previous_origin, e->origin, e);
    if (row(35, MSW_SCRIPTEFFECTS))
        fx.CL_EntityEffects(m->scripteffects[0], m->scripteffects[1], m->scripteffects[2], m->flags, e, EntityKey(e));
    if (row(23, MSW_GIB)) fx.Particle_WaterBlood(e->origin);
    if (row(24, MSW_GRASS)) GrassFade(e);
    if (row(25, MSW_LUX2)) fx.Corona_Add(e->origin, RandomSize(70, 90), 0, 95, 200, 200, 200);
    if (row(36, MSW_WALLSMOKE)) fx.Particle_SmokeCloud(e->origin);
    if (row(37, -1)) fx.Particle_EntityFlies(e);
    if (row(26, MSW_LASERBEAM)) LaserBeam(e);
    if (row(27, -1)) Footsteps(e);
}
