#include "net/net_loop.h"

#include "core/common.h"
#include "core/console.h"
#include "core/message.h"
#include "core/sys.h"

#include <cstring>

static bool local_connect_pending = false;
static bsocket* loop_client = nullptr;
static bsocket* loop_server = nullptr;

// Records are padded to whole words.
static int Align4(int length) { return (length + 3) & ~3; }

int Loop_Init()
{
    if (System_Dedicated) return -1;
    return 0;
}

void Loop_Listen(int) {}
void Loop_Shutdown() {}

void Loop_SearchHosts(int)
{
    if (!NET_Server().level_active()) return;
    // A search asks every poll, after the LAN drivers have cached what they found: the local
    // server keeps its one entry up to date instead of emptying the cache of the servers found.
    int n = 0;
    while (n < hostcache_count && !(hostcache[n].driver == net_driverlevel && strcmp(hostcache[n].cname, "local") == 0))
        ++n;
    if (n == hostcache_count) {
        if (hostcache_count == HOSTCACHESIZE) return;
        ++hostcache_count;
    }
    HostCacheEntry& entry = hostcache[n];
    entry = HostCacheEntry{};
    const char* name = strcmp(hostname.string, "UNNAMED") == 0 ? "local" : hostname.string;
    COM_CopyStringBounded(entry.name, name, sizeof(entry.name) - 1);
    COM_CopyStringBounded(entry.map, NET_Server().level_name(), sizeof(entry.map) - 1);
    entry.users = net_activeconnections;
    entry.maxusers = NET_Server().max_clients();
    entry.driver = net_driverlevel;
    COM_CopyString(entry.cname, "local");
}

static void Loop_ResetSocket(bsocket* sock)
{
    sock->receive_message_length = 0;
    sock->send_message_length = 0;
    sock->can_send = 1;
}

bsocket* Loop_Connect(const char* host)
{
    if (strcmp(host, "local") != 0) return nullptr;

    if (!loop_client) {
        loop_client = NET_AllocBSocket();
        if (!loop_client) {
            Console_Printf("Loop_Connect: no bsocket available\n");
            return nullptr;
        }
        COM_CopyString(loop_client->address, "localhost");
    }
    Loop_ResetSocket(loop_client);

    if (!loop_server) {
        loop_server = NET_AllocBSocket();
        if (!loop_server) {
            Console_Printf("Loop_Connect: no bsocket available\n");
            return nullptr;
        }
        COM_CopyString(loop_server->address, "LOCAL");
    }
    Loop_ResetSocket(loop_server);

    loop_client->driver_data = loop_server;
    loop_server->driver_data = loop_client;
    // Only a whole pair waits for the server: a connect that found no record leaves nothing to accept.
    local_connect_pending = true;
    return loop_client;
}

bsocket* Loop_AcceptConnection()
{
    if (!local_connect_pending) return nullptr;
    local_connect_pending = false;
    Loop_ResetSocket(loop_server);
    Loop_ResetSocket(loop_client);
    return loop_server;
}

int Loop_GetMessage(bsocket* sock)
{
    if (sock->receive_message_length == 0) return 0;

    const uint8_t* record = sock->receive_message;
    int type = record[0];
    int length = record[1] | (record[2] << 8);
    int whole = Align4(length + 4);
    if (whole > sock->receive_message_length) {
        // Only this driver writes these records; a bad one means the buffer is lost.
        sock->receive_message_length = 0;
        return -1;
    }

    SZ_Reset(&net_message);
    SZ_AppendBytes(&net_message, record + 4, length);

    sock->receive_message_length -= whole;
    if (sock->receive_message_length)
        memmove(sock->receive_message, sock->receive_message + whole, static_cast<size_t>(sock->receive_message_length));

    if (type == 1 && sock->driver_data) static_cast<bsocket*>(sock->driver_data)->can_send = 1;
    return type;
}

// Appends one record to the peer's receive buffer; false when it does not fit.
static bool Loop_Append(bsocket* peer, int type, const SizeBuf* data)
{
    int length = data->cursize;
    if (static_cast<long long>(peer->receive_message_length) + length + 4 > NET_MAXMESSAGE) return false;
    uint8_t* record = peer->receive_message + peer->receive_message_length;
    int whole = Align4(length + 4);
    record[0] = static_cast<uint8_t>(type);
    record[1] = static_cast<uint8_t>(length & 0xff);
    record[2] = static_cast<uint8_t>((length >> 8) & 0xff);
    // The pad bytes are zeroed so that nothing uninitialised is ever copied around.
    memset(record + 3, 0, static_cast<size_t>(whole - 3));
    memcpy(record + 4, data->data, static_cast<size_t>(length));
    peer->receive_message_length += whole;
    return true;
}

// Removes the unreliable records still waiting in the peer's buffer; the reliable ones keep
// their order.
static void Loop_DropUnreliable(bsocket* peer)
{
    int kept = 0;
    for (int at = 0; at + 4 <= peer->receive_message_length;) {
        const uint8_t* record = peer->receive_message + at;
        int whole = Align4((record[1] | (record[2] << 8)) + 4);
        if (whole > peer->receive_message_length - at) break;
        if (record[0] == 1) {
            if (kept != at) memmove(peer->receive_message + kept, record, static_cast<size_t>(whole));
            kept += whole;
        }
        at += whole;
    }
    peer->receive_message_length = kept;
}

int Loop_SendMessage(bsocket* sock, SizeBuf* data)
{
    auto* peer = static_cast<bsocket*>(sock->driver_data);
    if (!peer) return -1;
    // A reliable message may be as long as a client's whole message, and it follows the frame's
    // unreliable update, which the peer has not read yet: that update gives way, as a lost
    // datagram would.
    bool fits = Loop_Append(peer, 1, data);
    if (!fits) {
        Loop_DropUnreliable(peer);
        fits = Loop_Append(peer, 1, data);
    }
    if (!fits) {
        // A send failure lets the caller drop the connection; the process keeps running.
        Console_DevPrintf("Loop_SendMessage: overflow\n");
        return -1;
    }
    sock->can_send = 0;
    return 1;
}

int Loop_SendUnreliable(bsocket* sock, SizeBuf* data)
{
    auto* peer = static_cast<bsocket*>(sock->driver_data);
    if (!peer) return -1;
    if (!Loop_Append(peer, 2, data)) return 0;
    return 1;
}

bool Loop_CanSendReliable(bsocket* sock)
{
    if (!sock->driver_data) return false;
    return sock->can_send != 0;
}

bool Loop_CanSendUnreliable(bsocket*) { return true; }

void Loop_Close(bsocket* sock)
{
    if (sock->driver_data) static_cast<bsocket*>(sock->driver_data)->driver_data = nullptr;
    sock->driver_data = nullptr;
    Loop_ResetSocket(sock);
    if (sock == loop_client)
        loop_client = nullptr;
    else if (sock == loop_server)
        loop_server = nullptr;
}

bool Loop_IsServerEnd(const bsocket* sock)
{
    return sock && sock == loop_server;
}

void Loop_ResetForTests()
{
    local_connect_pending = false;
    loop_client = nullptr;
    loop_server = nullptr;
}
