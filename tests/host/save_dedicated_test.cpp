// A "-dedicated 1" server on the demo game saves and loads from its console, and a damaged save
// leaves the running level alone (a Host_Error would end a dedicated server).
#include "tests/e2e/e2e.h"

#include <fstream>
#include <sstream>

namespace {

// Drives a real server process through its console: it saves the running level, puts a damaged
// copy beside the save, shows that loading the copy leaves the level up, then loads the good save
// and quits. The path of the save comes from the server's own console line, cut out by SavePathIn,
// which gives an empty text when the line is not there. Before a command whose output is checked,
// the test notes the output length, so that waits and searches match only what was printed later.
std::string SavePathIn(const std::string& out, size_t from)
{
    const std::string lead = "Saving game to ";
    const size_t at = out.find(lead, from);
    if (at == std::string::npos) return "";
    const size_t end = out.find("...\n", at);
    return end == std::string::npos ? "" : out.substr(at + lead.size(), end - at - lead.size());
}

TEST(SaveDedicated, SaveLoadAndADamagedFileOnTheConsole)
{
    DemoBase base;
    EngineProcess server({"-dedicated", "1", "-nolan", "-basedir", base.base(), "+developer", "1", "+map", "start"});
    ASSERT_TRUE(server.WaitFor("Server spawned.\n", 30)) << server.out();
    const std::string& out = server.out();

    size_t from = out.size();
    ASSERT_TRUE(server.Send("save quick\n"));
    ASSERT_TRUE(server.WaitFor("done.\n", 5, from)) << out.substr(from);
    const std::string path = SavePathIn(out, from);
    ASSERT_FALSE(path.empty()) << out.substr(from);
    std::stringstream saved;
    saved << std::ifstream(path).rdbuf();
    ASSERT_EQ(saved.str().rfind("5\n", 0), 0u) << saved.str().substr(0, 100);

    // A damaged copy: the map line is far too long.
    std::string damaged = saved.str();
    size_t line = 0;
    // Version, comment, 16 parameters and the skill make 19 lines, so after 19 line feeds the
    // position is the start of the map line.
    for (int i = 0; i < 19; i++) line = damaged.find('\n', line) + 1;
    damaged.replace(line, damaged.find('\n', line) - line, std::string(100, 'm'));
    const std::string folder = path.substr(0, path.rfind('/'));
    std::ofstream(folder + "/bad.sav") << damaged;

    from = out.size();
    // Both commands go in one send: the "players:" line of status shows that the server got past
    // the refused load and still runs commands.
    ASSERT_TRUE(server.Send("load bad\nstatus\n"));
    ASSERT_TRUE(server.WaitFor("players:", 5, from)) << out.substr(from);
    EXPECT_NE(out.find("Savegame is damaged.\n", from), std::string::npos) << out.substr(from);
    EXPECT_NE(out.find("map:     start\n", from), std::string::npos) << out.substr(from);

    from = out.size();
    ASSERT_TRUE(server.Send("load quick\n"));
    ASSERT_TRUE(server.WaitFor("Server spawned.\n", 10, from)) << out.substr(from);
    // A new mark, so that the map line has to come from this status and not from the earlier one.
    from = out.size();
    ASSERT_TRUE(server.Send("status\n"));
    ASSERT_TRUE(server.WaitFor("map:     start\n", 5, from)) << out.substr(from);

    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(10), 0) << out;
}

}  // namespace
