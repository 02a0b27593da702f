#include "tests/client/demo_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

using DemoRecord = DemoTest;

void SetViewAngles(float pitch, float yaw, float roll)
{
    client_level.viewangles[0] = pitch;
    client_level.viewangles[1] = yaw;
    client_level.viewangles[2] = roll;
}

TEST_F(DemoRecord, EveryMessageBecomesABlockWithTheViewAnglesAndStopEndsWithDisconnect)
{
    EXPECT_EQ(Run("record d1\n"), "recording to " + GameDir() + "/d1.dem.\n");
    Connect();
    Bytes print = Bytes().byte(svc_print).str("hello\n");
    Bytes time = Bytes().byte(svc_time).flt(1.5f);
    Bytes dropped = Bytes().byte(svc_print).str("while paused\n");
    scripted_net.incoming = {{1, print.data}, {2, {svc_nop}}, {2, time.data}, {1, dropped.data}};

    SetViewAngles(10, 20, 30);
    EXPECT_EQ(CL_GetMessage(), 1);
    SetViewAngles(-5, 270, 0.5f);
    capture_.clear();
    // The keepalive between them is read past and never written.
    EXPECT_EQ(CL_GetMessage(), 2);
    EXPECT_EQ(capture_.text(), "<-- server to client keepalive\n");
    Cvar_Set("demopause", "1");
    EXPECT_EQ(CL_GetMessage(), 1);
    Cvar_Set("demopause", "0");

    EXPECT_EQ(Run("stop\n"), "Completed demo\n");
    EXPECT_EQ(client_session.demorecording, 0);
    EXPECT_EQ(client_session.demo_file, nullptr);
    EXPECT_EQ(Run("stop\n"), "Not recording a demo.\n");

    std::vector<uint8_t> bytes = FileBytes("d1.dem");
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "-1\n");
    ReadDemo demo = ReadDemoFile(bytes);
    EXPECT_TRUE(demo.whole);
    ASSERT_EQ(demo.blocks.size(), 3u);
    EXPECT_EQ(demo.blocks[0].message, print.data);
    EXPECT_EQ(demo.blocks[0].angles, (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(demo.blocks[1].message, time.data);
    EXPECT_EQ(demo.blocks[1].angles, (std::array<float, 3>{-5, 270, 0.5f}));
    EXPECT_EQ(demo.blocks[2].message, std::vector<uint8_t>{svc_disconnect});
}

TEST_F(DemoRecord, NamesArgumentsAndTheConnectedRefusal)
{
    folder_.write("config.cfg", std::string("bind x y\n"));
    const std::string usage = "record <demoname> [<map> [cd track]]\n";
    const std::string relative = "Relative pathnames are not allowed.\n";
    struct Case {
        std::string line;
        std::string printed;  // after which a recording is expected when `file` is set
        std::string file;
        std::string first_line;
    } cases[] = {
        {"record", usage, "", ""},
        {"record a b c d", usage, "", ""},
        {"record ../x", relative, "", ""},
        {"record sub/../../x", relative, "", ""},
        {"record /tmp/x", relative, "", ""},
        {"record \"c:x\"", relative, "", ""},
        {"record " + std::string(600, 'n'), "Demo name too long.\n", "", ""},
        // Whatever the name, the file written is a demo: a configuration or a save stays.
        {"record config.cfg", "recording to " + GameDir() + "/config.cfg.dem.\n", "config.cfg.dem", "-1"},
        {"record s0.sav", "recording to " + GameDir() + "/s0.sav.dem.\n", "s0.sav.dem", "-1"},
        {"record d2.dem", "recording to " + GameDir() + "/d2.dem.\n", "d2.dem", "-1"},
        {"record sub/d3", "recording to " + GameDir() + "/sub/d3.dem.\n", "sub/d3.dem", "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line + "\n"), c.printed) << c.line;
        EXPECT_EQ(client_session.demorecording, c.file.empty() ? 0 : 1) << c.line;
        if (c.file.empty()) continue;
        EXPECT_EQ(Run("stop\n"), "Completed demo\n");
        ReadDemo demo = ReadDemoFile(FileBytes(c.file));
        EXPECT_EQ(demo.first_line, c.first_line) << c.line;
        EXPECT_TRUE(demo.whole) << c.line;
    }
    EXPECT_EQ(folder_.read("config.cfg"), "bind x y\n");

    // The map argument starts the level before the file opens (no server here: the map command
    // is unknown), and the track is forced.
    std::string printed = Run("record d4 somewhere 7\n");
    EXPECT_NE(printed.find("Forcing CD track to 7\n"), std::string::npos) << printed;
    EXPECT_LT(printed.find("Forcing"), printed.find("recording to")) << printed;
    EXPECT_EQ(client_session.forced_cd_track, 7);
    Run("stop\n");
    EXPECT_EQ(ReadDemoFile(FileBytes("d4.dem")).first_line, "7");

    Connect();
    EXPECT_EQ(Run("record late\n"), "Can not record - already connected to server\n"
                                    "Client demo recording must be started before connecting\n");
    EXPECT_FALSE(folder_.exists("late.dem"));
}

// The map argument reaches the map command as its one argument, whatever the level's name holds.
TEST_F(DemoRecord, TheMapArgumentIsTheMapCommandsOneArgument)
{
    static std::vector<std::string> asked;
    Cmd_AddCommand("map", [] {
        std::string line;
        for (int i = 1; i < Cmd_ArgumentCount(); ++i) line += std::string(i > 1 ? "|" : "") + Cmd_Argument(i);
        asked.push_back(line);
    });
    for (const char* line : {"record a \"my level\"", "record b \"e1m1:x\"", "record c \"caf\xe9\"", "record d e1\"m1"}) {
        Run(std::string(line) + "\n");
        Run("stop\n");
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"my level", "e1m1:x", "caf\xe9", "e1\"m1"}));
}

// A map argument the map command refuses (here no level can start) leaves the old connection:
// neither a playback, which owns the demo file, nor a signed-on game gets a recording.
TEST_F(DemoRecord, AMapThatDoesNotStartKeepsThePlaybackAndTheGame)
{
    const std::string refused = "Can not record - already connected to server\n"
                                "Client demo recording must be started before connecting\n";
    WriteDemo("d1.dem", DemoFileBytes("-1\n", {DemoBlock{{svc_nop}, {}, std::nullopt}}));
    Run("playdemo d1\n");
    ASSERT_EQ(client_session.demoplayback, 1);
    FILE* playback = client_session.demo_file;
    EXPECT_NE(Run("record r1 nosuch\n").find(refused), std::string::npos);
    EXPECT_EQ(client_session.demorecording, 0);
    EXPECT_EQ(client_session.demo_file, playback);
    EXPECT_FALSE(folder_.exists("r1.dem"));
    EXPECT_EQ(Run("stop\n"), "Not recording a demo.\n");
    CL_EndDemoPlayback();

    Connect();
    client_session.signon = CL_SIGNONS;
    EXPECT_NE(Run("record r2 nosuch\n").find(refused), std::string::npos);
    EXPECT_EQ(client_session.demorecording, 0);
    EXPECT_FALSE(folder_.exists("r2.dem"));
}

TEST_F(DemoRecord, CommandsFromAClientDoNothing)
{
    WriteDemo("d1.dem", DemoFileBytes("-1\n", {}));
    for (const char* line : {"record x", "playdemo d1", "timedemo d1", "stop"}) {
        capture_.clear();
        Cmd_ExecuteLine(line, CMD_SOURCE_CLIENT);
        EXPECT_EQ(capture_.text(), "") << line;
    }
    EXPECT_FALSE(folder_.exists("x.dem"));
    EXPECT_EQ(client_session.demoplayback, 0);
}

// A full disk: the file is a link to /dev/full, whose writes fail once they reach it.
TEST_F(DemoRecord, WriteFailuresStopTheRecordingAndAreNeverReportedComplete)
{
    const std::string failed = "ERROR: demo write failed, recording stopped.\n";
    ASSERT_EQ(symlink("/dev/full", (GameDir() + "/full.dem").c_str()), 0);
    EXPECT_EQ(Run("record full\n"), "recording to " + GameDir() + "/full.dem.\n" + failed);
    EXPECT_EQ(client_session.demorecording, 0);
    EXPECT_EQ(client_session.demo_file, nullptr);

    // A pipe of the demo's name that nothing reads from is refused, not waited on for good.
    ASSERT_EQ(mkfifo((GameDir() + "/pipe.dem").c_str(), 0600), 0);
    EXPECT_EQ(Run("record pipe\n"), "recording to " + GameDir() + "/pipe.dem.\nERROR: couldn't open.\n");
    EXPECT_EQ(client_session.demorecording, 0);

    // A block that cannot be written stops the recording at once.
    Run("record d1\n");
    Connect();
    fclose(client_session.demo_file);
    client_session.demo_file = fopen("/dev/full", "wb");
    scripted_net.incoming = {{1, Bytes().byte(svc_print).str("x").data}};
    capture_.clear();
    EXPECT_EQ(CL_GetMessage(), 1);
    EXPECT_EQ(capture_.text(), failed);
    EXPECT_EQ(client_session.demorecording, 0);
    EXPECT_EQ(client_session.demo_file, nullptr);
    EXPECT_EQ(Run("stop\n"), "Not recording a demo.\n");

    // Nor does `stop` call a demo complete when its last block is lost.
    CL_CloseConnection();
    Run("record d2\n");
    fclose(client_session.demo_file);
    client_session.demo_file = fopen("/dev/full", "wb");
    EXPECT_EQ(Run("stop\n"), failed);
    EXPECT_EQ(client_session.demorecording, 0);
}

TEST_F(DemoRecord, DisconnectFinishesTheRecordingWhateverCommandSourceRanLast)
{
    Run("record d1\n");
    Connect();
    // The server last ran a client's command: the disconnect must still close the demo.
    Cmd_Source = CMD_SOURCE_CLIENT;
    capture_.clear();
    CL_CloseConnection();
    EXPECT_NE(capture_.text().find("Completed demo\n"), std::string::npos) << capture_.text();
    EXPECT_EQ(client_session.demorecording, 0);
    ReadDemo demo = ReadDemoFile(FileBytes("d1.dem"));
    EXPECT_TRUE(demo.whole);
    ASSERT_EQ(demo.blocks.size(), 1u);
    EXPECT_EQ(demo.blocks[0].message, std::vector<uint8_t>{svc_disconnect});
    Cmd_Source = CMD_SOURCE_LOCAL;

    // A recording started while disconnected is finished before a playback takes the file.
    WriteDemo("p.dem", DemoFileBytes("-1\n", {}));
    Run("record d2\n");
    std::string printed = Run("playdemo p\n");
    EXPECT_NE(printed.find("Completed demo\n"), std::string::npos) << printed;
    EXPECT_EQ(client_session.demorecording, 0);
    EXPECT_EQ(client_session.demoplayback, 1);
    EXPECT_TRUE(ReadDemoFile(FileBytes("d2.dem")).whole);
    Run("stopdemo\n");

    // So is one that a second `record` replaces.
    Run("record d3\n");
    EXPECT_EQ(Run("record d4\n"), "Completed demo\nrecording to " + GameDir() + "/d4.dem.\n");
    EXPECT_TRUE(ReadDemoFile(FileBytes("d3.dem")).whole);
    EXPECT_EQ(Run("stop\n"), "Completed demo\n");
}

// The server may run `stop` in the middle of a message (svc_rexec): the player keeps the rest
// of that message, and so does the playback, whose file holds it whole before the closing block.
// So does `stop` typed while demopause holds the blocks: the closing block is the file's own.
TEST_F(DemoRecord, StopInsideAMessageKeepsTheRestOfItLiveAndInThePlayback)
{
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "demopause" : "rexec");
        Run("record d1\n");
        Connect();
        Bytes message = Bytes().byte(svc_updatestat).byte(STAT_HEALTH).lng(50);
        if (!paused) message.byte(svc_rexec).str("stop");
        message.byte(svc_updatestat).byte(STAT_ARMOR).lng(7).byte(svc_lightstyle).byte(3).str("az");
        scripted_net.incoming = {{1, message.data}};
        ASSERT_EQ(Frame(), "");
        EXPECT_EQ(client_level.stats[STAT_ARMOR], 7);
        EXPECT_STREQ(client_lightstyles[3].map, "az");
        if (paused) {
            Cvar_Set("demopause", "1");
            EXPECT_EQ(Run("stop\n"), "Completed demo\n");
            Cvar_Set("demopause", "0");
        }
        EXPECT_EQ(client_session.demorecording, 0);
        CL_CloseConnection();

        ReadDemo demo = ReadDemoFile(FileBytes("d1.dem"));
        EXPECT_TRUE(demo.whole);
        ASSERT_EQ(demo.blocks.size(), 2u);
        EXPECT_EQ(demo.blocks[0].message, message.data);
        EXPECT_EQ(demo.blocks[1].message, std::vector<uint8_t>{svc_disconnect});

        memset(&client_level, 0, sizeof(client_level));
        memset(client_lightstyles, 0, sizeof(client_lightstyles));
        Run("playdemo d1\n");
        EXPECT_EQ(Frame(), "Server disconnected\n");
        EXPECT_EQ(client_level.stats[STAT_ARMOR], 7);
        EXPECT_STREQ(client_lightstyles[3].map, "az");
    }
}

}  // namespace
