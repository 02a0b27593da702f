#include "host/host_cmd.h"

#include "client/cl_demo.h"
#include "client/cl_main.h"
#include "client/menu/menu.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "host/host.h"
#include "core/keys.h"
#include "core/message.h"
#include "core/sys.h"
#include "models/alias.h"
#include "models/model.h"
#include "net/net.h"
#include "platform/fileio.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_sky.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/world.h"

#include <cstdio>
#include <cstring>
#include <string>

Cvar telecheat_x = {"telecheat_x", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar telecheat_y = {"telecheat_y", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar telecheat_z = {"telecheat_z", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};


namespace {

constexpr float HOST_VERSION = 1.09f;
constexpr int NAME_LENGTH = 15;
constexpr int FL_GODMODE = 64;

bool FromConsole() { return Cmd_Source == CMD_SOURCE_LOCAL; }

// The player edict of the client whose string command is running (null when none).
Edict* CurrentPlayer() { return server_current_client ? server_current_client->edict : nullptr; }

bool InDeathmatch() { return pr_global_struct && pr_global_struct->deathmatch != 0; }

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

// The value of the slot's name as a game-program string, over the whole name buffer so that a
// later, longer name stays readable through the same value. The player's netname is reused when
// it already is that value: a fresh region at every rename would use up the string space.
string_t SlotNameString(ClientSlot* client)
{
    if (client->edict) {
        const string_t current = client->edict->v->netname;
        size_t remaining = 0;
        if (PR_StringRegion(current, &remaining) == client->name && remaining >= sizeof(client->name))
            return current;
    }
    return PR_RegisterRegion(client->name, sizeof(client->name), false);
}

// Text after a leading double quote loses the quote and its last character (the closing quote).
std::string Unquoted(const char* text)
{
    std::string result(text);
    if (!result.empty() && result[0] == '"') {
        result.erase(0, 1);
        if (!result.empty()) result.pop_back();
    }
    return result;
}

// Runs a client print for one chosen slot.
void PrintToSlot(ClientSlot* client, const char* text)
{
    ClientSlot* saved = server_current_client;
    server_current_client = client;
    Host_ClientPrint("%s", text);
    server_current_client = saved;
}

// Status and ping print through the console locally and to the client otherwise.
void Report(bool local, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Report(bool local, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (local)
        Console_Printf("%s", text);
    else
        Host_ClientPrint("%s", text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Status and player commands

void Host_StatusCommand_f()
{
    const bool local = FromConsole();
    if (local && !server_level.active) {
        Cmd_SendToServer();
        return;
    }
    Report(local, "host:    %s\n", hostname.string ? hostname.string : "");
    Report(local, "version: %4.2f\n", static_cast<double>(HOST_VERSION));
    if (net_tcpip_available) Report(local, "tcp/ip:  %s\n", net_my_tcpip_address);
    if (net_ipx_available) Report(local, "ipx:     %s\n", net_my_ipx_address);
    Report(local, "map:     %s\n", server_level.name);
    Report(local, "players: %i active (%i max)\n\n", net_activeconnections, server_session.maxclients);
    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (!client->active) continue;
        const double since = client->netconnection ? NET_Now() - client->netconnection->connect_time : 0.0;
        int seconds = static_cast<int>(since);
        int minutes = seconds / 60;
        int hours = 0;
        if (minutes) {
            seconds -= minutes * 60;
            hours = minutes / 60;
            if (hours) minutes -= hours * 60;
        }
        Report(local, "#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", j + 1, client->name, SV_ClientFrags(client), hours,
               minutes, seconds);
        Report(local, "   %s\n", client->netconnection ? client->netconnection->address : "");
    }
}

void Host_QuitCommand_f()
{
    if (Keys_Destination != KEYDEST_CONSOLE && !System_Dedicated) {
        Menu_OpenQuitPrompt();
        return;
    }
    CL_CloseConnection();
    Host_ShutdownServer(false);
    System_Exit();
}

namespace {

// The shared shape of god, notarget, fly and noclip: forwarded from the console, refused in
// deathmatch, acting on the current player otherwise.
Edict* CheatPlayer()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return nullptr;
    }
    if (InDeathmatch()) return nullptr;
    return CurrentPlayer();
}

void ToggleFlag(int flag, const char* on, const char* off)
{
    Edict* player = CheatPlayer();
    if (!player) return;
    int flags = PR_FloatToInt(player->v->flags) ^ flag;
    player->v->flags = static_cast<float>(flags);
    Host_ClientPrint("%s", (flags & flag) ? on : off);
}

}  // namespace

void Host_GodCommand_f() { ToggleFlag(FL_GODMODE, "godmode ON\n", "godmode OFF\n"); }

void Host_NotargetCommand_f() { ToggleFlag(FL_NOTARGET, "notarget ON\n", "notarget OFF\n"); }

void Host_FlyCommand_f()
{
    Edict* player = CheatPlayer();
    if (!player) return;
    if (PR_FloatToInt(player->v->movetype) != MOVETYPE_FLY) {
        player->v->movetype = MOVETYPE_FLY;
        Host_ClientPrint("flymode ON\n");
    } else {
        player->v->movetype = MOVETYPE_WALK;
        Host_ClientPrint("flymode OFF\n");
    }
}

void Host_NoclipCommand_f()
{
    Edict* player = CheatPlayer();
    if (!player) return;
    if (PR_FloatToInt(player->v->movetype) != MOVETYPE_NOCLIP) {
        Host_NoclipAngleHack = 1;
        player->v->movetype = MOVETYPE_NOCLIP;
        Host_ClientPrint("noclip ON\n");
    } else {
        Host_NoclipAngleHack = 0;
        player->v->movetype = MOVETYPE_WALK;
        Host_ClientPrint("noclip OFF\n");
    }
}

void Host_MapsCommand_f()
{
    const int count = Menu_ExtraMapCount();
    for (int i = 0; i < count; i += 3) {
        std::string line = std::string("\n ") + Menu_ExtraMapName(i) + " ";
        for (int k = 1; k < 3 && i + k < count; k++) {
            const size_t previous = strlen(Menu_ExtraMapName(i + k - 1));
            if (previous < 18) line.append(18 - previous, ' ');
            line += Menu_ExtraMapName(i + k);
        }
        Console_Printf("%s", line.c_str());
    }
    Console_Printf("\nFound %i extra maps\n", count);
}

void Host_NameCommand_f()
{
    Console_DevPrintf("\"name\" is \"%s\"\n", cl_name.string ? cl_name.string : "");
    if (Cmd_ArgumentCount() == 1) {
        Console_Printf("\"name\" is \"%s\"\n", cl_name.string ? cl_name.string : "");
        return;
    }
    char new_name[NAME_LENGTH + 1];
    COM_CopyStringBounded(new_name, Cmd_ArgumentCount() == 2 ? Cmd_Argument(1) : Cmd_ArgumentsText(), NAME_LENGTH);
    new_name[NAME_LENGTH] = 0;

    if (FromConsole()) {
        if (cl_name.string && strcmp(cl_name.string, new_name) == 0) return;
        Cvar_Set("_cl_name", new_name);
        if (client_session.state == CL_STATE_CONNECTED) Cmd_SendToServer();
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client) return;
    Console_DevPrintf("host_client->name is '%s'\n", client->name);
    if (client->name[0] && strcmp(client->name, "unconnected") != 0 && strcmp(client->name, new_name) != 0)
        Console_Printf("%s renamed to %s\n", client->name, new_name);
    COM_CopyString(client->name, new_name);
    if (client->edict && progs) client->edict->v->netname = SlotNameString(client);
    Console_DevPrintf("Sending new name to server...\n");
    SizeBuf* reliable = &server_level.reliable_datagram;
    Message_WriteByte(reliable, svc_updatename);
    Message_WriteByte(reliable, static_cast<int>(client - server_session.clients));
    Message_WriteString(reliable, client->name);
}

void Host_VersionCommand_f()
{
    Console_Printf("Version %4.2f\n", static_cast<double>(HOST_VERSION));
    Console_Printf("Exe: 21:40:43 Dec  2 2002\n");
}

namespace {

void Say(bool team_only)
{
    bool from_server = false;
    if (FromConsole()) {
        if (client_session.state != CL_STATE_DEDICATED) {
            Cmd_SendToServer();
            return;
        }
        from_server = true;
        team_only = false;
    }
    if (Cmd_ArgumentCount() < 2) return;
    ClientSlot* speaker = from_server ? nullptr : server_current_client;
    if (!from_server && !speaker) return;

    const std::string body = Unquoted(Cmd_ArgumentsText());
    // A lone quote leaves nothing to say.
    if (body.empty()) return;

    std::string text = from_server ? COM_FormatTemp("%c<%s> ", 1, hostname.string ? hostname.string : "")
                                   : COM_FormatTemp("%c%s: ", 1, speaker->name);
    constexpr size_t MAX_SAY = 254;
    if (text.size() < MAX_SAY) text += body.substr(0, MAX_SAY - text.size());
    text += '\n';

    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (!client->active || !client->spawned) continue;
        if (teamplay.value && team_only && speaker && client->edict && speaker->edict &&
            client->edict->v->team != speaker->edict->v->team)
            continue;
        PrintToSlot(client, text.c_str());
    }
    System_PrintDedicated("%s", text.c_str() + 1);
}

}  // namespace

void Host_SayCommand_f() { Say(false); }

void Host_SayTeamCommand_f() { Say(true); }

void Host_TellCommand_f()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    if (Cmd_ArgumentCount() < 3) return;
    ClientSlot* sender = server_current_client;
    if (!sender) return;

    std::string text = std::string(sender->name) + ": ";
    text += Unquoted(Cmd_ArgumentsText());
    if (text.size() > 1022) text.resize(1022);
    text += '\n';

    for (int j = 0; j < server_session.maxclients; j++) {
        ClientSlot* client = &server_session.clients[j];
        if (!client->active || !client->spawned) continue;
        if (COM_CompareNoCase(client->name, Cmd_Argument(1)) != 0) continue;
        PrintToSlot(client, text.c_str());
        break;
    }
}

void Host_ColorCommand_f()
{
    if (Cmd_ArgumentCount() == 1) {
        const int value = static_cast<int>(cl_color.value);
        Console_Printf("\"color\" is \"%i %i\"\n", value >> 4, value & 15);
        Console_Printf("color <0-13> [0-13]\n");
        return;
    }
    int top, bottom;
    if (Cmd_ArgumentCount() == 2) {
        top = bottom = COM_ParseInt(Cmd_Argument(1));
    } else {
        top = COM_ParseInt(Cmd_Argument(1));
        bottom = COM_ParseInt(Cmd_Argument(2));
    }
    top &= 15;
    if (top > 13) top = 13;
    bottom &= 15;
    if (bottom > 13) bottom = 13;
    const int value = top * 16 + bottom;

    if (FromConsole()) {
        Cvar_SetFloat("_cl_color", static_cast<float>(value));
        if (client_session.state == CL_STATE_CONNECTED) Cmd_SendToServer();
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client) return;
    client->colors = value;
    if (client->edict) client->edict->v->team = static_cast<float>(bottom + 1);
    SizeBuf* reliable = &server_level.reliable_datagram;
    Message_WriteByte(reliable, svc_updatecolors);
    Message_WriteByte(reliable, static_cast<int>(client - server_session.clients));
    Message_WriteByte(reliable, client->colors);
}

void Host_KillCommand_f()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    Edict* player = CurrentPlayer();
    if (!player || !pr_global_struct) return;
    if (player->v->health <= 0) {
        Host_ClientPrint("Can't suicide -- allready dead!\n");
        return;
    }
    pr_global_struct->time = static_cast<float>(server_level.time);
    pr_global_struct->self = EDICT_TO_PROG(player);
    PR_ExecuteProgram(pr_global_struct->ClientKill);
}

void Host_PauseCommand_f()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    Edict* player = CurrentPlayer();
    if (!player) return;
    if (!pausable.value) {
        Host_ClientPrint("Pause not allowed.\n");
        return;
    }
    server_level.paused = !server_level.paused;
    const char* name = PR_GetString(player->v->netname);
    if (server_level.paused)
        Host_BroadcastPrint("%s paused the game\n", name);
    else
        Host_BroadcastPrint("%s unpaused the game\n", name);
    Message_WriteByte(&server_level.reliable_datagram, svc_setpause);
    Message_WriteByte(&server_level.reliable_datagram, server_level.paused ? 1 : 0);
}

namespace {

// The text after the first `words` words of an argument text (quoted words count as one).
const char* SkipWords(const char* text, int words)
{
    for (int w = 0; w < words; w++) {
        while (*text == ' ' || *text == '\t') text++;
        if (*text == '"') {
            text++;
            while (*text && *text != '"') text++;
            if (*text) text++;
        } else {
            while (*text && *text != ' ' && *text != '\t') text++;
        }
    }
    while (*text == ' ' || *text == '\t') text++;
    return text;
}

}  // namespace

void Host_KickCommand_f()
{
    const bool local = FromConsole();
    if (local) {
        if (!server_level.active) {
            Cmd_SendToServer();
            return;
        }
    } else if (InDeathmatch()) {
        return;
    }
    if (Cmd_ArgumentCount() < 2 || !server_session.clients) return;

    ClientSlot* kicker = local ? nullptr : server_current_client;
    ClientSlot* victim = nullptr;
    bool by_number = false;
    if (Cmd_ArgumentCount() > 2 && strcmp(Cmd_Argument(1), "#") == 0) {
        const int number = COM_ParseInt(Cmd_Argument(2)) - 1;
        if (number < 0 || number >= server_session.maxclients) return;
        victim = &server_session.clients[number];
        if (!victim->active) return;
        by_number = true;
    } else {
        for (int i = 0; i < server_session.maxclients; i++) {
            ClientSlot* client = &server_session.clients[i];
            if (client->active && COM_CompareNoCase(client->name, Cmd_Argument(1)) == 0) {
                victim = client;
                break;
            }
        }
    }
    // From the console there is no kicker slot: every player can be kicked.
    if (!victim || victim == kicker) return;

    const char* who;
    if (!local)
        who = kicker ? kicker->name : "";
    else if (client_session.state == CL_STATE_DEDICATED)
        who = "Console";
    else
        who = cl_name.string ? cl_name.string : "";
    const std::string kicker_name = who;

    std::string message;
    if (Cmd_ArgumentCount() > (by_number ? 3 : 2)) message = SkipWords(Cmd_ArgumentsText(), by_number ? 2 : 1);

    ClientSlot* saved = server_current_client;
    server_current_client = victim;
    if (!message.empty())
        Host_ClientPrint("Kicked by %s: %s\n", kicker_name.c_str(), message.c_str());
    else
        Host_ClientPrint("Kicked by %s\n", kicker_name.c_str());
    Host_RemoveClient(false);
    server_current_client = saved == victim ? nullptr : saved;
}

void Host_PingCommand_f()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    Host_ClientPrint("Client ping times:\n");
    for (int i = 0; i < server_session.maxclients; i++) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active) continue;
        float total = 0;
        for (float ping : client->ping_times) total += ping;
        Host_ClientPrint("%4i %s\n", static_cast<int>(total / NUM_PING_TIMES * 1000), client->name);
    }
}

namespace {

// An optional field of the player, set when the game program has it.
void SetOptional(Edict* player, int offset, float value)
{
    if (ProgsWord* word = ED_OptionalField(player, offset)) word->f = value;
}

}  // namespace

void Host_GiveCommand_f()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    if (InDeathmatch()) return;
    Edict* player = CurrentPlayer();
    if (!player || Cmd_ArgumentCount() < 2) return;
    EntityFields* v = player->v;
    const char* what = Cmd_Argument(1);
    const int value = COM_ParseInt(Cmd_Argument(2));
    const int items = PR_FloatToInt(v->items);
    const bool mesal = COM_MesalEdition != 0;
    const bool low_weapon = PR_FloatToInt(v->weapon) <= 64;

    switch (what[0]) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (COM_SardonyxEdition) {
            if (what[0] == '6') {
                v->items = static_cast<float>(items | (what[1] == 'a' ? (1 << 16) : 16));
                break;
            }
            if (what[0] == '9') {
                v->items = static_cast<float>(items | (1 << 23));
                break;
            }
            if (what[0] == '0') {
                v->items = static_cast<float>(items | 128);
                break;
            }
        }
        if (what[0] >= '2') v->items = static_cast<float>(items | (1 << (what[0] - '2')));
        break;
    case 's':
        if (mesal) SetOptional(player, pr_optional.ammo_shells1, static_cast<float>(value));
        v->ammo_shells = static_cast<float>(value);
        break;
    case 'n':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_nails1, static_cast<float>(value));
            if (low_weapon) v->ammo_nails = static_cast<float>(value);
        } else {
            v->ammo_nails = static_cast<float>(value);
        }
        break;
    case 'l':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_lava_nails, static_cast<float>(value));
            if (!low_weapon) v->ammo_nails = static_cast<float>(value);
        }
        break;
    case 'r':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_rockets1, static_cast<float>(value));
            if (low_weapon) v->ammo_rockets = static_cast<float>(value);
        } else {
            v->ammo_rockets = static_cast<float>(value);
        }
        break;
    case 'm':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_multi_rockets, static_cast<float>(value));
            if (!low_weapon) v->ammo_rockets = static_cast<float>(value);
        }
        break;
    case 'h':
        v->health = static_cast<float>(value);
        break;
    case 'c':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_cells1, static_cast<float>(value));
            if (low_weapon) v->ammo_cells = static_cast<float>(value);
        } else {
            v->ammo_cells = static_cast<float>(value);
        }
        break;
    case 'p':
        if (mesal) {
            SetOptional(player, pr_optional.ammo_plasma, static_cast<float>(value));
            if (!low_weapon) v->ammo_cells = static_cast<float>(value);
        }
        break;
    default:
        break;
    }
}

void Host_BcexecCommand_f()
{
    if (FromConsole()) {
        Cmd_SendToServer();
        return;
    }
    ClientSlot* client = server_current_client;
    if (!developer.value || !client || !client->edict || !client->netconnection || !pr_global_struct) return;
    // Only the player at this machine (the loopback connection) may run program functions.
    if (client->netconnection->driver != 0) return;
    ProgsFunction* function = ED_LookupFunction(Cmd_Argument(1));
    if (!function) {
        Console_Printf("bad function\n");
        return;
    }
    pr_global_struct->self = EDICT_TO_PROG(client->edict);
    PR_ExecuteProgram(static_cast<func_t>(function - pr_functions));
}

// ---------------------------------------------------------------------------------------------
// Demo loop

void Host_StartdemosCommand_f()
{
    if (client_session.state == CL_STATE_DEDICATED) {
        if (!server_level.active) Cbuf_AddText("map start\n");
        return;
    }
    int count = Cmd_ArgumentCount() - 1;
    if (count > CL_MAX_DEMOS) {
        Console_Printf("Max %i demos in demoloop\n", CL_MAX_DEMOS);
        count = CL_MAX_DEMOS;
    }
    Console_Printf("\n%i demo(s) in loop\n", count);
    for (int i = 0; i < count; i++) {
        char* slot = client_session.demo_list[i];
        COM_CopyStringBounded(slot, Cmd_Argument(i + 1), CL_DEMO_NAME_SIZE - 1);
        slot[CL_DEMO_NAME_SIZE - 1] = 0;
    }
    if (!server_level.active && client_session.demonum != -1 && !client_session.demoplayback) {
        client_session.demonum = 0;
        CL_PlayNextDemo();
    } else {
        client_session.demonum = -1;
    }
}

void Host_DemosCommand_f()
{
    if (client_session.state == CL_STATE_DEDICATED) return;
    if (client_session.demonum == -1) client_session.demonum = 1;
    CL_Disconnect_f();
    CL_PlayNextDemo();
}

void Host_StopdemoCommand_f()
{
    if (client_session.state == CL_STATE_DEDICATED) return;
    if (!client_session.demoplayback) return;
    CL_EndDemoPlayback();
    CL_CloseConnection();
}

// ---------------------------------------------------------------------------------------------
// Model viewer

namespace {

Edict* FindViewthing()
{
    if (server_level.active && progs) {
        for (int i = 0; i < server_level.num_edicts; i++) {
            Edict* e = EDICT_NUM(i);
            if (!e->free && strcmp(PR_GetString(e->v->classname), "viewthing") == 0) return e;
        }
    }
    Console_Printf("No viewthing on map\n");
    return nullptr;
}

// The client's model of the viewer entity, or null.
Model* ViewerModel(Edict* viewer)
{
    const int index = PR_FloatToInt(viewer->v->modelindex);
    if (index < 0 || index >= CL_MAX_MODELS) return nullptr;
    return client_level.model_precache[index];
}

// The frame's name where the model has frame names; "" otherwise.
const char* FrameName(Model* model, int frame)
{
    if (model->type != mod_alias || model->subtype != 1) return "";
    const AliasHeader* header = static_cast<const AliasHeader*>(Mod_Extradata(model));
    if (!header || frame < 0 || frame >= header->numframes) return "";
    return Alias_FrameDescs(header)[frame].name;
}

void StepFrame(int step)
{
    Edict* viewer = FindViewthing();
    if (!viewer) return;
    Model* model = ViewerModel(viewer);
    if (!model) return;
    int frame = PR_FloatToInt(viewer->v->frame) + step;
    if (frame >= model->numframes) frame = model->numframes - 1;
    if (frame < 0) frame = 0;
    viewer->v->frame = static_cast<float>(frame);
    char name[17];
    COM_CopyStringBounded(name, FrameName(model, frame), sizeof(name) - 1);
    name[16] = 0;
    Console_Printf("frame %i: %s\n", frame, name);
}

}  // namespace

void Host_ViewmodelCommand_f()
{
    // Loading a model for display needs the renderer, which a dedicated server never starts.
    if (client_session.state == CL_STATE_DEDICATED) {
        Console_Printf("viewmodel needs a client\n");
        return;
    }
    Edict* viewer = FindViewthing();
    if (!viewer) return;
    Model* model = Mod_FindAndLoad(Cmd_Argument(1), 0);
    if (!model) {
        Console_Printf("Can't load %s\n", Cmd_Argument(1));
        return;
    }
    viewer->v->frame = 0;
    const int index = PR_FloatToInt(viewer->v->modelindex);
    if (index >= 0 && index < CL_MAX_MODELS) client_level.model_precache[index] = model;
}

void Host_ViewframeCommand_f()
{
    Edict* viewer = FindViewthing();
    if (!viewer) return;
    Model* model = ViewerModel(viewer);
    if (!model) return;
    int frame = COM_ParseInt(Cmd_Argument(1));
    if (frame >= model->numframes) frame = model->numframes - 1;
    if (frame < 0) frame = 0;
    viewer->v->frame = static_cast<float>(frame);
}

void Host_ViewnextCommand_f() { StepFrame(1); }

void Host_ViewprevCommand_f() { StepFrame(-1); }

// ---------------------------------------------------------------------------------------------
// Settings files

namespace {

const char* VariableText(const char* name)
{
    const char* text = Cvar_GetString(name);
    return text ? text : "";
}

// Writes through the replace helper; false when the folder or any write failed.
bool WriteSettings(const char* path, const std::string& text)
{
    COM_MakeDirectories(path);
    return COM_ReplaceFileContents(path, text.data(), static_cast<int>(text.size()));
}

const char* const map_settings[][2] = {
    {"gl_fogenable\t\t%s\n", "gl_fogenable"}, {"gl_fogred\t\t\t%s\n", "gl_fogred"},
    {"gl_foggreen\t\t%s\n", "gl_foggreen"}, {"gl_fogblue\t\t\t%s\n", "gl_fogblue"},
    {"gl_fogstart\t\t%s\n", "gl_fogstart"}, {"gl_fogend\t\t\t%s\n", "gl_fogend"},
    {"r_wateralpha\t\t%s\n", "r_wateralpha"}, {"sv_skyvalue\t\t%s\n", "sv_skyvalue"},
    {"sv_skydim\t\t\t%s\n", "sv_skydim"}, {"sv_skyspeedscale\t%s\n", "sv_skyspeedscale"},
    {"sv_skyflattern\t\t%s\n", "sv_skyflattern"}, {"r_autolava\t\t%s\n", "r_autolava"},
    {"r_autotele\t\t%s\n", "r_autotele"}, {"r_autosnow\t\t%s\n", "r_autosnow"},
    {"r_autorain\t\t%s\n", "r_autorain"}, {"r_autofogwater\t%s\n", "r_autofogwater"},
    {"r_autobubbleglobal\t%s\n", "r_autobubbleglobal"}, {"r_autolightday\t%s\n", "r_autolightday"},
    {"r_autozing\t\t%s\n", "r_autozing"}, {"r_autofluor\t%s\n", "r_autofluor"},
    {"r_autobubbles  %s\n", "r_autobubbles"}, {"gl_sun\t\t\t%s\n", "gl_sun"},
    {"gl_sun_x\t\t%s\n", "gl_sun_x"}, {"gl_sun_y\t\t%s\n", "gl_sun_y"}, {"gl_sun_z\t\t%s\n", "gl_sun_z"},
};

}  // namespace

void Host_SavemapcfgCommand_f()
{
    if (!server_level.active) {
        Console_Printf("No map loaded.\n");
        return;
    }
    const std::string path = std::string(COM_GameDirectory) + "/maps/cfgs/" + server_level.name + ".cfg";
    Console_Printf("%s--\n", path.c_str());
    std::string text = "// Autogenerated\n";
    for (const auto& line : map_settings) text += COM_FormatTemp(line[0], VariableText(line[1]));
    const char* sky = Sky_CurrentBoxName();
    if (sky && sky[0]) text += COM_FormatTemp("loadsky %s\n", sky);
    text += COM_FormatTemp("exec  %s.user.cfg\n", server_level.name);
    if (!WriteSettings(path.c_str(), text)) {
        Console_Printf("\nCouldn't save map settings.\n");
        return;
    }
    Console_Printf("\nSaved map settings.\n");
}

void Host_SavemenucfgCommand_f()
{
    // Without a level the file would be named ".txt".
    if (!server_level.active) {
        Console_Printf("No map loaded.\n");
        return;
    }
    const std::string path = std::string(COM_GameDirectory) + "/" + server_level.name + ".txt";
    Console_Printf("%s--\n", path.c_str());
    std::string text = "// Autogenerated\n\n menu_mode 1\n menu_clear\n";
    for (int i = 0; i < 10; i++) {
        text += COM_FormatTemp("menu_%d\t\"%s\"\n", i, VariableText(COM_FormatTemp("menu_%d", i)));
        text += COM_FormatTemp("xmenu_%d\t\"%s\"\n", i, VariableText(COM_FormatTemp("xmenu_%d", i)));
    }
    text += COM_FormatTemp("menu_items\t\"%s\"\n", VariableText("menu_items"));
    text += COM_FormatTemp("menu_select\t\"%s\"\n", VariableText("menu_select"));
    text += COM_FormatTemp("menu_image\t\"%s\"\n", VariableText("menu_image"));
    if (!WriteSettings(path.c_str(), text)) {
        Console_Printf("\nCouldn't save menu settings.\n");
        return;
    }
    Console_Printf("\nSaved menu settings.\n");
}

// ---------------------------------------------------------------------------------------------
// File lists

void Host_ListDirectory(const char* pattern)
{
    std::string folder = ".";
    std::string name = pattern;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        folder = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    // "*." asks for the names without an extension (in the current folder: the directories).
    const bool no_extension = !name.empty() && name.back() == '.';
    if (no_extension) name.pop_back();
    std::vector<std::string> names = Platform_ListDirectory(
        folder.c_str(), name.c_str(), no_extension ? PlatformListKind::Both : PlatformListKind::Files);
    int column = 0;
    std::string out;
    for (const std::string& entry : names) {
        if (no_extension && entry.find('.') != std::string::npos) continue;
        out += entry;
        if (++column == 3) {
            out += '\n';
            column = 0;
        } else if (entry.size() < 16) {
            out.append(16 - entry.size(), ' ');
        }
    }
    out += '\n';
    Console_Printf("%s", out.c_str());
}

namespace {

void ListHeading(const char* title, int rule)
{
    std::string text = std::string("\n\n") + title + " ";
    text += static_cast<char>(29);
    text.append(static_cast<size_t>(rule), static_cast<char>(30));
    text += static_cast<char>(31);
    text += "\n\n";
    Console_Printf("%s", text.c_str());
}

}  // namespace

void Host_ModlistCommand_f()
{
    ListHeading("Directories", 25);
    Host_ListDirectory("*.");
}

void Host_CfglistCommand_f()
{
    ListHeading("Cfg", 25);
    Host_ListDirectory("*.cfg");
}

void Host_MaplistCommand_f()
{
    ListHeading("Map List", 26);
    Host_ListDirectory((std::string(COM_GameDirectory) + "/maps/*.bsp").c_str());
}

void Host_DemlistCommand_f()
{
    ListHeading("Dem List", 26);
    Host_ListDirectory((std::string(COM_GameDirectory) + "/*.dem").c_str());
}

void Host_HrCommand_f()
{
    std::string text(1, static_cast<char>(29));
    text.append(26, static_cast<char>(30));
    text += static_cast<char>(31);
    text += '\n';
    Console_Printf("%s", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// The engine's cheats

namespace {

// The game's self, when a level runs outside deathmatch and self is not the world.
Edict* CheatSelf()
{
    if (!server_level.active || !pr_global_struct || InDeathmatch()) return nullptr;
    if (!PR_IsEntityReference(pr_global_struct->self)) return nullptr;
    if (PR_EdictNumber(pr_global_struct->self) <= 0) return nullptr;
    return PROG_TO_EDICT(pr_global_struct->self);
}

}  // namespace

void Host_CheatmeCommand_f()
{
    Edict* self = CheatSelf();
    if (!self) return;
    const char* name = PR_GetString(self->v->netname);
    Console_Printf("Cheater! %s\n", name);
    if (strcmp(name, "Observer") == 0)
        self->v->health = -300;
    else if (strcmp(name, "Dravenkor") == 0)
        self->v->health = 1;
    else
        self->v->health += 1;
}

void Host_CheatJumpCommand_f()
{
    Edict* self = CheatSelf();
    if (!self) return;
    Console_Printf("Cheater! %s\n", PR_GetString(self->v->netname));
    self->v->velocity[2] = 500;
}

void Host_TelecheatCommand_f()
{
    Edict* self = CheatSelf();
    if (!self) return;
    const char* name = PR_GetString(self->v->netname);
    const float x = telecheat_x.value, y = telecheat_y.value, z = telecheat_z.value;
    if (x != 0 || y != 0 || z != 0) {
        self->v->origin[0] = x;
        self->v->origin[1] = y;
        self->v->origin[2] = z;
        Console_Printf("[%s] Teleported! %f %f %f\n", name, static_cast<double>(x), static_cast<double>(y),
                       static_cast<double>(z));
        return;
    }
    Console_Printf("[%s] Drop teleport landing!\n", name);
    Cvar_Set("telecheat_x", COM_FormatTemp("%f", static_cast<double>(self->v->origin[0])));
    Cvar_Set("telecheat_y", COM_FormatTemp("%f", static_cast<double>(self->v->origin[1])));
    Cvar_Set("telecheat_z", COM_FormatTemp("%f", static_cast<double>(self->v->origin[2])));
}

void Host_TeleclearCommand_f()
{
    Cvar_Set("telecheat_x", "0");
    Cvar_Set("telecheat_y", "0");
    Cvar_Set("telecheat_z", "0");
}

// ---------------------------------------------------------------------------------------------
// Level, connection and sign-on commands

namespace {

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

void Host_MapCommand_f()
{
    if (!FromConsole()) return;
    // Refusals come before anything is shut down: the running game stays.
    if (Cmd_ArgumentCount() < 2) {
        Console_Printf("map <levelname> : start a new game on a level\n");
        return;
    }
    const std::string level = Cmd_Argument(1);
    if (!AcceptableMapName("map", level.c_str())) return;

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
    SV_StoreSpawnParameters();
    SpawnServer(level.c_str());
}

void Host_RestartCommand_f()
{
    if (client_session.demoplayback || !server_level.active || !FromConsole()) return;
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
    if (FromConsole()) {
        Console_Printf("prespawn is not valid from the console\n");
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client) return;
    if (client->spawned) {
        Console_Printf("prespawn not valid -- allready spawned\n");
        return;
    }
    SZ_AppendBytes(&client->message, server_level.signon.data, server_level.signon.cursize);
    Message_WriteByte(&client->message, svc_signonnum);
    Message_WriteByte(&client->message, 2);
    client->send_signon = 1;
}

void Host_SpawnCommand_f()
{
    if (FromConsole()) {
        Console_Printf("spawn is not valid from the console\n");
        return;
    }
    ClientSlot* client = server_current_client;
    if (!client || !client->edict || !pr_global_struct) return;
    if (client->spawned) {
        Console_Printf("Spawn not valid -- allready spawned\n");
        return;
    }
    SZ_Reset(&client->message);
    Edict* player = client->edict;

    if (server_level.loadgame) {
        // The player's edict came from the save file.
        server_level.paused = 0;
    } else {
        memset(player->v, 0, static_cast<size_t>(pr_edict_stride));
        player->v->colormap = static_cast<float>(NUM_FOR_EDICT(player));
        player->v->team = static_cast<float>((client->colors & 15) + 1);
        player->v->netname = SlotNameString(client);
        float* parms = &pr_global_struct->parm1;
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) parms[i] = client->spawn_parms[i];
        pr_global_struct->time = static_cast<float>(server_level.time);
        pr_global_struct->self = EDICT_TO_PROG(player);
        PR_ExecuteProgram(pr_global_struct->ClientConnect);
        if (client->netconnection && NET_Now() - client->netconnection->connect_time <= server_level.time)
            System_PrintDedicated("%s entered the game\n", client->name);
        PR_ExecuteProgram(pr_global_struct->PutClientInServer);
    }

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
    if (FromConsole()) {
        Console_Printf("begin is not valid from the console\n");
        return;
    }
    if (!server_current_client) return;
    Console_DevPrintf("Begin a game\n");
    server_current_client->spawned = 1;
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
