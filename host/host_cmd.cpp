// The host's commands: their registration, in the order the command list shows them, and what
// the command files share.
#include "host/host_cmd.h"
#include "host/host_cmd_shared.h"

#include "client/cl_demo.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "models/model.h"
#include "server/progs/progs.h"
#include "server/server.h"

// Works as a gate in both directions: map and restart go on only when it is true, while prespawn,
// spawn and begin refuse to run then.
bool Host_FromConsole() { return Cmd_Source == CMD_SOURCE_LOCAL; }

// Null has two causes, no current client or a slot without an edict, so a caller must test the
// result before using it.
Edict* Host_CurrentPlayer() { return server_current_client ? server_current_client->edict : nullptr; }

// Gives false while there are no program globals. Any nonzero value counts: 2 gives true just as 1
// does.
bool Host_InDeathmatch() { return pr_global_struct && pr_global_struct->deathmatch != 0; }

// The result refers to the slot's own buffer, not to a copy, so a name written there later shows
// through a netname set from it.
string_t Host_SlotNameString(ClientSlot* client)
{
    if (client->edict) {
        const string_t current = client->edict->v->netname;
        size_t remaining = 0;
        // Both tests are needed: netname may point at other text, and a region that starts at the
        // buffer but ends short of it would cut off a longer name.
        if (PR_StringRegion(current, &remaining) == client->name && remaining >= sizeof(client->name))
            return current;
    }
    // The length is the buffer's size, not the current name's: a region of 3 bytes for "Al" could
    // not hold a later, longer name.
    return PR_RegisterRegion(client->name, sizeof(client->name), false);
}

// ---------------------------------------------------------------------------------------------
// Registration

void Host_RegisterCommands()
{
    Cmd_AddCommand("status", Host_StatusCommand_f);
    Cmd_AddCommand("quit", Host_QuitCommand_f);
    Cmd_AddCommand("god", Host_GodCommand_f);
    Cmd_AddCommand("notarget", Host_NotargetCommand_f);
    Cmd_AddCommand("fly", Host_FlyCommand_f);
    Cmd_AddCommand("map", Host_MapCommand_f);
    Cmd_AddCommand("maps", Host_MapsCommand_f);
    Cmd_AddCommand("restart", Host_RestartCommand_f);
    Cmd_AddCommand("changelevel", Host_ChangelevelCommand_f);
    // The map command runs the line "connect local" once the server is up, so this name must stay
    // as it is for the local player to join.
    Cmd_AddCommand("connect", Host_ConnectCommand_f);
    Cmd_AddCommand("reconnect", Host_ReconnectCommand_f);
    Cmd_AddCommand("name", Host_NameCommand_f);
    Cmd_AddCommand("noclip", Host_NoclipCommand_f);
    Cmd_AddCommand("version", Host_VersionCommand_f);
    Cmd_AddCommand("say", Host_SayCommand_f);
    Cmd_AddCommand("say_team", Host_SayTeamCommand_f);
    Cmd_AddCommand("tell", Host_TellCommand_f);
    Cmd_AddCommand("color", Host_ColorCommand_f);
    Cmd_AddCommand("kill", Host_KillCommand_f);
    Cmd_AddCommand("pause", Host_PauseCommand_f);
    // Sign-on runs prespawn, spawn, begin, whatever the order here: prespawn answers with sign-on
    // number 2, spawn with 3, and begin marks the client spawned, after which the first two are
    // refused.
    Cmd_AddCommand("spawn", Host_SpawnCommand_f);
    Cmd_AddCommand("begin", Host_BeginCommand_f);
    Cmd_AddCommand("prespawn", Host_PrespawnCommand_f);
    Cmd_AddCommand("kick", Host_KickCommand_f);
    Cmd_AddCommand("ping", Host_PingCommand_f);
    Cmd_AddCommand("load", Host_LoadCommand_f);
    Cmd_AddCommand("save", Host_SaveCommand_f);
    Cmd_AddCommand("give", Host_GiveCommand_f);
    Cmd_AddCommand("startdemos", Host_StartdemosCommand_f);
    Cmd_AddCommand("demos", Host_DemosCommand_f);
    Cmd_AddCommand("stopdemo", Host_StopdemoCommand_f);
    Cmd_AddCommand("viewmodel", Host_ViewmodelCommand_f);
    Cmd_AddCommand("viewframe", Host_ViewframeCommand_f);
    Cmd_AddCommand("viewnext", Host_ViewnextCommand_f);
    Cmd_AddCommand("viewprev", Host_ViewprevCommand_f);
    Cmd_AddCommand("mcache", Mod_ListCached_f);
    Cmd_AddCommand("bcexec", Host_BcexecCommand_f);
    Cmd_AddCommand("savemapcfg", Host_SavemapcfgCommand_f);
    Cmd_AddCommand("savemenucfg", Host_SavemenucfgCommand_f);
    Cmd_AddCommand("maplist", Host_MaplistCommand_f);
    Cmd_AddCommand("modlist", Host_ModlistCommand_f);
    Cmd_AddCommand("cfglist", Host_CfglistCommand_f);
    Cmd_AddCommand("demlist", Host_DemlistCommand_f);
    Cmd_AddCommand("hr", Host_HrCommand_f);
    Cmd_AddCommand("cheatme", Host_CheatmeCommand_f);
    Cmd_AddCommand("cheat_jump", Host_CheatJumpCommand_f);
    Cmd_AddCommand("telecheat", Host_TelecheatCommand_f);
    Cmd_AddCommand("teleclear", Host_TeleclearCommand_f);

    Cvar_RegisterVariable(&demopause);
    Cvar_RegisterVariable(&telecheat_x);
    Cvar_RegisterVariable(&telecheat_y);
    Cvar_RegisterVariable(&telecheat_z);
}
