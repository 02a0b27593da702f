/*
 * Moves an edict's box by tracing it along its velocity, bending that velocity along whatever it
 * hits, and retrying a blocked walk from a step higher. SV_StepWalkMove drives the walk:
 * SV_FlyMove does the slides, SV_JiggleFree takes over when the raised slide gains nothing, and
 * SV_ScrapeWall slows a walker facing a wall. Results pass through the edict's own origin,
 * velocity and flags, so an attempt that may fail has to save and restore them. Moves can run
 * touch functions, so the count of frees is compared after each one before the edict is used
 * again.
 */
#include "server/sv_walk.h"

#include "client/cl_trace.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "models/model.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/sv_main.h"
#include "server/sv_phys.h"
#include "server/world.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int MAX_BUMPS = 4;
constexpr int MAX_CLIP_PLANES = 20;

float FrameTime() { return static_cast<float>(Host_FrameTime); }
int Flags(const Edict* e) { return PR_FloatToInt(e->v->flags); }

void Copy(float* to, const float* from) { memcpy(to, from, sizeof(Vec3)); }

void SetOnGround(Edict* ent, Edict* ground)
{
    ent->v->flags = static_cast<float>(Flags(ent) | FL_ONGROUND);
    ent->v->groundentity = EDICT_TO_PROG(ground);
}

// Liquids are numbered below solid: -3 passes, while -1 (empty) and -2 (solid) do not.
bool IsLiquid(int contents) { return contents < CONTENTS_SOLID; }

}  // namespace

int SV_DeflectVelocity(const Vec3 in, const Vec3 normal, float* out, float overbounce)
{
    int blocked = 0;
    if (normal[2] > 0) blocked |= 1;
    if (normal[2] == 0) blocked |= 2;
    // With overbounce 1 the part of the velocity going into the plane is removed: (100, 0, -50) on
    // a floor gives backoff -50 and leaves (100, 0, 0). With 1.5 it would leave z at 25, a bounce.
    const float backoff = Math_DotProduct(in, normal) * overbounce;
    for (int i = 0; i < 3; ++i) {
        out[i] = in[i] - normal[i] * backoff;
        // Drops tiny leftovers, so that a nearly stopped edict reaches exact zero, which is what
        // ends the slide in SV_FlyMove.
        if (out[i] > -0.1f && out[i] < 0.1f) out[i] = 0;
    }
    return blocked;
}

// Each bump traces the time still left, then turns the velocity along the planes met. The origin
// is written directly and the edict is not relinked here.
int SV_FlyMove(Edict* ent, float time, TraceResult* steptrace)
{
    Vec3 planes[MAX_CLIP_PLANES];
    int numplanes = 0;
    int blocked = 0;
    Vec3 primal_velocity, original_velocity;
    float* velocity = ent->v->velocity;
    Copy(primal_velocity, velocity);
    Copy(original_velocity, velocity);
    float time_left = time;
    const unsigned frees = ent->frees;

    for (int bump = 0; bump < MAX_BUMPS; ++bump) {
        if (velocity[0] == 0 && velocity[1] == 0 && velocity[2] == 0) break;

        Vec3 end;
        for (int i = 0; i < 3; ++i) end[i] = ent->v->origin[i] + time_left * velocity[i];
        const TraceResult trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, end, MOVE_NORMAL, ent);

        if (trace.allsolid) {
            memset(velocity, 0, sizeof(Vec3));
            return 3;
        }
        // The box got somewhere, so the planes met before no longer touch it. Later deflections
        // start from the velocity it has now.
        if (trace.fraction > 0) {
            Copy(ent->v->origin, trace.endpos);
            Copy(original_velocity, velocity);
            numplanes = 0;
        }
        if (trace.fraction == 1) break;
        if (!trace.ent) System_Error("SV_FlyMove: !trace.ent");

        // A normal z above 0.7 is a slope of up to about 45 degrees. A steeper slope that is not
        // vertical sets neither bit, so SV_StepWalkMove does not try to climb it.
        if (trace.plane.normal[2] > 0.7f) {
            blocked |= 1;
            SetOnGround(ent, trace.ent);
        }
        if (trace.plane.normal[2] == 0) {
            blocked |= 2;
            if (steptrace) *steptrace = trace;
        }

        SV_TouchPair(ent, trace.ent);
        // Removed by the touch: early in a level a spawn there takes the slot at once, and the
        // slide must not go on with the newcomer.
        if (ent->frees != frees) break;

        // The fraction is of the time left, not of the whole move: 0.1 s cut at 0.25 leaves 0.075,
        // and cut again at 0.5 leaves 0.0375.
        time_left -= time_left * trace.fraction;

        if (numplanes >= MAX_CLIP_PLANES) {
            memset(velocity, 0, sizeof(Vec3));
            return 3;
        }
        Copy(planes[numplanes], trace.plane.normal);
        ++numplanes;

        // The first deflection that leaves every other plane behind.
        Vec3 new_velocity;
        int i = 0;
        for (; i < numplanes; ++i) {
            // Deflected from the velocity held when the box last moved, not from the previous try,
            // so rejected planes leave no trace in the result.
            SV_DeflectVelocity(original_velocity, planes[i], new_velocity, 1);
            int j = 0;
            for (; j < numplanes; ++j)
                if (j != i && Math_DotProduct(new_velocity, planes[j]) < 0) break;
            if (j == numplanes) break;
        }
        if (i != numplanes) {
            Copy(velocity, new_velocity);
        } else {
            // A single plane always yields a deflection above, so any other count here is three or
            // more: a corner with no way out.
            if (numplanes != 2) {
                memset(velocity, 0, sizeof(Vec3));
                return 7;
            }
            // Two planes leave only the crease between them. For a floor (0, 0, 1) and a wall (1,
            // 0, 0), dir is (0, 1, 0), and (-50, 30, -10) becomes (0, 30, 0).
            Vec3 dir;
            Math_CrossProduct(planes[0], planes[1], dir);
            const float d = Math_DotProduct(dir, velocity);
            for (int k = 0; k < 3; ++k) velocity[k] = dir[k] * d;
        }

        // Never turn back against the first direction: that would make the box jitter in
        // corners.
        if (Math_DotProduct(velocity, primal_velocity) <= 0) {
            memset(velocity, 0, sizeof(Vec3));
            return blocked;
        }
    }
    return blocked;
}

void SV_ScrapeWall(Edict* ent, const TraceResult* trace)
{
    Vec3 forward;
    Math_AnglesToVectors(ent->v->v_angle, forward, nullptr, nullptr);
    // Negative only when the view is within 60 degrees of straight into the wall. Head on, the
    // product is -1 and d is -0.5, which halves the speed along the wall. Vertical speed is left
    // alone.
    const float d = Math_DotProduct(trace->plane.normal, forward) + 0.5f;
    if (d >= 0) return;
    const float into = Math_DotProduct(trace->plane.normal, ent->v->velocity);
    Vec3 side;
    for (int i = 0; i < 3; ++i) side[i] = ent->v->velocity[i] - trace->plane.normal[i] * into;
    ent->v->velocity[0] = side[0] * (1 + d);
    ent->v->velocity[1] = side[1] * (1 + d);
}

// Tries eight sideways nudges of 2 units, each followed by a 0.1 s slide at the old horizontal
// velocity. Failed tries put the origin back; if all fail, the edict stands still.
int SV_JiggleFree(Edict* ent, const Vec3 oldvel)
{
    static constexpr float pushes[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    Vec3 oldorg;
    Copy(oldorg, ent->v->origin);
    const unsigned frees = ent->frees;
    for (const auto& p : pushes) {
        const Vec3 dir = {p[0], p[1], 0};
        SV_PushEntityBy(ent, dir);
        if (ent->frees != frees) return 7;  // removed by a touch: nothing of it is left to free
        ent->v->velocity[0] = oldvel[0];
        ent->v->velocity[1] = oldvel[1];
        ent->v->velocity[2] = 0;
        TraceResult steptrace;
        const int clip = SV_FlyMove(ent, 0.1f, &steptrace);
        if (ent->frees != frees) return 7;
        // More than 4 units on one axis means that the slide itself carried the edict, since the
        // nudge accounts for only 2.
        if (std::fabs(oldorg[1] - ent->v->origin[1]) > 4 || std::fabs(oldorg[0] - ent->v->origin[0]) > 4) return clip;
        Copy(ent->v->origin, oldorg);
    }
    memset(ent->v->velocity, 0, sizeof(Vec3));
    return 7;
}

void SV_StepWalkMove(Edict* ent)
{
    const bool was_on_ground = Flags(ent) & FL_ONGROUND;
    // Cleared before moving; the slide sets it again only if it meets a floor.
    ent->v->flags = static_cast<float>(Flags(ent) & ~FL_ONGROUND);

    Vec3 oldorg, oldvel;
    Copy(oldorg, ent->v->origin);
    Copy(oldvel, ent->v->velocity);

    // Touches on the way may remove the walker, and a spawn in them may take its slot at once:
    // the walk then ends where the removal left it.
    const unsigned frees = ent->frees;
    auto gone = [&] { return ent->frees != frees; };

    // Zeroed because a slide that starts inside solid returns 3 without writing it. SV_ScrapeWall
    // then reads a zero normal, gets d = 0.5 and changes nothing.
    TraceResult steptrace = {};
    int clip = SV_FlyMove(ent, FrameTime(), &steptrace);
    if (gone() || !(clip & 2)) return;
    if (!was_on_ground && ent->v->waterlevel == 0) return;  // jumping into a ledge climbs nothing
    if (PR_FloatToInt(ent->v->movetype) != MOVETYPE_WALK) return;
    if (sv_nostep.value) return;
    // The moving edict's own water jump, not that of whichever client was handled last.
    if (Flags(ent) & FL_WATERJUMP) return;

    // The plain slide's result is the fallback; the climb starts over from the original spot.
    Vec3 nosteporg, nostepvel;
    Copy(nosteporg, ent->v->origin);
    Copy(nostepvel, ent->v->velocity);
    Copy(ent->v->origin, oldorg);

    const Vec3 up = {0, 0, sv_stepsize.value};
    // The way down includes this frame's fall: with a step of 18, a z velocity of -100 and a 0.05
    // s frame it is -23.
    const Vec3 down = {0, 0, -sv_stepsize.value + oldvel[2] * FrameTime()};

    SV_PushEntityBy(ent, up);
    if (gone()) return;
    // The first slide bent the velocity along the wall, so the raised one needs the original
    // heading again.
    ent->v->velocity[0] = oldvel[0];
    ent->v->velocity[1] = oldvel[1];
    ent->v->velocity[2] = 0;
    clip = SV_FlyMove(ent, FrameTime(), &steptrace);
    if (gone()) return;

    // Under 1/32 unit gained on both axes counts as not having moved.
    if (clip && std::fabs(oldorg[1] - ent->v->origin[1]) < 0.03125f &&
        std::fabs(oldorg[0] - ent->v->origin[0]) < 0.03125f)
        clip = SV_JiggleFree(ent, oldvel);
    if (gone()) return;
    if (clip & 2) SV_ScrapeWall(ent, &steptrace);

    const TraceResult downtrace = SV_PushEntityBy(ent, down);
    if (gone()) return;
    if (downtrace.plane.normal[2] > 0.7f) {
        if (PR_FloatToInt(ent->v->solid) == SOLID_BSP) SetOnGround(ent, downtrace.ent);
    } else {
        // The step led nowhere to stand: keep the plain slide.
        Copy(ent->v->origin, nosteporg);
        Copy(ent->v->velocity, nostepvel);
    }
}

// Keeps oldorigin as the last clear position and goes back to it when stuck. If that is blocked
// too, spots around the stuck one may be tried.
void SV_FreeStuckPlayer(Edict* ent)
{
    if (!SV_TestEntityPosition(ent)) {
        Copy(ent->v->oldorigin, ent->v->origin);
        return;
    }
    Vec3 stuck;
    Copy(stuck, ent->v->origin);
    Copy(ent->v->origin, ent->v->oldorigin);
    if (!SV_TestEntityPosition(ent)) {
        Console_DevPrintf("Unstuck - TestEntityPos.\n");
        // The origin was written directly, so the edict must be linked again for its absolute box
        // to match.
        SV_LinkEdict(ent, true);
        return;
    }
    if (Platform_Random() & 1) {
        // Lowest first, 96 heights with nine columns each; a coin toss skips about half of the 864
        // spots.
        for (int z = -32; z <= 63; ++z)
            for (int x = -1; x <= 1; ++x)
                for (int y = -1; y <= 1; ++y) {
                    ent->v->origin[0] = stuck[0] + x;
                    ent->v->origin[1] = stuck[1] + y;
                    ent->v->origin[2] = stuck[2] + z;
                    if (!(Platform_Random() & 1)) continue;
                    if (!SV_TestEntityPosition(ent)) {
                        Console_DevPrintf("Unstuck - ReTest.\n");
                        SV_LinkEdict(ent, true);
                        return;
                    }
                }
    }
    Copy(ent->v->origin, stuck);
    Console_DevPrintf("player is stuck.\n");
}

// Probes 1 unit above the feet, then the middle, then the eyes, each only if the one below was in
// liquid. The type comes from the feet probe alone.
bool SV_UpdateWaterLevel(Edict* ent)
{
    ent->v->waterlevel = 0;
    ent->v->watertype = CONTENTS_EMPTY;
    Vec3 point = {ent->v->origin[0], ent->v->origin[1], ent->v->origin[2] + ent->v->mins[2] + 1};
    const int contents = CL_WorldPointContents(point);
    if (IsLiquid(contents)) {
        ent->v->watertype = static_cast<float>(contents);
        ent->v->waterlevel = 1;
        point[2] = ent->v->origin[2] + (ent->v->mins[2] + ent->v->maxs[2]) * 0.5f;
        if (IsLiquid(CL_WorldPointContents(point))) {
            ent->v->waterlevel = 2;
            point[2] = ent->v->origin[2] + ent->v->view_ofs[2];
            if (IsLiquid(CL_WorldPointContents(point))) ent->v->waterlevel = 3;
        }
    }
    return ent->v->waterlevel > 1;
}
