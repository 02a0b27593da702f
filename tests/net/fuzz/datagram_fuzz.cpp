// libFuzzer target over what the datagram driver reads from the network: connection packets
// (Datagram_GetMessage) and control requests (Datagram_AcceptConnection). Compiled only into
// the fuzzer, never into the test program; tools/fuzz.sh builds, seeds and runs it.
#ifdef MARVOLEN_FUZZ

#include "core/message.h"
#include "net/net.h"
#include "net/net_dgrm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hands the datagram driver the packets cut from one fuzz input, through a LAN driver row made of
// stubs. FuzzRead and FuzzCheckIncoming share the queue and its read position, while the other
// stubs answer with fixed values that agree on a single peer. LLVMFuzzerTestOneInput refills the
// queue, builds the connection from the first three bytes and calls the driver until the packets
// run out. The queue, the position and the connection are global, so they must be reset for each
// input or one run would leak into the next.
std::vector<std::vector<uint8_t>> packets;
size_t next_packet = 0;
NetAddress peer{{2, 0, 0x65, 0x90, 10, 0, 0, 1}};

int FuzzRead(int, uint8_t* buf, int len, NetAddress* addr)
{
    if (next_packet >= packets.size()) return 0;
    const auto& packet = packets[next_packet++];
    // A packet longer than the buffer is cut to len. An empty one returns 0, like an empty queue,
    // but has been consumed, so the caller's loop still advances.
    int n = static_cast<int>(packet.size()) < len ? static_cast<int>(packet.size()) : len;
    if (n > 0) memcpy(buf, packet.data(), static_cast<size_t>(n));
    *addr = peer;
    return n;
}
int FuzzWrite(int, const uint8_t*, int len, const NetAddress*) { return len; }
int FuzzCheckIncoming() { return next_packet < packets.size() ? 0 : -1; }
// Gives only "same" or "different"; there is no separate result for an equal host with another
// port.
int FuzzCompare(const NetAddress* a, const NetAddress* b) { return memcmp(a, b, sizeof(NetAddress)) ? -1 : 0; }
const char* FuzzText(const NetAddress*) { return "10.0.0.1:26000"; }
int FuzzLocal(int, NetAddress* a)
{
    *a = peer;
    return 0;
}
int FuzzPort(const NetAddress*) { return 26000; }
// Stands in for OpenSocket, so no request ever obtains a socket.
int FuzzFails(int) { return -1; }

uint8_t message_storage[NET_MAXMESSAGE];
bsocket connection;

}  // namespace

// MARVOLEN_FUZZ_SEEDS=DIR: a few well-formed inputs are written there (the runner's first step).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Without the variable, fuzzing starts as usual; with it, the process writes the seeds and
    // exits before any input is run.
    const char* folder = std::getenv("MARVOLEN_FUZZ_SEEDS");
    if (!folder) return 0;
    auto packet = [](std::vector<uint8_t> body, uint32_t flags, bool sequenced) {
        std::vector<uint8_t> out;
        // The length in the header counts the header itself: 8 bytes with a sequence, 4 for
        // control packets. Four data bytes give 12.
        const uint32_t length = static_cast<uint32_t>(body.size() + (sequenced ? 8 : 4));
        const uint32_t word = flags | length;
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
        if (sequenced) out.insert(out.end(), {0, 0, 0, 0});
        out.insert(out.end(), body.begin(), body.end());
        // The two-byte little-endian length in front belongs to the input format, not to the
        // packet; the target strips it again.
        std::vector<uint8_t> framed = {static_cast<uint8_t>(out.size()), static_cast<uint8_t>(out.size() >> 8)};
        framed.insert(framed.end(), out.begin(), out.end());
        return framed;
    };
    const std::vector<uint8_t> connect = {CCREQ_CONNECT, 'B', 'R', 'U', 'M', 'E', 0, NET_PROTOCOL_VERSION};
    const std::vector<uint8_t> info = {CCREQ_SERVER_INFO, 'B', 'R', 'U', 'M', 'E', 0, NET_PROTOCOL_VERSION};
    std::vector<std::vector<uint8_t>> seeds;
    // Bit 1 of the first byte selects control requests. The data seed below uses 1 instead: a
    // connection that is free to send.
    std::vector<uint8_t> control = {2, 0, 0};
    for (const auto& body : {connect, info, std::vector<uint8_t>{CCREQ_PLAYER_INFO, 0}})
        for (uint8_t b : packet(body, NETFLAG_CTL, false)) control.push_back(b);
    seeds.push_back(control);
    std::vector<uint8_t> data = {1, 0, 0};
    for (uint8_t b : packet({1, 2, 3, 4}, NETFLAG_DATA | NETFLAG_EOM, true)) data.push_back(b);
    for (uint8_t b : packet({9}, NETFLAG_UNRELIABLE, true)) data.push_back(b);
    for (uint8_t b : packet({}, NETFLAG_ACK, true)) data.push_back(b);
    seeds.push_back(data);
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(folder) + "/seed" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::exit(1);
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
    }
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LanDriverTable& row = net_landrivers[0];
    row.initialized = 1;
    row.Read = FuzzRead;
    row.Write = FuzzWrite;
    row.CheckIncoming = FuzzCheckIncoming;
    row.CompareAddresses = FuzzCompare;
    row.AddressToString = FuzzText;
    row.GetLocalAddress = FuzzLocal;
    row.GetPort = FuzzPort;
    row.OpenSocket = FuzzFails;
    net_landrivers[1].initialized = 0;
    net_message.data = message_storage;
    net_message.maxsize = NET_MAXMESSAGE;

    // The first bytes pick the connection's state; the rest are packets, each after a
    // two-byte length.
    if (size < 3) return 0;
    // A fresh socket also clears sequences and partial messages left by the last input.
    connection = bsocket{};
    connection.addr = peer;
    connection.can_send = data[0] & 1;
    connection.send_sequence = data[1] & 7;
    // A sequence of 5 gives an acknowledgement number of 4, the state with one packet in flight; 0
    // stays 0 rather than wrapping.
    connection.ack_sequence = connection.send_sequence ? connection.send_sequence - 1 : 0;
    // A socket that cannot send is in the middle of a message, so it gets a length, at most 255 *
    // 97 = 24735 bytes.
    connection.send_message_length = connection.can_send ? 0 : (data[2] * 97) % NET_MAXMESSAGE;
    bool control = data[0] & 2;
    packets.clear();
    next_packet = 0;
    for (size_t at = 3; at + 2 <= size;) {
        size_t length = data[at] | (data[at + 1] << 8);
        at += 2;
        // A length beyond the end is cut to what remains, so every byte string is a usable input.
        if (length > size - at) length = size - at;
        packets.emplace_back(data + at, data + at + length);
        at += length;
    }

    // The bound ends the run even if a call returns without consuming a packet.
    for (int round = 0; round < 64 && next_packet < packets.size(); ++round) {
        if (control)
            Datagram_AcceptConnection();
        else if (Datagram_GetMessage(&connection) == -1)
            connection.receive_message_length = 0;
        // There is no test framework here; the trap is what the fuzzer reports as a crash.
        if (net_message.cursize > NET_MAXMESSAGE) __builtin_trap();
    }
    return 0;
}

#endif
