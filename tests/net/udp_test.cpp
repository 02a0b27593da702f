// The UDP LAN driver over real sockets on 127.0.0.1, and its address handling.
#include "tests/net/net_fixture.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/message.h"
#include "net/net_ipx.h"
#include "net/net_udp.h"
#include "platform/clock.h"
#include "platform/ipx_transport.h"
#include "platform/net_udp.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the engine's network stack against real kernel sockets, mostly through net_landrivers[0]
// and the WINS_ functions, and checks message transfer, start-up options and the text form of
// addresses. Tests that move data pick a free port first and hand it to StartNet as -port, while
// the address tests start with -noudp and leave the driver uninitialized. A connection within one
// process needs a hook on the driver's Read, because the connecting call waits while the accepting
// side has to run. The two-process pair does without the hook: the parent starts this same binary
// again as an echo server, and both use the real clock.
NetAddress UdpAddress(const char* ip, int port)
{
    // Zeroed as a whole, so the padding copied into the record is defined too.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    NetAddress out;
    // The record holds a raw sockaddr_in, with address and port in network byte order.
    memcpy(out.data, &a, sizeof(a));
    return out;
}

// The copy into a std::string makes the expectations compare characters, not pointers.
std::string Text(const NetAddress& a) { return WINS_AddressToString(&a); }

// While a client waits for its accept, the server side of this same process answers from
// inside the client's reads.
bsocket* accepted = nullptr;
// The driver's own Read; it must be stored before the hook is installed, since the hook ends every
// call in it.
int (*real_read)(int, uint8_t*, int, NetAddress*) = nullptr;
// Set while the accept runs. A read the accept makes through the driver table comes back into the
// hook and must go straight to real_read instead of starting another accept.
bool in_accept = false;
int ReadServingAccepts(int socket, uint8_t* buf, int len, NetAddress* addr)
{
    // An accept that finds no request yet gives null, so the next read simply tries again; after
    // the first success the hook only forwards.
    if (!in_accept && !accepted) {
        in_accept = true;
        accepted = Datagram_AcceptConnection();
        in_accept = false;
    }
    return real_read(socket, buf, len, addr);
}

class Udp : public NetTest {};

TEST_F(Udp, ConnectAndExchangeMessagesOverLoopbackSockets)
{
    std::string port = std::to_string(FreeUdpPort());
    StartNet({"", "-ip", "127.0.0.1", "-port", port.c_str(), "-listen"}, false);
    ASSERT_EQ(net_landrivers[0].initialized, 1);
    real_read = net_landrivers[0].Read;
    // The hook is needed only for the length of the connect. It comes off right after it, and
    // before the assertions, so a failure cannot leave it installed.
    net_landrivers[0].Read = ReadServingAccepts;
    accepted = nullptr;

    // Datagram_Connect is called directly here and not through NET_OpenConnection, so the test
    // sets the driver level itself.
    net_driverlevel = 1;
    bsocket* client = Datagram_Connect(("127.0.0.1:" + port).c_str());
    net_landrivers[0].Read = real_read;
    ASSERT_NE(client, nullptr);
    ASSERT_NE(accepted, nullptr);
    bsocket* server = accepted;
    // rfind with position 0 is a "starts with" test; the client's port is not known in advance, so
    // only the address is compared.
    EXPECT_EQ(std::string(server->address).rfind("127.0.0.1:", 0), 0u);

    std::vector<uint8_t> big(20000);
    // The values run 0, 13, 26 and so on modulo 256. As 13 is odd they repeat only after 256
    // bytes, so lost or swapped data shows in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
    // The buffer only points at the vector's storage, so big must not be resized while it is in
    // use.
    SizeBuf reliable{0, 0, big.data(), static_cast<int>(big.size()), static_cast<int>(big.size())};
    ASSERT_EQ(NET_SendMessage(client, &reliable), 1);
    int got = 0;
    // Both ends are polled, because the client handles the server's acknowledgements inside its
    // own NET_GetMessage. A result of 1 means a whole reliable message; the limit of 2000 rounds
    // turns a stall into a failure instead of a hang.
    for (int i = 0; i < 2000 && got != 1; ++i) {
        got = NET_GetMessage(server);
        NET_GetMessage(client);
    }
    ASSERT_EQ(got, 1);
    EXPECT_EQ(std::vector<uint8_t>(net_message.data, net_message.data + net_message.cursize), big);

    uint8_t bytes[3] = {7, 8, 9};
    SizeBuf unreliable{0, 0, bytes, 3, 3};
    ASSERT_EQ(NET_SendUnreliable(server, &unreliable), 1);
    got = 0;
    // Unreliable messages are told apart by the result 2, so any other result just leads to
    // another poll.
    for (int i = 0; i < 2000 && got != 2; ++i) got = NET_GetMessage(client);
    ASSERT_EQ(got, 2);
    EXPECT_EQ(net_message.cursize, 3);
    NET_CloseConnection(client);
    NET_CloseConnection(server);
}

TEST_F(Udp, AddressesAsText)
{
    StartNet({"", "-noudp"}, false);
    EXPECT_EQ(Text(UdpAddress("127.0.0.1", 26000)), "127.0.0.1:26000");

    sockaddr_in own{};
    inet_pton(AF_INET, "192.168.1.20", &own.sin_addr);
    // Passed in network byte order. A name with fewer than four parts takes its leading parts from
    // this address.
    WINS_SetOwnAddressForTests(own.sin_addr.s_addr);
    struct Case {
        std::string name;
        const char* result;  // null: refused
    };
    for (const Case& c : std::vector<Case>{{"5", "192.168.1.5:26000"},
                                           {"1.5", "192.168.1.5:26000"},
                                           {"1.2.3.4:27001", "1.2.3.4:27001"},
                                           {"10.0.0.9", "10.0.0.9:26000"},
                                           {"256", nullptr},
                                           {"1234", nullptr},
                                           {"1.2.x", nullptr},
                                           {"1..2", nullptr},
                                           {"1.2.3.4.5", nullptr},
                                           {"1.2.3.4:port", nullptr},
                                           {"1.2.3.4:0", nullptr},
                                           {"1.2.3.4:65536", nullptr},
                                           {std::string(300, '1'), nullptr}}) {
        NetAddress a{};
        int r = WINS_NameToAddress(c.name.c_str(), &a);
        if (c.result) {
            EXPECT_EQ(r, 0) << c.name;
            EXPECT_EQ(Text(a), c.result) << c.name;
        } else {
            EXPECT_EQ(r, -1) << c.name;
        }
    }

    NetAddress a = UdpAddress("10.1.1.1", 5), same_port = UdpAddress("10.1.1.1", 5), other_port = UdpAddress("10.1.1.1", 6), other = UdpAddress("10.1.1.2", 5);
    // There are three results: 0 for the same address and port, 1 for the same address with
    // another port (5 against 6), and -1 for another address. A caller that tests only for zero
    // cannot tell the last two apart.
    EXPECT_EQ(WINS_CompareAddresses(&a, &same_port), 0);
    EXPECT_EQ(WINS_CompareAddresses(&a, &other_port), 1);
    EXPECT_EQ(WINS_CompareAddresses(&a, &other), -1);

    // Unparsable text still gives a defined, zeroed record.
    NetAddress garbage;
    // Filled with 0xee first, so that address bytes left untouched by the call would show up in
    // the text.
    memset(garbage.data, 0xee, sizeof(garbage.data));
    // The result is 0 even for nonsense, so a caller has to look at the record to notice it.
    EXPECT_EQ(WINS_StringToAddress("nonsense", &garbage), 0);
    EXPECT_EQ(Text(garbage), "0.0.0.0:0");
    // This conversion wants all four parts as numbers: a host name is refused, and "1.2.3" is not
    // completed from the own address the way WINS_NameToAddress completes "1.5".
    EXPECT_EQ(WINS_NumericToAddress("host.example:26000", &garbage), -1);
    EXPECT_EQ(WINS_NumericToAddress("1.2.3.4:26000", &garbage), 0);
    EXPECT_EQ(WINS_NumericToAddress("1.2.3:26000", &garbage), -1);
}

TEST_F(Udp, LocalAddressesAreReplacedByTheOwnAddress)
{
    StartNet({"", "-noudp"}, false);
    sockaddr_in own{};
    inet_pton(AF_INET, "192.168.1.20", &own.sin_addr);
    WINS_SetOwnAddressForTests(own.sin_addr.s_addr);
    for (const char* bound : {"0.0.0.0", "127.0.0.1", "127.0.1.1"}) {
        // The port stays 0, so the system picks a free one and the expectation below covers only
        // the address part.
        sockaddr_in b{};
        b.sin_family = AF_INET;
        inet_pton(AF_INET, bound, &b.sin_addr);
        bool failed = false;
        int fd = Platform_UdpOpen(b, &failed);
        ASSERT_GE(fd, 0) << bound;
        NetAddress local;
        WINS_GetLocalAddress(fd, &local);
        EXPECT_EQ(Text(local).rfind("192.168.1.20:", 0), 0u) << bound;
        Platform_UdpClose(fd);
    }
}

TEST_F(Udp, HostnameComesFromTheMachineName)
{
    StartNet({"", "-noudp"}, false);
    // The name is cut at the first dot, except that a numeric address stays whole, as "10" would
    // say nothing. The 20 letters are shortened to 15.
    for (auto [machine, expected] : std::vector<std::pair<const char*, const char*>>{
             {"box.example.org", "box"}, {"10.0.0.7", "10.0.0.7"}, {"abcdefghijklmnopqrst", "abcdefghijklmno"}}) {
        // Set back in each round, because the function leaves any other name alone.
        Cvar_Set("hostname", "UNNAMED");
        WINS_SetHostnameFromMachine(machine);
        EXPECT_STREQ(hostname.string, expected);
    }
    WINS_SetHostnameFromMachine("other");  // only while still "UNNAMED"
    EXPECT_STREQ(hostname.string, "abcdefghijklmno");
}

TEST_F(Udp, StartUpOptions)
{
    ConsoleCapture capture;
    StartNet({"", "-noudp", "-dedicated"}, false);
    EXPECT_EQ(net_landrivers[0].initialized, 0);
    EXPECT_FALSE(capture.contains("Winsock TCP/IP Initialized"));
    // Both resets come before every further StartNet in this test, so that one start does not see
    // the state of the last.
    NET_ResetForTests();
    WINS_ResetForTests();
    // FatalText runs the callable and gives back the text of the fatal error it raised. Here -ip
    // is the last argument and has no value after it.
    EXPECT_EQ(FatalText([&] { StartNet({"", "-ip"}, false); }), "NET_Init: you must specify an IP address after -ip");
    // One has a part above 255, the other only three parts; an address on the command line is not
    // completed from the own one.
    for (const char* bad : {"999.1.1.1", "1.2.3"}) {
        NET_ResetForTests();
        WINS_ResetForTests();
        EXPECT_EQ(FatalText([&] { StartNet({"", "-ip", bad}, false); }), std::string(bad) + " is not a valid IP address");
    }
}

TEST_F(Udp, AnyAddressAcceptSocketHearsBroadcastsAndAPortIsTakenOnce)
{
    int port = FreeUdpPort();
    std::string port_text = std::to_string(port);
    StartNet({"", "-dedicated", "-port", port_text.c_str()}, false);

    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    // Without SO_BROADCAST the system refuses a sendto to a broadcast address.
    setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.255.255.255", &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    std::vector<uint8_t> request = {CCREQ_SERVER_INFO, 'B', 'R', 'U', 'M', 'E', 0, 3};
    // The control header takes four bytes, which puts the command at index 4, in the reply as
    // well.
    std::vector<uint8_t> packet = ControlPacket(request);
    ASSERT_EQ(sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(packet.size()));

    pollfd waiting{sender, POLLIN, 0};
    // The server runs only when this loop calls it, so poll must not block. 200 rounds of 5 ms
    // allow it about a second.
    for (int i = 0; i < 200 && poll(&waiting, 1, 0) == 0; ++i) {
        NET_PollNewConnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    uint8_t reply[256];
    // MSG_DONTWAIT makes a missing reply come back as -1 and fail the assertion below instead of
    // blocking the test.
    ssize_t n = recv(sender, reply, sizeof(reply), MSG_DONTWAIT);
    close(sender);
    ASSERT_GT(n, 5);
    EXPECT_EQ(reply[4], CCREP_SERVER_INFO);

    // The running server already holds the port, so a second bind to it has to fail.
    EXPECT_EQ(FatalText([&] { WINS_OpenSocket(port); }), "Unable to bind to 0.0.0.0:" + port_text +
                                                             "\nAnother program may be using UDP port " + port_text +
                                                             "; -port chooses another.");
}

// A port taken by another program, asked for while the game runs, leaves it running without
// an accept socket on either driver; once free, `listen 1` takes it.
TEST_F(Udp, PortHeldElsewhereAtRunTimeIsReportedNotFatal)
{
    std::string first = std::to_string(FreeUdpPort());
    StartNet({"", "-dedicated", "-ipx", "-port", first.c_str()}, false);
    ASSERT_EQ(net_landrivers[1].initialized, 1);

    const int taken = FreeUdpPort();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(taken));
    int holder = Platform_UdpOpen(any, nullptr);
    ASSERT_GE(holder, 0);
    int error = 0;
    // The IPX driver runs over an in-memory transport with ports of its own, so the number must be
    // held there separately.
    int ipx_holder = ipx_memory_transport.open(static_cast<uint16_t>(taken), &error);
    ASSERT_GE(ipx_holder, 0);

    // Marks the host as running for the rest of the test; the destructor lowers the flag again, so
    // later tests find it false.
    struct Running {
        Running() { Host_Initialized = true; }
        ~Running() { Host_Initialized = false; }
    } running;
    ConsoleCapture capture;
    EXPECT_EQ(FatalText([&] {
                  Run("port " + std::to_string(taken));
                  // Whatever the port command puts in the command buffer has to run inside the
                  // same FatalText, or a fatal error from it would go unseen.
                  Cbuf_ExecutePending();
              }),
              "(no fatal error)");
    EXPECT_TRUE(capture.contains("WINS_Listen: Unable to open accept socket\nAnother program may be using UDP port " +
                                 std::to_string(taken) + "\n"));
    EXPECT_TRUE(capture.contains("WIPX_Listen: Unable to open accept socket\n"));
    // With no accept socket open, both drivers report -1, nothing to accept on.
    EXPECT_EQ(WINS_CheckIncoming(), -1);
    EXPECT_EQ(WIPX_CheckIncoming(), -1);

    Platform_UdpClose(holder);
    ipx_memory_transport.close(ipx_holder);
    // No port is named here: the number given to the failed port command was kept, and listening
    // now uses it.
    Run("listen 1");
    // The refusals show that both listeners now hold the port.
    EXPECT_EQ(ipx_memory_transport.open(static_cast<uint16_t>(taken), &error), -2);
    EXPECT_NE(FatalText([&] { WINS_OpenSocket(taken); }).find("Unable to bind"), std::string::npos);
}

TEST_F(Udp, BroadcastsStayOnTheInterfaceOfTheGivenAddress)
{
    uint32_t broadcast = 0;
    ASSERT_TRUE(Platform_InterfaceBroadcast(htonl(INADDR_LOOPBACK), &broadcast));
    EXPECT_EQ(ntohl(broadcast), 0x7fffffffu);  // 127.255.255.255
    EXPECT_FALSE(Platform_InterfaceBroadcast(htonl(0x0a0b0c0d), &broadcast));  // no such interface

    // A search from "-ip 127.0.0.1" reaches a listener on the host port of this machine, also
    // once the host port has changed since start-up (the `port` command, the LAN set-up screen):
    // it asks on the port a connect would use.
    int first = FreeUdpPort(), second = FreeUdpPort();
    // FreeUdpPort does not hold the port it returns, so two calls could give the same number, and
    // then the second round would change nothing.
    ASSERT_NE(first, second);
    std::string port_text = std::to_string(first);
    StartNet({"", "-ip", "127.0.0.1", "-port", port_text.c_str()}, false);
    for (int port : {first, second}) {
        int listener = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
        // In the first round this sets the port that is already in use; only the second round
        // really changes it.
        Run("port " + std::to_string(port));
        Run("slist");
        // The search sends its request from a scheduled poll, so nothing goes out before the due
        // ones are run.
        NET_RunDuePolls();
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(poll(&waiting, 1, 2000), 1) << port;
        uint8_t request[64];
        ssize_t n = recv(listener, request, sizeof(request), 0);
        close(listener);
        ASSERT_GT(n, 4);
        EXPECT_EQ(request[4], CCREQ_SERVER_INFO);
        // Advance moves the test clock in steps of 0.1 until the search has ended, so that the
        // next round can start a new one.
        while (slist_in_progress) {
            Advance(0.1);
            NET_RunDuePolls();
        }
    }
}

TEST_F(Udp, ClosedStandardDescriptorsAreReopened)
{
    int saved = dup(0);
    close(0);
    Platform_ReopenStandardDescriptors();
    // F_GETFD fails on a closed descriptor, so any other result shows that 0 is open again.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool failed = false;
    int fd = Platform_UdpOpen(any, &failed);
    // A new descriptor takes the lowest free number. Had 0 stayed closed, the socket would have
    // landed there and standard input would read from the network.
    EXPECT_GT(fd, 2);
    Platform_UdpClose(fd);
    // Puts the original input back and closes the replacement in the same call.
    dup2(saved, 0);
    close(saved);
}

// At namespace scope because the resolver lambda captures nothing and can only reach globals.
std::string asked_name;
// A host name longer than a connection's address text is looked up as it was given.
TEST_F(Udp, ConnectLooksUpALongHostNameWhole)
{
    std::string port = std::to_string(FreeUdpPort());
    StartNet({"", "-port", port.c_str()}, false);
    Platform_SetResolverForTests([](const char* name, uint32_t*) {
        asked_name = name;
        // The failed look-up ends the connect here, so no packet is sent.
        return -1;
    });
    // 98 characters in all.
    const std::string name = std::string(90, 'h') + ".example";
    EXPECT_EQ(NET_OpenConnection(name.c_str()), nullptr);
    Platform_SetResolverForTests(nullptr);
    EXPECT_EQ(asked_name, name);
}

int pumps = 0;
TEST_F(Udp, NameLookUpsAreBoundedWhileThePumpRuns)
{
    // The resolver sleeps for 0.6 s against a limit of 0.2 s. A call that waited for it would
    // break the 0.5 s bound below, and the pump can only be counted if the look-up runs beside the
    // caller.
    Platform_SetResolverForTests([](const char*, uint32_t*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return 0;
    });
    pumps = 0;
    uint32_t address = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Platform_LookupIPv4("silent.invalid", &address, 0.2, [] { ++pumps; }), -1);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 0.5);
    EXPECT_GT(pumps, 5);

    Platform_SetResolverForTests([](const char*, uint32_t* out) {
        *out = htonl(0x7f000005);
        return 0;
    });
    // A null pump is allowed, and the address arrives in network byte order as the resolver wrote
    // it.
    EXPECT_EQ(Platform_LookupIPv4("quick", &address, 2.0, nullptr), 0);
    EXPECT_EQ(address, htonl(0x7f000005));
    Platform_SetResolverForTests(nullptr);
}

}  // namespace

// --- Two processes -----------------------------------------------------------------------------

namespace {

// Real seconds, untouched by Advance. The starting point is arbitrary, so only differences between
// two calls mean anything.
double RealNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The server side of the two-process test, started by it in a child process: it accepts one
// client, echoes what it receives the way it came, and ends on "bye" or after 30 seconds.
TEST_F(Udp, DISABLED_EchoServer)
{
    // The variable carries the port and also guards the test: when disabled tests are run by hand
    // without it, this one skips instead of waiting 30 seconds for a client.
    const char* port = getenv("MARVOLEN_ECHO_PORT");
    if (!port) GTEST_SKIP();
    Platform_UseRealClock();
    StartNet({"", "-dedicated", "-ip", "127.0.0.1", "-port", port}, false);
    bsocket* client = nullptr;
    double start = RealNow();
    std::vector<uint8_t> pending;
    bool done = false;
    while (!done && RealNow() - start < 30.0) {
        if (bsocket* fresh = NET_PollNewConnection()) {
            client = fresh;
            ++net_activeconnections;
        }
        if (client) {
            int got;
            while ((got = NET_GetMessage(client)) > 0) {
                // Copied out, because the NET_GetMessage calls in the wait below can overwrite the
                // shared net_message before the echo is sent.
                std::vector<uint8_t> message(net_message.data, net_message.data + net_message.cursize);
                // Only the outer loop looks at done, so "bye" is still echoed.
                if (message == std::vector<uint8_t>{'b', 'y', 'e'}) done = true;
                SizeBuf echo{0, 0, message.data(), static_cast<int>(message.size()), static_cast<int>(message.size())};
                if (got == 2) {
                    NET_SendUnreliable(client, &echo);
                } else {
                    // A reliable message may be sent only once the previous one is acknowledged,
                    // and acknowledgements are taken in by NET_GetMessage, so the wait has to keep
                    // reading.
                    while (!NET_CanSendReliable(client) && RealNow() - start < 30.0) {
                        NET_GetMessage(client);
                        usleep(1000);
                    }
                    NET_SendMessage(client, &echo);
                }
            }
            // A negative result means the connection is gone; clearing the pointer also skips the
            // final wait.
            if (got < 0) client = nullptr;
        }
        usleep(1000);
    }
    // Let the last acknowledgement arrive before leaving.
    for (int i = 0; client && i < 200 && !NET_CanSendReliable(client); ++i) {
        NET_GetMessage(client);
        usleep(1000);
    }
}

TEST_F(Udp, TwoProcessesExchangeMessagesAndSurviveJunk)
{
    std::string port = std::to_string(FreeUdpPort());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("MARVOLEN_ECHO_PORT", port.c_str(), 1);
        // Running the binary afresh gives the server clean state, where a bare fork would carry on
        // with a copy of this test's.
        execl("/proc/self/exe", "marvolen_tests", "--gtest_filter=Udp.DISABLED_EchoServer",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit keeps the copied test process from running on or
        // doing its exit work, and 127 fails the status check at the end.
        _exit(127);
    }

    // The processes share no test clock, so resends and timeouts must follow real time on both
    // sides.
    Platform_UseRealClock();
    std::string own_port = std::to_string(FreeUdpPort());
    StartNet({"", "-ip", "127.0.0.1", "-port", own_port.c_str()}, false);

    // Junk first: the server must keep running and serving.
    int junk = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    usleep(300000);  // the server starts
    // A fixed seed gives the same junk in every run.
    uint32_t seed = 3;
    for (int i = 0; i < 600; ++i) {
        uint8_t packet[64];
        // Lengths run from 0 to 63, so empty datagrams are among them.
        size_t length = (seed = seed * 1103515245u + 12345u) % sizeof(packet);
        for (size_t k = 0; k < length; ++k) packet[k] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        // Every second packet of at least four bytes gets a header whose length field is right,
        // for example 80 00 00 14 for 20 bytes. These can pass a length check and bring their
        // random contents to the code behind it.
        if (length >= 4 && (i & 1)) {
            packet[0] = 0x80;
            packet[1] = 0;
            packet[2] = 0;
            packet[3] = static_cast<uint8_t>(length);
        }
        sendto(junk, packet, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    close(junk);

    net_driverlevel = 1;
    bsocket* server = Datagram_Connect(("127.0.0.1:" + port).c_str());
    ASSERT_NE(server, nullptr);

    std::vector<uint8_t> big(30000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + 7);
    SizeBuf reliable{0, 0, big.data(), static_cast<int>(big.size()), static_cast<int>(big.size())};
    ASSERT_EQ(NET_SendMessage(server, &reliable), 1);
    std::vector<uint8_t> echoed;
    double start = RealNow();
    while (echoed.empty() && RealNow() - start < 10.0) {
        if (NET_GetMessage(server) == 1) echoed.assign(net_message.data, net_message.data + net_message.cursize);
        usleep(500);
    }
    EXPECT_EQ(echoed, big);

    uint8_t small[4] = {1, 2, 3, 4};
    SizeBuf unreliable{0, 0, small, 4, 4};
    int got = 0;
    start = RealNow();
    while (got != 2 && RealNow() - start < 10.0) {
        // Unreliable packets may be lost, so it is sent again after every 20 polls until one echo
        // arrives.
        NET_SendUnreliable(server, &unreliable);
        for (int i = 0; i < 20 && got != 2; ++i) {
            got = NET_GetMessage(server);
            usleep(500);
        }
    }
    EXPECT_EQ(got, 2);
    EXPECT_EQ(net_message.cursize, 4);

    uint8_t bye[3] = {'b', 'y', 'e'};
    SizeBuf last{0, 0, bye, 3, 3};
    // The echo server answers one message at a time, so "bye" waits until the big message is
    // acknowledged. The 20 seconds count from the start of the unreliable exchange.
    while (!NET_CanSendReliable(server) && RealNow() - start < 20.0) {
        NET_GetMessage(server);
        usleep(500);
    }
    EXPECT_EQ(NET_SendMessage(server, &last), 1);
    // Reading goes on after the send, so that the acknowledgement of "bye" is handled before this
    // side stops.
    for (int i = 0; i < 2000 && !NET_CanSendReliable(server); ++i) {
        NET_GetMessage(server);
        usleep(500);
    }

    int status = 0;
    for (int i = 0; i < 400 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(50000);
    // If the loop above already collected the child, this call gives -1 and not 0, and status
    // keeps the value from the loop. Zero means it is still running after about 20 seconds; it is
    // then killed and collected so that it does not outlive the test.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the server did not end";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
