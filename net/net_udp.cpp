/*
 * Sends and receives game datagrams over IPv4 UDP sockets and converts between text, names and
 * address records. WINS_Init picks the bind address, opens the control socket and prepares the
 * broadcast address; WINS_Listen opens and closes a separate accept socket that WINS_CheckIncoming
 * polls. An address travels as a NetAddress whose bytes are a sockaddr_in, so the functions that
 * look inside one copy it out, and those that change or build one copy it back. The machine's own
 * address is found on first need and then kept, so bind_address must be settled before that.
 * Socket variables hold -1 while nothing is open.
 */
#include "net/net_udp.h"

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "platform/events.h"
#include "platform/net_udp.h"

#include <cstdio>
#include <cstring>

int winsock_initialized = 0;
bool winsock_lib_initialized = true;

// How long a name look-up may hold the frame.
static constexpr double LOOKUP_SECONDS = 2.0;

// net_broadcastsocket is no third socket: it notes which of the caller's sockets has been made
// broadcast capable, so it is never closed on its own account.
static int net_acceptsocket = -1;
static int net_controlsocket = -1;
static int net_broadcastsocket = -1;
static sockaddr_in broadcastaddr;

// Where sockets are bound: any address unless "-ip" names one. Binding to a unicast address
// would keep broadcasts (server searches) away from the accept socket.
static uint32_t bind_address = INADDR_ANY;
// The machine's own address, put in for local addresses and used by partial addresses.
static uint32_t own_address = INADDR_ANY;
// Set on the first run of GetMyAddress, or by the test hook, after which the own address is not
// looked up again.
static bool own_address_known = false;
// While set, WINS_Init takes broadcast_override instead of working out a broadcast address.
static bool broadcast_overridden = false;
static uint32_t broadcast_override = INADDR_BROADCAST;

// The record is copied with memcpy in both directions, not read through a cast pointer, which
// keeps clear of alignment and aliasing rules.
static void Record(const sockaddr_in& in, NetAddress* out) { memcpy(out->data, &in, sizeof(in)); }
static sockaddr_in Socket(const NetAddress* in)
{
    sockaddr_in out;
    memcpy(&out, in->data, sizeof(out));
    return out;
}
// Both copies move sizeof(sockaddr_in) bytes, so a record of another size would be overrun or left
// partly filled.
static_assert(sizeof(sockaddr_in) == sizeof(NetAddress), "the address record is a socket address");

// Handed to the platform's name look-ups as their callback, so events can be pumped while a
// look-up holds the frame.
static void LookupPump() { Platform_PumpEvents(); }

// The whole 127.x.x.x block counts, so the top byte is tested after conversion to host order.
static bool IsLoopback(uint32_t address_network_order) { return (ntohl(address_network_order) >> 24) == 127; }

static void FormatIPv4(uint32_t address, char* out, size_t size)
{
    uint32_t host = ntohl(address);
    snprintf(out, size, "%d.%d.%d.%d", static_cast<int>((host >> 24) & 0xff), static_cast<int>((host >> 16) & 0xff),
             static_cast<int>((host >> 8) & 0xff), static_cast<int>(host & 0xff));
}

// The own address comes from the machine's interfaces, never from resolving its name (which
// may give a loopback address or wait on a name server).
static void GetMyAddress()
{
    // Marked as known before the search, so even the loopback fallback below is final until a
    // reset.
    if (own_address_known) return;
    own_address_known = true;
    if (bind_address != INADDR_ANY) {
        own_address = bind_address;
    } else if (!Platform_OwnIPv4(&own_address)) {
        own_address = htonl(INADDR_LOOPBACK);
    }
    // Replaces the text WINS_Init left there, such as "INADDR_ANY", with the address in dotted
    // form.
    FormatIPv4(own_address, net_my_tcpip_address, sizeof(net_my_tcpip_address));
}

void WINS_SetHostnameFromMachine(const char* machine)
{
    // A hostname that was already chosen is kept.
    if (strcmp(hostname.string, "UNNAMED") != 0) return;
    bool numeric = true;
    for (const char* c = machine; *c; ++c) {
        if ((*c < '0' || *c > '9') && *c != '.') numeric = false;
    }
    char name[256];
    COM_CopyStringBounded(name, machine, sizeof(name) - 1);
    if (!numeric) {
        // "gamebox.lan" becomes "gamebox"; a first label longer than 15 characters is cut to 15.
        int i = 0;
        while (i < 15 && name[i] && name[i] != '.') ++i;
        name[i] = 0;
    }
    Cvar_Set("hostname", name);
}

// Returns the control socket, or -1 when UDP is off or cannot start. The start-up count is raised
// early, so each later failure that returns must lower it again.
int WINS_Init()
{
    if (COM_FindParameter("-noudp")) return -1;

    // Descriptor 0 is a valid socket when standard input was closed; keep 0 to 2 taken.
    Platform_ReopenStandardDescriptors();
    ++winsock_initialized;

    char machine[256];
    if (Platform_MachineName(machine, sizeof(machine)) == -1) {
        Console_DevPrintf("Winsock TCP/IP Initialization failed.\n");
        --winsock_initialized;
        return -1;
    }
    WINS_SetHostnameFromMachine(machine);

    int i = COM_FindParameter("-ip");
    if (i) {
        // "-ip" as the last argument has no value after it, and reading i + 1 would go past the
        // list.
        if (i >= COM_ArgCount - 1) System_Error("NET_Init: you must specify an IP address after -ip");
        if (!Platform_ParseIPv4(COM_ArgValues[i + 1], &bind_address))
            System_Error("%s is not a valid IP address", COM_ArgValues[i + 1]);
        COM_CopyStringBounded(net_my_tcpip_address, COM_ArgValues[i + 1], NET_NAMELEN - 1);
    } else {
        bind_address = INADDR_ANY;
        COM_CopyString(net_my_tcpip_address, "INADDR_ANY");
    }

    // Port 0 lets the system choose a free port. This must come after the "-ip" handling, because
    // the socket is bound to bind_address.
    net_controlsocket = WINS_OpenSocket(0);
    if (net_controlsocket == -1) {
        Console_Printf("WINS_Init: Unable to open control socket\n");
        --winsock_initialized;
        return -1;
    }

    broadcastaddr = sockaddr_in{};
    broadcastaddr.sin_family = AF_INET;
    // This port is only a starting value: WINS_Broadcast puts the current host port into its own
    // copy.
    broadcastaddr.sin_port = htons(static_cast<uint16_t>(net_hostport));
    // With "-ip" the broadcast stays on the interface holding that address (on the loopback
    // interface, 127.255.255.255), so a server bound there never broadcasts elsewhere.
    uint32_t broadcast = INADDR_BROADCAST;
    // A test's address comes first, then the broadcast address of the interface bound to, then
    // 255.255.255.255.
    if (broadcast_overridden)
        broadcast = broadcast_override;
    else if (bind_address != INADDR_ANY && !Platform_InterfaceBroadcast(bind_address, &broadcast))
        broadcast = INADDR_BROADCAST;
    broadcastaddr.sin_addr.s_addr = broadcast;

    Console_Printf("Winsock TCP/IP Initialized\n");
    net_tcpip_available = true;
    return net_controlsocket;
}

void WINS_Shutdown()
{
    // Closes the accept socket if there is one; the control socket is closed separately because
    // WINS_Listen never touches it.
    WINS_Listen(0);
    WINS_CloseSocket(net_controlsocket);
    net_controlsocket = -1;
    --winsock_initialized;
}

// A non-blocking socket bound to the bind address and the port (0: any); -1 when none could be
// made, with *bind_failed set when the address and port were not to be had.
static int OpenBound(int port, sockaddr_in* address, bool* bind_failed)
{
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    // bind_address is already in network order, unlike the port, so it is stored without
    // conversion.
    address->sin_addr.s_addr = bind_address;
    address->sin_port = htons(static_cast<uint16_t>(port));
    *bind_failed = false;
    // The caller gets the filled address back as well, which lets WINS_OpenSocket name it in its
    // error text.
    return Platform_UdpOpen(*address, bind_failed);
}

void WINS_Listen(int on)
{
    if (on) {
        // Listening twice changes nothing, so a new net_hostport takes effect only after
        // WINS_Listen(0) and a fresh WINS_Listen(1).
        if (net_acceptsocket != -1) return;
        GetMyAddress();
        if (!Host_Initialized) {
            // A server that cannot listen at start-up cannot serve at all.
            net_acceptsocket = WINS_OpenSocket(net_hostport);
            if (net_acceptsocket == -1) System_Error("WINS_Listen: Unable to open accept socket\n");
            return;
        }
        // Once running, a port asked for by `port` or `listen` that another program holds
        // leaves the game and its players as they are, not listening here, and the operator
        // may choose another.
        sockaddr_in address;
        bool bind_failed = false;
        // OpenBound is called directly because WINS_OpenSocket ends the program when the port is
        // taken.
        net_acceptsocket = OpenBound(net_hostport, &address, &bind_failed);
        if (net_acceptsocket != -1) return;
        Console_Printf("WINS_Listen: Unable to open accept socket\n");
        if (bind_failed) Console_Printf("Another program may be using UDP port %i\n", net_hostport);
        return;
    }
    if (net_acceptsocket == -1) return;
    WINS_CloseSocket(net_acceptsocket);
    net_acceptsocket = -1;
}

// A port that cannot be bound is fatal here; other failures return -1 and are left to the caller.
int WINS_OpenSocket(int port)
{
    sockaddr_in address;
    bool bind_failed = false;
    int fd = OpenBound(port, &address, &bind_failed);
    if (fd != -1) return fd;
    if (bind_failed) {
        NetAddress record;
        Record(address, &record);
        System_Error("Unable to bind to %s\nAnother program may be using UDP port %i; -port chooses another.",
                     WINS_AddressToString(&record), port);
    }
    return -1;
}

int WINS_CloseSocket(int socket)
{
    // Closing a socket that was never opened counts as success, so callers need no check of their
    // own.
    if (socket == -1) return 0;
    // The system may hand the same descriptor number out again. If it were still noted here,
    // WINS_Broadcast would skip enabling broadcast on the new socket.
    if (socket == net_broadcastsocket) net_broadcastsocket = -1;
    Platform_UdpClose(socket);
    return 0;
}

// Datagrams need no connection, so this only reports success.
int WINS_Connect(int, NetAddress*) { return 0; }

int WINS_CheckIncoming()
{
    if (net_acceptsocket == -1) return -1;
    // Returns the accept socket itself when something is waiting, ready to be passed to WINS_Read.
    return Platform_UdpPeek(net_acceptsocket) > 0 ? net_acceptsocket : -1;
}

int WINS_Read(int socket, uint8_t* buf, int len, NetAddress* addr)
{
    sockaddr_in from{};
    int got = Platform_UdpReceive(socket, buf, len, &from);
    // The sender is stored only when data arrived, so on nothing or an error the caller's record
    // stays as it was; addr may be null.
    if (got > 0 && addr) Record(from, addr);
    return got;
}

int WINS_Write(int socket, const uint8_t* buf, int len, const NetAddress* addr)
{
    return Platform_UdpSend(socket, buf, len, Socket(addr));
}

int WINS_Broadcast(int socket, const uint8_t* buf, int len)
{
    // The first broadcast on a socket enables it; later ones on the same socket go straight to
    // sending.
    if (socket != net_broadcastsocket) {
        // One broadcasting socket is allowed at a time; another may take over only after
        // WINS_CloseSocket has released the first.
        if (net_broadcastsocket != -1) System_Error("Attempted to use multiple broadcasts sockets\n");
        GetMyAddress();
        if (Platform_UdpSetBroadcast(socket) < 0) {
            Console_Printf("Unable to make socket broadcast capable\n");
            // net_broadcastsocket is still -1 here, so the next call tries to enable broadcasting
            // again.
            return -1;
        }
        net_broadcastsocket = socket;
    }
    // The host port may have changed since start-up (the `port` command, the LAN set-up
    // screen); a search asks on the port a connect would use.
    sockaddr_in everyone = broadcastaddr;
    everyone.sin_port = htons(static_cast<uint16_t>(net_hostport));
    NetAddress to;
    Record(everyone, &to);
    return WINS_Write(socket, buf, len, &to);
}

const char* WINS_AddressToString(const NetAddress* addr)
{
    static char buffer[22];
    sockaddr_in in = Socket(addr);
    uint32_t host = ntohl(in.sin_addr.s_addr);
    snprintf(buffer, sizeof(buffer), "%d.%d.%d.%d:%d", static_cast<int>((host >> 24) & 0xff),
             static_cast<int>((host >> 16) & 0xff), static_cast<int>((host >> 8) & 0xff),
             static_cast<int>(host & 0xff), static_cast<int>(ntohs(in.sin_port)));
    return buffer;
}

int WINS_StringToAddress(const char* string, NetAddress* addr)
{
    // A text that does not parse still leaves a defined (zero) record.
    sockaddr_in out{};
    int ha1 = 0, ha2 = 0, ha3 = 0, ha4 = 0, port = 0;
    sscanf(string, "%d.%d.%d.%d:%d", &ha1, &ha2, &ha3, &ha4, &port);
    uint32_t host = (static_cast<uint32_t>(ha1 & 0xff) << 24) | (static_cast<uint32_t>(ha2 & 0xff) << 16) |
                    (static_cast<uint32_t>(ha3 & 0xff) << 8) | static_cast<uint32_t>(ha4 & 0xff);
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(host);
    out.sin_port = htons(static_cast<uint16_t>(port));
    Record(out, addr);
    return 0;
}

int WINS_NumericToAddress(const char* text, NetAddress* addr)
{
    // Exactly "a.b.c.d:port", as servers write their own address.
    uint32_t host = 0;
    const char* c = text;
    for (int field = 0; field < 4; ++field) {
        int digits = 0, value = 0;
        // Reading stops after four digits: enough for the next check to refuse "1234", and too few
        // to overflow value.
        while (*c >= '0' && *c <= '9' && digits < 4) {
            value = value * 10 + (*c++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return -1;
        host = (host << 8) | static_cast<uint32_t>(value);
        // A text that ends early fails here on its terminator, so nothing past the end is read.
        if (*c++ != (field < 3 ? '.' : ':')) return -1;
    }
    int digits = 0;
    long port = 0;
    while (*c >= '0' && *c <= '9' && digits < 6) {
        port = port * 10 + (*c++ - '0');
        ++digits;
    }
    // Trailing text, a missing port and port 0 are refused; addr is written only after this check
    // has passed.
    if (*c || digits == 0 || port < 1 || port > 65535) return -1;
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(host);
    out.sin_port = htons(static_cast<uint16_t>(port));
    Record(out, addr);
    return 0;
}

int WINS_GetLocalAddress(int socket, NetAddress* addr)
{
    sockaddr_in local{};
    Platform_UdpLocalAddress(socket, &local);
    // WINS_CompareAddresses compares the family too, so it has to be filled in.
    local.sin_family = AF_INET;
    if (local.sin_addr.s_addr == INADDR_ANY || IsLoopback(local.sin_addr.s_addr)) {
        GetMyAddress();
        local.sin_addr.s_addr = own_address;
    }
    Record(local, addr);
    return 0;
}

int WINS_AddressToName(const NetAddress* addr, char* name)
{
    sockaddr_in in = Socket(addr);
    // name must have room for NET_NAMELEN bytes. If no name is found in time, the numeric text
    // with its port is used, and the result is 0 either way.
    if (Platform_LookupName(in.sin_addr.s_addr, name, NET_NAMELEN, LOOKUP_SECONDS, LookupPump) == 0) return 0;
    COM_CopyString(name, WINS_AddressToString(addr));
    return 0;
}

// Dot-separated decimal fields replace the last bytes of the own address: "12" on 192.168.1.5
// gives 192.168.1.12; ":port" may follow.
static int PartialIPAddress(const char* in, NetAddress* hostaddr)
{
    if (strlen(in) > 255) return -1;
    GetMyAddress();

    const char* b = in;
    if (*b == '.') ++b;
    uint32_t addr = 0;
    uint32_t mask = 0xffffffffu;
    int fields = 0;
    for (;;) {
        int digits = 0, num = 0;
        while (*b >= '0' && *b <= '9') {
            num = num * 10 + (*b++ - '0');
            // Refusing a fourth digit also keeps num from overflowing.
            if (++digits > 3) return -1;
        }
        if (digits == 0 || num > 255 || ++fields > 4) return -1;
        if (*b != '.' && *b != ':' && *b != 0) return -1;
        // Each field gives up eight more bits of the own address: one leaves 0xffffff00, two
        // 0xffff0000, four leave nothing.
        mask <<= 8;
        addr = (addr << 8) | static_cast<uint32_t>(num);
        if (*b != '.') break;
        ++b;
    }

    // Without ":port" the current host port is used.
    int port = net_hostport;
    if (*b == ':') {
        ++b;
        long value = 0;
        int digits = 0;
        while (*b >= '0' && *b <= '9') {
            value = value * 10 + (*b++ - '0');
            if (++digits > 5) return -1;
        }
        // Port 0 names no socket a server could answer from.
        if (*b || digits == 0 || value < 1 || value > 65535) return -1;
        port = static_cast<int>(value);
    }

    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    out.sin_addr.s_addr = (own_address & htonl(mask)) | htonl(addr);
    Record(out, hostaddr);
    return 0;
}

int WINS_NameToAddress(const char* name, NetAddress* addr)
{
    // A leading digit means an address, so such text never reaches the name server; a host called
    // "2fast" returns -1.
    if (name[0] >= '0' && name[0] <= '9') return PartialIPAddress(name, addr);
    if (strlen(name) > 255) return -1;
    uint32_t found = 0;
    // May hold the caller for up to LOOKUP_SECONDS, with LookupPump as its callback.
    if (Platform_LookupIPv4(name, &found, LOOKUP_SECONDS, LookupPump) != 0) return -1;
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(net_hostport));
    out.sin_addr.s_addr = found;
    Record(out, addr);
    return 0;
}

// Returns 0 for the same address and port, 1 for the same machine on another port, and -1 for
// different machines. Fields are compared one by one, so padding in the records has no effect.
int WINS_CompareAddresses(const NetAddress* a, const NetAddress* b)
{
    sockaddr_in x = Socket(a), y = Socket(b);
    if (x.sin_family != y.sin_family) return -1;
    if (x.sin_addr.s_addr != y.sin_addr.s_addr) return -1;
    if (x.sin_port != y.sin_port) return 1;
    return 0;
}

int WINS_GetPort(const NetAddress* addr) { return ntohs(Socket(addr).sin_port); }

int WINS_SetPort(NetAddress* addr, int port)
{
    sockaddr_in in = Socket(addr);
    in.sin_port = htons(static_cast<uint16_t>(port));
    Record(in, addr);
    return 0;
}

void WINS_SetOwnAddressForTests(uint32_t address_network_order)
{
    own_address = address_network_order;
    // Marks the address as known, so GetMyAddress will not replace it with an interface's.
    own_address_known = true;
    FormatIPv4(own_address, net_my_tcpip_address, sizeof(net_my_tcpip_address));
}

void WINS_SetBroadcastAddressForTests(uint32_t address_network_order)
{
    // The flag serves a later WINS_Init, while the direct write to broadcastaddr serves a driver
    // that is already running.
    broadcast_overridden = true;
    broadcast_override = address_network_order;
    broadcastaddr.sin_addr.s_addr = address_network_order;
}

void WINS_ResetForTests()
{
    if (net_acceptsocket != -1) Platform_UdpClose(net_acceptsocket);
    if (net_controlsocket != -1) Platform_UdpClose(net_controlsocket);
    // The broadcast note is dropped without a close, since it is just a second reference to a
    // socket opened elsewhere.
    net_acceptsocket = net_controlsocket = net_broadcastsocket = -1;
    bind_address = INADDR_ANY;
    own_address = INADDR_ANY;
    own_address_known = false;
    broadcast_overridden = false;
    broadcast_override = INADDR_BROADCAST;
    winsock_initialized = 0;
}
