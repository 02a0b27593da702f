#include "server/sv_user.h"

#include "core/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "server/sv_host.h"
#include "core/keys.h"
#include "core/message.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/world.h"

#include <cmath>
#include <cstring>

namespace {

// The commands a remote client may run on the server.
const char* const kClientCommands[] = {
    "status", "god",   "notarget", "fly",   "name",  "noclip",   "say",  "say_team", "tell", "color",
    "kill",   "pause", "spawn",    "begin", "kick",  "prespawn", "ping", "give",     "ban",  "bcexec",
};
static_assert(sizeof(kClientCommands) / sizeof(kClientCommands[0]) == 20);

float FrameTime() { return static_cast<float>(Host_FrameTime); }
int Flags(const Edict* e) { return PR_FloatToInt(e->v->flags); }

Edict* CurrentPlayer() { return server_current_client ? server_current_client->edict : nullptr; }

const Vec3 kPointBox = {0, 0, 0};

// What one think works with: the client's move and the wish derived from it.
struct Think {
    Edict* player;
    MoveCommand cmd;
    bool onground;
    Vec3 wishdir;
    float wishspeed;
};

void DecayPunchAngle(Edict* player)
{
    float* punch = player->v->punchangle;
    float length = Math_NormalizeVector(punch);
    length -= 10 * FrameTime();
    if (length < 0) length = 0;
    for (int i = 0; i < 3; ++i) punch[i] *= length;
}

void SV_FinishWaterJump(Edict* player)
{
    EntityFields* v = player->v;
    if (server_level.time > v->teleport_time || v->waterlevel == 0) {
        v->flags = static_cast<float>(Flags(player) & ~FL_WATERJUMP);
        v->teleport_time = 0;
    }
    v->velocity[0] = v->movedir[0];
    v->velocity[1] = v->movedir[1];
}

void SV_SwimMove(Think& t)
{
    EntityFields* v = t.player->v;
    Vec3 forward, right, up;
    Math_AnglesToVectors(v->v_angle, forward, right, up);
    Vec3 wishvel;
    for (int i = 0; i < 3; ++i) wishvel[i] = forward[i] * t.cmd.forwardmove + right[i] * t.cmd.sidemove;
    if (t.cmd.forwardmove == 0 && t.cmd.sidemove == 0 && t.cmd.upmove == 0)
        wishvel[2] -= 60;  // sinking
    else
        wishvel[2] += t.cmd.upmove;

    float wishspeed = std::sqrt(Math_DotProduct(wishvel, wishvel));
    if (wishspeed > sv_maxspeed.value) {
        for (float& c : wishvel) c *= sv_maxspeed.value / wishspeed;
        wishspeed = sv_maxspeed.value;
    }
    wishspeed *= 0.7f;

    // Water friction.
    const float speed = std::sqrt(Math_DotProduct(v->velocity, v->velocity));
    float newspeed = 0;
    if (speed != 0) {
        newspeed = speed - FrameTime() * speed * sv_friction.value;
        if (newspeed < 0) newspeed = 0;
        for (float& c : v->velocity) c *= newspeed / speed;
    }

    if (wishspeed == 0) return;
    const float addspeed = wishspeed - newspeed;
    if (addspeed <= 0) return;
    Math_NormalizeVector(wishvel);
    float accelspeed = sv_accelerate.value * wishspeed * FrameTime();
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; ++i) v->velocity[i] += accelspeed * wishvel[i];
}

void SV_GroundFriction(Think& t)
{
    EntityFields* v = t.player->v;
    float* velocity = v->velocity;
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
    if (speed == 0) return;

    // Slide harder toward a ledge: no floor within 34 units below a point 16 ahead.
    Vec3 start, stop;
    start[0] = stop[0] = v->origin[0] + velocity[0] / speed * 16;
    start[1] = stop[1] = v->origin[1] + velocity[1] / speed * 16;
    start[2] = v->origin[2] + v->mins[2];
    stop[2] = start[2] - 34;
    const TraceResult trace = SV_TraceMove(start, kPointBox, kPointBox, stop, MOVE_NOMONSTERS, t.player);
    const float friction = trace.fraction == 1 ? sv_friction.value * sv_edgefriction.value : sv_friction.value;

    const float control = speed < sv_stopspeed.value ? sv_stopspeed.value : speed;
    float newspeed = speed - FrameTime() * control * friction;
    if (newspeed < 0) newspeed = 0;
    newspeed /= speed;
    for (int i = 0; i < 3; ++i) velocity[i] *= newspeed;
}

void SV_GroundAccelerate(Think& t)
{
    float* velocity = t.player->v->velocity;
    const float addspeed = t.wishspeed - Math_DotProduct(velocity, t.wishdir);
    if (addspeed <= 0) return;
    float accelspeed = sv_accelerate.value * FrameTime() * t.wishspeed;
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; ++i) velocity[i] += accelspeed * t.wishdir[i];
}

// Steering in the air: little speed is gained along the wish, but the full wish speed sets
// how quickly.
void SV_AirControl(Think& t, Vec3 wishvel)
{
    float* velocity = t.player->v->velocity;
    float wishspd = Math_NormalizeVector(wishvel);
    if (wishspd > 30) wishspd = 30;
    const float addspeed = wishspd - Math_DotProduct(velocity, wishvel);
    if (addspeed <= 0) return;
    float accelspeed = sv_accelerate.value * t.wishspeed * FrameTime();
    if (accelspeed > addspeed) accelspeed = addspeed;
    for (int i = 0; i < 3; ++i) velocity[i] += accelspeed * wishvel[i];
}

void SV_WalkOrFlyMove(Think& t)
{
    EntityFields* v = t.player->v;
    Vec3 forward, right, up;
    Math_AnglesToVectors(v->angles, forward, right, up);

    float fmove = t.cmd.forwardmove;
    const float smove = t.cmd.sidemove;
    // No backing out of a teleporter.
    if (server_level.time < v->teleport_time && fmove < 0) fmove = 0;

    Vec3 wishvel;
    for (int i = 0; i < 2; ++i) wishvel[i] = forward[i] * fmove + right[i] * smove;
    const int movetype = PR_FloatToInt(v->movetype);
    wishvel[2] = movetype == MOVETYPE_WALK ? 0 : t.cmd.upmove;

    memcpy(t.wishdir, wishvel, sizeof(Vec3));
    t.wishspeed = Math_NormalizeVector(t.wishdir);
    if (t.wishspeed > sv_maxspeed.value) {
        for (float& c : wishvel) c *= sv_maxspeed.value / t.wishspeed;
        t.wishspeed = sv_maxspeed.value;
    }

    if (movetype == MOVETYPE_NOCLIP) {
        memcpy(v->velocity, wishvel, sizeof(Vec3));
    } else if (t.onground) {
        SV_GroundFriction(t);
        SV_GroundAccelerate(t);
    } else {
        SV_AirControl(t, wishvel);
    }
}

// The first word of a command line, split as the command executor splits it.
bool FirstWord(const char* text, char* word, size_t size)
{
    const char* p = text;
    while (*p && *p != '\n' && (static_cast<unsigned char>(*p) <= 32 || static_cast<unsigned char>(*p) > 127)) p++;
    if (!*p || *p == '\n') return false;
    if (!COM_ParseToken(p)) return false;
    if (strlen(COM_TokenBuffer) >= size) return false;
    memcpy(word, COM_TokenBuffer, strlen(COM_TokenBuffer) + 1);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Messages

bool SV_ClientMayRun(const char* text)
{
    // The whole first word must be an allowed name: a prefix match would let a client reach
    // any command that merely begins with one ("say_anything", "kick_all").
    char word[COM_TOKEN_SIZE];
    if (!FirstWord(text, word, sizeof(word))) return false;
    for (const char* name : kClientCommands)
        if (COM_CompareNoCase(word, name) == 0) return true;
    return false;
}

void SV_ReadMoveMessage(MoveCommand* move)
{
    ClientSlot* client = server_current_client;
    Edict* player = client->edict;

    // Read whole before anything is kept: a move cut short leaves the player as it was.
    const float stamp = Message_ReadFloat();
    Vec3 angles;
    for (float& angle : angles) angle = impaim.value != 0 ? Message_ReadFloat() : Message_ReadAngle();
    const int forward = Message_ReadShort();
    const int side = Message_ReadShort();
    const int up = Message_ReadShort();
    const int buttons = Message_ReadByte();
    const int impulse = Message_ReadByte();
    if (Message_BadRead) return;

    const unsigned ring = static_cast<unsigned>(client->num_pings);
    client->ping_times[ring % NUM_PING_TIMES] = static_cast<float>(server_level.time - stamp);
    client->num_pings = static_cast<int>(ring + 1u);

    // Only float angles can be no number. Such an angle keeps the player's last one: the body
    // angles, the walk and whatever the game program aims with the view would all take it.
    for (int i = 0; i < 3; ++i)
        if (std::isfinite(angles[i])) player->v->v_angle[i] = angles[i];
    move->forwardmove = static_cast<float>(forward);
    move->sidemove = static_cast<float>(side);
    move->upmove = static_cast<float>(up);
    player->v->button0 = static_cast<float>(buttons & 1);
    player->v->button2 = static_cast<float>((buttons & 2) >> 1);
    if (impulse) player->v->impulse = static_cast<float>(impulse);
}

bool SV_ReadClientMessage()
{
    ClientSlot* client = server_current_client;
    // A client may send any number of string commands and no-ops at once, and each one can
    // print on the console or reach every player: a flood from one machine would hold the
    // whole frame, and the server would stop answering everyone else. So one frame runs at most
    // SV_MAX_COMMANDS_PER_FRAME of a client's string commands (the rest are read past, not run),
    // and a message's no-ops print one line. A player's own commands come a few at a time.
    int commands = 0;
    for (;;) {
        const int ret = NET_GetMessage(client->netconnection);
        if (ret == -1) {
            System_PrintDedicated("SV_ReadClientMessage: NET_GetMessage failed\n");
            return false;
        }
        if (ret == 0) return true;

        Message_StartReading();
        bool nop_shown = false;
        for (bool more = true; more;) {
            if (!client->active) return false;
            if (Message_BadRead) {
                System_PrintDedicated("SV_ReadClientMessage: badread\n");
                return false;
            }
            const int command = Message_ReadChar();
            switch (command) {
            case -1:
                more = false;
                break;
            case clc_nop:
                if (!nop_shown) System_PrintDedicated("clc_nop\n");
                nop_shown = true;
                break;
            case clc_disconnect:
                return false;
            case clc_move:
                SV_ReadMoveMessage(&client->cmd);
                break;
            case clc_stringcmd: {
                const char* text = Message_ReadString();
                if (++commands > SV_MAX_COMMANDS_PER_FRAME) break;
                if (SV_ClientMayRun(text)) {
                    Cmd_ExecuteLine(text, CMD_SOURCE_CLIENT);
                    // The command acts on this client; whatever it pointed elsewhere comes back.
                    server_current_client = client;
                } else {
                    Console_DevPrintf("%s tried to %s\n", client->name, text);
                }
                break;
            }
            default:
                System_PrintDedicated("SV_ReadClientMessage: unknown command char, val %d\n", command);
                return false;
            }
        }
    }
}

void SV_ProcessClients()
{
    for (int i = 0; i < server_session.maxclients && server_session.clients; ++i) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active) continue;
        server_current_client = client;

        if (!SV_ReadClientMessage()) {
            // A command may already have removed the client; removing it twice would close
            // its connection twice.
            server_current_client = client;
            if (client->active) Host_RemoveClient(false);
            continue;
        }
        if (!client->spawned) {
            memset(&client->cmd, 0, sizeof(client->cmd));
            // A connection that never finishes signing on would hold its slot for good. One
            // that has spawned before is signing on again after a level change: its connect
            // time says nothing of that. The player at this machine signs on in the same process,
            // however long its own loading takes, so its connection is never the one to drop.
            if (client->netconnection && !client->netconnection->spawned && sv_connecttimeout.value > 0 &&
                !Loop_IsServerEnd(client->netconnection) &&
                NET_Now() - client->netconnection->connect_time > sv_connecttimeout.value) {
                System_PrintDedicated("Client %s took too long to connect\n", client->netconnection->address);
                server_current_client = client;
                Host_RemoveClient(false);
            }
            continue;
        }
        // A single-player game stands still while the console or a menu has the keys.
        if (server_level.paused) continue;
        if (server_session.maxclients == 1 && Keys_Destination != KEYDEST_GAME) continue;
        SV_PlayerThink();
    }
}

// ---------------------------------------------------------------------------------------------
// Movement

void SV_PlayerThink()
{
    Edict* player = CurrentPlayer();
    if (!player) return;
    EntityFields* v = player->v;
    if (PR_FloatToInt(v->movetype) == MOVETYPE_NONE) return;

    Think t{};
    t.player = player;
    t.onground = Flags(player) & FL_ONGROUND;
    DecayPunchAngle(player);
    if (v->health <= 0) return;
    t.cmd = server_current_client->cmd;

    v->angles[2] = 4 * View_RollAngle(v->angles, v->velocity);
    if (v->fixangle == 0) {
        v->angles[0] = -(v->v_angle[0] + v->punchangle[0]) / 3;
        v->angles[1] = v->v_angle[1] + v->punchangle[1];
    }

    if (Flags(player) & FL_WATERJUMP) {
        SV_FinishWaterJump(player);
        return;
    }
    if (v->waterlevel >= 2 && PR_FloatToInt(v->movetype) != MOVETYPE_NOCLIP) {
        SV_SwimMove(t);
        return;
    }
    SV_WalkOrFlyMove(t);
}

void SV_UpdateIdealPitch(Edict* player)
{
    EntityFields* v = player->v;
    if (!(Flags(player) & FL_ONGROUND)) return;

    const double yaw = v->angles[1] * M_PI * 2 / 360;
    const float sinval = static_cast<float>(std::sin(yaw));
    const float cosval = static_cast<float>(std::cos(yaw));

    constexpr int kProbes = 6;
    float floor[kProbes];
    for (int i = 0; i < kProbes; ++i) {
        Vec3 top, bottom;
        top[0] = v->origin[0] + cosval * static_cast<float>((i + 3) * 12);
        top[1] = v->origin[1] + sinval * static_cast<float>((i + 3) * 12);
        top[2] = v->origin[2] + v->view_ofs[2];
        bottom[0] = top[0];
        bottom[1] = top[1];
        bottom[2] = top[2] - 160;
        const TraceResult trace = SV_TraceMove(top, kPointBox, kPointBox, bottom, MOVE_NOMONSTERS, player);
        if (trace.allsolid || trace.fraction == 1) return;  // inside a wall or over a drop
        floor[i] = trace.endpos[2];
    }

    // Only an even run of steps tilts the view.
    int dir = 0;
    int steps = 0;
    for (int j = 1; j < kProbes; ++j) {
        // A probe that started from an eye height that is not a number has no height to
        // truncate: it counts as level.
        const int step = Math_FloatToInt(floor[j] - floor[j - 1]);
        if (step == 0) continue;
        if (dir && step != dir) return;
        steps++;
        dir = step;
    }
    if (!dir) {
        v->idealpitch = 0;
        return;
    }
    if (steps < 2) return;
    v->idealpitch = -static_cast<float>(dir) * sv_idealpitchscale.value;
}
