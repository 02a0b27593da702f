// The per-frame update of the main particle system and its trace through the world's hull.
#include "core/cvar.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "server/sv_main.h"
#include "server/world.h"

#include <cmath>
#include <vector>

using namespace particle_detail;

namespace {

// Moves the active particles on by one step of client time, applies their fade and type behaviour,
// and frees those that have faded out or ended up where they may not be. Particle_Update is the
// entry: it measures the step against this saved time, so a second call at the same client time
// does nothing. For each particle it moves first, then runs ApplyFade and ApplyType, then looks up
// the leaf contents, and traces the move through the world's hull if the particle can bounce.
// TraceHull does that trace for Particle_TraceLine as well, and both share one stack of splits
// that is emptied at the start of a trace.
double previous_update_time = 0;

// Searches entries 1 to 4 only, although fcycle holds six, and leaves `which` unwritten when
// nothing matches.
bool IsFcycle14(int texnum, int* which)
{
    for (int i = 1; i <= 4; ++i) {
        if (texnum == Particle_Tex.fcycle[i]) {
            *which = i;
            return true;
        }
    }
    return false;
}

// Runs once per update for the rising types. R15 is scaled against 32767 elsewhere here, so 1639
// lets about one call in twenty through. The texture then steps through fcycle 1, 2, 3, 4 and back
// to 1.
void Flicker(Particle* p)
{
    if (R15() >= 1639) return;
    int which = 0;
    if (IsFcycle14(p->texnum, &which))
        p->texnum = Particle_Tex.fcycle[which == 4 ? 1 : which + 1];
    else if (p->texnum == Particle_Tex.particle)
        p->texnum = Particle_RandomTexture(1);
    else if (p->texnum == Particle_Tex.flama && R15() < 16384)
        p->texnum = Particle_Tex.particle;
}

// Adds one per call whatever the frame time. The test at 255 keeps the byte from wrapping to 0.
void ColourTowards255(Particle* p)
{
    for (uint8_t& c : p->color)
        if (c < 255) ++c;
}

// The product is cut to a whole number, so a byte loses exactly one each call: 255 gives 254.7 and
// becomes 254, 1 gives 0.999 and becomes 0.
void ColourDecay(Particle* p)
{
    for (uint8_t& c : p->color)
        if (c) c = static_cast<uint8_t>(c * 0.999f);
}

// Runs before ApplyType and before the caller's alpha test, so a trail step can still be spawned
// on the update in which its parent fades out. Modes without a case change nothing.
void ApplyFade(Particle* p, float time, float ft)
{
    // The step is the server's clock difference, any float: a fading alpha can leave the int
    // range, so the steps' alphas are made by the saturating conversion.
    switch (p->fade) {
    case ParticleFade_Darken:
        for (uint8_t& c : p->color)
            if (c > 0) --c;
        break;
    case ParticleFade_DarkenSlow:
        if (Coin()) ColourDecay(p);
        break;
    // With a step of 0.05 s alpha loses 8 and size gains 0.5, while each colour byte rises by 2
    // regardless of the step.
    case ParticleFade_GlowFast:
        p->alpha -= 160 * ft;
        p->size += 10 * ft;
        ColourTowards255(p);
        ColourTowards255(p);
        break;
    case ParticleFade_Glow:
        p->alpha -= 128 * ft;
        p->size += 2 * ft;
        ColourTowards255(p);
        break;
    case ParticleFade_EmberTrail:
        p->alpha -= 128 * ft;
        p->size += 2 * ft;
        // The trail gets three tenths of the alpha left after this step: 100 passes 30.
        Particle_EmberTrailStep(p->org, Math_FloatToInt(p->alpha * 0.3f));
        break;
    case ParticleFade_BloodDrip: Particle_BloodDrip(p->org, Math_FloatToInt(p->alpha * 0.3f)); break;
    case ParticleFade_GreenTrail: Particle_GreenTrailStep(p->org); break;
    case ParticleFade_BlueTrail: Particle_BlueTrailStep(p->org); break;
    case ParticleFade_ColourDecay: ColourDecay(p); break;
    case ParticleFade_Jitter:
        if (p->think < time) {
            p->alpha -= 256 * ft;
            // The mask leaves 0 or 2, so the next jolt is due at once or after 0.2 s.
            p->think = time + 0.1f * static_cast<float>(R() & 2);
            // The mask gives multiples of 4 up to 60, so each jolt adds between -25 and 35 and
            // pushes towards the positive axes on average.
            for (float& v : p->vel) v += static_cast<float>((R() & 60) - 25);
            // An end time in the past makes the next update treat the particle as expired, unless
            // its alpha has already reached 0 and it is freed in this one.
            if (p->alpha < 1) p->die = -1;
        }
        break;
    case ParticleFade_DebrisTrail:
        p->alpha -= 8 * ft;
        p->size += 8 * ft;
        Particle_DebrisTrailStep(p->org, Coin() ? 100 : Math_FloatToInt(p->alpha));
        break;
    // Overwrites the movement that vel2 has just given this coordinate, keeping the second point
    // 63 units above the first.
    case ParticleFade_LiftEnd: p->org2[2] = p->org[2] + 63; break;
    case ParticleFade_Flame:
        p->size += 2 * ft;
        p->alpha -= 32 * ft;
        p->texnum = Particle_Tex.particle;
        Particle_FlameSpark(p->org, 3, 6);
        Corona_Add(p->org, 18, 0, 90, 250, 0, 0);
        break;
    case ParticleFade_ZingFlicker: p->texnum = Particle_RandomTexture(4); break;
    default: break;
    }
}

// Gives a new sideways velocity of -16 to 15 on each axis and a pause of 0 to 0.3 s. The vertical
// speed is left alone, so falling snow keeps its fall.
void Wander(Particle* p, float time)
{
    p->think = time + 0.1f * static_cast<float>(R() & 3);
    p->vel[0] = static_cast<float>((R() & 31) - 16);
    p->vel[1] = static_cast<float>((R() & 31) - 16);
}

void ApplyType(Particle* p, float time, float ft, float g)
{
    // The masks and the switch both use the type held on entry. A type changed inside the switch
    // therefore takes effect from the next update.
    const int type = p->type;
    if (type & (ParticleType_SlowDrop | ParticleType_FallingPuff | ParticleType_SlowFall)) {
        p->vel[2] -= 0.05f * g * ft;
        p->alpha -= 128 * ft;
    }
    if (type & (ParticleType_Spark | ParticleType_Blood)) p->vel[2] -= 0.5f * g * ft;
    // The groups overlap and their rates add up: a falling puff loses 128 above and 256 here, 384
    // alpha a second.
    if (type & (ParticleType_FadeGrow | ParticleType_Puff | ParticleType_FallingPuff | ParticleType_FastFade |
                ParticleType_Flash))
        p->alpha -= 256 * ft;
    if (type & (ParticleType_Spark | ParticleType_Blood)) p->alpha -= 128 * ft;
    if (type & (ParticleType_Rise | ParticleType_RiseFast)) {
        p->alpha -= 64 * ft;
        Flicker(p);
    }
    if (type & (ParticleType_FadeGrow | ParticleType_Puff | ParticleType_Flash)) p->size += 16 * ft;

    switch (type) {
    case ParticleType_Static: p->think = time + 3; break;
    case ParticleType_Bubble:
        // Velocity is drawn afresh on each update, -8 to 7 sideways and 64 to 95 upwards, so what
        // the spawner set lasts for one move only.
        p->vel[0] = static_cast<float>((R() & 15) - 8);
        p->vel[1] = static_cast<float>((R() & 15) - 8);
        p->vel[2] = static_cast<float>((R() & 31) + 64);
        if (R15() < 1311) Particle_WaterBubble(p->org);
        break;
    case ParticleType_Spark: p->size -= 2 * ft; break;
    case ParticleType_Snow:
        if (p->think < time) Wander(p, time);
        break;
    case ParticleType_Rain:
        // Each update adds 10 to the downward speed, so -400 becomes -410 and then -420. The
        // absolute value turns a drop that was moving up back down.
        p->vel[2] = -std::fabs(p->vel[2]) - 10;
        p->vel[0] = p->vel[1] = 0;
        break;
    case ParticleType_Rise:
        p->vel[2] += 0.02f * g * ft;
        p->size -= 2 * ft;
        break;
    case ParticleType_RiseFast:
        p->vel[2] += 0.05f * g * ft;
        p->size -= 4 * ft;
        break;
    case ParticleType_SmokeCloud:
        // Rise and fade apply only on updates where think has passed, so the cloud fades more
        // slowly than 256 a second.
        if (p->think < time) {
            Wander(p, time);
            p->vel[2] += 0.05f * g * ft;
            p->alpha -= 256 * ft;
        }
        break;
    case ParticleType_FadeOut:
        p->alpha -= 128 * ft;
        p->size += 4 * ft;
        break;
    case ParticleType_Ring:
        p->alpha -= 64 * ft;
        p->size += 128 * ft;
        break;
    case ParticleType_DriftSmoke:
        if (p->think < time) {
            p->think = time + 0.1f * static_cast<float>(R() & 3);
            p->vel[0] = 0.5f * p->vel[0] + static_cast<float>((R() & 7) - 3);
            p->vel[1] = 0.5f * p->vel[1] + static_cast<float>((R() & 7) - 3);
            p->vel[2] += 0.005f * g * ft;
            p->alpha -= 128 * ft;
            p->size += 128 * ft;
        }
        break;
    case ParticleType_LingerSmoke:
        if (p->think < time) {
            Wander(p, time);
            p->size += 16 * ft;
            // Stopping at exactly 0 is enough to end the particle, since the caller frees any
            // alpha of 0 or less.
            if (p->alpha > 32 * ft)
                p->alpha -= 32 * ft;
            else
                p->alpha = 0;
            p->vel[1] += static_cast<float>(R() & 7);
        }
        break;
    // Multiplying alone takes very long to reach 0: 200 goes to 80, 32, 12.8. The subtraction at
    // each expiry in Particle_Update is what finally takes a tiny alpha below it.
    case ParticleType_Dying: p->alpha *= 0.4f; break;
    case ParticleType_Mist:
        p->alpha += 2 * ft;
        p->size += 4 * ft;
        // The mist thickens until its last three seconds, then each update has a chance of
        // switching it to the fade.
        if (p->die < time + 3 && Coin()) p->type = ParticleType_FadeOut;
        break;
    case ParticleType_FogPatch:
        p->alpha += 2 * ft;
        p->size += 2 * ft;
        if (R15() < 128) p->type = ParticleType_FadeOut;
        if (p->die < time + 3 && Coin()) p->type = ParticleType_FadeOut;
        break;
    case ParticleType_Homing:
        p->alpha -= 16 * ft;
        // Nothing steers the particle here; its velocity has to bring it within 5 units of org2.
        if (Particle_ManhattanDistance(p->org, p->org2) < 5) p->type = ParticleType_Dying;
        break;
    default: break;
    }
}

// Null means there is nothing to trace against, and callers then skip the trace.
const Hull* WorldHull()
{
    Model* world = client_level.worldmodel;
    if (!world || !world->hulls[0].clipnodes || !world->hulls[0].planes) return nullptr;
    return &world->hulls[0];
}

// A plane that cut the trace: the far side still to try, from where the cut was made.
struct TraceSplit {
    // A clip node index, or a negative leaf contents value.
    int far_child;
    float mid[3];
    const Plane* plane;
    // 1 when the trace met the plane from behind, which means the reported normal must be flipped.
    int side;
};

// Splits on the walk, kept between traces: a map decides how deep its tree is, tens of
// thousands of levels, more than the call stack holds.
std::vector<TraceSplit> trace_splits;

// The near side of each cut is walked first, with the cut as its end; when it reaches no solid,
// the far side's contents at the cut decide, and the trace goes on there from the cut. `start`
// is scratch: it follows the trace to each cut passed.
int TraceHull(const Hull* hull, int node, float start[3], const float end[3], float impact[3], float normal[3])
{
    std::vector<TraceSplit>& splits = trace_splits;
    splits.clear();
    const float* piece_end = end;
    for (;;) {
        if (node < 0) {
            // With no cut left the end has been reached. A trace that lies wholly inside one leaf
            // returns 0 even if that leaf is solid.
            if (splits.empty()) return 0;
            const TraceSplit& split = splits.back();
            if (SV_HullPointContents(hull, split.far_child, split.mid) == CONTENTS_SOLID) {
                Copy3(impact, split.mid);
                for (int i = 0; i < 3; ++i) normal[i] = split.side ? -split.plane->normal[i] : split.plane->normal[i];
                return 1;
            }
            // `split` refers to the top of the stack, so its values must be copied out before the
            // pop.
            Copy3(start, split.mid);
            node = split.far_child;
            splits.pop_back();
            piece_end = splits.empty() ? end : splits.back().mid;
            continue;
        }
        const ClipNode& clip = hull->clipnodes[node];
        const Plane& plane = hull->planes[clip.planenum];
        float t1, t2;
        // Types below 3 are axis-aligned planes, with the type naming the axis, so one coordinate
        // replaces the dot product.
        if (plane.type < 3) {
            t1 = start[plane.type] - plane.dist;
            t2 = piece_end[plane.type] - plane.dist;
        } else {
            t1 = Math_DotProduct(plane.normal, start) - plane.dist;
            t2 = Math_DotProduct(plane.normal, piece_end) - plane.dist;
        }
        if (t1 >= 0 && t2 >= 0) {
            node = clip.children[0];
            continue;
        }
        if (t1 < 0 && t2 < 0) {
            node = clip.children[1];
            continue;
        }
        // The cut is put 1/32 unit short of the plane on the side the trace comes from. With t1 =
        // 10 and t2 = -10 the fraction is 0.4984, which leaves the cut 0.03125 in front. A start
        // closer than that gives a negative fraction, and the clamp keeps the cut at the start.
        float frac = t1 >= 0 ? (t1 - 0.03125f) / (t1 - t2) : (t1 + 0.03125f) / (t1 - t2);
        if (frac < 0) frac = 0;
        if (frac > 1) frac = 1;
        TraceSplit split;
        for (int i = 0; i < 3; ++i) split.mid[i] = start[i] + frac * (piece_end[i] - start[i]);
        split.side = t1 < 0 ? 1 : 0;
        split.far_child = clip.children[1 - split.side];
        split.plane = &plane;
        node = clip.children[split.side];
        splits.push_back(split);
        // Must follow the push, which may move the vector's storage and leave the old pointer
        // dangling.
        piece_end = splits.back().mid;
    }
}

}  // namespace

// Starts at the caller's node rather than the hull's first one. On a result of 0, also given when
// no world is loaded, impact and normal are not written.
int Particle_TraceLine(int node, float start[3], const float end[3], float impact[3], float normal[3])
{
    const Hull* hull = WorldHull();
    if (!hull) return 0;
    return TraceHull(hull, node, start, end, impact, normal);
}

void Particle_Update()
{
    const double now = client_level.time;
    if (now == previous_update_time) return;
    // Subtracting as doubles keeps small steps exact when the client time is large. The step is
    // not limited, so a restarted clock needs Particle_SetPreviousUpdateTime first.
    const float ft = static_cast<float>(now - previous_update_time);
    previous_update_time = now;
    const float time = static_cast<float>(now);
    const float g = sv_gravity.value;

    if (r_autofogfog.value != 0) {
        float point[3];
        // Picks x and y between -4000 and 4000. Height is -1060 to -800 when the cvar is 2, and
        // -4000 otherwise.
        point[0] = -4000 + static_cast<float>(R15()) * 8000 / 32767;
        point[1] = -4000 + static_cast<float>(R15()) * 8000 / 32767;
        point[2] = r_autofogfog.value == 2 ? -1060 + static_cast<float>(R15()) * 260 / 32767 : -4000;
        Particle_FogPuffs(point);
    }

    const bool wind = r_autowindx.value != 0 || r_autowindy.value != 0 || r_autowindz.value != 0;
    const Hull* hull = WorldHull();
    // The leaf lookup walks the nodes. Without them all contents count as empty, which also frees
    // bubbles on their first update.
    const bool have_world = client_level.worldmodel && client_level.worldmodel->nodes;

    Particle* p = Particle_Active;
    while (p) {
        if (p->die < time) {
            p->type = ParticleType_Dying;
            p->alpha -= 8 * ft;
            // The new end time makes this block run again after 0.3 s, taking another 8 * ft from
            // an alpha that has shrunk to almost nothing, so the particle gets freed.
            p->die = time + 0.3f;
            if (p->texnum == Particle_Tex.smoke[0])
                p->texnum = Particle_Tex.smoke[1];
            else if (p->texnum == Particle_Tex.smoke[1])
                p->texnum = Particle_Tex.smoke[0];
        }

        float old[3];
        // Saved before velocity and wind are added, so the bounce trace covers the whole move.
        Copy3(old, p->org);
        for (int i = 0; i < 3; ++i) {
            p->org[i] += ft * p->vel[i];
            p->org2[i] += ft * p->vel2[i];
        }
        if (wind) {
            p->org[0] += r_autowindx.value;
            p->org[1] += r_autowindy.value;
            p->org[2] += r_autowindz.value;
        }

        ApplyFade(p, time, ft);
        ApplyType(p, time, ft, g);

        if (p->alpha <= 0 || p->size <= 0) {
            // Particle_Free hands back the particle to go on with; `p->next` must not be read
            // after the record is released.
            p = Particle_Free(p);
            continue;
        }

        p->contents = have_world ? Mod_PointInLeaf(p->org, client_level.worldmodel)->contents : CONTENTS_EMPTY;
        if (p->contents == CONTENTS_SKY) {
            p = Particle_Free(p);
            continue;
        }

        if (p->bounce != 0 && hull) {
            float impact[3], normal[3];
            if (TraceHull(hull, hull->firstclipnode, old, p->org, impact, normal)) {
                Copy3(p->org, impact);
                // A bounce of 1 cancels the speed into the surface, and more than 1 throws the
                // particle back: at -100 against a floor, 1.5 gives d = 150 and leaves +50.
                const float d = -Math_DotProduct(normal, p->vel) * p->bounce;
                for (int i = 0; i < 3; ++i) p->vel[i] += d * normal[i];
                // Below about 0.17 units a second the particle is at rest. `contents` still
                // describes the point before the bounce, so if that was solid, clearing `bounce`
                // here gets the particle released just below.
                if (Math_DotProduct(p->vel, p->vel) < 0.03f) {
                    Set3(p->vel, 0, 0, 0);
                    p->bounce = 0;
                }
            }
        }

        bool release = false;
        if (p->contents == CONTENTS_SOLID && p->bounce == 0) {
            // The puff reads the drop's position, so it comes before the release.
            if (p->type == ParticleType_Rain) Particle_DustPuff(p->org);
            release = true;
        } else if (p->type == ParticleType_Bubble && p->contents == CONTENTS_EMPTY) {
            release = true;
        } else if ((p->type == ParticleType_Spark || p->type == ParticleType_Puff || p->type == ParticleType_Flash ||
                    p->type == ParticleType_SmokeCloud) &&
                   IsLiquid(p->contents)) {
            release = true;
        }
        p = release ? Particle_Free(p) : p->next;
    }
}

// For tests: the next update measures its frame time from this client time.
void Particle_SetPreviousUpdateTime(double time) { previous_update_time = time; }
