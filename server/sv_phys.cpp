#include "server/sv_phys.h"

#include "core/host.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"

// The frame skeleton: the game's StartFrame, think functions, the still movetypes and the time.
// not built yet: every moving movetype, moving and rotating pushers, and the player's moves
// other than movetype 0.

namespace {

constexpr int kMoveNone = 0;
constexpr int kMovePush = 7;

void RunThinkFunction(Edict* e, float time)
{
    e->v->nextthink = 0;
    pr_global_struct->time = time;
    pr_global_struct->self = EDICT_TO_PROG(e);
    pr_global_struct->other = EDICT_TO_PROG(server_level.edicts);
    PR_ExecuteProgram(e->v->think);
}

}  // namespace

void SV_RunPusher(Edict* e)
{
    const float frametime = static_cast<float>(Host_FrameTime);
    const float old_ltime = e->v->ltime;
    const float think_time = e->v->nextthink;
    float move_time = frametime;
    if (think_time < old_ltime + frametime) {
        move_time = think_time - old_ltime;
        if (move_time < 0) move_time = 0;
    }
    // not built yet: translation and rotation; a pusher's local time still runs.
    e->v->ltime += move_time;
    if (think_time > old_ltime && think_time <= e->v->ltime) RunThinkFunction(e, static_cast<float>(server_level.time));
}

void SV_Physics_client(Edict* e, int n)
{
    if (!server_session.clients[n - 1].active) return;
    pr_global_struct->time = static_cast<float>(server_level.time);
    pr_global_struct->self = EDICT_TO_PROG(e);
    PR_ExecuteProgram(pr_global_struct->PlayerPreThink);
    const int movetype = PR_FloatToInt(e->v->movetype);
    if (movetype != kMoveNone) System_Error("SV_Physics_client: bad movetype %i", movetype);
    if (!SV_RunDueThink(e)) return;
    SV_LinkEdict(e, true);
    pr_global_struct->time = static_cast<float>(server_level.time);
    pr_global_struct->self = EDICT_TO_PROG(e);
    PR_ExecuteProgram(pr_global_struct->PlayerPostThink);
}

bool SV_RunDueThink(Edict* e)
{
    float t = e->v->nextthink;
    if (t <= 0 || t > server_level.time + Host_FrameTime) return true;
    if (t < server_level.time) t = static_cast<float>(server_level.time);
    RunThinkFunction(e, t);
    return !e->free;
}

void SV_Physics()
{
    pr_global_struct->self = EDICT_TO_PROG(server_level.edicts);
    pr_global_struct->other = EDICT_TO_PROG(server_level.edicts);
    pr_global_struct->time = static_cast<float>(server_level.time);
    PR_ExecuteProgram(pr_global_struct->StartFrame);

    for (int i = 0; i < server_level.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (e->free) continue;
        if (pr_global_struct->force_retouch) SV_LinkEdict(e, true);
        if (i > 0 && i <= server_session.maxclients) {
            SV_Physics_client(e, i);
            continue;
        }
        const int movetype = PR_FloatToInt(e->v->movetype);
        if (movetype == kMoveNone)
            SV_RunDueThink(e);
        else if (movetype == kMovePush)
            SV_RunPusher(e);
        else
            Host_Error("SV_Physics: bad movetype %i", movetype);
    }

    if (pr_global_struct->force_retouch) pr_global_struct->force_retouch -= 1;
    server_level.time += Host_FrameTime;
}
