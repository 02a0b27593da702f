#include "tests/client/demo_fixture.h"

#include "tools/lib/pak.h"

#include <climits>
#include <cstdio>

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
}

}  // namespace
