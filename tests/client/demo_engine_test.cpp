// Demos of the built program in a headless listen game on the demo game's map, then played
// back here beside the recorded blocks.
#include "tests/client/demo_fixture.h"

#include "tools/lib/assets.h"
#include "tools/lib/demo.h"

#include <map>
#include <regex>
#include <set>

namespace {

constexpr const char* kDisplayless[] = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

RunResult RunListenGame(const GameTree& tree, const std::vector<std::string>& commands)
{
    // Wide enough that the console, laid out for the window's width, keeps the paths the test
    // reads on one line.
    std::vector<std::string> args = {"-basedir", tree.base(), "-nolan", "-console", "-window", "-width", "640",
                                     "-height", "480"};
    args.insert(args.end(), commands.begin(), commands.end());
    return RunEngine(args, "", 120.0, {kDisplayless[0], kDisplayless[1]});
}

// Everything the parser keeps of the level that the messages alone decide.
std::string LevelState()
{
    std::string text = "signon " + std::to_string(client_session.signon) + " time " +
                       std::to_string(client_level.message_time[0]) + " stats";
    for (int stat : client_level.stats) text += " " + std::to_string(stat);
    for (int i = 1; i < client_level.num_entities; ++i) {
        const ClientEntity& e = client_entities[i];
        char line[160];
        snprintf(line, sizeof(line), "\n%i: %g %g %g / %g %g %g frame %i", i, e.msg_origins[0][0], e.msg_origins[0][1],
                 e.msg_origins[0][2], e.msg_angles[0][0], e.msg_angles[0][1], e.msg_angles[0][2], e.frame);
        text += line;
    }
    return text;
}

using DemoEngine = DemoTest;

TEST_F(DemoEngine, ListenGameRecordsTimedemoReportsAndPlaybackFollowsTheBlocks)
{
    GameTree tree;
    std::string failed;
    ASSERT_TRUE(gen::Assets_Write(tree.game(), gen::Demo_Set(), &failed)) << failed;
    tree.write("kv1/autoexec.cfg", std::string("alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
                                               "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n"
                                               "alias OnTimedemoEnd \"fps_prof;toggleconsole;condump;quit\"\n"));

    // A hundred frames of the level, a level change and fifty frames of the next, then the
    // disconnect finishes the demo.
    RunResult run = RunListenGame(tree, {"+record", "d1", "start", "+w100", "+changelevel", "start", "+w10", "+w10",
                                         "+w10", "+w10", "+w10", "+disconnect", "+toggleconsole", "+condump", "+quit"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = tree.read("marvolen/condump.txt");
    const size_t recording = console.find("recording to " + tree.base() + "/marvolen/d1.dem.\n");
    EXPECT_NE(recording, std::string::npos) << console;
    EXPECT_NE(console.find("Completed demo\n", recording), std::string::npos) << console;
    std::string text = tree.read("marvolen/d1.dem");
    std::vector<uint8_t> bytes(text.begin(), text.end());
    ReadDemo demo = ReadDemoFile(bytes);
    EXPECT_EQ(demo.first_line, "-1");
    EXPECT_TRUE(demo.whole);
    ASSERT_GT(demo.blocks.size(), 50u);
    EXPECT_EQ(demo.blocks.back().message, std::vector<uint8_t>{svc_disconnect});

    // A timedemo reads one block a frame and hands its rate to the profile's variable.
    run = RunListenGame(tree, {"+timedemo", "d1", "prof"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    console = tree.read("marvolen/condump.txt");
    std::smatch report;
    ASSERT_TRUE(std::regex_search(console, report,
                                  std::regex("\n(\\d+) frames ([0-9.]+) seconds ([0-9.]+) fps\n\"fps_prof\" is \"([0-9.]+)\"\n")))
        << console;
    EXPECT_GT(std::stoi(report[1]), 40) << report[0];
    EXPECT_LT(std::stoul(report[1].str()), demo.blocks.size()) << report[0];
    EXPECT_EQ(report[3], report[4]);

    // Here, the blocks parsed one by one give the state after each block; playback, frame by
    // frame, must hold the state of the block it has read up to.
    COM_PushGameDirectory(tree.game().c_str());
    WriteDemo("d1.dem", bytes);
    std::map<long, std::string> after_block;
    client_session.state = CL_STATE_CONNECTED;
    client_session.demoplayback = 1;
    long offset = static_cast<long>(demo.first_line.size() + 1);
    long level_change = -1;  // where the reconnect of the level change ends
    const Bytes reconnect = Bytes().byte(svc_stufftext).str("reconnect\n");
    for (const DemoBlock& block : demo.blocks) {
        SZ_Reset(&net_message);
        SZ_AppendBytes(&net_message, block.message.data(), static_cast<int>(block.message.size()));
        std::string error = Catch([] { CL_ParseServerMessage(); });
        offset += 16 + static_cast<long>(block.message.size());
        if (block.message == reconnect.data) level_change = offset;
        if (!error.empty()) break;  // the closing disconnect
        after_block[offset] = LevelState();
    }
    CL_CloseConnection();
    Run("");  // what the level stuffed into the command buffer
    // The level moves (the crate falls), so the comparison below follows changing origins.
    std::set<std::string> entity_states;
    for (const auto& entry : after_block) entity_states.insert(entry.second.substr(entry.second.find('\n') + 1));
    EXPECT_GT(entity_states.size(), 5u);
    ASSERT_EQ(after_block.size() + 1, demo.blocks.size());
    ASSERT_GT(level_change, 0);
    Host_FrameTime = 1.0 / 72;

    Cmd_AddCommand("reconnect", Host_ReconnectCommand_f);
    ASSERT_EQ(Run("playdemo d1\n"), "Playing demo from d1.dem.\n");
    int compared = 0, compared_after_change = 0;
    std::string last;
    for (int frame = 0; frame < 2000 && client_session.demoplayback; ++frame) {
        Cbuf_ExecutePending();  // what the blocks stuffed runs first in each frame, as in the host
        last = Frame();
        if (!client_session.demoplayback) break;
        long at = ftell(client_session.demo_file);
        auto expected = after_block.find(at);
        ASSERT_NE(expected, after_block.end()) << "frame " << frame << " stopped inside a block at " << at;
        ASSERT_EQ(LevelState(), expected->second) << "frame " << frame;
        ++compared;
        if (at > level_change) ++compared_after_change;
    }
    EXPECT_EQ(last, "Server disconnected\n");
    EXPECT_GT(compared, 40);
    // The next level plays at its own pace too, not in one frame: its fifty frames of messages
    // take at least half as many frames here.
    EXPECT_GT(compared_after_change, 25);
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
}

}  // namespace
