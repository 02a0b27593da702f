#include "tests/e2e/e2e.h"

namespace {

// The client in the built program: its commands answer before any level, and its archived
// variables reach config.cfg at exit.
TEST(ClientEngine, CommandsBeforeAnyLevelAndArchivedVariables)
{
    EngineBase base;
    RunResult run = RunEngine({"-basedir", base.base(), "-console", "-nolan", "+mapname", "+viewpos", "+entities",
                               "+connect", "nowhere", "+wait", "+echo", "alive", "+toggleconsole", "+condump", "+quit"},
                              "", 30.0, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = base.read("marvolen/condump.txt");
    EXPECT_NE(console.find("\"mapname\" is \"\"\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Viewpos: (0 0 0) 0 0 0\n"), std::string::npos) << console;
    // A connection that cannot be made ends only the attempt; the frames go on.
    size_t failed = console.find("Host_Error: CL_Connect: connect failed\n");
    EXPECT_NE(failed, std::string::npos) << console;
    EXPECT_NE(console.find("alive", failed), std::string::npos) << console;
    std::string config = base.read("marvolen/config.cfg");
    EXPECT_NE(config.find("_cl_name \"player\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("_cl_color \"0\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("cl_forwardspeed \"200\"\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("cl_movespeedkey"), std::string::npos) << config;
}

}  // namespace
