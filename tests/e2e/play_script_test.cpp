// The script behind the README's first command, run on the built programs.
#include "tests/e2e/e2e.h"
#include "tests/net/net_fixture.h"

#include <unistd.h>

namespace {

// Without a display the demo map is served, on the port given and with the line saying how to
// join; the game folder is made afresh each time while the engine's own folder is kept.
TEST(E2ePlayScript, ServesTheDemoMapWithoutADisplay)
{
    TempDir build;
    for (const char* program : {"marvolen", "mkassets"}) {
        const std::string target = ToolsDirectory() + "/" + program;
        ASSERT_EQ(symlink(target.c_str(), (build.path() + "/" + program).c_str()), 0) << target;
    }
    build.write("demo/marvolen/config.cfg", "name \"kept\"\n");
    build.write("demo/kv1/stale.cfg", "echo stale\n");
    const std::string port = std::to_string(FreeUdpPort());
    const std::string script = std::string(MARVOLEN_SOURCE_DIR) + "/tools/play.sh";
    RunResult run = RunProgram(script, {build.path(), "-ip", "127.0.0.1", "-port", port}, "status\nquit\n", 60.0,
                               {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Demo game written to " + build.path() + "/demo/kv1/pak0.pak\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("instead of opening a window.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Players join with: " + build.path() + "/marvolen -basedir " + build.path() +
                           "/demo -port " + port + " +connect <this machine's address>\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("map:     start\nplayers: 0 active (8 max)\n"), std::string::npos) << run.out;
    EXPECT_EQ(build.read("demo/marvolen/config.cfg"), "name \"kept\"\n");
    EXPECT_FALSE(build.exists("demo/kv1/stale.cfg"));
}

// The usage is printed before anything is installed or built.
TEST(E2ePlayScript, HelpPrintsTheUsage)
{
    const std::string script = std::string(MARVOLEN_SOURCE_DIR) + "/run.sh";
    for (const char* flag : {"--help", "-h"}) {
        RunResult run = RunProgram(script, {flag}, "", 30.0);
        EXPECT_EQ(run.status, 0) << flag;
        EXPECT_EQ(run.out.rfind("usage: ./run.sh", 0), 0u) << flag << run.out << run.err;
    }
}

// A map of the player's own replaces the demo map rather than being followed by it.
TEST(E2ePlayScript, AGivenMapIsLoadedOnce)
{
    TempDir build;
    for (const char* program : {"marvolen", "mkassets"}) {
        const std::string target = ToolsDirectory() + "/" + program;
        ASSERT_EQ(symlink(target.c_str(), (build.path() + "/" + program).c_str()), 0) << target;
    }
    const std::string port = std::to_string(FreeUdpPort());
    const std::string script = std::string(MARVOLEN_SOURCE_DIR) + "/tools/play.sh";
    RunResult run = RunProgram(script, {build.path(), "-ip", "127.0.0.1", "-port", port, "-dedicated", "2", "+map", "start"},
                               "quit\n", 60.0, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    size_t loads = 0;
    for (size_t at = run.out.find(": progs.dat\n"); at != std::string::npos; at = run.out.find(": progs.dat\n", at + 1))
        ++loads;
    EXPECT_EQ(loads, 1u) << run.out;
}

}  // namespace
