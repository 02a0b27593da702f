#pragma once
// Shared set-up of the network tests: fresh arenas, commands and variables, a fake clock, a
// server session with client slots, and a virtual LAN that stands in for the UDP driver.
#include "net/net.h"
#include "net/net_dgrm.h"
#include "server/server.h"
#include "tests/support/support.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The virtual LAN: hosts 10.0.0.N, each with its own ports; packets can be lost, duplicated and
// delayed (which reorders them) on the fake clock.
namespace vlan {

struct Sent {
    NetAddress from;
    NetAddress to;
    std::vector<uint8_t> data;
};

void Reset();
// Sockets opened from now on belong to this host.
void SetHost(int host);
NetAddress Address(int host, int port);
// Loss and duplication are chances from 0 to 1; each packet is delayed by up to `delay` seconds.
void SetImpairment(double loss, double duplicate, double delay, uint32_t seed = 1);
// Called at every read on any socket (tests play the other side from it). Not re-entered.
void SetReadHook(std::function<void()> hook);
// Puts a packet on the wire as if a host sent it.
void Inject(const NetAddress& from, const NetAddress& to, const std::vector<uint8_t>& data);
// Every packet written since the last call, in order.
std::vector<Sent> TakeLog();
// A socket for a test to use by hand.
int OpenSocket(int host, int port);
int Read(int socket, std::vector<uint8_t>* data, NetAddress* from);
LanDriverTable Row();

}  // namespace vlan

// A lossy link in front of a real LAN driver row (UDP sockets, the IPX driver): its writes are
// lost, repeated and held back (which reorders them) by a seeded pattern on the fake clock; held
// packets go out through the driver when due, at the next read on that row.
namespace lossy {

void Wrap(int row);
void Set(double loss, double duplicate, double delay, uint32_t seed);
// Puts the row's own functions back and forgets held packets (the fixture does it after each test).
void Unwrap();

}  // namespace lossy

// Big-endian word helpers for building and checking packets by hand.
uint32_t BigWord(const std::vector<uint8_t>& data, size_t offset);
std::vector<uint8_t> Packet(uint32_t flags, uint32_t sequence, const std::vector<uint8_t>& payload);
// A control packet: the word, the code byte and the fields already written.
std::vector<uint8_t> ControlPacket(const std::vector<uint8_t>& body);
std::vector<uint8_t> Text(const std::string& s);  // the characters and a zero byte
// A UDP port on 127.0.0.1 that was free a moment ago.
int FreeUdpPort();

class NetTest : public testing::Test {
protected:
    // Starts the network with the arguments; the virtual LAN replaces the UDP row unless told.
    void StartNet(const std::vector<const char*>& args = {"", "-dedicated"}, bool virtual_lan = true,
                  int slots = 4);
    void SetUp() override;
    void TearDown() override;
    // Advances the fake clock.
    static void Advance(double seconds);
    // Runs the command line now.
    static void Run(const std::string& line);

    ClientSlot clients_[MAX_SCOREBOARD] = {};
    LanDriverTable saved_udp_row_{};
    std::vector<std::string> args_storage_;
};

template <typename Action> std::string FatalText(Action action)
{
    try {
        action();
    } catch (const FatalError& error) {
        return error.text;
    }
    return "(no fatal error)";
}
