/*
 * Works out where each entity stands in the frame about to be drawn, and starts the lights,
 * coronas and particles that go with it. CL_UpdateEntities first gets the fraction between the
 * last two server messages, a step that may also correct the client clock read by light lifetimes
 * and spin angles. It then blends each entity between its two message states, runs it through the
 * effect tables, which may still turn or lift it, and adds it to the visible list.
 */
#include "client/cl_ents.h"

#include "client/chase.h"
#include "client/cl_fx.h"
#include "client/cl_main.h"
#include "client/cl_trace.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"
#include "server/server.h"

#include <cmath>
#include <cstring>

namespace {

float Now() { return static_cast<float>(client_level.time); }

// Leaves the colour as CL_NewDynamicLight returned it; callers that want a set colour follow up
// with White or Colour. Lifetimes are tiny because a running effect asks for its light again.
DynamicLight* EntityLight(int key, const float* origin, float radius, float die)
{
    DynamicLight* light = CL_NewDynamicLight(key);
    memcpy(light->origin, origin, sizeof(light->origin));
    light->radius = radius;
    light->die = Now() + die;
    // The die time is a float and the clock a double: a light that dies now (or soon, late in a
    // long level) would be dead in the frame that made it whenever the clock rounds down.
    if (light->die < client_level.time) light->die = std::nextafterf(light->die, INFINITY);
    return light;
}

void White(DynamicLight* light)
{
    light->color[0] = light->color[1] = light->color[2] = 1.0f;
}

void Colour(DynamicLight* light, float r, float g, float b)
{
    light->color[0] = r;
    light->color[1] = g;
    light->color[2] = b;
}

// Makes two full waves while a goes from 0 to 360: 45 gives 1, 90 gives 0, 135 gives -1. The phase
// is in radians.
float Bob(float a, float phase = 0) { return std::sin(a * static_cast<float>(M_PI) / 90.0f + phase); }

// Picks the short way round: from 350 to 10 the difference is -340, which becomes 20. At most one
// turn is added or taken, so the input must lie within 540 either way.
float WrapDelta(float d)
{
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    return d;
}

float Manhattan(const float* a, const float* b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// Used when an entity drops out of the messages or jumps, so that no smoothing times or light
// colour carry over from its old place.
void ClearRendererLerp(ClientEntity* entity)
{
    entity->lerp_start_time = 0;
    entity->angle_lerp_start_time = 0;
    entity->light_color[0] = entity->light_color[1] = entity->light_color[2] = 0;
}

void EffectBits(int effects, ClientEntity* e, int key)
{
    if (!effects) return;
    if (effects & 2) {
        float forward[3], point[3];
        Math_AnglesToVectors(e->angles, forward, nullptr, nullptr);
        for (int i = 0; i < 3; ++i) point[i] = e->origin[i] + 18 * forward[i];
        point[2] += 16;
        DynamicLight* light = EntityLight(key, point, 130, 0.01f);
        light->minlight = 1.0f;
        cl_fx.Corona_AddWhite(e->origin, 200, 0, 20);
    }
    if (effects & 4) {
        float point[3] = {e->origin[0], e->origin[1], e->origin[2] + 16};
        White(EntityLight(key, point, 300, 0.001f));
        cl_fx.Corona_AddWhite(e->origin, 150, 0, 20);
    }
    if (effects & 8) {
        White(EntityLight(key, e->origin, static_cast<float>(230 + (Platform_Random() & 31)), 0.001f));
        cl_fx.Corona_AddWhite(e->origin, (Platform_Random() + 190) & 31, 0, 20);
    }
    // These bits are read from the entity, not from the argument, so a model's script effects
    // cannot switch them on. A nonzero argument is still needed to get this far.
    int own = e->effects;
    if (own & 1) {
        if (r_efflies.value)
            cl_fx.Particle_EntityFlies(e);
        else
            cl_fx.Particle_EntityGlowField(e);
    }
    if (own & 0x20) cl_fx.Particle_EntityBlueFlame(e, 1);
    if (own & 0x40) cl_fx.Particle_FireTrail(e, 1);
    if (own & 0x80) cl_fx.Particle_FlameJet(e, 1);
}

void SecondEffectBits(int effects2, ClientEntity* e, float a)
{
    if (effects2 & 1) cl_fx.Particle_BoltTrail(e->lerp_origins[0], e->lerp_origins[1], e);
    if (effects2 & 2) cl_fx.Particle_EntityFlame(e, 1);
    if (effects2 & 4) cl_fx.Particle_PuffFountainLarge(e->origin);
    if (effects2 & 0x10) cl_fx.Particle_PuffFountainSmall(e->origin);
    if (effects2 & 0x20) {
        static const float up[3] = {0, 0, 10};
        cl_fx.Particle_ImpactSparks(e->origin, up);
    }
    if (effects2 & 8) cl_fx.Particle_FallingSmoke(e, 1);
    if (effects2 & 0x40) cl_fx.Particle_BoxBurst(e);
    if (effects2 & 0x80) e->origin[2] += 3 + 3 * Bob(a);
}

// False when the entity's remaining effects are skipped this frame.
bool EffectType(int type, ClientEntity* e, int key, float a)
{
    const float* lo = e->lerp_origins[0];
    const float* hi = e->lerp_origins[1];
    switch (type) {
    case 1: e->angles[1] = a; break;
    case 2: e->angles[2] = a; break;
    case 3: e->angles[0] = a; break;
    case 4: e->angles[0] = e->angles[1] = e->angles[2] = a; break;
    // The lift runs from 0 to 10 units. It does not pile up over frames, since CL_UpdateEntities
    // works the origin out again from the messages.
    case 5: e->origin[2] += 5 + 5 * Bob(a); break;
    case 6: cl_fx.Particle_BoxSnowfall(lo, hi, 1); break;
    case 7: cl_fx.Particle_BoxSnowFlurry(lo, hi, 1); break;
    case 8: cl_fx.Particle_BoxEmbers(lo, hi, 1); break;
    case 9: cl_fx.Particle_BoxSteam(lo, hi, 1); break;
    case 10: cl_fx.Particle_EntitySmokeField(e); break;
    case 11: cl_fx.Particle_FlameJet(e, 1); break;
    case 12: e->origin[2] += 5 - 5 * Bob(a); break;
    case 13: e->origin[2] -= 5 * Bob(a); break;
    case 14: cl_fx.Particle_SprayJet(e, 1); break;
    case 15: cl_fx.Particle_BoxBlackSmoke(lo, hi, 1); break;
    case 16: cl_fx.Particle_FadingSmokeTrail(e->origin, e->origin_before, e, 0); break;
    case 17: cl_fx.Particle_FadingSmokeTrail(e->origin, e->origin_before, e, 1); break;
    case 18: cl_fx.Particle_SmallFlameJet(e, 1); break;
    case 19: cl_fx.Particle_RingTrail(e->origin, e->origin_before, e); break;
    case 21: cl_fx.Particle_FallingFire(e, 1); break;
    case 27:
        // Flickers: about half the time there is no light, and the false result makes
        // CL_EntityEffects leave out the model's flags as well.
        if (Platform_Random() & 1) return false;
        White(EntityLight(key, e->origin, static_cast<float>(250 + (Platform_Random() & 31)), 0));
        break;
    case 28: cl_fx.Particle_DriftSmokeThin(e); break;
    case 29: e->light_color[0] = e->light_color[1] = e->light_color[2] = 255; break;
    case 30: e->light_color[0] = e->light_color[1] = e->light_color[2] = -255; break;
    case 33: cl_fx.Particle_DriftSmokeThick(e); break;
    case 34: cl_fx.Particle_DriftSmokeSmall(e); break;
    case 36:
        cl_fx.Particle_DriftSmokeSmall(e);
        cl_fx.Particle_EntityFlameSmall(e, 1);
        if (Platform_Random() & 1) cl_fx.Particle_EntityFlameSmall(e, 1);
        White(EntityLight(key, e->origin, static_cast<float>(150 + (Platform_Random() & 7)), 0));
        break;
    case 37: cl_fx.Particle_BlueSparkJet(e, 1); break;
    case 49: cl_fx.Corona_AddWhite(e->origin, 200, 0, 20); break;
    case 50: cl_fx.Corona_AddWhite(e->origin, 2000, 0, 100); break;
    case 53: cl_fx.Particle_PaletteStreak(e->origin, e->origin_before, e, 63); break;
    default: break;
    }
    return true;
}

// Runs after the effect type, so the spin of bit 8 overwrites a yaw set there, while lifts add up.
// Trails from origin_before span two frames of movement, the one from previous_origin a single
// frame.
void ModelFlags(int flags, ClientEntity* e, int key, float a)
{
    if (flags & 8) {
        e->angles[1] = a;
        if (r_bobbing.value) e->origin[2] += 5 + 5 * Bob(a);
    }
    if (flags & 1) {
        cl_fx.Particle_FlameTrail(e);
        EntityLight(key, e->origin_before, 250, 0.01f);
    }
    if (flags & 2) cl_fx.Particle_SmokeTrail(e->origin_before, e->origin, e);
    if (flags & 4) cl_fx.Particle_BloodTrail(e->origin_before, e->origin, e);
    if (flags & 0x20) cl_fx.Particle_BloodTrail(e->origin_before, e->origin, e);
    if (flags & 0x10) {
        cl_fx.Particle_PaletteStreak(e->previous_origin, e->origin, e, 63);
        Colour(EntityLight(key, e->origin, 250, 0.01f), 0.42f, 0.42f, 0.06f);
    }
    if (flags & 0x40) {
        cl_fx.Particle_PaletteSideSpark(e->origin_before, e->origin, e, 236);
        Colour(EntityLight(key, e->origin, 250, 0.01f), 0.88f, 0.58f, 0.31f);
    }
    if (flags & 0x80) {
        cl_fx.Particle_BoltTrail(e->origin, e->origin_before, e);
        Colour(EntityLight(key, e->origin, 250, 0.01f), 0.73f, 0.45f, 0.62f);
    }
    // The phase is the entity's number, so items side by side bob out of step, the same way
    // on every run.
    if (flags & 0x100) e->origin[2] += 5 + 5 * Bob(a, static_cast<float>(key));
}

}  // namespace

float CL_LerpFraction()
{
    double newest = client_level.message_time[0];
    double d = newest - client_level.message_time[1];
    // With no gap between the messages the division below would be by zero. In the other cases the
    // newest state is shown unblended, and the clock is set to match it.
    if (d == 0 || cl_nolerp.value || client_session.timedemo || server_level.active) {
        client_level.time = newest;
        return 1;
    }
    // The older time is moved up and stays moved, which caps the blend at a tenth of a second.
    // Messages at 10.0 and 10.3 leave 10.2 as the start, so a client time of 10.25 gives 0.5.
    if (d > 0.1) {
        client_level.message_time[1] = newest - 0.1;
        d = 0.1;
    }
    double f = (client_level.time - client_level.message_time[1]) / d;
    // The fraction is always clamped, but the clock is moved only when it is out by more than a
    // hundredth of the interval, so slight jitter does not make it jump.
    if (f < 0) {
        if (f < -0.01) client_level.time = client_level.message_time[1];
        f = 0;
    } else if (f > 1) {
        if (f > 1.01) client_level.time = newest;
        f = 1;
    }
    return static_cast<float>(f);
}

void CL_EntityEffects(int effects, int effects2, int effect_type, int model_flags, ClientEntity* entity, int key)
{
    // One turn takes 3.6 seconds: at time 5 the product is 500 and the angle 140. The remainder
    // keeps its sign, so a negative time needs the added turn.
    float a = std::fmod(static_cast<float>(client_level.time) * 100.0f, 360.0f);
    if (a < 0) a += 360;
    EffectBits(effects, entity, key);
    SecondEffectBits(effects2, entity, a);
    if (!EffectType(effect_type, entity, key, a)) return;
    ModelFlags(model_flags, entity, key, a);
}

void CL_UpdateEntities()
{
    float frac = CL_LerpFraction();
    client_num_visible_entities = 0;

    for (int i = 0; i < 3; ++i)
        client_level.velocity[i] = client_level.message_velocity[1][i] +
                                   frac * (client_level.message_velocity[0][i] - client_level.message_velocity[1][i]);

    if (client_session.demoplayback) {
        for (int i = 0; i < 3; ++i) {
            float d = WrapDelta(client_level.message_view_angles[0][i] - client_level.message_view_angles[1][i]);
            client_level.viewangles[i] = client_level.message_view_angles[1][i] + frac * d;
        }
    }

    int count = client_level.num_entities;
    if (count > CL_MAX_ENTITIES) count = CL_MAX_ENTITIES;
    for (int number = 1; number < count; ++number) {
        ClientEntity* e = &client_entities[number];
        if (!e->model) {
            if (e->forcelink) R_ClearEntityEfrags(e);
            continue;
        }
        // The newest message did not update this entity, so it is dropped. Without a model the
        // loop passes over it until something sets one again.
        if (e->msgtime != client_level.message_time[0]) {
            e->model = nullptr;
            ClearRendererLerp(e);
            continue;
        }
        // Has to run before the history below moves on: origin still holds the last frame's place
        // and previous_origin the one before. The distance limit keeps a jump from drawing a long
        // segment.
        if (e->model->effect_kind == 19 && Manhattan(e->origin, e->previous_origin) < 100)
            cl_fx.Particle_ElectricSegment(e->origin, e->previous_origin);

        // The older copy goes first. The other way round, origin_before would also receive the
        // last frame's place and the trails would lose a frame of movement.
        memcpy(e->origin_before, e->previous_origin, sizeof(Vec3));
        memcpy(e->previous_origin, e->origin, sizeof(Vec3));

        if (e->forcelink) {
            memcpy(e->origin, e->msg_origins[0], sizeof(Vec3));
            memcpy(e->angles, e->msg_angles[0], sizeof(Vec3));
        } else {
            float f = frac;
            float delta[3];
            bool teleport = false;
            for (int j = 0; j < 3; ++j) {
                delta[j] = e->msg_origins[0][j] - e->msg_origins[1][j];
                // A jump this long is a teleport: no sliding across the level.
                if (delta[j] > 100 || delta[j] < -100) teleport = true;
            }
            // One long axis makes the whole move a jump, and with f at 1 both origin and angles
            // land on the newest message. The test is per axis, so 90 units on all three still
            // slides.
            if (teleport) {
                f = 1;
                ClearRendererLerp(e);
            }
            for (int j = 0; j < 3; ++j) {
                e->origin[j] = e->msg_origins[1][j] + f * delta[j];
                float d = WrapDelta(e->msg_angles[0][j] - e->msg_angles[1][j]);
                e->angles[j] = e->msg_angles[1][j] + f * d;
            }
        }

        CL_EntityEffects(e->effects, e->effects2, e->effect_type, e->model->flags, e, number);
        // Models of this kind bring effects of their own, run as a second pass: its turns replace
        // those of the first, its lifts add to them.
        if (e->model->effect_kind == 35)
            CL_EntityEffects(e->model->scripteffects[0], e->model->scripteffects[1], e->model->scripteffects[2],
                             e->model->flags, e, number);

        if (mod_predator.value) cl_fx.Corona_AddWhite(e->origin, 200, 0, 20);

        if (e->glow_size) {
            DynamicLight* light = EntityLight(number, e->origin, e->glow_size, 0.01f);
            Colour(light, e->glow_color[0], e->glow_color[1], e->glow_color[2]);
        }

        e->forcelink = 0;

        // The view's own entity is left out unless the chase camera is on. The test stands after
        // the effects, so its lights and trails still appear.
        if (number == client_level.viewentity && !chase_active.value) continue;
        if (e->effect_type == 20) continue;
        // Past the limit an entity is left out of the list without notice, though its effects have
        // already run.
        if (client_num_visible_entities < CL_MAX_VISIBLE_ENTITIES)
            client_visible_entities[client_num_visible_entities++] = e;
    }

    CL_GatherBrushEntities();
}
