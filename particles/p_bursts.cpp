// One-shot bursts: explosions, debris, dust, impact sprays, lava and teleport bursts, the custom
// burst, and the converging implosion and focus effects.
#include "particles/p_local.h"

using namespace particle_detail;

// Runs until eight puffs are made or the pool gives out; the puffs already made stay. The bursts
// below share this rule: a null from Particle_Alloc ends the effect early and is not an error.
void Particle_DustPuff(const float point[3])
{
    for (int i = 0; i < 8; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_RandomTexture(5);
        p->size = u(2, 6);
        // Bit 32 is not part of 10, so the OR gives one of two values, 10 or 42.
        p->alpha = static_cast<float>((R() & 32) | 10);
        p->die = Now() + 16;
        p->bounce = 1;
        p->type = ParticleType_SmokeCloud;
        p->additive = 0;
        Colour(p, 120, 150, 130);
        for (int a = 0; a < 3; ++a) p->org[a] = point[a] + u(0, 4);
        // Sideways speeds run from -4 to 3 and the vertical from -4 to 11, so the puff tends to
        // drift upwards.
        Set3(p->vel, static_cast<float>((R() & 7) - 4), static_cast<float>((R() & 7) - 4),
             static_cast<float>((R() & 15) - 4));
    }
}

namespace {

// With a mask of all low bits the result covers a whole range: Masked(31, 16) gives -16 to 15.
// With a single-bit mask there are just two results: Masked(128, 64) gives -64 or 64, and
// Masked(16, 7) gives -7 or 9.
float Masked(int mask, int offset) { return static_cast<float>((R() & mask) - offset); }

// A spark's texture, bounce, colour, type and blending by contents: open air keeps its own,
// liquid turns it into a bubble.
void SparkOrBubble(Particle* p, bool liquid, bool flare, float bounce, int r, int g, int b, int type)
{
    // In liquid the colour, bounce and type arguments go unused; the conversion alone decides the
    // look.
    if (liquid) {
        SparkToBubble(p);
        return;
    }
    p->texnum = flare && Coin() ? Particle_Tex.flare : Particle_Tex.particle;
    p->bounce = bounce;
    Colour(p, r, g, b);
    p->type = type;
    // This overwrites any blending the caller chose, so a caller that wants ordinary blending in
    // open air must set additive again afterwards, as Particle_ExplosionCloud does.
    p->additive = 1;
}

// The puffs of the tinted and trailing explosions; false when the pool gave out.
bool TintedPuffs(const float point[3], bool wide)
{
    const float time = Now();
    for (int i = 0; i < 64; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return false;
        p->texnum = Particle_RandomTexture(5);
        p->size = 1;
        p->alpha = 240;
        p->die = time + 5;
        p->bounce = 0;
        p->type = ParticleType_Flash;
        p->additive = 1;
        // Picks one of eight neighbouring palette entries, 105 to 112.
        PaletteColour(p, 105 + (R() & 7));
        for (int a = 0; a < 3; ++a) {
            // The narrow form starts at whole-unit offsets of -16 to 15 and barely moves, at -2 to
            // 1 on each axis; the wide form draws its speeds from U(32).
            p->org[a] = point[a] + (wide ? U(16) : Masked(31, 16));
            p->vel[a] = wide ? U(32) : Masked(3, 2);
        }
    }
    return true;
}

// Makes one black chunk thrown in a random direction. Null means the pool is empty, which
// DebrisAndClouds takes as the signal to stop. With at_point the chunk starts exactly at the
// point, otherwise a little off it; the velocity is random in both cases.
Particle* Debris(const float point[3], bool at_point, int fade)
{
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    p->texnum = Particle_RandomTexture(5);
    p->size = 1;
    p->alpha = static_cast<float>((R() & 32) | 200);
    p->die = Now() + 16;
    p->bounce = 1;
    p->type = ParticleType_Spark;
    // Black needs ordinary blending: added to the frame it would change nothing and the chunk
    // would be invisible.
    p->additive = 0;
    Colour(p, 0, 0, 0);
    p->fade = static_cast<uint8_t>(fade);
    for (int a = 0; a < 3; ++a) p->org[a] = at_point ? point[a] : point[a] + U(6);
    // The vertical bounds reach further up than down, 195 against 105, so a group of chunks leans
    // upwards.
    Set3(p->vel, u(-105, 105), u(-105, 105), u(-105, 195));
    return p;
}

// Makes eight large clouds, sizes 23 to 54, in the given colour. False tells the caller that the
// pool is empty and there is no point in going on.
bool Clouds(const float point[3], int r, int g, int b)
{
    for (int i = 0; i < 8; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return false;
        p->texnum = Particle_RandomTexture(5);
        p->size = static_cast<float>((R() & 31) + 23);
        p->alpha = static_cast<float>((R() & 32) | 210);
        p->die = Now() + 16;
        p->bounce = 1;
        p->type = ParticleType_SmokeCloud;
        p->additive = 0;
        Colour(p, r, g, b);
        // Sideways the clouds start -16 to 15 units from the point, but vertically -8 to 23, so
        // that they sit mostly above it.
        Set3(p->org, point[0] + Masked(31, 16), point[1] + Masked(31, 16), point[2] + Masked(31, 8));
        Set3(p->vel, Masked(7, 4), Masked(7, 4), Masked(15, 4));
    }
    return true;
}

// The debris comes first and so has first claim on a nearly empty pool; if one chunk fails, no
// cloud is tried. A full run takes 22 particles. The fade goes to the debris alone and the colour
// to the clouds alone.
void DebrisAndClouds(const float point[3], int fade, int r, int g, int b)
{
    for (int i = 0; i < 14; ++i)
        if (!Debris(point, false, fade)) return;
    Clouds(point, r, g, b);
}

// The small puff that opens the impact sprays.
bool OpeningPuff(const float org[3], int additive, int r, int g, int b, float alpha, float vel_z)
{
    // A failure here makes the calling spray give up before its own loop, since the pool has
    // nothing left for the sparks either.
    Particle* p = Particle_Alloc();
    if (!p) return false;
    p->texnum = Particle_RandomTexture(5);
    p->size = 1;
    p->alpha = alpha;
    p->die = Now() + 5;
    p->bounce = 0;
    p->type = ParticleType_Puff;
    p->additive = additive;
    Colour(p, r, g, b);
    Copy3(p->org, org);
    Set3(p->vel, Masked(3, 1), Masked(3, 1), vel_z);
    return true;
}

// Sparks that fly from an impact: own colour choice, a long life in air, a short one as bubbles.
void ImpactSpark(Particle* p, bool liquid, int type)
{
    // The caller fills in position, velocity and size; the rest is set here.
    if (liquid) {
        SparkToBubble(p);
        // Alpha and life are written after the conversion, so these values hold whatever it put
        // there.
        p->alpha = 200;
        p->die = Now() + 5;
        return;
    }
    p->texnum = Particle_Tex.particle;
    p->alpha = 254;
    p->die = Now() + 15;
    p->bounce = 0;
    Particle_PickSparkColour(1, p);
    p->type = type;
    p->additive = 1;
}

// Places particles in growing boxes around the point and aims each at the centre. A negative style
// leaves the style and glow size as Particle_Alloc set them.
void Implosion(const float point[3], int count, int texnum, float alpha, int type, int style, int glowsize)
{
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = texnum;
        p->size = 1;
        p->alpha = alpha;
        p->die = Now() + 5;
        p->bounce = 0;
        p->type = type;
        // The centre is kept in org2, which is also the far end of the quad when a stretched style
        // is drawn.
        Copy3(p->org2, point);
        Colour(p, 255, 255, 255);
        p->additive = 1;
        if (style >= 0) {
            p->style = style;
            p->glowsize = glowsize;
        }
        // The box grows with every tenth particle: i from 0 to 9 gives k = 0, 10 to 19 gives 1,
        // and so on. A count of 16 therefore puts ten particles on the point itself, at rest, and
        // six in the first box.
        const int k = static_cast<int>(i * 0.1f);
        for (int a = 0; a < 3; ++a) {
            // For k = 1 the offset is -127 to 128. For larger k the mask 255 * k has gaps in its
            // bits, so not every offset occurs: k = 2 gives even values from -254 to 256.
            p->org[a] = point[a] + static_cast<float>((R() & (255 * k)) - 127 * k);
            // Speed is proportional to distance: an offset of 100 gives -60. At constant velocity
            // all of them would meet at the centre at the same moment, after 1 / 0.6, about 1.7
            // seconds, well within the life of 5.
            p->vel[a] = 0.6f * (p->org2[a] - p->org[a]);
        }
    }
}

void Burst(const float point[3], int count, float life)
{
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_Tex.focus;
        p->size = 1;
        p->alpha = 100;
        p->die = Now() + life;
        p->bounce = 0;
        p->type = ParticleType_FadeOut;
        // Style 1 is drawn as a quad from org to org2, so each particle appears as a streak with
        // one end fixed at the point as created.
        Copy3(p->org2, point);
        p->style = 1;
        p->additive = 1;
        // One whole-number spread is drawn per particle and used for its three axes, so small
        // spreads crowd some of the streaks near the centre.
        const float s = static_cast<float>(static_cast<int>(u(0, 16)));
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + U(s);
            p->vel[a] = U(32);
        }
    }
}

}  // namespace

// The contents are tested once, at the point, and the answer serves the whole burst: a spark that
// starts across a water surface still gets the look of the centre.
void Particle_TintedExplosion(const float point[3])
{
    const bool liquid = IsLiquid(PointContents(point));
    // A false result means the pool is empty, so the 256 sparks are not attempted.
    if (!TintedPuffs(point, false)) return;
    for (int i = 0; i < 256; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = 2;
        p->alpha = 250;
        p->die = Now() + 2;
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + Masked(31, 16);
            p->vel[a] = Masked(511, 256);
        }
        // Comes after size, alpha and life are filled in, so that in liquid whatever the
        // conversion writes is final.
        SparkOrBubble(p, liquid, true, 1.5f, 255, 200, 100, ParticleType_Spark);
    }
}

// Liquid changes only the texture here. Colour, fade, type and blending stay those of a spark,
// unlike the bursts that go through SparkOrBubble.
void Particle_SparkShower(const float point[3])
{
    const bool liquid = IsLiquid(PointContents(point));
    for (int i = 0; i < 232; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = 2;
        p->alpha = 150;
        p->die = Now() + 3;
        p->fade = ParticleFade_ColourDecay;
        p->bounce = 0;
        Colour(p, 255, 200, 100);
        p->type = ParticleType_SlowFall;
        p->additive = 1;
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + U(8);
            p->vel[a] = U(255);
        }
        p->texnum = liquid ? Particle_Tex.bubble : Particle_Tex.particle;
    }
}

void Particle_TrailingExplosion(const float point[3])
{
    const bool liquid = IsLiquid(PointContents(point));
    if (!TintedPuffs(point, true)) return;
    for (int i = 0; i < 16; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = 2;
        p->alpha = 250;
        p->die = Now() + 2;
        // SparkOrBubble does not touch the fade in open air, so the ember trail set here survives
        // the call below.
        p->fade = ParticleFade_EmberTrail;
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + Masked(31, 16);
            p->vel[a] = U(256);
        }
        SparkOrBubble(p, liquid, true, 1.5f, 255, 200, 200, ParticleType_Spark);
    }
}

void Particle_SmokeSparkBurst(const float point[3])
{
    const bool liquid = IsLiquid(PointContents(point));
    for (int i = 0; i < 64; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_RandomTexture(5);
        // The mask 6 leaves even numbers, so the sizes are 2, 4, 6 or 8.
        p->size = static_cast<float>((R() & 6) + 2);
        p->alpha = static_cast<float>((R() & 32) | 200);
        p->die = Now() + 3;
        p->bounce = 0;
        p->type = ParticleType_Rise;
        p->additive = 0;
        Colour(p, 0, 0, 0);
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + Masked(16, 7);
            p->vel[a] = Masked(3, 2);
        }
    }
    for (int i = 0; i < 256; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        // Gives size 1 or 3 and never 2, because the low bit is always set.
        p->size = static_cast<float>((R() & 2) | 1);
        p->alpha = 100;
        p->die = Now() + 3;
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + Masked(31, 16);
            // Each axis gets either -64 or 64, so the sparks leave along the eight diagonals of a
            // cube, all at about 111 units of speed.
            p->vel[a] = Masked(128, 64);
        }
        SparkOrBubble(p, liquid, true, 1.5f, 255, 243, 255, ParticleType_Spark);
    }
}

void Particle_ExplosionDebris(const float point[3]) { DebrisAndClouds(point, ParticleFade_DebrisTrail, 40, 20, 10); }

// The green shows in the clouds only; the chunks stay black and differ from those of
// Particle_ExplosionDebris by their trail.
void Particle_GreenExplosionDebris(const float point[3]) { DebrisAndClouds(point, ParticleFade_BlueTrail, 90, 250, 90); }

// A single cloud built like those of Clouds, but light grey, with a life of 25 instead of 16 and a
// vertical speed of -2 to 13.
void Particle_SmokeCloud(const float point[3])
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->texnum = Particle_RandomTexture(5);
    p->size = static_cast<float>((R() & 31) + 23);
    p->alpha = u(210, 240);
    p->die = Now() + 25;
    p->bounce = 1;
    p->type = ParticleType_SmokeCloud;
    p->additive = 0;
    Colour(p, 220, 220, 220);
    Set3(p->org, point[0] + Masked(31, 16), point[1] + Masked(31, 16), point[2] + U(16));
    Set3(p->vel, Masked(7, 4), Masked(7, 4), Masked(15, 2));
}

// Does nothing unless the point is in open air, so neither solid nor liquid gets a chunk.
void Particle_DebrisChunk(const float point[3])
{
    if (PointContents(point) != CONTENTS_EMPTY) return;
    Debris(point, true, ParticleFade_DebrisTrail);
}

void Particle_ExplosionCloud(const float point[3])
{
    const bool liquid = IsLiquid(PointContents(point));
    if (!Clouds(point, 40, 20, 10)) return;
    for (int i = 0; i < 64; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = 1;
        p->alpha = 200;
        p->die = Now() + 13;
        p->additive = 0;
        Set3(p->org, point[0] + Masked(31, 16), point[1] + Masked(31, 16), point[2] + Masked(31, 8));
        // The vertical speed runs from -16 to 239 against -128 to 127 sideways, which sends most
        // of the cloud upwards.
        Set3(p->vel, Masked(255, 128), Masked(255, 128), Masked(255, 16));
        SparkOrBubble(p, liquid, true, 1.5f, 33, 33, 33, ParticleType_FadeGrow);
        // SparkOrBubble has just made the particle additive. The dark 33, 33, 33 would then
        // brighten the scene, so ordinary blending is restored; bubbles keep what the conversion
        // gave them.
        if (!liquid) p->additive = 0;
    }
}

void Particle_PaletteExplosion(const float point[3], int start, int length)
{
    // The start and length come from the network: no division by zero, no entry past the table.
    if (length == 0) length = 1;
    const bool liquid = IsLiquid(PointContents(point));
    int k = 0;
    for (int i = 0; i < 384; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = static_cast<float>((R() & 3) + 1);
        p->alpha = 200;
        p->die = Now() + 5;
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + Masked(31, 16);
            p->vel[a] = Masked(511, 256);
        }
        // Bubbles take no palette colour, and k does not advance for them.
        if (liquid) {
            SparkToBubble(p);
            continue;
        }
        p->texnum = Particle_Tex.particle;
        p->bounce = 0;
        // Steps through length entries from start and begins again. The mask wraps at the table's
        // end: start 250 and length 8 give 250 to 255, then 0 and 1, then 250 again. A negative
        // start also lands in 0 to 255, and a negative length cycles like its positive value,
        // since k is never negative.
        PaletteColour(p, (start + k % length) & 255);
        ++k;
        p->type = ParticleType_Spark;
        p->additive = 1;
    }
}

void Particle_ImpactSparks(const float point[3], const float direction[3])
{
    const bool liquid = IsLiquid(PointContents(point));
    if (!liquid && !OpeningPuff(point, 0, 187, 187, 187, u(100, 150), u(6, 12))) return;
    for (int i = 0; i < 10; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + Masked(7, 4);
            // The direction is added as it is, next to a random -64 to 63 per axis, so a unit
            // vector hardly steers the sparks; only a longer one shows.
            p->vel[a] = direction[a] + Masked(127, 64);
        }
        p->size = 1;
        ImpactSpark(p, liquid, ParticleType_Spark);
    }
}

void Particle_SparkSpray(const float point[3], const float direction[3])
{
    float n[3];
    Copy3(n, direction);
    // The unit copy only places the puff, one unit off the point along the direction. The sparks
    // below use the original vector, so its length scales their speed.
    Math_NormalizeVector(n);
    const bool liquid = IsLiquid(PointContents(point));
    if (!liquid) {
        const float at[3] = {point[0] + n[0], point[1] + n[1], point[2] + n[2]};
        if (!OpeningPuff(at, 1, 187, 187, 187, 200, Masked(3, 1))) return;
    }
    for (int i = 0; i < 123; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        Copy3(p->org, point);
        // The factor is drawn anew for each axis, so sparks scatter around the direction even
        // before U(32) is added.
        for (int a = 0; a < 3; ++a) p->vel[a] = u(1, 10) * direction[a] + U(32);
        p->size = liquid ? u(1, 6) : 1;
        ImpactSpark(p, liquid, ParticleType_Spark);
    }
}

// Makes no contents test and passes false for liquid, so the flames stay sparks under water too.
void Particle_FlameSpray(const float point[3], const float direction[3])
{
    if (!OpeningPuff(point, 0, 0, 0, 0, 200, Masked(3, 1))) return;
    for (int i = 0; i < 23; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->size = 1;
        Copy3(p->org, point);
        for (int a = 0; a < 3; ++a) p->vel[a] = u(1, 10) * direction[a] + U(32);
        ImpactSpark(p, false, ParticleType_Rise);
    }
}

void Particle_LavaBurst(const float point[3])
{
    // The loop variables are not used in the body; their random steps only vary the number of
    // particles. A step is at least 1, so the loops end, with at most 16 by 16 = 256 particles.
    for (int x = -8; x < 8; x = static_cast<int>(static_cast<float>(x) + u(1, 4))) {
        for (int y = -8; y < 8; y = static_cast<int>(static_cast<float>(y) + u(1, 4))) {
            Particle* p = Particle_Alloc();
            if (!p) return;
            p->texnum = Particle_RandomTexture(1);
            p->size = 2;
            p->bounce = 1;
            p->alpha = 200;
            p->die = Now() + 5;
            Colour(p, 163, 39, 11);
            p->type = ParticleType_Spark;
            p->additive = 1;
            p->fade = ParticleFade_Flame;
            int g = static_cast<int>(u(0, 3));
            int h = static_cast<int>(u(0, 3));
            if (g + h < 6) {
                g = static_cast<int>(static_cast<float>(g) + u(0, 8));
                h = static_cast<int>(static_cast<float>(h) + u(0, 8));
            }
            const int l = static_cast<int>(u(-2, 16));
            const int sx = Coin() ? g : -g;
            const int sy = Coin() ? h : -h;
            // The sideways offset is multiplied by the height l, so the particles form a widening
            // cone. With sx = 2, sy = 5 and l = 10 the offset is 20, 50, 10; a negative l puts the
            // particle below the point.
            Set3(p->org, point[0] + static_cast<float>(l * sx), point[1] + static_cast<float>(l * sy),
                 point[2] + static_cast<float>(l));
            // Twice the offset drives each particle away from the point, 40, 100, 20 in that
            // example, and the next line adds a strong upward push.
            for (int a = 0; a < 3; ++a) p->vel[a] = 2 * (p->org[a] - point[a]);
            p->vel[2] += u(128, 255);
        }
    }
}

// Fills an 8 by 8 by 8 grid, 512 particles at 4-unit spacing. If the pool gives out midway, the
// part with the higher x offsets is what is left out.
void Particle_BoltCubeBurst(const float point[3])
{
    for (int a = -16; a < 16; a += 4)
        for (int b = -16; b < 16; b += 4)
            for (int c = -16; c < 16; c += 4) {
                Particle* p = Particle_Alloc();
                if (!p) return;
                p->texnum = Particle_Tex.bolt;
                p->size = u(1, 10);
                p->alpha = u(100, 200);
                p->die = Now() + 1;
                p->bounce = 0;
                Colour(p, 255, 255, 255);
                p->type = ParticleType_FallingPuff;
                p->additive = 1;
                const int offset[3] = {a, b, c};
                for (int i = 0; i < 3; ++i) p->org[i] = point[i] + static_cast<float>(offset[i] + (R() & 7));
                // Speed follows the grid place: a = -16 gives -48 to -17 and a = 12 gives 8 to 39,
                // so the cube expands. The vertical uses +24 instead of -16, which adds a rise of
                // 40.
                Set3(p->vel, static_cast<float>((R() & 31) + 2 * a - 16), static_cast<float>((R() & 31) + 2 * b - 16),
                     static_cast<float>((R() & 31) + 2 * c + 24));
            }
}

// All count particles start at the same point with the same velocity, and being additive they
// brighten one another where they overlap. A count of zero or less makes none.
void Particle_CustomBurst(const float point[3], const float colour[3], const float velocity[3], int count, int texnum,
                          int bounce, int size, int life, int type)
{
    for (int i = 0; i < count; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = texnum;
        p->bounce = static_cast<float>(bounce);
        p->size = static_cast<float>(size);
        p->die = Now() + static_cast<float>(life);
        p->type = type;
        p->alpha = 200;
        p->additive = 1;
        ColourFromVector(p, colour);
        Copy3(p->org, point);
        Copy3(p->vel, velocity);
    }
}

// Makes up to 64 bubbles in a 4 by 4 by 4 grid that stands on the entity's origin and reaches
// upwards. The entity is read without a check, so it must not be null.
void Particle_BoxBurst(ClientEntity* entity)
{
    for (int a = -16; a < 16; a += 8)
        for (int b = -16; b < 16; b += 8)
            for (int c = 0; c < 32; c += 8) {
                Particle* p = Particle_Alloc();
                if (!p) return;
                p->texnum = Particle_Tex.bubble;
                p->size = 2;
                p->alpha = 200;
                // Lives run from 0.2 to 0.34 in steps of 0.02, so the burst does not vanish all at
                // once.
                p->die = Now() + 0.2f + 0.02f * static_cast<float>(R() & 7);
                p->bounce = 1;
                p->type = ParticleType_SlowFall;
                p->additive = 0;
                Colour(p, 150 + R() % 6, 150 + R() % 6, 150 + R() % 6);
                const int offset[3] = {a, b, c};
                for (int i = 0; i < 3; ++i)
                    p->org[i] = entity->origin[i] + static_cast<float>(offset[i] + (R() & 3));
                float dir[3] = {8.0f * b, 8.0f * a, 8.0f * c};
                Math_NormalizeVector(dir);
                // The direction was normalised first, so the speed of 50 to 113 does not depend on
                // the grid place.
                const float speed = static_cast<float>((R() & 63) + 50);
                for (int i = 0; i < 3; ++i) p->vel[i] = dir[i] * speed;
            }
}

void Particle_GlowImplosion(const float point[3])
{
    Implosion(point, 16, Particle_Tex.fglow, 200, ParticleType_Homing, -1, 0);
}

// Style 3 is drawn as a streak that now and then adds a corona, whose radius is scaled from the
// 200.
void Particle_FocusImplosionGlow(const float point[3])
{
    Implosion(point, 16, Particle_Tex.focus, 100, ParticleType_Spark, 3, 200);
}

// With 32 particles k reaches 3, so the last two start as far as 384 units out on an axis.
void Particle_FocusImplosion(const float point[3])
{
    Implosion(point, 32, Particle_Tex.focus, 100, ParticleType_Spark, 1, 0);
}

void Particle_FocusFlash(const float point[3])
{
    for (int i = 0; i < 16; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->texnum = Particle_Tex.focus;
        p->size = 1;
        p->alpha = 100;
        p->die = Now() + 0.5f;
        p->bounce = 0;
        p->type = ParticleType_FadeOut;
        Copy3(p->org2, point);
        p->additive = 1;
        float s;
        // The product grows with i, so the short glowing kind is likely only early on. For i = 0
        // it is 0 and the else branch is certain; for i = 1 a draw of 2622 or more already gives a
        // streak.
        if (R15() * 25 * i / 32767 >= 2) {
            p->style = 1;
            s = static_cast<float>(static_cast<int>(u(0, 64)));
        } else {
            p->style = 2;
            p->glowsize = 50;
            s = 4;
        }
        for (int a = 0; a < 3; ++a) {
            p->org[a] = point[a] + U(s);
            p->vel[a] = U(32);
        }
    }
}

void Particle_FocusBurst(const float point[3]) { Burst(point, 16, 0.5f); }

// A life of 0.005 is shorter than one frame at 100 frames a second, so a lasting effect needs
// repeated calls.
void Particle_FocusFlicker(const float point[3]) { Burst(point, 32, 0.005f); }
