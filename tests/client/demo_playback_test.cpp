#include "tests/client/demo_fixture.h"

#include "models/model.h"
#include "renderer/gl_screen.h"
#include "tools/lib/bsp.h"
#include "tools/lib/pak.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace {

using DemoPlayback = DemoTest;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Bytes PrintMessage(const std::string& text) { return Bytes().byte(svc_print).str(text); }

// A level's sign-on in one message: the information, stages 1 to 3 and the first entity update,
// which signs on.
Bytes SignOn(float time)
{
    return Bytes()
        .append(ServerInfo(1))
        .byte(svc_signonnum).byte(1)
        .byte(svc_signonnum).byte(2)
        .byte(svc_signonnum).byte(3)
        .byte(svc_time).flt(time)
        .byte(0x80).byte(1);
}

Bytes TimedStat(float time, int health)
{
    return Bytes().byte(svc_time).flt(time).byte(svc_updatestat).byte(STAT_HEALTH).lng(health);
}

DemoBlock Block(const Bytes& message, std::array<float, 3> angles = {})
{
    return DemoBlock{message.data, angles, std::nullopt};
}

// What the parser made of the messages so far.
std::string ParsedState()
{
    char text[256];
    snprintf(text, sizeof(text), "signon %i time %g health %i armor %i entity (%g %g) styles '%s' '%s'",
             client_session.signon, client_level.message_time[0], client_level.stats[STAT_HEALTH],
             client_level.stats[STAT_ARMOR], client_entities[1].msg_origins[0][0], client_entities[1].msg_origins[0][1],
             client_lightstyles[0].map, client_lightstyles[1].map);
    return text;
}

// A recording of a scripted level, one server message a frame, is played back: from the frame
// that signs on, each playback frame holds what the recording held after the same message.
TEST_F(DemoPlayback, RecordedLevelPlaysBackWithTheSameParsedStateFrameByFrame)
{
    std::vector<Bytes> messages = {
        ServerInfo(1).byte(svc_signonnum).byte(1),
        Bytes().byte(svc_spawnbaseline).shrt(1).byte(0).byte(0).byte(0).byte(0)
            .coord(8).angle(0).coord(-8).angle(0).coord(0).angle(0).byte(svc_signonnum).byte(2),
        Bytes().byte(svc_lightstyle).byte(0).str("m").byte(svc_signonnum).byte(3),
    };
    // The level information zeroes the client time; then playback frame j reaches the time
    // of message j + 2, one message a frame.
    for (int k = 3; k < 12; ++k) {
        Bytes frame = TimedStat(static_cast<float>(k - 3) * 0.125f, 100 - k);
        frame.byte(svc_updatestat).byte(STAT_ARMOR).lng(k * 3);
        frame.byte(0x80 | U_ORIGIN1 | U_ORIGIN2).byte(1).coord(16.0f * k).coord(-4.0f * k);
        if (k % 3 == 0) frame.byte(svc_lightstyle).byte(1).str(std::string(static_cast<size_t>(k / 3), 'a'));
        messages.push_back(frame);
    }

    ASSERT_EQ(Run("record d1\n"), "recording to " + GameDir() + "/d1.dem.\n");
    Connect();
    std::vector<std::string> recorded;
    for (size_t k = 0; k < messages.size(); ++k) {
        scripted_net.incoming.push_back({k < 3 ? 1 : 2, messages[k].data});
        client_level.viewangles[1] = 10.0f * static_cast<float>(k);
        ASSERT_EQ(Frame(), "") << k;
        recorded.push_back(ParsedState());
    }
    ASSERT_EQ(client_session.signon, 4);
    ASSERT_EQ(Run("stop\n"), "Completed demo\n");
    CL_CloseConnection();
    ASSERT_TRUE(ReadDemoFile(FileBytes("d1.dem")).whole);

    memset(&client_level, 0, sizeof(client_level));
    memset(client_lightstyles, 0, sizeof(client_lightstyles));
    EXPECT_EQ(Run("playdemo d1\n"), "Playing demo from d1.dem.\n");
    EXPECT_EQ(client_session.state, CL_STATE_CONNECTED);
    EXPECT_EQ(client_session.demoplayback, 1);
    EXPECT_EQ(client_session.forced_cd_track, -1);
    std::vector<std::string> played;
    std::vector<float> yaws;
    std::string ended;
    while (client_session.state == CL_STATE_CONNECTED && played.size() < 50) {
        ended = Frame();
        if (client_session.state == CL_STATE_CONNECTED) {
            played.push_back(ParsedState());
            yaws.push_back(client_level.message_view_angles[0][1]);
        }
    }
    // The recording's last block is the disconnect.
    EXPECT_EQ(ended, "Server disconnected\n");
    EXPECT_EQ(client_session.demoplayback, 0);
    EXPECT_EQ(client_session.demo_file, nullptr);
    ASSERT_EQ(played.size(), messages.size() - 3);
    for (size_t j = 0; j < played.size(); ++j) {
        EXPECT_EQ(played[j], recorded[j + 3]) << "playback frame " << j + 1;
        EXPECT_EQ(yaws[j], 10.0f * static_cast<float>(j + 3)) << "playback frame " << j + 1;
    }
}

TEST_F(DemoPlayback, MessageTimesPaceThePlaybackAndDemopauseFreezesIt)
{
    WriteDemo("d1.dem", DemoFileBytes("-1\n", {Block(SignOn(0.5f)), Block(TimedStat(1.0f, 1), {1, 2, 3}),
                                               Block(TimedStat(1.5f, 2), {4, 5, 6})}));
    Run("playdemo d1\n");
    std::vector<int> health;
    for (int frame = 1; frame <= 13; ++frame) {
        if (frame == 2) capture_.clear();  // past the level's banner
        if (frame == 3) Cvar_Set("demopause", "1");
        if (frame == 8) Cvar_Set("demopause", "0");
        ASSERT_EQ(Frame(), "") << frame;
        health.push_back(client_level.stats[STAT_HEALTH]);
    }
    // A block is read once the client time passes the newest message's. The messages are half a
    // second apart, more than interpolation spans, so each one pulls the client time up to a
    // tenth of a second before it: block 1 is due at frame 2, block 2 at frame 3 but held by the
    // pause until frame 8.
    EXPECT_EQ(health, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(client_level.message_view_angles[0][2], 6);
    EXPECT_EQ(client_level.message_view_angles[1][2], 3);
    // The file ends between blocks: the playback ended at the frame after block 2, without a
    // word.
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
    EXPECT_EQ(capture_.text(), "");
}

// Every bad demo ends its playback with a message; the host goes on, disconnected, and nothing
// is read past the message buffer.
TEST_F(DemoPlayback, BadDemosEndThePlaybackWithAMessage)
{
    const std::vector<uint8_t> good = DemoFileBytes("-1\n", {Block(PrintMessage("first\n"))});
    auto with = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    auto block = [](int32_t length, size_t bytes_present) {
        DemoBlock b{std::vector<uint8_t>(bytes_present, svc_nop), {}, length};
        return DemoFileBytes("", {b});
    };
    std::vector<uint8_t> long_line(40, '1');
    std::vector<uint8_t> long_line_then_newline = long_line;
    long_line_then_newline.push_back('\n');
    const std::string cut = "Demo file ends inside a block.\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string printed;
        bool plays_first;  // the good block before the fault was parsed
    } cases[] = {
        {"header cut short", with(std::vector<uint8_t>(10, 0)), cut, true},
        {"message cut short", with(block(20, 5)), cut, true},
        {"negative length", with(block(-1, 4)), "Host_Error: Demo message -1 is invalid\n", true},
        {"most negative length", with(block(INT_MIN, 4)), "Host_Error: Demo message -2147483648 is invalid\n", true},
        {"longer than any message", with(block(64001, 64001)), "Host_Error: Demo message > MAX_MSGLEN\n", true},
        {"first line without a newline", long_line, "ERROR: not a demo file.\n", false},
        {"first line too long", long_line_then_newline, "ERROR: not a demo file.\n", false},
    };
    for (const Case& c : cases) {
        client_session.demonum = 0;
        WriteDemo("bad.dem", c.bytes);
        capture_.clear();
        Cbuf_AddText("playdemo bad\n");
        Cbuf_ExecutePending();
        FramesUntilDisconnected();
        const std::string& printed = capture_.text();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << ": " << printed;
        EXPECT_EQ(printed.find("first\n") != std::string::npos, c.plays_first) << c.what << ": " << printed;
        EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED) << c.what;
        EXPECT_EQ(client_session.demoplayback, 0) << c.what;
        EXPECT_EQ(client_session.demo_file, nullptr) << c.what;
        if (!c.plays_first) {
            EXPECT_EQ(client_session.demonum, -1) << c.what;
        }
    }
}

TEST_F(DemoPlayback, TrackLineAndTheLargestBlock)
{
    struct Case {
        std::string line;
        int track;
    } cases[] = {{"-1\n", -1}, {"7\n", 7}, {"12", 12}, {"99999999999999999999\n", INT_MAX}, {"", 0}};
    // A server's reliable message to one client holds up to 64000 bytes (a full level's
    // sign-on alone passes 16 KB), and the recorder writes each message as one block.
    DemoBlock largest = Block(Bytes());
    largest.message.assign(64000 - 2, svc_nop);
    largest.message.push_back(svc_print);  // an empty text at the very end
    largest.message.push_back(0);
    for (const Case& c : cases) {
        WriteDemo("t.dem", DemoFileBytes(c.line, {}));
        Run("playdemo t\n");
        EXPECT_EQ(client_session.demoplayback, 1) << c.line;
        EXPECT_EQ(client_session.forced_cd_track, c.track) << c.line;
        FramesUntilDisconnected();
    }
    WriteDemo("big.dem", DemoFileBytes("-1\n", {largest, Block(PrintMessage("after\n"))}));
    capture_.clear();
    Run("playdemo big\n");
    FramesUntilDisconnected();
    EXPECT_NE(capture_.text().find("after\n"), std::string::npos) << capture_.text();
    EXPECT_EQ(capture_.text().find("Host_Error"), std::string::npos) << capture_.text();
}

// A demo inside a pack shares the stream with what is packed after it: its entry's end is the
// end of the demo.
TEST_F(DemoPlayback, PackedDemoEndsAtItsEntry)
{
    gen::PakWriter pak;
    pak.add("demos/p.dem", DemoFileBytes("-1\n", {Block(PrintMessage("packed\n"))}));
    pak.add("after.bin", DemoFileBytes("", {Block(PrintMessage("beyond\n")), Block(PrintMessage("beyond\n"))}));
    TempDir packs;
    packs.write("pak0.pak", pak.build());
    COM_PushGameDirectory(packs.path().c_str());

    capture_.clear();
    Cbuf_AddText("playdemo demos/p\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(client_session.demoplayback, 1);
    FramesUntilDisconnected();
    EXPECT_NE(capture_.text().find("packed\n"), std::string::npos) << capture_.text();
    EXPECT_EQ(capture_.text().find("beyond"), std::string::npos) << capture_.text();
    EXPECT_EQ(capture_.text().find("Demo file ends"), std::string::npos) << capture_.text();
    EXPECT_EQ(client_session.demoplayback, 0);
}

TEST_F(DemoPlayback, NamesAndMissingFiles)
{
    EXPECT_EQ(Run("playdemo\n"), "playdemo <demoname> : plays a demo\n");
    EXPECT_EQ(Run("timedemo\n"), "timedemo <demoname> : gets demo speeds\n"
                                 "timedemo <demoname> <profile>: gets demo speeds, setting fps_<profile> var to frames\n");
    folder_.write("secret.dem", DemoFileBytes("-1\n", {}));
    TempDir outside;
    outside.write("x.dem", DemoFileBytes("-1\n", {}));
    // Only names inside the game directories open; a name with an extension keeps it.
    struct Case {
        std::string line;
        std::string printed;
    } cases[] = {
        {"playdemo missing", "Playing demo from missing.dem.\nERROR: couldn't open.\n"},
        {"playdemo ../" + GameDir().substr(GameDir().rfind('/') + 1) + "/secret",
         "Playing demo from ../" + GameDir().substr(GameDir().rfind('/') + 1) + "/secret.dem.\nERROR: couldn't open.\n"},
        {"playdemo " + outside.path() + "/x", "Playing demo from " + outside.path() + "/x.dem.\nERROR: couldn't open.\n"},
        {"playdemo secret.txt", "Playing demo from secret.txt.\nERROR: couldn't open.\n"},
        {"playdemo " + std::string(300, 'n'), "Demo name too long.\n"},
        {"timedemo missing prof", "Playing demo from missing.dem.\nERROR: couldn't open.\n"},
    };
    for (const Case& c : cases) {
        client_session.demonum = 0;
        EXPECT_EQ(Run(c.line + "\n"), c.printed) << c.line;
        EXPECT_EQ(client_session.demoplayback, 0) << c.line;
        EXPECT_EQ(client_session.timedemo, 0) << c.line;
        EXPECT_EQ(client_session.demonum, -1) << c.line;
    }
}

// Five host frames consume the demo: the first is not counted. The same holds when the host's
// frame count goes round during the demo, as it does after months of frames.
TEST_F(DemoPlayback, TimedemoReadsABlockAFrameAndReportsTheRate)
{
    std::vector<DemoBlock> blocks = {Block(SignOn(100.0f))};
    for (int i = 1; i <= 4; ++i) blocks.push_back(Block(TimedStat(200.0f + static_cast<float>(i), i)));
    blocks.push_back(Block(Bytes().byte(svc_disconnect)));
    WriteDemo("d1.dem", DemoFileBytes("-1\n", blocks));
    Run("alias OnTimedemoEnd \"echo timed\"\n");

    for (int start : {40, INT_MAX - 2}) {
        Host_FrameCount = start;
        Host_RealTime = 10;
        Run("timedemo d1 prof\n");
        EXPECT_STREQ(timedemo_profile.string, "prof");
        EXPECT_EQ(client_session.timedemo, 1);
        capture_.clear();
        std::vector<int> health;
        int frames = 0;
        while (client_session.state == CL_STATE_CONNECTED && frames < 20) {
            Frame();
            ++frames;
            health.push_back(client_level.stats[STAT_HEALTH]);
        }
        // Message times far ahead of the client's never hold a timedemo back.
        EXPECT_EQ(health, (std::vector<int>{1, 2, 3, 4, 4})) << start;
        EXPECT_EQ(frames, 5) << start;
        EXPECT_TRUE(EndsWith(capture_.text(), "Test Level\n4 frames 1.0000000 seconds 4.0000000 fps\n"))
            << start << ": " << capture_.text();
        EXPECT_EQ(client_session.timedemo, 0);
        EXPECT_NE(Run("").find("timed"), std::string::npos);
        EXPECT_STREQ(Cvar_GetString("fps_prof"), "4.0000000");
    }
    Host_FrameCount = 40;

    // No profile: the result goes to "fps_"; a demo played within one instant counts one second.
    Run("timedemo d1\n");
    EXPECT_STREQ(timedemo_profile.string, "");
    capture_.clear();
    while (client_session.state == CL_STATE_CONNECTED) {
        ++Host_FrameCount;
        Catch([] { CL_ReadFromServer(); });
    }
    EXPECT_TRUE(EndsWith(capture_.text(), "Test Level\n4 frames 1.0000000 seconds 4.0000000 fps\n")) << capture_.text();
    Run("");
    EXPECT_STREQ(Cvar_GetString("fps_"), "4.0000000");

    // A profile with a ';' or a blank names its own variable and runs nothing of its rest; one
    // with a quote gets no variable, and the end hook runs either way.
    for (const char* profile : {"p;echo hijacked", "two words", "q\"x;echo hijacked"}) {
        Run("timedemo d1 x\n");
        Cvar_Set("timedemo_profile", profile);
        while (client_session.state == CL_STATE_CONNECTED) {
            ++Host_FrameCount;
            Catch([] { CL_ReadFromServer(); });
        }
        const std::string printed = Run("");
        EXPECT_EQ(("\n" + printed).find("\nhijacked"), std::string::npos) << profile << ": " << printed;
        EXPECT_NE(printed.find("timed"), std::string::npos) << profile << ": " << printed;
        const bool quoted = strchr(profile, '"') != nullptr;
        EXPECT_STREQ(Cvar_GetString((std::string("fps_") + profile).c_str()), quoted ? "" : "4.0000000") << profile;
    }

    // Long into a run the clock is timed to the instant; a demo with no block, ended in the
    // frame that started it, reports no frames in one second rather than a rate out of nothing.
    Host_RealTime = 100000.1;
    Run("timedemo d1\n");
    capture_.clear();
    FramesUntilDisconnected();
    EXPECT_TRUE(EndsWith(capture_.text(), "4 frames 1.0000000 seconds 4.0000000 fps\n")) << capture_.text();
    WriteDemo("none.dem", DemoFileBytes("-1\n", {}));
    Run("timedemo none\n");
    capture_.clear();
    Catch([] { CL_ReadFromServer(); });
    EXPECT_EQ(capture_.text(), "0 frames 1.0000000 seconds 0.0000000 fps\n");
}

TEST_F(DemoPlayback, DemoLoopPlaysEachInTurnAndStopsOnAFault)
{
    for (const char* name : {"a", "b"}) {
        WriteDemo(std::string(name) + ".dem",
                  DemoFileBytes("-1\n", {Block(PrintMessage(std::string("in ") + name + "\n")),
                                         Block(Bytes().byte(svc_disconnect))}));
    }
    client_session.demonum = 0;  // as the host starts without a level
    std::string printed = Run("startdemos a b\n");
    EXPECT_EQ(printed, "\n2 demo(s) in loop\nPlaying demo from a.dem.\n");
    std::string order;
    for (int turn = 0; turn < 3; ++turn) {
        capture_.clear();
        EXPECT_EQ(FramesUntilDisconnected(20) > 0, true);
        order += capture_.text().find("in a\n") != std::string::npos ? "a" : "";
        order += capture_.text().find("in b\n") != std::string::npos ? "b" : "";
        // The end of each demo queued the next in front of the buffer.
        Run("");
    }
    EXPECT_EQ(order, "aba");
    EXPECT_EQ(client_session.demoplayback, 1);
    Run("stopdemo\n");
    EXPECT_EQ(client_session.demoplayback, 0);
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
    EXPECT_NE(Run("demos\n").find("Playing demo from"), std::string::npos);
    EXPECT_EQ(client_session.demoplayback, 1);
    Run("stopdemo\n");

    // A name that cannot open, for want of the file or for leaving the game directory, ends the loop.
    for (const char* names : {"a missing b", "a ../a b"}) {
        client_session.demonum = 0;
        Run(std::string("startdemos ") + names + "\n");
        FramesUntilDisconnected(20);
        printed = Run("");
        EXPECT_NE(printed.find("ERROR: couldn't open.\n"), std::string::npos) << names << ": " << printed;
        EXPECT_EQ(client_session.demonum, -1) << names;
        EXPECT_EQ(client_session.demoplayback, 0) << names;
    }

    // A name with a blank or a ';' is played whole, and its rest runs nothing; a name with a
    // quote ends the loop before anything is queued.
    WriteDemo("a b.dem", DemoFileBytes("-1\n", {Block(PrintMessage("in a b\n")), Block(Bytes().byte(svc_disconnect))}));
    client_session.demonum = 0;
    printed = Run("startdemos \"a b\" \"a;echo bad\"\n");
    EXPECT_NE(printed.find("Playing demo from a b.dem.\n"), std::string::npos) << printed;
    FramesUntilDisconnected(20);
    printed = Run("");
    EXPECT_NE(printed.find("Playing demo from a;echo bad.dem.\n"), std::string::npos) << printed;
    EXPECT_EQ(("\n" + printed).find("\nbad"), std::string::npos) << printed;
    snprintf(client_session.demo_list[0], CL_DEMO_NAME_SIZE, "%s", "q\";echo bad");
    client_session.demonum = 0;
    CL_PlayNextDemo();
    printed = Run("");
    EXPECT_EQ(client_session.demonum, -1);
    EXPECT_EQ(printed.find("Playing demo"), std::string::npos) << printed;
    EXPECT_EQ(("\n" + printed).find("\nbad"), std::string::npos) << printed;

    // The end of a signed-on demo puts up the loading plaque for the next one; a next one that
    // cannot be played takes it down again rather than holding the screen for a level that never
    // comes.
    WriteDemo("s.dem", DemoFileBytes("-1\n", {Block(SignOn(0.5f)), Block(Bytes().byte(svc_disconnect))}));
    WriteDemo("notdemo.dem", std::vector<uint8_t>(40, '1'));
    for (const char* names : {"s missing", "s notdemo"}) {
        client_session.demonum = 0;
        Run(std::string("startdemos ") + names + "\n");
        FramesUntilDisconnected(20);
        EXPECT_EQ(SCR_DisabledForLoading, 1) << names;  // the plaque for the next demo
        Run("");
        EXPECT_EQ(client_session.demonum, -1) << names;
        EXPECT_EQ(SCR_DisabledForLoading, 0) << names;
    }
}

// Everything of the client that the messages decide, as text: the level, the view entity,
// pause and intermission, the music, the stats, the light styles, the scores, the static
// entities and each entity's model, frame, skin, origin and angles as last sent.
std::string ClientState()
{
    const ClientLevel& cl = client_level;
    std::string text = "signon " + std::to_string(client_session.signon) + " level '" + cl.levelname + "' max " +
                       std::to_string(cl.maxclients) + " view " + std::to_string(cl.viewentity) + " paused " +
                       std::to_string(cl.paused) + " intermission " + std::to_string(cl.intermission) + " cd " +
                       std::to_string(cl.cdtrack) + "/" + std::to_string(cl.looptrack) + "\nstats";
    for (int stat : cl.stats) text += " " + std::to_string(stat);
    for (int i = 0; i < CL_MAX_LIGHTSTYLES; ++i)
        if (client_lightstyles[i].length) text += "\nstyle " + std::to_string(i) + " " + client_lightstyles[i].map;
    for (int i = 0; cl.scores && i < cl.maxclients; ++i)
        text += "\nscore " + std::string(cl.scores[i].name) + " " + std::to_string(cl.scores[i].frags) + " " +
                std::to_string(cl.scores[i].colors);
    auto entity = [&text](const char* kind, int number, const ClientEntity& e, const float* origin, const float* angles) {
        char line[400];
        snprintf(line, sizeof(line), "\n%s %i %s frame %i skin %i (%g %g %g) [%g %g %g]", kind, number,
                 e.model ? e.model->name : "-", e.frame, e.skin, origin[0], origin[1], origin[2], angles[0],
                 angles[1], angles[2]);
        text += line;
    };
    for (int i = 0; i < cl.num_statics; ++i)
        entity("static", i, client_static_entities[i], client_static_entities[i].origin, client_static_entities[i].angles);
    for (int i = 1; i < cl.num_entities; ++i)
        if (client_entities[i].model) entity("entity", i, client_entities[i], client_entities[i].msg_origins[0], client_entities[i].msg_angles[0]);
    return text;
}

Bytes Baseline(int number, int model, int frame, int skin, float x, float y, float yaw)
{
    return Bytes().byte(svc_spawnbaseline).shrt(number).byte(model).byte(frame).byte(0).byte(skin)
        .coord(x).angle(0).coord(y).angle(yaw).coord(0).angle(0);
}

// One frame of the server as the client meets it: the messages that arrive, in order, and the
// view angles the player holds when they do.
struct LiveFrame {
    std::vector<std::pair<int, Bytes>> messages;
    std::array<float, 3> angles{};
};

// A level's sign-on over three frames, each stage in its own reliable message; a level change
// sends the reconnect just before the server information.
void SignOnFrames(std::vector<LiveFrame>& frames, const std::string& name, int track, int style_seed,
                  std::vector<std::pair<int, Bytes>> first = {})
{
    Bytes info = Bytes().byte(svc_serverinfo).lng(PROTOCOL_VERSION).byte(2).byte(0).str(name)
                     .str("maps/r8.bsp").str("progs/bolt.mdl").str("progs/beam.mdl").byte(0).byte(0)
                     .byte(svc_cdtrack).byte(track).byte(track + 1).byte(svc_setview).shrt(1)
                     .byte(svc_signonnum).byte(1);
    Bytes prespawn = Baseline(1, 2, 1, 0, 8, 16, 90).append(Baseline(3, 3, 0, 1, -32, 4, 180))
                         .byte(svc_spawnstatic).byte(3).byte(2).byte(0).byte(1).coord(40).angle(0).coord(-8)
                         .angle(45).coord(12).angle(0)
                         .byte(svc_signonnum).byte(2);
    Bytes spawn;
    for (int i = 0; i < 4; ++i)
        spawn.byte(svc_lightstyle).byte(i * 20).str(std::string(static_cast<size_t>(style_seed + i), 'a' + i));
    spawn.byte(svc_updatename).byte(0).str("P" + name).byte(svc_updatefrags).byte(0).shrt(style_seed)
        .byte(svc_updatecolors).byte(1).byte(0x4d).byte(svc_updatestat).byte(STAT_HEALTH).lng(100)
        .byte(svc_updatestat).byte(STAT_TOTALMONSTERS).lng(7).byte(svc_setangle).angle(-10).angle(200).angle(0)
        .byte(svc_signonnum).byte(3);
    first.push_back({1, info});
    frames.push_back({first, {0, 0, 0}});
    frames.push_back({{{1, prespawn}}, {0, 0, 0}});
    frames.push_back({{{1, spawn}}, {0, 0, 0}});
}

// A datagram of frame k: the time and the two entities moving, turning and changing frame.
Bytes Datagram(int k)
{
    Bytes b = Bytes().byte(svc_time).flt(0.05f * static_cast<float>(k + 1));
    b.byte(0x80 | U_MOREBITS | U_ORIGIN1 | U_ORIGIN2 | U_FRAME).byte((U_ANGLE1 | U_SKIN) >> 8).byte(1)
        .byte(k % 4).byte(k % 2).coord(8.0f + 3.5f * static_cast<float>(k)).angle(static_cast<float>(5 * k))
        .coord(16.0f - 2.0f * static_cast<float>(k));
    if (k % 5 != 4)  // now and then entity 3 is not sent and leaves the view
        b.byte(0x80 | U_MOREBITS | U_ORIGIN3).byte(U_MODEL >> 8).byte(3).byte(k % 3 == 0 ? 2 : 3)
            .coord(static_cast<float>(k));
    return b;
}

// A listen session recorded from the level's start, through a level change and a restart,
// with a pause, a death, many messages in a frame, a frame with none, the largest block and
// the intermission; the player's view turns through both signs and fractions of a degree.
// Playback and timedemo then hold, at the end of every frame's blocks, the state the player
// had, and the blocks hold the player's angles bit for bit.
TEST_F(DemoPlayback, RecordedSessionPlaysBackIntoThePlayersStateFrameByFrame)
{
    ClientGameTree().write("kv1/maps/r8.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(256, 256, 128, 29))));
    Cmd_AddCommand("reconnect", Host_ReconnectCommand_f);

    std::vector<LiveFrame> frames;
    int k = 0;
    Host_FrameTime = 0.05;
    auto play = [&](int count, std::vector<std::pair<int, Bytes>> extra = {}) {
        for (int i = 0; i < count; ++i, ++k) {
            float yaw = -179.75f + 37.3f * static_cast<float>(k);
            if (yaw > 180) yaw -= 360;
            LiveFrame frame{{}, {-70.0f + 0.001f * static_cast<float>(k), yaw, k % 2 ? -0.0f : 1e-7f}};
            if (i == 0) frame.messages = extra;
            frame.messages.push_back({2, Datagram(k)});
            frames.push_back(frame);
        }
    };
    SignOnFrames(frames, "First", 2, 1);
    play(4);
    play(2, {{1, Bytes().byte(svc_centerprint).str("Hello\n").byte(svc_killedmonster)}});
    // Many messages in one frame, and the largest message the client takes.
    std::vector<std::pair<int, Bytes>> many;
    for (int i = 0; i < 12; ++i) many.push_back({1, Bytes().byte(svc_updatestat).byte(STAT_ARMOR).lng(i)});
    Bytes largest = Bytes().byte(svc_updatestat).byte(STAT_AMMO).lng(42);
    largest.data.resize(static_cast<size_t>(DEMO_MAX_BLOCK), svc_nop);
    many.push_back({1, largest});
    play(2, many);
    // Paused: the server sends the pause, then nothing for three frames.
    frames.push_back({{{1, Bytes().byte(svc_setpause).byte(1)}}, {1, 2, 3}});
    for (int i = 0; i < 3; ++i) frames.push_back({{}, {1, 2, 3}});
    play(2, {{1, Bytes().byte(svc_setpause).byte(0)}});
    // Killed: the health goes below zero, and the view rolls.
    play(3, {{1, Bytes().byte(svc_updatestat).byte(STAT_HEALTH).lng(-12).byte(svc_foundsecret)}});
    // A level change, then the restart of the new level.
    const std::pair<int, Bytes> reconnect = {1, Bytes().byte(svc_stufftext).str("reconnect\n")};
    SignOnFrames(frames, "Second", 4, 3, {reconnect});
    play(3);
    SignOnFrames(frames, "Second", 4, 3, {{2, Datagram(k)}, reconnect});
    play(3);
    play(3, {{1, Bytes().byte(svc_intermission).byte(svc_print).str("done\n")}});

    // Live: the commands the messages left run first in each frame, as the host runs them.
    ASSERT_EQ(Run("record d8\n"), "recording to " + GameDir() + "/d8.dem.\n");
    Connect();
    std::map<long, std::string> live;  // state at the end of each frame, by the bytes recorded
    std::set<long> signed_on;          // those frames signed on, but for each level's first
    std::vector<std::array<float, 3>> block_angles;
    for (size_t f = 0; f < frames.size(); ++f) {
        Cbuf_ExecutePending();
        for (int i = 0; i < 3; ++i) client_level.viewangles[i] = frames[f].angles[i];
        for (auto& [kind, message] : frames[f].messages) {
            scripted_net.incoming.push_back({kind, message.data});
            block_angles.push_back(frames[f].angles);
        }
        const int signon_before = client_session.signon;
        ASSERT_EQ(Frame(), "") << "live frame " << f;
        const long at = ftell(client_session.demo_file);
        live[at] = ClientState();
        if (signon_before == CL_SIGNONS && client_session.signon == CL_SIGNONS) signed_on.insert(at);
    }
    ASSERT_EQ(client_session.signon, CL_SIGNONS);
    EXPECT_EQ(client_level.intermission, 1);
    const std::string end_state = ClientState();
    ASSERT_EQ(Run("stop\n"), "Completed demo\n");
    CL_CloseConnection();

    ReadDemo demo = ReadDemoFile(FileBytes("d8.dem"));
    ASSERT_TRUE(demo.whole);
    ASSERT_EQ(demo.blocks.size(), block_angles.size() + 1);
    size_t b = 0;
    for (const LiveFrame& frame : frames)
        for (auto& entry : frame.messages) {
            EXPECT_EQ(demo.blocks[b].message, entry.second.data) << "block " << b;
            EXPECT_EQ(memcmp(demo.blocks[b].angles.data(), frame.angles.data(), sizeof(frame.angles)), 0)
                << "block " << b;
            ++b;
        }

    // Playback, paced by the message times, and timedemo, one block a frame: each frame that
    // ends where a live frame ended holds the live state.
    for (const char* command : {"playdemo d8\n", "timedemo d8\n"}) {
        SCOPED_TRACE(command);
        Run(command);
        ASSERT_EQ(client_session.demoplayback, 1);
        std::set<long> visited;
        std::string ended;
        for (int played = 1; client_session.demoplayback && played < 1000; ++played) {
            Cbuf_ExecutePending();
            ended = Frame();
            if (!client_session.demoplayback) break;
            const long at = ftell(client_session.demo_file);
            auto expected = live.find(at);
            if (expected == live.end()) continue;
            ASSERT_EQ(ClientState(), expected->second) << "playback frame " << played;
            visited.insert(at);
        }
        EXPECT_EQ(ended, "Server disconnected\n");
        // The closing disconnect leaves everything but the sign-on stage.
        EXPECT_EQ(ClientState().substr(ClientState().find(" level")), end_state.substr(end_state.find(" level")));
        std::vector<long> missed;
        std::set_difference(signed_on.begin(), signed_on.end(), visited.begin(), visited.end(),
                            std::back_inserter(missed));
        // One block a frame stops at every one; the paced playback at most of them.
        if (strstr(command, "timedemo"))
            EXPECT_TRUE(missed.empty()) << missed.size() << " of " << signed_on.size();
        else
            EXPECT_LT(missed.size(), signed_on.size() / 4) << signed_on.size();
        capture_.clear();
    }
}

}  // namespace
