#include "server/sv_move.h"

#include "client/cl_trace.h"
#include "models/model.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/sv_main.h"
#include "server/world.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

int Flags(const Edict* e) { return PR_FloatToInt(e->v->flags); }
void SetFlags(Edict* e, int flags) { e->v->flags = static_cast<float>(flags); }

void Copy(float* to, const float* from) { memcpy(to, from, sizeof(Vec3)); }

const Vec3 kPointBox = {0, 0, 0};

// The four corners of the box's bottom, x from mins or maxs, y from mins or maxs.
void Corner(const Vec3 mins, const Vec3 maxs, int x, int y, float* point)
{
    point[0] = x ? maxs[0] : mins[0];
    point[1] = y ? maxs[1] : mins[1];
}

}  // namespace

bool SV_TestFloorUnder(Edict* ent)
{
    Vec3 mins, maxs;
    for (int i = 0; i < 3; ++i) {
        mins[i] = ent->v->origin[i] + ent->v->mins[i];
        maxs[i] = ent->v->origin[i] + ent->v->maxs[i];
    }

    // Most monsters stand on plain world floor: solid just under every corner settles it.
    Vec3 start;
    start[2] = mins[2] - 1;
    bool all_solid = true;
    for (int x = 0; x <= 1 && all_solid; ++x)
        for (int y = 0; y <= 1 && all_solid; ++y) {
            Corner(mins, maxs, x, y, start);
            if (CL_WorldPointContents(start) != CONTENTS_SOLID) all_solid = false;
        }
    if (all_solid) return true;

    // Otherwise the centre must find a floor within two steps, and no corner may hang more
    // than a step below it.
    Vec3 stop;
    start[2] = mins[2];
    start[0] = stop[0] = (mins[0] + maxs[0]) * 0.5f;
    start[1] = stop[1] = (mins[1] + maxs[1]) * 0.5f;
    stop[2] = start[2] - 2 * sv_stepsize.value;
    TraceResult trace = SV_TraceMove(start, kPointBox, kPointBox, stop, MOVE_NOMONSTERS, ent);
    if (trace.fraction == 1) return false;
    const float mid = trace.endpos[2];

    for (int x = 0; x <= 1; ++x)
        for (int y = 0; y <= 1; ++y) {
            Corner(mins, maxs, x, y, start);
            stop[0] = start[0];
            stop[1] = start[1];
            trace = SV_TraceMove(start, kPointBox, kPointBox, stop, MOVE_NOMONSTERS, ent);
            if (trace.fraction == 1 || mid - trace.endpos[2] > sv_stepsize.value) return false;
        }
    return true;
}

bool SV_TryMonsterStep(Edict* ent, const Vec3 move, bool relink)
{
    EntityFields* v = ent->v;
    Vec3 oldorg, neworg;
    Copy(oldorg, v->origin);
    for (int i = 0; i < 3; ++i) neworg[i] = v->origin[i] + move[i];
    // A step to no place (a yaw or distance from the program that is not a number) is no
    // step: the traces from there stop nowhere, and the floor tests pass it, so the monster
    // would be taken there and lost.
    for (float c : neworg)
        if (!std::isfinite(c)) return false;

    const int flags = Flags(ent);
    if (flags & (FL_FLY | FL_SWIM)) {
        Edict* world = EDICT_NUM(0);
        Edict* enemy = PROG_TO_EDICT(v->enemy);
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (int i = 0; i < 3; ++i) neworg[i] = v->origin[i] + move[i];
            if (attempt == 0 && enemy != world) {
                const float dz = v->origin[2] - enemy->v->origin[2];
                if (dz > 40) neworg[2] -= 8;
                if (dz < 30) neworg[2] += 8;
            }
            const TraceResult trace = SV_TraceMove(v->origin, v->mins, v->maxs, neworg, MOVE_NORMAL, ent);
            if (trace.fraction == 1) {
                // A swimmer never leaves its liquid.
                if ((flags & FL_SWIM) && CL_WorldPointContents(trace.endpos) == CONTENTS_EMPTY) return false;
                Copy(v->origin, trace.endpos);
                if (relink) SV_LinkEdict(ent, true);
                return true;
            }
            if (enemy == world) break;
        }
        return false;
    }

    // Walking: drop onto whatever lies within a step above or below the new place.
    neworg[2] += sv_stepsize.value;
    Vec3 end;
    Copy(end, neworg);
    end[2] -= 2 * sv_stepsize.value;
    TraceResult trace = SV_TraceMove(neworg, v->mins, v->maxs, end, MOVE_NORMAL, ent);
    if (trace.allsolid) return false;
    if (trace.startsolid) {
        neworg[2] -= sv_stepsize.value;
        trace = SV_TraceMove(neworg, v->mins, v->maxs, end, MOVE_NORMAL, ent);
        if (trace.allsolid || trace.startsolid) return false;
    }
    if (trace.fraction == 1) {
        // Nothing below: only a monster already half off a ledge may walk on into the air.
        if (!(flags & FL_PARTIALGROUND)) return false;
        for (int i = 0; i < 3; ++i) v->origin[i] += move[i];
        const unsigned frees = ent->frees;
        if (relink) SV_LinkEdict(ent, true);
        // A trigger there may have removed it and a spawn taken its slot: that one keeps its ground.
        if (ent->frees == frees) SetFlags(ent, Flags(ent) & ~FL_ONGROUND);
        return true;
    }

    Copy(v->origin, trace.endpos);
    if (!SV_TestFloorUnder(ent)) {
        if (flags & FL_PARTIALGROUND) {
            if (relink) SV_LinkEdict(ent, true);
            return true;
        }
        Copy(v->origin, oldorg);
        return false;
    }
    SetFlags(ent, Flags(ent) & ~FL_PARTIALGROUND);
    v->groundentity = EDICT_TO_PROG(trace.ent ? trace.ent : EDICT_NUM(0));
    if (relink) SV_LinkEdict(ent, true);
    return true;
}

bool SV_StepTowardYaw(Edict* ent, float yaw, float distance)
{
    EntityFields* v = ent->v;
    v->ideal_yaw = yaw;
    // The turn is the game's own builtin, acting on self.
    const int32_t saved_self = pr_global_struct->self;
    pr_global_struct->self = EDICT_TO_PROG(ent);
    pr_builtins[SV_CHANGEYAW_BUILTIN]();
    pr_global_struct->self = saved_self;

    const double radians = yaw * M_PI * 2 / 360;
    const Vec3 move = {static_cast<float>(std::cos(radians) * distance), static_cast<float>(std::sin(radians) * distance),
                       0};
    Vec3 oldorigin;
    Copy(oldorigin, v->origin);
    if (SV_TryMonsterStep(ent, move, false)) {
        // Not facing the new way yet: turn on the spot first.
        const float delta = v->angles[1] - v->ideal_yaw;
        if (delta > 45 && delta < 315) Copy(v->origin, oldorigin);
        SV_LinkEdict(ent, true);
        return true;
    }
    SV_LinkEdict(ent, true);
    return false;
}

void SV_MarkPartialGround(Edict* ent) { SetFlags(ent, Flags(ent) | FL_PARTIALGROUND); }

void SV_PickChaseDirection(Edict* actor, Edict* enemy, float distance)
{
    EntityFields* v = actor->v;
    // In 64 bits: a yaw past the int range saturates, and its multiple of 45 would not fit.
    const float olddir = Math_WrapAngle(static_cast<float>(int64_t{PR_FloatToInt(v->ideal_yaw / 45)} * 45));
    const float turnaround = Math_WrapAngle(olddir - 180);

    // Every step and the blocked function run game code, which may remove the actor. Early in a
    // level a spawn in that code takes the slot at once, so the chase ends as soon as the actor
    // is gone rather than going on with whatever holds its slot now.
    const unsigned frees = actor->frees;
    auto gone = [&] { return actor->frees != frees; };
    // Every step but the last one skips turning round on the spot. True ends the chase.
    auto Try = [&](float yaw) {
        return yaw != SV_NO_DIRECTION && yaw != turnaround && (SV_StepTowardYaw(actor, yaw, distance) || gone());
    };

    const float dx = enemy->v->origin[0] - v->origin[0];
    const float dy = enemy->v->origin[1] - v->origin[1];
    float d1 = dx > 10 ? 0 : dx < -10 ? 180 : SV_NO_DIRECTION;
    float d2 = dy < -10 ? 270 : dy > 10 ? 90 : SV_NO_DIRECTION;

    if (d1 != SV_NO_DIRECTION && d2 != SV_NO_DIRECTION) {
        // The enemy lies diagonally: the quadrant picks the candidates.
        const int quadrant = d1 == 0 ? (d2 == 90 ? 0 : 1) : (d2 == 90 ? 2 : 3);
        static constexpr float narrow[4] = {23, 337, 157, 203};
        static constexpr float diagonal[4] = {45, 315, 135, 225};
        static constexpr float wide[4] = {67, 293, 113, 247};
        static constexpr float random_base[4] = {22, 293, 113, 203};
        static constexpr float random_scale[4] = {0.0013733329f, 0.0013428144f, 0.0013428144f, 0.0013428144f};
        if (mod_smartroute.value > 2 && Try(narrow[quadrant])) return;
        if (Try(diagonal[quadrant])) return;
        if (mod_smartroute.value != 0) {
            if (Try(wide[quadrant])) return;
            const float r = static_cast<float>(Platform_Random());
            if (Try(random_base[quadrant] + r * random_scale[quadrant])) return;
        }
    }

    // Along the axes, the larger offset first (or by chance).
    const bool by_chance = Platform_Random() & 1;
    if (by_chance || std::fabs(std::trunc(dy)) > std::fabs(std::trunc(dx))) {
        const float swap = d1;
        d1 = d2;
        d2 = swap;
    }
    if (Try(d1)) return;
    if (Try(d2)) return;

    // The game program may know a way round: it reads the two axis directions and leaves its
    // proposal in the z of trace_plane_normal.
    if (mod_smartroute.value != 0 && v->blocked) {
        pr_global_struct->self = EDICT_TO_PROG(actor);
        pr_global_struct->trace_plane_normal[0] = 0;
        pr_global_struct->trace_plane_normal[1] = d1;
        pr_global_struct->trace_plane_normal[2] = d2;
        PR_ExecuteProgram(v->blocked);
        if (gone()) return;
        pr_global_struct->self = EDICT_TO_PROG(actor);
        if (SV_StepTowardYaw(actor, pr_global_struct->trace_plane_normal[2], distance) || gone()) return;
    }

    if (Try(olddir)) return;

    if (Platform_Random() & 1) {
        for (int yaw = 0; yaw <= 315; yaw += 22)
            if (Try(static_cast<float>(yaw))) return;
    } else {
        for (int yaw = 315; yaw >= 0; yaw -= 22)
            if (Try(static_cast<float>(yaw))) return;
    }

    if (turnaround != SV_NO_DIRECTION && (SV_StepTowardYaw(actor, turnaround, distance) || gone())) return;

    v->ideal_yaw = olddir;
    if (!SV_TestFloorUnder(actor)) SV_MarkPartialGround(actor);
}

bool SV_WithinReach(Edict* ent, Edict* goal, float distance)
{
    for (int i = 0; i < 3; ++i) {
        if (goal->v->absmin[i] > ent->v->absmax[i] + distance) return false;
        if (goal->v->absmax[i] < ent->v->absmin[i] - distance) return false;
    }
    return true;
}

void SV_MoveToGoalBuiltin()
{
    Edict* ent = PROG_TO_EDICT(pr_global_struct->self);
    Edict* goal = PROG_TO_EDICT(ent->v->goalentity);
    const float distance = G_FLOAT(OFS_PARM0);

    if (!(Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        G_FLOAT(OFS_RETURN) = 0;
        return;
    }
    if (PROG_TO_EDICT(ent->v->enemy) != EDICT_NUM(0) && SV_WithinReach(ent, goal, distance)) return;

    // Touch functions run during the steps: the calling function and self must survive them.
    ProgsFunction* saved_function = pr_xfunction;
    const int32_t saved_self = pr_global_struct->self;
    // A step's touch functions may remove the monster: no chase is then left to pick.
    const unsigned frees = ent->frees;
    bool chase = (Platform_Random() & 3) == 1;
    if (!chase) chase = !SV_StepTowardYaw(ent, ent->v->ideal_yaw, distance) && ent->frees == frees;
    if (chase) SV_PickChaseDirection(ent, goal, distance);
    pr_xfunction = saved_function;
    pr_global_struct->self = saved_self;
}
