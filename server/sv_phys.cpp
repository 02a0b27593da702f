#include "server/sv_phys.h"

#include "client/cl_trace.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "models/model.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/sv_walk.h"
#include "server/world.h"
#include "sound/sound.h"

#include <cmath>
#include <cstring>

namespace {

float FrameTime() { return static_cast<float>(Host_FrameTime); }

int MoveType(const Edict* e) { return PR_FloatToInt(e->v->movetype); }
int Flags(const Edict* e) { return PR_FloatToInt(e->v->flags); }
void ClearFlag(Edict* e, int flag) { e->v->flags = static_cast<float>(Flags(e) & ~flag); }

bool IsZero(const Vec3 v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// v += scale * d
void AddScaled(float* v, const float* d, float scale)
{
    for (int i = 0; i < 3; ++i) v[i] += scale * d[i];
}

Edict* World() { return server_level.edicts; }

// An entity held in a field: a value that names no edict is the program's fault, never a
// read outside the edicts.
Edict* FieldEdict(int32_t reference)
{
    if (!PR_IsEntityReference(reference)) Host_Error("bad entity reference %i", reference);
    return PROG_TO_EDICT(reference);
}

void RunFunction(func_t function, Edict* self, Edict* other, double time)
{
    pr_global_struct->time = static_cast<float>(time);
    pr_global_struct->self = EDICT_TO_PROG(self);
    if (other) pr_global_struct->other = EDICT_TO_PROG(other);
    PR_ExecuteProgram(function);
}

// The pushers' working lists live on the stack of one move.
struct MovedEntity {
    Edict* ent;
    unsigned frees;  // the slot's count of frees when it was recorded
    Vec3 origin;
    bool turned;  // it rode the turn, so an undone turn turns it back
};

// Whether a pusher of this movetype carries the entity at all.
bool PushedByPushers(const Edict* check)
{
    const int movetype = MoveType(check);
    return movetype != MOVETYPE_NONE && movetype != MOVETYPE_PUSH && movetype != MOVETYPE_NOCLIP &&
           movetype != MOVETYPE_FOLLOW_ROTATING;
}

// A box with a coordinate that is not a number overlaps nothing: a pusher at no place would
// otherwise push, and be blocked by, every edict stuck anywhere in the level.
bool BoxesOverlap(const Edict* check, const Vec3 mins, const Vec3 maxs)
{
    for (int i = 0; i < 3; ++i)
        if (!(check->v->absmin[i] < maxs[i] && check->v->absmax[i] > mins[i])) return false;
    return true;
}

bool PusherSolidPushes(int solid)
{
    return solid == SOLID_BBOX || solid == SOLID_SLIDEBOX || solid == SOLID_BSP || solid == SOLID_CORPSE;
}

// The shared body of both pusher moves. `push_for` gives the move for one entity; `turn` is
// the rotation given to entities that ride along (null for a translation). A blocked move is
// undone: `undo_pusher` puts the pusher's own origin or angles back.
template <typename PushFor, typename UndoPusher>
void PushEntities(Edict* pusher, float movetime, const Vec3 mins, const Vec3 maxs, const float* turn, PushFor push_for,
                  UndoPusher undo_pusher)
{
    MovedEntity moved[MAX_EDICTS];
    int num_moved = 0;
    const int32_t pusher_ref = EDICT_TO_PROG(pusher);
    // The touch functions and the blocked function a push runs may remove the pusher or an
    // entity it moved, and early in a level a spawn takes such a slot at once: nothing of the
    // move is written to a slot that holds another edict by then.
    const unsigned pusher_frees = pusher->frees;
    auto pusher_gone = [&] { return pusher->frees != pusher_frees; };

    for (int e = 1; e < server_level.num_edicts; ++e) {
        Edict* check = EDICT_NUM(e);
        if (check->free || !PushedByPushers(check)) continue;

        const bool riding = (Flags(check) & FL_ONGROUND) && check->v->groundentity == pusher_ref;
        if (!riding) {
            if (!BoxesOverlap(check, mins, maxs)) continue;
            if (!SV_TestEntityPosition(check)) continue;
        }
        if (MoveType(check) != MOVETYPE_WALK) ClearFlag(check, FL_ONGROUND);

        Vec3 check_origin;
        memcpy(check_origin, check->v->origin, sizeof(Vec3));
        const unsigned check_frees = check->frees;
        MovedEntity* record = nullptr;
        if (num_moved < MAX_EDICTS) {
            record = &moved[num_moved++];
            record->ent = check;
            record->frees = check_frees;
            memcpy(record->origin, check->v->origin, sizeof(Vec3));
            record->turned = false;
        }

        const float saved_solid = pusher->v->solid;
        if (!PusherSolidPushes(PR_FloatToInt(saved_solid))) continue;
        Vec3 move;
        push_for(check, move);
        pusher->v->solid = SOLID_NOT;
        SV_PushEntityBy(check, move);
        if (pusher_gone()) return;
        // A turning pusher always comes back as a brush model, whatever it was before.
        pusher->v->solid = turn ? static_cast<float>(SOLID_BSP) : saved_solid;
        if (check->frees != check_frees) continue;

        if (!SV_TestEntityPosition(check)) {
            if (turn) {
                AddScaled(check->v->angles, turn, 1);
                if (record) record->turned = true;
            }
            continue;
        }
        // Blocked. A point-sized entity is left as it is; a non-solid one is taken for a
        // corpse and flattened so that it no longer blocks.
        if (check->v->mins[0] == check->v->maxs[0]) continue;
        const int solid = PR_FloatToInt(check->v->solid);
        if (solid == SOLID_NOT || solid == SOLID_TRIGGER) {
            check->v->mins[0] = check->v->mins[1] = 0;
            memcpy(check->v->maxs, check->v->mins, sizeof(Vec3));
            continue;
        }

        memcpy(check->v->origin, check_origin, sizeof(Vec3));
        SV_LinkEdict(check, true);
        if (pusher_gone()) return;
        undo_pusher();
        SV_LinkEdict(pusher, false);
        pusher->v->ltime -= movetime;
        if (pusher->v->blocked) {
            pr_global_struct->self = pusher_ref;
            pr_global_struct->other = EDICT_TO_PROG(check);
            PR_ExecuteProgram(pusher->v->blocked);
        }
        for (int k = 0; k < num_moved; ++k) {
            Edict* m = moved[k].ent;
            if (m->frees != moved[k].frees) continue;
            memcpy(m->v->origin, moved[k].origin, sizeof(Vec3));
            // Only what turned is turned back: the blocker, a flattened corpse or a point-sized
            // entity never took the turn.
            if (turn && moved[k].turned) AddScaled(m->v->angles, turn, -1);
            SV_LinkEdict(m, false);
        }
        return;
    }
}

// The attraction strength of movetypes 13, 14 and 16.
void Pull(Edict* ent, const Vec3 target)
{
    const float strength = SV_MagnetFactor(ent) * FrameTime();
    for (int i = 0; i < 3; ++i) ent->v->velocity[i] += (target[i] - ent->v->origin[i]) * strength;
}

void PlayerFrameEnd(Edict* ent)
{
    if (ent->free) return;
    SV_LinkEdict(ent, true);
    RunFunction(pr_global_struct->PlayerPostThink, ent, nullptr, server_level.time);
}

}  // namespace

float SV_FixedFieldWord(const Edict* ent, int word)
{
    if (!progs || progs->entityfields <= word || word >= pr_entity_fields) return 0;
    return reinterpret_cast<const ProgsWord*>(ent->v)[word].f;
}

float SV_MagnetFactor(const Edict* ent) { return SV_FixedFieldWord(ent, 111); }

bool SV_RunDueThink(Edict* ent)
{
    double t = ent->v->nextthink;
    if (t <= 0 || t > server_level.time + Host_FrameTime) return true;
    if (t < server_level.time) t = server_level.time;
    ent->v->nextthink = 0;
    // A think that removes its edict may spawn another into the slot at once (early in a level):
    // that one is not the edict whose frame this is.
    const unsigned frees = ent->frees;
    RunFunction(ent->v->think, ent, World(), t);
    return ent->frees == frees;
}

void SV_LimitVelocity(Edict* ent)
{
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(ent->v->velocity[i])) {
            Console_Printf("Got a NaN velocity on %s\n", PR_PeekString(ent->v->classname));
            ent->v->velocity[i] = 0;
        }
        if (!std::isfinite(ent->v->origin[i])) {
            Console_Printf("Got a NaN origin on %s\n", PR_PeekString(ent->v->classname));
            ent->v->origin[i] = 0;
        }
    }
    const float* v = ent->v->velocity;
    const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (length > sv_maxvelocity.value && length > 0) {
        const double scale = sv_maxvelocity.value / length;
        for (int i = 0; i < 3; ++i) ent->v->velocity[i] = static_cast<float>(ent->v->velocity[i] * scale);
    }
}

void SV_ApplyGravity(Edict* ent)
{
    float factor = 1;
    if (const ProgsWord* g = ED_OptionalField(ent, pr_optional.gravity); g && g->f != 0) factor = g->f;
    ent->v->velocity[2] -= factor * sv_gravity.value * FrameTime();
}

void SV_TouchPair(Edict* ent, Edict* other)
{
    const int32_t saved_self = pr_global_struct->self;
    const int32_t saved_other = pr_global_struct->other;

    const unsigned frees = ent->frees;
    const unsigned other_frees = other->frees;
    if (ent->v->touch && ent->v->solid != SOLID_NOT)
        RunFunction(ent->v->touch, ent, other, server_level.time);
    // Removed by the first touch, either side touches nothing more: early in a level a spawn
    // there takes the slot at once, and the other's touch would run between newcomer and edict.
    if (ent->frees == frees && other->frees == other_frees && other->v->touch && other->v->solid != SOLID_NOT)
        RunFunction(other->v->touch, other, ent, server_level.time);

    if (extra_fx.value != 0 && MoveType(ent) != MOVETYPE_NONE && MoveType(other) != MOVETYPE_NONE &&
        !(Flags(ent) & (FL_ONGROUND | FL_CLIENT | FL_INWATER | FL_NOTARGET)) &&
        !(PR_FloatToInt(ent->v->solid) & 1) && !(PR_FloatToInt(other->v->solid) & 1)) {
        const float* a = ent->v->velocity;
        const float* b = other->v->velocity;
        if (PR_FloatToInt(a[0] + a[1] + a[2] + b[0] + b[1] + b[2]) > 0) {
            Vec3 mid;
            for (int i = 0; i < 3; ++i) mid[i] = (ent->v->origin[i] + other->v->origin[i]) * 0.5f;
            Particle_DustPuff(mid);
            Particle_DustPuff(ent->v->origin);
            Particle_DustPuff(other->v->origin);
            if (!strcmp(PR_PeekString(ent->v->classname), "spike")) {
                const char* sample = "weapons/tink1.wav";
                if (Platform_Random() % 5 == 0) {
                    const int r = Platform_Random() & 3;
                    sample = r == 1 ? "weapons/ric1.wav" : r == 2 ? "weapons/ric2.wav" : "weapons/ric3.wav";
                }
                S_StartSound(-1, 0, S_RegisterEffect(sample), ent->v->origin, 1, 1);
            }
        }
    }

    pr_global_struct->self = saved_self;
    pr_global_struct->other = saved_other;
}

TraceResult SV_PushEntityBy(Edict* ent, const Vec3 move)
{
    Vec3 end;
    for (int i = 0; i < 3; ++i) end[i] = ent->v->origin[i] + move[i];
    int type = MOVE_NORMAL;
    const int solid = PR_FloatToInt(ent->v->solid);
    if (MoveType(ent) == MOVETYPE_FLYMISSILE) type = MOVE_MISSILE;
    else if (solid == SOLID_NOT || solid == SOLID_TRIGGER) type = MOVE_NOMONSTERS;

    const TraceResult trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, end, type, ent);
    memcpy(ent->v->origin, trace.endpos, sizeof(Vec3));
    const unsigned frees = ent->frees;
    SV_LinkEdict(ent, true);
    // A trigger that removed it leaves nothing to touch what it ran into: not the removed edict,
    // nor one a spawn there put into its slot.
    if (trace.ent && ent->frees == frees) SV_TouchPair(ent, trace.ent);
    return trace;
}

// ---- Pushers

void SV_RunPusher(Edict* pusher)
{
    const float frametime = FrameTime();
    const float old_ltime = pusher->v->ltime;
    const float think_time = pusher->v->nextthink;
    float movetime = frametime;
    if (think_time < old_ltime + frametime) {
        movetime = think_time - old_ltime;
        if (movetime < 0) movetime = 0;
    }

    const unsigned frees = pusher->frees;
    if (strcmp(PR_PeekString(pusher->v->classname), "misc_teleporttrain") && !IsZero(pusher->v->avelocity))
        SV_RotatePusher(pusher, frametime);
    else if (movetime)
        SV_MovePusher(pusher, movetime);
    // Removed by what its push set off, it arrives nowhere: the removed edict keeps its think,
    // and a spawn may have put a newcomer into its slot.
    if (pusher->frees != frees) return;

    if (think_time > old_ltime && think_time <= pusher->v->ltime) {
        pusher->v->nextthink = 0;
        RunFunction(pusher->v->think, pusher, World(), server_level.time);
    }
}

// A pusher's move or turn this frame from its speed; false when it has none to make. A step
// that is not a number is none: every entity riding along would take it into its own origin or
// angles.
static bool PusherStep(const Vec3 speed, float movetime, Vec3 step)
{
    bool makes = !IsZero(speed);
    for (int i = 0; i < 3; ++i) {
        step[i] = speed[i] * movetime;
        if (!std::isfinite(step[i])) makes = false;
    }
    return makes;
}

void SV_MovePusher(Edict* pusher, float movetime)
{
    Vec3 move, mins, maxs, saved_origin;
    if (!PusherStep(pusher->v->velocity, movetime, move)) {
        pusher->v->ltime += movetime;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        mins[i] = pusher->v->absmin[i] + move[i];
        maxs[i] = pusher->v->absmax[i] + move[i];
    }
    memcpy(saved_origin, pusher->v->origin, sizeof(Vec3));
    AddScaled(pusher->v->origin, move, 1);
    pusher->v->ltime += movetime;
    SV_LinkEdict(pusher, false);

    PushEntities(
        pusher, movetime, mins, maxs, nullptr, [&](Edict*, float* out) { memcpy(out, move, sizeof(Vec3)); },
        [&] { memcpy(pusher->v->origin, saved_origin, sizeof(Vec3)); });
}

void SV_RotatePusher(Edict* pusher, float movetime)
{
    Vec3 amove, back, forward, right, up, saved_angles;
    if (!PusherStep(pusher->v->avelocity, movetime, amove)) {
        pusher->v->ltime += movetime;
        return;
    }
    for (int i = 0; i < 3; ++i) back[i] = -amove[i];
    Math_AnglesToVectors(back, forward, right, up);
    memcpy(saved_angles, pusher->v->angles, sizeof(Vec3));
    AddScaled(pusher->v->angles, amove, 1);
    pusher->v->ltime += movetime;
    SV_LinkEdict(pusher, false);

    Vec3 mins, maxs;
    memcpy(mins, pusher->v->absmin, sizeof(Vec3));
    memcpy(maxs, pusher->v->absmax, sizeof(Vec3));
    PushEntities(
        pusher, movetime, mins, maxs, amove,
        [&](Edict* check, float* out) {
            Vec3 org;
            for (int i = 0; i < 3; ++i) org[i] = check->v->origin[i] - pusher->v->origin[i];
            const Vec3 org2 = {Math_DotProduct(org, forward), -Math_DotProduct(org, right), Math_DotProduct(org, up)};
            for (int i = 0; i < 3; ++i) out[i] = org2[i] - org[i];
        },
        [&] { memcpy(pusher->v->angles, saved_angles, sizeof(Vec3)); });
}

// ---- Other movetypes

void SV_RunNoclip(Edict* ent)
{
    if (!SV_RunDueThink(ent)) return;
    const float frametime = FrameTime();
    AddScaled(ent->v->angles, ent->v->avelocity, frametime);
    AddScaled(ent->v->origin, ent->v->velocity, frametime);
    SV_LinkEdict(ent, false);
}

void SV_RunTossed(Edict* ent)
{
    if (!SV_RunDueThink(ent)) return;
    if (Flags(ent) & FL_ONGROUND) return;

    SV_LimitVelocity(ent);
    const int movetype = MoveType(ent);
    if (movetype != MOVETYPE_FLY && movetype != MOVETYPE_FLYMISSILE && movetype != MOVETYPE_BOUNCE_NOGRAVITY)
        SV_ApplyGravity(ent);

    const float frametime = FrameTime();
    AddScaled(ent->v->angles, ent->v->avelocity, frametime);
    Vec3 move;
    for (int i = 0; i < 3; ++i) move[i] = ent->v->velocity[i] * frametime;
    const unsigned frees = ent->frees;
    const TraceResult trace = SV_PushEntityBy(ent, move);
    // A touch that removed it ends its move, whatever a spawn has put into its slot since.
    if (trace.fraction == 1 || ent->frees != frees) return;

    const float overbounce = movetype == MOVETYPE_BOUNCE ? 1.5f : 1.0f;
    SV_DeflectVelocity(ent->v->velocity, trace.plane.normal, ent->v->velocity, overbounce);

    if (trace.plane.normal[2] > 0.7f && (ent->v->velocity[2] < 60 || movetype != MOVETYPE_BOUNCE)) {
        ent->v->flags = static_cast<float>(Flags(ent) | FL_ONGROUND);
        ent->v->groundentity = EDICT_TO_PROG(trace.ent);
        memset(ent->v->velocity, 0, sizeof(Vec3));
        memset(ent->v->avelocity, 0, sizeof(Vec3));
    }
    SV_UpdateWaterTransition(ent);
}

void SV_RunStepper(Edict* ent)
{
    if (!(Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        const bool hitsound = ent->v->velocity[2] < sv_gravity.value * -0.1f;
        SV_ApplyGravity(ent);
        SV_LimitVelocity(ent);
        const unsigned frees = ent->frees;
        SV_FlyMove(ent, FrameTime(), nullptr);
        if (ent->frees != frees) return;  // removed by a touch, its slot perhaps taken again
        SV_LinkEdict(ent, true);
        if (ent->frees != frees) return;  // or by a trigger it landed in
        if ((Flags(ent) & FL_ONGROUND) && hitsound) {
            SV_StartSound(ent, 0, "demon/dland2.wav", 255, 1);
            if (extra_fx.value > 1) {
                const Vec3 puff = {ent->v->origin[0], ent->v->origin[1], ent->v->origin[2] + 16};
                Particle_DustPuff(puff);
            }
        }
    }
    if (!SV_RunDueThink(ent)) return;
    SV_UpdateWaterTransition(ent);
}

void SV_UpdateWaterTransition(Edict* ent)
{
    const int contents = CL_WorldPointContents(ent->v->origin);
    if (ent->v->watertype == 0) {
        ent->v->watertype = static_cast<float>(contents);
        ent->v->waterlevel = 1;
        return;
    }
    if (contents < CONTENTS_SOLID) {
        if (ent->v->watertype == CONTENTS_EMPTY) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        ent->v->watertype = static_cast<float>(contents);
        ent->v->waterlevel = 1;
    } else {
        if (ent->v->watertype != CONTENTS_EMPTY) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        ent->v->watertype = CONTENTS_EMPTY;
        ent->v->waterlevel = static_cast<float>(contents);
    }
}

void SV_FollowRotating(Edict* ent)
{
    if (!SV_RunDueThink(ent)) return;
    Edict* aim = FieldEdict(ent->v->aiment);
    const float* punch = ent->v->punchangle;
    const float* aim_angles = aim->v->angles;
    if (aim_angles[0] != punch[0] || aim_angles[1] != punch[1] || aim_angles[2] != punch[2]) {
        Vec3 f1, r1, u1, f2, r2, u2;
        const Vec3 a1 = {-punch[0], punch[1], punch[2]};
        Math_AnglesToVectors(a1, f1, r1, u1);
        const float* ofs = ent->v->view_ofs;
        Vec3 v;
        for (int i = 0; i < 3; ++i) v[i] = f1[i] * ofs[0] + r1[i] * ofs[1] + u1[i] * ofs[2];
        const Vec3 a2 = {-aim_angles[0], aim_angles[1], aim_angles[2]};
        Math_AnglesToVectors(a2, f2, r2, u2);
        ent->v->origin[0] = Math_DotProduct(v, f2) + aim->v->origin[0];
        ent->v->origin[1] = Math_DotProduct(v, r2) + aim->v->origin[1];
        ent->v->origin[2] = Math_DotProduct(v, u2) + aim->v->origin[2];
    } else {
        for (int i = 0; i < 3; ++i) ent->v->origin[i] = aim->v->origin[i] + ent->v->view_ofs[i];
    }
    for (int i = 0; i < 3; ++i) ent->v->angles[i] = aim_angles[i] + ent->v->v_angle[i];
    SV_LinkEdict(ent, true);
}

void SV_FollowFixed(Edict* ent)
{
    if (!SV_RunDueThink(ent)) return;
    Edict* aim = FieldEdict(ent->v->aiment);
    for (int i = 0; i < 3; ++i) ent->v->origin[i] = aim->v->origin[i] + ent->v->view_ofs[i];
    SV_LinkEdict(ent, true);
}

void SV_PullTowardPoint(Edict* ent) { Pull(ent, ent->v->movedir); }

void SV_PullTowardAiment(Edict* ent)
{
    const Edict* aim = FieldEdict(ent->v->aiment);
    Vec3 target;
    memcpy(target, aim->v->origin, sizeof(Vec3));
    Pull(ent, target);
}

void SV_ProbeWallWalk(Edict* player)
{
    float* dir = player->v->movedir;
    if (IsZero(dir)) dir[2] = 100;
    const Model* world = server_level.worldmodel;
    if (!world) return;

    TraceResult trace = {};
    trace.fraction = 1;
    trace.allsolid = 1;
    Vec3 end;
    for (int i = 0; i < 3; ++i) end[i] = player->v->origin[i] + dir[i];
    memcpy(trace.endpos, end, sizeof(Vec3));
    const Hull* hull = &world->hulls[0];
    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, player->v->origin, end, &trace);
    if (trace.fraction < 1) {
        const float* n = trace.plane.normal;
        dir[0] = -100 * n[0];
        dir[1] = -100 * n[1];
        dir[2] = -100 * n[2] + 10;
        Console_Printf(" %f %f %f vec\n", dir[0], dir[1], dir[2]);
        ClearFlag(player, FL_ONGROUND);
    }
}

// ---- The frame

void SV_Physics_client(Edict* ent, int n)
{
    if (n < 1 || n > server_session.maxclients || !server_session.clients[n - 1].active) return;

    RunFunction(pr_global_struct->PlayerPreThink, ent, nullptr, server_level.time);
    SV_LimitVelocity(ent);

    const float frametime = FrameTime();
    const int movetype = MoveType(ent);
    switch (movetype) {
    case MOVETYPE_NONE:
        if (!SV_RunDueThink(ent)) return;
        break;
    case MOVETYPE_WALK:
        if (!SV_RunDueThink(ent)) return;
        if (!SV_UpdateWaterLevel(ent) && !(Flags(ent) & FL_WATERJUMP)) SV_ApplyGravity(ent);
        SV_FreeStuckPlayer(ent);
        SV_StepWalkMove(ent);
        break;
    case MOVETYPE_FLY:
        if (!SV_RunDueThink(ent)) return;
        SV_FlyMove(ent, frametime, nullptr);
        break;
    case MOVETYPE_TOSS:
    case MOVETYPE_BOUNCE:
        SV_RunTossed(ent);
        break;
    case MOVETYPE_NOCLIP:
        if (!SV_RunDueThink(ent)) return;
        AddScaled(ent->v->origin, ent->v->velocity, frametime);
        break;
    case MOVETYPE_WALLWALK:
        if (!SV_RunDueThink(ent)) return;
        SV_ProbeWallWalk(ent);
        if (!SV_UpdateWaterLevel(ent) && !(Flags(ent) & FL_WATERJUMP)) SV_PullTowardPoint(ent);
        SV_ApplyGravity(ent);
        SV_FreeStuckPlayer(ent);
        SV_StepWalkMove(ent);
        break;
    default:
        System_Error("SV_Physics_client: bad movetype %i", movetype);
    }
    PlayerFrameEnd(ent);
}

void SV_Physics()
{
    pr_global_struct->self = EDICT_TO_PROG(World());
    pr_global_struct->other = EDICT_TO_PROG(World());
    pr_global_struct->time = static_cast<float>(server_level.time);
    PR_ExecuteProgram(pr_global_struct->StartFrame);

    for (int i = 0; i < server_level.num_edicts; ++i) {
        Edict* ent = EDICT_NUM(i);
        if (ent->free) continue;
        if (pr_global_struct->force_retouch) {
            // A trigger the retouch runs may remove the edict: it has no physics left this
            // frame, and a spawn that took its slot at once is one of the frame's newcomers.
            const unsigned frees = ent->frees;
            SV_LinkEdict(ent, true);
            if (ent->frees != frees) continue;
        }

        if (i > 0 && i <= server_session.maxclients) {
            SV_Physics_client(ent, i);
            continue;
        }
        const int movetype = MoveType(ent);
        switch (movetype) {
        case MOVETYPE_NONE: SV_RunDueThink(ent); break;
        case MOVETYPE_WALK:
            if (!SV_RunDueThink(ent)) break;
            if (!SV_UpdateWaterLevel(ent) && !(Flags(ent) & FL_WATERJUMP)) SV_ApplyGravity(ent);
            SV_FreeStuckPlayer(ent);
            {
                const unsigned frees = ent->frees;
                SV_StepWalkMove(ent);
                // The walk's slides move the origin without linking it; a player is linked at
                // the end of its frame, any other walker here, or it would be met where it was.
                // A walker its touches removed is not: its slot may hold a new edict by now.
                if (ent->frees == frees) SV_LinkEdict(ent, true);
            }
            break;
        case MOVETYPE_STEP: SV_RunStepper(ent); break;
        case MOVETYPE_PUSH: SV_RunPusher(ent); break;
        case MOVETYPE_NOCLIP: SV_RunNoclip(ent); break;
        case MOVETYPE_FLY:
        case MOVETYPE_TOSS:
        case MOVETYPE_FLYMISSILE:
        case MOVETYPE_BOUNCE:
        case MOVETYPE_BOUNCE_NOGRAVITY: SV_RunTossed(ent); break;
        case MOVETYPE_FOLLOW_ROTATING: SV_FollowRotating(ent); break;
        case MOVETYPE_ATTRACT_POINT:
            if (!SV_RunDueThink(ent)) break;
            SV_PullTowardPoint(ent);
            SV_RunTossed(ent);
            break;
        case MOVETYPE_ATTRACT_AIMENT:
            if (!SV_RunDueThink(ent)) break;
            SV_PullTowardAiment(ent);
            SV_RunTossed(ent);
            break;
        case MOVETYPE_FOLLOW_FIXED: SV_FollowFixed(ent); break;
        default: Host_Error("SV_Physics: bad movetype %i", movetype);
        }
    }

    if (pr_global_struct->force_retouch) pr_global_struct->force_retouch -= 1;
    server_level.time += Host_FrameTime;
}
