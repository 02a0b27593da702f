#pragma once
// Connection layer: the pool of connections (bsockets), the table of connection drivers every
// operation goes through, the timed poll list, the host cache that server searches fill, and the
// `slist`, `listen`, `maxplayers` and `port` commands.
#include "core/cvar.h"

#include <cstdint>

struct SizeBuf;

// Bytes in a connection's send and receive buffers and in the network message buffer. The
// server's reliable message to one client may hold 64,000 bytes and its sign-on data 32,768, so
// the buffers are sized for those; longer reliable messages are refused, never cut.
constexpr int NET_MAXMESSAGE = 65536;
// Payload bytes of one datagram packet; an unreliable message must fit one packet.
constexpr int NET_MAXDATAGRAM = 8000;
constexpr int NET_NAMELEN = 64;
constexpr int HOSTCACHESIZE = 8;
constexpr int DEFAULT_NET_HOSTPORT = 26000;

// The 16-byte address record; only the LAN driver that made it reads its content.
struct NetAddress {
    alignas(4) uint8_t data[16];
};

struct bsocket {
    bsocket* next;
    double connect_time;
    double last_message_time;
    double last_send_time;
    int disconnected;
    int can_send;
    int send_next;
    int driver;
    int lan_driver;
    int socket;
    void* driver_data;  // the peer bsocket on loopback connections
    uint32_t ack_sequence;
    uint32_t send_sequence;
    uint32_t unreliable_send_sequence;
    int send_message_length;
    uint8_t send_message[NET_MAXMESSAGE];
    uint32_t receive_sequence;
    uint32_t unreliable_receive_sequence;
    int receive_message_length;
    uint8_t receive_message[NET_MAXMESSAGE];
    NetAddress addr;
    char address[NET_NAMELEN];
    // Set by the server once the connection's client has spawned. Until then the connection
    // counts toward its address's limit and may be dropped for taking too long to sign on.
    int spawned;
    // Set by the server when the peer asked to connect again from the same socket before it
    // had answered on this connection: the peer never learned of it, so its next read ends it.
    int superseded;
};

// Connections from one address that may be signing on at once.
constexpr int NET_MAX_SIGNONS_PER_ADDRESS = 2;

// One connection driver (row 0 "Loopback", row 1 "Datagram").
struct NetDriverTable {
    const char* name;
    int initialized;
    int (*Init)();
    void (*Listen)(int on);
    void (*SearchHosts)(int transmit);
    bsocket* (*Connect)(const char* host);
    bsocket* (*AcceptConnection)();
    int (*GetMessage)(bsocket* sock);  // 1 reliable, 2 unreliable, 0 none, -1 error
    int (*SendMessage)(bsocket* sock, SizeBuf* data);
    int (*SendUnreliable)(bsocket* sock, SizeBuf* data);
    bool (*CanSendReliable)(bsocket* sock);
    bool (*CanSendUnreliable)(bsocket* sock);
    void (*Close)(bsocket* sock);
    void (*Shutdown)();
    int control_socket;
};

constexpr int NET_NUMDRIVERS = 2;
extern NetDriverTable net_drivers[NET_NUMDRIVERS];
// The driver a call is being made for; NET_AllocBSocket stamps it into the new connection.
extern int net_driverlevel;

struct HostCacheEntry {
    char name[16];
    char map[16];
    char cname[32];
    int users;
    int maxusers;
    int driver;
    int ldriver;
    NetAddress addr;
};

extern HostCacheEntry hostcache[HOSTCACHESIZE];
extern int hostcache_count;

struct PollTask {
    PollTask* next;
    double next_time;
    void (*procedure)(void* arg);
    void* arg;
};

// The network time, refreshed from the clock at every entry point.
extern double net_time;
// Every received message is placed in net_message (core/message.h), which NET_Init sizes.
// Raised by the server when it takes a connection, lowered when it drops a client.
extern int net_activeconnections;
extern int net_hostport;
extern int net_defaulthostport;
extern bool net_listening;

extern int net_messages_sent;
extern int net_messages_received;
extern int net_unreliable_sent;
extern int net_unreliable_received;

// Server search state.
extern bool slist_in_progress;
extern bool slist_silent;
extern bool slist_local;

// Set by the LAN drivers for the menus, with the machine's own address texts.
extern bool net_tcpip_available;
extern bool net_ipx_available;
extern char net_my_tcpip_address[NET_NAMELEN];
extern char net_my_ipx_address[NET_NAMELEN];

extern Cvar net_messagetimeout;
extern Cvar hostname;

// Refreshes net_time from the monotonic clock (platform/clock.h, faked in tests) and returns it.
double NET_Now();

void NET_Init();
void NET_ShutdownAll();
bsocket* NET_AllocBSocket();
void NET_FreeBSocket(bsocket* sock);
bsocket* NET_OpenConnection(const char* host);
bsocket* NET_PollNewConnection();
void NET_CloseConnection(bsocket* sock);
int NET_GetMessage(bsocket* sock);
int NET_SendMessage(bsocket* sock, SizeBuf* data);
int NET_SendUnreliable(bsocket* sock, SizeBuf* data);
bool NET_CanSendReliable(bsocket* sock);
int NET_SendToAll(SizeBuf* data, double seconds);
void NET_RunDuePolls();
void NET_SchedulePoll(PollTask* task, double delay);

void NET_ServerList_f();
void NET_Listen_f();
void NET_MaxPlayers_f();
void NET_Port_f();

// The active and free lists, for the drivers' walks (accept checks, `net_stats`).
bsocket* NET_ActiveSockets();
bsocket* NET_FreeSockets();

// What the connection layer reads of the server and its clients: the level, the slots and the
// players, for the server-info replies, `maxplayers`, the loopback search and messages to every
// client. The server registers its own at start-up; until then the layer sees no server (no
// level, no slots, no room for a connection).
struct NetPlayerInfo {
    const char* name;
    int colors;
    int frags;
};
struct NetServerHooks {
    bool (*level_active)();
    const char* (*level_name)();
    int (*max_clients)();
    int (*max_clients_limit)();
    void (*set_max_clients)(int count);
    // Client slots that exist: 0 while none are allocated, else the player count.
    int (*slot_count)();
    // The connection of an active client in that slot; null for an empty slot.
    bsocket* (*slot_connection)(int slot);
    void (*slot_player)(int slot, NetPlayerInfo* out);
};
// Null puts back the neutral table.
void NET_SetServerHooks(const NetServerHooks* hooks);
const NetServerHooks& NET_Server();

// What connecting asks of the client's menus and screen: keep the reason a connection failed
// for the menu to show, go back to the menu screen the connection was made from (when it asked
// to), forget that wish once connected, and redraw the screen while waiting for an answer. Empty
// until the client registers its own (a dedicated server has neither menu nor screen).
struct NetClientHooks {
    void (*set_failure_reason)(const char* reason);
    void (*return_to_menu)();
    void (*connected)();
    void (*refresh_screen)();
};
void NET_SetClientHooks(const NetClientHooks* hooks);
const NetClientHooks& NET_Client();

// Puts the layer back to its state before NET_Init (tests start each case from it).
void NET_ResetForTests();
// Enters a connection a test owns in the active list, as if the pool had handed it out, so
// that closing it takes the ordinary path.
void NET_AdoptForTests(bsocket* sock);
// Hands a test's own connection record to the pool, so that NET_AllocBSocket can give it out.
void NET_AddToPoolForTests(bsocket* sock);
