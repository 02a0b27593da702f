/*
 * Starts the built engine as a dedicated server, drives it with + commands on its command line,
 * and judges it by its exit status and the text it printed. The tests take positions in that text
 * to prove the order of events, or cut it into blocks to compare two moments of one run. Each test
 * builds its own game folder, so one may delete a file without touching the others.
 */
#include "tests/e2e/e2e.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(ServerSpawnEngine, DedicatedServerSpawnsTheBoxAndQuits)
{
    EngineBase base;
    RunResult run = RunEngine(base.Dedicated({"+developer", "1", "+map", "box", "+edictcount", "+quit"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t spawn = run.out.find("SpawnServer: box\n");
    const size_t spawned = run.out.find("Server spawned.\n");
    // The label is 11 characters long, which is the offset where atoi starts reading below.
    const size_t count = run.out.find("num_edicts:");
    ASSERT_NE(spawn, std::string::npos) << run.out;
    ASSERT_NE(spawned, std::string::npos) << run.out;
    ASSERT_NE(count, std::string::npos) << run.out;
    EXPECT_LT(spawn, spawned);
    EXPECT_LT(spawned, count);
    // The world, the two player edicts and the player start.
    EXPECT_GE(std::atoi(run.out.c_str() + count + 11), 3) << run.out.substr(count, 20);
}

TEST(ServerSpawnEngine, MissingProgramIsFatalWithoutWaiting)
{
    EngineBase base;
    std::remove((base.game() + "/progs.dat").c_str());
    RunResult run = RunEngine(base.Dedicated({"+map", "box"}), "", 20.0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.out;
    const size_t text = run.out.find("PR_LoadProgs: couldn't load progs.dat");
    ASSERT_NE(text, std::string::npos) << run.out;
    const size_t stars_before = run.out.rfind("***", text);
    const size_t stars_after = run.out.find("***", text);
    EXPECT_NE(stars_before, std::string::npos) << run.out;
    EXPECT_NE(stars_after, std::string::npos) << run.out;
}

// The two frames of the spawn bring the point from z 100 to 76; three more land it on the floor.
TEST(ServerSpawnEngine, TossedPointFallsAndLands)
{
    EngineBase base;
    // Each step of 0.1 s adds 80 to the falling speed: 100 - 8 - 16 = 76 at -160. The three waits
    // would then give 52, 20 and -20, so the floor at 0 stops the last step.
    RunResult run = RunEngine(base.Dedicated({"+host_framerate", "0.1", "+map", "tossbox", "+edict", "3", "+wait",
                                              "+wait", "+wait", "+edict", "3", "+quit"}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t first = run.out.find("EDICT 3:\n");
    ASSERT_NE(first, std::string::npos) << run.out;
    const size_t second = run.out.find("EDICT 3:\n", first + 1);
    ASSERT_NE(second, std::string::npos) << run.out;
    const std::string before = run.out.substr(first, second - first), after = run.out.substr(second);
    EXPECT_NE(before.find("origin         '  0.0   0.0  76.0'\n"), std::string::npos) << before;
    EXPECT_NE(before.find("velocity       '  0.0   0.0 -160.0'\n"), std::string::npos) << before;
    EXPECT_NE(after.find("origin         '  0.0   0.0   0.0'\n"), std::string::npos) << after;
    EXPECT_NE(after.find("flags          512.0\n"), std::string::npos) << after;
    // At rest the block has no velocity line at all, not one with zeros.
    EXPECT_EQ(after.find("velocity"), std::string::npos) << after;
}

}  // namespace
