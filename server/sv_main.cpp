#include "server/sv_main.h"

#include "client/cl_tent.h"
#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_state.h"
#include "server/sv_host.h"
#include "core/message.h"
#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "net/net.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_warp.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

ServerSession server_session;
ServerLevel server_level;
ClientSlot* server_current_client;

int SV_LoadingPictureTexture;
int SV_LoadingNameTexture;

namespace {

char inline_model_names[MAX_MODELS][8];

}  // namespace

Cvar sv_maxvelocity = Cvar_Declare("sv_maxvelocity", "2000");
Cvar sv_gravity = Cvar_Declare("sv_gravity", "800", CVAR_MASK_ARCHIVE | CVAR_MASK_SERVER);
Cvar sv_friction = Cvar_Declare("sv_friction", "4", CVAR_MASK_SERVER);
Cvar mod_smartroute = Cvar_Declare("mod_smartroute", "1", CVAR_MASK_SERVER);
Cvar sv_edgefriction = Cvar_Declare("edgefriction", "2");
Cvar sv_stopspeed = Cvar_Declare("sv_stopspeed", "100");
Cvar sv_maxspeed = Cvar_Declare("sv_maxspeed", "320", CVAR_MASK_ARCHIVE | CVAR_MASK_SERVER);
Cvar sv_accelerate = Cvar_Declare("sv_accelerate", "10");
Cvar sv_idealpitchscale = Cvar_Declare("sv_idealpitchscale", "0.8");
Cvar sv_aim = Cvar_Declare("sv_aim", "1000");
Cvar sv_nostep = Cvar_Declare("sv_nostep", "0");
Cvar sp_nofarsound = Cvar_Declare("sp_nofarsound", "0", CVAR_MASK_ARCHIVE);
Cvar impaim = Cvar_Declare("impaim", "0", CVAR_MASK_ARCHIVE);
Cvar sv_stepsize = Cvar_Declare("sv_stepsize", "18");
Cvar sv_skyvalue = Cvar_Declare("sv_skyvalue", "1");
Cvar sv_skydim = Cvar_Declare("sv_skydim", "32");
Cvar sv_skyspeedscale = Cvar_Declare("sv_skyspeedscale", "2");
Cvar sv_skyflattern = Cvar_Declare("sv_skyflattern", "16");
Cvar sv_dismin = Cvar_Declare("sv_dismin", "0.1");
Cvar sv_connecttimeout = Cvar_Declare("sv_connecttimeout", "30");

static Cvar* const server_variables[] = {
    &sv_maxvelocity, &sv_gravity, &sv_friction, &mod_smartroute, &sv_edgefriction, &sv_stopspeed,
    &sv_maxspeed, &sv_accelerate, &sv_idealpitchscale, &sv_aim, &sv_nostep, &sp_nofarsound,
    &impaim, &sv_stepsize, &sv_skyvalue, &sv_skydim, &sv_skyspeedscale, &sv_skyflattern,
    &sv_dismin,
};

void SV_InitServer()
{
    for (Cvar* variable : server_variables) Cvar_RegisterVariable(variable);
    // The renderer's own follow at their place in the list, on a dedicated server too.
    R_RegisterAutoEffectVariables();
    Cvar_RegisterVariable(&sv_connecttimeout);
    for (int i = 0; i < MAX_MODELS; i++) snprintf(inline_model_names[i], sizeof(inline_model_names[i]), "*%i", i);
}

const char* SV_InlineModelName(int n)
{
    if (n < 0 || n >= MAX_MODELS) return "";
    if (!inline_model_names[n][0]) snprintf(inline_model_names[n], sizeof(inline_model_names[n]), "*%i", n);
    return inline_model_names[n];
}

// ---------------------------------------------------------------------------------------------
// Precache lookups

int SV_ModelIndex(const char* name)
{
    if (!name || !name[0]) return 0;
    for (int i = 0; i < MAX_MODELS && server_level.model_precache[i]; i++)
        if (!strcmp(server_level.model_precache[i], name)) return i;
    System_Error("SV_ModelIndex: model %s not precached", name);
}

int SV_ClientFrags(const ClientSlot* client)
{
    if (!client || !client->edict || !client->edict->v) return 0;
    return PR_FloatToInt(client->edict->v->frags);
}

int SV_ListedFrags(const ClientSlot* client)
{
    if (!client || !SV_PlayerInGame(client)) return 0;
    return SV_ClientFrags(client);
}

// ---------------------------------------------------------------------------------------------
// Sounds and particles for every client

void SV_StartSound(Edict* entity, int channel, const char* sample, int volume, float attenuation)
{
    if (volume < 0 || volume > 255) System_Error("SV_StartSound: volume = %i", volume);
    if (!(attenuation >= 0 && attenuation <= 4)) System_Error("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel > 7) System_Error("SV_StartSound: channel = %i", channel);

    SizeBuf* datagram = &server_level.datagram;
    if (datagram->cursize > MAX_DATAGRAM_FOR_EFFECTS) return;

    int index = 1;
    for (; index < MAX_SOUNDS && server_level.sound_precache[index]; index++)
        if (sample && !strcmp(sample, server_level.sound_precache[index])) break;
    if (index == MAX_SOUNDS || !server_level.sound_precache[index]) {
        Console_Printf("SV_StartSound: %s not precacheed\n", sample ? sample : "");
        return;
    }

    int field = 0;
    if (volume != 255) field |= SND_VOLUME;
    if (attenuation != 1.0f) field |= SND_ATTENUATION;

    Message_WriteByte(datagram, svc_sound);
    Message_WriteByte(datagram, field);
    if (field & SND_VOLUME) Message_WriteByte(datagram, volume);
    // Attenuation 4 is allowed but 256 does not fit the byte: it would reach the client as 0,
    // a sound heard everywhere. The largest byte is the nearest value a client can hold.
    if (field & SND_ATTENUATION) {
        const int scaled = static_cast<int>(attenuation * 64);
        Message_WriteByte(datagram, scaled > 255 ? 255 : scaled);
    }
    Message_WriteShort(datagram, NUM_FOR_EDICT(entity) * 8 + channel);
    Message_WriteByte(datagram, index);
    const EntityFields* v = entity->v;
    for (int i = 0; i < 3; i++) Message_WriteCoord(datagram, v->origin[i] + 0.5f * (v->mins[i] + v->maxs[i]));
}

void SV_SendParticleEffect(const float origin[3], const float direction[3], int colour, int count)
{
    SizeBuf* datagram = &server_level.datagram;
    if (datagram->cursize > MAX_DATAGRAM_FOR_EFFECTS) return;
    Message_WriteByte(datagram, svc_particle);
    for (int i = 0; i < 3; i++) Message_WriteCoord(datagram, origin[i]);
    for (int i = 0; i < 3; i++) {
        // Clamped in floating point first: a huge or NaN direction has no integer to truncate to.
        float scaled = direction[i] * 16;
        int value = scaled >= 127.0f ? 127 : scaled <= -128.0f ? -128 : std::isnan(scaled) ? 0 : static_cast<int>(scaled);
        Message_WriteChar(datagram, value);
    }
    Message_WriteByte(datagram, count);
    Message_WriteByte(datagram, colour);
}

// ---------------------------------------------------------------------------------------------
// Client attachment

void SV_WriteServerInfo(ClientSlot* client)
{
    SizeBuf* message = &client->message;
    Message_WriteByte(message, svc_print);
    char version[128];
    snprintf(version, sizeof(version), "%c\nVERSION %4.2f SERVER (%i CRC)\n", 2, static_cast<double>(SERVER_VERSION),
             static_cast<int>(pr_crc));
    Message_WriteString(message, version);

    Message_WriteByte(message, svc_serverinfo);
    Message_WriteLong(message, PROTOCOL_VERSION);
    Message_WriteByte(message, server_session.maxclients);
    Message_WriteByte(message, !coop.value && deathmatch.value ? 1 : 0);

    const Edict* world = EDICT_NUM(0);
    // The program may set any text as the title; a client reads no longer one whole, and would
    // take the rest for the level's model names.
    Message_WriteString(message, std::string(PR_PeekString(world->v->message)).substr(0, MESSAGE_STRING_CHARACTERS).c_str());
    for (int i = 1; i < MAX_MODELS && server_level.model_precache[i]; i++)
        Message_WriteString(message, server_level.model_precache[i]);
    Message_WriteByte(message, 0);
    for (int i = 1; i < MAX_SOUNDS && server_level.sound_precache[i]; i++)
        Message_WriteString(message, server_level.sound_precache[i]);
    Message_WriteByte(message, 0);

    const int track = PR_FloatToInt(world->v->sounds);
    Message_WriteByte(message, svc_cdtrack);
    Message_WriteByte(message, track);
    Message_WriteByte(message, track);

    Message_WriteByte(message, svc_setview);
    Message_WriteShort(message, NUM_FOR_EDICT(client->edict));

    Message_WriteByte(message, svc_signonnum);
    Message_WriteByte(message, 1);

    client->send_signon = 1;
    client->spawned = 0;
    client->in_game = 0;
}

static void CopySpawnParameters(ClientSlot* client)
{
    const float* parms = &pr_global_struct->parm1;
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) client->spawn_parms[i] = parms[i];
}

void SV_AttachClient(int slot_index)
{
    ClientSlot* client = &server_session.clients[slot_index];
    bsocket* connection = client->netconnection;
    Console_DevPrintf("Client %s connected\n", connection ? connection->address : "");

    Edict* edict = EDICT_NUM(slot_index + 1);
    // A save holds one player: only the first client to attach after the load takes it.
    bool restoring = server_level.loadgame != 0;
    for (int i = 0; restoring && i < server_session.maxclients; i++)
        if (i != slot_index && server_session.clients[i].active && server_session.clients[i].restoring_save)
            restoring = false;
    float saved_parms[NUM_SPAWN_PARMS];
    if (restoring) memcpy(saved_parms, client->spawn_parms, sizeof(saved_parms));

    memset(client, 0, sizeof(*client));
    client->netconnection = connection;
    COM_CopyString(client->name, "unconnected");
    client->active = 1;
    client->spawned = 0;
    client->edict = edict;
    client->message = SizeBuf{1, 0, client->msgbuf, static_cast<int>(sizeof(client->msgbuf)), 0};

    if (restoring) {
        memcpy(client->spawn_parms, saved_parms, sizeof(saved_parms));
        client->restoring_save = 1;
    } else {
        PR_ExecuteProgram(pr_global_struct->SetNewParms);
        CopySpawnParameters(client);
    }
    SV_WriteServerInfo(client);
}

void Host_CheckForNewClients()
{
    while (bsocket* connection = NET_PollNewConnection()) {
        int i = 0;
        while (i < server_session.maxclients && server_session.clients[i].active) i++;
        if (i == server_session.maxclients) System_Error("Host_CheckForNewClients: no free clients");
        server_session.clients[i].netconnection = connection;
        // Counted before the game program runs for it: an error there removes the client, and
        // the removal takes one off the count.
        net_activeconnections++;
        SV_AttachClient(i);
    }
}

void SV_StoreSpawnParameters()
{
    server_session.serverflags = PR_FloatToInt(pr_global_struct->serverflags);
    for (int i = 0; i < server_session.maxclients; i++) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active) continue;
        // A player still signing on has no player in this level's game: its entity holds
        // nothing of it (zeroes, or what a departed player left), so its parameters stay.
        if (!SV_PlayerInGame(client)) continue;
        pr_global_struct->self = EDICT_TO_PROG(client->edict);
        PR_ExecuteProgram(pr_global_struct->SetChangeParms);
        CopySpawnParameters(client);
    }
}

void SV_BroadcastReconnect()
{
    unsigned char data[128];
    SizeBuf message{0, 0, data, static_cast<int>(sizeof(data)), 0};
    Message_WriteByte(&message, svc_stufftext);
    Message_WriteString(&message, "reconnect\n");
    NET_SendToAll(&message, 5);
    if (client_session.state != CL_STATE_DEDICATED) Cmd_ExecuteLine("reconnect\n", CMD_SOURCE_LOCAL);
}

// ---------------------------------------------------------------------------------------------
// Baselines

// svc_spawnbaseline: the code, a short entity number, four bytes and three coordinate and angle
// pairs.
constexpr int BASELINE_BYTES = 1 + 2 + 4 + 3 * 3;

void SV_WriteBaselines()
{
    SizeBuf* signon = &server_level.signon;
    for (int n = 0; n < server_level.num_edicts; n++) {
        Edict* e = EDICT_NUM(n);
        if (e->free) continue;
        const bool player = n >= 1 && n <= server_session.maxclients;
        if (n > server_session.maxclients && !e->v->modelindex) continue;

        EntityBaseline& b = e->baseline;
        // The sign-on buffer holds 2048 baselines and nothing else; with the level's statics in
        // it too the last ones may not fit. Such an entity keeps the empty baseline every client
        // starts from, so its updates carry all it has instead of the level ending the engine.
        if (signon->maxsize - signon->cursize < BASELINE_BYTES) {
            b = EntityBaseline{};
            continue;
        }
        for (int i = 0; i < 3; i++) {
            b.origin[i] = e->v->origin[i];
            b.angles[i] = e->v->angles[i];
        }
        // The client keeps only the low byte of the frame sent here; holding the same value
        // makes every later update carry a frame of 256 or more.
        b.frame = PR_FloatToInt(e->v->frame) & 255;
        b.skin = PR_FloatToInt(e->v->skin);
        if (player) {
            b.colormap = n;
            b.modelindex = SV_ModelIndex("progs/player.mdl");
        } else {
            b.colormap = 0;
            b.modelindex = SV_ModelIndex(PR_GetString(e->v->model));
        }

        Message_WriteByte(signon, svc_spawnbaseline);
        Message_WriteShort(signon, n);
        Message_WriteByte(signon, b.modelindex);
        Message_WriteByte(signon, b.frame);
        Message_WriteByte(signon, b.colormap);
        Message_WriteByte(signon, b.skin);
        for (int i = 0; i < 3; i++) {
            Message_WriteCoord(signon, b.origin[i]);
            Message_WriteAngle(signon, b.angles[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Level spawning

namespace {

const char* const map_folders[] = {"maps/%s.bsp", "maps/alt1/%s.bsp", "maps/alt2/%s.bsp", "maps/alt3/%s.bsp"};

std::string MapPath(const char* pattern, const char* map_name)
{
    std::string path(pattern);
    path.replace(path.find("%s"), 2, map_name);
    return path;
}

constexpr int BSP_LUMP_SUBMODELS = 14;
constexpr int BSP_SUBMODEL_SIZE = 64;
constexpr int BSP_HEADER_SIZE = 4 + 15 * 8;

// The submodel count a map file declares, -1 when no map of that name is found. Read from the
// header alone so that an oversized map is refused while the running level is still intact.
int DeclaredSubmodels(const char* map_name)
{
    for (const char* pattern : map_folders) {
        const std::string path = MapPath(pattern, map_name);
        if (!COM_FileExists(path.c_str())) continue;
        FILE* stream = nullptr;
        const int length = COM_FindFile(path.c_str(), nullptr, &stream);
        if (length < 0 || !stream) continue;
        unsigned char header[BSP_HEADER_SIZE];
        const bool whole = length >= BSP_HEADER_SIZE && fread(header, 1, sizeof(header), stream) == sizeof(header);
        fclose(stream);
        if (!whole) return 0;
        const unsigned char* word = header + 4 + BSP_LUMP_SUBMODELS * 8 + 4;
        const int lump_length = static_cast<int>(static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                                                 static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24);
        return lump_length > 0 ? lump_length / BSP_SUBMODEL_SIZE : 0;
    }
    return -1;
}

void RefuseSpawn(const char* name, const char* reason)
{
    Console_Printf("Couldn't spawn server %s\n", name);
    if (reason) Console_Printf("%s", reason);
}

const char* TooManyInlineModels(int submodels)
{
    return COM_FormatTemp("too many inline models (%i, at most %i)\n", submodels, MAX_MODELS - 1);
}

void LoadLoadingPictures(const char* map_name)
{
    // A dedicated server has nothing to show a loading screen on.
    if (client_session.state == CL_STATE_DEDICATED) return;
    const std::string base = std::string("gfx/mapshots/") + map_name;
    SV_LoadingPictureTexture = GL_LoadExternalTexture(base.c_str(), 0, 0);
    if (!SV_LoadingPictureTexture) SV_LoadingPictureTexture = GL_LoadExternalTexture("gfx/mapshots/blankpic", 0, 0);
    SV_LoadingNameTexture = GL_LoadExternalTexture((base + "name").c_str(), 0, 0);
    if (!SV_LoadingNameTexture) SV_LoadingNameTexture = GL_LoadExternalTexture("gfx/mapshots/blankname", 0, 0);
}

void ApplySkill()
{
    double level = std::trunc(static_cast<double>(skill.value) + 0.5);
    if (std::isnan(level) || level < 0) level = 0;
    if (level > 3 && !mod_turbo.value) level = 3;
    Cvar_SetFloat("skill", static_cast<float>(level));
}

// The world edict as step 20 of the spawn leaves it: in use, the map's model, solid BSP.
void KeepWorld(Edict* world)
{
    world->free = 0;
    world->v->model = PR_SetEngineString(server_level.modelname);
    world->v->modelindex = 1;
    world->v->solid = SOLID_BSP;
}

}  // namespace

namespace {

// The refusals that the map file's header alone decides. A missing map is refused here only
// when asked: the spawn itself goes on to look for it and leaves no level when it is not found.
bool PassesHeaderChecks(const char* map_name, bool refuse_missing)
{
    if (strlen(map_name) >= MAX_MAP_NAME) {
        RefuseSpawn(map_name, "map name too long\n");
        return false;
    }
    const int declared = DeclaredSubmodels(map_name);
    if (declared < 0 && refuse_missing) {
        RefuseSpawn((std::string(map_name) + ".bsp").c_str(), nullptr);
        return false;
    }
    if (declared > MAX_MODELS - 1) {
        RefuseSpawn(MapPath(map_folders[0], map_name).c_str(), TooManyInlineModels(declared));
        return false;
    }
    return true;
}

// Removes the active slots among the first `count` that `leaving` picks, as leaving players.
void ReleaseSlots(int count, bool (*leaving)(const ClientSlot&))
{
    if (!server_session.clients) return;
    ClientSlot* const saved = server_current_client;
    for (int i = 0; i < count; i++) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active || !leaving(*client)) continue;
        server_current_client = client;
        Host_RemoveClient(false);
    }
    server_current_client = saved && saved->active ? saved : nullptr;
}

void ReleaseSlotsWithClosedConnections()
{
    ReleaseSlots(server_session.maxclients,
                 [](const ClientSlot& client) { return client.netconnection && client.netconnection->disconnected != 0; });
}

}  // namespace

void SV_ReleaseSlotsWithoutALevel()
{
    if (server_level.active) return;
    ReleaseSlots(server_session.maxclientslimit, [](const ClientSlot&) { return true; });
}

bool SV_CheckMapBeforeSpawn(const char* map_name) { return PassesHeaderChecks(map_name ? map_name : "", true); }

void SpawnServer(const char* map_name)
{
    if (!map_name) map_name = "";
    // Refusals that leave the running level untouched.
    if (!PassesHeaderChecks(map_name, false)) return;
    // Players still attached while no level runs were left by a level change whose new level
    // failed to spawn: nothing removed them, and a lowered player limit may have put their
    // slots out of every later walk. Their connections end here so that the slots and the
    // connection count are free for the new level's players.
    SV_ReleaseSlotsWithoutALevel();

    LoadLoadingPictures(map_name);
    R_ResetHellEffectCount();
    if (!hostname.string || !hostname.string[0]) Cvar_Set("hostname", "UNNAMED");
    SCR_ClearCenterMessage();
    Console_DevPrintf("SpawnServer: %s\n", map_name);
    server_session.changelevel_issued = 0;
    if (server_level.active) {
        SV_BroadcastReconnect();
        // The wait for the reconnect to go out reads every connection; one silent for too long
        // is closed there and goes back to the pool, which hands it to the next newcomer while
        // the slot would still hold it. Those players leave the old level now, as a failed
        // read would make them leave.
        ReleaseSlotsWithClosedConnections();
    }

    if (coop.value) Cvar_SetFloat("deathmatch", 0);
    ApplySkill();

    // The name may live in the level record that is about to be cleared.
    const std::string name(map_name);
    Host_ResetLevelMemory();
    memset(&server_level, 0, sizeof(server_level));
    COM_CopyString(server_level.name, name.c_str());

    CL_ClearStaticFX();
    Corona_ClearAll();

    PR_LoadProgs();

    ServerLevel& sv = server_level;
    sv.max_edicts = MAX_EDICTS;
    sv.datagram = SizeBuf{0, 0, sv.datagram_buf, MAX_DATAGRAM, 0};
    sv.reliable_datagram = SizeBuf{0, 0, sv.reliable_datagram_buf, MAX_DATAGRAM, 0};
    sv.signon = SizeBuf{0, 0, sv.signon_buf, MAX_SIGNON, 0};

    sv.num_edicts = server_session.maxclients + 1;
    for (int i = 0; i < server_session.maxclients; i++) server_session.clients[i].edict = EDICT_NUM(i + 1);

    sv.state = ss_loading;
    sv.paused = 0;
    sv.time = 1.0;
    COM_CopyString(sv.name, name.c_str());

    Model* world = nullptr;
    for (const char* pattern : map_folders) {
        COM_CopyString(sv.modelname, MapPath(pattern, name.c_str()).c_str());
        // Model records are never given back, so a folder without the file gets none: else
        // each missing map would hold four for good, and a few hundred of them (typed, named by
        // save games or by a changelevel) would fill the table, after which any new model name
        // is fatal.
        if (!COM_FileExists(sv.modelname)) continue;
        world = Mod_FindAndLoadForLevel(sv.modelname, 0);
        if (world) break;
    }
    if (!world) {
        COM_CopyString(sv.modelname, (name + ".bsp").c_str());
        RefuseSpawn(sv.modelname, nullptr);
        return;
    }
    sv.worldmodel = world;
    sv.models[1] = world;
    if (world->numvertexes == -1) {
        RefuseSpawn(sv.modelname, nullptr);
        return;
    }
    // The header check above sees the file; this one guards a record that was loaded before.
    if (world->numsubmodels > MAX_MODELS - 1) {
        RefuseSpawn(sv.modelname, TooManyInlineModels(world->numsubmodels));
        return;
    }

    SV_ClearWorld();

    sv.sound_precache[0] = "";
    sv.model_precache[0] = "";
    sv.model_precache[1] = sv.modelname;
    for (int i = 1; i < world->numsubmodels; i++) {
        sv.model_precache[i + 1] = SV_InlineModelName(i);
        sv.models[i + 1] = Mod_FindAndLoad(SV_InlineModelName(i), 0);
    }

    Edict* world_edict = EDICT_NUM(0);
    memset(world_edict->v, 0, static_cast<size_t>(pr_edict_stride));
    world_edict->v->movetype = 7;  // pushed, never moving
    KeepWorld(world_edict);

    if (coop.value)
        pr_global_struct->coop = coop.value;
    else
        pr_global_struct->deathmatch = deathmatch.value;
    pr_global_struct->mapname = PR_SetEngineString(sv.name);
    pr_global_struct->serverflags = static_cast<float>(server_session.serverflags);

    ED_LoadFromFile(world->entities ? world->entities : "");
    // A program without a worldspawn function would leave the map without collision and
    // without the world's baseline.
    if (world_edict->free) KeepWorld(world_edict);

    for (int i = 0; i < 3; i++) world_edict->v->angles[i] = 0;

    sv.active = 1;
    sv.state = ss_active;

    Host_FrameTime = 0.1;
    SV_Physics();
    SV_Physics();

    SV_WriteBaselines();

    for (int i = 0; i < server_session.maxclients; i++) {
        ClientSlot* client = &server_session.clients[i];
        if (!client->active) continue;
        // A client that has not begun the level before this one is still signing on to it:
        // its message holds that sign-on, which the reconnect has made moot. Behind it, this
        // level's server information would bring the client's sign-on to stage 1 twice, and
        // that ends its game.
        if (!client->spawned) SZ_Reset(&client->message);
        SV_WriteServerInfo(client);
        client->awaiting_prespawn = 1;
    }

    Console_DevPrintf("Server spawned.\n");
}

// ---------------------------------------------------------------------------------------------
// The edict work of `trigger` and `triggerlist`

namespace {

// The edict's `targetname` text, or null when it has none (or the program has no such field).
const char* TargetName(Edict* e)
{
    const ProgsWord* word = ED_OptionalField(e, pr_optional.targetname);
    if (!word || !word->i) return nullptr;
    return PR_GetString(word->i);
}

}  // namespace

void SV_TriggerTargets(const char* name)
{
    if (!progs || !pr_optional.targetname) return;
    // The touch runs with the player as self: without a player in the game there is none.
    ClientSlot* client = server_current_client;
    if (!client || !client->active || !client->edict) {
        Console_Printf("trigger: no player in the game\n");
        return;
    }
    const std::string wanted = name;
    for (int n = server_session.maxclients + 1; n < server_level.num_edicts; n++) {
        Edict* e = EDICT_NUM(n);
        if (e->free) continue;
        const char* target = TargetName(e);
        if (!target || strcmp(target, wanted.c_str()) != 0) continue;
        pr_global_struct->self = EDICT_TO_PROG(client->edict);
        if (e->v->touch) {
            PR_ExecuteProgram(e->v->touch);
            Console_Printf("%d:%s Touch!\n", n, wanted.c_str());
        } else {
            Console_Printf("%d:%s\n", n, wanted.c_str());
        }
    }
}

void SV_ListTargets()
{
    if (!progs || !pr_optional.targetname) return;
    for (int n = server_session.maxclients + 1; n < server_level.num_edicts; n++) {
        Edict* e = EDICT_NUM(n);
        if (e->free) continue;
        const char* target = TargetName(e);
        if (target && target[0]) Console_Printf("%d:%s\n", n, target);
    }
}

