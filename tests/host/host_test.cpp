/*
 * Checks the host's start-up order, frame pacing, error handling, pause rule, shutdown, profiling
 * output, player-count options, config writing and dedicated console input. Fixtures built on
 * HostSteps install a HostStepHook whose Record function notes each step's name in steps instead
 * of making the call, so a test can check which steps ran and raise an error at a chosen one. The
 * pacing tests call Host_PaceFrame directly, and those built on CoreTest work on real variables,
 * commands and files. Much of the host's state is global, so it is saved, reset and put back
 * around the tests.
 */
#include "platform/clock.h"
#include "client/cl_main.h"
#include "core/common.h"
#include "host/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "server/server.h"
#include "tests/host/host_steps_hook.h"
#include "tests/support/support.h"

#include <climits>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> steps;
const char* fail_at = nullptr;  // the step that raises Host_Error("boom")
bool no_demo_listed = false;     // the demo loop's next demo finds none and stops the loop

// Notes the step before it may fail, so a failing step is in the list too. Setting demonum to -1
// imitates a demo loop that has found nothing to play.
void Record(const char* step)
{
    steps.push_back(step);
    if (fail_at && std::strcmp(step, fail_at) == 0) Host_Error("boom");
    if (no_demo_listed && std::strcmp(step, "CL_PlayNextDemo") == 0) client_session.demonum = -1;
}

void SetArguments(std::vector<const char*> words)
{
    // Word 0 is the program's own place on a command line, so the real options must start at 1.
    words.insert(words.begin(), "");
    COM_SetArguments(static_cast<int>(words.size()), words.data());
}

// The host with every call into other modules recorded and skipped.
class HostSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetArguments({});
        Host_ResetForTests();
        // Installed after the reset; from here on the named steps are recorded and not run.
        hook_.emplace(Record);
        steps.clear();
        fail_at = nullptr;
        no_demo_listed = false;
        saved_client_ = client_session;
        saved_level_ = server_level;
        saved_session_ = server_session;
        saved_dest_ = Keys_Destination;
        saved_ = {max_fps.value, host_framerate.value, slowmo.value, serverprofile.value, host_speeds.value};
        client_session.state = CL_STATE_DISCONNECTED;
        client_session.timedemo = 0;
        client_session.demonum = -1;
        // A cap of a million frames a second holds back no pass used in these tests, so each
        // Host_RunFrame call gets past the pacing.
        max_fps.value = 1e6f;
        host_framerate.value = 0;
        slowmo.value = 1;
        serverprofile.value = 0;
        host_speeds.value = 0;
    }
    void TearDown() override
    {
        // The hook goes first, so the tables hold their real steps again before the rest is put
        // back.
        hook_.reset();
        Host_ResetForTests();
        client_session = saved_client_;
        server_level = saved_level_;
        server_session = saved_session_;
        Keys_Destination = saved_dest_;
        max_fps.value = saved_[0];
        host_framerate.value = saved_[1];
        slowmo.value = saved_[2];
        serverprofile.value = saved_[3];
        host_speeds.value = saved_[4];
    }
    // Looks only at what was recorded since steps was last cleared, so a test with several parts
    // clears the list between them.
    bool Ran(const char* step) const
    {
        for (const std::string& s : steps)
            if (s == step) return true;
        return false;
    }
    // Optional, so that SetUp and TearDown decide when the hook is installed and removed, not the
    // fixture's own lifetime.
    std::optional<HostStepHook> hook_;
    ClientSession saved_client_;
    ServerLevel saved_level_;
    ServerSession saved_session_;
    int saved_dest_ = 0;
    // The five console variables in the order SetUp lists them; TearDown reads them back by index,
    // so both must change together.
    std::vector<float> saved_;
};

using HostInitOrder = HostSteps;

// The expected start is kept in three lists because a dedicated server runs the first and last but
// leaves out the client block between them.
const std::vector<std::string> common_start = {
    "Memory_Init", "Cbuf_Allocate", "Cmd_RegisterBuiltins", "View_Init", "Chase_Register", "COM_Initialize",
    "Host_RegisterLocal", "W_LoadWadFile", "Keys_Initialize", "Console_Initialize", "Menu_Init",
    "PR_InitGameProgram", "Mod_Setup", "NET_Init", "SV_InitServer", "Cvar_RegisterScriptCommands",
    "Menu_ScanExtraMaps", "R_MakeNoTexture"};
const std::vector<std::string> client_start = {
    "COM_LoadFileToHunk", "VID_Startup", "Draw_Setup", "SCR_Startup", "R_Startup", "S_InitSystem",
    "CDAudio_Init", "StatusBar_Init", "CL_InitClient", "Input_Init"};
const std::vector<std::string> common_end = {"Terrain_Init", "Cbuf_PrependText", "Hunk_AllocName"};

TEST_F(HostInitOrder, WindowedStartsEverySubsystemInOrder)
{
    // 32 << 20 is 33,554,432 bytes, which the console reports as a 32.0 megabyte heap.
    LaunchParameters parameters = {"/base", nullptr, COM_ArgCount, nullptr, nullptr, 32 << 20};
    ConsoleCapture capture;
    Host_Init(&parameters);
    std::vector<std::string> expected = common_start;
    expected.insert(expected.end(), client_start.begin(), client_start.end());
    expected.insert(expected.end(), common_end.begin(), common_end.end());
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(Host_Initialized);
    EXPECT_TRUE(capture.contains("Exe: 21:40:43 Dec  2 2002\n"));
    EXPECT_TRUE(capture.contains("32.0 megabyte heap\n"));
}

TEST_F(HostInitOrder, DedicatedSkipsTheClientBlock)
{
    // Must be set before Host_Init, which chooses by it whether the client block runs.
    client_session.state = CL_STATE_DEDICATED;
    LaunchParameters parameters = {"/base", nullptr, COM_ArgCount, nullptr, nullptr, 32 << 20};
    Host_Init(&parameters);
    std::vector<std::string> expected = common_start;
    // Host_AdoptClientSettings comes between the first and second entries of common_end, so the
    // first is added by hand and the rest are copied from begin() + 1.
    expected.push_back("Terrain_Init");
    expected.push_back("Host_AdoptClientSettings");
    expected.insert(expected.end(), common_end.begin() + 1, common_end.end());
    EXPECT_EQ(steps, expected);
}

TEST_F(HostInitOrder, TooLittleMemoryIsFatal)
{
    // 4 << 20 is 4 megabytes. The number is padded to four characters, which gives the two spaces
    // in the message.
    LaunchParameters parameters = {"/base", nullptr, COM_ArgCount, nullptr, nullptr, 4 << 20};
    try {
        Host_Init(&parameters);
        // Reached only if Host_Init returns, which would mean that no fatal error was raised.
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Only  4.0 megs of memory available, can't execute game");
    }
    // The memory check comes before the first named step, so nothing has been started when it
    // fails.
    EXPECT_TRUE(steps.empty());
}

TEST_F(HostInitOrder, HostErrorDuringStartIsFatal)
{
    // During start-up a Host_Error ends as a FatalError with the same text; inside a frame on a
    // client, only that frame is given up.
    fail_at = "Mod_Setup";
    LaunchParameters parameters = {"/base", nullptr, COM_ArgCount, nullptr, nullptr, 32 << 20};
    try {
        Host_Init(&parameters);
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Host_Error: boom\n");
    }
}

TEST(HostPace, FrameCapAndFrameTime)
{
    // Each case feeds its passes in turn and checks which of them ran a frame. At a cap of 80 a
    // frame needs 0.0125 s: 0.005 is too short, and 0.010 more makes 0.015, which runs. A set
    // framerate replaces the measured 0.02 with 0.05, and slowmo 0.5 turns 0.05 into 0.025. The
    // last two cases show the limits on frame time: 2.0 s is cut to 0.1, and 0.0001 s is raised to
    // 0.001.
    struct Case {
        float max_fps, framerate, slowmo;
        std::vector<float> passes;
        std::vector<int> run;
        double frame_time;  // of the last pass that ran
    } cases[] = {
        {80, 0, 1, {0.005f, 0.010f}, {0, 1}, 0.015},  // skipped time is kept for the next frame
        {80, 0.05f, 1, {0.02f}, {1}, 0.05},
        {80, 0, 0.5f, {0.05f}, {1}, 0.025},
        {80, 0, 0, {0.05f}, {1}, 0.05},               // slowmo 0 leaves the time alone
        {80, 0, 1, {2.0f}, {1}, 0.1},
        {100000, 0, 1, {0.0001f}, {1}, 0.001},
    };
    float saved[3] = {max_fps.value, host_framerate.value, slowmo.value};
    for (const Case& c : cases) {
        // Time kept from a skipped pass would otherwise count towards the next case.
        Host_ResetForTests();
        max_fps.value = c.max_fps;
        host_framerate.value = c.framerate;
        slowmo.value = c.slowmo;
        for (size_t i = 0; i < c.passes.size(); ++i) EXPECT_EQ(Host_PaceFrame(c.passes[i]), c.run[i]) << i;
        // The passes are floats added up in turn, so the result is compared with a tolerance.
        EXPECT_NEAR(Host_FrameTime, c.frame_time, 1e-6) << c.max_fps << " " << c.passes.size();
    }
    // A time demo is never held back by the cap.
    Host_ResetForTests();
    max_fps.value = 80;
    host_framerate.value = 0;
    slowmo.value = 1;
    int saved_timedemo = client_session.timedemo;
    client_session.timedemo = 1;
    // 0.001 s is well below the 0.0125 s that the cap asks for, so only the time demo lets this
    // pass run.
    EXPECT_EQ(Host_PaceFrame(0.001f), 1);
    client_session.timedemo = saved_timedemo;
    max_fps.value = saved[0];
    host_framerate.value = saved[1];
    slowmo.value = saved[2];
    Host_ResetForTests();
}

TEST(HostPace, TimeToNextFrameIsWhatTheCapStillHoldsBack)
{
    // The windowed loop sleeps this long below the cap: a pass before it ends runs no frame, a
    // pass after it does.
    float saved[3] = {max_fps.value, host_framerate.value, slowmo.value};
    Host_ResetForTests();
    max_fps.value = 72;
    host_framerate.value = 0;
    slowmo.value = 1;
    // 0.05 s is more than 1/72 s, so a frame runs, and the wait for the next one starts afresh at
    // the full 1/72 s.
    EXPECT_EQ(Host_PaceFrame(0.05f), 1);
    EXPECT_NEAR(Host_TimeToNextFrame(), 1.0 / 72, 1e-9);
    // Too short to run, but its 0.004 s count towards the next frame: of about 0.0139 s some
    // 0.0099 s remain.
    EXPECT_EQ(Host_PaceFrame(0.004f), 0);
    const double left = Host_TimeToNextFrame();
    EXPECT_NEAR(left, 1.0 / 72 - 0.004, 1e-6);
    // Half the remaining wait still runs no frame. It is kept too, so the wait has to be asked for
    // again before the next pass.
    EXPECT_EQ(Host_PaceFrame(static_cast<float>(left * 0.5)), 0);
    // The extra microsecond keeps float rounding from leaving the pass just short of the cap.
    EXPECT_EQ(Host_PaceFrame(static_cast<float>(Host_TimeToNextFrame()) + 1e-6f), 1);
    // A cap below 1 counts as the 80 the next pass sets it back to.
    max_fps.value = 0;
    // The pass before this ran a frame, so nothing is carried over and the wait is the whole
    // 0.0125 s.
    EXPECT_NEAR(Host_TimeToNextFrame(), 1.0 / 80, 1e-9);
    // A time demo never waits.
    const int saved_timedemo = client_session.timedemo;
    client_session.timedemo = 1;
    EXPECT_LE(Host_TimeToNextFrame(), 0);
    client_session.timedemo = saved_timedemo;
    max_fps.value = saved[0];
    host_framerate.value = saved[1];
    slowmo.value = saved[2];
    Host_ResetForTests();
}

using HostError = HostSteps;

TEST_F(HostError, AbandonsTheFrameAndTheNextRuns)
{
    ConsoleCapture capture;
    // This step comes before the screen refresh, so the refresh must be missing from the list.
    fail_at = "Cbuf_ExecutePending";
    // Returns normally: the frame catches the abort that Host_Error raises. The error path closes
    // the connection, and the frame is not counted.
    Host_RunFrame(0.1f);
    EXPECT_TRUE(capture.contains("Host_Error: boom\n"));
    EXPECT_FALSE(Ran("SCR_RefreshScreen"));
    EXPECT_TRUE(Ran("CL_CloseConnection"));
    EXPECT_EQ(Host_FrameCount, 0);

    fail_at = nullptr;
    // Cleared so that the refresh found below can only belong to the second frame.
    steps.clear();
    Host_RunFrame(0.1f);
    EXPECT_TRUE(Ran("SCR_RefreshScreen"));
    EXPECT_EQ(Host_FrameCount, 1);
}

// At a high frame cap the count of frames passes the int range within weeks.
TEST_F(HostError, TheFrameCountGoesRound)
{
    Host_FrameCount = INT_MAX;
    Host_RunFrame(0.1f);
    // One past 2147483647 must come out as -2147483648; a plain signed increment there would be
    // undefined behaviour in C++.
    EXPECT_EQ(Host_FrameCount, INT_MIN);
    Host_FrameCount = 0;
}

TEST_F(HostError, RecursiveEntryIsFatal)
{
    // Host_Error itself runs this step, so the hook raises a second error while the first is still
    // being handled. That ends in a FatalError, not in another abort.
    fail_at = "SCR_HideLoadingPlaque";
    try {
        Host_RunFrame(0.1f);
        Host_Error("outer");
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Host_Error: recursively entered");
    }
}

TEST_F(HostError, DedicatedServerMakesItFatal)
{
    // A dedicated server does not give up the frame and carry on: the same failing step now raises
    // a FatalError out of Host_RunFrame.
    client_session.state = CL_STATE_DEDICATED;
    fail_at = "Cbuf_ExecutePending";
    try {
        Host_RunFrame(0.1f);
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Host_Error: boom\n");
    }
}

TEST_F(HostError, EndGamePlaysTheNextDemoOrDisconnects)
{
    client_session.demonum = 2;
    // Called outside a frame, so the abort that Host_EndGame ends with reaches the test. A demonum
    // of 0 or more means the demo loop is going, and the next demo is played in place of closing
    // the connection.
    EXPECT_THROW(Host_EndGame("over"), HostAbort);
    EXPECT_TRUE(Ran("CL_PlayNextDemo"));
    EXPECT_FALSE(Ran("CL_CloseConnection"));
    steps.clear();
    client_session.demonum = -1;
    EXPECT_THROW(Host_EndGame("over"), HostAbort);
    EXPECT_TRUE(Ran("CL_CloseConnection"));
    // A loop with no demo listed (as the program starts) stops, and the game is left all the same.
    steps.clear();
    client_session.demonum = 0;
    no_demo_listed = true;
    // Record sets demonum to -1 during CL_PlayNextDemo, so Host_EndGame has to look at it again
    // after that step to know that it must still disconnect.
    EXPECT_THROW(Host_EndGame("over"), HostAbort);
    EXPECT_TRUE(Ran("CL_PlayNextDemo"));
    EXPECT_TRUE(Ran("CL_CloseConnection"));
    // The dedicated state turns the same call into a fatal error that carries the text, whatever
    // the demo loop holds.
    client_session.state = CL_STATE_DEDICATED;
    try {
        Host_EndGame("over");
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Host_EndGame: over\n");
    }
}

using HostPause = HostSteps;

TEST_F(HostPause, SinglePlayerStandsStillOutsideTheGame)
{
    // Physics runs when the server is not paused and either there is more than one client slot or
    // the keys go to the game. So {1, 0, KEYDEST_MENU} stands still, {2, 0, KEYDEST_CONSOLE} runs
    // on, and a pause stops both kinds of game.
    struct Case {
        int maxclients, paused, destination;
        bool physics;
    } cases[] = {
        {1, 0, KEYDEST_GAME, true}, {1, 0, KEYDEST_CONSOLE, false}, {1, 0, KEYDEST_MENU, false},
        {2, 0, KEYDEST_CONSOLE, true}, {2, 1, KEYDEST_GAME, false}, {1, 1, KEYDEST_GAME, false},
    };
    for (const Case& c : cases) {
        steps.clear();
        server_session.maxclients = c.maxclients;
        server_level.paused = c.paused;
        Keys_Destination = c.destination;
        Host_RunServerFrame();
        EXPECT_EQ(Ran("SV_Physics"), c.physics) << c.maxclients << c.paused << c.destination;
        // Clients are served in every case, even while physics stands still.
        EXPECT_TRUE(Ran("SV_ProcessClients"));
    }
}

using HostTerminate = HostSteps;

TEST_F(HostTerminate, RunsOnce)
{
    testing::internal::CaptureStdout();
    Host_Terminate();
    // Only the first call runs the shutdown steps. The two after it each print their line and
    // return, so the number of steps must not grow.
    size_t first = steps.size();
    Host_Terminate();
    Host_Terminate();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "recursive shutdown\nrecursive shutdown\n");
    EXPECT_EQ(steps.size(), first);
    EXPECT_TRUE(Ran("NET_ShutdownAll"));
}

using HostProfile = HostSteps;

TEST_F(HostProfile, ServerProfileEveryThousandPasses)
{
    serverprofile.value = 1;
    ConsoleCapture capture;
    // A report comes after each full thousand passes: 2500 passes give two, and the last 500 give
    // none.
    for (int i = 0; i < 2500; ++i) Host_TimedFrame(0.01f);
    size_t count = 0;
    // Each search starts one character past the last match, so no report is counted twice.
    for (size_t at = 0; (at = capture.text().find("serverprofile: ", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_NE(capture.text().find("serverprofile:  0 clients  0 msec\n"), std::string::npos) << capture.text();
}

TEST_F(HostProfile, HostSpeedsPrintsEveryFrame)
{
    host_speeds.value = 1;
    ConsoleCapture capture;
    for (int i = 0; i < 3; ++i) Host_TimedFrame(0.01f);
    size_t count = 0;
    // The spaces around the word belong to the search, so it matches the column label and not part
    // of another word.
    for (size_t at = 0; (at = capture.text().find(" tot ", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_NE(capture.text().find(" server "), std::string::npos);
}

// The timings count from the machine's start: after a month up, the first timed frame measures
// from 0, a span past the int range in milliseconds.
TEST_F(HostProfile, HostSpeedsOnAMachineUpForAMonth)
{
    // The fake clock does not move by itself, so both frames below happen at the same instant, 30
    // days after zero.
    Platform_UseFakeClock(30ull * 86400 * PLATFORM_COUNTER_FREQUENCY);
    host_speeds.value = 1;
    ConsoleCapture capture;
    Host_TimedFrame(0.01f);
    Host_TimedFrame(0.01f);
    Platform_UseRealClock();
    // 30 days are 2,592,000,000 ms, more than an int can hold, so the first spans are printed as
    // 2147483647. The second frame starts where the first ended and shows 0.
    EXPECT_EQ(capture.text(), "2147483647 tot 2147483647 server   0 gfx   0 snd\n"
                              "  0 tot   0 server   0 gfx   0 snd\n");
}

}  // namespace

#include "tests/core/core_harness.h"

namespace {

using HostSlots = CoreTest;

TEST_F(HostSlots, ClientCountFromTheCommandLine)
{
    // The accepted range is 1 to 16 players. A count above it becomes 16, while 0 becomes 8, the
    // same as when no number is given; a following option such as -nolan is not taken for a
    // number. The slots number at least 8 even for fewer players, so 2 players get 8 slots and 12
    // get 12. Deathmatch is turned on for more than one player, which is why "-dedicated 1" leaves
    // it at 0.
    struct Case {
        std::vector<const char*> arguments;
        int maxclients, slots, state;
        float deathmatch;
        const char* said;  // the line saying what a count outside the range became
    } cases[] = {
        {{}, 1, 8, CL_STATE_DISCONNECTED, 0, ""},
        {{"-dedicated"}, 8, 8, CL_STATE_DEDICATED, 1, ""},
        {{"-dedicated", "20"}, 16, 16, CL_STATE_DEDICATED, 1, "-dedicated 20 is outside 1 to 16 players: 16 it is\n"},
        {{"-dedicated", "2"}, 2, 8, CL_STATE_DEDICATED, 1, ""},
        {{"-dedicated", "-nolan"}, 8, 8, CL_STATE_DEDICATED, 1, ""},
        {{"-listen", "0"}, 8, 8, CL_STATE_DISCONNECTED, 1, "-listen 0 is outside 1 to 16 players: 8 it is\n"},
        {{"-listen", "12"}, 12, 12, CL_STATE_DISCONNECTED, 1, ""},
        {{"-dedicated", "1"}, 1, 8, CL_STATE_DEDICATED, 0, ""},
    };
    Cvar_RegisterVariable(&deathmatch);
    for (const Case& c : cases) {
        Arguments(c.arguments);
        // A new capture for each case, so that a message from the case before cannot satisfy the
        // check.
        ConsoleCapture said;
        Host_SetupClientSlots();
        if (*c.said) EXPECT_TRUE(said.contains(c.said)) << said.text();
        else EXPECT_FALSE(said.contains("outside 1 to 16")) << said.text();
        EXPECT_EQ(server_session.maxclients, c.maxclients) << c.arguments.size();
        EXPECT_EQ(server_session.maxclientslimit, c.slots);
        EXPECT_EQ(client_session.state, c.state);
        EXPECT_EQ(deathmatch.value, c.deathmatch);
        // The slot array must exist in every case, including the ones where the count was
        // corrected.
        EXPECT_NE(server_session.clients, nullptr);
    }
}

TEST_F(HostSlots, DedicatedAndListenTogetherIsFatal)
{
    Arguments({"-dedicated", "-listen"});
    try {
        Host_SetupClientSlots();
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Only one of -dedicated or -listen can be specified");
    }
}

using HostPaceVariables = CoreTest;

TEST_F(HostPaceVariables, ZeroFrameCapIsSetBackTo80)
{
    // Cvar_SetFloat finds a variable by its name, so it has to be registered first.
    Cvar_RegisterVariable(&max_fps);
    Cvar_RegisterVariable(&slowmo);
    Cvar_RegisterVariable(&host_framerate);
    Cvar_SetFloat("max_fps", 0);
    // The pass itself writes 80 back into the variable, so the console shows the cap that is in
    // use.
    Host_PaceFrame(0.001f);
    EXPECT_EQ(max_fps.value, 80.0f);
}

}  // namespace

#include "core/files.h"
#include "core/keys.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

// Points the game directory at a temporary folder, so Host_SaveConfig writes its file there. The
// base fixture is set up first and taken down last, since the key and variable set-up builds on
// it.
class HostConfig : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        Keys_ResetForTests();
        Cvar_RegisterScriptCommands();
        Keys_Initialize();
        saved_dedicated_ = System_Dedicated;
        // Host_SaveConfig writes nothing on a dedicated server, so the tests begin with this off.
        System_Dedicated = false;
        snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s", dir_.path().c_str());
    }
    void TearDown() override
    {
        Keys_ResetForTests();
        System_Dedicated = saved_dedicated_;
        COM_GameDirectory[0] = 0;
        CoreTest::TearDown();
    }
    TempDir dir_;
    bool saved_dedicated_ = false;
};

TEST_F(HostConfig, BindingsInKeyOrderThenVariablesNewestFirst)
{
    Cvar_RegisterVariable(&show_fps);  // archived
    Cvar_RegisterVariable(&max_fps);   // archived, registered later: written first
    // The keys are bound out of order on purpose: the file lists them by key number, so a comes
    // before w and MOUSE1 comes last. The a after the second set of v marks it to be archived.
    Run("bind w +forward\nbind MOUSE1 +attack\nbind a jump\nset v 1\nset v 1 a\nset plain 2\n");
    Host_Initialized = true;
    Host_SaveConfig();
    // The variables come newest first: plain, v, max_fps, show_fps. Since v was made by set and is
    // also archived, it gives two lines, a bare one and a set one; plain gives only the set line.
    EXPECT_EQ(dir_.read("config.cfg"),
              "bind \"a\" \"jump\"\nbind \"w\" \"+forward\"\nbind \"MOUSE1\" \"+attack\"\n"
              "set plain \"2\"\n"
              "v \"1\"\nset v \"1\"\n"
              "max_fps \"80\"\nshow_fps \"0\"\n");
}

TEST_F(HostConfig, NotWrittenWhenDedicatedOrBeforeStartUp)
{
    Run("bind a jump\n");
    Host_SaveConfig();  // not initialised yet
    EXPECT_FALSE(dir_.exists("config.cfg"));
    // With start-up now marked as done, the dedicated flag is the only thing left to stop the
    // write.
    Host_Initialized = true;
    System_Dedicated = true;
    Host_SaveConfig();
    EXPECT_FALSE(dir_.exists("config.cfg"));
}

// A fresh install holds only the data folder: the first run's settings make the game directory.
TEST_F(HostConfig, TheFirstWriteMakesTheGameDirectory)
{
    // The folder fresh does not exist yet, so reading the file back from it shows that the save
    // made it.
    snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s/fresh", dir_.path().c_str());
    Run("bind a jump\n");
    Host_Initialized = true;
    Host_SaveConfig();
    EXPECT_EQ(dir_.read("fresh/config.cfg"), "bind \"a\" \"jump\"\n");
}

// config.cfg is read by the start-up script the first frame runs: a shutdown before that keeps
// the player's file; one after it writes the settings of the moment.
TEST_F(HostConfig, AShutdownBeforeTheFirstFrameKeepsThePlayersFile)
{
    dir_.write("config.cfg", "bind \"a\" \"jump\"\n");
    // Host_Terminate would otherwise shut down the other modules for real. Saving the config is
    // the host's own step, so it still runs under the hook.
    HostStepHook hook([](const char*) {});
    Host_Initialized = true;
    Host_Terminate();
    EXPECT_EQ(dir_.read("config.cfg"), "bind \"a\" \"jump\"\n");

    // Host_Terminate works only once, so the host is reset before the second shutdown, and
    // start-up is marked as done again.
    Host_ResetForTests();
    Host_Initialized = true;
    server_level.active = 0;  // the frame runs no server
    // 0.1 s is longer than the cap's interval, so this pass runs a whole frame. From then on a
    // shutdown may replace the file.
    Host_RunFrame(0.1f);
    Run("bind b attack\n");
    Host_Terminate();
    // The hook skipped the command buffer during the frame, so the old file's binding of a was
    // never loaded and only b is written.
    EXPECT_EQ(dir_.read("config.cfg"), "bind \"b\" \"attack\"\n");
    Host_ResetForTests();
}

TEST_F(HostConfig, FailedWriteIsReportedAndKeepsTheOldFile)
{
    dir_.write("blocker", "x");
    // The game directory now names a plain file, so no folder can be made there and nothing can be
    // opened below it.
    snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s/blocker", dir_.path().c_str());
    Host_Initialized = true;
    ConsoleCapture capture;
    Host_SaveConfig();
    EXPECT_TRUE(capture.contains("Couldn't write config.cfg.\n")) << capture.text();
    EXPECT_EQ(dir_.read("blocker"), "x");

    // A config.cfg the player made read-only is kept as it is, as a write in place keeps it.
    snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s", dir_.path().c_str());
    dir_.write("config.cfg", "bind \"a\" \"jump\"\n");
    // A rename needs write permission on the folder only and could replace a read-only file, so
    // the save has to respect the file's own mode.
    ASSERT_EQ(chmod((dir_.path() + "/config.cfg").c_str(), 0444), 0);
    Run("bind b attack\n");
    // Cleared because the first failure printed the same closing line.
    capture.clear();
    Host_SaveConfig();
    EXPECT_TRUE(capture.contains("Error opening " + dir_.path() + "/config.cfg: Permission denied\n"
                                 "Couldn't write config.cfg.\n"))
        << capture.text();
    EXPECT_EQ(dir_.read("config.cfg"), "bind \"a\" \"jump\"\n");
    // The two entries are blocker and config.cfg; a third would be a leftover of the failed save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);  // no temporary file
}

}  // namespace

namespace {

std::vector<std::string> dedicated_ran;  // arguments of the recording command, in the order run

// Runs with the dedicated flag on and the line reader reset before and after, so half a line from
// one test does not join the next. The command named line notes its first argument, which shows
// what ran and in what order.
class HostDedicatedInput : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        saved_dedicated_ = System_Dedicated;
        System_Dedicated = true;
        System_ResetDedicatedLine();
        Cmd_AddCommand("line", [] { dedicated_ran.push_back(Cmd_Argument(1)); });
        dedicated_ran.clear();
    }
    void TearDown() override
    {
        System_ResetDedicatedLine();
        System_Dedicated = saved_dedicated_;
        CoreTest::TearDown();
    }
    bool saved_dedicated_ = false;
};

// A pipe can bring more lines at once than the command buffer holds: every line still runs,
// in order, over the next frames.
TEST_F(HostDedicatedInput, ABurstLargerThanTheBufferRunsEveryLineInOrder)
{
    std::string text;
    constexpr int lines = 5000;  // about 49,000 bytes, inside what a pipe holds
    // Each line has 6 characters besides its number, 30,000 in all, and the numbers 0 to 4999 add
    // 18,890 digits: 48,890 bytes.
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
    StdinPipe input;
    ASSERT_TRUE(input.send(text));
    ConsoleCapture capture;
    Host_ReadDedicatedInput();
    // True here means that the first read could not pass on everything and has kept the rest for
    // later.
    EXPECT_TRUE(Host_DedicatedInputHeldBack());
    // Running the buffer makes room and the next read refills it, as successive frames would. The
    // limit of 10 makes input that stays stuck fail the test, not hang it.
    for (int frame = 0; frame < 10 && Host_DedicatedInputHeldBack(); ++frame) {
        Cbuf_ExecutePending();
        Host_ReadDedicatedInput();
    }
    // The loop ends after a read, so the last lines are still waiting in the buffer.
    Cbuf_ExecutePending();
    EXPECT_FALSE(Host_DedicatedInputHeldBack());
    // Checked before the loop indexes the list, which would otherwise read past its end if lines
    // were lost.
    ASSERT_EQ(dedicated_ran.size(), static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) ASSERT_EQ(dedicated_ran[i], std::to_string(i));
    EXPECT_FALSE(capture.contains("overflow"));
}

// Each typed line runs by itself: a quote left open in one does not take in the lines after it.
TEST_F(HostDedicatedInput, AQuoteLeftOpenEndsWithItsLine)
{
    StdinPipe input;
    // The first line leaves a double quote open and the third a single one. If either ran on past
    // its newline, the line after it would be swallowed and fewer than four commands would run.
    ASSERT_TRUE(input.send("line \"a b\nline c\nline 'd\nline e\n"));
    Host_ReadDedicatedInput();
    Cbuf_ExecutePending();
    ASSERT_EQ(dedicated_ran.size(), 4u);
    EXPECT_EQ(dedicated_ran[0], "a b");
    EXPECT_EQ(dedicated_ran[1], "c");
    EXPECT_EQ(dedicated_ran[3], "e");
}

// A hook stands in for every call into another module and leaves the host's own work alone;
// when it goes, every table holds its real steps again.
TEST(HostStepTables, AHookStandsInForTheCallsAndPutsThemBack)
{
    const HostStepTable tables[] = {HostStepTable::Start, HostStepTable::Frame, HostStepTable::ServerFrame,
                                    HostStepTable::Terminate, HostStepTable::Error};
    // The real pointers are kept in the order of the walk, so both later walks must visit the
    // tables in the same order for the index to match.
    std::vector<void (*)()> real;
    for (HostStepTable table : tables)
        for (const HostStep& step : Host_Steps(table)) real.push_back(step.run);
    {
        // Lives in a block of its own, so that its destructor has run before the last loop looks
        // at the tables.
        HostStepHook hook([](const char*) {});
        size_t i = 0;
        for (HostStepTable table : tables)
            for (const HostStep& step : Host_Steps(table)) {
                // The two sides agree only if a named step was changed and an unnamed one was left
                // alone, so one comparison covers both halves of the rule.
                EXPECT_EQ(step.run == real[i], step.name == nullptr) << (step.name ? step.name : "own step");
                ++i;
            }
    }
    size_t i = 0;
    for (HostStepTable table : tables)
        for (const HostStep& step : Host_Steps(table)) EXPECT_EQ(step.run, real[i++]);
}

}  // namespace
