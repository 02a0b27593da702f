// Host player commands run locally and as clients' string commands on a generated room.
#include "tests/host/host_harness.h"

#include "client/cl_main.h"
#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "net/net.h"
#include "platform/clock.h"
#include "server/sv_main.h"
#include "server/sv_user.h"

#include <gmock/gmock.h>

#include <cstring>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class HostCommands : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE(SpawnRoom());
    }
    Edict* Player(int slot) { return Slot(slot).edict; }
    std::vector<std::string> Reliable()
    {
        std::vector<std::string> records = Decode(server_level.reliable_datagram);
        SZ_Reset(&server_level.reliable_datagram);
        return records;
    }
    // Lets this machine's client forward lines: connected with an empty reliable message.
    void ConnectLocalClient()
    {
        client_session.state = CL_STATE_CONNECTED;
        client_session.message = SizeBuf{0, 0, client_buffer_, sizeof(client_buffer_), 0};
    }
    // The string commands the local client forwarded.
    std::vector<std::string> Forwarded()
    {
        std::vector<std::string> lines;
        const SizeBuf& m = client_session.message;
        for (int at = 0; at < m.cursize;) {
            EXPECT_EQ(m.data[at], clc_stringcmd);
            const char* text = reinterpret_cast<const char*>(m.data + at + 1);
            lines.emplace_back(text);
            at += 2 + static_cast<int>(strlen(text));
        }
        return lines;
    }
    unsigned char client_buffer_[1024];
};

TEST_F(HostCommands, StatusListsEachSlotWithItsConnectTime)
{
    SetMaxClients(2);
    JoinPlayers(1);
    Platform_UseFakeClock(500ull * PLATFORM_COUNTER_FREQUENCY);
    Slot(0).netconnection->connect_time = NET_Now() - 60.0;
    client_session.state = CL_STATE_DEDICATED;
    const std::string out = Local("status");
    Platform_UseRealClock();
    EXPECT_EQ(out,
              "host:    UNNAMED\nversion: 1.09\nmap:     hostbox\nplayers: 1 active (2 max)\n\n"
              "#1  P1                  0   0:01:00\n   10.0.0.1:26000\n");
}

// A player signing on in a departed player's slot has no score yet: the body left there still
// holds the old player's frags until the newcomer spawns.
TEST_F(HostCommands, StatusListsANewcomerWithoutTheLastPlayersFrags)
{
    SetMaxClients(2);
    JoinPlayers(2);
    EDICT_NUM(2)->v->frags = 9;
    server_current_client = &Slot(1);
    Host_RemoveClient(false);
    AttachPlayers(1);
    ASSERT_STREQ(Slot(1).name, "unconnected");
    client_session.state = CL_STATE_DEDICATED;
    EXPECT_THAT(Local("status"), HasSubstr("#2  unconnected         0 "));
    NetPlayerInfo info{};
    NET_Server().slot_player(1, &info);
    EXPECT_EQ(info.frags, 0);
}

TEST_F(HostCommands, StatusAndPingFromAClientAnswerThatClient)
{
    SetMaxClients(2);
    JoinPlayers(2);
    for (float& ping : Slot(1).ping_times) ping = 0.05f;
    FromClient(0, "status");
    std::vector<std::string> records = TakeMessages(0);
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[0], "print:host:    UNNAMED\n");
    EXPECT_EQ(records.back(), "print:   10.0.0.2:26000\n");
    FromClient(0, "ping");
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:Client ping times:\n", "print:   0 P1\n", "print:  50 P2\n"));
    EXPECT_TRUE(TakeMessages(1).empty());
}

// A move's time stamp is the client's own: one far from the server's clock, or not a number,
// must still give a ping line, not a conversion beyond what a whole number holds.
TEST_F(HostCommands, PingSurvivesAClientsWildMoveTimeStamps)
{
    SetMaxClients(2);
    JoinPlayers(2);
    const struct {
        uint32_t stamp_bits;
        const char* line;
    } cases[] = {
        {0x7149f2cau, "print:-2147483648 P2\n"},  // 1e30: a ping of minus 1e30 seconds
        {0xf149f2cau, "print:2147483647 P2\n"},   // -1e30
        {0x7fc00000u, "print:   0 P2\n"},         // not a number
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> move = {clc_move};
        for (int i = 0; i < 4; ++i) move.push_back(static_cast<uint8_t>(c.stamp_bits >> (8 * i)));
        move.insert(move.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        Deliver(Slot(1).netconnection, move);
        server_current_client = &Slot(1);
        ASSERT_TRUE(SV_ReadClientMessage()) << c.line;
        FromClient(0, "ping");
        EXPECT_THAT(TakeMessages(0), ElementsAre("print:Client ping times:\n", "print:   0 P1\n", c.line));
        for (float& ping : Slot(1).ping_times) ping = 0;
    }
}

TEST_F(HostCommands, NameIsCutAndAnnounced)
{
    SetMaxClients(2);
    JoinPlayers(1);
    EXPECT_EQ(FromClient(0, "name Abcdefghijklmnopqrst"), "P1 renamed to Abcdefghijklmno\n");
    EXPECT_STREQ(Slot(0).name, "Abcdefghijklmno");
    EXPECT_STREQ(PR_GetString(Player(0)->v->netname), "Abcdefghijklmno");
    EXPECT_THAT(TakeMessages(0), ElementsAre("name:0:Abcdefghijklmno"));
    // Several words make one name.
    const string_t first_value = Player(0)->v->netname;
    FromClient(0, "name big bad wolf");
    EXPECT_STREQ(Slot(0).name, "big bad wolf");
    // A rename reads through the same value: renames take no more string space.
    EXPECT_EQ(Player(0)->v->netname, first_value);
    EXPECT_STREQ(PR_GetString(Player(0)->v->netname), "big bad wolf");

    // Locally: the variable changes; the line goes to a server only when connected.
    EXPECT_THAT(Local("name"), HasSubstr("\"name\" is \"player\""));
    Local("name Local");
    EXPECT_STREQ(cl_name.string, "Local");
    ConnectLocalClient();
    Local("name Other");
    EXPECT_STREQ(cl_name.string, "Other");
    EXPECT_THAT(Forwarded(), ElementsAre("name Other"));
}

TEST_F(HostCommands, ColorSetsTheSlotAndTheTeam)
{
    SetMaxClients(2);
    JoinPlayers(1);
    FromClient(0, "color 15 2");
    EXPECT_EQ(Slot(0).colors, 210);
    EXPECT_EQ(Player(0)->v->team, 3.0f);
    EXPECT_THAT(TakeMessages(0), ElementsAre("colors:0:210"));

    Local("color 7");
    EXPECT_EQ(cl_color.value, 119.0f);
    EXPECT_EQ(Local("color"), "\"color\" is \"7 7\"\ncolor <0-13> [0-13]\n");
}

TEST_F(HostCommands, SayCutsTheTextAndReachesSpawnedClients)
{
    SetMaxClients(3);
    JoinPlayers(3);
    Slot(2).spawned = 0;
    FromClient(0, "say " + std::string(300, 'x'));
    const std::string expected = "print:\x01P1: " + std::string(254 - 5, 'x') + "\n";
    EXPECT_THAT(TakeMessages(0), ElementsAre(expected));
    EXPECT_THAT(TakeMessages(1), ElementsAre(expected));
    EXPECT_TRUE(TakeMessages(2).empty());

    // The quotes around the text go; a lone quote leaves nothing to say.
    FromClient(0, "say \"hi there\"");
    EXPECT_THAT(TakeMessages(1), ElementsAre("print:\x01P1: hi there\n"));
    for (const char* line : {"say \"", "say", "say_team \""}) {
        FromClient(0, line);
        EXPECT_TRUE(TakeMessages(1).empty()) << line;
    }
}

TEST_F(HostCommands, SayTeamReachesOnlyTheTeamWithTeamplay)
{
    SetMaxClients(3);
    JoinPlayers(3);
    {
        ConsoleCapture quiet;
        Cvar_Set("teamplay", "1");
    }
    for (int i = 0; i < 3; i++) TakeMessages(i);
    Player(0)->v->team = 2;
    Player(1)->v->team = 2;
    Player(2)->v->team = 5;
    FromClient(0, "say_team go");
    EXPECT_THAT(TakeMessages(1), ElementsAre("print:\x01P1: go\n"));
    EXPECT_TRUE(TakeMessages(2).empty());
    FromClient(0, "say go");
    EXPECT_EQ(TakeMessages(2).size(), 1u);
}

TEST_F(HostCommands, SayFromTheDedicatedConsoleSpeaksAsTheServer)
{
    SetMaxClients(2);
    JoinPlayers(1);
    client_session.state = CL_STATE_DEDICATED;
    Local("say_team hello");
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:\x01<UNNAMED> hello\n"));
    // With a client the line goes to the server it is connected to.
    ConnectLocalClient();
    Local("say hello");
    EXPECT_THAT(Forwarded(), ElementsAre("say hello"));
    EXPECT_TRUE(TakeMessages(0).empty());
}

TEST_F(HostCommands, TellReachesTheNamedPlayerOnly)
{
    SetMaxClients(3);
    JoinPlayers(3);
    FromClient(0, "tell p2 meet me");
    EXPECT_THAT(TakeMessages(1), ElementsAre("print:P1: p2 meet me\n"));
    EXPECT_TRUE(TakeMessages(2).empty());
    FromClient(0, "tell p2");
    EXPECT_TRUE(TakeMessages(1).empty());
}

TEST_F(HostCommands, KickByNumberWithAReason)
{
    SetMaxClients(4);
    JoinPlayers(4);
    client_session.state = CL_STATE_DEDICATED;
    bsocket* connection = Slot(2).netconnection;
    Local("kick # 3 bye now");
    const std::vector<std::vector<uint8_t>> sent = SentTo(connection);
    ASSERT_FALSE(sent.empty());
    EXPECT_THAT(Decode(sent.back()), ElementsAre("print:Kicked by Console: bye now\n", "disconnect"));
    EXPECT_FALSE(Slot(2).active);
    EXPECT_EQ(Global("disconnects"), 1.0f);
    EXPECT_THAT(TakeMessages(0), ElementsAre("name:2:", "frags:2:0", "colors:2:0"));

    // An inactive or out-of-range number (one at the int limits too) and an unknown name do nothing.
    for (const char* line : {"kick # 3", "kick # 9", "kick # 0", "kick # -1", "kick # 2147483648", "kick nobody"}) {
        Local(line);
        EXPECT_TRUE(TakeMessages(0).empty()) << line;
    }
    EXPECT_EQ(Global("disconnects"), 1.0f);
}

TEST_F(HostCommands, KickByNameFromAClientOrThisMachine)
{
    SetMaxClients(3);
    JoinPlayers(3);
    // A client names the kicker; the kicker cannot kick itself.
    FromClient(0, "kick p1");
    EXPECT_TRUE(Slot(0).active);
    bsocket* second = Slot(1).netconnection;
    FromClient(0, "kick P2");
    EXPECT_THAT(Decode(SentTo(second).back()), ElementsAre("print:Kicked by P1\n", "disconnect"));
    EXPECT_FALSE(Slot(1).active);

    // From this machine's console there is no kicker slot; the name is the local player's.
    bsocket* third = Slot(2).netconnection;
    TakeMessages(2);
    server_current_client = &Slot(2);
    Local("kick P3 go away");
    EXPECT_THAT(Decode(SentTo(third).back()), ElementsAre("print:Kicked by player: go away\n", "disconnect"));
    EXPECT_FALSE(Slot(2).active);
}

TEST_F(HostCommands, KickInDeathmatchIsRefusedToClients)
{
    SetMaxClients(2);
    JoinPlayers(2);
    pr_global_struct->deathmatch = 1;
    FromClient(0, "kick P2");
    EXPECT_TRUE(Slot(1).active);
}

struct CheatCase {
    const char* command;
    const char* on;
    const char* off;
    std::function<bool(Edict*)> is_on;
};

TEST_F(HostCommands, CheatsToggleOutsideDeathmatch)
{
    SetMaxClients(2);
    JoinPlayers(1);
    const CheatCase cases[] = {
        {"god", "godmode ON\n", "godmode OFF\n", [](Edict* e) { return (PR_FloatToInt(e->v->flags) & 64) != 0; }},
        {"notarget", "notarget ON\n", "notarget OFF\n",
         [](Edict* e) { return (PR_FloatToInt(e->v->flags) & 128) != 0; }},
        {"fly", "flymode ON\n", "flymode OFF\n", [](Edict* e) { return e->v->movetype == 5; }},
        {"noclip", "noclip ON\n", "noclip OFF\n", [](Edict* e) { return e->v->movetype == 8; }},
    };
    for (const CheatCase& c : cases) {
        FromClient(0, c.command);
        EXPECT_THAT(TakeMessages(0), ElementsAre(std::string("print:") + c.on)) << c.command;
        EXPECT_TRUE(c.is_on(Player(0))) << c.command;
        FromClient(0, c.command);
        EXPECT_THAT(TakeMessages(0), ElementsAre(std::string("print:") + c.off)) << c.command;
        EXPECT_FALSE(c.is_on(Player(0))) << c.command;
    }
    EXPECT_EQ(Player(0)->v->movetype, 3.0f);
    FromClient(0, "noclip");
    EXPECT_EQ(Host_NoclipAngleHack, 1);
    FromClient(0, "noclip");
    EXPECT_EQ(Host_NoclipAngleHack, 0);
    TakeMessages(0);

    pr_global_struct->deathmatch = 1;
    for (const CheatCase& c : cases) {
        FromClient(0, c.command);
        EXPECT_THAT(TakeMessages(0), ElementsAre()) << c.command;
        EXPECT_FALSE(c.is_on(Player(0))) << c.command;
    }
    // Typed here they go to the server.
    ConnectLocalClient();
    Local("god");
    EXPECT_THAT(Forwarded(), ElementsAre("god \n"));
}

TEST_F(HostCommands, KillRunsTheGameUnlessDead)
{
    SetMaxClients(2);
    JoinPlayers(1);
    FromClient(0, "kill");
    EXPECT_EQ(Global("kills"), 1.0f);
    Player(0)->v->health = 0;
    FromClient(0, "kill");
    EXPECT_EQ(Global("kills"), 1.0f);
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:Can't suicide -- allready dead!\n"));
}

TEST_F(HostCommands, PauseFollowsPausable)
{
    SetMaxClients(2);
    JoinPlayers(2);
    Cvar_Set("pausable", "0");
    FromClient(0, "pause");
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:Pause not allowed.\n"));
    EXPECT_FALSE(server_level.paused);

    Cvar_Set("pausable", "1");
    FromClient(0, "pause");
    EXPECT_TRUE(server_level.paused);
    EXPECT_THAT(TakeMessages(1), ElementsAre("print:P1 paused the game\n", "setpause:1"));
    FromClient(1, "pause");
    EXPECT_FALSE(server_level.paused);
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:P1 paused the game\n", "setpause:1",
                                             "print:P2 unpaused the game\n", "setpause:0"));
}

TEST_F(HostCommands, GiveSetsItemsAmmunitionAndHealth)
{
    SetMaxClients(2);
    JoinPlayers(1);
    EntityFields* v = Player(0)->v;
    v->items = 0;
    FromClient(0, "give 3");
    FromClient(0, "give 1");
    EXPECT_EQ(v->items, 2.0f);
    FromClient(0, "give s 20");
    FromClient(0, "give n 30");
    FromClient(0, "give r 4");
    FromClient(0, "give c 50");
    FromClient(0, "give h 75");
    EXPECT_EQ(v->ammo_shells, 20.0f);
    EXPECT_EQ(v->ammo_nails, 30.0f);
    EXPECT_EQ(v->ammo_rockets, 4.0f);
    EXPECT_EQ(v->ammo_cells, 50.0f);
    EXPECT_EQ(v->health, 75.0f);
    // Letters of the first mission pack do nothing without it.
    FromClient(0, "give l 9");
    EXPECT_EQ(v->ammo_nails, 30.0f);

    v->items = 0;
    COM_SardonyxEdition = 1;
    FromClient(0, "give 6a 99");
    EXPECT_EQ(v->items, 65536.0f);
    FromClient(0, "give 9");
    FromClient(0, "give 0");
    COM_SardonyxEdition = 0;
    EXPECT_EQ(PR_FloatToInt(v->items), 65536 | (1 << 23) | 128);

    pr_global_struct->deathmatch = 1;
    FromClient(0, "give h 5");
    EXPECT_EQ(v->health, 75.0f);
}

TEST_F(HostCommands, BcexecOnlyForTheLocalDeveloper)
{
    SetMaxClients(2);
    JoinPlayers(1);
    FromClient(0, "bcexec myfunc");
    EXPECT_EQ(Global("bc"), 0.0f);
    Cvar_Set("developer", "1");
    EXPECT_EQ(FromClient(0, "bcexec nosuch"), "bad function\n");
    EXPECT_EQ(FromClient(0, "bcexec"), "bad function\n");
    EXPECT_EQ(FromClient(0, "bcexec \"\""), "bad function\n");
    EXPECT_TRUE(server_level.active);
    FromClient(0, "bcexec myfunc");
    EXPECT_EQ(Global("bc"), 1.0f);
    // A player from another machine may not run program functions.
    Slot(0).netconnection->driver = 1;
    FromClient(0, "bcexec myfunc");
    Slot(0).netconnection->driver = 0;
    Cvar_Set("developer", "0");
    EXPECT_EQ(Global("bc"), 1.0f);
}

}  // namespace

// Renames, colours, pauses and chat reach every client; a client may send any number of them,
// frame after frame, more than the shared broadcast buffer and the other players' messages
// hold, and the server and the other players must go on.
TEST_F(HostCommands, BurstsOfChangesFromOneClient)
{
    SetMaxClients(2);
    JoinPlayers(2);
    const std::string chat = "say " + std::string(240, 'z');
    const std::string tell = "tell P1 " + std::string(900, 'z');
    for (const char* line : {"name aaaaaaaaaaaaaaa", "color 1 1", "pause", chat.c_str(), tell.c_str()}) {
        std::vector<uint8_t> burst;
        while (burst.size() + strlen(line) + 2 < 8000) {
            burst.push_back(clc_stringcmd);
            burst.insert(burst.end(), line, line + strlen(line) + 1);
        }
        // Four messages a frame, in frames where no message leaves: more records than the
        // broadcast buffer's 8,000 bytes, and more text than a player's whole reliable message.
        for (int frame = 0; frame < 200; ++frame) {
            for (int i = 0; i < 4; ++i) Deliver(Slot(1).netconnection, burst);
            server_current_client = &Slot(1);
            ASSERT_TRUE(SV_ReadClientMessage()) << line;
            EXPECT_EQ(server_level.reliable_datagram.cursize, 0) << line;
        }
        // What did not fit is left out; nobody's message overflowed, so nobody is dropped.
        EXPECT_GT(Slot(0).message.cursize, 0) << line;
        for (int slot : {0, 1}) {
            EXPECT_FALSE(Slot(slot).message.overflowed) << line << " " << slot;
            // The server's own traffic still finds room beside it.
            EXPECT_LE(Slot(slot).message.cursize, Slot(slot).message.maxsize / 2) << line << " " << slot;
        }
        TakeMessages(0);
        TakeMessages(1);
    }
    EXPECT_STREQ(Slot(1).name, "aaaaaaaaaaaaaaa");
    EXPECT_EQ(Slot(1).colors, 17);

    // Once the messages have gone, the players hear the next line again.
    FromClient(1, "say again");
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:\x01" "aaaaaaaaaaaaaaa: again\n"));
}
