/*
 * Carries the game's datagrams over IPX for the LAN driver table, leaving the system work to a
 * replaceable transport. Callers hold small indexes into a fixed socket table, and each entry
 * pairs a transport handle with a send counter. Writing puts a four-byte sequence word ahead of
 * the payload and reading strips it, both through one shared buffer. Addresses are kept as
 * NetAddress byte records and unpacked for the transport or for text. Initialisation empties the
 * table and opens the control socket; listening opens and closes a separate accept socket.
 */
#include "net/net_ipx.h"

#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "net/net_dgrm.h"
#include "net/net_udp.h"
#include "platform/ipx_transport.h"
#include "platform/net_udp.h"

#include <cstdio>
#include <cstring>

// The address record: family 6, network (4), node (6), socket number (network order), 2 spare.
constexpr uint16_t IPX_FAMILY = 6;
constexpr int SEQUENCE_BYTES = 4;

struct IpxSocket {
    bool used;
    int handle;
    uint32_t sequence;
};

// The position in this table is the socket number callers get, so an entry must stay put while it
// is in use.
static IpxSocket ipx_sockets[IPXSOCKETS];
static int net_acceptsocket = -1;
static int net_controlsocket = -1;
static NetAddress broadcastaddr;
static const IpxTransport* transport = &ipx_kernel_transport;
// Set when the transport refuses an open, not when the table is full.
static int last_open_error = 0;
// Shared by reads and writes, so its contents last only until the next of either. It holds the
// largest packet plus the sequence word: 8,008 + 4 = 8,012 bytes.
static uint8_t packet_buffer[NET_MAXPACKET + SEQUENCE_BYTES];

// Null brings back the kernel transport. Handles in the table belong to the transport that opened
// them, so switch while no socket is open.
void WIPX_SetTransport(const IpxTransport* replacement) { transport = replacement ? replacement : &ipx_kernel_transport; }

// Clearing first keeps the spare bytes zero. The port goes in high byte first: 0x1234 is stored as
// 0x12, 0x34.
static void MakeRecord(const IpxAddress& in, NetAddress* out)
{
    memset(out->data, 0, sizeof(out->data));
    out->data[0] = IPX_FAMILY & 0xff;
    out->data[1] = IPX_FAMILY >> 8;
    memcpy(out->data + 2, in.network, 4);
    memcpy(out->data + 6, in.node, 6);
    out->data[12] = static_cast<uint8_t>(in.port >> 8);
    out->data[13] = static_cast<uint8_t>(in.port & 0xff);
}

static IpxAddress ReadRecord(const NetAddress* in)
{
    IpxAddress out{};
    memcpy(out.network, in->data + 2, 4);
    memcpy(out.node, in->data + 6, 6);
    out.port = static_cast<uint16_t>((in->data[12] << 8) | in->data[13]);
    return out;
}

// Turns away -1 as well, so callers may pass a socket variable that was never opened.
static bool ValidIndex(int index) { return index >= 0 && index < IPXSOCKETS && ipx_sockets[index].used; }

int WIPX_Init()
{
    if (!COM_FindParameter("-ipx") || !winsock_lib_initialized) return -1;

    // Counted before the open; the failure path below takes it back so the count stays balanced.
    ++winsock_initialized;
    for (auto& entry : ipx_sockets) entry = IpxSocket{};

    char machine[256];
    if (Platform_MachineName(machine, sizeof(machine)) == 0) WINS_SetHostnameFromMachine(machine);

    net_controlsocket = WIPX_OpenSocket(0);
    if (net_controlsocket == -1) {
        Console_Printf("WIPX_Init: Unable to open control socket\n");
        // strerrorname_np gives null for a number it does not know, hence the fallback text.
        const char* name = strerrorname_np(last_open_error);
        Console_DevPrintf("IPX sockets: %s (%s)\n", name ? name : "unknown error", strerror(last_open_error));
        --winsock_initialized;
        return -1;
    }

    // The network number stays zero, meaning this network, and a node of all ones addresses every
    // station.
    IpxAddress broadcast{};
    memset(broadcast.node, 0xff, sizeof(broadcast.node));
    broadcast.port = static_cast<uint16_t>(net_hostport);
    MakeRecord(broadcast, &broadcastaddr);

    NetAddress own;
    WIPX_GetLocalAddress(net_controlsocket, &own);
    COM_CopyStringBounded(net_my_ipx_address, WIPX_AddressToString(&own), NET_NAMELEN - 1);
    // Cuts off the port at the last colon, leaving network and node: 21 characters, a form
    // WIPX_NameToAddress accepts.
    if (char* colon = COM_FindLastChar(net_my_ipx_address, ':')) *colon = 0;

    Console_Printf("Winsock IPX Initialized\n");
    net_ipx_available = true;
    return net_controlsocket;
}

void WIPX_Shutdown()
{
    WIPX_Listen(0);
    WIPX_CloseSocket(net_controlsocket);
    net_controlsocket = -1;
    --winsock_initialized;
}

// The first free table entry with a socket on the port (0: any); -1 when none could be made,
// with *bind_failed set when the port was not to be had.
static int OpenEntry(int port, bool* bind_failed)
{
    *bind_failed = false;
    int index = 0;
    while (index < IPXSOCKETS && ipx_sockets[index].used) ++index;
    // Checked before the transport is asked, so a full table leaves no handle without an owner.
    if (index == IPXSOCKETS) return -1;

    int error = 0;
    int handle = transport->open(static_cast<uint16_t>(port), &error);
    if (handle == -2) *bind_failed = true;
    if (handle < 0) {
        last_open_error = error;
        return -1;
    }
    ipx_sockets[index] = IpxSocket{true, handle, 0};
    return index;
}

void WIPX_Listen(int on)
{
    if (on) {
        if (net_acceptsocket != -1) return;
        if (!Host_Initialized) {
            // A server that cannot listen at start-up cannot serve at all.
            net_acceptsocket = WIPX_OpenSocket(net_hostport);
            if (net_acceptsocket == -1) System_Error("WIPX_Listen: Unable to open accept socket\n");
            return;
        }
        // Once running, a port another program holds leaves the game as it is, not listening
        // here (see the UDP driver).
        bool bind_failed = false;
        // Calls OpenEntry directly because WIPX_OpenSocket raises System_Error when the bind
        // fails.
        net_acceptsocket = OpenEntry(net_hostport, &bind_failed);
        if (net_acceptsocket != -1) return;
        Console_Printf("WIPX_Listen: Unable to open accept socket\n");
        if (bind_failed) Console_Printf("Another program may be using IPX socket %i\n", net_hostport);
        return;
    }
    if (net_acceptsocket == -1) return;
    WIPX_CloseSocket(net_acceptsocket);
    net_acceptsocket = -1;
}

int WIPX_OpenSocket(int port)
{
    bool bind_failed = false;
    int index = OpenEntry(port, &bind_failed);
    if (bind_failed) System_Error("Winsock IPX bind failed\n");
    return index;
}

int WIPX_CloseSocket(int socket)
{
    if (!ValidIndex(socket)) return -1;
    transport->close(ipx_sockets[socket].handle);
    ipx_sockets[socket] = IpxSocket{};
    return 0;
}

// IPX has no connection to set up; the destination goes with each write.
int WIPX_Connect(int, NetAddress*) { return 0; }

int WIPX_CheckIncoming()
{
    if (!ValidIndex(net_acceptsocket)) return -1;
    int waiting = transport->pending(ipx_sockets[net_acceptsocket].handle);
    if (waiting < 0) System_Error("WIPX: ioctlsocket (FIONREAD) failed\n");
    return waiting > 0 ? net_acceptsocket : -1;
}

int WIPX_Read(int socket, uint8_t* buf, int len, NetAddress* addr)
{
    if (!ValidIndex(socket) || len < 0) return -1;
    // Keeps the payload plus sequence word within packet_buffer, whatever size the caller offers.
    if (len > NET_MAXPACKET) len = NET_MAXPACKET;
    IpxAddress from{};
    int got = transport->receive(ipx_sockets[socket].handle, packet_buffer, len + SEQUENCE_BYTES, &from);
    if (got <= 0) return got;
    // The sequence word in front carries nothing the receiver needs.
    if (got < SEQUENCE_BYTES) return 0;
    got -= SEQUENCE_BYTES;
    memcpy(buf, packet_buffer + SEQUENCE_BYTES, static_cast<size_t>(got));
    if (addr) MakeRecord(from, addr);
    return got;
}

// An oversized packet is refused, not cut short. The sequence advances even when the send fails,
// and wraps to 0 after its largest 32-bit value.
int WIPX_Write(int socket, const uint8_t* buf, int len, const NetAddress* addr)
{
    if (!ValidIndex(socket) || len < 0 || len > NET_MAXPACKET) return -1;
    // Written little-endian whatever the host, so peers agree on the bytes.
    uint32_t sequence = ipx_sockets[socket].sequence++;
    packet_buffer[0] = static_cast<uint8_t>(sequence);
    packet_buffer[1] = static_cast<uint8_t>(sequence >> 8);
    packet_buffer[2] = static_cast<uint8_t>(sequence >> 16);
    packet_buffer[3] = static_cast<uint8_t>(sequence >> 24);
    memcpy(packet_buffer + SEQUENCE_BYTES, buf, static_cast<size_t>(len));
    int sent = transport->send(ipx_sockets[socket].handle, packet_buffer, len + SEQUENCE_BYTES, ReadRecord(addr));
    if (sent <= 0) return sent;
    // Reports the caller's own bytes: a 100-byte payload goes out as 104 and returns 100.
    return sent >= SEQUENCE_BYTES ? sent - SEQUENCE_BYTES : 0;
}

int WIPX_Broadcast(int socket, const uint8_t* buf, int len)
{
    // On the host port in use now, which may have changed since start-up, as a connect uses it.
    NetAddress everyone = broadcastaddr;
    // Changes the local copy, so broadcastaddr keeps its start-up port.
    WIPX_SetPort(&everyone, net_hostport);
    return WIPX_Write(socket, buf, len, &everyone);
}

// Returns a static buffer that the next call overwrites, so copy the text before converting
// another address. The longest result is 8 + 1 + 12 + 1 + 5 = 27 characters plus the terminator.
const char* WIPX_AddressToString(const NetAddress* addr)
{
    static char buffer[32];
    IpxAddress in = ReadRecord(addr);
    snprintf(buffer, sizeof(buffer), "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%u", in.network[0], in.network[1],
             in.network[2], in.network[3], in.node[0], in.node[1], in.node[2], in.node[3], in.node[4], in.node[5],
             static_cast<unsigned>(in.port));
    return buffer;
}

static int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static bool HexPair(const char* text, uint8_t* out)
{
    int high = HexValue(text[0]), low = HexValue(text[1]);
    if (high < 0 || low < 0) return false;
    *out = static_cast<uint8_t>(high * 16 + low);
    return true;
}

// Reads eight network digits, a colon, twelve node digits, a colon and a decimal port, at least 23
// characters. On failure the record is left all zero, as it is filled only once everything has
// parsed.
int WIPX_StringToAddress(const char* string, NetAddress* addr)
{
    memset(addr->data, 0, sizeof(addr->data));
    // Fixed positions: a shorter or differently punctuated text is never read past its end.
    if (strlen(string) < 23 || string[8] != ':' || string[21] != ':') return -1;
    IpxAddress out{};
    for (int i = 0; i < 4; ++i)
        if (!HexPair(string + 2 * i, &out.network[i])) return -1;
    for (int i = 0; i < 6; ++i)
        if (!HexPair(string + 9 + 2 * i, &out.node[i])) return -1;
    long port = 0;
    for (const char* c = string + 22; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        port = port * 10 + (*c - '0');
        // Testing after each digit stops long input before it can overflow: 65536 fails at its
        // last digit.
        if (port > 65535) return -1;
    }
    // Socket 0 names no socket a server could answer from, typed or named in a server's reply.
    if (port < 1) return -1;
    out.port = static_cast<uint16_t>(port);
    MakeRecord(out, addr);
    return 0;
}

int WIPX_NumericToAddress(const char* text, NetAddress* addr) { return WIPX_StringToAddress(text, addr); }

// On failure the record is zeroed, so a caller that ignores the result still has defined bytes to
// print.
int WIPX_GetLocalAddress(int socket, NetAddress* addr)
{
    IpxAddress local{};
    if (!ValidIndex(socket) || transport->local_address(ipx_sockets[socket].handle, &local) != 0) {
        memset(addr->data, 0, sizeof(addr->data));
        return -1;
    }
    MakeRecord(local, addr);
    return 0;
}

// No name look-up takes place; the name is the address text, cut to fit NET_NAMELEN.
int WIPX_AddressToName(const NetAddress* addr, char* name)
{
    COM_CopyStringBounded(name, WIPX_AddressToString(addr), NET_NAMELEN - 1);
    return 0;
}

int WIPX_NameToAddress(const char* name, NetAddress* addr)
{
    char buffer[32];
    size_t n = strlen(name);
    // The length picks the form: 12 is a node alone, given network zero and the host port; 21 is
    // network and node, given the host port; 22 to 27 may already include a port and is parsed as
    // it stands.
    if (n == 12)
        snprintf(buffer, sizeof(buffer), "00000000:%s:%u", name, static_cast<unsigned>(net_hostport));
    else if (n == 21)
        snprintf(buffer, sizeof(buffer), "%s:%u", name, static_cast<unsigned>(net_hostport));
    else if (n >= 22 && n <= 27)
        snprintf(buffer, sizeof(buffer), "%s", name);
    else
        return -1;
    return WIPX_StringToAddress(buffer, addr);
}

// Returns 0 for the same address and port, 1 for the same station on another port, and -1 for
// different stations.
int WIPX_CompareAddresses(const NetAddress* a, const NetAddress* b)
{
    if (a->data[0] != b->data[0] || a->data[1] != b->data[1]) return -1;
    // A network number starting with 0 stands for "this network".
    if (a->data[2] && b->data[2] && memcmp(a->data + 2, b->data + 2, 4) != 0) return -1;
    if (memcmp(a->data + 6, b->data + 6, 6) != 0) return -1;
    if (a->data[12] != b->data[12] || a->data[13] != b->data[13]) return 1;
    return 0;
}

int WIPX_GetPort(const NetAddress* addr) { return (addr->data[12] << 8) | addr->data[13]; }

int WIPX_SetPort(NetAddress* addr, int port)
{
    addr->data[12] = static_cast<uint8_t>((port >> 8) & 0xff);
    addr->data[13] = static_cast<uint8_t>(port & 0xff);
    return 0;
}

// Closes through the current transport, so call it before switching to another; the transport
// choice itself is kept.
void WIPX_ResetForTests()
{
    for (int i = 0; i < IPXSOCKETS; ++i)
        if (ipx_sockets[i].used) transport->close(ipx_sockets[i].handle);
    for (auto& entry : ipx_sockets) entry = IpxSocket{};
    net_acceptsocket = -1;
    net_controlsocket = -1;
    last_open_error = 0;
}
