#include "tests/e2e/e2e.h"

namespace {

// hookctl starts the server with a 64 KiB shared block and two events and sends requests.
TEST(EngineHook, RequestsFromAParentProcess)
{
    EngineBase base;
    std::vector<std::string> args = {MARVOLEN_BINARY};
    for (const std::string& arg : base.Dedicated()) args.push_back(arg);
    const std::string script =
        "waitfor Brume Initialized\n"
        "read 0 1\n"
        "lines\n"
        "setlines 50\n"
        "lines\n"
        "setlines 0\n"
        "setlines 1000000\n"
        "read 5 2\n"
        "read -1 3\n"
        "read 0 100000\n"
        "raw 9 0 0\n"
        "inject echo hooked\\n\n"
        "waitfor hooked \n"
        "inject map box\\n\n"
        "inject status\\n\n"
        "waitfor players: 0 active (2 max)\n"
        "inject quit\\n\n";
    RunResult run = RunProgram(ToolsDirectory() + "/hookctl", args, script, 60.0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The server shares hookctl's output: its prints fall between hookctl's lines, and a print
    // still waiting for its newline puts the next hookctl line after it on the same line.
    std::string out;
    for (size_t at = run.out.find("hookctl: "); at != std::string::npos; at = run.out.find("hookctl: ", at)) {
        size_t end = run.out.find('\n', at);
        end = end == std::string::npos ? run.out.size() : end + 1;
        out.append(run.out, at, end - at);
        at = end;
    }
    EXPECT_NE(out.find("hookctl: waitfor Brume Initialized found"), std::string::npos) << out;
    EXPECT_NE(out.find("hookctl: read 0 1 result=1\nhookctl: text 160 [Host_Init" + std::string(71, ' ')),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("hookctl: lines result=1\nhookctl: lines 25\n"), std::string::npos) << out;
    EXPECT_NE(out.find("hookctl: setlines 50 result=1\nhookctl: lines result=1\nhookctl: lines 50\n"),
              std::string::npos)
        << out;
    for (const char* refused : {"setlines 0", "setlines 1000000", "read 5 2", "read -1 3", "read 0 100000"})
        EXPECT_NE(out.find(std::string("hookctl: ") + refused + " result=0\n"), std::string::npos) << refused;
    EXPECT_NE(out.find("hookctl: raw 9 0 0 result=9\n"), std::string::npos) << out;  // block left as it was
    EXPECT_NE(out.find("hookctl: inject echo hooked\\n result=1"), std::string::npos) << out;
    EXPECT_NE(out.find("hookctl: waitfor hooked  found"), std::string::npos) << out;
    EXPECT_NE(out.find("hookctl: inject status\\n result=1"), std::string::npos) << out;
    EXPECT_NE(out.find("hookctl: waitfor players: 0 active (2 max) found"), std::string::npos) << out;
    EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
}

}  // namespace
