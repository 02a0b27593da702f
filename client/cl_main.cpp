/*
 * Owns the client's session, level and entity tables and runs its side of the connection, from
 * start-up through sign-on to the frame-by-frame exchange. CL_ReadFromServer advances client time,
 * parses the waiting messages and then updates entities; CL_WriteToServer sends the move and
 * flushes the reliable message. Commands for the server are queued in client_session.message by
 * CL_SendStringCommand and stay there until a flush succeeds. CL_ResetLevelState clears what
 * belongs to one level, while client_session outlives it. The rest covers the demo loop, dynamic
 * lights and console commands.
 */
#include "client/cl_main.h"

#include "client/cl_demo.h"
#include "client/cl_ents.h"
#include "client/cl_input.h"
#include "client/cl_parse.h"
#include "client/cl_tent.h"
#include "client/input.h"
#include "client/menu/menu_script.h"
#include "core/mathlib.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "server/sv_host.h"
#include "core/zone.h"
#include "models/model.h"
#include "net/net.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_sky.h"
#include "server/server.h"
#include "sound/sound.h"

#include <cstring>

int Host_NoclipAngleHack;

// Starts from a zeroed session and sets the fields whose starting value matters; the forced CD
// track needs -1 because zero-filling would leave it at 0.
static ClientSession InitialSession()
{
    ClientSession session{};
    session.state = CL_STATE_DISCONNECTED;
    // The loop is not stopped when the program starts: a `startdemos` in the start-up scripts
    // begins it. Starting a game, connecting or loading stops it.
    session.demonum = 0;
    session.forced_cd_track = -1;
    return session;
}

ClientSession client_session = InitialSession();
ClientLevel client_level;

ClientEntity client_entities[CL_MAX_ENTITIES];
ClientEntity client_static_entities[CL_MAX_STATIC_ENTITIES];
DynamicLight client_dlights[CL_MAX_DLIGHTS];
LightStyle client_lightstyles[CL_MAX_LIGHTSTYLES];
Efrag client_efrags[CL_MAX_EFRAGS];
ClientEntity* client_visible_entities[CL_MAX_VISIBLE_ENTITIES];
int client_num_visible_entities;

unsigned char* client_colormap;
unsigned int client_message_generation;
// Raised by each level reset. It tells apart two levels whose clocks show the same time, which the
// dynamic light search relies on.
unsigned int client_level_generation;

Cvar cl_name = Cvar_Declare("_cl_name", "player", CVAR_MASK_ARCHIVE);
Cvar cl_color = Cvar_Declare("_cl_color", "0", CVAR_MASK_ARCHIVE);
Cvar cl_upspeed = Cvar_Declare("cl_upspeed", "200", CVAR_MASK_ARCHIVE);
Cvar cl_forwardspeed = Cvar_Declare("cl_forwardspeed", "200", CVAR_MASK_ARCHIVE);
Cvar cl_backspeed = Cvar_Declare("cl_backspeed", "200", CVAR_MASK_ARCHIVE);
Cvar cl_sidespeed = Cvar_Declare("cl_sidespeed", "350", CVAR_MASK_ARCHIVE);
Cvar cl_movespeedkey = Cvar_Declare("cl_movespeedkey", "2.0");
Cvar cl_yawspeed = Cvar_Declare("cl_yawspeed", "140");
Cvar cl_pitchspeed = Cvar_Declare("cl_pitchspeed", "150");
Cvar cl_anglespeedkey = Cvar_Declare("cl_anglespeedkey", "1.5");
Cvar cl_shownet = Cvar_Declare("cl_shownet", "0");
Cvar cl_nolerp = Cvar_Declare("cl_nolerp", "0");
Cvar cl_grenclassic = Cvar_Declare("cl_grenclassic", "0", CVAR_MASK_ARCHIVE);
Cvar lookspring = Cvar_Declare("lookspring", "0", CVAR_MASK_ARCHIVE);
Cvar lookstrafe = Cvar_Declare("lookstrafe", "0", CVAR_MASK_ARCHIVE);
Cvar sensitivity = Cvar_Declare("sensitivity", "3", CVAR_MASK_ARCHIVE);
Cvar in_mlook = Cvar_Declare("in_mlook", "1", CVAR_MASK_ARCHIVE);
Cvar m_pitch = Cvar_Declare("m_pitch", "0.022", CVAR_MASK_ARCHIVE);
Cvar m_yaw = Cvar_Declare("m_yaw", "0.022", CVAR_MASK_ARCHIVE);
Cvar m_forward = Cvar_Declare("m_forward", "1", CVAR_MASK_ARCHIVE);
Cvar m_side = Cvar_Declare("m_side", "0.8", CVAR_MASK_ARCHIVE);
Cvar autofovmax = Cvar_Declare("autofovmax", "50", CVAR_MASK_ARCHIVE);
Cvar mod_predator = Cvar_Declare("mod_predator", "0");
Cvar r_efflies = Cvar_Declare("r_efflies", "2", CVAR_MASK_ARCHIVE);
Cvar mod_hdigits = Cvar_Declare("mod_hdigits", "3");
Cvar mod_minimalsbar = Cvar_Declare("mod_minimalsbar", "0");
Cvar mod_noblendcenter = Cvar_Declare("mod_noblendcenter", "0");
Cvar mod_handicap = Cvar_Declare("mod_handicap", "0");
Cvar mod_lsig = Cvar_Declare("mod_lsig", "0");
Cvar mod_showbbox = Cvar_Declare("mod_showbbox", "0");
Cvar mod_showspeed = Cvar_Declare("mod_showspeed", "0");
Cvar mousehud = Cvar_Declare("mousehud", "0");
Cvar centerprint_blend = Cvar_Declare("centerprint_blend", "1");
Cvar r_aspect = Cvar_Declare("r_aspect", "0");
Cvar r_cloudplane = Cvar_Declare("r_cloudplane", "0");
Cvar r_cloudimage = Cvar_Declare("r_cloudimage", "textures/clouds.tga");
Cvar r_cloudz = Cvar_Declare("r_cloudz", "0");
Cvar r_cloudscale = Cvar_Declare("r_cloudscale", "32000");
Cvar mod_focus = Cvar_Declare("mod_focus", "0");
Cvar mod_extendedparticle = Cvar_Declare("mod_extendedparticle", "1", CVAR_MASK_ARCHIVE);
Cvar mod_showlight = Cvar_Declare("mod_showlight", "0");
Cvar mod_lightmonsters = Cvar_Declare("mod_lightmonsters", "0");
Cvar r_autofluor = Cvar_Declare("r_autofluor", "2");
Cvar mod_progs = Cvar_Declare("mod_progs", "game.dat");
Cvar timedemo_profile = Cvar_Declare("timedemo_profile", "normal");

// A variable declared above is registered only by being listed here, which CL_InitClient walks
// through. A new one needs both a declaration and an entry.
static Cvar* const client_variables[] = {
    &cl_name, &cl_color, &cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed,
    &cl_movespeedkey, &cl_yawspeed, &cl_pitchspeed, &cl_anglespeedkey, &cl_shownet, &cl_nolerp,
    &cl_grenclassic, &lookspring, &lookstrafe, &sensitivity, &in_mlook, &m_pitch, &m_yaw,
    &m_forward, &m_side, &autofovmax, &mod_predator, &r_efflies, &mod_hdigits, &mod_minimalsbar,
    &mod_noblendcenter, &mod_handicap, &mod_lsig, &mod_showbbox, &mod_showspeed, &mousehud,
    &centerprint_blend, &r_aspect, &r_cloudplane, &r_cloudimage, &r_cloudz, &r_cloudscale,
    &mod_focus, &mod_extendedparticle, &mod_showlight, &mod_lightmonsters, &r_autofluor,
    &mod_progs, &timedemo_profile,
};
// Catches an entry added or lost by accident; it cannot notice a declared variable that was never
// listed, so update the number together with the table.
static_assert(sizeof(client_variables) / sizeof(client_variables[0]) == 45);

// ---------------------------------------------------------------------------------------------
// Start-up

void CL_InitClient()
{
    SZ_Allocate(&client_session.message, CL_RELIABLE_SIZE);
    CL_RegisterButtonCommands();
    CL_InitTempEntities();
    for (Cvar* variable : client_variables) Cvar_RegisterVariable(variable);

    Cmd_AddCommand("entities", CL_Entities_f);
    Cmd_AddCommand("disconnect", CL_Disconnect_f);
    Cmd_AddCommand("record", CL_Record_f);
    Cmd_AddCommand("stop", CL_Stop_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cmd_AddCommand("fog", CL_Fog_f);
    Cmd_AddCommand("tracepos", CL_TracePos_f);
    Cmd_AddCommand("viewpos", CL_ViewPos_f);
    Cmd_AddCommand("mapname", CL_MapName_f);
    MenuScript_Init();

    // The host loaded (and checked) the colormap already; entities need its address.
    if (!client_colormap && COM_SearchList) client_colormap = COM_LoadFileToHunk("gfx/colormap.lmp");
}

// ---------------------------------------------------------------------------------------------
// Level state

void CL_ResetLevelState()
{
    // The local server's level spawn ends the StaticFX emitters; a level of a remote server or
    // of a demo must end them too, else those that never end stay at the old level's places
    // and, a few each level, fill the table.
    if (!server_level.active) {
        Host_ResetLevelMemory();
        CL_ClearStaticFX();
    }

    // This also zeroes the clock, the view angles and the count of held-back moves, and it must
    // come before free_efrags is set below.
    memset(&client_level, 0, sizeof(client_level));
    SZ_Reset(&client_session.message);
    memset(client_efrags, 0, sizeof(client_efrags));
    memset(client_entities, 0, sizeof(client_entities));
    memset(client_dlights, 0, sizeof(client_dlights));
    memset(client_lightstyles, 0, sizeof(client_lightstyles));
    CL_ClearTempEntities();
    Sky_ResetScript();

    client_level.free_efrags = client_efrags;
    // Links the array into one chain, 0 to 1 to 2 and so on, with the last entry ending it.
    for (int i = 0; i < CL_MAX_EFRAGS - 1; ++i) client_efrags[i].entnext = &client_efrags[i + 1];
    client_efrags[CL_MAX_EFRAGS - 1].entnext = nullptr;
    ++client_level_generation;
}

// ---------------------------------------------------------------------------------------------
// Connection

void CL_CloseConnection()
{
    S_SilenceAll();
    S_ClearBuffer();

    if (client_session.demoplayback) {
        CL_EndDemoPlayback();
    } else if (client_session.state == CL_STATE_CONNECTED) {
        CL_StopRecording();
        Console_DevPrintf("Sending clc_disconnect\n");
        SizeBuf* message = &client_session.message;
        // Queued commands are thrown away first, so the disconnect byte is the whole content of
        // this last message.
        SZ_Reset(message);
        // The buffer has no storage until CL_InitClient has run, so writing is skipped then.
        if (message->data) {
            Message_WriteByte(message, clc_disconnect);
            if (client_session.connection) NET_SendUnreliable(client_session.connection, message);
            SZ_Reset(message);
        }
        if (client_session.connection) NET_CloseConnection(client_session.connection);
        // The connection and state are cleared before the local server is shut down, so a call
        // back into this function during the shutdown finds nothing left to close.
        client_session.connection = nullptr;
        client_session.state = CL_STATE_DISCONNECTED;
        if (server_level.active) Host_ShutdownServer(false);
    }

    client_session.timedemo = 0;
    client_session.demoplayback = 0;
    client_session.signon = 0;
}

void CL_Disconnect_f()
{
    CL_CloseConnection();
    // CL_CloseConnection shuts the server down only on its connected path; this covers a local
    // server left running when a demo was playing or the client was not connected.
    if (server_level.active) Host_ShutdownServer(false);
}

// Replaces the current connection with a new one to the host. It does nothing on a dedicated
// server or during playback, so a demo must be ended by the caller first.
void CL_EstablishConnection(const char* host)
{
    if (client_session.state == CL_STATE_DEDICATED) return;
    if (client_session.demoplayback) return;

    CL_CloseConnection();
    client_session.connection = NET_OpenConnection(host);
    // The lines below count on Host_Error not returning, since they mark the session connected.
    if (!client_session.connection) Host_Error("CL_Connect: connect failed\n");
    Console_DevPrintf("CL_EstablishConnection: connected to %s\n", host);
    // Stops the demo loop: CL_PlayNextDemo returns at once on -1.
    client_session.demonum = -1;
    client_session.state = CL_STATE_CONNECTED;
    client_session.signon = 0;
}

// Searches the models already known, by exact and case-sensitive name. It returns null when there
// is none and loads nothing.
Model* CL_KnownModel(const char* name)
{
    for (int i = 0; i < Mod_KnownCount(); ++i) {
        Model* model = Mod_KnownModel(i);
        if (!strcmp(model->name, name)) return model;
    }
    return nullptr;
}

// Queues a command for the server; the sending is left to CL_WriteToServer. A command goes in
// whole or not at all, and false tells the caller it was left out.
bool CL_SendStringCommand(const char* text)
{
    SizeBuf* message = &client_session.message;
    // Two bytes on top of the text: the message type and the string's closing zero. "prespawn"
    // thus needs 10. The wide type keeps the sum from overflowing.
    long long needed = 2 + static_cast<long long>(strlen(text));
    if (!message->data || message->cursize + needed > message->maxsize) {
        Console_Printf("Reliable message full, \"%s\" not sent\n", text);
        return false;
    }
    Message_WriteByte(message, clc_stringcmd);
    Message_WriteString(message, text);
    return true;
}

// Answers the sign-on stage the session has reached: 1 asks for the prespawn data, 2 sends name,
// color and spawn, 3 begins, 4 takes the loading plaque down. Other values send nothing.
void CL_SignonStep()
{
    SCR_ResetFrameRateCount();
    char text[2100];
    switch (client_session.signon) {
    case 1:
        CL_SendStringCommand("prespawn");
        break;
    case 2: {
        snprintf(text, sizeof(text), "name \"%s\"\n", cl_name.string);
        CL_SendStringCommand(text);
        int color = Math_FloatToInt(cl_color.value);
        // One number holds both colors, the first in steps of 16: 77 gives 4 and 13.
        snprintf(text, sizeof(text), "color %i %i\n", color / 16, color & 15);
        CL_SendStringCommand(text);
        // Spawn parameters that cannot fit the reliable message are dropped, never the spawn.
        long long room = client_session.message.maxsize - client_session.message.cursize;
        // The bounded length is also used as the print precision below, so the parameters need no
        // closing zero when they fill their array.
        long long length = static_cast<long long>(strnlen(client_session.spawn_parameters, sizeof(client_session.spawn_parameters)));
        // The 8 is the message type, the six characters of "spawn " and the closing zero. The room
        // was measured after name and color were queued, so their bytes are already counted.
        if (length + 8 > room) {
            Console_Printf("Spawn parameters too long (%lli characters), not sent\n", length);
            CL_SendStringCommand("spawn ");
        } else {
            snprintf(text, sizeof(text), "spawn %.*s", static_cast<int>(length), client_session.spawn_parameters);
            CL_SendStringCommand(text);
        }
        break;
    }
    case 3:
        CL_SendStringCommand("begin");
        if (developer.value) Cache_PrintFreeSize();
        break;
    case 4:
        SCR_HideLoadingPlaque();
        break;
    default:
        break;
    }
}

// Queues the next demo of the startdemos list and moves the index on. A demonum of -1 means the
// loop is off.
void CL_PlayNextDemo()
{
    if (client_session.demonum == -1) return;
    int index = client_session.demonum;
    // Past the last slot or at an empty one, the loop starts over: with three demos listed, index
    // 3 is empty and becomes 0. If slot 0 is empty too, the loop is switched off.
    if (index < 0 || index >= CL_MAX_DEMOS || !client_session.demo_list[index][0]) {
        index = 0;
        if (!client_session.demo_list[0][0]) {
            Console_Printf("No demos listed with startdemos\n");
            client_session.demonum = -1;
            return;
        }
    }
    char name[CL_DEMO_NAME_SIZE + 1];
    COM_CopyStringBounded(name, client_session.demo_list[index], CL_DEMO_NAME_SIZE);
    // The name is queued quoted, so a blank or a ';' in it stays part of the name instead of
    // cutting the line and running the rest as commands. A quote or a line break cannot be
    // quoted: such a name ends the loop as a name that cannot be played does.
    if (!Cmd_ScriptTextSafe("startdemos", name, name, false)) {
        client_session.demonum = -1;
        return;
    }
    // Only when a demo is to load: the plaque holds the screen until a level arrives.
    SCR_ShowLoadingPlaque();
    char text[64];
    snprintf(text, sizeof(text), "playdemo \"%s\"\n", name);
    // Put in front of the queue, so the demo starts before commands that were already waiting.
    Cbuf_PrependText(text);
    client_session.demonum = index + 1;
}

// ---------------------------------------------------------------------------------------------
// Dynamic lights

// Where each entity number's light was last given, checked before the whole table is searched;
// and the client time at which the table was last found without a free light (lights only come
// free as that time moves on, or when the level clears the table).
static int dlight_hints[CL_MAX_ENTITIES];
static double dlights_full_at = -1;
static unsigned int dlights_full_generation;

// Hands out a light reset to defaults. A nonzero key gets back the light it already has, alive or
// expired; otherwise the first expired one is taken. The caller must set die and radius, since a
// light left with die 0 counts as free once client time passes 0.
DynamicLight* CL_NewDynamicLight(int key)
{
    DynamicLight* light = nullptr;
    if (key) {
        if (key > 0 && key < CL_MAX_ENTITIES && client_dlights[dlight_hints[key]].key == key)
            light = &client_dlights[dlight_hints[key]];
        for (int i = 0; !light && i < CL_MAX_DLIGHTS; ++i)
            if (client_dlights[i].key == key) light = &client_dlights[i];
    }
    // Spares a full search for each further light in the same frame. The generation is needed
    // because a new level restarts the clock, so the time alone could match a note from the old
    // level.
    bool known_full = dlights_full_at == client_level.time && dlights_full_generation == client_level_generation;
    if (!light && !known_full) {
        for (DynamicLight& candidate : client_dlights) {
            if (candidate.die < client_level.time) {
                light = &candidate;
                break;
            }
        }
        if (!light) {
            dlights_full_at = client_level.time;
            dlights_full_generation = client_level_generation;
        }
    }
    // With nothing free, the first light is taken over, whoever owns it. Its old owner's hint then
    // fails the key check.
    if (!light) light = &client_dlights[0];
    // Keys outside the entity range work too, but have no hint and go through the table search.
    if (key > 0 && key < CL_MAX_ENTITIES) dlight_hints[key] = static_cast<int>(light - client_dlights);
    *light = DynamicLight{};
    light->key = key;
    light->color[0] = 1.0f;
    light->color[1] = 0.5f;
    light->color[2] = 0.25f;
    return light;
}

// Shrinks live lights by their decay for the time since the last frame: decay 300 over 0.1 seconds
// takes 30 off the radius. It relies on CL_ReadFromServer having set oldtime.
void CL_FadeDynamicLights()
{
    float elapsed = static_cast<float>(client_level.time - client_level.oldtime);
    for (DynamicLight& light : client_dlights) {
        if (light.die < client_level.time || light.radius == 0) continue;
        light.radius -= elapsed * light.decay;
        // Held at 0, so a light that burns out before its die time does not get a negative radius.
        if (light.radius < 0) light.radius = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The per-frame exchange

void CL_ReadFromServer()
{
    client_level.oldtime = client_level.time;
    client_level.time += Host_FrameTime;

    // The state is tested before each message because parsing one can end the connection.
    while (client_session.state == CL_STATE_CONNECTED) {
        int result = CL_GetMessage();
        if (result == -1) Host_Error("CL_ReadFromServer: lost server connection");
        if (result == 0) break;
        client_level.last_received_message = static_cast<float>(Host_RealTime);
        CL_ParseServerMessage();
    }

    CL_UpdateEntities();
    CL_UpdateTempEntities();
}

// Sends the move once sign-on is complete, then the reliable message if it holds something and the
// channel is free.
void CL_WriteToServer()
{
    if (client_session.state != CL_STATE_CONNECTED) return;

    if (client_session.signon == CL_SIGNONS) {
        MoveCommand move{};
        CL_MoveFromKeys(&move);
        // Has to follow CL_MoveFromKeys, which starts by zeroing the move and would erase what
        // this adds.
        Input_Move(&move);
        CL_SendMove(&move);
        // A failed send in CL_SendMove closes the connection, leaving a null pointer that the
        // reliable part must not use.
        if (client_session.state != CL_STATE_CONNECTED) return;
    }

    SizeBuf* message = &client_session.message;
    // A demo has no server to answer, so queued commands are discarded before they fill the
    // buffer.
    if (client_session.demoplayback) {
        SZ_Reset(message);
        return;
    }
    if (!message->cursize) return;
    if (!NET_CanSendReliable(client_session.connection)) {
        Console_DevPrintf("CL_WriteToServer: can't send\n");
        // The message is kept, and commands queued meanwhile are added behind it until a later
        // call can send it.
        return;
    }
    if (NET_SendMessage(client_session.connection, message) == -1)
        Host_Error("CL_WriteToServer: lost server connection");
    SZ_Reset(message);
}

// The message being parsed survives the drain: a whole copy with its read position.
static unsigned char keepalive_saved[NET_MAXMESSAGE];

// Keeps a remote server from dropping a client that is busy for long, such as while loading.
// Reading the network overwrites net_message, so the message under parse is saved first and put
// back with its read position and error flag.
void CL_KeepaliveMessage()
{
    static double last_sent = 0;
    if (server_level.active) return;
    if (client_session.demoplayback) return;

    int saved_size = net_message.cursize;
    int saved_count = Message_ReadCount;
    int saved_bad = Message_BadRead;
    if (saved_size > static_cast<int>(sizeof(keepalive_saved))) saved_size = sizeof(keepalive_saved);
    if (saved_size > 0) memcpy(keepalive_saved, net_message.data, static_cast<size_t>(saved_size));

    // Takes in what has arrived until nothing is left. Only unreliable nops are accepted here: a
    // reliable message (result 1) could not be parsed in the middle of another one, so it is an
    // error.
    for (;;) {
        int result = CL_GetMessage();
        if (result == 0) break;
        if (result == -1) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
        if (result == 1) Host_Error("CL_KeepaliveMessage: received a message");
        Message_StartReading();
        if (Message_ReadByte() != svc_nop) Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
    }

    if (saved_size > 0) memcpy(net_message.data, keepalive_saved, static_cast<size_t>(saved_size));
    net_message.cursize = saved_size;
    Message_ReadCount = saved_count;
    Message_BadRead = saved_bad;

    double now = Host_RealTime;
    // Limits the nops to one in five seconds: after one at 12, a call at 16.9 returns here and a
    // call at 17 sends. The draining above happens on either path.
    if (now - last_sent < 5) return;
    last_sent = now;
    Console_Printf("--> client to server keepalive\n");
    // A reliable message still in flight must not be replaced: the nop then waits in the
    // reliable message for CL_WriteToServer.
    SizeBuf* message = &client_session.message;
    if (message->data && message->cursize < message->maxsize) Message_WriteByte(message, clc_nop);
    if (client_session.connection && NET_CanSendReliable(client_session.connection)) {
        NET_SendMessage(client_session.connection, message);
        SZ_Reset(message);
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void CL_Entities_f()
{
    int count = client_level.num_entities;
    if (count > CL_MAX_ENTITIES) count = CL_MAX_ENTITIES;
    for (int i = 0; i < count; ++i) {
        const ClientEntity& entity = client_entities[i];
        Console_Printf("%3i:", i);
        if (!entity.model) {
            Console_Printf("EMPTY\n");
            continue;
        }
        Console_Printf("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", entity.model->name, entity.frame,
                       entity.origin[0], entity.origin[1], entity.origin[2], entity.angles[0], entity.angles[1],
                       entity.angles[2]);
    }
}

// Gives 0 for a variable that is not registered, so printing the fog works without it.
static float VariableValue(const char* name)
{
    const Cvar* variable = Cvar_Lookup(name);
    return variable ? variable->value : 0.0f;
}

// The number only: the variable's text (and so config.cfg) keeps what was set before.
static void SetVariableValue(const char* name, float value)
{
    if (Cvar* variable = Cvar_Lookup(name)) variable->value = value;
}

// With no arguments it prints the color. Otherwise it switches fog on and sets the three parts, a
// missing one becoming 0: "fog 0.5" gives 0.5 0 0.
void CL_Fog_f()
{
    if (Cmd_ArgumentCount() < 2) {
        Console_Printf("\"fog\" is \"%f %f %f\"\n", VariableValue("gl_fogred"), VariableValue("gl_foggreen"),
                       VariableValue("gl_fogblue"));
        return;
    }
    static const char* const names[3] = {"gl_fogred", "gl_foggreen", "gl_fogblue"};
    SetVariableValue("gl_fogenable", 1);
    for (int i = 0; i < 3; ++i) {
        float value = Cmd_ArgumentCount() > i + 1 ? COM_ParseFloat(Cmd_Argument(i + 1)) : 0.0f;
        SetVariableValue(names[i], value);
    }
}

// The command is registered but does nothing, so typing it is accepted without output.
void CL_TracePos_f() {}

void CL_ViewPos_f()
{
    int view = client_level.viewentity;
    // An entity number outside the table falls back to entity 0, so the lookup stays in bounds.
    if (view < 0 || view >= CL_MAX_ENTITIES) view = 0;
    const ClientEntity& entity = client_entities[view];
    // The place may be no number: a rotating model bobs by a spin angle that a server clock
    // past about 3.4e36 makes infinite.
    Console_Printf("Viewpos: (%i %i %i) %i %i %i\n", Math_FloatToInt(entity.origin[0]),
                   Math_FloatToInt(entity.origin[1]), Math_FloatToInt(entity.origin[2]),
                   Math_FloatToInt(client_level.viewangles[0]), Math_FloatToInt(client_level.viewangles[1]),
                   Math_FloatToInt(client_level.viewangles[2]));
}

// Prints the world's name without its five-character folder prefix and its extension:
// "maps/start.bsp" gives "start". With no world loaded, or a name of five characters or fewer, it
// prints an empty name.
void CL_MapName_f()
{
    char name[MOD_NAME_SIZE] = "";
    if (const Model* world = client_level.worldmodel) {
        size_t length = strnlen(world->name, sizeof(world->name));
        if (length > 5) {
            size_t i = 0;
            // Stops at the first dot, and one short of the buffer size to leave room for the
            // closing zero.
            for (const char* c = world->name + 5; *c && *c != '.' && i < sizeof(name) - 1; ++c) name[i++] = *c;
            name[i] = 0;
        }
    }
    Console_Printf("\"mapname\" is \"%s\"\n", name);
}
