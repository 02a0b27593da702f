// Weather out of boxes, drops and shafts from sky and warped surfaces, mist and fog over
// liquids, and bubbles rising in water.
#include "particles/p_local.h"

using namespace particle_detail;

// Fills new particles for weather, shafts, mist and bubbles, then leaves their movement, fading
// and release to Particle_Update, which acts on the type set here. Each spawner takes a record
// from the pool and gives up when there is none, so a loop may stop short of its count. Families
// share a helper that sets the common fields, and the caller then picks the colours or overwrites
// the position or velocity. Control also comes back the other way: the update calls for fog puffs
// and lets bubbles shed new ones.
void Particle_FogPuffs(const float point[3])
{
    for (int i = 0; i < 6; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->die = Now() + 20;
        // The masks allow 0 here and for alpha below. The static type changes neither value, and
        // the update frees a particle when either is 0, so some puffs vanish on their first
        // update.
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

// Works only in water itself, not in other liquids, and the test comes first so that a refused
// point costs no record.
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
    // Moves the bubble for its first update only; after that the bubble type draws a new velocity
    // each time.
    Set3(p->vel, U(1), U(1), u(0, 4));
    // The offset comes after the water test, so a bubble can start just above the surface, where
    // the update frees it if the leaf is empty.
    Set3(p->org, point[0] + U(2), point[1] + U(2), point[2] + u(0, 2));
}

void Particle_WaterBubble(const float point[3]) { Bubble(point, Particle_Tex.bubble); }
// Differs only in texture. The type is the same, so the bubbles it sheds while rising are ordinary
// ones from Particle_WaterBubble.
void Particle_WaterBlood(const float point[3]) { Bubble(point, Particle_Tex.blood); }

// ---------------------------------------------------------------------------------------------
// Box weather

namespace {

// A random point on the plane 10 units below the box's top.
void BoxPoint(Particle* p, const float lo[3], const float hi[3])
{
    // Divides the width into 2048 steps and stops one short of `hi`: in a box from 0 to 1024, a
    // draw of 1024 gives 512.
    p->org[0] = lo[0] + static_cast<float>(R() & 2047) * (hi[0] - lo[0]) / 2048;
    p->org[1] = lo[1] + static_cast<float>(R() & 2047) * (hi[1] - lo[1]) / 2048;
    p->org[2] = hi[2] - 10;
}

// The mask keeps the bits 2, 16 and 32, so the result is one of 0, 2, 16, 18, 32, 34, 48 and 50,
// and never negative.
int Sway() { return (50 - R()) & 50; }

enum class Flurry { Snow, Embers, Steam, BlackSmoke };

// All four kinds use the snow type and so move alike after their start; kind decides size,
// texture, colour, blending and the first push.
void BoxFlurry(const float lo[3], const float hi[3], int count, Flurry kind)
{
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        BoxPoint(p, lo, hi);
        // Gives 0, 10, 20 or 30 seconds. Those given 0 start dying at the next update that
        // advances the clock.
        p->die = Now() + 10 * static_cast<float>(R() & 3);
        switch (kind) {
        // The mask 13 skips values: sizes are 1, 2, 5, 6, 9, 10, 13 or 14.
        case Flurry::Snow: p->size = static_cast<float>((R() & 13) + 1); break;
        case Flurry::BlackSmoke: p->size = static_cast<float>((R() & 43) + 41); break;
        default: p->size = static_cast<float>((R() & 13) + 11); break;
        }
        p->alpha = static_cast<float>((R() & 8) + 201);
        switch (kind) {
        case Flurry::Snow: p->texnum = Particle_RandomTexture(3); break;
        case Flurry::Embers: p->texnum = Coin() ? Particle_Tex.smoke[0] : Particle_Tex.smoke[1]; break;
        default:
            p->texnum = Particle_Tex.smoke[0];
            // Later choices overwrite earlier ones. If Coin is even, the plain particle texture
            // wins half the time, smoke[2] a quarter, and smoke[1] and smoke[0] an eighth each.
            if (Coin()) p->texnum = Particle_Tex.smoke[1];
            if (Coin()) p->texnum = Particle_Tex.smoke[2];
            if (Coin()) p->texnum = Particle_Tex.particle;
            break;
        }
        p->bounce = 0;
        p->type = ParticleType_Snow;
        // Black adds nothing to the picture when blended additively, so this kind needs ordinary
        // blending.
        p->additive = kind == Flurry::BlackSmoke ? 0 : 1;
        switch (kind) {
        // Yields even values from 0 to 30, drawn separately for each component, so the flakes are
        // dim and slightly tinted.
        case Flurry::Snow: Colour(p, (R() + 215) & 30, (R() + 215) & 30, (R() + 215) & 30); break;
        case Flurry::Embers: Colour(p, 227, 151, 79); break;
        case Flurry::Steam: Colour(p, 250, 250, 250); break;
        case Flurry::BlackSmoke: Colour(p, 0, 0, 0); break;
        }
        const float drift = kind == Flurry::Embers ? -1140.0f : kind == Flurry::BlackSmoke ? -1000.0f : 0.0f;
        // Sway gives 0 to 4500 here, and the drift moves embers to -1140 to 3360. It is an opening
        // gust: Wander replaces both sideways speeds once think has passed.
        p->vel[0] = static_cast<float>(Sway() * 90) + drift;
        p->vel[1] = static_cast<float>(Sway() * 90) + drift;
        // The masked value lies between 0 and 75, so the particle rises or hangs; the snow type
        // applies no gravity.
        p->vel[2] = static_cast<float>((25 - R()) & 75);
    }
}

}  // namespace

void Particle_BoxSnowfall(const float lo[3], const float hi[3], int count)
{
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        BoxPoint(p, lo, hi);
        p->die = Now() + 10;
        p->size = static_cast<float>((R() & 7) + 3);
        p->alpha = 100;
        p->texnum = Particle_RandomTexture(3);
        p->bounce = 0;
        p->type = ParticleType_Snow;
        p->additive = 1;
        Colour(p, 255, 255, 255);
        // Wander leaves the vertical speed alone, so a flake falls at most about 500 units in its
        // 10 seconds, wind aside.
        Set3(p->vel, 0, 0, -50);
    }
}

void Particle_BoxSnowFlurry(const float lo[3], const float hi[3], int count) { BoxFlurry(lo, hi, count, Flurry::Snow); }
void Particle_BoxEmbers(const float lo[3], const float hi[3], int count) { BoxFlurry(lo, hi, count, Flurry::Embers); }
void Particle_BoxSteam(const float lo[3], const float hi[3], int count) { BoxFlurry(lo, hi, count, Flurry::Steam); }
void Particle_BoxBlackSmoke(const float lo[3], const float hi[3], int count)
{
    BoxFlurry(lo, hi, count, Flurry::BlackSmoke);
}

// With bounce at 0, a drop that enters solid is freed by the update, which puts a dust puff there.
// The starting speed of 400 grows with each update.
void Particle_BoxRain(const float lo[3], const float hi[3], int count)
{
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        BoxPoint(p, lo, hi);
        p->die = Now() + 10;
        p->size = static_cast<float>((R() & 3) + 1);
        Set3(p->scale, 1, 1, 100);
        p->alpha = 200;
        p->texnum = Particle_Tex.particle;
        p->bounce = 0;
        p->type = ParticleType_Rain;
        p->additive = 0;
        Colour(p, 255, 255, 255);
        Set3(p->vel, 0, 0, -400);
    }
}

// ---------------------------------------------------------------------------------------------
// Drops, flakes and shafts from sky and warped surfaces

void Particle_SnowFlake(const float point[3])
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    // A size of 0 is possible, and as the snow type never grows, such a flake is freed on its
    // first update.
    p->size = static_cast<float>((R() + 2) & 3);
    p->alpha = 80;
    p->texnum = Particle_RandomTexture(3);
    p->bounce = 0;
    p->type = ParticleType_Snow;
    Colour(p, 255, 255, 255);
    p->die = Now() + 15;
    p->additive = 1;
    // Spreads the flake from -63 to 64 on each axis, height included. A flake that lands in sky or
    // in solid is freed at the next update.
    for (int k = 0; k < 3; ++k) p->org[k] = point[k] + static_cast<float>((R() & 127) - 63);
    // Only the fall: the snow type gives the drift at its first think.
    p->vel[2] = static_cast<float>(-((R() + 20) & 63));
}

void Particle_RainDrop(const float point[3])
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    // Gives 0 or 1. The rain type leaves size alone, so only drops of size 1 outlast their first
    // update.
    p->size = static_cast<float>(~R() & 1);
    Set3(p->scale, 1, 1, static_cast<float>((R() + 1) & 63));
    p->alpha = 70;
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = ParticleType_Rain;
    Colour(p, 255, 255, 255);
    p->die = Now() + 2;
    p->additive = 1;
    for (int k = 0; k < 3; ++k) p->org[k] = point[k] + static_cast<float>((R() & 127) - 63);
    // Starts at 0 to 511 downwards; the rain type then speeds up even a drop that starts still.
    p->vel[2] = static_cast<float>(-((R() + 1920) & 511));
}

// Sets all but the final position, which callers spread around the point. Returns null when the
// pool is empty, so they must test it.
static Particle* Shaft(const float point[3], float alpha)
{
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    // A size or alpha of 0 is fine here, because the mist type adds to both before the update
    // tests them.
    p->size = static_cast<float>(R() & 3);
    Set3(p->scale, 1, 1, static_cast<float>((R() + 1) & 127));
    p->alpha = alpha;
    p->texnum = Particle_RandomTexture(5);
    p->bounce = 0;
    p->type = ParticleType_Mist;
    Colour(p, 255, 255, 255);
    p->additive = 0;
    // Mist may turn to fading once under three seconds remain, so short-lived shafts can start to
    // fade at once.
    p->die = Now() + static_cast<float>(R() & 7);
    Set3(p->vel, 0, 0, 0);
    Copy3(p->org, point);
    return p;
}

void Particle_LightShaft(const float point[3])
{
    Particle* p = Shaft(point, static_cast<float>(R() & 15));
    if (!p) return;
    const bool wide = Coin();
    // One draw sets the mask and the offset for both axes; the wide case spreads the shaft from
    // -63 to 64.
    const int m = wide ? 127 : 63, k = wide ? 63 : 15;
    Set3(p->org, point[0] + static_cast<float>((R() & m) - k), point[1] + static_cast<float>((R() & m) - k),
         point[2] - 1);
}

// `spread` is a bit mask, so it should be one less than a power of two: 63 gives -31 to 32, while
// 64 would give only -32 or 32.
void Particle_FaintLightShaft(const float point[3], int spread)
{
    Particle* p = Shaft(point, static_cast<float>(R() & 3));
    if (!p) return;
    Set3(p->org, point[0] + static_cast<float>((R() & spread) - spread / 2),
         point[1] + static_cast<float>((R() & spread) - spread / 2), point[2] - 1);
}

// ---------------------------------------------------------------------------------------------
// Mist and fog over liquids

static Particle* SurfacePuff(const float point[3])
{
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    Set3(p->org, point[0] + static_cast<float>((R() & 255) - 127), point[1] + static_cast<float>((R() & 255) - 127),
         point[2] + 1);
    Set3(p->vel, 0, 0, 0);
    return p;
}

// The particle is returned so that a caller can adjust it, and it is null when the pool is empty.
static Particle* MistPuff(const float point[3], float alpha, int r, int g, int b, int additive)
{
    Particle* p = SurfacePuff(point);
    if (!p) return nullptr;
    p->size = static_cast<float>(R() & 7);
    Set3(p->scale, static_cast<float>((R() + 1) & 15), static_cast<float>((R() + 1) & 15), 1);
    p->alpha = alpha;
    p->texnum = Particle_RandomTexture(5);
    p->bounce = 0;
    p->type = ParticleType_Mist;
    Colour(p, r, g, b);
    p->additive = additive;
    p->die = Now() + static_cast<float>(R() & 15);
    return p;
}

void Particle_DarkMistPuff(const float point[3]) { MistPuff(point, u(0.1f, 3), 64, 64, 64, 0); }

void Particle_WhiteMistPuff(const float point[3])
{
    Particle* p = MistPuff(point, u(0.1f, 32), 255, 255, 255, 0);
    // Replaces the zero velocity from SurfacePuff, making this the mist that drifts upwards.
    if (p) p->vel[2] = u(0, 10);
}

void Particle_RedMistPuff(const float point[3]) { MistPuff(point, static_cast<float>(R() & 7), 250, 100, 100, 1); }

void Particle_TintedFogPatch(const float point[3], int r, int g, int b, float maxalpha)
{
    Particle* p = SurfacePuff(point);
    if (!p) return;
    p->size = u(1, 3);
    // One value serves both axes, so the patch stretches evenly.
    const float s = u(8, 260);
    Set3(p->scale, s, s, 1);
    p->alpha = u(10, maxalpha);
    p->texnum = Particle_RandomTexture(6);
    p->bounce = 0;
    // Thickens slowly like mist, but may also turn to fading on any update, so the end time below
    // is only an upper limit on its growth.
    p->type = ParticleType_FogPatch;
    Colour(p, r, g, b);
    p->additive = 0;
    p->die = Now() + u(0, 100);
}
