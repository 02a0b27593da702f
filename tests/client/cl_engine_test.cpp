#include "tests/e2e/e2e.h"
#include "tests/net/net_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <sstream>

namespace {

// The client in the built program: its commands answer before any level, and its archived
// variables reach config.cfg at exit.
TEST(ClientEngine, CommandsBeforeAnyLevelAndArchivedVariables)
{
    EngineBase base;
    RunResult run = RunEngine({"-basedir", base.base(), "-window", "-console", "-nolan", "+mapname", "+viewpos", "+entities",
                               "+connect", "nowhere", "+wait", "+echo", "alive", "+toggleconsole", "+condump", "+quit"},
                              "", 30.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = base.read("marvolen/condump.txt");
    EXPECT_NE(console.find("\"mapname\" is \"\"\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Viewpos: (0 0 0) 0 0 0\n"), std::string::npos) << console;
    // A connection that cannot be made ends only the attempt; the frames go on.
    size_t failed = console.find("Host_Error: CL_Connect: connect failed\n");
    EXPECT_NE(failed, std::string::npos) << console;
    EXPECT_NE(console.find("alive", failed), std::string::npos) << console;
    std::string config = base.read("marvolen/config.cfg");
    EXPECT_NE(config.find("_cl_name \"player\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("_cl_color \"0\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("cl_forwardspeed \"200\"\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("cl_movespeedkey"), std::string::npos) << config;
}

// The generated demo game, as loose files: its program puts a walking player on the spawn spot
// of "box" and "start".
class DemoGame : public EngineBase {
public:
    DemoGame() : EngineBase("demo") {}
};

// Lines that hold the command buffer for n frames: the sign-on and the movement take frames,
// not seconds.
std::string Frames(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += "wait\n";
    return text;
}

// The origins of every "edict" dump, in order.
std::vector<std::array<float, 3>> EdictOrigins(const std::string& console)
{
    std::vector<std::array<float, 3>> found;
    std::regex line("\norigin +'\\s*(-?[0-9.]+)\\s+(-?[0-9.]+)\\s+(-?[0-9.]+)'");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back({std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3])});
    return found;
}

// A listen game without pictures: the local client signs on over the loopback, walks forward
// while +forward is held, follows a level change, and disconnects.
TEST(ClientEngine, ListenGameSignsOnMovesAndChangesLevel)
{
    DemoGame game;
    game.write("kv1/listen.cfg", Frames(30) + "mapname\nstatus\nedict 1\n+forward\n" + Frames(40) + "-forward\nwait\nedict 1\n" +
                                     "entities\nchangelevel start\n" + Frames(30) + "mapname\nentities\ndisconnect\n" +
                                     "wait\nstatus\ntoggleconsole\ncondump\nquit\n");
    RunResult run = RunEngine({"-basedir", game.base(), "-window", "-console", "-nolan", "+map", "box", "+exec",
                               "listen.cfg"},
                              "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = game.read("marvolen/condump.txt");

    // Signed on: the client holds the world and the player.
    EXPECT_NE(console.find("\"mapname\" is \"box\"\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  0:maps/box.bsp: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("  1:progs/player.mdl: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("players: 1 active (1 max)\n"), std::string::npos) << console;

    // The moves reached the server: the player's edict went forward (along +x at yaw 0).
    std::vector<std::array<float, 3>> origins = EdictOrigins(console);
    ASSERT_EQ(origins.size(), 2u) << console;
    EXPECT_EQ(origins[0][0], 0.0f) << console;
    EXPECT_GT(origins[1][0], origins[0][0] + 16) << console;
    EXPECT_FLOAT_EQ(origins[1][1], origins[0][1]) << console;

    // The level change ran the sign-on again.
    EXPECT_NE(console.find("\"mapname\" is \"start\"\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  0:maps/start.bsp: 0"), std::string::npos) << console;
    // Disconnecting shut the local server: nothing is left to ask.
    EXPECT_NE(console.find("Can't \"status\", not connected\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("Host_Error"), std::string::npos) << console;
}

// A client in one process connects over UDP to a dedicated server in another, signs on and
// leaves; the server sees it come and go.
TEST(ClientEngine, ConnectOverUdpToADedicatedServer)
{
    DemoGame game;
    int server_port = FreeUdpPort();
    int client_port = FreeUdpPort();
    while (client_port == server_port) client_port = FreeUdpPort();

    EngineProcess server({"-dedicated", "2", "-ip", "127.0.0.1", "-port", std::to_string(server_port), "-basedir",
                          game.base(), "+map", "box", "+echo", "serverready"});
    ASSERT_TRUE(server.WaitFor("serverready", 60)) << server.out();

    // The quotes keep the ':' of the address inside one word.
    game.write("kv1/join.cfg", "connect \"127.0.0.1:" + std::to_string(server_port) + "\"\n" + Frames(40) +
                                   "entities\nviewpos\ndisconnect\nwait\ntoggleconsole\ncondump\nquit\n");
    RunResult run = RunEngine({"-basedir", game.base(), "-window", "-console", "-ip", "127.0.0.1", "-port",
                               std::to_string(client_port), "+exec", "join.cfg"},
                              "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = game.read("marvolen/condump.txt");
    EXPECT_NE(console.find("Connection accepted\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  0:maps/box.bsp: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("  1:progs/player.mdl: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("Viewpos: (0 0 24) 0 0 0\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("Host_Error"), std::string::npos) << console;

    ASSERT_TRUE(server.WaitFor("Client player removed", 30)) << server.out();
    ASSERT_TRUE(server.Send("quit\n"));
    server.CloseInput();
    EXPECT_EQ(server.WaitExit(30), 0) << server.out();
    std::string log = server.out();
    EXPECT_NE(log.find("player entered the game"), std::string::npos) << log;
}

}  // namespace
