// A walk through both rooms of the demo game, recorded by a scripted run of the engine and
// played back as fast as it goes with timedemo.
#include "tests/e2e/e2e.h"

#include <regex>

namespace {

// The walk: two hundred frames of 0.05 s with the forward key held, from the start in the first
// room, through the door, to the far wall of the second.
const std::vector<std::string> kWalk = {"host_framerate 0.05", "record walk start", "w10", "+forward", "w100", "w100",
                                        "-forward", "w10", "stop"};

TEST(E2eWalkDemo, RecordedThroughBothRoomsAndPlayedWithTimedemo)
{
    DemoBase base;
    std::vector<std::string> record = kWalk;
    record.insert(record.end(), {"edict 1", "toggleconsole", "quit"});
    WriteAutoexec(base, record);
    RunResult run = RunEngine(Windowed(base, {"-nolan", "-width", "640", "-height", "480"}), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string log = base.read("marvolen/bconsole.log");
    EXPECT_NE(log.find("Completed demo\n"), std::string::npos) << log;
    float end[3];
    ASSERT_TRUE(EdictVector(EdictBlock(log, 1), "origin", end)) << log;
    EXPECT_GT(end[0], 640) << log;  // in the second room
    const std::string demo = base.read("marvolen/walk.dem");
    ASSERT_GT(demo.size(), 1000u);

    // Played back with no frame rate of its own: one block a frame, then the report.
    base.write("marvolen/bconsole.log", "");
    WriteAutoexec(base, {"alias OnTimedemoEnd \"toggleconsole;quit\"", "timedemo walk"});
    run = RunEngine(Windowed(base, {"-nolan", "-width", "640", "-height", "480"}), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    log = base.read("marvolen/bconsole.log");
    std::smatch report;
    ASSERT_TRUE(std::regex_search(log, report, std::regex("\n(\\d+) frames +([0-9.]+) seconds +([0-9.]+) fps\n"))) << log;
    EXPECT_GE(std::stoi(report[1]), 200) << report[0];  // every frame of the walk
    EXPECT_GT(std::stod(report[3]), 0) << report[0];
    EXPECT_EQ(log.find("Host_Error"), std::string::npos) << log;
}

// A game's start-up scripts begin the demo loop with `startdemos`; the program starts with the
// loop ready for it.
TEST(E2eWalkDemo, StartdemosInTheStartScriptsPlaysTheLoop)
{
    DemoBase base;
    WriteAutoexec(base, {"host_framerate 0.05", "record short start", "w10", "stop", "disconnect", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base, {"-nolan"}), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_TRUE(base.exists("marvolen/short.dem"));

    base.write("marvolen/bconsole.log", "");
    WriteAutoexec(base, {"startdemos short", "w10", "toggleconsole", "quit"});
    run = RunEngine(Windowed(base, {"-nolan"}), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    EXPECT_NE(log.find("1 demo(s) in loop\nPlaying demo from short.dem.\n"), std::string::npos) << log;
}

}  // namespace
