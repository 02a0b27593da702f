/*
 * Runs the connection layer between the game and its network drivers: it owns the pool of
 * connection records, the server list, the poll tasks and the console commands that configure
 * them. A call on a connection is checked here, then passed through net_drivers to the entry that
 * record's driver field names. Loops over the drivers count with the global net_driverlevel, since
 * drivers and NET_AllocBSocket read it to learn which driver is running. NET_Init must run first,
 * because it builds the pool, allocates net_message and marks the usable drivers as initialized.
 * Incoming messages reach the caller through the shared net_message buffer, so each read replaces
 * the last one.
 */
#include "net/net.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The position in this table is the driver number stored in each connection. Loopback has to stay
// at 0: the code tests for driver 0 to skip time-outs, counters, the listening check and the wait
// for acknowledgements.
NetDriverTable net_drivers[NET_NUMDRIVERS] = {
    {"Loopback", 0, Loop_Init, Loop_Listen, Loop_SearchHosts, Loop_Connect, Loop_AcceptConnection,
     Loop_GetMessage, Loop_SendMessage, Loop_SendUnreliable, Loop_CanSendReliable, Loop_CanSendUnreliable,
     Loop_Close, Loop_Shutdown, 0},
    {"Datagram", 0, Datagram_Init, Datagram_Listen, Datagram_SearchHosts, Datagram_Connect,
     Datagram_AcceptConnection, Datagram_GetMessage, Datagram_SendMessage, Datagram_SendUnreliable,
     Datagram_CanSendReliable, Datagram_CanSendUnreliable, Datagram_Close, Datagram_Shutdown, 0},
};
// Index of the driver being called. It is a global loop counter on purpose: Loop_SearchHosts
// writes it into its cache entry and NET_AllocBSocket into the new record. After a loop that runs
// to its end it equals NET_NUMDRIVERS, which is not a valid index.
int net_driverlevel = 0;

// Only the first hostcache_count entries are meaningful; a new search empties the list by setting
// the count to 0 and leaves the old entries in place to be overwritten.
HostCacheEntry hostcache[HOSTCACHESIZE];
int hostcache_count = 0;

// The latest clock reading in seconds, as stored by NET_Now. It does not advance by itself, so
// code that compares against it refreshes it first.
double net_time = 0.0;
int net_activeconnections = 0;
int net_hostport = DEFAULT_NET_HOSTPORT;
int net_defaulthostport = DEFAULT_NET_HOSTPORT;

// A message that a connection's peer sent while a message to every client waited on that
// connection's acknowledgement. The wait reads only to let the acknowledgement in; what it
// reads besides (a player's disconnect as it quits during a level change) is handed out by
// the connection's next reads instead of being lost. Every reliable message is kept, in order,
// since its sender already holds it delivered; of the unreliable ones only the latest, which
// supersedes the others (the moves of a player).
struct HeldMessage {
    // Identifies the connection the message belongs to; the record itself stays owned by the pool.
    bsocket* sock;
    // The driver's result for the read, 1 for reliable and 2 for unreliable, returned unchanged
    // when the message is handed out.
    int kind;
    // A copy of its own, because net_message is overwritten by the next read on whichever
    // connection.
    std::vector<uint8_t> bytes;
};
static std::vector<HeldMessage> net_held_messages;

static void ForgetHeldMessage(bsocket* sock)
{
    // Records are recycled, so a message left behind here would be delivered to the next
    // connection that is given the same record.
    std::erase_if(net_held_messages, [sock](const HeldMessage& held) { return held.sock == sock; });
}

// Bytes held for one connection: past a reliable message's limit the wait stops reading it,
// so a peer that keeps talking is held back by its unacknowledged message, not by memory.
static size_t HeldBytes(const bsocket* sock)
{
    size_t bytes = 0;
    for (const HeldMessage& held : net_held_messages)
        if (held.sock == sock) bytes += held.bytes.size();
    return bytes;
}

// While false, NET_PollNewConnection accepts from loopback alone.
bool net_listening = false;

// These four counters cover the drivers above 0; loopback traffic is left out.
int net_messages_sent = 0;
int net_messages_received = 0;
int net_unreliable_sent = 0;
int net_unreliable_received = 0;

// True from NET_ServerList_f until Slist_Poll ends the search. NET_OpenConnection spins on it, and
// a second search is refused while it is set.
bool slist_in_progress = false;
bool slist_silent = false;
// When false, the search passes over driver 0 and so leaves out the server in this process.
bool slist_local = true;

bool net_tcpip_available = false;
bool net_ipx_available = false;
char net_my_tcpip_address[NET_NAMELEN];
char net_my_ipx_address[NET_NAMELEN];

// Seconds of silence after which ReadConnection closes a connection that is not loopback.
Cvar net_messagetimeout = Cvar_Declare("net_messagetimeout", "300");
Cvar hostname = Cvar_Declare("hostname", "UNNAMED");

// Kept only so that configuration files naming them still load; there is no serial driver.
static Cvar config_com_port = Cvar_Declare("_config_com_port", "0x3f8", CVAR_MASK_ARCHIVE);
static Cvar config_com_irq = Cvar_Declare("_config_com_irq", "4", CVAR_MASK_ARCHIVE);
static Cvar config_com_baud = Cvar_Declare("_config_com_baud", "57600", CVAR_MASK_ARCHIVE);
static Cvar config_com_modem = Cvar_Declare("_config_com_modem", "1", CVAR_MASK_ARCHIVE);
static Cvar config_modem_dialtype = Cvar_Declare("_config_modem_dialtype", "T", CVAR_MASK_ARCHIVE);
static Cvar config_modem_clear = Cvar_Declare("_config_modem_clear", "ATZ", CVAR_MASK_ARCHIVE);
static Cvar config_modem_init = Cvar_Declare("_config_modem_init", "", CVAR_MASK_ARCHIVE);
static Cvar config_modem_hangup = Cvar_Declare("_config_modem_hangup", "AT H", CVAR_MASK_ARCHIVE);

namespace {

bool NoLevel() { return false; }
const char* NoLevelName() { return ""; }
int NoClients() { return 0; }
void IgnoreClientCount(int) {}
bsocket* NoConnection(int) { return nullptr; }
void NoPlayer(int, NetPlayerInfo* out) { *out = NetPlayerInfo{"", 0, 0}; }

constexpr NetServerHooks no_server = {NoLevel, NoLevelName, NoClients, NoClients,
                                      IgnoreClientCount, NoClients, NoConnection, NoPlayer};

void IgnoreReason(const char*) {}
void Nothing() {}

constexpr NetClientHooks no_client = {IgnoreReason, Nothing, Nothing, Nothing};

const NetServerHooks* server_hooks = &no_server;
const NetClientHooks* client_hooks = &no_client;

}  // namespace

void NET_SetServerHooks(const NetServerHooks* hooks) { server_hooks = hooks ? hooks : &no_server; }
const NetServerHooks& NET_Server() { return *server_hooks; }
void NET_SetClientHooks(const NetClientHooks* hooks) { client_hooks = hooks ? hooks : &no_client; }
const NetClientHooks& NET_Client() { return *client_hooks; }

// A record is on exactly one of these two lists, linked through its next field: NET_AllocBSocket
// moves it to the active list and NET_FreeBSocket moves it back.
static bsocket* net_active_sockets = nullptr;
static bsocket* net_free_sockets = nullptr;
static int net_pool_size = 0;

// Waiting tasks ordered by next_time, the earliest first, so NET_RunDuePolls needs to look only at
// the head.
static PollTask* poll_list = nullptr;

static double slist_start_time = 0.0;
// Index of the first cache entry not yet printed, which lets repeated calls of PrintSlist show
// each server once.
static int slist_last_shown = 0;

bsocket* NET_ActiveSockets() { return net_active_sockets; }
bsocket* NET_FreeSockets() { return net_free_sockets; }

double NET_Now()
{
    net_time = static_cast<double>(Platform_ReadCounter()) / static_cast<double>(PLATFORM_COUNTER_FREQUENCY);
    return net_time;
}

// --- Pool ------------------------------------------------------------------------------------

bsocket* NET_AllocBSocket()
{
    // Returns null both when the pool is empty and when the server's client maximum is reached, so
    // callers have to handle null even while free records remain.
    bsocket* sock = net_free_sockets;
    if (!sock) return nullptr;
    if (net_activeconnections >= NET_Server().max_clients()) return nullptr;

    NET_Now();
    net_free_sockets = sock->next;
    sock->next = net_active_sockets;
    net_active_sockets = sock;

    // The record may come from an earlier connection, so its flags, sequence numbers and buffer
    // lengths are reset before the driver sees it.
    sock->disconnected = 0;
    sock->spawned = 0;
    sock->superseded = 0;
    // Both times start at the present; a zero last_message_time would let the first empty read
    // count as a long silence and close the new connection.
    sock->connect_time = net_time;
    sock->last_message_time = net_time;
    sock->last_send_time = 0.0;
    COM_CopyString(sock->address, "UNSET ADDRESS");
    // Later calls are dispatched through this number, so a record must be allocated while
    // net_driverlevel names the driver that will own it.
    sock->driver = net_driverlevel;
    sock->lan_driver = 0;
    sock->socket = 0;
    sock->driver_data = nullptr;
    sock->can_send = 1;
    sock->send_next = 0;
    sock->ack_sequence = 0;
    sock->send_sequence = 0;
    sock->unreliable_send_sequence = 0;
    sock->send_message_length = 0;
    sock->receive_sequence = 0;
    sock->unreliable_receive_sequence = 0;
    sock->receive_message_length = 0;
    return sock;
}

void NET_FreeBSocket(bsocket* sock)
{
    // Walks the links rather than the records, so unlinking the head works the same way as
    // unlinking one in the middle. A record that is not active is a fatal error, since pushing it
    // onto the free list a second time would corrupt that list.
    bsocket** link = &net_active_sockets;
    while (*link && *link != sock) link = &(*link)->next;
    if (!*link) System_Error("NET_FreeBSocket: not active\n");
    *link = sock->next;

    sock->next = net_free_sockets;
    net_free_sockets = sock;
    sock->disconnected = 1;
    ForgetHeldMessage(sock);
}

// --- Server list -----------------------------------------------------------------------------

static void PrintSlistHeader()
{
    Console_Printf("Server          Map             Users\n");
    Console_Printf("--------------- --------------- -----\n");
    slist_last_shown = 0;
}

static void PrintSlist()
{
    // Starts where the previous call stopped: with 2 servers shown and 5 now cached, it prints
    // entries 2, 3 and 4.
    for (int n = slist_last_shown; n < hostcache_count; ++n) {
        const HostCacheEntry& entry = hostcache[n];
        // An entry with a maximum of 0 has no user counts to show, so its last column is left out.
        if (entry.maxusers)
            Console_Printf("%-15.15s %-15.15s %2u/%2u\n", entry.name, entry.map, static_cast<unsigned>(entry.users),
                           static_cast<unsigned>(entry.maxusers));
        else
            Console_Printf("%-15.15s %-15.15s\n", entry.name, entry.map);
    }
    slist_last_shown = hostcache_count;
}

static void PrintSlistTrailer()
{
    if (hostcache_count)
        Console_Printf("== end list ==\n\n");
    else
        Console_Printf("No Brume servers found.\n\n");
}

static void Slist_Send(void*);
static void Slist_Poll(void*);
static PollTask slist_send_task = {nullptr, 0.0, Slist_Send, nullptr};
static PollTask slist_poll_task = {nullptr, 0.0, Slist_Poll, nullptr};

// Runs SearchHosts on every driver the search covers.
static void Slist_SearchDrivers(int transmit)
{
    // The global itself is the counter, so each driver's SearchHosts can tell which driver it is
    // running as.
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; ++net_driverlevel) {
        if (!slist_local && net_driverlevel == 0) continue;
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].SearchHosts(transmit);
    }
}

static void Slist_Send(void*)
{
    Slist_SearchDrivers(1);
    // The first request goes out at the start and schedules a second one 0.75 seconds later. By
    // then more than 0.5 seconds have passed, so the second does not schedule a third.
    if (NET_Now() - slist_start_time < 0.5) NET_SchedulePoll(&slist_send_task, 0.75);
}

static void Slist_Poll(void*)
{
    // Collects replies without sending a new request, and does so before printing so that servers
    // just found appear in this pass.
    Slist_SearchDrivers(0);
    if (!slist_silent) PrintSlist();

    if (NET_Now() - slist_start_time < 1.5) {
        NET_SchedulePoll(&slist_poll_task, 0.1);
        return;
    }
    if (!slist_silent) PrintSlistTrailer();
    // The flags go back to their defaults for the next search; a silent search made for one
    // connection would otherwise silence a later slist command.
    slist_in_progress = false;
    slist_silent = false;
    slist_local = true;
}

void NET_ServerList_f()
{
    if (slist_in_progress) return;
    if (!slist_silent) {
        Console_Printf("Looking for Brume servers...\n");
        PrintSlistHeader();
    }
    slist_in_progress = true;
    // Both tasks measure their elapsed time from here, so it is set before either is scheduled.
    // Requests start at once, and replies are collected about every 0.1 seconds until 1.5 seconds
    // have passed.
    slist_start_time = NET_Now();
    hostcache_count = 0;
    slist_last_shown = 0;
    NET_SchedulePoll(&slist_send_task, 0.0);
    NET_SchedulePoll(&slist_poll_task, 0.1);
}

// --- Poll list -------------------------------------------------------------------------------

static void UnlinkPoll(PollTask* task)
{
    // Does nothing for a task that is not waiting, which lets NET_SchedulePoll call it
    // unconditionally.
    for (PollTask** link = &poll_list; *link; link = &(*link)->next) {
        if (*link == task) {
            *link = task->next;
            return;
        }
    }
}

void NET_SchedulePoll(PollTask* task, double delay)
{
    // A task already waiting is moved rather than linked twice, which would make the list a loop.
    UnlinkPoll(task);
    // The insertion keeps the list sorted: with tasks due at 1.0 and 2.0, one due at 1.5 goes
    // between them. A task due at the same time as a waiting one goes ahead of it. The list links
    // the caller's own object, which must stay alive while it waits.
    task->next_time = NET_Now() + delay;
    PollTask** link = &poll_list;
    while (*link && (*link)->next_time < task->next_time) link = &(*link)->next;
    task->next = *link;
    *link = task;
}

void NET_RunDuePolls()
{
    NET_Now();
    // The task is unlinked before its procedure runs, so the procedure may schedule itself again,
    // as the server search does. NET_Now inside a procedure also moves net_time, so tasks that
    // fall due meanwhile run in this same call.
    while (poll_list && poll_list->next_time <= net_time) {
        PollTask* task = poll_list;
        poll_list = task->next;
        task->next = nullptr;
        task->procedure(task->arg);
    }
}

// --- Connections -----------------------------------------------------------------------------

bsocket* NET_OpenConnection(const char* host_in)
{
    // The name is kept whole: cut to a buffer, a long host name would be looked up as another.
    std::string host = host_in ? host_in : "";
    bool have_host = !host.empty();

    NET_Now();
    int numdrivers = NET_NUMDRIVERS;

    // Replaces a server's displayed name with the address in cname that the drivers connect to,
    // and leaves host untouched when no entry matches.
    auto from_cache = [&]() {
        for (int n = 0; n < hostcache_count; ++n) {
            if (COM_CompareNoCase(host.c_str(), hostcache[n].name) == 0) {
                host = hostcache[n].cname;
                return true;
            }
        }
        return false;
    };

    bool search = true;
    if (have_host) {
        if (COM_CompareNoCase(host.c_str(), "local") == 0) {
            // Limits the connection loop to driver 0, the loopback, and needs no search.
            numdrivers = 1;
            search = false;
        } else if (from_cache()) {
            search = false;
        }
    }

    if (search) {
        // Output is suppressed when a name was given, since the search then serves only to look it
        // up. If a search is already running, NET_ServerList_f returns at once and the loop below
        // waits for that one.
        slist_silent = have_host;
        NET_ServerList_f();
        while (slist_in_progress) {
            Platform_SleepMilliseconds(1);
            // The search advances only through its poll tasks, so the wait has to run them itself;
            // without this call slist_in_progress would never clear.
            NET_RunDuePolls();
        }
        if (!have_host) {
            // With no name given, a connection is made only if the choice is unambiguous: no
            // server or several servers both end here.
            if (hostcache_count != 1) return nullptr;
            host = hostcache[0].cname;
            have_host = true;
            Console_Printf("Connecting to...\n%s @ %s\n\n", hostcache[0].name, host.c_str());
        } else {
            // A miss is acceptable: the name then goes to the drivers as given, which may still
            // resolve it as an address.
            from_cache();
        }
    }

    // The drivers are tried in table order and the first to return a connection wins.
    for (net_driverlevel = 0; net_driverlevel < numdrivers; ++net_driverlevel) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        bsocket* sock = net_drivers[net_driverlevel].Connect(host.c_str());
        if (sock) return sock;
    }

    if (have_host) {
        Console_Printf("\n");
        PrintSlistHeader();
        PrintSlist();
        PrintSlistTrailer();
    }
    return nullptr;
}

bsocket* NET_PollNewConnection()
{
    NET_Now();
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; ++net_driverlevel) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        // The local player can join whether or not the server listens; the other drivers are asked
        // only while it does.
        if (net_driverlevel && !net_listening) continue;
        bsocket* sock = net_drivers[net_driverlevel].AcceptConnection();
        if (sock) return sock;
    }
    return nullptr;
}

void NET_CloseConnection(bsocket* sock)
{
    // Null and already closed records are ignored, so closing twice does not put a record on the
    // free list twice.
    if (!sock || sock->disconnected) return;
    NET_Now();
    // The driver closes first, while the record is still active and its driver data intact; only
    // then does the record return to the pool.
    net_drivers[sock->driver].Close(sock);
    NET_FreeBSocket(sock);
}

static int ReadConnection(bsocket* sock);

int NET_GetMessage(bsocket* sock)
{
    if (!sock) return -1;
    if (sock->disconnected) {
        Console_Printf("NET_GetMessage: disconnected socket\n");
        return -1;
    }
    // Messages held back by NET_SendToAll come before anything new from the driver, which
    // preserves their order. They were timed and counted when first read, so neither happens again
    // here.
    const auto held = std::find_if(net_held_messages.begin(), net_held_messages.end(),
                                   [sock](const HeldMessage& message) { return message.sock == sock; });
    if (held != net_held_messages.end()) {
        // The kind and bytes are taken out before the erase, which destroys the entry and
        // invalidates the iterator.
        const int kind = held->kind;
        SZ_Reset(&net_message);
        SZ_AppendBytes(&net_message, held->bytes.data(), static_cast<int>(held->bytes.size()));
        net_held_messages.erase(held);
        NET_Now();
        return kind;
    }
    return ReadConnection(sock);
}

// The driver's read with the connection layer's time-out and counters.
static int ReadConnection(bsocket* sock)
{
    NET_Now();
    // A superseded connection is closed at its next read, and the -1 tells the caller that it is
    // gone.
    if (sock->superseded) {
        NET_CloseConnection(sock);
        return -1;
    }
    // The result is 1 for a reliable message, 2 for an unreliable one, 0 for nothing waiting and
    // -1 for a failure. The contents of a message are left in net_message.
    int ret = net_drivers[sock->driver].GetMessage(sock);

    // Loopback is exempt: its peer lives in this process, so silence does not mean a lost
    // connection.
    if (sock->driver) {
        if (ret == 0) {
            if (net_time - sock->last_message_time > net_messagetimeout.value) {
                NET_CloseConnection(sock);
                return -1;
            }
        } else if (ret > 0) {
            sock->last_message_time = net_time;
            if (ret == 1)
                Math_CountUp(net_messages_received);
            else
                Math_CountUp(net_unreliable_received);
        }
    }
    return ret;
}

// What both sends check first. A message longer than its limit would overrun the connection's
// send buffer (reliable) or the packet buffer (unreliable): it is refused so that the caller's
// drop path runs.
static bool Sendable(bsocket* sock, const SizeBuf* data, int limit, const char* what)
{
    if (!sock) return false;
    if (sock->disconnected) {
        Console_Printf("NET_SendMessage: disconnected socket\n");
        return false;
    }
    // A message of exactly the limit still passes.
    if (data->cursize > limit) {
        Console_DevPrintf("%s: message too long (%i)\n", what, data->cursize);
        return false;
    }
    NET_Now();
    return true;
}

int NET_SendMessage(bsocket* sock, SizeBuf* data)
{
    if (!Sendable(sock, data, NET_MAXMESSAGE, "NET_SendMessage")) return -1;
    int ret = net_drivers[sock->driver].SendMessage(sock, data);
    // Counts only what the driver accepted; a result of 0 or -1 goes back to the caller uncounted.
    if (ret == 1 && sock->driver) Math_CountUp(net_messages_sent);
    return ret;
}

int NET_SendUnreliable(bsocket* sock, SizeBuf* data)
{
    if (!Sendable(sock, data, NET_MAXDATAGRAM, "NET_SendUnreliable")) return -1;
    int ret = net_drivers[sock->driver].SendUnreliable(sock, data);
    if (ret == 1 && sock->driver) Math_CountUp(net_unreliable_sent);
    return ret;
}

bool NET_CanSendReliable(bsocket* sock)
{
    if (!sock || sock->disconnected) return false;
    NET_Now();
    return net_drivers[sock->driver].CanSendReliable(sock);
}

// Sends one reliable message to every connected client and waits up to the given seconds for the
// acknowledgements. Each remote client passes two stages: the message is sent once its connection
// can take it, and it counts as delivered when the connection can send again. Returns the number
// of stages left unfinished, so 0 means everything was delivered.
int NET_SendToAll(SizeBuf* data, double seconds)
{
    // Messages to every client are bounded by the scoreboard: no more players than it has rows.
    constexpr int max_scoreboard = 16;
    bool pending_send[max_scoreboard] = {};
    bool pending_delivery[max_scoreboard] = {};
    bsocket* connections[max_scoreboard] = {};
    const NetServerHooks& server = NET_Server();
    int slots = server.slot_count();
    if (slots > max_scoreboard) slots = max_scoreboard;

    for (int i = 0; i < slots; ++i) {
        bsocket* conn = server.slot_connection(i);
        if (!conn) continue;
        // Loopback puts the message straight into the peer's buffer, so there is nothing to wait
        // for and the slot stays out of both pending lists.
        if (conn->driver == 0) {
            NET_SendMessage(conn, data);
            continue;
        }
        connections[i] = conn;
        pending_send[i] = true;
        pending_delivery[i] = true;
    }

    // Reads while waiting let the acknowledgements in; a message read besides is kept.
    auto read = [](bsocket* conn) {
        // The limit is checked before reading, so the total held can pass it by part of the last
        // message.
        if (HeldBytes(conn) >= static_cast<size_t>(NET_MAXMESSAGE)) return;
        // Goes past NET_GetMessage on purpose: that would hand back the messages held here instead
        // of reading the driver, and no acknowledgement would get in.
        const int kind = ReadConnection(conn);
        if (kind != 1 && kind != 2) return;
        if (kind == 2) {
            std::erase_if(net_held_messages,
                          [conn](const HeldMessage& held) { return held.sock == conn && held.kind == 2; });
        }
        net_held_messages.push_back({conn, kind, std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize)});
    };

    double start = NET_Now();
    int count = 0;
    for (;;) {
        // Counts the slots that had work in this pass, including those that just finished. A
        // client that sends in the first pass and is acknowledged in the second still needs a
        // third, empty pass to end the loop.
        count = 0;
        for (int i = 0; i < slots; ++i) {
            bsocket* conn = connections[i];
            if (pending_send[i]) {
                if (NET_CanSendReliable(conn)) {
                    pending_send[i] = false;
                    NET_SendMessage(conn, data);
                } else {
                    read(conn);
                }
                ++count;
                continue;
            }
            if (pending_delivery[i]) {
                if (NET_CanSendReliable(conn))
                    pending_delivery[i] = false;
                else
                    read(conn);
                ++count;
            }
        }
        if (!count) break;
        // Tested after a full pass, so each client gets at least one attempt even when seconds is
        // 0.
        if (NET_Now() - start > seconds) break;
        Platform_SleepMilliseconds(1);
    }
    // What is still pending once the time is up: the stages not completed.
    count = 0;
    // Recounted from the flags because the loop's count includes slots that finished in the last
    // pass. A client never sent to adds 2, and one sent to but not acknowledged adds 1.
    for (int i = 0; i < slots; ++i) count += (pending_send[i] ? 1 : 0) + (pending_delivery[i] ? 1 : 0);
    return count;
}

// --- Commands --------------------------------------------------------------------------------

void NET_Listen_f()
{
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
        return;
    }
    // The flag is set before the drivers are told, and it also applies to drivers that NET_Init
    // starts later.
    net_listening = COM_ParseInt(Cmd_Argument(1)) != 0;
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; ++net_driverlevel) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].Listen(net_listening ? 1 : 0);
    }
}

void NET_MaxPlayers_f()
{
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("\"maxplayers\" is \"%u\"\n", static_cast<unsigned>(NET_Server().max_clients()));
        return;
    }
    // The maximum is fixed while a level runs, so the rest of the command is reached only with no
    // active server.
    if (NET_Server().level_active()) {
        Console_Printf("maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = COM_ParseInt(Cmd_Argument(1));
    if (n < 1) n = 1;
    const int limit = NET_Server().max_clients_limit();
    if (n > limit) {
        n = limit;
        Console_Printf("\"maxplayers\" set to \"%u\"\n", static_cast<unsigned>(n));
    }
    // A dedicated server always listens: its players, even a single one, are all remote, and
    // not listening would leave it with nobody able to join.
    if (n == 1 && net_listening && !System_Dedicated) Cbuf_AddText("listen 0\n");
    // Queued as a command rather than called, so the switch to listening happens when the command
    // buffer next runs, after the new maximum is set.
    if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
    NET_Server().set_max_clients(n);
    // A single player turns both multiplayer modes off. With more players, coop is kept if it was
    // already chosen, and otherwise deathmatch is turned on.
    if (n == 1) {
        Cvar_Set("deathmatch", "0");
        Cvar_Set("coop", "0");
    } else if (Cvar_GetValue("coop") != 0.0f) {
        Cvar_Set("deathmatch", "0");
    } else {
        Cvar_Set("deathmatch", "1");
    }
}

// A port number 1..65534 written only with digits; -1 otherwise.
// The port a text names: 1..65534, -1 for a text that is no number, -2 for a number outside.
static int ParsePortNumber(const char* text)
{
    if (!text || !*text) return -1;
    long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        // Stops accumulating once the value is past the range, so a long text cannot overflow:
        // 99999999999 stays at 99999 and gives -2. The remaining characters are still checked, so
        // 99999x gives -1.
        if (value <= 65534) value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= 65534 ? static_cast<int>(value) : -2;
}

void NET_Port_f()
{
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("\"port\" is \"%u\"\n", static_cast<unsigned>(net_hostport));
        return;
    }
    int n = ParsePortNumber(Cmd_Argument(1));
    if (n < 0) {
        Console_Printf("Bad value, must be between 1 and 65534\n");
        return;
    }
    net_defaulthostport = n;
    net_hostport = n;
    if (net_listening) {
        // Reopens the accept sockets on the new port.
        Cbuf_AddText("listen 0\n");
        // The order matters: the first command closes the sockets on the old port, and the second
        // opens them on the new one.
        Cbuf_AddText("listen 1\n");
    }
}

// --- Start-up and shutdown -------------------------------------------------------------------

void NET_Init()
{
    NET_Now();
    int i = COM_FindParameter("-port");
    if (!i) i = COM_FindParameter("-udpport");
    if (!i) i = COM_FindParameter("-ipxport");
    if (i) {
        // The option has to be followed by another argument; when it is the last one, this gives
        // -1 and start-up ends with the message about a missing number.
        int port = i < COM_ArgCount - 1 ? ParsePortNumber(COM_ArgValues[i + 1]) : -1;
        if (port == -2) System_Error("NET_Init: the port must be 1 to 65534, not %s", COM_ArgValues[i + 1]);
        if (port < 0) System_Error("NET_Init: you must specify a number after -port");
        net_hostport = port;
    }
    net_defaulthostport = net_hostport;

    if (COM_FindParameter("-listen") || System_Dedicated) net_listening = true;

    int pool = NET_Server().max_clients_limit();
    if (pool < 1) pool = 1;
    // A process that is not dedicated also holds the client's end of a connection, which takes a
    // record beyond those of the server's players: a limit of 16 gives 17 records here and 16 on a
    // dedicated server.
    if (!System_Dedicated) ++pool;
    for (int n = 0; n < pool; ++n) {
        auto* sock = static_cast<bsocket*>(Hunk_AllocName(static_cast<int>(sizeof(bsocket)), "bsocket"));
        sock->next = net_free_sockets;
        net_free_sockets = sock;
        // Marks the record as unused, so a send or read on it is refused until NET_AllocBSocket
        // hands it out.
        sock->disconnected = 1;
    }
    net_pool_size = pool;

    SZ_Allocate(&net_message, NET_MAXMESSAGE);

    Cvar_RegisterVariable(&net_messagetimeout);
    Cvar_RegisterVariable(&hostname);
    Cvar_RegisterVariable(&config_com_port);
    Cvar_RegisterVariable(&config_com_irq);
    Cvar_RegisterVariable(&config_com_baud);
    Cvar_RegisterVariable(&config_com_modem);
    Cvar_RegisterVariable(&config_modem_dialtype);
    Cvar_RegisterVariable(&config_modem_clear);
    Cvar_RegisterVariable(&config_modem_init);
    Cvar_RegisterVariable(&config_modem_hangup);

    Cmd_AddCommand("slist", NET_ServerList_f);
    Cmd_AddCommand("listen", NET_Listen_f);
    Cmd_AddCommand("maxplayers", NET_MaxPlayers_f);
    Cmd_AddCommand("port", NET_Port_f);

    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; ++net_driverlevel) {
        int control = net_drivers[net_driverlevel].Init();
        // A driver that cannot start is not an error: its initialized field stays 0 and the driver
        // loops pass over it. Loopback does this on a dedicated server.
        if (control == -1) continue;
        net_drivers[net_driverlevel].initialized = 1;
        net_drivers[net_driverlevel].control_socket = control;
        if (net_listening) net_drivers[net_driverlevel].Listen(1);
    }

    if (*net_my_ipx_address) Console_DevPrintf("IPX address %s\n", net_my_ipx_address);
    if (*net_my_tcpip_address) Console_DevPrintf("TCP/IP address %s\n", net_my_tcpip_address);
}

void NET_ShutdownAll()
{
    // Connections are closed before the drivers shut down, because closing goes through the
    // driver. The loop ends because each close takes the head off the active list, which relies on
    // active records having disconnected set to 0.
    NET_Now();
    while (net_active_sockets) NET_CloseConnection(net_active_sockets);
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; ++net_driverlevel) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].Shutdown();
        net_drivers[net_driverlevel].initialized = 0;
    }
}

void NET_AddToPoolForTests(bsocket* sock)
{
    // The record belongs to the caller and joins the free list in the same state as those made by
    // NET_Init.
    sock->next = net_free_sockets;
    net_free_sockets = sock;
    sock->disconnected = 1;
    ++net_pool_size;
}

void NET_ResetForTests()
{
    // Drops the lists without closing connections or releasing records, so whoever supplied the
    // records remains responsible for them.
    net_active_sockets = nullptr;
    net_free_sockets = nullptr;
    net_pool_size = 0;
    net_held_messages.clear();
    poll_list = nullptr;
    for (auto& driver : net_drivers) driver.initialized = 0;
    net_driverlevel = 0;
    hostcache_count = 0;
    net_activeconnections = 0;
    net_hostport = DEFAULT_NET_HOSTPORT;
    net_defaulthostport = DEFAULT_NET_HOSTPORT;
    net_listening = false;
    net_messages_sent = net_messages_received = 0;
    net_unreliable_sent = net_unreliable_received = 0;
    slist_in_progress = false;
    slist_silent = false;
    slist_local = true;
    slist_last_shown = 0;
    net_tcpip_available = false;
    net_ipx_available = false;
    net_my_tcpip_address[0] = 0;
    net_my_ipx_address[0] = 0;
    // Lets go of the buffer as well, so a test that reads messages has to allocate net_message
    // again.
    net_message = SizeBuf{};
    Loop_ResetForTests();
    Datagram_ResetForTests();
}

void NET_AdoptForTests(bsocket* sock)
{
    // Puts a record straight on the active list, bypassing the client maximum and the resets of
    // NET_AllocBSocket, so the caller has to fill in its fields, the driver number among them.
    sock->next = net_active_sockets;
    net_active_sockets = sock;
    sock->disconnected = 0;
}
