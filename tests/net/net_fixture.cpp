/*
 * Replaces or disturbs the network under the engine, and starts and clears the engine around each
 * test. In `vlan`, a write goes through Deliver, which logs the packet and queues a copy with a
 * due time on each matching socket; reads hand out what the fake clock has made due. In `lossy`,
 * the Write and Read of an existing driver row are swapped for wrappers that drop, repeat or hold
 * packets before calling the real ones. StartNet puts the virtual row in place before NET_Init
 * runs. Both namespaces keep global state, so SetUp and TearDown must clear it between tests.
 */
#include "tests/net/net_fixture.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net_loop.h"
#include "net/net_udp.h"
#include "net/net_ipx.h"
#include "platform/clock.h"
#include "platform/ipx_transport.h"

#include <arpa/inet.h>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vlan {
namespace {

// `due` is in seconds on the platform clock; until then the packet is invisible to reads.
struct Queued {
    double due;
    NetAddress from;
    std::vector<uint8_t> data;
};

struct VSocket {
    bool open = false;
    int host = 0;
    int port = 0;
    std::deque<Queued> queue;
};

// A socket number is an index into this vector. Closing only clears `open`, so the numbers of
// other sockets stay valid, and numbers are reused only after Reset.
std::vector<VSocket> sockets;
std::vector<Sent> log;
int current_host = 1;
int next_port = 40000;
double loss = 0, duplicate = 0, delay = 0;
std::mt19937 random_source;
std::function<void()> read_hook;
bool in_hook = false;
int control_socket = -1;
int accept_socket = -1;
int broadcast_port_override = 0;

double Now() { return static_cast<double>(Platform_ReadCounter()) / 1e9; }
double Chance() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_source); }

// Host and port sit in the address bytes as Address writes them: the host in byte 3, the port in
// bytes 4 and 5, low byte first. Port 27000 (0x6978) is stored as 0x78, 0x69.
int HostOf(const NetAddress& a) { return a.data[3]; }
int PortOf(const NetAddress& a) { return a.data[4] | (a.data[5] << 8); }

// Gives null for a negative, unknown or closed number. The pointer must not be kept across VOpen,
// which can move the vector's elements.
VSocket* Find(int s)
{
    if (s < 0 || s >= static_cast<int>(sockets.size()) || !sockets[s].open) return nullptr;
    return &sockets[s];
}

void Deliver(const NetAddress& from, const NetAddress& to, const uint8_t* data, int length, bool impaired)
{
    // Logged before the loss is drawn, so TakeLog also shows packets that never arrive, and a
    // duplicated packet appears there once.
    log.push_back({from, to, std::vector<uint8_t>(data, data + length)});
    int copies = 1;
    if (impaired) {
        // Chance gives values from 0 up to but not including 1, so a loss of 0 drops nothing and a
        // loss of 1 drops everything.
        if (Chance() < loss) return;
        if (Chance() < duplicate) copies = 2;
    }
    bool broadcast = HostOf(to) == 255;
    for (int c = 0; c < copies; ++c) {
        for (auto& s : sockets) {
            if (!s.open || s.port != PortOf(to)) continue;
            if (!broadcast && s.host != HostOf(to)) continue;
            // Each copy for each receiver draws its own delay, so two copies of one packet may
            // arrive far apart.
            double due = Now() + (impaired && delay > 0 ? Chance() * delay : 0.0);
            s.queue.push_back({due, from, std::vector<uint8_t>(data, data + length)});
        }
    }
}

// Port 0 picks the next number from the counter. A port already open on the same host gives -1,
// while different hosts may use the same port.
int VOpen(int port)
{
    if (port == 0) port = next_port++;
    for (const auto& s : sockets)
        if (s.open && s.host == current_host && s.port == port) return -1;
    VSocket s;
    s.open = true;
    s.host = current_host;
    s.port = port;
    sockets.push_back(s);
    return static_cast<int>(sockets.size()) - 1;
}

int VInit()
{
    control_socket = VOpen(0);
    net_tcpip_available = true;
    return control_socket;
}
void VShutdown() {}
void VListen(int on)
{
    // An accept socket that is already open is kept, with the port it was opened on. A changed
    // `net_hostport` takes effect only after listening is turned off and on again.
    if (on && accept_socket == -1) accept_socket = VOpen(net_hostport);
    if (!on && accept_socket != -1) {
        sockets[accept_socket].open = false;
        accept_socket = -1;
    }
}
int VCloseSocket(int s)
{
    if (VSocket* v = Find(s)) v->open = false;
    return 0;
}
int VConnect(int, NetAddress*) { return 0; }

int VRead(int s, uint8_t* buf, int len, NetAddress* addr)
{
    // The hook runs before Find because it may open sockets, which can move the vector and leave
    // an earlier pointer dangling. The flag stops reads made inside the hook from calling it
    // again.
    if (read_hook && !in_hook) {
        in_hook = true;
        read_hook();
        in_hook = false;
    }
    VSocket* v = Find(s);
    if (!v) return -1;
    double now = Now();
    // Takes the first due packet in queue order and steps over those still delayed; this is how a
    // later packet overtakes an earlier one.
    for (auto it = v->queue.begin(); it != v->queue.end(); ++it) {
        if (it->due > now) continue;
        // A packet longer than the buffer is cut to `len`; the rest is lost, since the whole entry
        // is erased.
        int n = std::min(static_cast<int>(it->data.size()), len);
        if (n > 0) memcpy(buf, it->data.data(), static_cast<size_t>(n));
        if (addr) *addr = it->from;
        v->queue.erase(it);
        return n;
    }
    return 0;
}

// Only the accept socket is looked at, and a packet still delayed does not count as incoming.
int VCheckIncoming()
{
    VSocket* v = Find(accept_socket);
    if (!v) return -1;
    double now = Now();
    for (const auto& q : v->queue)
        if (q.due <= now) return accept_socket;
    return -1;
}

int VWrite(int s, const uint8_t* buf, int len, const NetAddress* addr)
{
    VSocket* v = Find(s);
    if (!v) return -1;
    Deliver(Address(v->host, v->port), *addr, buf, len, true);
    // The full length is reported even when the packet was lost, as a datagram sender cannot tell.
    return len;
}

int VBroadcast(int s, const uint8_t* buf, int len)
{
    NetAddress to = Address(255, broadcast_port_override ? broadcast_port_override : net_hostport);
    return VWrite(s, buf, len, &to);
}

const char* VAddressToString(const NetAddress* a)
{
    // The buffer is shared by all calls, so a caller that needs two texts must copy the first.
    static char text[32];
    snprintf(text, sizeof(text), "10.0.0.%d:%d", HostOf(*a), PortOf(*a));
    return text;
}

int VNumericToAddress(const char* text, NetAddress* a)
{
    int host = 0, port = 0;
    char tail = 0;
    if (sscanf(text, "10.0.0.%d:%d%c", &host, &port, &tail) != 2) return -1;
    if (host < 0 || host > 255 || port < 1 || port > 65535) return -1;
    *a = Address(host, port);
    return 0;
}

// Returns 0 even for text it cannot read; the address is then all zero.
int VStringToAddress(const char* text, NetAddress* a)
{
    if (VNumericToAddress(text, a) == 0) return 0;
    *a = NetAddress{};
    return 0;
}

int VGetLocalAddress(int s, NetAddress* a)
{
    VSocket* v = Find(s);
    *a = v ? Address(v->host, v->port) : NetAddress{};
    return 0;
}

int VAddressToName(const NetAddress* a, char* name)
{
    snprintf(name, NET_NAMELEN, "%s", VAddressToString(a));
    return 0;
}

int VNameToAddress(const char* name, NetAddress* a)
{
    if (VNumericToAddress(name, a) == 0) return 0;
    int host = 0;
    char tail = 0;
    // A host without a port gets `net_hostport`. Host 255 is refused because it is the broadcast
    // address.
    if (sscanf(name, "10.0.0.%d%c", &host, &tail) == 1 && host >= 0 && host < 255) {
        *a = Address(host, net_hostport);
        return 0;
    }
    return -1;
}

// Returns 0 for the same host and port, 1 for the same host with another port, and -1 for
// different hosts or when the marker bytes differ.
int VCompareAddresses(const NetAddress* a, const NetAddress* b)
{
    if (a->data[6] != b->data[6] || HostOf(*a) != HostOf(*b)) return -1;
    if (PortOf(*a) != PortOf(*b)) return 1;
    return 0;
}

int VGetPort(const NetAddress* a) { return PortOf(*a); }
int VSetPort(NetAddress* a, int port)
{
    a->data[4] = static_cast<uint8_t>(port & 0xff);
    a->data[5] = static_cast<uint8_t>((port >> 8) & 0xff);
    return 0;
}

}  // namespace

// Port counter and seed restart at fixed values, so each test sees the same ports and the same
// pattern of chances.
void Reset()
{
    sockets.clear();
    log.clear();
    current_host = 1;
    next_port = 40000;
    loss = duplicate = delay = 0;
    random_source.seed(1);
    read_hook = nullptr;
    in_hook = false;
    control_socket = accept_socket = -1;
}

void SetHost(int host) { current_host = host; }

NetAddress Address(int host, int port)
{
    NetAddress a{};
    a.data[0] = 10;
    a.data[3] = static_cast<uint8_t>(host);
    a.data[4] = static_cast<uint8_t>(port & 0xff);
    a.data[5] = static_cast<uint8_t>((port >> 8) & 0xff);
    a.data[6] = 0x56;  // marks a virtual address
    return a;
}

void SetImpairment(double l, double d, double dl, uint32_t seed)
{
    loss = l;
    duplicate = d;
    delay = dl;
    random_source.seed(seed);
}

void SetReadHook(std::function<void()> hook) { read_hook = std::move(hook); }

// Bypasses loss and delay and draws no random number, so it leaves the seeded pattern alone. The
// packet is still logged.
void Inject(const NetAddress& from, const NetAddress& to, const std::vector<uint8_t>& data)
{
    Deliver(from, to, data.data(), static_cast<int>(data.size()), false);
}

std::vector<Sent> TakeLog()
{
    std::vector<Sent> out;
    out.swap(log);
    return out;
}

int OpenSocket(int host, int port)
{
    int saved = current_host;
    // VOpen stamps the current host on the socket; it is put back so that sockets the engine opens
    // later keep their own host.
    current_host = host;
    int s = VOpen(port);
    current_host = saved;
    return s;
}

int Read(int socket, std::vector<uint8_t>* data, NetAddress* from)
{
    uint8_t buffer[NET_MAXPACKET];
    int n = VRead(socket, buffer, sizeof(buffer), from);
    // `data` is left as it was when nothing was read or the read failed.
    if (n > 0) data->assign(buffer, buffer + n);
    return n;
}

LanDriverTable Row()
{
    // The entries are matched by position, so their order must follow the fields of
    // LanDriverTable.
    return {"Virtual LAN", 0, -1, VInit, VShutdown, VListen, VOpen, VCloseSocket, VConnect, VCheckIncoming,
            VRead, VWrite, VBroadcast, VAddressToString, VStringToAddress, VGetLocalAddress, VAddressToName,
            VNameToAddress, VCompareAddresses, VGetPort, VSetPort, VNumericToAddress};
}

}  // namespace vlan

namespace lossy {
namespace {

struct Held {
    double due;
    int socket;
    NetAddress to;
    std::vector<uint8_t> data;
};

int wrapped_row = -1;
int (*real_write)(int, const uint8_t*, int, const NetAddress*) = nullptr;
int (*real_read)(int, uint8_t*, int, NetAddress*) = nullptr;
std::vector<Held> held;
double loss = 0, duplicate = 0, delay = 0;
std::mt19937 random_source;

double Now() { return static_cast<double>(Platform_ReadCounter()) / 1e9; }
double Chance() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_source); }

void ReleaseDue()
{
    double now = Now();
    // Oldest due first; a packet that came due later than another still overtakes it when it was
    // held for less time, which is the reordering wanted.
    for (size_t i = 0; i < held.size();) {
        if (held[i].due > now) {
            ++i;
            continue;
        }
        // The packet is taken out before it is sent, and `i` stays put because the next one slides
        // into its place. The result of the write is dropped: the sender was told of success when
        // the packet was held.
        Held h = std::move(held[i]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        real_write(h.socket, h.data.data(), static_cast<int>(h.data.size()), &h.to);
    }
}

int Write(int socket, const uint8_t* buf, int len, const NetAddress* addr)
{
    if (Chance() < loss) return len;
    int copies = Chance() < duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
        double wait = delay > 0 ? Chance() * delay : 0.0;
        // Waits under 10 ms go out at once, and only these can report a failure. With a delay of
        // 0.2, a draw of 0.04 gives 0.008 and is sent now; a draw of 0.5 gives 0.1 and is held.
        if (wait < 0.01) {
            if (real_write(socket, buf, len, addr) == -1) return -1;
            continue;
        }
        held.push_back({Now() + wait, socket, *addr, std::vector<uint8_t>(buf, buf + len)});
    }
    return len;
}

int Read(int socket, uint8_t* buf, int len, NetAddress* addr)
{
    ReleaseDue();
    return real_read(socket, buf, len, addr);
}

}  // namespace

void Wrap(int row)
{
    // Without this, wrapping a row twice would save the wrapper as the real function, and it would
    // call itself without end. It also zeroes the chances, so Set must come after Wrap.
    Unwrap();
    wrapped_row = row;
    real_write = net_landrivers[row].Write;
    real_read = net_landrivers[row].Read;
    net_landrivers[row].Write = Write;
    net_landrivers[row].Read = Read;
}

void Set(double l, double d, double dl, uint32_t seed)
{
    loss = l;
    duplicate = d;
    delay = dl;
    random_source.seed(seed);
}

void Unwrap()
{
    if (wrapped_row >= 0) {
        net_landrivers[wrapped_row].Write = real_write;
        net_landrivers[wrapped_row].Read = real_read;
    }
    wrapped_row = -1;
    held.clear();
    loss = duplicate = delay = 0;
}

}  // namespace lossy

// Four bytes must exist from `offset` on; the vector is indexed without a check.
uint32_t BigWord(const std::vector<uint8_t>& data, size_t offset)
{
    return (static_cast<uint32_t>(data[offset]) << 24) | (static_cast<uint32_t>(data[offset + 1]) << 16) |
           (static_cast<uint32_t>(data[offset + 2]) << 8) | data[offset + 3];
}

static void PutBig(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

std::vector<uint8_t> Packet(uint32_t flags, uint32_t sequence, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    // The length includes the 8 header bytes and shares its word with the flags: a payload of 5
    // gives 13, or'ed into the flag bits.
    PutBig(out, flags | static_cast<uint32_t>(payload.size() + 8));
    PutBig(out, sequence);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> ControlPacket(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    // A control packet has no sequence word, so only 4 bytes are added: a body of 8 gives a length
    // of 12.
    PutBig(out, NETFLAG_CTL | static_cast<uint32_t>(body.size() + 4));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> Text(const std::string& s)
{
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

int FreeUdpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `a` is still 0, so the kernel picks a free one, which getsockname then reads
    // back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t size = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// --- Fixture ---------------------------------------------------------------------------------

static constexpr int kHeapSize = 16 * 1024 * 1024;

void NetTest::SetUp()
{
    // Must be saved before StartNet can overwrite the row with the virtual one.
    saved_udp_row_ = net_landrivers[0];
    Platform_UseFakeClock(1000ull * PLATFORM_COUNTER_FREQUENCY);
    vlan::Reset();
    IpxMemory_Reset();
    WIPX_SetTransport(&ipx_memory_transport);
}

void NetTest::TearDown()
{
    // Comes before row 0 is restored: unwrapping writes saved functions into the table, and done
    // later it could put virtual ones over the real driver.
    lossy::Unwrap();
    WINS_ResetForTests();
    WIPX_ResetForTests();
    WIPX_SetTransport(nullptr);
    NET_ResetForTests();
    net_landrivers[0] = saved_udp_row_;
    server_session = ServerSession{};
    server_level.active = 0;
    server_level.name[0] = 0;
    System_Dedicated = false;
    Platform_UseRealClock();
    // The engine keeps the argument texts it was given, and a test's may die with it (a port
    // number formed in the test's own string).
    static const char* const none[] = {""};
    COM_SetArguments(1, none);
}

void NetTest::StartNet(const std::vector<const char*>& args, bool virtual_lan, int slots)
{
    // One block serves all tests and is handed to Memory_Init afresh at each start, so pointers
    // into it from an earlier start must not be used.
    static std::unique_ptr<std::max_align_t[]> heap(new std::max_align_t[kHeapSize / sizeof(std::max_align_t)]);
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    COM_SetArguments(static_cast<int>(args.size()), args.data());
    Memory_Init(heap.get(), kHeapSize);
    Cbuf_Allocate();
    System_Dedicated = COM_FindParameter("-dedicated") != 0;

    server_session = ServerSession{};
    server_session.maxclients = slots;
    // `slots` must not exceed MAX_SCOREBOARD, the size of `clients_`.
    server_session.maxclientslimit = slots;
    server_session.clients = clients_;
    for (auto& c : clients_) c = ClientSlot{};

    NET_ResetForTests();
    WINS_ResetForTests();
    WIPX_ResetForTests();
    if (virtual_lan) net_landrivers[0] = vlan::Row();
    NET_Init();
}

void NetTest::Advance(double seconds)
{
    // The clock counts nanoseconds, so fractions of one are cut off, and `seconds` must not be
    // negative.
    Platform_AdvanceFakeClock(static_cast<uint64_t>(seconds * 1e9));
}

void NetTest::Run(const std::string& line) { Cmd_ExecuteLine(line.c_str(), CMD_SOURCE_LOCAL); }
