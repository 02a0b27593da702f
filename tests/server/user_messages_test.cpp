// What the server reads from its clients: string commands through the allowed list, moves,
// malformed messages, and when the players' movement runs.
#include "tests/server/sv_main_harness.h"

#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/keys.h"
#include "core/sys.h"
#include "server/sv_main.h"
#include "server/sv_user.h"
#include "server/world.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The test program with a ClientDisconnect that counts its calls.
std::string UserProgram()
{
    std::string source = kServerTestProgram;
    const std::string plain = ".func ClientDisconnect\n.end\n";
    const size_t at = source.find(plain);
    EXPECT_NE(at, std::string::npos);
    source.replace(at, plain.size(),
                   ".global float disconnects\n"
                   ".func ClientDisconnect\n"
                   "    ADD_F disconnects, #1, disconnects\n"
                   ".end\n");
    return source;
}

// A message as a client writes it.
struct ClientMessage {
    std::vector<uint8_t> bytes;
    ClientMessage& Byte(int value)
    {
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    ClientMessage& Short(int value) { return Byte(value & 0xff).Byte((value >> 8) & 0xff); }
    ClientMessage& Float(float value)
    {
        uint32_t word;
        std::memcpy(&word, &value, 4);
        for (int i = 0; i < 4; i++) Byte(static_cast<int>(word >> (8 * i)));
        return *this;
    }
    ClientMessage& String(const std::string& text)
    {
        for (char c : text) Byte(c);
        return Byte(0);
    }
    ClientMessage& Command(const std::string& text) { return Byte(clc_stringcmd).String(text); }
    // A move with one-byte angles.
    ClientMessage& Move(float stamp, int pitch, int yaw, int roll, int forward, int side, int up, int buttons, int impulse)
    {
        Byte(clc_move).Float(stamp).Byte(pitch).Byte(yaw).Byte(roll);
        return Short(forward).Short(side).Short(up).Byte(buttons).Byte(impulse);
    }
};

class input : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        saved_destination_ = Keys_Destination;
        saved_dedicated_ = System_Dedicated;
        saved_impaim_ = impaim.value;
    }
    void TearDown() override
    {
        Keys_Destination = saved_destination_;
        System_Dedicated = saved_dedicated_;
        impaim.value = saved_impaim_;
        server_current_client = nullptr;
        ServerTest::TearDown();
    }

    // A level with `count` players named "player", "player2" ..., connected and spawned.
    void Connect(int count)
    {
        SetMaxClients(count);
        StartLevelWithoutMap(UserProgram());
        for (int i = 0; i < count; i++) connections_[i] = QueueConnection(("10.0.0." + std::to_string(i + 1)).c_str());
        {
            ConsoleCapture quiet;
            Host_CheckForNewClients();
        }
        for (int i = 0; i < count; i++) {
            ClientSlot& slot = Slot(i);
            ASSERT_TRUE(slot.active);
            COM_CopyString(slot.name, i ? ("player" + std::to_string(i + 1)).c_str() : "player");
            slot.spawned = 1;
            slot.send_signon = 0;
            slot.message.cursize = 0;
            slot.edict->v->health = 100;
        }
    }
    ClientSlot& Slot(int i) { return server_session.clients[i]; }
    void Send(int i, const ClientMessage& message) { Deliver(connections_[i], message.bytes); }

    // Reads slot i's messages as the frame does; true when the client may stay.
    bool Read(int i)
    {
        server_current_client = &Slot(i);
        return SV_ReadClientMessage();
    }

    bsocket* connections_[MAX_SCOREBOARD] = {};

private:
    KeyDestination saved_destination_ = KEYDEST_GAME;
    bool saved_dedicated_ = false;
    float saved_impaim_ = 0;
};

// The first word names the command, whole and in any case; a prefix or a longer word is
// refused, so a client never reaches an operator's "kick_all" or a "say_x" variable.
TEST_F(input, filter)
{
    Connect(1);
    struct Case {
        const char* line;
        const char* runs;  // the command the executor is handed, or null when refused
    } cases[] = {
        {"status", "status"},
        {"STATUS", "STATUS"},
        {"Status", "Status"},
        {"say hello there", "say"},
        {"  kick 2", "kick"},
        {"\"name\" Ranger", "name"},
        {"say_team go", "say_team"},
        {"prespawn", "prespawn"},
        {"bcexec x", "bcexec"},
        {"stat", nullptr},
        {"statusx", nullptr},
        {"map other", nullptr},
        {"say_x 1", nullptr},
        {"godmode", nullptr},
        {"godmode_alias", nullptr},
        {"kick_all", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"\nstatus", nullptr},
        {"// status", nullptr},
    };
    for (const Case& c : cases) {
        Cmd_SplitLine("");
        DeveloperScope developer;
        ConsoleCapture capture;
        Send(0, ClientMessage().Command(c.line));
        EXPECT_TRUE(Read(0)) << c.line;
        const bool refused = capture.contains(std::string("player tried to ") + c.line + "\n");
        if (c.runs) {
            EXPECT_FALSE(refused) << c.line;
            ASSERT_GE(Cmd_ArgumentCount(), 1) << c.line;
            EXPECT_STREQ(Cmd_Argument(0), c.runs);
        } else {
            EXPECT_TRUE(refused) << c.line << ": " << capture.text();
            EXPECT_EQ(Cmd_ArgumentCount(), 0) << c.line;
        }
    }
    // The refused map line changed nothing.
    EXPECT_STREQ(server_level.name, "hand");
    EXPECT_TRUE(server_level.active);

    // Without the developer setting a refused line is silent, and reading goes on after it.
    {
        ConsoleCapture capture;
        Cmd_SplitLine("");
        Send(0, ClientMessage().Command("map other").Command("status"));
        EXPECT_TRUE(Read(0));
        EXPECT_FALSE(capture.contains("tried to"));
        EXPECT_STREQ(Cmd_Argument(0), "status");
    }
}

// An allowed name that is not a registered command (there is no "ban" command) never reaches
// the operator's alias of that name.
TEST_F(input, filter_registered_commands_only)
{
    Connect(1);
    {
        ConsoleCapture quiet;
        Cmd_ExecuteLine("alias ban \"echo alias ran\"", CMD_SOURCE_LOCAL);
    }
    ConsoleCapture capture;
    Send(0, ClientMessage().Command("ban someone"));
    EXPECT_TRUE(Read(0));
    Cbuf_ExecutePending();
    EXPECT_TRUE(capture.contains("Unknown command \"ban\"\n")) << capture.text();
    EXPECT_FALSE(capture.contains("alias ran"));
    Cmd_ExecuteLine("unalias ban", CMD_SOURCE_LOCAL);
}

TEST_F(input, move)
{
    Connect(1);
    ClientSlot& slot = Slot(0);
    EntityFields* v = slot.edict->v;
    server_level.time = 2.0;

    // A no-op first, then the move.
    System_Dedicated = true;
    testing::internal::CaptureStdout();
    Send(0, ClientMessage().Byte(clc_nop).Move(1.75f, 0, 64, 0, 200, -100, 50, 3, 7));
    EXPECT_TRUE(Read(0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "clc_nop\n");
    EXPECT_FLOAT_EQ(v->v_angle[0], 0);
    EXPECT_FLOAT_EQ(v->v_angle[1], 90);
    EXPECT_FLOAT_EQ(v->v_angle[2], 0);
    EXPECT_EQ(slot.cmd.forwardmove, 200);
    EXPECT_EQ(slot.cmd.sidemove, -100);
    EXPECT_EQ(slot.cmd.upmove, 50);
    EXPECT_EQ(v->button0, 1);
    EXPECT_EQ(v->button2, 1);
    EXPECT_EQ(v->impulse, 7);
    EXPECT_EQ(slot.num_pings, 1);
    EXPECT_FLOAT_EQ(slot.ping_times[0], 0.25f);

    // Impulse 0 keeps the last one; released buttons clear their fields; angles wrap negative.
    Send(0, ClientMessage().Move(1.5f, 224, 192, 0, 0, 0, 0, 2, 0));
    EXPECT_TRUE(Read(0));
    EXPECT_EQ(v->impulse, 7);
    EXPECT_EQ(v->button0, 0);
    EXPECT_EQ(v->button2, 1);
    EXPECT_FLOAT_EQ(v->v_angle[0], -45);
    EXPECT_FLOAT_EQ(v->v_angle[1], -90);
    Send(0, ClientMessage().Move(1.5f, 0, 0, 0, 0, 0, 0, 1, 0));
    EXPECT_TRUE(Read(0));
    EXPECT_EQ(v->button0, 1);
    EXPECT_EQ(v->button2, 0);

    // With impaim the angles are floats.
    impaim.value = 1;
    ClientMessage precise;
    precise.Byte(clc_move).Float(2).Float(10.5f).Float(200.25f).Float(-3).Short(1).Short(2).Short(3).Byte(0).Byte(0);
    Send(0, precise);
    EXPECT_TRUE(Read(0));
    EXPECT_FLOAT_EQ(v->v_angle[0], 10.5f);
    EXPECT_FLOAT_EQ(v->v_angle[1], 200.25f);
    EXPECT_FLOAT_EQ(v->v_angle[2], -3);
    EXPECT_EQ(slot.cmd.forwardmove, 1);
    EXPECT_EQ(slot.cmd.upmove, 3);
    // A float angle that is no number keeps the last one; the rest of the move is taken.
    ClientMessage lost;
    lost.Byte(clc_move).Float(2).Float(std::nanf("")).Float(INFINITY).Float(5).Short(4).Short(0).Short(0).Byte(0).Byte(0);
    Send(0, lost);
    EXPECT_TRUE(Read(0));
    EXPECT_FLOAT_EQ(v->v_angle[0], 10.5f);
    EXPECT_FLOAT_EQ(v->v_angle[1], 200.25f);
    EXPECT_FLOAT_EQ(v->v_angle[2], 5);
    EXPECT_EQ(slot.cmd.forwardmove, 4);
    impaim.value = 0;

    // The ping ring keeps the last 16: the 17th overwrites the first.
    slot.num_pings = 0;
    for (int i = 0; i < 17; i++) {
        Send(0, ClientMessage().Move(2.0f - 0.01f * static_cast<float>(i), 0, 0, 0, 0, 0, 0, 0, 0));
        EXPECT_TRUE(Read(0));
    }
    EXPECT_EQ(slot.num_pings, 17);
    EXPECT_NEAR(slot.ping_times[0], 0.16, 1e-5);
    EXPECT_NEAR(slot.ping_times[1], 0.01, 1e-5);
    EXPECT_NEAR(slot.ping_times[15], 0.15, 1e-5);
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// However many string commands and no-ops a client sends in one frame, the frame runs a bounded
// number of its commands and prints one line per message of no-ops, so a flood from one
// machine cannot hold the server; the client stays, and its next frame runs commands again.
TEST_F(input, flood_is_bounded_per_frame)
{
    Connect(1);
    System_Dedicated = true;
    ClientMessage burst;
    for (int i = 0; i < 2000; i++) burst.Byte(clc_nop);
    for (int i = 0; i < 1000; i++) burst.Command("ban");
    {
        ConsoleCapture capture;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 4; i++) Send(0, burst);
        EXPECT_TRUE(Read(0));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Occurrences(out, "clc_nop\n"), 4u);
        EXPECT_EQ(Occurrences(capture.text(), "Unknown command \"ban\"\n"), static_cast<size_t>(SV_MAX_COMMANDS_PER_FRAME));
    }
    System_Dedicated = false;
    ConsoleCapture capture;
    Send(0, ClientMessage().Command("ban"));
    EXPECT_TRUE(Read(0));
    EXPECT_TRUE(capture.contains("Unknown command \"ban\"\n"));
}

// Whatever a client sends wrong, that client is dropped the normal way (the game hears of its
// disconnect) and the others carry on.
TEST_F(input, bad)
{
    struct Case {
        const char* what;
        ClientMessage message;
        bool failure;  // the read itself fails
        const char* print;
    };
    std::vector<Case> cases = {
        {"unknown command", ClientMessage().Byte(9), false, "SV_ReadClientMessage: unknown command char, val 9\n"},
        {"command 0", ClientMessage().Byte(0), false, "SV_ReadClientMessage: unknown command char, val 0\n"},
        {"negative command", ClientMessage().Byte(0xfe), false, "SV_ReadClientMessage: unknown command char, val -2\n"},
        {"truncated move", ClientMessage().Byte(clc_move).Float(1).Byte(10).Byte(64), false,
         "SV_ReadClientMessage: badread\n"},
        {"move without impulse", ClientMessage().Move(1, 10, 64, 0, 300, 0, 0, 1, 5), false, "SV_ReadClientMessage: badread\n"},
        {"unterminated string command", ClientMessage().Byte(clc_stringcmd).Byte('s').Byte('a'), false,
         "SV_ReadClientMessage: badread\n"},
        {"failed read", ClientMessage(), true, "SV_ReadClientMessage: NET_GetMessage failed\n"},
        {"disconnect", ClientMessage().Byte(clc_disconnect), false, ""},
    };
    cases[4].message.bytes.pop_back();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connect(2);
        EntityFields* v = Slot(0).edict->v;
        if (c.failure)
            DeliverFailure(connections_[0]);
        else
            Send(0, c.message);
        Send(1, ClientMessage().Move(1, 0, 64, 0, 100, 0, 0, 0, 0));

        System_Dedicated = true;
        testing::internal::CaptureStdout();
        SV_ProcessClients();
        const std::string out = testing::internal::GetCapturedStdout();
        System_Dedicated = false;

        EXPECT_EQ(out, std::string(c.print) + "Client player removed\n");
        EXPECT_FALSE(Slot(0).active);
        EXPECT_EQ(Global("disconnects"), 1);
        // A move cut short is not half taken.
        EXPECT_EQ(v->v_angle[1], 0);
        EXPECT_EQ(v->button0, 0);
        EXPECT_EQ(Slot(0).num_pings, 0);
        EXPECT_EQ(Slot(0).cmd.forwardmove, 0);
        // The other player's move was read after the drop.
        EXPECT_TRUE(Slot(1).active);
        EXPECT_EQ(Slot(1).cmd.forwardmove, 100);
        EXPECT_TRUE(server_level.active);
        TearDown();
        SetUp();
    }

    // A client still signing on is dropped without the game hearing of it.
    Connect(1);
    Slot(0).spawned = 0;
    Send(0, ClientMessage().Byte(9));
    SV_ProcessClients();
    EXPECT_FALSE(Slot(0).active);
    EXPECT_EQ(Global("disconnects"), 0);
}

// A single-player game holds the player still while the console or a menu has the keys; a
// game with more slots does not, and a paused server moves nobody.
TEST_F(input, pause)
{
    struct Case {
        int clients;
        KeyDestination keys;
        bool paused;
        bool moves;
    } cases[] = {
        {1, KEYDEST_GAME, false, true},  {1, KEYDEST_CONSOLE, false, false}, {1, KEYDEST_MENU, false, false},
        {2, KEYDEST_CONSOLE, false, true}, {1, KEYDEST_GAME, true, false},  {2, KEYDEST_GAME, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients << " clients, keys " << c.keys << (c.paused ? ", paused" : ""));
        Connect(c.clients);
        Keys_Destination = c.keys;
        server_level.paused = c.paused;
        for (int i = 0; i < c.clients; i++) {
            Slot(i).edict->v->movetype = MOVETYPE_NOCLIP;
            Send(i, ClientMessage().Move(1, 0, 0, 0, 100, 0, 0, 0, 0));
        }
        SV_ProcessClients();
        for (int i = 0; i < c.clients; i++) EXPECT_EQ(Slot(i).edict->v->velocity[0], c.moves ? 100 : 0) << i;
        TearDown();
        SetUp();
    }
}

// A client that is not in the game yet keeps no move.
TEST_F(input, unspawned_move_cleared)
{
    Connect(1);
    Slot(0).spawned = 0;
    Slot(0).edict->v->movetype = MOVETYPE_NOCLIP;
    Send(0, ClientMessage().Move(1, 0, 0, 0, 100, 20, 30, 0, 0));
    SV_ProcessClients();
    EXPECT_EQ(Slot(0).cmd.forwardmove, 0);
    EXPECT_EQ(Slot(0).cmd.sidemove, 0);
    EXPECT_EQ(Slot(0).cmd.upmove, 0);
    EXPECT_EQ(Slot(0).edict->v->velocity[0], 0);
    EXPECT_TRUE(Slot(0).active);
}

}  // namespace
