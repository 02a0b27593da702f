// A listen game on the demo game, without a display.
#include "tests/e2e/e2e.h"

namespace {

// The demo game as a player gets it, walked with the forward key held for 200 frames of 0.05 s:
// the player starts at (-200 0 25) facing along +x, crosses the first room, pushes into the
// door until it has slid up out of the way, and ends against the far wall of the second room.
TEST(E2eListen, TwoHundredFramesWalkThroughTheDoor)
{
    DemoBase base;
    WriteAutoexec(base, {"host_framerate 0.05", "map start", "w10", "edict 1", "+forward", "w100", "w100", "-forward",
                         "edict 1", "edict 3", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base, {"-nolan"}), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    const std::string before = EdictBlock(log, 1);
    const size_t walked = log.find(before) + before.size();
    const std::string after = EdictBlock(log, 1, walked);
    // One client slot: the crate is edict 2 and the door 3.
    const std::string door = EdictBlock(log, 3, walked);
    EXPECT_NE(before.find("classname      player\n"), std::string::npos) << log;
    float start[3], end[3], door_at[3];
    ASSERT_TRUE(EdictVector(before, "origin", start)) << before;
    ASSERT_TRUE(EdictVector(after, "origin", end)) << log;
    EXPECT_NEAR(start[0], -200, 1) << before;
    EXPECT_NEAR(start[1], 0, 1) << before;
    // Past the door (x 504..520) and in the second room, whose wall stands at x 1152.
    EXPECT_GT(end[0], 520 + 16) << after;
    EXPECT_LE(end[0], 1152 - 16 + 0.5) << after;
    EXPECT_NEAR(end[1], 0, 1) << after;
    EXPECT_NEAR(end[2], 24, 1) << after;  // on the floor
    EXPECT_NE(door.find("classname      func_door\n"), std::string::npos) << door;
    ASSERT_TRUE(EdictVector(door, "origin", door_at)) << door;
    EXPECT_NEAR(door_at[2], 112, 0.5) << door;  // slid its whole way up and stopped
    EXPECT_EQ(log.find("Host_Error"), std::string::npos) << log;
}

}  // namespace
