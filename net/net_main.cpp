#include "net/net.h"

#include "core/message.h"

NetDriverTable net_drivers[NET_NUMDRIVERS];
int net_driverlevel = 0;
HostCacheEntry hostcache[HOSTCACHESIZE];
int hostcache_count = 0;
double net_time = 0.0;
int net_activeconnections = 0;
int net_hostport = DEFAULT_NET_HOSTPORT;
int net_defaulthostport = DEFAULT_NET_HOSTPORT;
bool net_listening = false;
int net_messages_sent = 0;
int net_messages_received = 0;
int net_unreliable_sent = 0;
int net_unreliable_received = 0;
bool slist_in_progress = false;
bool slist_silent = false;
bool slist_local = true;
bool net_tcpip_available = false;
bool net_ipx_available = false;
char net_my_tcpip_address[NET_NAMELEN];
char net_my_ipx_address[NET_NAMELEN];
Cvar net_messagetimeout = {"net_messagetimeout", const_cast<char*>("300"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar hostname = {"hostname", const_cast<char*>("UNNAMED"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};

// not built yet
double NET_Now() { return 0.0; }
// not built yet
void NET_Init() {}
// not built yet
void NET_ShutdownAll() {}
// not built yet
bsocket* NET_AllocBSocket() { return nullptr; }
// not built yet
void NET_FreeBSocket([[maybe_unused]] bsocket* sock) {}
// not built yet
bsocket* NET_OpenConnection([[maybe_unused]] const char* host) { return nullptr; }
// not built yet
bsocket* NET_PollNewConnection() { return nullptr; }
// not built yet
void NET_CloseConnection([[maybe_unused]] bsocket* sock) {}
// not built yet
int NET_GetMessage([[maybe_unused]] bsocket* sock) { return -1; }
// not built yet
int NET_SendMessage([[maybe_unused]] bsocket* sock, [[maybe_unused]] SizeBuf* data) { return -1; }
// not built yet
int NET_SendUnreliable([[maybe_unused]] bsocket* sock, [[maybe_unused]] SizeBuf* data) { return -1; }
// not built yet
bool NET_CanSendReliable([[maybe_unused]] bsocket* sock) { return false; }
// not built yet
int NET_SendToAll([[maybe_unused]] SizeBuf* data, [[maybe_unused]] double seconds) { return -1; }
// not built yet
void NET_RunDuePolls() {}
// not built yet
void NET_SchedulePoll([[maybe_unused]] PollTask* task, [[maybe_unused]] double delay) {}
// not built yet
void NET_ServerList_f() {}
// not built yet
void NET_Listen_f() {}
// not built yet
void NET_MaxPlayers_f() {}
// not built yet
void NET_Port_f() {}
// not built yet
bsocket* NET_ActiveSockets() { return nullptr; }
// not built yet
bsocket* NET_FreeSockets() { return nullptr; }
// not built yet
void NET_ResetForTests() {}
