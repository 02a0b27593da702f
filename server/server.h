#pragma once
// Server state records: the session across levels, the running level and the client slots.
#include "core/message.h"

struct bsocket;
struct Edict;

constexpr int MAX_SCOREBOARD = 16;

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

struct ServerLevel {
    int active;
    int paused;
    int loadgame;
    double time;
    char name[64];
    char modelname[64];
};

extern ServerSession server_session;
extern ServerLevel server_level;

// The integer part of the frags of a client's player edict (0 when it has none).
int SV_ClientFrags(const ClientSlot* client);
