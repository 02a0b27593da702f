// Level, connection and sign-on commands on a generated room.
#include "tests/host/host_harness.h"

#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "core/cvar.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "platform/clock.h"
#include "renderer/gl_screenshot.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/sv_user.h"

#include <gmock/gmock.h>

#include <cstring>

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class HostLevel : public HostTest {
protected:
    // Attaches one client (server information sent) without running its sign-on.
    void AttachOne()
    {
        SetMaxClients(2);
        AttachPlayers(1);
    }
    // Runs the host program with `added` after its line `after`, the declarations `builtin` first.
    void UseProgramAdding(const std::string& builtin, const std::string& after, const std::string& added)
    {
        std::string program = builtin + kHostProgram;
        program.replace(program.find(after), after.size(), after + added);
        WriteProgram(program);
        Remount();
    }
    // Attaches the player at this machine, on the loopback, into the first free slot.
    void AttachThisMachine()
    {
        Loop_ResetForTests();
        ASSERT_NE(Loop_Connect("local"), nullptr);
        const auto accept = net_drivers[0].AcceptConnection;
        net_drivers[0].AcceptConnection = Loop_AcceptConnection;
        {
            ConsoleCapture quiet;
            Host_CheckForNewClients();
        }
        net_drivers[0].AcceptConnection = accept;
    }
    // Runs the host program with `call` added to its disconnect function, which needs `builtin`.
    void UseProgramCallingOnLeave(const std::string& builtin, const std::string& call)
    {
        UseProgramAdding(builtin, "ADD_F disconnects, #1, disconnects\n", call);
    }
};

// A client may send spawn again and again before it begins, and each one runs the game's
// connect function, whose greeting goes to every player. However many arrive, frame after
// frame, the other players' messages keep room for the server's own traffic and nobody
// overflows.
TEST_F(HostLevel, RepeatedSpawnsOverflowNobody)
{
    UseProgramAdding(".builtin bprint 23\n", "ADD_F connects, #1, connects\n",
                     "    CALL bprint, \"P2 entered the game\\n\"\n");
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    Slot(1).spawned = 0;
    TakeMessages(0);
    client_session.state = CL_STATE_DEDICATED;  // the game's prints go to the players

    std::vector<uint8_t> burst;
    while (burst.size() + 8 < 8000) {
        burst.push_back(clc_stringcmd);
        for (char c : std::string("spawn")) burst.push_back(static_cast<uint8_t>(c));
        burst.push_back(0);
    }
    {
        ConsoleCapture quiet;
        // Frames in which the other player's link takes nothing away.
        for (int frame = 0; frame < 200; ++frame) {
            Deliver(Slot(1).netconnection, burst);
            server_current_client = &Slot(1);
            ASSERT_TRUE(SV_ReadClientMessage());
        }
    }
    EXPECT_GT(Global("connects"), 10000.0f);
    EXPECT_FALSE(Slot(0).message.overflowed);
    EXPECT_LE(Slot(0).message.cursize, Slot(0).message.maxsize / 2);
    const std::vector<std::string> records = TakeMessages(0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), "print:P2 entered the game\n");
}

TEST_F(HostLevel, MapSpawnsTheLevelAndConnectsTheLocalClient)
{
    EXPECT_THAT(Local("map hostbox hard"), HasSubstr(""));
    ASSERT_TRUE(server_level.active);
    EXPECT_STREQ(server_level.name, "hostbox");
    EXPECT_STREQ(client_session.map_command, "map hostbox hard \n");
    EXPECT_STREQ(client_session.spawn_parameters, "hard ");
    EXPECT_THAT(connects_, ElementsAre("local"));
    EXPECT_EQ(client_session.state, CL_STATE_CONNECTED);
    EXPECT_EQ(client_session.signon, 0);
    EXPECT_EQ(server_session.serverflags, 0);
}

TEST_F(HostLevel, MapOfAMissingLevelKeepsTheRunningLevel)
{
    ASSERT_TRUE(SpawnRoom());
    const std::string running = server_level.name;
    EXPECT_THAT(Local("map nosuch"), HasSubstr("Couldn't spawn server nosuch.bsp\n"));
    EXPECT_TRUE(server_level.active);
    EXPECT_EQ(server_level.name, running);
    EXPECT_TRUE(connects_.empty());
    // From a client the command does nothing; a dedicated server does not connect.
    ASSERT_TRUE(SpawnRoom());
    FromClient(0, "map nosuch");
    EXPECT_TRUE(server_level.active);
    client_session.state = CL_STATE_DEDICATED;
    Local("map hostbox");
    EXPECT_TRUE(server_level.active);
    EXPECT_TRUE(connects_.empty());
}

TEST_F(HostLevel, ConnectionsThatNeverSpawnAreDroppedAfterTheTimeLimit)
{
    if (!Cvar_Lookup(sv_connecttimeout.name)) Cvar_RegisterVariable(&sv_connecttimeout);
    Cvar_Set("sv_connecttimeout", "30");
    SetMaxClients(4);
    ASSERT_TRUE(SpawnRoom());
    AttachPlayers(3);
    FromClient(0, "spawn");
    FromClient(0, "begin");
    ASSERT_TRUE(Slot(0).spawned);
    auto age = [&](double seconds) {
        for (int i = 0; i < 3; ++i)
            if (Slot(i).netconnection) Slot(i).netconnection->connect_time -= seconds;
        ConsoleCapture quiet;
        SV_ProcessClients();
    };
    age(29);
    EXPECT_TRUE(Slot(1).active && Slot(2).active);
    age(2);
    EXPECT_TRUE(Slot(0).active);  // spawned players stay, however long ago they came
    EXPECT_FALSE(Slot(1).active);
    EXPECT_FALSE(Slot(2).active);
}

TEST_F(HostLevel, ThePlayerAtThisMachineIsNeverDroppedForATakingLongSignOn)
{
    if (!Cvar_Lookup(sv_connecttimeout.name)) Cvar_RegisterVariable(&sv_connecttimeout);
    Cvar_Set("sv_connecttimeout", "30");
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    AttachThisMachine();
    ASSERT_TRUE(Slot(0).active);
    ASSERT_TRUE(Loop_IsServerEnd(Slot(0).netconnection));
    Slot(0).netconnection->connect_time -= 120;  // a very slow first load
    {
        ConsoleCapture quiet;
        SV_ProcessClients();
    }
    EXPECT_TRUE(Slot(0).active);
    Loop_ResetForTests();
}

// rotate90 (the cube screenshot's turn) turns the player at this machine, not the client the
// server happened to serve last: with a second player in the game that was theirs.
TEST_F(HostLevel, RotateTurnsThePlayerAtThisMachine)
{
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    AttachThisMachine();
    AttachPlayers(1);
    ASSERT_TRUE(Slot(1).active);
    ASSERT_TRUE(Loop_IsServerEnd(Slot(0).netconnection));
    ASSERT_FALSE(Loop_IsServerEnd(Slot(1).netconnection));
    server_current_client = &Slot(1);
    for (int turn = 0; turn < 5; ++turn) SCR_Rotate90_f();  // the fourth comes back to 0
    EXPECT_EQ(Slot(0).edict->v->v_angle[1], 90);
    EXPECT_EQ(Slot(0).edict->v->angles[1], 90);
    EXPECT_EQ(Slot(0).edict->v->fixangle, 1);
    EXPECT_EQ(Slot(1).edict->v->v_angle[1], 0);
    EXPECT_EQ(Slot(1).edict->v->fixangle, 0);

    // A game with no player here (the loopback gone) turns nobody.
    Loop_ResetForTests();
    ConsoleCapture capture;
    SCR_Rotate90_f();
    EXPECT_EQ(capture.text(), "rotate90: no local player\n");
    EXPECT_EQ(Slot(1).edict->v->v_angle[1], 0);
}

// Every level change sends the server information again and so clears each slot's spawned
// flag while its client signs on anew: players who came long ago are signing on again, not
// taking too long to connect.
TEST_F(HostLevel, PlayersWhoCameLongAgoStayThroughALevelChange)
{
    if (!Cvar_Lookup(sv_connecttimeout.name)) Cvar_RegisterVariable(&sv_connecttimeout);
    Cvar_Set("sv_connecttimeout", "30");
    SetMaxClients(4);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    for (int i = 0; i < 2; ++i) Slot(i).netconnection->connect_time -= 3600;
    ASSERT_TRUE(SpawnRoom());
    ASSERT_FALSE(Slot(0).spawned);
    {
        ConsoleCapture quiet;
        SV_ProcessClients();
    }
    EXPECT_TRUE(Slot(0).active && Slot(1).active);
    FromClient(0, "prespawn");
    FromClient(0, "spawn");
    FromClient(0, "begin");
    EXPECT_TRUE(Slot(0).spawned);
}

// A level change that fails once the old level is gone leaves the players attached to no
// level. The next map (after the player limit was lowered, too) ends their connections and
// frees their slots instead of keeping them for good.
TEST_F(HostLevel, PlayersLeftByAFailedLevelChangeAreFreedByTheNextMap)
{
    std::vector<uint8_t> old = gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(256, 256, 128, 29)));
    old[0] = 28;
    WriteFile("maps/oldbox.bsp", old);
    Remount();
    client_session.state = CL_STATE_DEDICATED;
    SetMaxClients(3);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(3);
    bsocket* connections[3] = {Slot(0).netconnection, Slot(1).netconnection, Slot(2).netconnection};
    EXPECT_THAT(Local("changelevel oldbox"), HasSubstr("Couldn't spawn server maps/oldbox.bsp\n"));
    ASSERT_FALSE(server_level.active);

    SetMaxClients(1);
    Local("map hostbox");
    ASSERT_TRUE(server_level.active);
    EXPECT_EQ(net_activeconnections, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(Slot(i).active) << i;
        EXPECT_TRUE(connections[i]->disconnected) << i;
    }
    AttachPlayers(1);
    EXPECT_EQ(net_activeconnections, 1);
}

// An error while the new level spawns leaves no level; the players of the old one are let go at
// once, told, rather than left attached to nothing.
TEST_F(HostLevel, AnErrorWhileTheNextLevelSpawnsLetsThePlayersGo)
{
    gen::MapDesc room = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddEntity(room, "info_player_start", {0, 0, 24});
    gen::Map_AddEntity(room, "door", {-64, 0, 24}, {{"think", "nosuchfunction"}});
    WriteMap("maps/badspawn.bsp", room);
    Remount();
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    bsocket* connections[2] = {Slot(0).netconnection, Slot(1).netconnection};
    for (int i = 0; i < 2; i++) TakeMessages(i);
    try {
        Local("changelevel badspawn");
        ADD_FAILURE() << "no error";
    } catch (const HostAbort& error) {
        EXPECT_EQ(error.text, "ED_ParseEdict: parse error");
    }
    ASSERT_FALSE(server_level.active);
    EXPECT_EQ(net_activeconnections, 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(Slot(i).active) << i;
        EXPECT_TRUE(connections[i]->disconnected) << i;
    }
    // The next level takes new players in the freed slots.
    ASSERT_TRUE(SpawnRoom());
    AttachPlayers(2);
    EXPECT_EQ(net_activeconnections, 2);
}

// A level whose spawn fails closes the files its program opened, as a level that ends does: what
// it wrote is on the disk while the engine waits at the console.
TEST_F(HostLevel, AnErrorWhileTheLevelSpawnsClosesTheProgramsFiles)
{
    UseProgramAdding(".builtin fopen 86\n.builtin fputs 89\n.global float spawnlog\n",
                     "    CALL precache_model, \"progs/player.mdl\"\n",
                     "    CALL fopen, \"spawn.log\", #2\n    STORE_F RET, spawnlog\n"
                     "    CALL fputs, spawnlog, \"spawned\\n\"\n    CALL0 $0\n");
    EXPECT_THROW(Local("map hostbox"), HostAbort);
    ASSERT_FALSE(server_level.active);
    EXPECT_EQ(ReadGameFile("spawn.log"), "spawned\n");
}

// A game program may remove a leaving player's entity; the next player in that slot still
// spawns into an entity in use (the physics and the world pass over free ones).
TEST_F(HostLevel, APlayerTakingASlotWhoseEntityWasRemovedSpawnsIntoUse)
{
    UseProgramCallingOnLeave(".builtin remove 15\n", "    CALL remove, self\n");
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(1);
    server_current_client = &Slot(0);
    Host_RemoveClient(false);
    ASSERT_EQ(Global("disconnects"), 1.0f);
    ASSERT_TRUE(EDICT_NUM(1)->free);

    AttachPlayers(1);
    FromClient(0, "spawn");
    EXPECT_EQ(Global("puts"), 2.0f);
    EXPECT_FALSE(EDICT_NUM(1)->free);
}

// The game hears of a leaving player exactly when it was told of the player: once the spawn
// has put it in, even when it leaves before its begin (a quit or a lost connection on the last
// step of the sign-on), and not when it leaves a new level before spawning there.
TEST_F(HostLevel, TheGameHearsOfALeaveOnlyForAPlayerItPutIn)
{
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    auto leave = [&] {
        server_current_client = &Slot(0);
        Host_RemoveClient(false);
        return Global("disconnects");
    };

    AttachPlayers(1);
    FromClient(0, "prespawn");
    EXPECT_EQ(leave(), 0.0f);  // before its spawn: never put in

    AttachPlayers(1);
    FromClient(0, "prespawn");
    FromClient(0, "spawn");
    ASSERT_EQ(Global("puts"), 1.0f);
    ASSERT_FALSE(Slot(0).spawned);
    EXPECT_EQ(leave(), 1.0f);  // between its spawn and its begin

    JoinPlayers(1);
    ASSERT_TRUE(SpawnRoom());  // the level changes under it
    FromClient(0, "prespawn");
    const float before = Global("disconnects");
    EXPECT_EQ(leave(), before);  // not yet put into the new level
}

// A level change carries on what each player in the game holds. A player still signing on has
// no player there: its slot's parameters stay as they are, not made from the entity a departed
// player left in that slot.
TEST_F(HostLevel, ALevelChangeCarriesOnlyThePlayersInTheGame)
{
    UseProgramAdding("", "STORE_F #42, parm1\n", "    LOAD_F self, health, parm2\n");
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    EDICT_NUM(1)->v->health = 55;
    EDICT_NUM(2)->v->health = 77;
    server_current_client = &Slot(1);
    Host_RemoveClient(false);
    AttachPlayers(1);
    ASSERT_TRUE(Slot(1).active);
    ASSERT_FALSE(Slot(1).spawned);
    client_session.state = CL_STATE_DEDICATED;

    Local("changelevel hostbox");
    ASSERT_TRUE(server_level.active);
    EXPECT_EQ(Slot(0).spawn_parms[0], 42.0f);
    EXPECT_EQ(Slot(0).spawn_parms[1], 55.0f);
    EXPECT_EQ(Slot(1).spawn_parms[0], 7.0f);  // its new parameters
    EXPECT_EQ(Slot(1).spawn_parms[1], 0.0f);

    // A second change before anyone spawned again keeps what the first one stored.
    Local("changelevel hostbox");
    EXPECT_EQ(Slot(0).spawn_parms[1], 55.0f);
    EXPECT_EQ(Slot(1).spawn_parms[0], 7.0f);
}

TEST_F(HostLevel, LongMapNamesAreRefusedBeforeAnythingStops)
{
    ASSERT_TRUE(SpawnRoom());
    const std::string long_name(70, 'a');
    for (const std::string& line : std::vector<std::string>{"map " + long_name, "changelevel " + long_name, "map " + std::string(64, 'b'),
                                    "map ../hostbox", "changelevel /etc/x"}) {
        const std::string out = Local(line);
        EXPECT_THAT(out, StartsWith(line.substr(0, line.find(' ')) + ": ")) << line;
        EXPECT_TRUE(server_level.active) << line;
        EXPECT_STREQ(server_level.name, "hostbox") << line;
    }
    // 63 characters fit the name field: the map is looked for (and not found).
    EXPECT_THAT(Local("map " + std::string(63, 'c')), HasSubstr("Couldn't spawn server"));
}

TEST_F(HostLevel, AVeryLongMapLineIsCutInTheMapString)
{
    std::string line = "map hostbox";
    while (line.size() < 1000) line += " word";
    Local(line);
    ASSERT_TRUE(server_level.active);
    const std::string text = client_session.map_command;
    EXPECT_EQ(text.size(), 254u);
    EXPECT_THAT(text, StartsWith("map hostbox word "));
    EXPECT_THAT(text, EndsWith("\n"));
}

TEST_F(HostLevel, ChangelevelKeepsThePlayersAndSendsTheLevelAgain)
{
    EXPECT_EQ(Local("changelevel"), "changelevel <levelname> : continue game on a new level\n");
    EXPECT_EQ(Local("changelevel hostbox"), "Only the server may changelevel\n");
    ASSERT_TRUE(SpawnRoom());
    client_session.demoplayback = 1;
    EXPECT_EQ(Local("changelevel hostbox"), "Only the server may changelevel\n");
    client_session.demoplayback = 0;

    SetMaxClients(2);
    JoinPlayers(1);
    client_session.state = CL_STATE_DEDICATED;
    bsocket* connection = Slot(0).netconnection;
    Local("changelevel hostbox");
    ASSERT_TRUE(server_level.active);
    EXPECT_TRUE(Slot(0).active);
    EXPECT_FALSE(Slot(0).spawned);
    // SetChangeParms ran for the slot and its result was kept.
    EXPECT_EQ(Slot(0).spawn_parms[0], 42.0f);
    EXPECT_NE(Bytes(Slot(0).message).find(static_cast<char>(svc_serverinfo)), std::string::npos);
    EXPECT_THAT(Decode(SentTo(connection).back()), ElementsAre("stufftext:reconnect\n"));
}

// A player whose connection falls silent for too long while the level change waits on it to
// take the reconnect loses that connection there; the player leaves the old level then, as a
// failed read would make it leave, and its slot no longer holds a connection the next
// newcomer is given.
TEST_F(HostLevel, APlayerWhoseConnectionTimesOutDuringALevelChangeLeavesThere)
{
    UseProgramCallingOnLeave(".builtin printall 23\n", "    CALL printall, \"gone\"\n");
    SetMaxClients(3);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    client_session.state = CL_STATE_DEDICATED;

    NetDriverTable silent = net_drivers[0];
    silent.CanSendReliable = [](bsocket*) { return false; };
    silent.GetMessage = [](bsocket*) {
        Platform_AdvanceFakeClock(PLATFORM_COUNTER_FREQUENCY / 10);
        return 0;
    };
    const NetDriverTable saved_row = net_drivers[1];
    const float saved_timeout = net_messagetimeout.value;
    net_drivers[1] = silent;
    net_messagetimeout.value = 300;
    Platform_UseFakeClock(1000ull * PLATFORM_COUNTER_FREQUENCY);
    bsocket* lost = Slot(1).netconnection;
    lost->driver = 1;
    lost->last_message_time = NET_Now() - 299;

    Local("changelevel hostbox");
    const bool closed = lost->disconnected;
    bsocket* next = NET_AllocBSocket();
    Platform_UseRealClock();
    net_drivers[1] = saved_row;
    net_messagetimeout.value = saved_timeout;

    ASSERT_TRUE(server_level.active);
    ASSERT_TRUE(closed);
    EXPECT_EQ(next, lost);  // the closed connection is the first the pool hands out again
    EXPECT_FALSE(Slot(1).active);
    EXPECT_EQ(Slot(1).netconnection, nullptr);
    EXPECT_EQ(net_activeconnections, 1);
    // The old level's game heard of it and the player who stays was told, before the new
    // level's server information.
    ASSERT_TRUE(Slot(0).active);
    EXPECT_THAT(TakeMessages(0), testing::IsSupersetOf({"print:gone", "name:1:", "frags:1:0", "colors:1:0"}));
}

// Stands in for the datagram driver under one player's connection: its reads give what `read`
// returns, its sends succeed and its reliable message is acknowledged once `acked` says so.
struct ScriptedConnection {
    ScriptedConnection(bsocket* conn, int (*read)(bsocket*), bool (*acked)(bsocket*))
    {
        NetDriverTable scripted = net_drivers[0];
        scripted.CanSendReliable = acked;
        scripted.SendMessage = [](bsocket*, SizeBuf*) { return 1; };
        scripted.Close = [](bsocket*) {};
        scripted.GetMessage = read;
        net_message = SizeBuf{0, 0, received, sizeof(received), 0};
        net_drivers[1] = scripted;
        conn->driver = 1;
    }
    ~ScriptedConnection() { net_drivers[1] = row, net_message = message; }
    NetDriverTable row = net_drivers[1];
    SizeBuf message = net_message;
    uint8_t received[64];
};

// A player who quits while the level change waits on its acknowledgement of the reconnect:
// its disconnect arrives in that wait, which reads only to let the acknowledgement in. The
// next read still sees it, so the player leaves at once rather than holding the slot until
// its connection times out.
TEST_F(HostLevel, APlayerWhoQuitsWhileALevelChangeWaitsOnItLeavesAtOnce)
{
    SetMaxClients(3);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    client_session.state = CL_STATE_DEDICATED;

    static int reads;
    reads = 0;
    bsocket* leaving = Slot(1).netconnection;
    ScriptedConnection quitting(
        leaving,
        [](bsocket*) {
            if (reads++) return 0;
            // The acknowledgement and, right behind it, the quitting client's disconnect.
            SZ_Reset(&net_message);
            Message_WriteByte(&net_message, clc_disconnect);
            return 2;
        },
        [](bsocket*) { return reads > 0; });

    Local("changelevel hostbox");
    ASSERT_TRUE(server_level.active);
    ASSERT_EQ(reads, 1);  // read once, inside the level change's wait
    ASSERT_TRUE(Slot(1).active);
    {
        ConsoleCapture quiet;
        SV_ProcessClients();
    }
    const bool closed = leaving->disconnected;

    EXPECT_FALSE(Slot(1).active);
    EXPECT_TRUE(closed);
    EXPECT_EQ(net_activeconnections, 1);
    EXPECT_TRUE(Slot(0).active);
}

// What a player sends while that wait goes on: two commands (reliable, one at a time) between
// its moves. Both commands come out of the next reads, in order, and of the moves the latest.
TEST_F(HostLevel, EveryCommandAPlayerSendsWhileALevelChangeWaitsOnItIsKept)
{
    SetMaxClients(3);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(2);
    client_session.state = CL_STATE_DEDICATED;

    // Kind and first byte of what each read of the wait finds.
    static const std::vector<std::pair<int, int>> sent = {{1, 'a'}, {2, 'm'}, {1, 'b'}, {2, 'n'}};
    static size_t reads;
    reads = 0;
    bsocket* player = Slot(1).netconnection;
    ScriptedConnection talking(
        player,
        [](bsocket*) {
            if (reads >= sent.size()) return 0;
            const auto [kind, byte] = sent[reads++];
            SZ_Reset(&net_message);
            Message_WriteByte(&net_message, byte);
            return kind;
        },
        [](bsocket*) { return reads >= sent.size(); });

    Local("changelevel hostbox");
    ASSERT_TRUE(server_level.active);
    ASSERT_EQ(reads, sent.size());
    std::vector<std::pair<int, int>> read;
    for (int kind; (kind = NET_GetMessage(player)) > 0;) read.emplace_back(kind, net_message.data[0]);
    EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{1, 'a'}, {1, 'b'}, {2, 'n'}}));
}

// Two level changes in a row, the second before the client has begun the first: the client
// must get one server information, the second level's, or its sign-on sees stage 1 twice and
// its game ends. What a player in the game was sent before the first change still reaches it.
TEST_F(HostLevel, ALevelChangeBeforeTheClientBeganTheLastOneSendsOneServerInformation)
{
    SetMaxClients(2);
    ASSERT_TRUE(SpawnRoom());
    JoinPlayers(1);
    client_session.state = CL_STATE_DEDICATED;
    TakeMessages(0);
    Message_WriteByte(&Slot(0).message, svc_print);
    Message_WriteString(&Slot(0).message, "last words\n");
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };

    Local("changelevel hostbox");
    ASSERT_TRUE(server_level.active);
    std::string sent = Bytes(Slot(0).message);
    EXPECT_EQ(sent.find("last words\n"), 1u) << "the old level's print comes first";
    EXPECT_EQ(count(sent, "VERSION 1.09 SERVER"), 1u);

    for (const char* again : {"restart", "changelevel hostbox"}) {
        SCOPED_TRACE(again);
        Local(again);
        ASSERT_TRUE(server_level.active);
        sent = Bytes(Slot(0).message);
        EXPECT_EQ(count(sent, "VERSION 1.09 SERVER"), 1u);
        EXPECT_EQ(sent.find("last words"), std::string::npos);
    }
    // Once the client has begun, the next change again keeps what was sent to it.
    FromClient(0, "prespawn");
    FromClient(0, "spawn");
    FromClient(0, "begin");
    ASSERT_TRUE(Slot(0).spawned);
    ASSERT_NE(Bytes(Slot(0).message).find("Running Marvolen Server"), std::string::npos);
    Local("restart");
    sent = Bytes(Slot(0).message);
    EXPECT_NE(sent.find("Running Marvolen Server"), std::string::npos) << "the spawn's reply is kept";
    EXPECT_EQ(count(sent, "VERSION 1.09 SERVER"), 1u);
}

TEST_F(HostLevel, RestartRespawnsTheMapWithoutStoringParameters)
{
    Local("restart");
    EXPECT_FALSE(server_level.active);
    ASSERT_TRUE(SpawnRoom());
    SetMaxClients(2);
    JoinPlayers(1);
    client_session.state = CL_STATE_DEDICATED;
    Slot(0).spawn_parms[0] = 5;
    server_level.time = 40;
    Local("restart");
    ASSERT_TRUE(server_level.active);
    EXPECT_STREQ(server_level.name, "hostbox");
    EXPECT_LT(server_level.time, 40);
    EXPECT_EQ(Slot(0).spawn_parms[0], 5.0f);
    FromClient(0, "restart");
    EXPECT_TRUE(server_level.active);
}

TEST_F(HostLevel, ReconnectAndConnectStartTheSignOnOver)
{
    client_session.signon = 3;
    Local("reconnect");
    EXPECT_EQ(client_session.signon, 0);
    client_session.demonum = 2;
    Local("connect 10.1.1.1");
    EXPECT_THAT(connects_, ElementsAre("10.1.1.1"));
    EXPECT_EQ(client_session.state, CL_STATE_CONNECTED);
    EXPECT_EQ(client_session.demonum, -1);
}

TEST_F(HostLevel, PrespawnSpawnAndBeginFollowTheSignOn)
{
    ASSERT_TRUE(SpawnRoom());
    AttachOne();
    ClientSlot& slot = Slot(0);
    SZ_Reset(&slot.message);
    slot.send_signon = 0;
    const std::string signon = Bytes(server_level.signon);
    ASSERT_FALSE(signon.empty());

    FromClient(0, "prespawn");
    EXPECT_EQ(Bytes(slot.message), signon + static_cast<char>(svc_signonnum) + '\x02');
    EXPECT_TRUE(slot.send_signon);
    SZ_Reset(&slot.message);
    slot.send_signon = 0;

    COM_CopyString(slot.name, "Hero");
    slot.colors = 0x35;
    Edict* player = slot.edict;
    FromClient(0, "spawn");
    EXPECT_EQ(Global("connects"), 1.0f);
    EXPECT_EQ(Global("puts"), 1.0f);
    EXPECT_EQ(player->v->health, 100.0f);
    EXPECT_STREQ(PR_GetString(player->v->netname), "Hero");
    EXPECT_EQ(player->v->team, 6.0f);
    EXPECT_EQ(player->v->colormap, 1.0f);
    EXPECT_TRUE(slot.send_signon);

    const std::vector<std::string> records = Decode(slot.message);
    std::vector<std::string> expected = {"time:" + std::string(COM_FormatTemp("%g", server_level.time))};
    for (int i = 0; i < 2; i++) {
        expected.push_back("name:" + std::to_string(i) + ":" + Slot(i).name);
        expected.push_back("frags:" + std::to_string(i) + ":" + std::to_string(Slot(i).old_frags));
        expected.push_back("colors:" + std::to_string(i) + ":" + std::to_string(Slot(i).colors));
    }
    for (int i = 0; i < 64; i++) expected.push_back("lightstyle:" + std::to_string(i) + ":");
    for (int i = 11; i <= 14; i++) expected.push_back("stat:" + std::to_string(i) + ":0");
    expected.push_back("setangle:0:0:0");
    expected.push_back("?" + std::to_string(svc_clientdata));
    EXPECT_EQ(records, expected);
    const std::string stuff = "OnConnect;echo Running Marvolen Server;set level hostbox;exec maps/cfgs/hostbox.cfg\n";
    EXPECT_THAT(Bytes(slot.message),
                EndsWith(std::string{static_cast<char>(svc_signonnum), '\x03', static_cast<char>(svc_stufftext)} +
                         stuff + '\0'));

    EXPECT_FALSE(slot.spawned);
    FromClient(0, "begin");
    EXPECT_TRUE(slot.spawned);

    // Once spawned the sign-on commands are refused and answer nothing.
    SZ_Reset(&slot.message);
    EXPECT_EQ(FromClient(0, "prespawn"), "prespawn not valid -- allready spawned\n");
    EXPECT_EQ(FromClient(0, "spawn"), "Spawn not valid -- allready spawned\n");
    EXPECT_EQ(slot.message.cursize, 0);
    EXPECT_EQ(Global("connects"), 1.0f);
}

TEST_F(HostLevel, SpawnBeforePrespawnStillAnswers)
{
    ASSERT_TRUE(SpawnRoom());
    AttachOne();
    SZ_Reset(&Slot(0).message);
    FromClient(0, "spawn");
    EXPECT_THAT(Bytes(Slot(0).message), HasSubstr(std::string{static_cast<char>(svc_signonnum), '\x03'}));
    EXPECT_EQ(Global("puts"), 1.0f);
}

// A level change while a client signs on: its spawn and begin for the old level arrive after the
// new level's server information was queued. They must neither empty that message (the client
// would read the level state before the server information and end its game) nor spawn it.
TEST_F(HostLevel, SignOnRepliesForTheOldLevelWaitForTheNewPrespawn)
{
    ASSERT_TRUE(SpawnRoom());
    AttachOne();
    FromClient(0, "prespawn");
    ASSERT_TRUE(SpawnRoom());
    const std::string serverinfo = Bytes(Slot(0).message);
    ASSERT_NE(serverinfo.find(static_cast<char>(svc_serverinfo)), std::string::npos);
    for (const char* stale : {"spawn", "begin"}) {
        FromClient(0, stale);
        EXPECT_EQ(Bytes(Slot(0).message), serverinfo) << stale;
        EXPECT_FALSE(Slot(0).spawned) << stale;
    }
    FromClient(0, "prespawn");
    FromClient(0, "spawn");
    EXPECT_THAT(Bytes(Slot(0).message), HasSubstr(std::string{static_cast<char>(svc_signonnum), '\x03'}));
    FromClient(0, "begin");
    EXPECT_TRUE(Slot(0).spawned);
}

TEST_F(HostLevel, ALargeSignOnIsQueuedWhole)
{
    ASSERT_TRUE(SpawnRoom());
    AttachOne();
    SZ_Reset(&Slot(0).message);
    SizeBuf& signon = server_level.signon;
    SZ_Reset(&signon);
    const std::string filler(MAX_SIGNON - 8, static_cast<char>(svc_nop));
    SZ_AppendBytes(&signon, filler.data(), static_cast<int>(filler.size()));
    FromClient(0, "prespawn");
    EXPECT_FALSE(Slot(0).message.overflowed);
    EXPECT_EQ(Slot(0).message.cursize, MAX_SIGNON - 8 + 2);
}

TEST_F(HostLevel, SignOnCommandsAreRefusedFromTheConsole)
{
    ASSERT_TRUE(SpawnRoom());
    EXPECT_EQ(Local("prespawn"), "prespawn is not valid from the console\n");
    EXPECT_EQ(Local("spawn"), "spawn is not valid from the console\n");
    EXPECT_EQ(Local("begin"), "begin is not valid from the console\n");
}

}  // namespace
