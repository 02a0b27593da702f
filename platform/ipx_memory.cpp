/*
 * Simulates an IPX network inside the process, with vectors and queues in place of sockets. A
 * packet from MemorySend or IpxMemory_Inject goes through Deliver, which copies it to the queue of
 * each matching open socket or, when there is none, keeps it in a list that
 * IpxMemory_TakeUndelivered searches. All state is shared at file level, so IpxMemory_Reset is
 * what separates one test from the next. IpxMemory_SetNode must come before opening the sockets
 * that are to belong to that host.
 */
#include "platform/ipx_transport.h"

#include <cstring>
#include <deque>
#include <vector>

namespace {

struct Packet {
    IpxAddress from;
    IpxAddress to;
    std::vector<uint8_t> data;
};

// A handle is the index of its entry in `sockets`. Closing only marks the entry, because erasing
// it would shift the handles behind it.
struct MemorySocket {
    bool open = false;
    IpxAddress address{};
    std::deque<Packet> queue;
};

std::vector<MemorySocket> sockets;
std::deque<Packet> undelivered;
uint8_t current_node[6] = {0, 0, 0, 0, 0, 1};
uint8_t current_network[4] = {0, 0, 0, 0};
uint16_t next_port = 0x4000;
bool pending_fails = false;

bool SameNode(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 6) == 0; }
bool IsBroadcast(const uint8_t* node)
{
    for (int i = 0; i < 6; ++i)
        if (node[i] != 0xff) return false;
    return true;
}

// Ports are taken per node, so two simulated hosts can each have the same port open.
bool PortTaken(const uint8_t* node, uint16_t port)
{
    for (const auto& s : sockets)
        if (s.open && s.address.port == port && SameNode(s.address.node, node)) return true;
    return false;
}

// Matches port and node but not the network number. A broadcast is copied to every open socket on
// the port, the sender's own included if it listens there.
void Deliver(const Packet& packet)
{
    bool taken = false;
    for (auto& s : sockets) {
        if (!s.open || s.address.port != packet.to.port) continue;
        if (!IsBroadcast(packet.to.node) && !SameNode(s.address.node, packet.to.node)) continue;
        s.queue.push_back(packet);
        taken = true;
    }
    if (!taken) undelivered.push_back(packet);
}

// The pointer is good only until the next open, which may move the vector's storage.
MemorySocket* Find(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(sockets.size()) || !sockets[handle].open) return nullptr;
    return &sockets[handle];
}

int MemoryOpen(uint16_t port, int*)
{
    if (port == 0) {
        do {
            // Port 0 asks for a free one: the counter starts at 0x4000, and if that is taken on
            // this node 0x4001 is tried next.
            port = next_port++;
        } while (PortTaken(current_node, port));
    } else if (PortTaken(current_node, port)) {
        return -2;
    }
    MemorySocket s;
    s.open = true;
    memcpy(s.address.network, current_network, 4);
    memcpy(s.address.node, current_node, 6);
    s.address.port = port;
    sockets.push_back(std::move(s));
    return static_cast<int>(sockets.size()) - 1;
}

void MemoryClose(int handle)
{
    if (MemorySocket* s = Find(handle)) {
        s->open = false;
        s->queue.clear();
    }
}

int MemorySend(int handle, const uint8_t* data, int length, const IpxAddress& to)
{
    MemorySocket* s = Find(handle);
    if (!s) return -1;
    // The packet carries the sender's bound address, which the receiver gets as `from`. The full
    // length is reported even when nobody took it.
    Deliver(Packet{s->address, to, std::vector<uint8_t>(data, data + length)});
    return length;
}

int MemoryReceive(int handle, uint8_t* data, int length, IpxAddress* from)
{
    MemorySocket* s = Find(handle);
    if (!s) return -1;
    if (s->queue.empty()) return 0;
    Packet packet = std::move(s->queue.front());
    s->queue.pop_front();
    int n = static_cast<int>(packet.data.size());
    // A packet is removed whole: 100 bytes read into a buffer of 64 return 64, and the other 36
    // are lost.
    if (n > length) n = length;
    memcpy(data, packet.data.data(), static_cast<size_t>(n));
    if (from) *from = packet.from;
    return n;
}

int MemoryPending(int handle)
{
    // Tested before the handle, so the forced failure applies to every socket.
    if (pending_fails) return -1;
    MemorySocket* s = Find(handle);
    if (!s) return -1;
    // The size of the oldest packet alone, not the sum of the queue; that is what one receive can
    // yield.
    return s->queue.empty() ? 0 : static_cast<int>(s->queue.front().data.size());
}

int MemoryLocalAddress(int handle, IpxAddress* out)
{
    MemorySocket* s = Find(handle);
    if (!s) return -1;
    *out = s->address;
    return 0;
}

}  // namespace

const IpxTransport ipx_memory_transport = {"memory", MemoryOpen, MemoryClose, MemorySend,
                                           MemoryReceive, MemoryPending, MemoryLocalAddress};

void IpxMemory_Reset()
{
    // All earlier handles become invalid, and numbering starts again at 0.
    sockets.clear();
    undelivered.clear();
    const uint8_t node[6] = {0, 0, 0, 0, 0, 1};
    memcpy(current_node, node, 6);
    memset(current_network, 0, 4);
    next_port = 0x4000;
    pending_fails = false;
}

// Sockets already open keep the address they were given; only later opens use the new one.
void IpxMemory_SetNode(const uint8_t node[6], const uint8_t network[4])
{
    memcpy(current_node, node, 6);
    memcpy(current_network, network, 4);
}

void IpxMemory_Inject(const IpxAddress& from, const IpxAddress& to, const uint8_t* data, int length)
{
    Deliver(Packet{from, to, std::vector<uint8_t>(data, data + length)});
}

bool IpxMemory_TakeUndelivered(const IpxAddress& to, uint8_t* data, int* length, IpxAddress* from)
{
    for (auto it = undelivered.begin(); it != undelivered.end(); ++it) {
        // Exact match on the node: a broadcast nobody took is found only by asking for the
        // broadcast node.
        if (it->to.port != to.port || !SameNode(it->to.node, to.node)) continue;
        int n = static_cast<int>(it->data.size());
        // On entry `length` is the room in `data`, on success the bytes copied; it is unchanged
        // when nothing matches.
        if (n > *length) n = *length;
        memcpy(data, it->data.data(), static_cast<size_t>(n));
        *length = n;
        if (from) *from = it->from;
        undelivered.erase(it);
        return true;
    }
    return false;
}

void IpxMemory_FailPending(bool fail) { pending_fails = fail; }
