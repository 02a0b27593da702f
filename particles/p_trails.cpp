// Trails left by moving entities, and the trail steps and glow sparks that particles with a
// trail fade mode leave behind them.
#include "client/cl_main.h"
#include "particles/p_local.h"
#include "renderer/gl_corona.h"

using namespace particle_detail;

// Emits the particles that mark the path of moving entities and of other particles. The step and
// spark functions each place one particle at a point. The trail functions take an entity and work
// either along the gap between its previous and present origin, or from a given point under a
// limit kept in the entity: trail_phase holds the earliest time for the next puff, and
// trail_strength drains as some trails are drawn. A full pool is an ordinary outcome everywhere:
// the emitter stops quietly, and phase and strength are left as they were.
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
    // The other half of the embers keep the fade of 0 that Particle_Alloc gave them.
    if (Coin()) p->fade = ParticleFade_GlowFast;
    Copy3(p->org, point);
    // The mask gives 0 to 3, so sideways speeds run from -2 to 1 and the upward speed from 0 to 3.
    Set3(p->vel, static_cast<float>((R() & 3) - 2), static_cast<float>((R() & 3) - 2), static_cast<float>(R() & 3));
}

// One drop of blood that bounces and falls slowly. The caller chooses the alpha, so drips can
// match the fading of whatever sheds them.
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
    // Starts four units above the point, as FirePuff does.
    Set3(p->org, point[0], point[1], point[2] + 4);
    // The spread bounds the speed on each axis separately, so the sparks fill a cube of
    // directions, not a sphere.
    for (float& v : p->vel) v = u(-spread, spread);
}

// The glow sparks and trail steps share one shape: a small additive dot drifting slowly.
static Particle* SmallGlow(const float point[3], float life, int r, int g, int b, float alpha, int type)
{
    // Sets all that the glows have in common but not the velocity, which still holds the record's
    // last value. Each caller sets it after checking for null.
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
    // The fade mode is what makes this spark leave a trail; apart from it the particle is built
    // just like Particle_GreenTrailStep's.
    p->fade = ParticleFade_GreenTrail;
    Set3(p->vel, u(-5, 5), u(-5, 5), u(-5, 0));
}

// Unlike the step of the same colour, the spark itself is faint and short: alpha 10 for one
// second, against 128 for up to five. Its trail mode is the main difference in behaviour.
void Particle_BlueGlowSpark(const float point[3])
{
    Particle* p = SmallGlow(point, 1, 90, 90, 250, 10, ParticleType_FadeOut);
    if (!p) return;
    p->fade = ParticleFade_BlueTrail;
    for (float& v : p->vel) v = u(-5, 5);
}

// Leaves fade at 0, so a step has no trail mode of its own and the trail does not breed further
// trails.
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

// ---------------------------------------------------------------------------------------------
// Trails

namespace {

bool SkyOrLava(int contents) { return contents == CONTENTS_SKY || contents == CONTENTS_LAVA; }

// Strictly earlier than now. Trails that use it set the phase to 0.01 seconds ahead after a puff,
// so an entity emits at most about a hundred a second however often it is called.
bool PhaseAllows(const ClientEntity* entity) { return entity->trail_phase < Now(); }

// Sets the two horizontal speeds and leaves the vertical one to the caller. A mask of 15 with
// offset 8 gives -8 to 7.
void RandomDrift(Particle* p, int mask, int offset)
{
    p->vel[0] = static_cast<float>((R() & mask) - offset);
    p->vel[1] = static_cast<float>((R() & mask) - offset);
}

// The four-point gap filling between the previous origin p and the origin o: puffs at o, the
// middle m, and between m and either end, in this order; a puff that finds no record ends it.
template <typename Puff>
void FillGap(const float o[3], const float p[3], bool spread, Puff puff)
{
    // Without a gap all four points would coincide, so one puff is made and its result does not
    // matter.
    if (!spread) {
        puff(o);
        return;
    }
    float m[3], mo[3], mp[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = (o[i] + p[i]) / 2;
        mo[i] = (m[i] + o[i]) / 2;
        mp[i] = (m[i] + p[i]) / 2;
    }
    // With o at 0 and p at 8 on an axis the puffs go to 0, 4, 2 and 6; p itself gets none. Going
    // to the middle first keeps the trail spread out if the pool runs dry part way. The casts give
    // the list a single element type.
    for (const float* point : {o, static_cast<const float*>(m), static_cast<const float*>(mo),
                               static_cast<const float*>(mp)})
        if (!puff(point)) return;
}

// One unchanged coordinate is enough to make this false, so a move along a single axis gets one
// puff from FillGap. The test below is true for any movement at all.
bool DiffersInAll(const float* a, const float* b) { return a[0] != b[0] && a[1] != b[1] && a[2] != b[2]; }
bool DiffersInAny(const float* a, const float* b) { return a[0] != b[0] || a[1] != b[1] || a[2] != b[2]; }

// A flame trail puff; false when the pool gave out.
bool FlamePuff(const float point[3])
{
    const int contents = PointContents(point);
    // Nothing is drawn in sky or lava, but the answer is true: false would make FillGap give up
    // the remaining points, which may lie elsewhere.
    if (SkyOrLava(contents)) return true;
    const float time = Now();
    Particle* p = Particle_Alloc();
    if (!p) return false;
    // Under liquid the record already taken becomes a bubble, and the glow below is left out.
    if (IsLiquid(contents)) {
        LiquidBubble(p, point);
        return true;
    }
    p->die = time + 10;
    p->texnum = Particle_RandomTexture(5);
    Colour(p, 187, 187, 187);
    p->alpha = 250;
    p->size = 3;
    p->type = ParticleType_FadeGrow;
    p->bounce = 0;
    Copy3(p->org, point);
    RandomDrift(p, 15, 8);
    p->vel[2] = u(0, 20);
    p->additive = 0;

    // A second record adds a large additive glow that lives a tenth of a second over the
    // long-lived smoke. The smoke is complete by now, so running out here loses the glow alone.
    Particle* q = Particle_Alloc();
    if (!q) return false;
    Copy3(q->org, point);
    q->die = time + 0.1f;
    Colour(q, 187, 187, 187);
    q->alpha = 100;
    q->size = 11;
    q->texnum = Particle_RandomTexture(1);
    q->type = ParticleType_Rise;
    q->bounce = 0;
    RandomDrift(q, 15, 8);
    q->vel[2] = u(0, 30);
    q->additive = 1;
    return true;
}

// Follows the same answers as FlamePuff: true for a skipped point or a bubble, false when no
// record was free.
bool BlackPuff(const float point[3])
{
    const int contents = PointContents(point);
    if (SkyOrLava(contents)) return true;
    Particle* p = Particle_Alloc();
    if (!p) return false;
    if (IsLiquid(contents)) {
        LiquidBubble(p, point);
        return true;
    }
    p->die = Now() + 10;
    p->texnum = Particle_RandomTexture(5);
    Colour(p, 0, 0, 0);
    p->alpha = 230;
    p->size = 12;
    p->type = ParticleType_Snow;
    p->fade = ParticleFade_Glow;
    RandomDrift(p, 15, 8);
    p->vel[2] = static_cast<float>((R() & 31) + 15);
    Copy3(p->org, point);
    p->bounce = 0;
    p->additive = 0;
    return true;
}

// Makes no test of what the point lies in, so it draws in liquid and sky as well. It hands the
// particle back, letting the caller adjust it.
Particle* FirePuff(const float point[3])
{
    Particle* p = Particle_Alloc();
    if (!p) return nullptr;
    Set3(p->org, point[0], point[1], point[2] + 4);
    p->die = Now() + 5;
    Colour(p, 227, 151, 79);
    p->alpha = 128;
    p->size = 10;
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = ParticleType_Rise;
    p->additive = 1;
    Set3(p->vel, static_cast<float>((R() & 3) - 2), static_cast<float>((R() & 3) - 2), 0);
    return p;
}

// The ring and fading smoke trails: strength, contents and phase, one record, then the phase
// and strength move on.
template <typename Fill>
void StrengthTrail(const float start[3], ClientEntity* entity, Fill fill)
{
    // Spent strength ends the trail for good unless something else raises it again. At 0.05 a
    // puff, a strength of 1 lasts about twenty puffs.
    if (entity->trail_strength <= 0) return;
    const int contents = PointContents(start);
    if (SkyOrLava(contents) || !PhaseAllows(entity)) return;
    const float time = Now();
    Particle* p = Particle_Alloc();
    if (!p) return;
    if (IsLiquid(contents)) {
        LiquidBubble(p, start);
    } else {
        Copy3(p->org, start);
        p->die = time + 10;
        // Position, lifetime, bounce and additive are handled here; the callback has to set
        // everything else, velocity included.
        fill(p);
    }
    p->bounce = 0;
    p->additive = 0;
    // Reached for a bubble as well as for smoke, so time under liquid uses up the strength too.
    entity->trail_phase = time + 0.01f;
    entity->trail_strength -= 0.05f;
}

}  // namespace

void Particle_FlameTrailPuff(const float point[3]) { FlamePuff(point); }

void Particle_FlameTrail(ClientEntity* entity)
{
    const float* o = entity->origin;
    float* p = entity->previous_origin;
    // A previous x of exactly 0 is taken as not yet set. If the origin is then more than 10 away,
    // the previous origin is moved onto it, so FillGap sees no gap and makes one puff instead of a
    // line from the map's centre. This has to come before the comparison below.
    if (p[0] == 0 && Particle_ManhattanDistance(o, p) > 10) Copy3(p, o);
    Corona_AddWhite(o, 100, 0, 20);
    FillGap(o, p, DiffersInAll(o, p), FlamePuff);
}

// Lays three puffs from start, heading away from origin, and moves the caller's start along as it
// goes. The strength is tested but not reduced here, and no phase limits the rate.
void Particle_SmokeTrail(float start[3], const float origin[3], ClientEntity* entity)
{
    if (entity->trail_strength <= 0) return;
    // Sampled once at the first point; all three puffs follow that answer, though they lie further
    // on.
    const int contents = PointContents(start);
    if (SkyOrLava(contents)) return;
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = start[i] - origin[i];
    Math_NormalizeVector(d);
    const float time = Now();
    const uint8_t grey = Byte(static_cast<float>(Math_FloatToInt(cl_grenclassic.value)));
    for (int n = 0; n < 3; ++n) {
        // Each step adds 1 to 3 units along the unit direction, so the last puff lies 3 to 9 units
        // from where start was.
        for (int i = 0; i < 3; ++i) start[i] += u(1, 3) * d[i];
        Particle* p = Particle_Alloc();
        if (!p) return;
        // Skips the smoke settings but not the step, so bubbles are spaced like puffs.
        if (IsLiquid(contents)) {
            LiquidBubble(p, start);
            p->additive = 0;
            continue;
        }
        Copy3(p->org, start);
        p->die = time + 10;
        Colour(p, grey, grey, grey);
        p->alpha = 170;
        p->size = 8;
        p->texnum = Particle_RandomTexture(5);
        p->type = ParticleType_FadeGrow;
        p->bounce = 1;
        RandomDrift(p, 15, 8);
        p->vel[2] = static_cast<float>((R() & 31) - 7);
        // Stretches the puff sixtyfold along one axis: y half the time, x or z a quarter each with
        // a fair coin. Setting one component is enough for x and z, because Particle_Alloc reset
        // the scale to 1.
        if (entity->effect_type == 48) {
            if (Coin())
                Set3(p->scale, 1, 60, 1);
            else if (Coin())
                p->scale[0] = 60;
            else
                p->scale[2] = 60;
            p->type = ParticleType_Dying;
        }
        p->additive = 0;
    }
}

void Particle_RingTrail(const float start[3], const float*, ClientEntity* entity)
{
    // Alpha follows the strength: 28 at full strength 1, 14 at 0.5. Each ring is therefore a
    // little fainter than the one before.
    const float alpha = entity->trail_strength * 28;
    StrengthTrail(start, entity, [alpha](Particle* p) {
        p->texnum = Particle_Tex.circle;
        Colour(p, 187, 187, 187);
        p->alpha = alpha;
        p->size = 2;
        p->type = ParticleType_FadeOut;
        Set3(p->vel, 0, 0, 0);
    });
}

void Particle_FadingSmokeTrail(const float start[3], const float*, ClientEntity* entity, int mode)
{
    const float alpha = entity->trail_strength * 28;
    StrengthTrail(start, entity, [alpha, mode](Particle* p) {
        p->texnum = Particle_RandomTexture(5);
        Colour(p, 0, 0, 0);
        p->alpha = alpha;
        p->size = 12;
        // Mode 1 changes the motion type and nothing else; the look and the starting speeds are
        // the same in both modes.
        p->type = mode == 1 ? ParticleType_FallingPuff : ParticleType_Snow;
        p->fade = ParticleFade_GlowFast;
        RandomDrift(p, 15, 8);
        p->vel[2] = static_cast<float>((R() & 31) + 15);
    });
}

void Particle_BlackSmokePuff(const float point[3], int) { BlackPuff(point); }

void Particle_BlackSmokeTrail(ClientEntity* entity, int)
{
    const float* o = entity->origin;
    float* p = entity->previous_origin;
    // Only the unset case is caught, with no limit on distance, so a long jump still gets its four
    // puffs spread over the gap.
    if (p[0] == 0) Copy3(p, o);
    FillGap(o, p, DiffersInAny(o, p), BlackPuff);
}

void Particle_BloodTrail(const float start[3], const float*, ClientEntity* entity)
{
    if (!PhaseAllows(entity)) return;
    const float time = Now();
    Particle* p = Particle_Alloc();
    if (!p) return;
    // Scatters the start by -2 to 1 on each axis, so the drops do not form a thin line.
    for (int i = 0; i < 3; ++i) p->org[i] = start[i] + static_cast<float>((R() & 3) - 2);
    p->die = time + 10;
    // Picks one of the four palette entries 68 to 71.
    PaletteColour(p, 68 + (R() & 3));
    p->alpha = 200;
    p->size = 4;
    p->texnum = Particle_Tex.blood;
    p->bounce = 0;
    p->type = ParticleType_Blood;
    p->additive = 0;
    p->fade = ParticleFade_BloodDrip;
    for (float& v : p->vel) v = static_cast<float>((R() & 15) - 8);
    // Moved on only after a record was found, so a full pool does not cost the entity its turn.
    entity->trail_phase = time + 0.01f;
}

void Particle_PaletteSideSpark(const float start[3], const float target[3], ClientEntity* entity, int colour)
{
    if (!PhaseAllows(entity)) return;
    const float time = Now();
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = target[i] - start[i];
    Particle* p = Particle_Alloc();
    if (!p) return;
    Copy3(p->org, start);
    p->die = time + 0.3f;
    PaletteColour(p, colour);
    p->alpha = 200;
    // Setting the bit of value 8 over a mask of 3 gives sizes 8 to 11.
    p->size = static_cast<float>((R() & 3) | 8);
    p->texnum = Particle_RandomTexture(2);
    p->bounce = 0;
    p->type = ParticleType_Static;
    p->additive = 1;
    p->fade = ParticleFade_ColourDecay;
    if (Coin())
        Set3(p->vel, -5 * d[1], 5 * d[0], d[2]);
    else
        Set3(p->vel, 5 * d[1], -5 * d[0], d[2]);
    entity->trail_phase = time + 0.01f;
}

void Particle_PaletteStreak(const float start[3], const float target[3], ClientEntity* entity, int colour)
{
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = target[i] - start[i];
    // With no distance there is no direction to streak in. Leaving here keeps the phase untouched.
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return;
    if (!PhaseAllows(entity)) return;
    const float time = Now();
    Particle* p = Particle_Alloc();
    if (!p) return;
    Copy3(p->org, start);
    p->die = time + 0.3f;
    PaletteColour(p, colour);
    p->alpha = 180;
    p->size = static_cast<float>(R() & 13);
    p->texnum = Particle_Tex.particle;
    p->bounce = 0;
    p->type = ParticleType_Static;
    p->additive = 1;
    // Speed is ten times the gap, so a faster entity throws longer streaks toward the target.
    for (int i = 0; i < 3; ++i) p->vel[i] = 10 * d[i];
    if (R15() < 16384) p->fade = ParticleFade_GreenTrail;
    entity->trail_phase = time + 0.01f;
}

void Particle_BoltTrail(const float point[3], const float*, ClientEntity* entity)
{
    if (!PhaseAllows(entity)) return;
    const float time = Now();
    Particle* p = Particle_Alloc();
    if (!p) return;
    // The same scatter of -2 to 1 as for blood, which roughens the bolt's line.
    for (int i = 0; i < 3; ++i) p->org[i] = point[i] + static_cast<float>((R() & 3) - 2);
    p->die = time + 0.6f;
    Colour(p, 187, 115, 159);
    p->alpha = 200;
    p->size = 12;
    p->texnum = Particle_Tex.bolt;
    p->bounce = 0;
    p->type = ParticleType_SmokeCloud;
    p->additive = 1;
    for (float& v : p->vel) v = static_cast<float>((R() & 15) - 8);
    entity->trail_phase = time + 0.01f;
}

Particle* Particle_FireTrailPuff(const float point[3], int) { return FirePuff(point); }

Particle* Particle_FireTrail(ClientEntity* entity, int)
{
    const float* o = entity->origin;
    float* p = entity->previous_origin;
    // Either an unset previous x or a jump of more than 10 closes the gap, leaving a single puff.
    // A move of (3, 4, 5) measures 12 and counts as a jump; (2, 3, 4) measures 9 and is filled
    // with four puffs.
    if (p[0] == 0 || Particle_ManhattanDistance(o, p) > 10) Copy3(p, o);
    Particle* last = nullptr;
    // Keeps the latest particle made while giving FillGap the yes or no it needs. If the pool runs
    // out part way, the result is the last puff that succeeded; it is null when there was none.
    FillGap(o, p, DiffersInAll(o, p), [&last](const float* point) {
        Particle* made = FirePuff(point);
        if (made) last = made;
        return made != nullptr;
    });
    return last;
}
