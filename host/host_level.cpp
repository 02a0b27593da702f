// Level, connection and sign-on commands: starting and changing levels, connecting, the steps a
// client goes through to enter the game, and quitting.
#include "host/host_cmd.h"
#include "host/host_cmd_shared.h"

#include "client/cl_demo.h"
#include "client/cl_main.h"
#include "client/menu/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/keys.h"
#include "core/message.h"
#include "core/protocol.h"
#include "core/sys.h"
#include "host/host.h"
#include "net/net.h"
#include "renderer/gl_screen.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A map name a command may hand to the server: it must fit the level's name field and stay
// inside the game directories. Refused with a message before anything is shut down.
bool AcceptableMapName(const char* command, const char* name)
{
    if (strlen(name) >= static_cast<size_t>(MAX_MAP_NAME)) {
        Console_Printf("%s: map name too long (at most %i characters)\n", command, MAX_MAP_NAME - 1);
        return false;
    }
    if (!COM_IsSafeRelativePath(name)) {
        Console_Printf("%s: bad map name \"%s\"\n", command, name);
        return false;
    }
    return true;
}

// The words of the line from `first` on, each followed by one blank, then `end`; cut so that
// it always fits `size` bytes with the end and the terminator.
void JoinArguments(int first, const char* end, char* destination, size_t size)
{
    std::string text;
    for (int i = first; i < Cmd_ArgumentCount(); i++) {
        text += Cmd_Argument(i);
        text += ' ';
    }
    const size_t end_length = strlen(end);
    if (text.size() + end_length + 1 > size) text.resize(size - end_length - 1);
    text += end;
    memcpy(destination, text.c_str(), text.size() + 1);
}

}  // namespace

void Host_Quit()
{
    CL_CloseConnection();
    Host_ShutdownServer(false);
    System_Exit();
}

void Host_QuitCommand_f()
{
    if (Keys_Destination != KEYDEST_CONSOLE && !System_Dedicated) {
        Menu_OpenQuitPrompt();
        return;
    }
    Host_Quit();
}

void Host_MapCommand_f()
{
    if (!Host_FromConsole()) return;
    // Refusals come before anything is shut down: the running game stays.
    if (Cmd_ArgumentCount() < 2) {
        Console_Printf("map <levelname> : start a new game on a level\n");
        return;
    }
    const std::string level = Cmd_Argument(1);
    if (!AcceptableMapName("map", level.c_str())) return;
    if (!SV_CheckMapBeforeSpawn(level.c_str())) return;

    client_session.demonum = -1;
    CL_CloseConnection();
    Host_ShutdownServer(false);
    Keys_Destination = KEYDEST_GAME;
    SCR_ShowLoadingPlaque();

    JoinArguments(0, "\n", client_session.map_command, sizeof(client_session.map_command));
    server_session.serverflags = 0;
    // The spawn parameters are taken now: the spawn runs the game program, which may run lines.
    char spawn_parameters[sizeof(client_session.spawn_parameters)];
    JoinArguments(2, "", spawn_parameters, sizeof(spawn_parameters));

    SpawnServer(level.c_str());
    if (!server_level.active) return;
    if (client_session.state != CL_STATE_DEDICATED) {
        memcpy(client_session.spawn_parameters, spawn_parameters, sizeof(spawn_parameters));
        Cmd_ExecuteLine("connect local", CMD_SOURCE_LOCAL);
    }
}

void Host_ChangelevelCommand_f()
{
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!server_level.active || client_session.demoplayback) {
        Console_Printf("Only the server may changelevel\n");
        return;
    }
    // The name is copied: storing the parameters runs the game program, which may run commands.
    const std::string level = Cmd_Argument(1);
    if (!AcceptableMapName("changelevel", level.c_str())) return;
    if (!SV_CheckMapBeforeSpawn(level.c_str())) return;
    SV_StoreSpawnParameters();
    SpawnServer(level.c_str());
}

void Host_RestartCommand_f()
{
    if (client_session.demoplayback || !server_level.active || !Host_FromConsole()) return;
    const std::string level = server_level.name;
    SpawnServer(level.c_str());
}

void Host_ReconnectCommand_f()
{
    SCR_ShowLoadingPlaque();
    client_session.signon = 0;
}

void Host_ConnectCommand_f()
{
    client_session.demonum = -1;
    if (client_session.demoplayback) {
        CL_EndDemoPlayback();
        CL_CloseConnection();
    }
    const std::string address = Cmd_Argument(1);
    CL_EstablishConnection(address.c_str());
    Host_ReconnectCommand_f();
}

void Host_PrespawnCommand_f()
{
    if (Host_FromConsole()) {
        Console_Printf("prespawn is not valid from the console\n");
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client) return;
    if (client->spawned) {
        Console_Printf("prespawn not valid -- allready spawned\n");
        return;
    }
    client->awaiting_prespawn = 0;
    SZ_AppendBytes(&client->message, server_level.signon.data, server_level.signon.cursize);
    Message_WriteByte(&client->message, svc_signonnum);
    Message_WriteByte(&client->message, 2);
    client->send_signon = 1;
}

void Host_SpawnCommand_f()
{
    if (Host_FromConsole()) {
        Console_Printf("spawn is not valid from the console\n");
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client || !client->edict || !pr_global_struct) return;
    if (client->spawned) {
        Console_Printf("Spawn not valid -- allready spawned\n");
        return;
    }
    // A reply to the old level's sign-on would empty the message that holds the new level's
    // server information; the client signs on again once that arrives.
    if (client->awaiting_prespawn) return;
    SZ_Reset(&client->message);
    Edict* player = client->edict;

    if (server_level.loadgame && client->restoring_save) {
        // The player's edict came from the save file. Only this one player is restored: whoever
        // else joins, in another slot or in this one once it is left, is a new player.
        server_level.paused = 0;
        server_level.loadgame = 0;
        client->restoring_save = 0;
    } else {
        // In use again even when the game program removed the last occupant's entity.
        ED_ClearFields(player);
        player->v->colormap = static_cast<float>(NUM_FOR_EDICT(player));
        player->v->team = static_cast<float>((client->colors & 15) + 1);
        player->v->netname = Host_SlotNameString(client);
        float* parms = &pr_global_struct->parm1;
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) parms[i] = client->spawn_parms[i];
        pr_global_struct->time = static_cast<float>(server_level.time);
        pr_global_struct->self = EDICT_TO_PROG(player);
        PR_ExecuteProgram(pr_global_struct->ClientConnect);
        if (client->netconnection && NET_Now() - client->netconnection->connect_time <= server_level.time)
            System_PrintDedicated("%s entered the game\n", client->name);
        PR_ExecuteProgram(pr_global_struct->PutClientInServer);
    }
    client->in_game = 1;

    SizeBuf* message = &client->message;
    Message_WriteByte(message, svc_time);
    Message_WriteFloat(message, static_cast<float>(server_level.time));

    for (int i = 0; i < server_session.maxclients; i++) {
        ClientSlot* other = &server_session.clients[i];
        Message_WriteByte(message, svc_updatename);
        Message_WriteByte(message, i);
        Message_WriteString(message, other->name);
        Message_WriteByte(message, svc_updatefrags);
        Message_WriteByte(message, i);
        Message_WriteShort(message, other->old_frags);
        Message_WriteByte(message, svc_updatecolors);
        Message_WriteByte(message, i);
        Message_WriteByte(message, other->colors);
    }

    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        Message_WriteByte(message, svc_lightstyle);
        Message_WriteByte(message, i);
        Message_WriteString(message, server_level.lightstyles[i] ? PR_GetString(server_level.lightstyles[i]) : "");
    }

    const float stats[4] = {pr_global_struct->total_secrets, pr_global_struct->total_monsters,
                            pr_global_struct->found_secrets, pr_global_struct->killed_monsters};
    for (int i = 0; i < 4; i++) {
        Message_WriteByte(message, svc_updatestat);
        Message_WriteByte(message, STAT_TOTALSECRETS + i);
        Message_WriteLong(message, PR_FloatToInt(stats[i]));
    }

    const Edict* body = EDICT_NUM(1 + static_cast<int>(client - server_session.clients));
    Message_WriteByte(message, svc_setangle);
    Message_WriteAngle(message, body->v->angles[0]);
    Message_WriteAngle(message, body->v->angles[1]);
    Message_WriteAngle(message, 0);

    SV_WriteClientStatus(player, message);

    Message_WriteByte(message, svc_signonnum);
    Message_WriteByte(message, 3);

    Message_WriteByte(message, svc_stufftext);
    Message_WriteString(message,
                        COM_FormatTemp("OnConnect;echo Running Marvolen Server;set level %s;exec maps/cfgs/%s.cfg\n",
                                       server_level.name, server_level.name));
    client->send_signon = 1;
}

void Host_BeginCommand_f()
{
    if (Host_FromConsole()) {
        Console_Printf("begin is not valid from the console\n");
        return;
    }
    if (!server_current_client || server_current_client->awaiting_prespawn) return;
    Console_DevPrintf("Begin a game\n");
    server_current_client->spawned = 1;
    if (server_current_client->netconnection) server_current_client->netconnection->spawned = 1;
}
