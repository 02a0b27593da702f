// Bursts and rings whose sizes, speeds and spreads scale with an emitter's intensity x.
#include "particles/p_local.h"

using namespace particle_detail;

namespace {

// The intensity comes from a lasting emitter the network set up: scaled values saturate.
int Trunc(float v) { return Math_FloatToInt(v); }

// The factor is 7 half the time and 10 or 15 a quarter each. Sizes below 255 gain 5, so x = 3
// gives 26, 35 or 50, and x = 0 still gives 5.
float ScaledSize(float x)
{
    float size;
    if (Coin())
        size = Coin() ? 15 * x : 10 * x;
    else
        size = 7 * x;
    return size < 255 ? size + 5 : size;
}

// A value from -w to w + 1 that follows the bits of 2w + 1.
float MaskedOffset(int w)
{
    // The sum is made in long long because w can be a saturated int, where 2 * w + 1 would
    // overflow. For w = 21 the mask is 43, so the results lie between -21 and 22 but skip values
    // whose bits the mask lacks.
    const long long mask = 2LL * w + 1;
    return static_cast<float>((static_cast<long long>(R()) & mask) - w);
}

// The start may be a saturated intensity: the sum wraps as the masked bits need, never
// overflowing.
int RunningStep(int s, int mask)
{
    // With the masks used here, 63 and 1, the result lies between 0 and the mask whatever s was:
    // 96 + 1000 is 1096, and 1096 & 63 is 8.
    return static_cast<int>((static_cast<unsigned>(s) + static_cast<unsigned>(R())) & static_cast<unsigned>(mask));
}

int RiseType() { return Coin() ? ParticleType_Rise : ParticleType_RiseFast; }

}  // namespace

// Makes up to six flames. Size and sideways speed follow x, with g shared by all six, while the
// spread s is drawn anew for each. For x = 3, g is 21 and sideways speeds run from -21 to 22.
void Particle_FireBurst(const float point[3], float x)
{
    const int g = Trunc(7 * x);
    int s = Trunc(32 * x) & 255;
    for (int i = 0; i < 6; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->die = Now() + 20;
        p->fade = ParticleFade_DarkenSlow;
        FireColour(p);
        p->alpha = 128;
        p->size = ScaledSize(x);
        p->texnum = Particle_RandomTexture(1);
        p->bounce = 1;
        p->type = RiseType();
        p->additive = 1;
        Set3(p->vel, MaskedOffset(g), MaskedOffset(g), static_cast<float>(100 - (R() & 8)));
        // Must come before the position: it brings s into 0 to 63, so no flame starts more than 64
        // units away on either axis.
        s = RunningStep(s, 63);
        Set3(p->org, point[0] + MaskedOffset(s), point[1] + MaskedOffset(s), point[2]);
    }
}

void Particle_LavaEmber(const float point[3], float x)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 20;
    // The second test needs two more coins, so orange has a chance of 1/2, blue 1/8 and brown 3/8.
    if (Coin())
        Colour(p, 227, 151, 79);
    else if (Coin() && Coin())
        Colour(p, 70, 151, 227);
    else
        Colour(p, 186, 105, 29);
    p->alpha = static_cast<float>(R() & 63);
    p->size = ScaledSize(x);
    p->texnum = Particle_RandomTexture(2);
    p->type = RiseType();
    // Half of the embers become faint bubbles. This must follow the general setup, because it
    // replaces the texture, size, alpha and type chosen above.
    if (Coin()) {
        p->bounce = 1;
        p->texnum = Particle_Tex.bubble;
        p->size = 3;
        p->alpha = 3;
        p->type = ParticleType_Bubble;
    } else {
        p->bounce = 0;
    }
    p->additive = 1;
    const int g = Trunc(7 * x);
    Set3(p->vel, MaskedOffset(g), MaskedOffset(g), static_cast<float>(100 - (R() & 8)));
    const int s = RunningStep(Trunc(32 * x), 63);
    Set3(p->org, point[0] + MaskedOffset(s), point[1] + MaskedOffset(s), point[2]);
}

void Particle_BlackSmokeBurst(const float point[3], float x)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 20;
    Colour(p, 0, 0, 0);
    p->alpha = static_cast<float>(R() & 127);
    p->size = ScaledSize(x);
    p->texnum = Particle_RandomTexture(5);
    p->bounce = 0;
    if (Coin()) p->type = ParticleType_LingerSmoke;  // otherwise the record keeps its old type
    p->additive = 0;
    const int f = Trunc(2 * x);
    Set3(p->vel, MaskedOffset(f), MaskedOffset(f), static_cast<float>(30 - (R() & 8)));
    const int s = RunningStep(Trunc(7 * x), 63);
    // Height grows with the sideways spread, so wide puffs start higher and the smoke opens
    // upwards: s = 10 gives offsets of -10 to 11 and a height of 20 to 30.
    Set3(p->org, point[0] + MaskedOffset(s), point[1] + MaskedOffset(s),
         point[2] + static_cast<float>(2 * s + (R() & s)));
}

void Particle_FireballBurst(const float point[3], float x)
{
    int d = Trunc(7 * x);
    int e = Trunc(31 * x);
    for (int i = 0; i < 6; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->die = Now() + 20;
        FireColour(p);
        p->alpha = static_cast<float>(R() & 127);
        if (Coin())
            p->size = Coin() ? 30 * x : 20 * x;
        else
            p->size = 15 * x;
        if (Coin())
            p->texnum = Particle_Tex.smoke[0];
        else
            p->texnum = Coin() ? Particle_Tex.fire : Particle_Tex.smoke[1];
        // A last coin replaces the earlier choice, leaving flama at 1/2, smoke[0] at 1/4, and fire
        // and smoke[1] at 1/8 each.
        if (Coin()) p->texnum = Particle_Tex.flama;
        p->bounce = 1;
        p->type = RiseType();
        p->additive = 1;
        // Both d and e become 0 or 1 before they are used, so speeds and offsets stay between -1
        // and 2 and x shows in the size alone.
        d = RunningStep(d, 1);
        Set3(p->vel, MaskedOffset(d), MaskedOffset(d), static_cast<float>(100 - (R() & 8)));
        e = RunningStep(e, 1);
        Set3(p->org, point[0] + MaskedOffset(e), point[1] + MaskedOffset(e), point[2]);
    }
}

void Particle_ShockRing(const float point[3], float x)
{
    int b = Trunc(127 * x);
    for (int i = 0; i < 6; ++i) {
        Particle* p = Particle_Alloc();
        if (!p) return;
        p->die = Now() + 20;
        if (Coin()) Colour(p, 227, 151, 79);  // otherwise the record keeps its old colour
        p->alpha = 60;
        p->size = 2 * x;
        p->texnum = Particle_Tex.circle;
        p->bounce = 0;
        p->type = ParticleType_Ring;
        p->additive = 1;
        b = RunningStep(b, 1);
        // With b at 0 a component is 0 or 50; with b at 1 it is -50, 0, 50 or 100. The rings slide
        // level, since the vertical speed is zero.
        Set3(p->vel, 50 * MaskedOffset(b), 50 * MaskedOffset(b), 0);
        Copy3(p->org, point);
    }
}

// Makes a single motionless ring of size x; any growth is left to the handling of its type.
void Particle_ExpandingRing(const float point[3], float x)
{
    Particle* p = Particle_Alloc();
    if (!p) return;
    p->die = Now() + 20;
    if (Coin()) Colour(p, 227, 251, 252);
    p->alpha = 60;
    p->size = x;
    p->texnum = Particle_Tex.circle;
    p->bounce = 0;
    p->type = ParticleType_Ring;
    p->additive = 1;
    Copy3(p->org, point);
    Set3(p->vel, 0, 0, 0);
}
