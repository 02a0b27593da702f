// CD audio in the built program: no drive by default, "-nocdaudio", a dedicated server, and the
// simulated drive chosen through the environment.
#include "tests/e2e/e2e.h"

namespace {

// Reads the log a run left in its game tree, so call it only after RunEngine has returned.
std::string ConsoleLog(const GameTree& base) { return base.read("marvolen/bconsole.log"); }

TEST(E2eCdAudio, NoDriveByDefault)
{
    EngineBase base;
    WriteAutoexec(base, {"cd info", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = ConsoleLog(base);
    EXPECT_NE(log.find("CDAudio_Init: MCI_OPEN failed (1)\n"), std::string::npos) << log;
    // With the open failed, the engine doesn't know the "cd" command, so "cd info" from the
    // autoexec is reported as unknown.
    EXPECT_NE(log.find("Unknown command \"cd\"\n"), std::string::npos) << log;
}

TEST(E2eCdAudio, NoCdAudioAndDedicatedOpenNothing)
{
    EngineBase base;
    const std::string requests = base.path() + "/cd.log";
    std::vector<std::string> env = kHeadless;
    // A drive is offered on purpose: silence must come from "-nocdaudio" or dedicated mode, not
    // from the lack of a drive.
    env.push_back("MARVOLEN_SIMULATED_CD=d60,a30,a31");
    env.push_back("MARVOLEN_SIMULATED_CD_LOG=" + requests);
    WriteAutoexec(base, {"toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base, {"-nocdaudio"}), "", 60.0, env);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ConsoleLog(base).find("CD"), std::string::npos) << ConsoleLog(base);

    EngineBase server;
    // No "-nocdaudio" here, so dedicated mode alone has to keep the drive closed.
    run = RunEngine(server.Dedicated(), "quit\n", 30.0, env);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("CD"), std::string::npos) << run.out;
    // Both runs got the same request path inside the first tree, so this one check covers the
    // server too.
    EXPECT_FALSE(base.exists("cd.log")) << "no drive was opened";
}

TEST(E2eCdAudio, SimulatedDrivePlaysTheTrackAndClosesOnce)
{
    EngineBase base;
    const std::string requests = base.path() + "/cd.log";
    std::vector<std::string> env = kHeadless;
    env.push_back("MARVOLEN_SIMULATED_CD=d60,a30,a31,a32");
    env.push_back("MARVOLEN_SIMULATED_CD_LOG=" + requests);
    WriteAutoexec(base, {"w10", "cd play 3", "cd info", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base), "", 60.0, env);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = ConsoleLog(base);
    EXPECT_NE(log.find("CD Audio Initialized\n"), std::string::npos) << log;
    // All four entries count as tracks, d60 included.
    EXPECT_NE(log.find("4 tracks\nCurrently playing track 3\nVolume is 1.000000\n"), std::string::npos) << log;
    const std::string made = base.read("cd.log");
    EXPECT_EQ(made.rfind("open\ntime format tmsf\n", 0), 0u) << made;
    // Track 3 is the third entry, a31, so the play range ends 31 seconds into that track.
    EXPECT_NE(made.find("play 3:00:00:00 to 3:00:31:00\n"), std::string::npos) << made;
    // First and last match coincide only if "close" isn't repeated; the next check proves it is
    // there at all.
    EXPECT_EQ(made.find("close\n"), made.rfind("close\n")) << made;
    // 11 is the length of "stop\nclose\n", 5 + 6 characters, so this compares the end of the log.
    EXPECT_EQ(made.substr(made.size() - 11), "stop\nclose\n") << made;
}

}  // namespace
