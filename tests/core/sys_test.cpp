#include "core/common.h"
#include "host/host.h"
#include "host/host_loop.h"
#include "core/sys.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sdl.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "core/cmd.h"
#include "tests/support/datagram.h"
#include "tests/support/engine.h"
#include "tests/host/host_steps_hook.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void SetArguments(std::vector<const char*> words)
{
    words.insert(words.begin(), "");
    COM_SetArguments(static_cast<int>(words.size()), words.data());
}

// The clock reads the platform counter shifted to at most 2,000,000 ticks a second: a
// 1 GHz counter loses 9 bits, so one tick is 512 ns.
constexpr uint64_t TICK = 512;
constexpr double TICK_SECONDS = 512e-9;

class SysClock : public ::testing::Test {
protected:
    void SetUp() override { SetArguments({}); }
    void TearDown() override
    {
        Platform_UseRealClock();
        System_ResetClock();
    }
    void Start(uint64_t counter)
    {
        Platform_UseFakeClock(counter);
        System_ResetClock();
        System_StartClock();
    }
};

TEST_F(SysClock, AdvancesAcrossTheWrapOfTheShiftedReading)
{
    Start(((1ull << 32) - 100) * TICK);
    EXPECT_EQ(System_TimeSeconds(), 0.0);
    Platform_AdvanceFakeClock(200 * TICK);  // the 32-bit reading wraps to 100
    EXPECT_NEAR(System_TimeSeconds(), 200 * TICK_SECONDS, 1e-12);
}

TEST_F(SysClock, SmallStepBackKeepsTheTime)
{
    Start(1000000 * TICK);
    Platform_AdvanceFakeClock(1000 * TICK);
    double before = System_TimeSeconds();
    Platform_UseFakeClock(1000500 * TICK);  // 500 ticks back
    EXPECT_EQ(System_TimeSeconds(), before);
    Platform_AdvanceFakeClock(100 * TICK);  // counted from the reading after the step back
    EXPECT_NEAR(System_TimeSeconds(), before + 100 * TICK_SECONDS, 1e-12);
}

TEST_F(SysClock, StartTimeIsTheFirstResult)
{
    SetArguments({"-starttime", "100"});
    Start(5 * TICK);
    EXPECT_EQ(System_TimeSeconds(), 100.0);
    Platform_AdvanceFakeClock(2000000 * TICK);
    EXPECT_NEAR(System_TimeSeconds(), 100.0 + 2000000 * TICK_SECONDS, 1e-9);
}

TEST_F(SysClock, ManyEqualResultsAddOneSecond)
{
    // At 1e10 seconds one tick is below half the double's step, so every reading gives the
    // same time; after 100,000 equal results the clock steps a whole second.
    SetArguments({"-starttime", "10000000000"});
    Start(TICK);
    double start = System_TimeSeconds();
    double last = start;
    for (int i = 0; i < 100000; ++i) {
        Platform_AdvanceFakeClock(TICK);
        last = System_TimeSeconds();
    }
    EXPECT_EQ(last, start);
    Platform_AdvanceFakeClock(TICK);
    EXPECT_EQ(System_TimeSeconds(), start + 1.0);
}

TEST_F(SysClock, StartTimeTheClockCannotCountIsFatal)
{
    // 1e15 seconds leave an eighth of a second between doubles: a server waiting for its next
    // frame would never see the time move. 400 digits read as infinite.
    const std::string digits(400, '9');
    for (const char* value : {"1000000000000000", "-1000000000000000", digits.c_str()}) {
        SetArguments({"-starttime", value});
        Platform_UseFakeClock(TICK);
        System_ResetClock();
        EXPECT_EQ(ErrorOf([] { System_StartClock(); }), std::string("Fatal: -starttime: bad value ") + value);
    }
    SetArguments({"-starttime", "4398046511104"});  // 2^42
    Start(TICK);
    EXPECT_EQ(System_TimeSeconds(), 4398046511104.0);
    Platform_AdvanceFakeClock(27344 * TICK);  // a frame at 72 a second still moves it
    EXPECT_GT(System_TimeSeconds(), 4398046511104.0);
}

struct HeapCase {
    uint64_t available, total;
    std::vector<const char*> arguments;
    int expected;
};

TEST(SysHeapSize, FromMemoryStatusAndHeapsize)
{
    constexpr uint64_t MiB = 1 << 20;
    const HeapCase cases[] = {
        {64 * MiB, 128 * MiB, {}, 50331648},
        {4 * MiB, 16 * MiB, {}, 8912896},
        {10 * MiB, 32 * MiB, {}, 16 * 1048576},
        {40 * MiB, 64 * MiB, {}, 40 * 1048576},
        {64 * MiB, 128 * MiB, {"-heapsize", "32768"}, 33554432},
        {1 * MiB, 2 * MiB, {"-heapsize", "32768"}, 33554432},
        {64 * MiB, 128 * MiB, {"-heapsize"}, 50331648},  // no value: no override
    };
    for (const HeapCase& c : cases) {
        SetArguments(c.arguments);
        EXPECT_EQ(System_HeapSizeFor(c.available, c.total), c.expected) << c.available << " " << c.total;
    }
}

TEST(SysHeapSize, UnusableHeapsizeIsFatal)
{
    for (const char* value : {"-1", "0", "99999999", "abc"}) {
        SetArguments({"-heapsize", value});
        try {
            System_HeapSizeFor(64 << 20, 128 << 20);
            ADD_FAILURE() << value;
        } catch (const FatalError& error) {
            EXPECT_EQ(error.text, std::string("-heapsize: bad size ") + value);
        }
    }
}

TEST(SysSplit, CommandLineRules)
{
    std::string line;
    for (int i = 1; i <= 60; ++i) line += std::to_string(i) + " ";
    char* argv[50];
    int count = System_SplitCommandLine(line.data(), argv, 50);
    ASSERT_EQ(count, 50);
    EXPECT_STREQ(argv[0], "");
    EXPECT_STREQ(argv[1], "1");
    EXPECT_STREQ(argv[49], "49");

    // No quoting; tabs, control bytes and bytes above 126 separate.
    char text[] = "\"a b\"\tc\x01" "d\x7f" "e\xc3\xa9" "f";
    count = System_SplitCommandLine(text, argv, 50);
    std::vector<std::string> got(argv + 1, argv + count);
    EXPECT_EQ(got, (std::vector<std::string>{"\"a", "b\"", "c", "d", "e", "f"}));
}

class SysLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        System_ResetDedicatedLine();
        echo.clear();
    }
    void TearDown() override { System_ResetDedicatedLine(); }
    static void Echo(const char* text) { echo += text; }
    // Feeds the bytes and returns the lines finished on the way.
    std::vector<std::string> Feed(const std::string& bytes)
    {
        std::vector<std::string> lines;
        for (unsigned char byte : bytes)
            if (char* line = System_FeedDedicatedByte(byte, Echo)) lines.push_back(line);
        return lines;
    }
    static std::string echo;
};
std::string SysLine::echo;

TEST_F(SysLine, EditsAndEchoes)
{
    EXPECT_EQ(Feed("ab\x7f" "c\r"), std::vector<std::string>{"ac"});
    EXPECT_EQ(echo, "ab\b \bc\r\n");
    // LF ends a line too (pipes), and backspace 8 erases like DEL.
    EXPECT_EQ(Feed("xy\bz\n"), std::vector<std::string>{"xz"});
}

TEST_F(SysLine, IgnoresHighAndControlBytes)
{
    EXPECT_EQ(Feed("a\xc3\xa9\x01" "b\t\r"), std::vector<std::string>{"ab"});
}

// The keys a terminal sends as escape sequences are taken whole and type nothing.
TEST_F(SysLine, EscapeSequencesAreConsumedWhole)
{
    const char* const keys[] = {
        "\x1b[A",     // up
        "\x1b[D",     // left
        "\x1bOP",     // F1
        "\x1b[15~",   // F5
        "\x1b[1;5C",  // ctrl-right
        "\x1b" "b",   // alt-b
        "\x1b\x1b[A", // Escape, then up (or alt-up)
        "\x1b[\x1b[B", // a sequence cut short by the next one
    };
    for (const char* key : keys) {
        SCOPED_TRACE(key + 1);
        echo.clear();
        EXPECT_EQ(Feed(std::string("a") + key + "b\r"), std::vector<std::string>{"ab"});
        EXPECT_EQ(echo, "ab\r\n");
    }
    // A lone Escape before Enter leaves Enter its own key.
    EXPECT_EQ(Feed("x\x1b\r"), std::vector<std::string>{"x"});
    EXPECT_TRUE(Feed("\x1b[A\r").empty());
}

TEST_F(SysLine, EmptyEnterReturnsOnlyWhenAsked)
{
    EXPECT_TRUE(Feed("\r").empty());
    System_SetReturnOnEnter(true);
    EXPECT_EQ(Feed("\r"), std::vector<std::string>{"\r"});
}

TEST_F(SysLine, LongLineWrapsToTheStart)
{
    std::string typed(256, 'a');
    typed += std::string(44, 'b');
    EXPECT_TRUE(Feed(typed).empty());
    EXPECT_EQ(Feed("\r"), std::vector<std::string>{std::string(44, 'b')});
}

TEST(SysLoop, WindowedWaitRules)
{
    struct Case {
        bool paused, active, minimised;
        int wait;
        bool skip;
    } cases[] = {
        {true, false, false, 50, true}, {false, true, true, 50, true}, {true, true, true, 50, true},
        {false, false, false, 20, false}, {true, true, false, 0, false}, {false, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SystemLoopWait wait = System_WindowedWait(c.paused, c.active, c.minimised);
        EXPECT_EQ(wait.wait_ms, c.wait) << c.paused << c.active << c.minimised;
        EXPECT_EQ(wait.skip_swap, c.skip) << c.paused << c.active << c.minimised;
    }
}

int frames_run = 0;
void CountFrames(const char* step)
{
    if (std::strcmp(step, "System_PumpMessages") == 0) ++frames_run;
}

// The engine's clock on the fake counter, from a clean host; and back.
void UseFakeEngineClock()
{
    Platform_UseFakeClock(1000000000ull);
    System_ResetClock();
    System_StartClock();
    Host_ResetForTests();
}

void UseRealEngineClock()
{
    Host_ResetForTests();
    Platform_UseRealClock();
    System_ResetClock();
}

TEST(SysLoop, DedicatedLoopRunsAtTheTickRate)
{
    SetArguments({});
    UseFakeEngineClock();
    HostStepHook hook(CountFrames);
    float saved_rate = sys_ticrate.value, saved_fps = max_fps.value;
    sys_ticrate.value = 0.05f;
    max_fps.value = 80;
    frames_run = 0;
    int sleeps = 0;
    static int* sleep_count;
    sleep_count = &sleeps;
    double time = System_TimeSeconds();
    while (time < 1.0) time = System_DedicatedPass(time, [] {
        ++*sleep_count;
        System_SleepOneMs();
    });
    EXPECT_GE(frames_run, 19);
    EXPECT_LE(frames_run, 21);
    EXPECT_GT(sleeps, 900);  // 1 ms steps, not a spin
    sys_ticrate.value = saved_rate;
    max_fps.value = saved_fps;
    UseRealEngineClock();
}

TEST(SysLoop, DedicatedLoopSleepsOnceATickUntilItIsDue)
{
    SetArguments({});
    UseFakeEngineClock();
    HostStepHook hook(CountFrames);
    float saved_rate = sys_ticrate.value, saved_fps = max_fps.value;
    sys_ticrate.value = 0.05f;
    max_fps.value = 80;
    frames_run = 0;
    static int sleeps;
    static double shortest;
    sleeps = 0;
    shortest = 1;
    double time = System_TimeSeconds();
    while (time < 1.0) time = System_DedicatedPassWaking(time, [](double seconds, unsigned) {
        ++sleeps;
        shortest = std::min(shortest, seconds);
        System_SleepSeconds(seconds);
        return 0u;
    });
    EXPECT_GE(frames_run, 19);
    EXPECT_LE(frames_run, 21);
    // Each wait is for what is left of the tick: one wake-up a frame, never a spin.
    EXPECT_LE(sleeps, frames_run + 1);
    EXPECT_GT(shortest, 0);
    sys_ticrate.value = saved_rate;
    max_fps.value = saved_fps;
    UseRealEngineClock();
}

// A line typed on the console and a datagram each end the dedicated server's sleep before its
// tick: the line is read at once, the datagram is left for the tick's frame, and the frame
// still runs once, at the tick; so does a burst of lines larger than the command buffer.
TEST(SysLoop, DedicatedSleepEndsWhenInputArrivesAndTheTickStays)
{
    TestEngine_Memory();  // a command buffer for the lines read
    SetArguments({});
    UseFakeEngineClock();
    HostStepHook hook(CountFrames);
    const float saved_rate = sys_ticrate.value;
    const bool saved_dedicated = System_Dedicated;
    sys_ticrate.value = 0.05f;
    System_Dedicated = true;
    Platform_TerminalIgnoreStdin(true);
    LoopbackDatagram datagram;
    ASSERT_TRUE(datagram.ready());

    struct Case {
        const char* what;
        unsigned kind;
    } cases[] = {{"typed line", PLATFORM_WAKE_CONSOLE}, {"datagram", PLATFORM_WAKE_SOCKETS}};
    for (const Case& c : cases) {
        static std::vector<std::pair<unsigned, double>> wakes;  // what ended each wait, and when
        static double started;
        wakes.clear();
        frames_run = 0;
        if (c.kind == PLATFORM_WAKE_CONSOLE) Platform_TerminalInject("echo typed\n", 11);
        else datagram.send();
        started = System_TimeSeconds();
        const double after = System_DedicatedPassWaking(started, [](double seconds, unsigned watch) {
            const unsigned woke = System_SleepUntilInput(seconds, watch);
            wakes.push_back({woke, System_TimeSeconds() - started});
            return woke;
        });
        ASSERT_GE(wakes.size(), 2u) << c.what;
        EXPECT_EQ(wakes[0].first, c.kind) << c.what;
        EXPECT_LT(wakes[0].second, 0.05) << c.what;  // before the tick, on the engine's clock
        // Then one sleep to the tick: the input that woke it does not wake it again.
        EXPECT_EQ(wakes.size(), 2u) << c.what;
        EXPECT_EQ(wakes.back().first, 0u) << c.what;
        EXPECT_GE(after - started, 0.05) << c.what;
        EXPECT_EQ(frames_run, 1) << c.what;
        if (c.kind == PLATFORM_WAKE_CONSOLE) {
            EXPECT_FALSE(Platform_TerminalHookTextWaiting()) << "the line was read";
        } else {
            EXPECT_TRUE(datagram.waiting()) << "left for the frame";
            datagram.drain();
        }
        Cbuf_DropPending();
    }

    // More lines at once than the command buffer holds: the sleep reads what fits and then
    // sleeps on to the tick, instead of waking at once, again and again, for the rest.
    {
        StdinPipe input;
        std::string text;
        for (int i = 0; i < 5000; ++i) text += "echo " + std::to_string(i) + "\n";
        ASSERT_TRUE(input.send(text));
        static int waits;
        waits = 0;
        frames_run = 0;
        const double started = System_TimeSeconds();
        const double after = System_DedicatedPassWaking(started, [](double seconds, unsigned watch) {
            // A spin is cut short (the fake clock only moves in a sleep) so that it shows as
            // a count, not a hang.
            if (++waits > 10) {
                System_SleepSeconds(seconds);
                return 0u;
            }
            return System_SleepUntilInput(seconds, watch);
        });
        EXPECT_EQ(waits, 2);
        EXPECT_GE(after - started, 0.05);
        EXPECT_EQ(frames_run, 1);
        Cbuf_DropPending();
        System_ResetDedicatedLine();
    }
    Platform_TerminalIgnoreStdin(false);
    System_Dedicated = saved_dedicated;
    sys_ticrate.value = saved_rate;
    UseRealEngineClock();
}

// Below the frame cap a windowed game sleeps until its next frame is due; a window event ends
// the sleep, is taken at once, and the sleep goes on to the same frame time.
TEST(SysLoop, WindowedIdleTakesWindowEventsAndSleepsToTheNextFrame)
{
    UseFakeEngineClock();
    const float saved_fps = max_fps.value;
    max_fps.value = 72;
    static std::vector<unsigned> wakes;
    wakes.clear();
    PlatformEvent event{};
    Platform_InjectEvent(event);
    const double started = System_TimeSeconds();
    System_WindowedIdle(started, [](double seconds, unsigned watch) {
        const unsigned woke = System_SleepUntilInput(seconds, watch);
        wakes.push_back(woke);
        return woke;
    });
    ASSERT_EQ(wakes.size(), 2u);
    EXPECT_EQ(wakes[0], unsigned{PLATFORM_WAKE_WINDOW});
    EXPECT_EQ(wakes[1], 0u);
    EXPECT_FALSE(Platform_WindowEventWaiting()) << "the event was taken";
    EXPECT_GE(System_TimeSeconds() - started, 1.0 / 72);
    EXPECT_LT(System_TimeSeconds() - started, 1.0 / 72 + 0.001);
    max_fps.value = saved_fps;
    UseRealEngineClock();
}

// The fatal path itself, without the test handler: captions, once-only shutdown.
int terminate_steps = 0;
void CountTerminate(const char* step)
{
    if (std::strcmp(step, "CDAudio_Shutdown") == 0) {
        ++terminate_steps;
        // A fatal error inside the shutdown: the second box, no second shutdown.
        System_RunFatalPath("second", [](int) { throw FatalError{"ended"}; });
    }
}

TEST(SysFatal, ErrorInsideShutdownShowsSecondCaptionAndShutsDownOnce)
{
    Host_ResetForTests();
    System_ResetFatalFlags();
    HostStepHook hook(CountTerminate);
    terminate_steps = 0;
    bool saved = System_Dedicated;
    System_Dedicated = false;
    testing::internal::CaptureStderr();
    EXPECT_THROW(System_RunFatalPath("first", [](int) { throw FatalError{"ended"}; }), FatalError);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Brume Error: first"), std::string::npos) << err;
    EXPECT_NE(err.find("Double Brume Error: second"), std::string::npos) << err;
    EXPECT_EQ(terminate_steps, 1);
    System_Dedicated = saved;
    System_ResetFatalFlags();
    Host_ResetForTests();
}

}  // namespace
