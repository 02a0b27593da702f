// A dedicated server on the demo game, driven from its standard input as an operator would.
#include "tests/e2e/e2e.h"
#include "tests/net/net_fixture.h"
#include "tools/lib/bsp.h"
#include "tools/lib/bytes.h"
#include "tools/lib/demo.h"

#include <csignal>
#include <memory>

namespace {

const char* const kReady = "========Brume Initialized=========\n";
// Printed once the level is up, with developer set.
const char* const kSpawned = "Server spawned.\n";
// The crate at rest on the floor of the first room.
const char* const kCrateLanded = "origin         '  0.0 100.0   0.0'\n";

TEST(DedicatedDemo, SpawnsAndAnswersStatusAndEdict)
{
    DemoBase base;
    EngineProcess server(base.Dedicated({"+developer", "1", "+map", "start"}));
    ASSERT_TRUE(server.WaitFor(kSpawned, 30)) << server.out();
    const double spawned = E2eNow();
    const std::string& out = server.out();
    EXPECT_LT(out.find(kReady), out.find("SpawnServer: start\n")) << out;

    size_t from = out.size();
    ASSERT_TRUE(server.Send("status\n"));
    ASSERT_TRUE(server.WaitFor("players: 0 active (2 max)\n", 2, from)) << out.substr(from);
    EXPECT_NE(out.find("map:     start\n", from), std::string::npos) << out.substr(from);

    // The crate falls from 120 units up; within two seconds of the spawn it lies on the floor.
    std::string crate;
    while (E2eNow() - spawned < 2.0) {
        from = out.size();
        ASSERT_TRUE(server.Send("edict 3\n"));
        ASSERT_TRUE(server.WaitFor("EDICT 3:\n", 1, from)) << out.substr(from);
        server.WaitFor("\n\n", 0.5, out.find("EDICT 3:\n", from));
        crate = EdictBlock(out, 3, from);
        if (crate.find(kCrateLanded) != std::string::npos) break;
        server.Drain(0.05);
    }
    EXPECT_NE(crate.find("classname      misc_crate\n"), std::string::npos) << crate;
    EXPECT_NE(crate.find(kCrateLanded), std::string::npos) << crate;
    EXPECT_NE(crate.find("flags          512.0\n"), std::string::npos) << crate;  // on ground
    EXPECT_EQ(crate.find("velocity"), std::string::npos) << crate;

    from = out.size();
    ASSERT_TRUE(server.Send("edict 4\n"));
    ASSERT_TRUE(server.WaitFor("touch          door_touch()\n", 2, from)) << out.substr(from);
    EXPECT_NE(EdictBlock(out, 4, from).find("classname      func_door\n"), std::string::npos) << out.substr(from);

    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(10), 0) << out;
}

TEST(DedicatedDemo, ClosedInputNeitherEndsNorSpins)
{
    DemoBase base;
    EngineProcess server(base.Dedicated({"+developer", "1", "+map", "start"}));
    ASSERT_TRUE(server.WaitFor(kSpawned, 30)) << server.out();
    server.CloseInput();
    const double cpu_before = server.CpuSeconds();
    const double start = E2eNow();
    server.Drain(1.0);
    const double wall = E2eNow() - start;
    EXPECT_TRUE(server.Running()) << server.out();
    // Serving frames costs a little; a loop polling the closed input would use the whole second.
    EXPECT_LT(server.CpuSeconds() - cpu_before, 0.5 * wall) << "CPU seconds over " << wall << " s";
}

// A console reader that goes away (a pipe to a pager that was quit) leaves the game running:
// the prints that follow meet a broken pipe, and a later quit still ends it normally.
TEST(DedicatedDemo, AnOutputReaderGoingAwayLeavesTheServerRunning)
{
    DemoBase base;
    EngineProcess server(base.Dedicated({"+developer", "1", "+map", "start"}));
    ASSERT_TRUE(server.WaitFor(kSpawned, 30)) << server.out();
    server.CloseOutput();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(server.Send("status\n"));
        usleep(200000);
    }
    EXPECT_TRUE(server.Running());
    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(10), 0);
}

TEST(DedicatedDemo, QuitEndsWithinAFrame)
{
    DemoBase base;
    EngineProcess server(base.Dedicated({"+developer", "1", "+map", "start"}));
    ASSERT_TRUE(server.WaitFor(kSpawned, 30)) << server.out();
    server.Drain(0.2);
    const double sent = E2eNow();
    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(10), 0) << server.out();
    // A frame of the dedicated server is sys_ticrate (0.05 s); the shutdown itself is short.
    EXPECT_LT(E2eNow() - sent, 0.5);
}

TEST(DedicatedDemo, CorruptedLumpSizeEndsAtOnce)
{
    DemoBase base;
    gen::Bytes map = gen::Bsp_Write(gen::Bsp_Build(gen::Demo_MapDesc()));
    // One byte more than a whole number of planes.
    gen::SetI32(map, 4 + 8 * gen::kLumpPlanes + 4, static_cast<std::int32_t>(gen::Bsp_LumpLength(map, gen::kLumpPlanes) + 1));
    base.write("kv1/maps/bad.bsp", map);
    const char* const text = "MOD_LoadBmodel: funny lump size in maps/bad.bsp";

    // Whether nothing is typed or the input is gone, the error ends the program at once.
    for (bool close_input : {true, false}) {
        SCOPED_TRACE(close_input ? "input closed" : "input open");
        const double start = E2eNow();
        EngineProcess server(base.Dedicated({"+map", "bad"}));
        if (close_input) server.CloseInput();
        EXPECT_EQ(server.WaitExit(10), 1) << server.out();
        EXPECT_LT(E2eNow() - start, 2.0);
        EXPECT_NE(server.out().find(text), std::string::npos) << server.out();
    }
}

// A map whose planes hold huge normals is refused at load with the plane it names. The server
// goes on without a level (and, as without one, answers no browser): its console still takes
// the next map, and then it answers.
TEST(DedicatedDemo, AMapWithBrokenPlanesIsRefusedAndTheServerGoesOn)
{
    DemoBase base;
    gen::Bytes map = gen::Bsp_Write(gen::Bsp_Build(gen::Demo_MapDesc()));
    const size_t plane = gen::Bsp_LumpOffset(map, gen::kLumpPlanes) + 20 * 2;
    gen::SetF32(map, plane, -8.59e9f);
    gen::SetF32(map, plane + 8, 3.21e38f);
    base.write("kv1/maps/bad.bsp", map);
    const int port = FreeUdpPort();
    EngineProcess server({"-dedicated", "2", "-ip", "127.0.0.1", "-port", std::to_string(port), "-basedir",
                          base.base(), "+developer", "1", "+map", "bad"});
    ASSERT_TRUE(server.WaitFor("Mod_LoadPlanes: bad plane 2 in maps/bad.bsp\n", 30)) << server.out();
    ASSERT_TRUE(server.WaitFor("Couldn't spawn server maps/bad.bsp\n", 10)) << server.out();
    ASSERT_TRUE(server.Send("map start\n"));
    ASSERT_TRUE(server.WaitFor(kSpawned, 30)) << server.out();
    const ServerInfo info = QueryServerInfo(port, 5);
    EXPECT_TRUE(info.answered) << server.out();
    EXPECT_EQ(info.map, "start");
    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(10), 0) << server.out();
}

// Each server owns its port and its folder; both answer a browser on their own port with their
// own state, and neither's files reach the other's tree.
TEST(DedicatedDemo, TwoServersSideBySide)
{
    struct Server {
        DemoBase base;
        int port = FreeUdpPort();
        std::unique_ptr<EngineProcess> engine;
    };
    Server servers[2];
    const char* const maps[2] = {"start", "small"};
    servers[1].base.write("kv1/maps/small.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(256, 256, 128, 29))));
    for (int i = 0; i < 2; ++i) {
        Server& s = servers[i];
        s.engine = std::make_unique<EngineProcess>(std::vector<std::string>{
            "-dedicated", std::to_string(2 + i), "-ip", "127.0.0.1", "-port", std::to_string(s.port), "-basedir",
            s.base.base(), "-condebug", "+developer", "1", "+map", maps[i]});
    }
    for (int i = 0; i < 2; ++i) {
        Server& s = servers[i];
        ASSERT_TRUE(s.engine->WaitFor(kSpawned, 30)) << s.engine->out();
        const ServerInfo info = QueryServerInfo(s.port, 5);
        ASSERT_TRUE(info.answered) << s.engine->out();
        EXPECT_EQ(info.address, "127.0.0.1:" + std::to_string(s.port));
        EXPECT_EQ(info.map, maps[i]);
        EXPECT_EQ(info.players, 0);
        EXPECT_EQ(info.max_players, 2 + i);
    }
    for (Server& s : servers) ASSERT_TRUE(s.engine->Send("quit\n"));
    for (int i = 0; i < 2; ++i) {
        Server& s = servers[i];
        EXPECT_EQ(s.engine->WaitExit(10), 0) << s.engine->out();
        const std::string log = s.base.read("marvolen/bconsole.log");
        EXPECT_NE(log.find(std::string("SpawnServer: ") + maps[i] + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(std::string("SpawnServer: ") + maps[1 - i] + "\n"), std::string::npos) << log;
    }
}

}  // namespace

// An operator's typo in a level name is refused while the level and its players carry on: a
// client connected over UDP from another process still gets what the server sends.
TEST(DedicatedDemo, AMissingLevelKeepsTheRunningOneAndAStopTellsItsPlayers)
{
    DemoBase server_base;
    DemoBase client_base;
    const std::string port = std::to_string(FreeUdpPort());
    EngineProcess server(
        {"-dedicated", "2", "-basedir", server_base.base(), "-ip", "127.0.0.1", "-port", port, "+map", "start"});
    ASSERT_TRUE(server.WaitFor(kReady, 30)) << server.out();
    // The client names the server's port with its own -port, as the join hint says.
    WriteAutoexec(client_base, {"developer 1", "connect 127.0.0.1"});
    EngineProcess client(Windowed(client_base, {"-ip", "127.0.0.1", "-port", port}), kHeadless);

    const std::string& out = server.out();
    ASSERT_TRUE(WaitForStatus(server, "players: 1 active", 30)) << out;

    for (const char* typo : {"map nosuch\n", "changelevel nosuch\n"}) {
        SCOPED_TRACE(typo);
        const size_t from = out.size();
        ASSERT_TRUE(server.Send(typo));
        ASSERT_TRUE(server.Send("status\n"));
        ASSERT_TRUE(server.WaitFor("players: 1 active (2 max)\n", 5, from)) << out.substr(from);
        EXPECT_NE(out.find("Couldn't spawn server nosuch.bsp\n", from), std::string::npos) << out.substr(from);
        EXPECT_NE(out.find("map:     start\n", from), std::string::npos) << out.substr(from);
    }
    // A print reaches players who have entered the game: the client may still be signing on
    // on a loaded machine, so the line is said again until it arrives.
    std::string log;
    for (double until = E2eNow() + 60, next_say = 0; E2eNow() < until; server.Drain(0.1)) {
        if (E2eNow() >= next_say) {
            ASSERT_TRUE(server.Send("say still here\n"));
            next_say = E2eNow() + 2;
        }
        log = client_base.exists("marvolen/bconsole.log") ? client_base.read("marvolen/bconsole.log") : "";
        if (log.find("still here") != std::string::npos) break;
    }
    EXPECT_NE(log.find("still here"), std::string::npos) << log;

    // A stop from outside ends the server as `quit` does: its client is told.
    kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.WaitExit(10), 0) << out;
    for (double until = E2eNow() + 20; E2eNow() < until; server.Drain(0.1)) {
        log = client_base.read("marvolen/bconsole.log");
        if (log.find("Server disconnected") != std::string::npos) break;
    }
    EXPECT_NE(log.find("Host_EndGame: Server disconnected\n"), std::string::npos) << log;
}

// A new operator's first start is quiet, also in a folder where a listen game already saved
// its settings (the client's variables are known to a dedicated server, unused).
TEST(DedicatedDemo, StartsQuietlyAfterAListenGameSavedItsSettings)
{
    DemoBase base;
    WriteAutoexec(base, {"sensitivity 7", "toggleconsole", "quit"});
    RunResult listen = RunEngine(Windowed(base, {"-nolan"}), "", 60.0, kHeadless);
    ASSERT_EQ(listen.status, 0) << listen.out << listen.err;
    ASSERT_NE(base.read("marvolen/config.cfg").find("sensitivity \"7\""), std::string::npos);
    base.write("kv1/autoexec.cfg", "");

    RunResult run = RunEngine(base.Dedicated({"+map", "start"}), "quit\n", 60.0);
    EXPECT_EQ(run.status, 0) << run.out;
    for (const char* noise : {"variable gamedir not found", "couldn't exec default.cfg", "Unknown command"})
        EXPECT_EQ(run.out.find(noise), std::string::npos) << noise << "\n" << run.out;
}
