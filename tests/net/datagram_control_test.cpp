// Connection-control requests: server, player and rule information, connecting, searching and
// the operator's `test` and `test2`.
#include "tests/net/net_fixture.h"

#include "client/menu/menu.h"
#include "core/cvar.h"
#include "core/message.h"
#include "core/protocol.h"
#include "server/sv_main.h"

#include <cstring>
#include <map>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// Packets in these tests are spelled field by field. A braced byte list and the result of Text or
// Long are both Bytes, so they can be mixed in one call and keep their order.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Least significant byte first. 27100 is 0x69DC, so it becomes DC 69 00 00.
Bytes Long(int v)
{
    auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
}
// The last three bytes are the player count, the player limit and the protocol version, so a
// client lists such a server as "2/ 8". A version other than 3 makes the search mark the name.
Bytes ServerInfoReply(const std::string& address, const std::string& name, int version = 3)
{
    return ControlPacket(Concat({{CCREP_SERVER_INFO}, Text(address), Text(name), Text("e1m1"), {2, 8, static_cast<uint8_t>(version)}}));
}

// Hosts of the virtual LAN played by the test: each answers what reaches its socket.
struct FakeHost {
    int socket;
    NetAddress address;
    // An empty result means the host stays silent, which is how the tests play a lost reply.
    std::function<Bytes(const Bytes& request)> answer;
};
// Kept at file level because the read hook is a plain function and has no other way to find the
// hosts.
std::vector<FakeHost> fake_hosts;

// Runs from the virtual LAN's read hook, so the hosts need no thread or loop of their own: they
// answer while the code under test is reading its sockets.
void ServeFakeHosts()
{
    for (auto& host : fake_hosts) {
        Bytes request;
        NetAddress from;
        // Several requests may be queued on one socket, so it is read until nothing is left.
        while (vlan::Read(host.socket, &request, &from) > 0) {
            Bytes reply = host.answer(request);
            // The reply goes back to the address the request came from and carries the host's own
            // address as its source.
            if (!reply.empty()) vlan::Inject(host.address, from, reply);
        }
    }
}

// The sockets are closed before the list is emptied, since the list holds the only record of them.
// A test can then put a host with the same number, on the same port, in place of the old one.
void ClearFakeHosts()
{
    for (auto& host : fake_hosts) net_landrivers[0].CloseSocket(host.socket);
    fake_hosts.clear();
}

// Hosts listen on net_hostport, the port that servers are asked on. Installing the hook again for
// a further host changes nothing, because the one function walks the whole list.
void AddFakeHost(int host, std::function<Bytes(const Bytes&)> answer)
{
    int socket = vlan::OpenSocket(host, net_hostport);
    fake_hosts.push_back({socket, vlan::Address(host, net_hostport), std::move(answer)});
    vlan::SetReadHook(ServeFakeHosts);
}

// Reads the control reply a test socket got, with the code byte first.
Bytes ReplyBody(int socket)
{
    // Takes one packet per call, oldest first, so a reply a test does not care about must still be
    // read before the next one can be checked. An empty result is how the tests recognise that
    // nothing was sent.
    Bytes packet;
    NetAddress from;
    if (vlan::Read(socket, &packet, &from) <= 0) return {};
    // The control flag and the full packet length, header included, share the first word. An
    // accept has a 9 byte packet: 4 of header, then the 5 byte body returned here.
    EXPECT_EQ(BigWord(packet, 0), NETFLAG_CTL | packet.size());
    return Bytes(packet.begin() + 4, packet.end());
}

// Builds replies as well as requests: the layout is the same, a code byte and then the fields, and
// the fake hosts pass it CCREP codes.
Bytes Request(int code, const Bytes& fields) { return ControlPacket(Concat({{static_cast<uint8_t>(code)}, fields})); }

// Plays either side of the protocol. After StartServer the process is the server and the test
// speaks through the tester socket; after StartClient it is the client and the fake hosts answer
// it.
class DatagramControl : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The host list and the menu's return state are globals that outlive a test, so they are
        // put back to a known state before the next one.
        fake_hosts.clear();
        menu_return_reason[0] = 0;
        menu_return_on_error = false;
    }
    // This process as a server on host 1, asked from a socket on host 5.
    void StartServer()
    {
        vlan::SetHost(1);
        StartNet({"", "-dedicated"});
        server_level.active = 1;
        strcpy(server_level.name, "start");
        // Port 0 leaves the choice of port to the virtual LAN, so the address has to be read back
        // before it can be used as a packet's source.
        tester = vlan::OpenSocket(5, 0);
        net_landrivers[0].GetLocalAddress(tester, &tester_address);
    }
    // Delivers one packet and polls once. The result is the new connection, or null when the
    // packet was a query, a refusal or a repeat; whatever the server sent back waits on the tester
    // socket for ReplyBody.
    bsocket* Ask(const Bytes& packet)
    {
        vlan::Inject(tester_address, vlan::Address(1, net_hostport), packet);
        return NET_PollNewConnection();
    }
    // This process as a client on host 2.
    void StartClient()
    {
        vlan::SetHost(2);
        StartNet({""});
    }
    // Set by StartServer; tests that start a client leave both fields unused.
    int tester = -1;
    NetAddress tester_address{};
};

// Queries waiting in front of a connect request are all answered in the same poll, and the
// request behind them makes its connection then, instead of one packet a frame.
TEST_F(DatagramControl, QueriesInFrontOfAConnectDoNotHoldIt)
{
    StartServer();
    // A server information request carries the game name and the protocol version, the same two
    // fields as a connect request.
    const Bytes query = Request(CCREQ_SERVER_INFO, Concat({Text("BRUME"), {3}}));
    for (int i = 0; i < 50; ++i) vlan::Inject(tester_address, vlan::Address(1, net_hostport), query);
    // The connect comes from another host, so its accept does not land on the tester socket and
    // the count below covers the 50 query replies alone.
    vlan::Inject(vlan::Address(6, 4000), vlan::Address(1, net_hostport),
                 Request(CCREQ_CONNECT, Concat({Text("BRUME"), {3}})));
    bsocket* sock = NET_PollNewConnection();
    ASSERT_NE(sock, nullptr);
    EXPECT_STREQ(sock->address, "10.0.0.6:4000");
    int replies = 0;
    while (!ReplyBody(tester).empty()) ++replies;
    EXPECT_EQ(replies, 50);
}

TEST_F(DatagramControl, ServerInformationRequests)
{
    StartServer();
    Cvar_Set("hostname", "arena");
    // The three bytes that end the reply are this count, the 4 player slots and protocol version
    // 3.
    net_activeconnections = 1;
    EXPECT_EQ(Ask(Request(CCREQ_SERVER_INFO, Concat({Text("BRUME"), {3}}))), nullptr);
    EXPECT_EQ(ReplyBody(tester), Concat({{CCREP_SERVER_INFO}, Text("10.0.0.1:26000"), Text("arena"), Text("start"), {1, 4, 3}}));

    Ask(Request(CCREQ_SERVER_INFO, Concat({Text("OTHER"), {3}})));
    EXPECT_TRUE(ReplyBody(tester).empty());  // another game is not answered
}

TEST_F(DatagramControl, PlayerInformationNamesTheNthActiveSlot)
{
    StartServer();
    // Driver 1 is the LAN driver, the one that -nolan leaves uninitialized. It is selected by hand
    // because the socket below is allocated outside a connection poll.
    net_driverlevel = 1;
    // Slot 0 stays inactive on purpose. Player number 0 must then name slot 1, which shows that
    // the number counts active slots and is not a slot index.
    clients_[1].active = 1;
    clients_[1].netconnection = NET_AllocBSocket();
    strcpy(clients_[1].netconnection->address, "10.0.0.9:4000");
    strcpy(clients_[1].name, "alice");
    clients_[1].colors = 0x4d;
    Advance(125.0);

    Ask(Request(CCREQ_PLAYER_INFO, {0}));
    EXPECT_EQ(ReplyBody(tester), Concat({{CCREP_PLAYER_INFO, 0}, Text("alice"), Long(0x4d), Long(0), Long(125), Text("10.0.0.9:4000")}));
    // With one active slot, number 1 is past the end, and the server stays silent instead of
    // sending an empty reply.
    Ask(Request(CCREQ_PLAYER_INFO, {1}));
    EXPECT_TRUE(ReplyBody(tester).empty());
    Ask(Request(CCREQ_PLAYER_INFO, {}));  // truncated
    EXPECT_TRUE(ReplyBody(tester).empty());
}

// The layer reads the server only through what the server registered: without it there is no
// level, no slot and no room for a connection, whatever the server's records hold.
TEST_F(DatagramControl, WithoutTheServersHooksTheRepliesNameNoLevelAndNoPlayers)
{
    StartServer();
    net_driverlevel = 1;
    clients_[0].active = 1;
    clients_[0].netconnection = NET_AllocBSocket();
    strcpy(clients_[0].name, "alice");
    net_activeconnections = 1;

    // The hooks are taken away after the slot has been filled, so an empty answer can come only
    // from the missing hooks and not from missing data.
    NET_SetServerHooks(nullptr);
    Ask(Request(CCREQ_SERVER_INFO, Concat({Text("BRUME"), {3}})));
    const Bytes no_server = ReplyBody(tester);
    Ask(Request(CCREQ_PLAYER_INFO, {0}));
    const Bytes no_player = ReplyBody(tester);
    bsocket* refused = NET_AllocBSocket();
    // Put back as soon as the three results are collected, because the request at the end must
    // find the same player again.
    SV_RegisterNetHooks();

    // The connection count, 1, is the network layer's own and survives. The level name and the
    // player limit come from the server, so they turn into an empty text and 0.
    EXPECT_EQ(no_server, Concat({{CCREP_SERVER_INFO}, Text("10.0.0.1:26000"), Text("UNNAMED"), Text(""), {1, 0, 3}}));
    EXPECT_TRUE(no_player.empty());
    EXPECT_EQ(refused, nullptr);
    Ask(Request(CCREQ_PLAYER_INFO, {0}));
    EXPECT_FALSE(ReplyBody(tester).empty());
}

TEST_F(DatagramControl, RuleInformationWalksTheServerVariables)
{
    StartServer();
    // Static because a registered variable stays in the variable list after the test body ends.
    // The 1 in the fourth field marks a server variable; plain has 0 there and the walk must step
    // over it.
    static Cvar gravity = {"sv_gravity", const_cast<char*>("800"), 0, 1, 0, nullptr, 0, 0, nullptr};
    static Cvar plain = {"plain", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 0, nullptr};
    static Cvar friction = {"sv_friction", const_cast<char*>("4"), 0, 1, 0, nullptr, 0, 0, nullptr};
    Cvar_RegisterVariable(&gravity);
    Cvar_RegisterVariable(&plain);
    Cvar_RegisterVariable(&friction);  // the newest: first in the list

    // The request names the previous rule and the reply gives the next one, so an empty name
    // starts the walk. A reply with nothing after its code ends it, and an unknown name gets no
    // reply at all.
    Ask(Request(CCREQ_RULE_INFO, Text("")));
    EXPECT_EQ(ReplyBody(tester), Concat({{CCREP_RULE_INFO}, Text("sv_friction"), Text("4")}));
    Ask(Request(CCREQ_RULE_INFO, Text("sv_friction")));
    EXPECT_EQ(ReplyBody(tester), Concat({{CCREP_RULE_INFO}, Text("sv_gravity"), Text("800")}));
    Ask(Request(CCREQ_RULE_INFO, Text("sv_gravity")));
    EXPECT_EQ(ReplyBody(tester), Bytes{CCREP_RULE_INFO});
    Ask(Request(CCREQ_RULE_INFO, Text("no_such_variable")));
    EXPECT_TRUE(ReplyBody(tester).empty());
}

TEST_F(DatagramControl, ConnectRequestsAreAcceptedOnceRejectedOrRepeated)
{
    StartServer();
    Bytes connect = Request(CCREQ_CONNECT, Concat({Text("BRUME"), {3}}));

    // Version 2 instead of 3: the request is refused with a reason, where a query for another game
    // is met with silence.
    EXPECT_EQ(Ask(Request(CCREQ_CONNECT, Concat({Text("BRUME"), {2}}))), nullptr);
    EXPECT_EQ(ReplyBody(tester), Concat({{CCREP_REJECT}, Text("Incompatible version.\n")}));

    bsocket* first = Ask(connect);
    ASSERT_NE(first, nullptr);
    Bytes accept = ReplyBody(tester);
    // One code byte and a 4 byte port, which is the port the new connection will talk on.
    ASSERT_EQ(accept.size(), 5u);
    EXPECT_EQ(accept[0], CCREP_ACCEPT);
    EXPECT_STREQ(first->address, "10.0.0.5:40001");
    Advance(1.5);
    EXPECT_EQ(Ask(connect), nullptr);  // within 2 s: the same accept again
    EXPECT_EQ(ReplyBody(tester), accept);
    // This is 2.5 s after the first accept but 1 s after the repeat. A new connection here shows
    // that the window runs from the first accept and that repeating the request does not extend
    // it.
    Advance(1.0);
    bsocket* second = Ask(connect);  // later: a new connection
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Takes the second accept off the socket; otherwise the check for a full server below would
    // read it instead of the rejection.
    ReplyBody(tester);

    net_activeconnections = server_session.maxclients;
    // Moves past the 2 s window, so the request is judged as a new one and not answered with the
    // earlier accept.
    Advance(2.5);
    EXPECT_EQ(Ask(connect), nullptr);
    EXPECT_EQ(ReplyBody(tester), Concat({{CCREP_REJECT}, Text("Server is full.\n")}));
}

TEST_F(DatagramControl, OneAddressHoldsAtMostTwoConnectionsThatHaveNotSpawned)
{
    vlan::SetHost(1);
    // Room for eight players, so the refusals below come from the limit per address and not from a
    // full server.
    StartNet({"", "-dedicated"}, true, 8);
    server_level.active = 1;
    const Bytes connect = Request(CCREQ_CONNECT, Concat({Text("BRUME"), {3}}));
    // Eight requests from eight ports of one machine.
    std::vector<bsocket*> accepted;
    std::vector<Bytes> replies;
    for (int i = 0; i < 8; ++i) {
        // A new port each time keeps the server from taking a request for a repeat of the one
        // before.
        int socket = vlan::OpenSocket(5, 0);
        NetAddress from{};
        net_landrivers[0].GetLocalAddress(socket, &from);
        vlan::Inject(from, vlan::Address(1, net_hostport), connect);
        if (bsocket* s = NET_PollNewConnection()) accepted.push_back(s);
        replies.push_back(ReplyBody(socket));
    }
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(replies[7], Concat({{CCREP_REJECT}, Text("Too many connections from your address.\n")}));

    // Another machine still gets in; so does the first once one of its players has spawned.
    int other = vlan::OpenSocket(6, 0);
    NetAddress other_address{};
    net_landrivers[0].GetLocalAddress(other, &other_address);
    vlan::Inject(other_address, vlan::Address(1, net_hostport), connect);
    EXPECT_NE(NET_PollNewConnection(), nullptr);
    EXPECT_EQ(ReplyBody(other)[0], CCREP_ACCEPT);
    // Stands in for a player finishing sign-on. That leaves one unspawned connection from host 5,
    // below the limit of two, so the next request is accepted.
    accepted[0]->spawned = 1;
    int again = vlan::OpenSocket(5, 0);
    NetAddress again_address{};
    net_landrivers[0].GetLocalAddress(again, &again_address);
    vlan::Inject(again_address, vlan::Address(1, net_hostport), connect);
    EXPECT_NE(NET_PollNewConnection(), nullptr);
    EXPECT_EQ(ReplyBody(again)[0], CCREP_ACCEPT);
}

// A player whose accept was lost asks again from the same socket after its 2.5 s wait. The
// earlier connections it never answered on are not held against the address's limit: the
// latest stays (its accept may yet arrive), older ones end. One it has answered on still counts.
TEST_F(DatagramControl, ARepeatedRequestReplacesTheConnectionItsPeerNeverAnswered)
{
    vlan::SetHost(1);
    StartNet({"", "-dedicated"}, true, 8);
    server_level.active = 1;
    const Bytes connect = Request(CCREQ_CONNECT, Concat({Text("BRUME"), {3}}));
    // Each case is a machine of its own with two players signing on.
    for (int host : {5, 6}) {
        // Host 5 never sends on its accepted connection and host 6 does. Using two machines keeps
        // the connections of one case out of the other's limit.
        const bool answered = host == 6;
        SCOPED_TRACE(answered ? "answered" : "never answered");
        auto open = [host](NetAddress* address) {
            int socket = vlan::OpenSocket(host, 0);
            net_landrivers[0].GetLocalAddress(socket, address);
            return socket;
        };
        NetAddress player{}, other{};
        const int player_socket = open(&player);
        const int other_socket = open(&other);
        auto ask = [&](int socket, const NetAddress& from) {
            vlan::Inject(from, vlan::Address(1, net_hostport), connect);
            bsocket* s = NET_PollNewConnection();
            return std::make_pair(s, ReplyBody(socket));
        };
        auto [first, first_reply] = ask(player_socket, player);
        ASSERT_NE(first, nullptr);
        // Uses up the second place. The retry below can now succeed only if the first connection
        // is no longer counted.
        ASSERT_NE(ask(other_socket, other).first, nullptr);
        if (answered) {
            // The accept's port follows the code byte, low byte first; a port fits in the first
            // two of its four bytes.
            const int port = first_reply[1] | (first_reply[2] << 8);
            vlan::Inject(player, vlan::Address(1, port), Packet(NETFLAG_UNRELIABLE, 0, {clc_nop}));
            // A result of 2 is an unreliable message. Reading it is what lets the server know that
            // the player did receive the accept.
            ASSERT_EQ(NET_GetMessage(first), 2);
        }
        // Longer than the 2 s in which the old accept would simply be sent again, so the server
        // has to decide about a new connection.
        Advance(2.5);
        auto [again, again_reply] = ask(player_socket, player);
        if (answered) {
            EXPECT_EQ(again, nullptr);
            EXPECT_EQ(again_reply, Concat({{CCREP_REJECT}, Text("Too many connections from your address.\n")}));
            // 0 means no message but still connected: the refused request has not harmed the
            // connection already in use.
            EXPECT_EQ(NET_GetMessage(first), 0);
            continue;
        }
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, first);
        ASSERT_FALSE(again_reply.empty());
        EXPECT_EQ(again_reply[0], CCREP_ACCEPT);
        EXPECT_EQ(NET_GetMessage(first), 0);
        // The third try: the first connection ends at its next read, so the server frees its slot.
        Advance(2.5);
        auto [third, third_reply] = ask(player_socket, player);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third_reply[0], CCREP_ACCEPT);
        EXPECT_EQ(NET_GetMessage(first), -1);
        EXPECT_TRUE(first->disconnected);
        // The connection from the second try and the new one both stay open. Only the oldest
        // unanswered one was given up, so an accept still on its way remains usable.
        EXPECT_EQ(NET_GetMessage(again), 0);
        EXPECT_EQ(NET_GetMessage(third), 0);
    }
}

TEST_F(DatagramControl, ClientConnectTriesThreeTimesThenGivesUp)
{
    StartClient();
    int requests = 0;
    // The code byte follows the 4 byte header, hence index 4. The search that comes first also
    // reaches this host, so connect requests are counted apart from it.
    AddFakeHost(3, [&](const Bytes& r) { requests += r.size() > 4 && r[4] == CCREQ_CONNECT; return Bytes{}; });
    menu_return_on_error = true;
    ConsoleCapture capture;
    double start = NET_Now();
    EXPECT_EQ(NET_OpenConnection("10.0.0.3"), nullptr);
    EXPECT_EQ(requests, 3);
    // The search takes 1.5 s and the three tries wait 2.5 s each, 9 s in total.
    EXPECT_NEAR(NET_Now() - start, 1.5 + 7.5, 0.1);  // a silent search for the name first
    EXPECT_TRUE(capture.contains("trying...\nstill trying...\nstill trying...\nstill trying...\nNo Response\n"));
    EXPECT_STREQ(menu_return_reason, "No Response");
    // The failed attempt must use up the flag as well as leave its reason for the menu.
    EXPECT_FALSE(menu_return_on_error);
}

TEST_F(DatagramControl, ClientConnectReadsTheServersAnswer)
{
    struct Case {
        Bytes reply;
        const char* reason;  // null: connected
    };
    std::string long_reason(60, 'x');
    // The reason of 60 characters must come back cut. The bad accepts hold port 0, port 70000,
    // which is above 65535, and two bytes where four are needed; the last case is an unknown code.
    for (const Case& c : std::vector<Case>{
             {Request(CCREP_ACCEPT, Long(27100)), nullptr},
             {Request(CCREP_REJECT, Text(long_reason)), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
             {Request(CCREP_ACCEPT, Long(0)), "Bad Response"},
             {Request(CCREP_ACCEPT, Long(70000)), "Bad Response"},
             {Request(CCREP_ACCEPT, {1, 2}), "Bad Response"},
             {Request(0x42, {}), "Bad Response"},
         }) {
        // Each case starts the network and the LAN afresh, so no connection, host or cached server
        // from the case before can affect it.
        NET_ResetForTests();
        vlan::Reset();
        fake_hosts.clear();
        StartClient();
        Bytes reply = c.reply;
        AddFakeHost(3, [reply](const Bytes&) { return reply; });
        menu_return_reason[0] = 0;
        ConsoleCapture capture;
        bsocket* sock = NET_OpenConnection("10.0.0.3:26000");
        if (!c.reason) {
            ASSERT_NE(sock, nullptr);
            // The connection moves from the port that was asked, 26000, to the one named in the
            // accept.
            EXPECT_STREQ(sock->address, "10.0.0.3:27100");
            EXPECT_TRUE(capture.contains("Connection accepted\n"));
            EXPECT_EQ(net_landrivers[0].GetPort(&sock->addr), 27100);
        } else {
            EXPECT_EQ(sock, nullptr);
            EXPECT_STREQ(menu_return_reason, c.reason);
        }
    }
}

TEST_F(DatagramControl, SearchNamesEveryServerApart)
{
    struct Case {
        std::vector<std::pair<std::string, int>> servers;  // name, protocol
        std::vector<std::string> names;
    };
    std::string long_name = "averyveryverylongname";
    // A protocol other than 3 puts a star in front. A name already taken gets a digit, which then
    // counts up: base, base0, base1. Names are cut to 15 characters, and with no room for a digit
    // the last character is raised, so the ending "lo" becomes "lp". Ten servers leave eight
    // names, the size of the cache.
    for (const Case& c : std::vector<Case>{
             {{{"arena", 4}}, {"*arena"}},
             {{{"base", 3}, {"base", 3}, {"base", 3}}, {"base", "base0", "base1"}},
             {{{"", 3}, {"", 3}}, {"0", "1"}},
             {{{long_name, 3}, {long_name, 3}}, {"averyveryverylo", "averyveryverylp"}},
             {{{"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}, {"s", 3}},
              {"s", "s0", "s1", "s2", "s3", "s4", "s5", "s6"}},
         }) {
        NET_ResetForTests();
        vlan::Reset();
        fake_hosts.clear();
        StartClient();
        for (size_t i = 0; i < c.servers.size(); ++i) {
            int host = 10 + static_cast<int>(i);
            std::string address = "10.0.0." + std::to_string(host) + ":26000";
            Bytes reply = ServerInfoReply(address, c.servers[i].first, c.servers[i].second);
            AddFakeHost(host, [reply](const Bytes& r) { return r.size() > 4 && r[4] == CCREQ_SERVER_INFO ? reply : Bytes{}; });
        }
        slist_silent = true;
        NET_ServerList_f();
        // Time moves only when the test advances it, so the search ends only if its polls are
        // driven here.
        while (slist_in_progress) {
            Advance(0.05);
            NET_RunDuePolls();
        }
        std::vector<std::string> names;
        for (int n = 0; n < hostcache_count; ++n) names.push_back(hostcache[n].name);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(DatagramControl, SearchIgnoresOwnHostNamesAndDuplicates)
{
    StartClient();
    // Host 2 is the client itself, so this reply must not be listed.
    AddFakeHost(2, [](const Bytes&) { return ServerInfoReply("10.0.0.2:26000", "myself"); });
    AddFakeHost(3, [](const Bytes&) { return ServerInfoReply("evil.example.org:26000", "named"); });
    AddFakeHost(4, [](const Bytes&) { return ServerInfoReply("10.0.0.4:26000", "good"); });
    AddFakeHost(6, [](const Bytes&) { return ServerInfoReply("10.0.0.4:26000", "again"); });  // already cached
    // Cut after its map name, with a length that matches: no counts, no server.
    AddFakeHost(5, [](const Bytes&) {
        return ControlPacket(Concat({{CCREP_SERVER_INFO}, Text("10.0.0.5:26000"), Text("cut"), Text("e1m1")}));
    });
    ConsoleCapture capture;
    Run("slist");
    while (slist_in_progress) {
        Advance(0.05);
        NET_RunDuePolls();
    }
    ASSERT_EQ(hostcache_count, 1);
    EXPECT_STREQ(hostcache[0].name, "good");
    EXPECT_STREQ(hostcache[0].map, "e1m1");
    EXPECT_STREQ(hostcache[0].cname, "10.0.0.4:26000");
    EXPECT_TRUE(capture.contains("good            e1m1             2/ 8\n== end list ==\n\n"));

    // Exactly one server found: an empty host connects to it.
    ClearFakeHosts();
    // The same host now has two parts to play: it answers the search, then accepts the connection
    // that follows.
    AddFakeHost(4, [](const Bytes& r) {
        if (r.size() > 4 && r[4] == CCREQ_SERVER_INFO) return ServerInfoReply("10.0.0.4:26000", "good");
        return Request(CCREP_ACCEPT, Long(27200));
    });
    capture.clear();
    bsocket* sock = NET_OpenConnection("");
    ASSERT_NE(sock, nullptr);
    EXPECT_TRUE(capture.contains("Connecting to...\ngood @ 10.0.0.4:26000\n\n"));
    NET_CloseConnection(sock);

    AddFakeHost(7, [](const Bytes&) { return ServerInfoReply("10.0.0.7:26000", "other"); });
    EXPECT_EQ(NET_OpenConnection(""), nullptr);  // two servers: no choice made
}

TEST_F(DatagramControl, TestCommandsPrintReplies)
{
    StartClient();
    // The size check comes first because the code is at index 4 and the first field at index 5.
    // Player 0 is the one player here, so requests for other numbers get no answer.
    AddFakeHost(3, [](const Bytes& r) -> Bytes {
        if (r.size() < 6) return {};
        if (r[4] == CCREQ_PLAYER_INFO && r[5] == 0)
            return Request(CCREP_PLAYER_INFO, Concat({{0}, Text("alice"), Long(0x4d), Long(7), Long(185), Text("10.0.0.9:5")}));
        if (r[4] == CCREQ_RULE_INFO) {
            // The request's text is the previous rule's name, ended by a zero byte. The fake walk
            // is empty, sv_gravity, teamplay, then a reply without fields that ends it.
            std::string previous(reinterpret_cast<const char*>(&r[5]));
            if (previous.empty()) return Request(CCREP_RULE_INFO, Concat({Text("sv_gravity"), Text("800")}));
            if (previous == "sv_gravity") return Request(CCREP_RULE_INFO, Concat({Text("teamplay"), Text("1")}));
            return Request(CCREP_RULE_INFO, {});
        }
        return {};
    });
    ConsoleCapture capture;
    Run("test 10.0.0.3");
    Run("test2 10.0.0.3");
    // Both tests run side by side through these polls, 2.4 s in all.
    for (int i = 0; i < 40; ++i) {
        Advance(0.06);
        NET_RunDuePolls();
    }
    // The color byte 0x4d splits into 4 and 13, and 185 seconds are shown as 3 whole minutes.
    EXPECT_TRUE(capture.contains("alice\n  frags:  7  colors:4 13  time:3\n  10.0.0.9:5\n"));
    EXPECT_TRUE(capture.contains("sv_gravity        800             \n"));
    EXPECT_TRUE(capture.contains("teamplay          1               \n"));

    // A player reply cut short after the name prints nothing for it.
    ClearFakeHosts();
    AddFakeHost(3, [](const Bytes& r) -> Bytes {
        if (r.size() < 6 || r[4] != CCREQ_PLAYER_INFO || r[5] != 0) return {};
        // Frags, time and address are missing, so the name must be held back until the whole reply
        // has been read.
        return Request(CCREP_PLAYER_INFO, Concat({{0}, Text("bob"), Long(0x4d)}));
    });
    capture.clear();
    Run("test 10.0.0.3");
    for (int i = 0; i < 25; ++i) {
        Advance(0.11);
        NET_RunDuePolls();
    }
    EXPECT_FALSE(capture.contains("bob")) << capture.text();

    // A rule reply cut short prints nothing for it either, and the test ends when no whole reply
    // comes.
    ClearFakeHosts();
    int asked = 0;
    AddFakeHost(3, [&asked](const Bytes& r) -> Bytes {
        if (r.size() < 6 || r[4] != CCREQ_RULE_INFO) return {};
        ++asked;
        // The value has no ending zero byte, so it is not a whole text even though some of its
        // characters arrived.
        return Request(CCREP_RULE_INFO, Concat({Text("sv_gravity"), {'8', '0'}}));
    });
    capture.clear();
    for (int run = 1; run <= 2; ++run) {
        Run("test2 10.0.0.3");  // the first one ended, so the second asks again
        for (int i = 0; i < 50; ++i) {
            Advance(0.06);
            NET_RunDuePolls();
        }
        // One request per run: the cut reply does not lead to a request for the next rule, and the
        // second run does get to ask.
        EXPECT_EQ(asked, run);
    }
    EXPECT_FALSE(capture.contains("sv_gravity")) << capture.text();

    // Any host may answer with the wrong code: the test ends, the program does not.
    ClearFakeHosts();
    AddFakeHost(3, [](const Bytes&) { return Request(CCREP_RULE_INFO, {}); });
    capture.clear();
    Run("test 10.0.0.3");
    for (int i = 0; i < 3; ++i) {
        Advance(0.11);
        NET_RunDuePolls();
    }
    EXPECT_TRUE(capture.contains("Unexpected repsonse to Player Info request\n"));
    capture.clear();
    Run("test 10.0.0.3");  // ended, so a new one may start
    Advance(0.11);
    NET_RunDuePolls();
    EXPECT_TRUE(capture.contains("Unexpected repsonse to Player Info request\n"));
}

// A rule reply that never comes (lost, or a host that does not answer) ends the rule test after
// a while, so the next one can start.
TEST_F(DatagramControl, RuleTestEndsWhenNoReplyComes)
{
    StartClient();
    int asked = 0;
    AddFakeHost(3, [&asked](const Bytes& r) -> Bytes {
        if (r.size() < 6 || r[4] != CCREQ_RULE_INFO) return {};
        // The first rule is answered; the request after it goes unanswered, as when lost.
        if (++asked == 1) return Request(CCREP_RULE_INFO, Concat({Text("sv_gravity"), Text("800")}));
        return {};
    });
    ConsoleCapture capture;
    Run("test2 10.0.0.3");
    // Covers 6 s, enough for the test to give up on the missing reply.
    for (int i = 0; i < 100; ++i) {
        Advance(0.06);
        NET_RunDuePolls();
    }
    EXPECT_TRUE(capture.contains("sv_gravity        800             \n"));
    // One request for the first rule and one for the next: the unanswered request is not sent
    // again.
    EXPECT_EQ(asked, 2);

    capture.clear();
    Run("test2 10.0.0.3");  // the silent one ended, so this one asks from the first rule
    for (int i = 0; i < 5; ++i) {
        Advance(0.06);
        NET_RunDuePolls();
    }
    EXPECT_EQ(asked, 3);
}

TEST_F(DatagramControl, RandomRequestsLeaveTheServerServing)
{
    StartServer();
    // A fixed seed gives the same packets on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 3000; ++i) {
        Bytes body(random() % 24);
        for (auto& byte : body) byte = static_cast<uint8_t>(random());
        // Odd rounds get one of four request codes in a row, starting at CCREQ_CONNECT, so random
        // fields reach the handlers instead of being dropped for an unknown code.
        if (!body.empty() && (i & 1)) body[0] = static_cast<uint8_t>(CCREQ_CONNECT + random() % 4);
        Bytes packet = ControlPacket(body);
        // Byte 3 is the low byte of the length in the header, which is there even when the body is
        // empty.
        if (i % 7 == 0) packet[3] ^= static_cast<uint8_t>(random());  // a wrong length now and then
        bsocket* sock = Ask(packet);
        // Frees the connection at once, so random connects that succeed do not pile up and fill
        // the server.
        if (sock) NET_CloseConnection(sock);
        ASSERT_LE(net_message.cursize, NET_MAXMESSAGE);
        // Empties the socket, so the reply read after the loop belongs to the last, well formed
        // request.
        while (!ReplyBody(tester).empty()) {
        }
    }
    Ask(Request(CCREQ_SERVER_INFO, Concat({Text("BRUME"), {3}})));
    Bytes reply = ReplyBody(tester);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], CCREP_SERVER_INFO);
}

TEST_F(DatagramControl, NoLanLeavesOnlyLoopback)
{
    StartNet({"", "-nolan"});
    // Driver 0 is the loopback. The LAN needs both driver 1 and the land driver beneath it, and
    // neither may start.
    EXPECT_EQ(net_drivers[0].initialized, 1);
    EXPECT_EQ(net_drivers[1].initialized, 0);
    EXPECT_EQ(net_landrivers[0].initialized, 0);
}

}  // namespace
