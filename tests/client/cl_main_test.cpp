/*
 * Checks the client's level tables, console commands, sign-on, demo loop and network sending by
 * driving them from outside and comparing what they leave behind. Server messages go in through
 * Parse or the incoming queue of scripted_net, console lines through Run, and results are read
 * from client_level, client_session, the captured console text and the lists of sent messages.
 * Both suite names are aliases of one fixture, so the split is only by topic. Tests that need a
 * server call Connect first, and several empty the reliable message between steps because replies
 * pile up in it until they are sent.
 */
#include "tests/client/client_fixture.h"
#include "renderer/gl_screen.h"

#include "client/cl_parse.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/message.h"
#include "models/model.h"
#include "server/server.h"

#include <cstring>

using ClientState = ClientTest;
using ClientConnection = ClientTest;

TEST_F(ClientState, VariablesAreRegisteredInOrderWithTheirArchiveMarks)
{
    static const char* const expected[] = {
        "_cl_name", "_cl_color", "cl_upspeed", "cl_forwardspeed", "cl_backspeed", "cl_sidespeed",
        "cl_movespeedkey", "cl_yawspeed", "cl_pitchspeed", "cl_anglespeedkey", "cl_shownet", "cl_nolerp",
        "cl_grenclassic", "lookspring", "lookstrafe", "sensitivity", "in_mlook", "m_pitch", "m_yaw",
        "m_forward", "m_side", "autofovmax", "mod_predator", "r_efflies", "mod_hdigits", "mod_minimalsbar",
        "mod_noblendcenter", "mod_handicap", "mod_lsig", "mod_showbbox", "mod_showspeed", "mousehud",
        "centerprint_blend", "r_aspect", "r_cloudplane", "r_cloudimage", "r_cloudz", "r_cloudscale",
        "mod_focus", "mod_extendedparticle", "mod_showlight", "mod_lightmonsters", "r_autofluor",
        "mod_progs", "timedemo_profile"};
    std::vector<std::string> registered;  // newest first in the list
    // Inserting each name at the front turns the list back into registration order.
    for (Cvar* v = Cvar_First(); v; v = v->next) registered.insert(registered.begin(), v->name);
    std::vector<std::string> ours;
    // Only names from the expected table are kept, so variables registered by other modules cannot
    // disturb the comparison; the order still comes from the registrations.
    for (const auto& name : registered)
        for (const char* e : expected)
            if (name == e) ours.push_back(name);
    // Stops the test before the loop below could index past a shorter list. A new client variable
    // needs its name in the table and both 45s raised.
    ASSERT_EQ(ours.size(), 45u);
    for (size_t i = 0; i < 45; ++i) EXPECT_EQ(ours[i], expected[i]);

    EXPECT_STREQ(Cvar_GetString("_cl_name"), "player");
    EXPECT_EQ(Cvar_Lookup("_cl_name")->archive, 1);
    EXPECT_EQ(Cvar_Lookup("_cl_color")->archive, 1);
    EXPECT_EQ(Cvar_Lookup("cl_movespeedkey")->archive, 0);
    EXPECT_STREQ(Cvar_GetString("mod_progs"), "game.dat");
    for (const char* command : {"entities", "disconnect", "record", "stop", "playdemo", "timedemo", "fog",
                                "tracepos", "viewpos", "mapname", "+forward", "-button8", "impulse", "i"})
        EXPECT_TRUE(Cmd_IsCommand(command)) << command;
    // The overflow tests further down rely on this capacity: their commands are sized to exceed
    // 1,024 bytes.
    EXPECT_EQ(client_session.message.maxsize, 1024);
}

TEST_F(ClientState, EntitiesListsModelsFramesAndEmptyRecords)
{
    Model world{}, player{};
    strcpy(world.name, "maps/t1.bsp");
    strcpy(player.name, "progs/player.mdl");
    // The listing is bounded by this count, so it ends after entity 2, which has no model and
    // prints as EMPTY.
    client_level.num_entities = 3;
    client_entities[0].model = &world;
    client_entities[1].model = &player;
    client_entities[1].frame = 5;
    client_entities[1].origin[0] = 1.5f;
    client_entities[1].angles[1] = 90;
    std::string out = Run("entities\n");
    EXPECT_EQ(out,
              "  0:maps/t1.bsp: 0  (  0.0,  0.0,  0.0) [  0.0   0.0   0.0]\n"
              "  1:progs/player.mdl: 5  (  1.5,  0.0,  0.0) [  0.0  90.0   0.0]\n"
              "  2:EMPTY\n");
}

// The eighth value is the number that goes with the string in second place. The variable list
// links through each object's own next field, so these are static and outlive the test that
// registers them.
static Cvar test_fogenable = {"gl_fogenable", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0, nullptr};
static Cvar test_fogred = {"gl_fogred", const_cast<char*>("0.3"), 0, 0, 0, nullptr, 0, 0.3f, nullptr};
static Cvar test_foggreen = {"gl_foggreen", const_cast<char*>("0.3"), 0, 0, 0, nullptr, 0, 0.3f, nullptr};
static Cvar test_fogblue = {"gl_fogblue", const_cast<char*>("0.3"), 0, 0, 0, nullptr, 0, 0.3f, nullptr};
static Cvar test_theme = {"gl_themefolder", const_cast<char*>("theme"), 0, 0, 0, nullptr, 0, 0, nullptr};

static void RegisterRendererStandIns()
{
    for (Cvar* v : {&test_fogenable, &test_fogred, &test_foggreen, &test_fogblue, &test_theme})
        Cvar_RegisterVariable(v);
}

// Two numbers are given, so the third reads back as zero. Setting fog switches gl_fogenable from 0
// to 1 but must leave the colour variables at their "0.3".
TEST_F(ClientState, FogSetsOnlyTheValues)
{
    RegisterRendererStandIns();
    EXPECT_EQ(Run("fog 0.5 0.2\n"), "");
    EXPECT_EQ(Run("fog\n"), "\"fog\" is \"0.500000 0.200000 0.000000\"\n");
    EXPECT_EQ(Cvar_Lookup("gl_fogenable")->value, 1.0f);
    EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.3");
    EXPECT_STREQ(Cvar_GetString("gl_fogblue"), "0.3");
}

TEST_F(ClientState, MapNameWithoutAWorldAndWithShortNames)
{
    EXPECT_EQ(Run("mapname\n"), "\"mapname\" is \"\"\n");
    Model world{};
    client_level.worldmodel = &world;
    strcpy(world.name, "maps/t1.bsp");
    EXPECT_EQ(Run("mapname\n"), "\"mapname\" is \"t1\"\n");
    // Four characters are fewer than the "maps/" and ".bsp" that are taken off a normal name, so
    // cutting by fixed lengths would run outside the string; the result has to be empty.
    strcpy(world.name, "maps");
    EXPECT_EQ(Run("mapname\n"), "\"mapname\" is \"\"\n");
    EXPECT_EQ(Run("tracepos\n"), "");
}

// The position comes from the entity that viewentity selects, the angles from client_level.
// Fractions are cut toward zero: 10.7 gives 10, 45.9 gives 45, and -3.2 gives -3 where rounding
// down would give -4.
TEST_F(ClientState, ViewPosPrintsTheViewEntity)
{
    client_level.viewentity = 1;
    client_entities[1].origin[0] = 10.7f;
    client_entities[1].origin[2] = -3.2f;
    client_level.viewangles[1] = 45.9f;
    EXPECT_EQ(Run("viewpos\n"), "Viewpos: (10 0 -3) 0 45 0\n");
}

TEST_F(ClientState, LightsReuseTheirKeyThenAnExpiredSlotThenSlotZero)
{
    memset(client_dlights, 0, sizeof(client_dlights));
    client_level.time = 10;
    // With the time at 10, a die of 20 keeps each slot alive, so only the slots changed below can
    // be chosen by key or by expiry.
    for (auto& light : client_dlights) light.die = 20;
    client_dlights[7].key = 42;
    client_dlights[7].radius = 100;
    client_dlights[3].die = 5;  // expired

    DynamicLight* keyed = CL_NewDynamicLight(42);
    EXPECT_EQ(keyed, &client_dlights[7]);
    EXPECT_EQ(keyed->radius, 0);
    EXPECT_EQ(keyed->color[0], 1.0f);
    EXPECT_EQ(keyed->color[1], 0.5f);
    EXPECT_EQ(keyed->color[2], 0.25f);

    // A claimed light comes back reset, so its die is set again. Otherwise slot 7 could pass for
    // an expired one when the fallback to slot 0 is checked.
    client_dlights[7].die = 20;
    // Slot 0 also holds key 0 here. If key 0 were searched for like other keys, slot 0 would come
    // back instead of the expired slot 3.
    EXPECT_EQ(CL_NewDynamicLight(0), &client_dlights[3]);  // key 0 never takes a keyed slot
    client_dlights[3].die = 20;
    EXPECT_EQ(CL_NewDynamicLight(0), &client_dlights[0]);
    EXPECT_EQ(CL_NewDynamicLight(99), &client_dlights[0]);
    EXPECT_EQ(client_dlights[0].key, 99);
}

TEST_F(ClientState, FadeLowersRadiusByElapsedTimesDecayNotBelowZero)
{
    memset(client_dlights, 0, sizeof(client_dlights));
    client_level.oldtime = 1.0;
    client_level.time = 1.5;
    // The values after the origin are radius, die and decay, and the colour is last. Half a second
    // at decay 40 takes off 20: 100 becomes 80, and 10 would become -10 and stops at 0. The third
    // light's die of 1 lies before the time of 1.5.
    client_dlights[0] = {{0, 0, 0}, 100, 2, 40, 0, 0, {1, 1, 1}};
    client_dlights[1] = {{0, 0, 0}, 10, 2, 40, 0, 0, {1, 1, 1}};
    client_dlights[2] = {{0, 0, 0}, 100, 1, 40, 0, 0, {1, 1, 1}};  // expired: untouched
    CL_FadeDynamicLights();
    EXPECT_FLOAT_EQ(client_dlights[0].radius, 80);
    EXPECT_FLOAT_EQ(client_dlights[1].radius, 0);
    EXPECT_FLOAT_EQ(client_dlights[2].radius, 100);
}

TEST_F(ClientState, LevelClearLinksTheEfragsInOrderAndZeroesTheTables)
{
    client_entities[5].frame = 3;
    client_dlights[9].radius = 4;
    client_lightstyles[2].length = 3;
    client_level.stats[0] = 50;
    // A byte left waiting shows that the reset also empties the reliable message, so replies for
    // the new level must be queued after CL_ResetLevelState.
    Message_WriteByte(&client_session.message, 1);
    CL_ResetLevelState();
    EXPECT_EQ(client_entities[5].frame, 0);
    EXPECT_EQ(client_dlights[9].radius, 0);
    EXPECT_EQ(client_lightstyles[2].length, 0);
    EXPECT_EQ(client_level.stats[0], 0);
    EXPECT_EQ(client_session.message.cursize, 0);
    Efrag* e = client_level.free_efrags;
    // The assertion runs before the step to entnext, so a list that is too short fails here
    // instead of following a null pointer.
    for (int i = 0; i < CL_MAX_EFRAGS; ++i, e = e->entnext) ASSERT_EQ(e, &client_efrags[i]);
    EXPECT_EQ(e, nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ClientConnection, SignOnRepliesAreExactStringCommands)
{
    Connect();
    // The colour packs two numbers as high and low four bits: 63 is 3 * 16 + 15, which the reply
    // spells out as "color 3 15".
    Cvar_Set("_cl_color", "63");
    strcpy(client_session.spawn_parameters, "skill 2");
    ASSERT_EQ(Parse(Bytes().byte(svc_signonnum).byte(1)), "");
    EXPECT_EQ(Reliable(), StringCommand("prespawn"));
    // Emptied so that the next comparison sees the reply to stage 2 alone.
    SZ_Reset(&client_session.message);

    ASSERT_EQ(Parse(Bytes().byte(svc_signonnum).byte(2)), "");
    std::vector<uint8_t> expected = StringCommand("name \"player\"\n");
    for (auto part : {StringCommand("color 3 15\n"), StringCommand("spawn skill 2")})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(Reliable(), expected);
    SZ_Reset(&client_session.message);

    ASSERT_EQ(Parse(Bytes().byte(svc_signonnum).byte(3)), "");
    EXPECT_EQ(Reliable(), StringCommand("begin"));
    // A stage has to be higher than the current one; a repeated 3 is an error and not a second
    // "begin".
    EXPECT_EQ(Parse(Bytes().byte(svc_signonnum).byte(3)), "Received signon 3 when at 3");
}

// A remote server's next level: its server information brings the stage back to 0 (no local
// server resets it), so the new sign-on starts over instead of being refused.
TEST_F(ClientConnection, RemoteLevelChangeSignsOnAgain)
{
    Connect();
    client_session.signon = 4;
    ASSERT_FALSE(server_level.active);
    // Both messages go through one parse, so the stage must already be 0 when the sign-on number
    // is read: 1 is no advance on 4.
    ASSERT_EQ(Parse(ServerInfo(1).byte(svc_signonnum).byte(1)), "");
    EXPECT_EQ(client_session.signon, 1);
    EXPECT_EQ(Reliable(), StringCommand("prespawn"));
}

TEST_F(ClientConnection, EachSignonStepStartsTheFrameRateCountOver)
{
    Connect();
    // CL_SignonStep acts on the stage already stored in the session, so it can be called here
    // without a server message.
    client_session.signon = 1;
    CL_SignonStep();
    EXPECT_EQ(SCR_FrameRate().count, 0);
}

TEST_F(ClientConnection, SpawnParametersThatCannotFitAreDroppedNotTheSpawn)
{
    Connect();
    // Leaving the last byte alone keeps the string terminated and gives the 2,047 characters named
    // in the warning, about twice what the reliable message holds.
    memset(client_session.spawn_parameters, 'x', sizeof(client_session.spawn_parameters) - 1);
    client_session.signon = 2;
    CL_SignonStep();
    EXPECT_TRUE(capture_.contains("Spawn parameters too long (2047 characters), not sent\n"));
    std::vector<uint8_t> reliable = Reliable();
    std::vector<uint8_t> tail = StringCommand("spawn ");
    ASSERT_GE(reliable.size(), tail.size());
    // Only the end is compared, because the name and colour commands come before the spawn command
    // in the same reply.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reliable.end() - static_cast<long>(tail.size())));
}

TEST_F(ClientConnection, RefusedConnectionIsAHostErrorAndLeavesTheClientDisconnected)
{
    scripted_net.refuse_connect = true;
    EXPECT_EQ(Catch([] { CL_EstablishConnection("local"); }), "CL_Connect: connect failed\n");
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
    scripted_net.refuse_connect = false;
    Connect();  // the next attempt works
}

TEST_F(ClientConnection, ReliableMessageWaitsWhileTheChannelIsBusyAndIsSentUnchanged)
{
    Connect();
    CL_SendStringCommand("say hello");
    scripted_net.can_send = false;
    {
        // The notice is checked with developer printing on; the inner block ends that before the
        // second write.
        DeveloperScope developer;
        CL_WriteToServer();
        EXPECT_TRUE(capture_.contains("CL_WriteToServer: can't send\n"));
    }
    EXPECT_TRUE(scripted_net.reliable_sent.empty());
    scripted_net.can_send = true;
    CL_WriteToServer();
    ASSERT_EQ(scripted_net.reliable_sent.size(), 1u);
    EXPECT_EQ(scripted_net.reliable_sent[0], StringCommand("say hello"));
    EXPECT_EQ(client_session.message.cursize, 0);
}

TEST_F(ClientConnection, FailedReadEndsTheConnection)
{
    Connect();
    scripted_net.fail_reads = true;
    EXPECT_EQ(Catch([] { CL_ReadFromServer(); }), "CL_ReadFromServer: lost server connection");
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
}

TEST_F(ClientConnection, OneByteNopIsAKeepaliveAndIsNotParsed)
{
    Connect();
    // The leading 2 marks an unreliable datagram, 1 a reliable message. One CL_ReadFromServer call
    // has to take both entries: stopping after the keepalive would leave "parsed" unprinted.
    scripted_net.incoming.push_back({2, {svc_nop}});
    scripted_net.incoming.push_back({2, Bytes().byte(svc_print).str("parsed\n").data});
    CL_ReadFromServer();
    EXPECT_TRUE(capture_.contains("<-- server to client keepalive\n"));
    EXPECT_TRUE(capture_.contains("parsed\n"));
    // No message carried a time: the interpolation holds the client time at the newest one's.
    EXPECT_FLOAT_EQ(static_cast<float>(client_level.time), 0.0f);
}

TEST_F(ClientConnection, ForwardedCommandsNeverOverflowTheReliableMessage)
{
    Connect();
    scripted_net.can_send = false;
    std::string line = "say " + std::string(200, 'a');
    // Each line is 204 characters, so thirty would need over 6,000 bytes. A command that does not
    // fit must be turned away before it is written, since the overflowed mark has to stay 0.
    for (int i = 0; i < 30; ++i) {
        Cmd_SplitLine(line.c_str());
        Cmd_SendToServer();
    }
    EXPECT_LE(client_session.message.cursize, client_session.message.maxsize);
    EXPECT_EQ(client_session.message.overflowed, 0);
    // 1,100 characters exceed the whole buffer, so this is refused whatever is already queued.
    EXPECT_FALSE(CL_SendStringCommand(std::string(1100, 'b').c_str()));
    EXPECT_TRUE(capture_.contains("Reliable message full, \"bbbb"));
}

TEST_F(ClientConnection, DemoLoopWithAnEmptyFirstEntryStopsOnce)
{
    // Played from a demo that ended: the screen is not held for a level that never comes.
    client_session.state = CL_STATE_CONNECTED;
    client_session.signon = CL_SIGNONS;
    client_session.demonum = 0;
    // The first call finds entry 0 empty, prints the line and sets demonum to -1; the second sees
    // -1 and does nothing. The exact text comparison would catch a second print.
    CL_PlayNextDemo();
    CL_PlayNextDemo();
    EXPECT_EQ(capture_.text(), "No demos listed with startdemos\n");
    EXPECT_EQ(client_session.demonum, -1);
    EXPECT_EQ(SCR_DisabledForLoading, 0);
    client_session.state = CL_STATE_DISCONNECTED;
    client_session.signon = 0;

    strcpy(client_session.demo_list[0], "demo1");
    // The index wraps to 0, demo1 is taken from there, and demonum moves on to 1 for the next
    // call.
    client_session.demonum = 8;  // past the list: back to the start
    capture_.clear();
    CL_PlayNextDemo();
    EXPECT_EQ(client_session.demonum, 1);
}

TEST_F(ClientConnection, DisconnectSendsOneUnreliableByteAndNothingDuringPlayback)
{
    Connect();
    Run("disconnect\n");
    ASSERT_EQ(scripted_net.unreliable_sent.size(), 1u);
    EXPECT_EQ(scripted_net.unreliable_sent[0], std::vector<uint8_t>{clc_disconnect});
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);

    // Cleared so that the later check covers only the disconnect during playback, which stops the
    // demo and has no server to tell.
    scripted_net.unreliable_sent.clear();
    client_session.demoplayback = 1;
    client_session.state = CL_STATE_CONNECTED;
    CL_EstablishConnection("local");  // nothing while a demo plays
    EXPECT_EQ(client_session.connection, nullptr);
    Run("disconnect\n");
    EXPECT_TRUE(scripted_net.unreliable_sent.empty());
    EXPECT_EQ(client_session.demoplayback, 0);
    EXPECT_EQ(client_session.signon, 0);
}

TEST_F(ClientConnection, KeepaliveKeepsTheMessageAndNeverReplacesOneInFlight)
{
    Connect();
    // CL_KeepaliveMessage can run in the middle of parsing and reads incoming datagrams itself, so
    // it must put back both the contents of net_message and the read position. One byte is
    // consumed here, hence the expected count of 1 and the string "rest" still to be read.
    Bytes being_parsed = Bytes().byte(svc_print).str("rest");
    SZ_Reset(&net_message);
    SZ_AppendBytes(&net_message, being_parsed.data.data(), static_cast<int>(being_parsed.data.size()));
    Message_StartReading();
    Message_ReadByte();

    scripted_net.incoming.push_back({2, {svc_nop, svc_nop}});
    scripted_net.can_send = false;
    Host_RealTime = 100;
    CL_KeepaliveMessage();
    EXPECT_EQ(Message_ReadCount, 1);
    EXPECT_STREQ(Message_ReadString(), "rest");
    EXPECT_TRUE(capture_.contains("--> client to server keepalive\n"));
    EXPECT_TRUE(scripted_net.reliable_sent.empty());
    EXPECT_EQ(Reliable(), std::vector<uint8_t>{clc_nop});  // waits for CL_WriteToServer

    scripted_net.can_send = true;
    Host_RealTime = 102;  // within 5 seconds: nothing more
    CL_KeepaliveMessage();
    EXPECT_TRUE(scripted_net.reliable_sent.empty());

    // While a keepalive is being handled, a reliable message is an error whatever it holds; a
    // datagram is accepted only if it begins with svc_nop.
    scripted_net.incoming.push_back({1, {svc_print, 0}});
    EXPECT_EQ(Catch([] { CL_KeepaliveMessage(); }), "CL_KeepaliveMessage: received a message");
    // The error above ended the connection, so the second case needs a new one.
    Connect();
    scripted_net.incoming.push_back({2, {svc_print, 0}});
    EXPECT_EQ(Catch([] { CL_KeepaliveMessage(); }), "CL_KeepaliveMessage: datagram wasn't a nop");
}
