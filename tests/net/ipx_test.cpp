// The IPX LAN driver over the in-memory transport, and the kernel back end's failure path.
#include "tests/net/net_fixture.h"

#include "core/cvar.h"
#include "core/message.h"
#include "net/net_udp.h"
#include "net/net_ipx.h"
#include "platform/ipx_transport.h"

#include <cstring>
#include <unistd.h>

namespace {

// Exercises the IPX driver by calling its WIPX_ functions directly, from address texts and packet
// framing to the socket table and start-up failures. The IpxMemory_ calls act as the far end of
// the network: they inject packets from made-up senders and take out those that no socket
// received. IpxAddressOf and Raw convert between the text, driver and transport forms of an
// address. Each test starts the network first, and those that open sockets need the "-ipx" option,
// which brings up row 1 of the LAN drivers.
NetAddress IpxAddressOf(const char* text)
{
    NetAddress a{};
    EXPECT_EQ(WIPX_StringToAddress(text, &a), 0) << text;
    return a;
}

// The network is in bytes 2 to 5, the node in 6 to 11 and the port in 12 and 13, high byte first:
// 0x65, 0x90 becomes 26000. The first two bytes have no place in the transport's form.
IpxAddress Raw(const NetAddress& a)
{
    IpxAddress out{};
    memcpy(out.network, a.data + 2, 4);
    memcpy(out.node, a.data + 6, 6);
    out.port = static_cast<uint16_t>((a.data[12] << 8) | a.data[13]);
    return out;
}

class Ipx : public NetTest {};

TEST_F(Ipx, AddressTexts)
{
    StartNet({"", "-noudp"});
    NetAddress a = IpxAddressOf("00000000:0a0b0c0d0e0f:26000");
    EXPECT_STREQ(WIPX_AddressToString(&a), "00000000:0a0b0c0d0e0f:26000");
    EXPECT_EQ(WIPX_GetPort(&a), 26000);

    struct Case {
        std::string name;
        const char* result;  // null: refused
    };
    // A name may leave out the network, which then becomes zero, and the port, which becomes
    // 26000. A port that is given must be a real one: empty, zero and seven-digit ports are
    // refused, as are a short node and a digit that is not hexadecimal.
    for (const Case& c : std::vector<Case>{{"0a0b0c0d0e0f", "00000000:0a0b0c0d0e0f:26000"},
                                           {"01020304:0a0b0c0d0e0f", "01020304:0a0b0c0d0e0f:26000"},
                                           {"01020304:0a0b0c0d0e0f:7", "01020304:0a0b0c0d0e0f:7"},
                                           {"01020304:0a0b0c0d0e0f:27500", "01020304:0a0b0c0d0e0f:27500"},
                                           {"0a0b0c0d0e", nullptr},
                                           {"01020304:0a0b0c0d0e0f:", nullptr},
                                           {"01020304:0a0b0c0d0e0f:0", nullptr},
                                           {"01020304:0a0b0c0d0e0f:00000", nullptr},
                                           {"01020304:0a0b0c0d0e0f:1234567", nullptr},
                                           {"0102030x:0a0b0c0d0e0f:1", nullptr},
                                           {"0102030405060708090a0b", nullptr}}) {
        NetAddress out{};
        int r = WIPX_NameToAddress(c.name.c_str(), &out);
        if (c.result) {
            EXPECT_EQ(r, 0) << c.name;
            EXPECT_STREQ(WIPX_AddressToString(&out), c.result) << c.name;
        } else {
            EXPECT_EQ(r, -1) << c.name;
        }
    }
    // This parser is stricter than the one for names: network, node and port all have to be there,
    // so a text without a port that passed above fails here.
    for (const char* bad : {"0000", "", "00000000:0a0b0c0d0e0f", "zz000000:0a0b0c0d0e0f:1", "00000000-0a0b0c0d0e0f:1"}) {
        NetAddress out;
        EXPECT_EQ(WIPX_StringToAddress(bad, &out), -1) << bad;
    }
}

TEST_F(Ipx, CompareIgnoresANetworkStartingWithZero)
{
    StartNet({"", "-noudp"});
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // The result is 0 for a match, 1 when only the port differs and -1 otherwise. In the first
    // pair the networks differ, but one begins with a zero byte, so the network is left out of the
    // comparison.
    for (const Case& c : std::vector<Case>{{"00000001:0a0b0c0d0e0f:1", "99000000:0a0b0c0d0e0f:1", 0},
                                           {"01000000:0a0b0c0d0e0f:1", "02000000:0a0b0c0d0e0f:1", -1},
                                           {"01000000:0a0b0c0d0e0f:1", "01000000:0a0b0c0d0e0f:2", 1},
                                           {"01000000:0a0b0c0d0e0f:1", "01000000:0a0b0c0d0e00:1", -1}}) {
        NetAddress a = IpxAddressOf(c.a), b = IpxAddressOf(c.b);
        EXPECT_EQ(WIPX_CompareAddresses(&a, &b), c.result) << c.a << " " << c.b;
    }
}

TEST_F(Ipx, PacketsCarryALittleEndianSequenceWordPerSocket)
{
    ConsoleCapture capture;
    StartNet({"", "-ipx"});
    ASSERT_EQ(net_landrivers[1].initialized, 1);
    EXPECT_TRUE(capture.contains("Winsock IPX Initialized\n"));
    EXPECT_TRUE(net_ipx_available);
    EXPECT_STREQ(net_my_ipx_address, "00000000:000000000001");

    int one = WIPX_OpenSocket(0), two = WIPX_OpenSocket(0);
    // No socket is open at this address, so what is written to it stays undelivered and can be
    // inspected.
    NetAddress nowhere = IpxAddressOf("00000000:0000000000aa:900");
    const uint8_t payload[3] = {1, 2, 3};
    // The result counts the payload alone, although 7 bytes go out with the sequence word in
    // front.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WIPX_Write(one, payload, 3, &nowhere), 3);
    EXPECT_EQ(WIPX_Write(two, payload, 3, &nowhere), 3);
    std::vector<std::vector<uint8_t>> words;
    uint8_t data[64];
    int length = sizeof(data);
    while (IpxMemory_TakeUndelivered(Raw(nowhere), data, &length, nullptr)) {
        ASSERT_EQ(length, 7);
        words.emplace_back(data, data + 4);
        EXPECT_EQ(std::vector<uint8_t>(data + 4, data + 7), std::vector<uint8_t>(payload, payload + 3));
        // The length goes in as the buffer's capacity and comes back as the packet's size, so it
        // must be restored before each call.
        length = sizeof(data);
    }
    // Socket one counts 0, 1, 2; socket two starts at 0 again, which shows that the counter
    // belongs to the socket.
    EXPECT_EQ(words, (std::vector<std::vector<uint8_t>>{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}}));

    // The receiver strips the word; a packet that is only the word is nothing.
    NetAddress two_address;
    WIPX_GetLocalAddress(two, &two_address);
    IpxAddress stranger{{0, 0, 0, 0}, {0, 0, 0, 0, 0, 9}, 77};
    const uint8_t four[4] = {5, 0, 0, 0};
    const uint8_t six[6] = {6, 0, 0, 0, 42, 43};
    IpxMemory_Inject(stranger, Raw(two_address), four, 4);
    IpxMemory_Inject(stranger, Raw(two_address), six, 6);
    uint8_t buffer[16];
    NetAddress from;
    // The four-byte packet is used up by this read even though the result is 0, so the next read
    // gets the one behind it.
    EXPECT_EQ(WIPX_Read(two, buffer, sizeof(buffer), &from), 0);
    EXPECT_EQ(WIPX_Read(two, buffer, sizeof(buffer), &from), 2);
    EXPECT_EQ(buffer[0], 42);
    EXPECT_STREQ(WIPX_AddressToString(&from), "00000000:000000000009:77");
}

TEST_F(Ipx, BroadcastsGoToTheHostPortInUseNow)
{
    StartNet({"", "-ipx"});
    ASSERT_EQ(net_landrivers[1].initialized, 1);
    const uint8_t payload[2] = {7, 8};
    uint8_t data[16];
    int length = sizeof(data);
    // The list copies net_hostport before the loop starts changing it, so the first round uses the
    // port from start-up.
    for (int port : {net_hostport, 27500}) {
        net_hostport = port;  // as the `port` command and the LAN set-up screen set it
        EXPECT_EQ(WIPX_Broadcast(net_landrivers[1].control_sock, payload, 2), 2);
        IpxAddress everyone{{0, 0, 0, 0}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, static_cast<uint16_t>(port)};
        length = sizeof(data);
        ASSERT_TRUE(IpxMemory_TakeUndelivered(everyone, data, &length, nullptr)) << port;
        // Four bytes of sequence word and two of payload.
        EXPECT_EQ(length, 6);
    }
}

TEST_F(Ipx, TwoSocketsCarryDatagramConnections)
{
    StartNet({"", "-ipx"});
    net_driverlevel = 1;
    bsocket* a = NET_AllocBSocket();
    bsocket* b = NET_AllocBSocket();
    // The sockets are made without a connection handshake, so the row has to be set by hand for
    // the datagram driver to use IPX.
    a->lan_driver = b->lan_driver = 1;
    a->socket = WIPX_OpenSocket(0);
    b->socket = WIPX_OpenSocket(0);
    WIPX_GetLocalAddress(b->socket, &a->addr);
    WIPX_GetLocalAddress(a->socket, &b->addr);

    // 9000 bytes make two fragments, 8000 and 1000, so an acknowledgement has to travel back over
    // IPX before the second one is sent.
    std::vector<uint8_t> message(9000, 0x3c);
    SizeBuf m{0, 0, message.data(), 9000, 9000};
    ASSERT_EQ(NET_SendMessage(a, &m), 1);
    int got = 0;
    for (int i = 0; i < 10 && got != 1; ++i) {
        got = NET_GetMessage(b);
        NET_GetMessage(a);
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize), message);
}

TEST_F(Ipx, TheTableHoldsEighteenSockets)
{
    StartNet({"", "-ipx"});  // the control socket takes one entry
    for (int i = 1; i < IPXSOCKETS; ++i) EXPECT_NE(WIPX_OpenSocket(0), -1) << i;
    EXPECT_EQ(WIPX_OpenSocket(0), -1);
    // With the table full, the entry freed here is the only one the next open can return, hence
    // the 3 below.
    EXPECT_EQ(WIPX_CloseSocket(3), 0);
    EXPECT_EQ(WIPX_OpenSocket(0), 3);
    // A handle outside the table is refused with -1.
    EXPECT_EQ(WIPX_CloseSocket(99), -1);
}

TEST_F(Ipx, ListeningAndFailedWaitingQueries)
{
    StartNet({"", "-ipx", "-dedicated"});
    EXPECT_EQ(WIPX_CheckIncoming(), -1);
    // The port is already held by the listening dedicated server, and a failed bind ends in a
    // fatal error rather than a return of -1.
    EXPECT_EQ(FatalText([] { WIPX_OpenSocket(net_hostport); }), "Winsock IPX bind failed\n");
    // Makes the transport's query for waiting data fail, so the same call that returned -1 above
    // is now fatal.
    IpxMemory_FailPending(true);
    EXPECT_EQ(FatalText([] { WIPX_CheckIncoming(); }), "WIPX: ioctlsocket (FIONREAD) failed\n");
}

TEST_F(Ipx, OffWithoutTheOptionAndUnavailableOnThisKernel)
{
    StartNet({""});
    EXPECT_EQ(net_landrivers[1].initialized, 0);
    EXPECT_EQ(WIPX_Init(), -1);

    NET_ResetForTests();
    // Has to come after the reset and before StartNet, which opens the control socket through
    // whichever transport is set.
    WIPX_SetTransport(nullptr);  // the kernel's IPX sockets
    DeveloperScope dev;
    ConsoleCapture capture;
    StartNet({"", "-ipx"});
    // The checks below hold only where the kernel refuses the address family, so a kernel that
    // still supports it skips them.
    if (net_landrivers[1].initialized) GTEST_SKIP() << "this kernel still has IPX sockets";
    EXPECT_TRUE(capture.contains("WIPX_Init: Unable to open control socket\n"));
    EXPECT_TRUE(capture.contains("EAFNOSUPPORT"));
    EXPECT_FALSE(net_ipx_available);
    // The failure of one LAN row does not take down the datagram driver, which still has the
    // virtual LAN in row 0.
    EXPECT_EQ(net_drivers[1].initialized, 1);  // the datagram driver carries on
}

TEST_F(Ipx, HostnameFollowsTheMachineName)
{
    StartNet({"", "-ipx"});  // the virtual LAN in the UDP row leaves `hostname` alone
    char machine[256];
    ASSERT_EQ(gethostname(machine, sizeof(machine)), 0);
    Cvar_Set("hostname", "UNNAMED");
    // Lets the UDP side's function work out the expected name, so the test need not repeat its
    // rules for shortening or changing it.
    WINS_SetHostnameFromMachine(machine);
    // Copied into a string of its own, because the restart below may set the variable again.
    std::string expected = hostname.string;
    NET_ResetForTests();
    // Both resets are needed for the second StartNet to go through the IPX start-up again, where
    // the name is set.
    WIPX_ResetForTests();
    StartNet({"", "-ipx"});
    EXPECT_EQ(std::string(hostname.string), expected);
    EXPECT_STRNE(hostname.string, "UNNAMED");
}

}  // namespace
