// Per-frame emitters of entities that burn, smoke, attract flies or spout puffs.
#include "core/mathlib.h"
#include "models/anorms.h"
#include "particles/p_local.h"

#include <cmath>

using namespace particle_detail;

namespace {

// Angular speeds shared by the fly swarm and the two fields, 0 to 2.55 each.
constexpr int kSpeeds = 486;
// Orbit reads entries 3 * i and 3 * i + 1 for point i, so 486 entries serve every i from 0 to 161.
float speeds[kSpeeds];

// A nonzero speeds[0] marks the table as filled, so later calls keep the same speeds. Fresh speeds
// in every frame would make the points jump instead of gliding.
void FillSpeeds(int count)
{
    if (speeds[0] != 0) return;
    for (int i = 0; i < count; ++i) speeds[i] = static_cast<float>(R() & 255) * 0.01f;
}

// The point on a small sphere that entry i of the table turns to at this time.
void Orbit(int i, float time, float out[3])
{
    // Both angles are a fixed speed times the clock, so the unit vector depends on i and time
    // alone. That lets the callers spawn short-lived particles again and again and still show
    // smooth motion without storing any state.
    const float a = speeds[3 * i] * time;
    const float b = speeds[3 * i + 1] * time;
    out[0] = std::cos(b) * std::cos(a);
    out[1] = std::cos(b) * std::sin(a);
    out[2] = -std::sin(b);
}

// Places point i 64 units out along its vertex normal and lets Orbit move it by another 16. With a
// unit normal it stays 48 to 80 units from the entity's origin.
void FieldPosition(const ClientEntity* entity, int i, float time, float org[3])
{
    float f[3];
    Orbit(i, time, f);
    const float* n = Mod_VertexNormal(i);
    for (int k = 0; k < 3; ++k) org[k] = entity->origin[k] + 64 * n[k] + 16 * f[k];
}

int RiseType() { return Coin() ? ParticleType_Rise : ParticleType_RiseFast; }

// The kind sets opacity, size and stretch: kind 2 draws alpha from 0 to 127, the others from 0 to
// 63. Only kind 1 writes scale; the others keep what the record has after Particle_Alloc.
void DriftSmoke(ClientEntity* entity, int kind)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    Copy3(p->org, entity->origin);
    p->texnum = Particle_RandomTexture(5);
    p->alpha = static_cast<float>(kind == 2 ? R() & 127 : R() & 63);
    // The 1 and the 16 are added before the mask, so they rotate the draw without raising its
    // minimum: (20 + 16) & 31 is 4. Sizes run from 0 to 7 for kind 1 and from 0 to 31 for the
    // others.
    if (kind == 1)
        p->size = static_cast<float>((R() + 1) & 7);
    else if (kind == 2)
        p->size = static_cast<float>(R() & 31);
    else
        p->size = static_cast<float>((R() + 16) & 31);
    if (kind == 1) Set3(p->scale, static_cast<float>(R() & 3), static_cast<float>(R() & 3), 1);
    p->die = Now() + 10;
    p->bounce = 0;
    Colour(p, 127, 127, 127);
    p->type = ParticleType_DriftSmoke;
    p->additive = 0;
    Set3(p->vel, static_cast<float>(2 * (R() & 15) - 16), static_cast<float>(2 * (R() & 15) - 16),
         static_cast<float>(R() & 15));
}

// Overwrites height and, for a nonzero frame, size, velocity and type, so callers must run it
// after setting those fields. Run earlier, its changes would be lost.
void Lower(Particle* p, const ClientEntity* entity, int lower)
{
    if (!lower) return;
    p->org[2] = entity->origin[2] - 2;
    if (entity->frame != 0) {
        p->size = 30;
        Set3(p->vel, static_cast<float>((R() & 7) - 4), static_cast<float>((R() & 7) - 4), 0);
        p->type = ParticleType_RiseFast;
    }
}

// The rate limit is tested before the allocation, so a refused call takes no particle. The trail
// phase moves only after a particle was obtained, so an empty pool does not use up the turn.
void LimitedFlame(ClientEntity* entity, int lower, float size, float life, int r, int g, int b)
{
    if (!RateLimitAllows(entity)) return;
    const float time = Now();
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->texnum = Particle_Tex.particle;
    p->size = size;
    p->alpha = 128;
    p->die = time + life;
    p->bounce = 0;
    Colour(p, r, g, b);
    p->type = ParticleType_Rise;
    p->additive = 1;
    Set3(p->vel, static_cast<float>((R() & 3) - 2), static_cast<float>((R() & 3) - 2), 0);
    Set3(p->org, entity->origin[0], entity->origin[1], entity->origin[2] + 4);
    Lower(p, entity, lower);
    entity->trail_phase = time + 0.01f;
}

// Fills the fields that fire and smoke share and leaves texture, life and colour to the caller.
// Null means either that the rate limit refused or that no particle was free.
Particle* Falling(ClientEntity* entity, float small_size)
{
    if (!RateLimitAllows(entity)) return nullptr;
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    Copy3(p->org, entity->origin);
    if (Coin())
        p->size = Coin() ? 40 : 60;
    else
        p->size = small_size;
    p->alpha = 128;
    p->bounce = 1;
    p->type = RiseType();
    p->additive = 1;
    // R() & 8 is either 0 or 8, so the downward speed is exactly 200 or 208; sideways each axis
    // gets -2 to 1.
    Set3(p->vel, static_cast<float>((R() & 3) - 2), static_cast<float>((R() & 3) - 2),
         static_cast<float>(-(R() & 8) - 200));
    entity->trail_phase = Now() + 0.01f;
    return p;
}

// Walks a 4 by 4 grid, i and j from -2 to 1, so the large form makes up to 16 puffs.
void Fountain(const float point[3], bool small)
{
    const float time = Now();
    for (int i = -2; i < 2; ++i)
        for (int j = -2; j < 2; ++j) {
            // This leaves the whole function, not just one cell: the small form has an even chance
            // of ending before each puff, so half of the calls make none and the average is about
            // one.
            if (small && Coin()) return;
            Particle* p = Particle_Alloc();
            if (!p) return;
            p->texnum = Particle_Tex.smoke[2];
            p->bounce = 1;
            p->size = small ? 6 : 45;
            p->alpha = small ? 221 : 200;
            p->die = time + (small ? 35 : 1345);
            if (small)
                Colour(p, 255, 222, 222);
            else if (Coin())
                Colour(p, 222, 222, 222);
            else
                Colour(p, 79, 151, 227);
            p->type = Coin() ? ParticleType_FadeGrow : ParticleType_FallingPuff;
            p->additive = 1;
            const float across = small ? 0.003f : 0.05f;
            const float lift = small ? 120.0f : 220.0f;
            p->vel[0] = static_cast<float>((R() & 113) * (8 * j + (R() & 7))) * across;
            p->vel[1] = static_cast<float>((R() & 113) * (8 * i + (R() & 7))) * across;
            // 8 * j + 8 * i has its low three bits clear, so the OR adds 0 to 7: -32 | 5 is -27.
            // The most this term can take away is 113 * 32 * 0.02, about 72, so a lift of 120 or
            // 220 makes every puff start upwards.
            p->vel[2] = static_cast<float>((R() & 113) * ((8 * j + 8 * i) | (R() & 7))) * 0.02f + lift;
            const int reach = small ? 17 : 27;
            Set3(p->org, point[0] + static_cast<float>((R() & reach) + 10 * i),
                 point[1] + static_cast<float>((R() & reach) + 10 * j),
                 point[2] + static_cast<float>((R() & 7) + 10 * i + 10 * j));
        }
}

}  // namespace

void Particle_EntityFlies(ClientEntity* entity) { Particle_EntityFlyCount(entity, entity->origin); }

// Runs a 60 second cycle per entity and passes the fly count of the moment to Particle_FlySwarm.
// The field trail_phase holds the cycle's end here, while the flame emitters use the same field as
// their rate limit.
void Particle_EntityFlyCount(ClientEntity* entity, const float point[3])
{
    // The clock comes from the server as any finite float and may jump back: the cycle's whole
    // seconds are kept in a float, and a cycle begun after the clock (a negative count, no
    // flies) is cut to none before it is scaled.
    const float time = Now();
    float start;
    if (entity->trail_phase < time) {
        start = std::trunc(time);
        entity->trail_phase = time + 60;
    } else {
        // The start is worked back from the stored end: a cycle begun at 100.5 ends at 160.5, and
        // 160.5 - 60 truncates to 100 again.
        start = std::trunc(entity->trail_phase - 60);
    }
    const float e = entity->trail_phase;
    const int t = Math_FloatToInt(time - start);
    int n;
    if (t < 20) {
        // The count grows with the whole seconds elapsed: t = 10 gives 81, which the final 0.1
        // turns into 8.
        n = t < 0 ? 0 : t * 162 / 20;
    } else {
        const int left = Math_FloatToInt(e - time);
        n = left < 0 ? 0 : left <= 19999 ? left * 162 / 20 : 162;
    }
    Particle_FlySwarm(point, static_cast<int>(0.1f * static_cast<float>(n)));
}

// The step of 2 draws one fly for every two counted, so a count of 8 makes 4; zero or less makes
// none. Each lives 0.01 seconds, so a lasting swarm needs a call in every frame.
void Particle_FlySwarm(const float point[3], int count)
{
    if (count > NUM_VERTEX_NORMALS) count = NUM_VERTEX_NORMALS;
    FillSpeeds(kSpeeds);
    const float time = Now();
    for (int i = 0; i < count; i += 2) {
        float f[3];
        Orbit(i, time, f);
        // The distance swings between -64 and 64, carrying a fly through the centre to the far
        // side; adding i puts the flies out of step with each other.
        const float d = 64 * std::sin(time + static_cast<float>(i));
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_RandomTexture(7);
        p->size = 1;
        p->alpha = 200;
        p->die = time + 0.01f;
        p->bounce = 0;
        Colour(p, 155, 100, 100);
        p->type = ParticleType_Static;
        p->additive = 0;
        const float* n = Mod_VertexNormal(i);
        for (int k = 0; k < 3; ++k) p->org[k] = point[k] + d * n[k] + 32 * f[k];
    }
}

void Particle_EntityGlowField(ClientEntity* entity)
{
    // 384 is three entries for each of the 128 points.
    FillSpeeds(384);
    const float time = Now();
    for (int i = 0; i < 128; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        FieldPosition(entity, i, time, p->org);
        p->texnum = Particle_Tex.particle;
        p->size = 2;
        p->alpha = 200;
        p->die = time + 0.01f;
        p->bounce = 0;
        Colour(p, 255, 243, 27);
        p->type = ParticleType_Static;
        p->additive = 1;
    }
}

void Particle_EntitySmokeField(ClientEntity* entity)
{
    FillSpeeds(384);
    const float time = Now();
    for (int i = 0; i < 128; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        FieldPosition(entity, i, time, p->org);
        p->size = 12;
        p->alpha = 200;
        // Ten times the life used in the glow field, so the puffs of several frames overlap along
        // their paths.
        p->die = time + 0.1f;
        p->texnum = Particle_Tex.smoke[0];
        // The later assignment wins: the plain particle comes up half the time and each smoke
        // texture a quarter.
        if (Coin()) p->texnum = Particle_Tex.smoke[1];
        if (Coin()) p->texnum = Particle_Tex.particle;
        p->bounce = 0;
        Colour(p, 0, 0, 0);
        p->type = ParticleType_Static;
        p->additive = 0;
    }
}

void Particle_ZingCrackle(const float point[3])
{
    for (int i = 0; i < 4; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_RandomTexture(4);
        p->size = 2;
        p->alpha = 155;
        p->die = Now() + 0.01f;
        p->bounce = 1;
        Colour(p, 200, 200, 255);
        p->type = ParticleType_Static;
        p->additive = 1;
        p->style = 1;
        // Each streak runs from a random spot, up to 15 units away on each axis, back to the given
        // point in org2.
        for (int k = 0; k < 3; ++k) p->org[k] = point[k] + U(15);
        Copy3(p->org2, point);
    }
}

void Particle_PuffFountainSmall(const float point[3]) { Fountain(point, true); }
void Particle_PuffFountainLarge(const float point[3]) { Fountain(point, false); }

void Particle_DriftSmokeThin(ClientEntity* entity) { DriftSmoke(entity, 0); }
void Particle_DriftSmokeSmall(ClientEntity* entity) { DriftSmoke(entity, 1); }
void Particle_DriftSmokeThick(ClientEntity* entity) { DriftSmoke(entity, 2); }

// Unlike LimitedFlame this has no rate limit: every call makes a particle while the pool has one.
void Particle_EntityFlameSmall(ClientEntity* entity, int lower)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->texnum = Particle_RandomTexture(1);
    p->size = static_cast<float>((R() & 7) + 1);
    p->alpha = 128;
    p->die = Now() + 5;
    p->bounce = 0;
    Colour(p, 227, 151, 79);
    p->type = ParticleType_Rise;
    p->additive = 1;
    for (float& v : p->vel) v = static_cast<float>((R() & 3) - 2);
    for (int k = 0; k < 3; ++k) p->org[k] = entity->origin[k] + static_cast<float>((R() & 3) - 2);
    Lower(p, entity, lower);
}

void Particle_EntityFlame(ClientEntity* entity, int lower) { LimitedFlame(entity, lower, 90, 10, 227, 151, 79); }

void Particle_EntityBlueFlame(ClientEntity* entity, int lower) { LimitedFlame(entity, lower, 10, 5, 79, 151, 227); }

void Particle_FallingFire(ClientEntity* entity, int)
{
    Particle* p = Falling(entity, 25);
    if (!p) return;
    p->texnum = Particle_RandomTexture(1);
    p->die = Now() + 20;
    FireColour(p);
}

void Particle_FallingSmoke(ClientEntity* entity, int)
{
    Particle* p = Falling(entity, 32);
    if (!p) return;
    p->texnum = Particle_RandomTexture(5);
    // Replaces the alpha of 128 that Falling set, so half of the puffs are nearly opaque.
    p->alpha = Coin() ? 128 : 250;
    p->die = Now() + 80;
    if (Coin())
        Colour(p, 250, 250, 250);
    else
        Colour(p, 79, 151, 227);
}
