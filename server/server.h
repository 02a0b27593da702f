#pragma once
// Server state records: the session across levels, the running level and the client slots.
#include "core/message.h"
#include "server/progs/pr_comp.h"

struct bsocket;
struct Edict;
struct Model;

constexpr int MAX_SCOREBOARD = 16;
inline constexpr int MAX_MODELS = 256;
inline constexpr int MAX_SOUNDS = 256;
inline constexpr int MAX_LIGHTSTYLES = 64;

enum ServerState { ss_loading = 0, ss_active = 1 };

struct ClientSlot {
    int active;
    int spawned;
    int drop_asap;
    int send_signon;
    double last_message_time;
    bsocket* netconnection;
    SizeBuf message;
    Edict* edict;
    char name[32];
    int colors;
    int old_frags;
};

struct ServerSession {
    int maxclients;
    int maxclientslimit;
    ClientSlot* clients;
    int serverflags;
    int changelevel_issued;
};

// not built yet: the world model, the model pointers and the message buffers' storage.
struct ServerLevel {
    int active;
    int paused;
    int loadgame;
    double time;
    Model* worldmodel;
    Model* models[MAX_MODELS];
    char name[64];
    char modelname[64];
    const char* model_precache[MAX_MODELS];
    const char* sound_precache[MAX_SOUNDS];
    string_t lightstyles[MAX_LIGHTSTYLES];
    int num_edicts;
    int max_edicts;
    Edict* edicts;
    int state;  // ServerState
    SizeBuf datagram;
    SizeBuf reliable_datagram;
    SizeBuf signon;
};

extern ServerSession server_session;
extern ServerLevel server_level;

// The integer part of the frags of a client's player edict (0 when it has none).
int SV_ClientFrags(const ClientSlot* client);
// Index of a precached model name, 0 when it is not in the list.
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

void SV_InitServer();
void SV_ResetDatagram();
void Host_CheckForNewClients();
void SV_ProcessClients();
void SV_Physics();
void SV_FlushClientMessages();
