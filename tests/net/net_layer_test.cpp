// The connection layer: pool, time-outs, poll list, server search, commands, send limits.
#include "tests/net/net_fixture.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/message.h"
#include "net/net_loop.h"

#include <cstring>

namespace {

// Follows `next` to the end; an empty list counts 0.
int CountList(bsocket* s)
{
    int n = 0;
    for (; s; s = s->next) ++n;
    return n;
}

// A datagram connection between host 2 (this side) and a peer socket on host 1.
bsocket* DatagramConnection(int* peer_socket = nullptr)
{
    // Set before the allocation because the new record takes its driver from this global.
    net_driverlevel = 1;
    bsocket* sock = NET_AllocBSocket();
    int peer = vlan::OpenSocket(1, 0);
    sock->socket = vlan::OpenSocket(2, 0);
    sock->lan_driver = 0;
    // The peer's own address becomes the destination, so what is sent on the connection lands in
    // the peer's queue.
    net_landrivers[0].GetLocalAddress(peer, &sock->addr);
    if (peer_socket) *peer_socket = peer;
    return sock;
}

class NetLayer : public NetTest {};

TEST_F(NetLayer, PoolHoldsSlotLimitPlusOneAndHonoursMaxPlayers)
{
    StartNet({""}, true, 4);
    // Four slots plus one record for the local player of a server that is not dedicated.
    EXPECT_EQ(CountList(NET_FreeSockets()), 5);

    server_session.maxclients = 1;
    net_driverlevel = 1;
    bsocket* first = NET_AllocBSocket();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->address, "UNSET ADDRESS");
    EXPECT_EQ(first->driver, 1);
    net_activeconnections = 1;  // the server took it
    // Refused by the player limit, not for want of records: one connection is active, `maxclients`
    // is 1, and four records are still free.
    EXPECT_EQ(NET_AllocBSocket(), nullptr);
    EXPECT_EQ(CountList(NET_FreeSockets()), 4);

    NET_FreeBSocket(first);
    EXPECT_EQ(first->disconnected, 1);
    // Freeing a record twice is a fatal error instead of a second entry in the free list.
    EXPECT_EQ(FatalText([&] { NET_FreeBSocket(first); }), "NET_FreeBSocket: not active\n");
}

TEST_F(NetLayer, DedicatedPoolHasNoLocalRecord)
{
    StartNet({"", "-dedicated"}, true, 4);
    EXPECT_EQ(CountList(NET_FreeSockets()), 4);
}

TEST_F(NetLayer, SilentDatagramConnectionTimesOutAndLoopbackNever)
{
    StartNet({""});
    bsocket* remote = DatagramConnection();
    // The two steps bracket the limit: 299 s of silence still gives 0, and 300.1 s in all gives
    // -1. The empty read in between must not count as a sign of life.
    Advance(299.0);
    EXPECT_EQ(NET_GetMessage(remote), 0);
    Advance(1.1);  // more than `net_messagetimeout` since the last message
    EXPECT_EQ(NET_GetMessage(remote), -1);
    EXPECT_EQ(remote->disconnected, 1);

    net_driverlevel = 0;
    bsocket* client = Loop_Connect("local");
    ASSERT_NE(client, nullptr);
    Advance(1000.0);
    EXPECT_EQ(NET_GetMessage(client), 0);
    EXPECT_EQ(client->disconnected, 0);
}

TEST_F(NetLayer, NullAndDisconnectedSocketsAreRefused)
{
    StartNet({""});
    uint8_t byte = 1;
    SizeBuf one{0, 0, &byte, 1, 1};
    EXPECT_EQ(NET_GetMessage(nullptr), -1);
    EXPECT_EQ(NET_SendMessage(nullptr, &one), -1);
    EXPECT_EQ(NET_SendUnreliable(nullptr, &one), -1);
    EXPECT_FALSE(NET_CanSendReliable(nullptr));

    bsocket* sock = DatagramConnection();
    NET_CloseConnection(sock);
    NET_CloseConnection(sock);  // a second close does nothing
    ConsoleCapture capture;
    EXPECT_EQ(NET_GetMessage(sock), -1);
    EXPECT_EQ(NET_SendMessage(sock, &one), -1);
    EXPECT_EQ(NET_SendUnreliable(sock, &one), -1);
    EXPECT_FALSE(NET_CanSendReliable(sock));
    // Three lines for four calls: the unreliable send reports under the name NET_SendMessage, and
    // NET_CanSendReliable refuses without a word.
    EXPECT_EQ(capture.text(), "NET_GetMessage: disconnected socket\nNET_SendMessage: disconnected socket\n"
                              "NET_SendMessage: disconnected socket\n");
}

TEST_F(NetLayer, OverlongMessagesAreRefusedWithoutTouchingBuffers)
{
    StartNet({""});
    bsocket* sock = DatagramConnection();
    std::vector<uint8_t> big(NET_MAXMESSAGE + 1, 0x5a);
    // Both messages share one buffer and are each a single byte over their own limit, 65536 and
    // 8000.
    SizeBuf reliable{0, 0, big.data(), static_cast<int>(big.size()), NET_MAXMESSAGE + 1};
    SizeBuf unreliable{0, 0, big.data(), static_cast<int>(big.size()), NET_MAXDATAGRAM + 1};
    DeveloperScope dev;
    ConsoleCapture capture;
    EXPECT_EQ(NET_SendMessage(sock, &reliable), -1);
    EXPECT_EQ(NET_SendUnreliable(sock, &unreliable), -1);
    EXPECT_TRUE(capture.contains("NET_SendMessage: message too long (65537)\n"));
    EXPECT_TRUE(capture.contains("NET_SendUnreliable: message too long (8001)\n"));
    // The refusal must come before the connection's state changes: nothing is stored, the
    // connection can still send, and no packet went out.
    EXPECT_EQ(sock->send_message_length, 0);
    EXPECT_EQ(sock->can_send, 1);
    EXPECT_TRUE(vlan::TakeLog().empty());
}

TEST_F(NetLayer, PollsRunInDueOrderAndMayRepeat)
{
    StartNet({""});
    // The callbacks are plain function pointers and cannot capture, so what they touch has to be
    // static; `order` is therefore cleared by hand.
    static std::string order;
    order.clear();
    static PollTask a, b;
    a = {nullptr, 0, [](void*) { order += 'a'; }, nullptr};
    b = {nullptr, 0, [](void*) {
             order += 'b';
             // The letter from `a` counts too: after "bba" the third run of `b` makes four, and it
             // stops rescheduling itself.
             if (order.size() < 4) NET_SchedulePoll(&b, 0.5);
         },
         nullptr};
    NET_SchedulePoll(&a, 1.0);
    NET_SchedulePoll(&b, 0.2);
    NET_SchedulePoll(&a, 0.9);  // moved, not linked twice
    NET_RunDuePolls();
    EXPECT_EQ(order, "");
    for (int i = 0; i < 30; ++i) {
        Advance(0.1);
        NET_RunDuePolls();
    }
    EXPECT_EQ(order, "bbab");  // b at 0.2, 0.7 and 1.2; a moved to 0.9
}

TEST_F(NetLayer, ServerSearchBroadcastsTwiceAndEndsAfterOneAndAHalfSeconds)
{
    StartNet({""});
    ConsoleCapture capture;
    Run("slist");
    Run("slist");  // ignored while the first runs
    std::vector<double> broadcasts;
    double start = NET_Now();
    while (slist_in_progress) {
        NET_RunDuePolls();
        // Host byte 255 marks a broadcast. TakeLog empties the log, so each packet is counted in
        // one round only.
        for (const auto& sent : vlan::TakeLog())
            if (sent.to.data[3] == 255) broadcasts.push_back(net_time - start);
        Advance(0.01);
        // Ends the loop with a failure if the search never finishes.
        ASSERT_LT(net_time - start, 3.0);
    }
    ASSERT_EQ(broadcasts.size(), 2u);
    EXPECT_NEAR(broadcasts[0], 0.0, 0.011);
    EXPECT_NEAR(broadcasts[1], 0.75, 0.011);
    EXPECT_GE(net_time - start, 1.5);
    // The clock moves in steps of 0.01 s, so the end is seen slightly late; the upper bound leaves
    // room for that.
    EXPECT_LT(net_time - start, 1.65);
    EXPECT_EQ(capture.text(), "Looking for Brume servers...\n"
                              "Server          Map             Users\n"
                              "--------------- --------------- -----\n"
                              "No Brume servers found.\n\n");
}

TEST_F(NetLayer, ListenAndPortCommands)
{
    StartNet({"", "-dedicated"});
    ConsoleCapture capture;
    Run("listen");
    EXPECT_EQ(capture.text(), "\"listen\" is \"1\"\n");

    // 0 and 65535 lie just outside the range on either side; a refused value must leave the port
    // unchanged.
    for (const char* bad : {"0", "65535", "abc", "-5"}) {
        capture.clear();
        Run(std::string("port ") + bad);
        EXPECT_EQ(capture.text(), "Bad value, must be between 1 and 65534\n") << bad;
    }
    EXPECT_EQ(net_hostport, DEFAULT_NET_HOSTPORT);

    Run("port 27000");
    EXPECT_EQ(net_hostport, 27000);
    Cbuf_ExecutePending();  // the queued "listen 0" and "listen 1" reopen the accept socket
    int tester = vlan::OpenSocket(7, 0);
    // The request is a code byte, the text with its zero byte, and one more byte: 8 in all, so
    // ControlPacket writes a length of 12.
    std::vector<uint8_t> request = {CCREQ_SERVER_INFO};
    auto name = Text("BRUME");
    request.insert(request.end(), name.begin(), name.end());
    request.push_back(3);
    vlan::Inject(vlan::Address(7, 40999), vlan::Address(1, 27000), ControlPacket(request));
    // Inject logs its packet too; emptying the log here leaves the reply as its only entry.
    vlan::TakeLog();
    // An information request is answered inside the poll but opens no connection, hence null.
    EXPECT_EQ(NET_PollNewConnection(), nullptr);
    auto log = vlan::TakeLog();
    ASSERT_EQ(log.size(), 1u);
    // Byte 4 is the first after the control word, where the reply code stands.
    EXPECT_EQ(log[0].data[4], CCREP_SERVER_INFO);
    (void)tester;
}

TEST_F(NetLayer, MaxPlayersClampsQueuesListenAndSetsGameType)
{
    StartNet({""}, true, 8);
    Cvar_RegisterVariable(&deathmatch);
    Cvar_RegisterVariable(&coop);
    ConsoleCapture capture;

    Run("maxplayers");
    EXPECT_EQ(capture.text(), "\"maxplayers\" is \"8\"\n");
    capture.clear();
    // 20 is above the limit of 8 given to StartNet and is clamped to it.
    Run("maxplayers 20");
    EXPECT_EQ(capture.text(), "\"maxplayers\" set to \"8\"\n");
    EXPECT_EQ(server_session.maxclients, 8);
    EXPECT_TRUE(net_listening == false);
    Cbuf_ExecutePending();  // "listen 1"
    EXPECT_TRUE(net_listening);
    EXPECT_STREQ(Cvar_GetString("deathmatch"), "1");

    // With `coop` on, four players must turn `deathmatch` off, whereas eight players without it
    // turned it on above.
    Cvar_Set("coop", "1");
    Run("maxplayers 4");
    EXPECT_STREQ(Cvar_GetString("deathmatch"), "0");

    Run("maxplayers 1");
    EXPECT_STREQ(Cvar_GetString("coop"), "0");
    EXPECT_STREQ(Cvar_GetString("deathmatch"), "0");
    Cbuf_ExecutePending();  // "listen 0"
    EXPECT_FALSE(net_listening);

    server_level.active = 1;
    capture.clear();
    Run("maxplayers 3");
    EXPECT_EQ(capture.text(), "maxplayers can not be changed while a server is running.\n");
    EXPECT_EQ(server_session.maxclients, 1);
}

TEST_F(NetLayer, ADedicatedServerOfOnePlayerStillListens)
{
    StartNet({"", "-dedicated"}, true, 8);
    Cvar_RegisterVariable(&deathmatch);
    Cvar_RegisterVariable(&coop);
    ASSERT_TRUE(net_listening);
    Run("maxplayers 1");
    // Runs whatever the command queued, so a "listen 0" would show up in the check below.
    Cbuf_ExecutePending();
    EXPECT_EQ(server_session.maxclients, 1);
    EXPECT_TRUE(net_listening);
}

TEST_F(NetLayer, PortOptionNeedsAValidNumber)
{
    for (auto args : std::vector<std::vector<const char*>>{{"", "-port"}, {"", "-port", "abc"}, {"", "-udpport", "-1"}}) {
        EXPECT_EQ(FatalText([&] { StartNet(args); }), "NET_Init: you must specify a number after -port");
        // Clears what the start left behind when the fatal error cut it short.
        NET_ResetForTests();
    }
    // A number, but no port: the text says which ones are.
    for (const char* number : {"0", "65535", "99999", "123456789012345678901234567890"}) {
        EXPECT_EQ(FatalText([&] { StartNet({"", "-port", number}); }),
                  std::string("NET_Init: the port must be 1 to 65534, not ") + number);
        NET_ResetForTests();
    }
    // The order on the command line does not decide: -port wins although -ipxport stands before
    // it.
    StartNet({"", "-ipxport", "27500", "-port", "27001"});
    EXPECT_EQ(net_hostport, 27001);  // the first of the three options present wins
}

// A driver row whose reliable sends are acknowledged when the script says so.
int fake_can_send_calls = 0;
int fake_acks_after = 0;
int fake_sends = 0;

TEST_F(NetLayer, SendToAllCountsWhatIsStillPending)
{
    StartNet({"", "-dedicated"});
    NetDriverTable saved = net_drivers[1];
    // Says yes on the first call, so the message is sent, then no until the count passes
    // `fake_acks_after`. With 3, calls 2 and 3 say no and call 4 reports the acknowledgement.
    net_drivers[1].CanSendReliable = [](bsocket*) { return ++fake_can_send_calls == 1 || fake_can_send_calls > fake_acks_after; };
    net_drivers[1].SendMessage = [](bsocket*, SizeBuf*) { ++fake_sends; return 1; };
    net_drivers[1].GetMessage = [](bsocket*) { return 0; };

    net_driverlevel = 1;
    clients_[0].active = 1;
    clients_[0].netconnection = NET_AllocBSocket();
    clients_[2].netconnection = NET_AllocBSocket();  // inactive: done at once
    uint8_t byte = 2;
    SizeBuf message{0, 0, &byte, 1, 1};

    fake_can_send_calls = 0;
    fake_acks_after = 3;
    fake_sends = 0;
    EXPECT_EQ(NET_SendToAll(&message, 5.0), 0);
    // One send for two connections shows that the inactive slot was passed over.
    EXPECT_EQ(fake_sends, 1);

    fake_can_send_calls = 0;
    fake_acks_after = 1 << 30;  // the peer never acknowledges
    double start = NET_Now();
    // The result is the number of clients still waiting when time ran out: only slot 0, as the
    // inactive one was done from the start.
    EXPECT_EQ(NET_SendToAll(&message, 5.0), 1);
    EXPECT_GT(NET_Now() - start, 5.0);
    // The driver table is global, so later tests would otherwise run on the fakes.
    net_drivers[1] = saved;
}

}  // namespace
