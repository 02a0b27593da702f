// The loopback pair of a local client and server.
#include "tests/net/net_fixture.h"

#include "core/message.h"
#include "net/net_loop.h"

#include <cstring>

namespace {

class Loopback : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        StartNet({""});
        net_driverlevel = 0;
        client = Loop_Connect("local");
        server = Loop_AcceptConnection();
    }
    static SizeBuf Message(std::vector<uint8_t>& bytes)
    {
        return SizeBuf{0, 0, bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(bytes.size())};
    }
    bsocket* client = nullptr;
    bsocket* server = nullptr;
};

TEST_F(Loopback, ConnectPairsLocalRecordsOnce)
{
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(client->address, "localhost");
    EXPECT_STREQ(server->address, "LOCAL");
    EXPECT_EQ(client->driver_data, server);
    EXPECT_EQ(server->driver_data, client);
    EXPECT_EQ(Loop_AcceptConnection(), nullptr);
    EXPECT_EQ(Loop_Connect("LOCAL"), nullptr);
    EXPECT_EQ(Loop_Connect("localhost"), nullptr);
}

TEST_F(Loopback, RecordsArePaddedAndComeBackInOrderWithTheirTypes)
{
    std::vector<uint8_t> five = {1, 2, 3, 4, 5}, two = {9, 8};
    SizeBuf a = Message(five), b = Message(two);
    EXPECT_EQ(Loop_SendMessage(client, &a), 1);
    EXPECT_EQ(server->receive_message_length, 12);  // 4 header, 5 data, 3 padding
    EXPECT_EQ(std::vector<uint8_t>(server->receive_message, server->receive_message + 12),
              (std::vector<uint8_t>{1, 5, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(Loop_SendUnreliable(client, &b), 1);
    EXPECT_FALSE(Loop_CanSendReliable(client));

    EXPECT_EQ(Loop_GetMessage(server), 1);
    EXPECT_EQ(std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize), five);
    EXPECT_TRUE(Loop_CanSendReliable(client));  // the peer has read the record
    EXPECT_EQ(Loop_GetMessage(server), 2);
    EXPECT_EQ(std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize), two);
    EXPECT_EQ(Loop_GetMessage(server), 0);
}

TEST_F(Loopback, OverflowDropsUnreliableAndRefusesReliable)
{
    std::vector<uint8_t> big(NET_MAXMESSAGE - 16, 7), small(13, 1);
    SizeBuf filler = Message(big), extra = Message(small);
    ASSERT_EQ(Loop_SendUnreliable(client, &filler), 1);
    int before = server->receive_message_length;
    EXPECT_EQ(Loop_SendUnreliable(client, &extra), 0);
    EXPECT_EQ(server->receive_message_length, before);

    // Reliable records are never dropped to make room.
    ASSERT_EQ(Loop_GetMessage(server), 2);
    ASSERT_EQ(Loop_SendMessage(client, &filler), 1);
    before = server->receive_message_length;
    DeveloperScope dev;
    ConsoleCapture capture;
    EXPECT_EQ(NET_SendMessage(client, &extra), -1);  // no fatal error: the caller drops the connection
    EXPECT_EQ(capture.text(), "Loop_SendMessage: overflow\n");
    EXPECT_EQ(server->receive_message_length, before);
}

// A frame sends the whole update first and then the client's reliable message, which may be as
// long as a client's message gets: the unread update makes way, the reliable records keep
// their order.
TEST_F(Loopback, AReliableMessageTakesThePlaceOfUnreadUnreliableOnes)
{
    std::vector<uint8_t> first(5, 1), update(NET_MAXDATAGRAM, 2), whole(64000, 3);
    SizeBuf a = Message(first), b = Message(update), c = Message(whole);
    ASSERT_EQ(Loop_SendMessage(client, &a), 1);
    ASSERT_EQ(Loop_SendUnreliable(client, &b), 1);
    EXPECT_EQ(Loop_SendMessage(client, &c), 1);

    EXPECT_EQ(Loop_GetMessage(server), 1);
    EXPECT_EQ(std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize), first);
    EXPECT_EQ(Loop_GetMessage(server), 1);
    EXPECT_EQ(std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize), whole);
    EXPECT_EQ(Loop_GetMessage(server), 0);
}

TEST_F(Loopback, ClosingEitherSideCutsThePeerOffAndConnectTakesFreshRecords)
{
    std::vector<uint8_t> one = {1};
    SizeBuf m = Message(one);
    NET_CloseConnection(server);
    EXPECT_EQ(NET_SendMessage(client, &m), -1);
    EXPECT_EQ(NET_SendUnreliable(client, &m), -1);
    EXPECT_FALSE(NET_CanSendReliable(client));
    NET_CloseConnection(client);

    net_driverlevel = 0;
    bsocket* again = Loop_Connect("local");
    bsocket* again_server = Loop_AcceptConnection();
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again_server, nullptr);
    EXPECT_EQ(again->disconnected, 0);
    EXPECT_EQ(NET_SendMessage(again, &m), 1);
    EXPECT_EQ(NET_GetMessage(again_server), 1);
}

// The player reconnects to a full local server: no record is left for the client's side, and
// the server's next look for a new connection finds nothing to pair rather than half a pair.
TEST_F(Loopback, AConnectThatFindsNoRecordLeavesNothingToAccept)
{
    NET_CloseConnection(client);  // the client's side goes; the server has not noticed yet
    net_activeconnections = server_session.maxclients;
    net_driverlevel = 0;
    ConsoleCapture capture;
    EXPECT_EQ(Loop_Connect("local"), nullptr);
    EXPECT_EQ(capture.text(), "Loop_Connect: no bsocket available\n");
    EXPECT_EQ(Loop_AcceptConnection(), nullptr);

    NET_CloseConnection(server);  // both sides gone and the server still full
    EXPECT_EQ(Loop_Connect("local"), nullptr);
    EXPECT_EQ(Loop_AcceptConnection(), nullptr);

    net_activeconnections = 0;
    bsocket* again = Loop_Connect("local");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(Loop_AcceptConnection(), nullptr);
}

TEST_F(Loopback, SearchListsTheRunningLocalServer)
{
    Loop_SearchHosts(1);
    EXPECT_EQ(hostcache_count, 0);  // no level running

    server_level.active = 1;
    strcpy(server_level.name, "e1m1");
    net_activeconnections = 1;
    Loop_SearchHosts(1);
    ASSERT_EQ(hostcache_count, 1);
    EXPECT_STREQ(hostcache[0].name, "local");
    EXPECT_STREQ(hostcache[0].map, "e1m1");
    EXPECT_STREQ(hostcache[0].cname, "local");
    EXPECT_EQ(hostcache[0].users, 1);
    EXPECT_EQ(hostcache[0].maxusers, 4);

    // Asked again at the search's next poll, after a LAN server was found: both stay listed.
    hostcache[1] = HostCacheEntry{};
    strcpy(hostcache[1].name, "far");
    strcpy(hostcache[1].cname, "10.0.0.9:26000");
    hostcache[1].driver = 1;
    hostcache_count = 2;
    net_activeconnections = 2;
    Loop_SearchHosts(0);
    ASSERT_EQ(hostcache_count, 2);
    EXPECT_EQ(hostcache[0].users, 2);
    EXPECT_STREQ(hostcache[1].name, "far");
}

TEST_F(Loopback, NoLoopbackOnADedicatedServer)
{
    NET_ResetForTests();
    StartNet({"", "-dedicated"});
    EXPECT_EQ(net_drivers[0].initialized, 0);
    EXPECT_EQ(NET_OpenConnection("local"), nullptr);
}

}  // namespace
