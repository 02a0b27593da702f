#pragma once
// Server state records: the session across levels, the running level and the client slots.
#include "client/client.h"
#include "core/message.h"
#include "server/progs/pr_comp.h"

struct bsocket;
struct Edict;
struct Model;

constexpr int MAX_SCOREBOARD = 16;
inline constexpr int MAX_MODELS = 256;
inline constexpr int MAX_SOUNDS = 256;
inline constexpr int MAX_LIGHTSTYLES = 64;
inline constexpr int MAX_DATAGRAM = 8000;
inline constexpr int MAX_SIGNON = 32768;
inline constexpr int MAX_CLIENT_MESSAGE = 64000;
inline constexpr int NUM_PING_TIMES = 16;
inline constexpr int NUM_SPAWN_PARMS = 16;
inline constexpr int MAX_MAP_NAME = 64;
// The longest precache name a client takes from the server information.
inline constexpr int MAX_PRECACHE_NAME = 254;
// Room for the longest map path formed from a name that fits the map-name field
// ("maps/alt3/" + name + ".bsp").
inline constexpr int MAX_MODEL_PATH = MAX_MAP_NAME + 16;
// Sounds and particle effects are dropped when the frame's datagram holds more than this.
inline constexpr int MAX_DATAGRAM_FOR_EFFECTS = MAX_DATAGRAM - 16;

inline constexpr float SERVER_VERSION = 1.09f;

enum ServerState { ss_loading = 0, ss_active = 1 };

struct ClientSlot {
    int active;
    int spawned;
    int drop_asap;
    int send_signon;
    // Set when a level change sends the level again: sign-on replies still in flight belong to
    // the old level until the client answers the new one with prespawn.
    int awaiting_prespawn;
    // Set once the spawn has put the player into this level's game, cleared by each level's
    // server information: from then on the game is told when the player leaves, begun or not.
    int in_game;
    // Set on the slot that takes the player of a saved game being loaded (the first to attach
    // after the load): its spawn keeps the entity the file put there.
    int restoring_save;
    double last_message_time;
    bsocket* netconnection;
    MoveCommand cmd;
    float wishdir[3];
    SizeBuf message;  // overflow allowed, over msgbuf
    unsigned char msgbuf[MAX_CLIENT_MESSAGE];
    Edict* edict;
    char name[32];
    int colors;
    float ping_times[NUM_PING_TIMES];
    int num_pings;
    float spawn_parms[NUM_SPAWN_PARMS];
    int old_frags;
};

struct ServerSession {
    int maxclients;
    int maxclientslimit;
    ClientSlot* clients;
    int serverflags;
    int changelevel_issued;
};

struct ServerLevel {
    int active;
    int paused;
    int loadgame;
    double time;
    char name[MAX_MAP_NAME];
    char modelname[MAX_MODEL_PATH];
    Model* worldmodel;
    const char* model_precache[MAX_MODELS];
    Model* models[MAX_MODELS];
    const char* sound_precache[MAX_SOUNDS];
    string_t lightstyles[MAX_LIGHTSTYLES];
    int num_edicts;
    int max_edicts;
    Edict* edicts;
    int state;  // ServerState
    SizeBuf datagram;
    unsigned char datagram_buf[MAX_DATAGRAM];
    SizeBuf reliable_datagram;
    unsigned char reliable_datagram_buf[MAX_DATAGRAM];
    SizeBuf signon;
    unsigned char signon_buf[MAX_SIGNON];
};

extern ServerSession server_session;
extern ServerLevel server_level;

// Whether the slot has a player in this level's game: put in by the spawn, begun or not. A slot
// still signing on holds only what a departed player's entity left.
// A joining player is sent every light style in one message (each takes 3 bytes more than its
// text there), with the rest of the join (names, frags and colours of every slot, stats, the
// view) in far less than a datagram's room: true when styles of `bytes` in all leave that room,
// as no player could ever join a level whose styles take more.
inline bool SV_StylesFitAJoin(size_t bytes) { return bytes <= static_cast<size_t>(MAX_CLIENT_MESSAGE - MAX_DATAGRAM); }
inline constexpr size_t SV_STYLE_MESSAGE_BYTES = 3;

inline bool SV_PlayerInGame(const ClientSlot* client) { return client->spawned || client->in_game; }
// The integer part of the frags of a client's player edict (0 when it has none).
int SV_ClientFrags(const ClientSlot* client);
// The frags the player listings show: 0 while the slot has no player in the game (signing on,
// its entity still holding what a departed player left).
int SV_ListedFrags(const ClientSlot* client);
// Index of a precached model name; 0 for a null or empty name; fatal when it is not precached.
int SV_ModelIndex(const char* name);

// The edict work of the `trigger` and `triggerlist` commands (called only while a level runs).
// Every edict after the client slots up to the last in use, free ones skipped, whose
// `targetname` equals the name: with `self` set to the current player, its touch function runs.
// With no current player, or one whose slot is no longer active, it refuses and runs nothing.
void SV_TriggerTargets(const char* name);
// Prints "%d:%s\n" for every edict whose `targetname` is set.
void SV_ListTargets();

// The slot whose messages are being handled.
extern ClientSlot* server_current_client;

// Registers the server's variables and builds the inline-model names "*0" to "*255".
void SV_InitServer();
// The name "*n" of inline model n (0..255), kept for the life of the process.
const char* SV_InlineModelName(int n);
// Builds a new level; on failure the level stays inactive.
// Prints the refusal and returns false when a level of this name cannot be spawned: the name is
// too long, no map of that name is found, or it declares too many inline models. Made from the
// file's header alone, before anything is shut down, so a refused name keeps the running level.
bool SV_CheckMapBeforeSpawn(const char* map_name);
void SpawnServer(const char* map_name);
// Removes, as leaving players, the slots still attached while no level runs (a level change
// whose new level failed to spawn left them).
void SV_ReleaseSlotsWithoutALevel();
// Attaches every connection the connection layer has newly accepted.
void Host_CheckForNewClients();
void SV_AttachClient(int slot_index);
void SV_WriteServerInfo(ClientSlot* client);
void SV_WriteBaselines();
void SV_StoreSpawnParameters();
void SV_BroadcastReconnect();
void SV_StartSound(Edict* entity, int channel, const char* sample, int volume, float attenuation);
void SV_SendParticleEffect(const float origin[3], const float direction[3], int colour, int count);

void SV_ResetDatagram();
void SV_ProcessClients();
void SV_Physics();
void SV_FlushClientMessages();
// The damage, set-angle and client-data messages of one player.
void SV_WriteClientStatus(Edict* player, SizeBuf* message);
