// The wait between frames: it sleeps its whole time when nothing arrives, and ends at once for
// console input, a datagram or a window event, each only while watched.
#include "platform/wait.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/terminal.h"
#include "tests/support/datagram.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

constexpr uint64_t kSecond = 1000000000ull;

class PlatformWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform_TerminalIgnoreStdin(true);
        Platform_UseFakeClock(kSecond);
        // A window an earlier test opened leaves its events queued: each case starts with none.
        PlatformEvent event;
        while (Platform_PollEvent(&event)) {
        }
    }
    void TearDown() override
    {
        Platform_UseRealClock();
        Platform_TerminalIgnoreStdin(false);
        // Hook text a failed case left behind.
        while (Platform_TerminalReadByte(nullptr) >= 0) {
        }
    }
};

}  // namespace

TEST_F(PlatformWait, EndsAtOnceForWatchedInputAndSleepsOtherwise)
{
    LoopbackDatagram datagram;
    ASSERT_TRUE(datagram.ready());
    const unsigned all = PLATFORM_WAKE_CONSOLE | PLATFORM_WAKE_SOCKETS | PLATFORM_WAKE_WINDOW;
    struct Case {
        const char* what;
        void (*arrive)(const LoopbackDatagram&);
        unsigned watch;
        unsigned woke;
    } cases[] = {
        {"nothing", [](const LoopbackDatagram&) {}, all, 0},
        {"hook text", [](const LoopbackDatagram&) { Platform_TerminalInject("x", 1); }, all, PLATFORM_WAKE_CONSOLE},
        {"hook text, console not watched", [](const LoopbackDatagram&) { Platform_TerminalInject("x", 1); },
         PLATFORM_WAKE_SOCKETS, 0},
        {"datagram", [](const LoopbackDatagram& d) { d.send(); }, all, PLATFORM_WAKE_SOCKETS},
        {"datagram, sockets not watched", [](const LoopbackDatagram& d) { d.send(); }, PLATFORM_WAKE_CONSOLE, 0},
        {"window event", [](const LoopbackDatagram&) {
             PlatformEvent event{};
             Platform_InjectEvent(event);
         }, all, PLATFORM_WAKE_WINDOW},
    };
    for (const Case& c : cases) {
        c.arrive(datagram);
        const uint64_t before = Platform_ReadCounter();
        EXPECT_EQ(Platform_WaitForInput(kSecond / 20, c.watch), c.woke) << c.what;
        EXPECT_EQ(Platform_ReadCounter() - before, c.woke ? 0 : kSecond / 20) << c.what;
        // Once the input is taken, the wait sleeps again.
        while (Platform_TerminalReadByte(nullptr) >= 0) {
        }
        datagram.drain();
        PlatformEvent event;
        while (Platform_PollEvent(&event)) {
        }
        EXPECT_EQ(Platform_WaitForInput(kSecond / 20, all), 0u) << c.what;
    }
}

TEST_F(PlatformWait, ClosedSocketsAreNotWatched)
{
    int closed;
    {
        LoopbackDatagram datagram;
        ASSERT_TRUE(datagram.ready());
        closed = datagram.receiver();
    }
    // Another descriptor may take the closed one's number: a pipe with a byte in it.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    EXPECT_EQ(Platform_WaitForInput(kSecond / 20, PLATFORM_WAKE_SOCKETS), 0u) << "descriptor " << closed;
    close(ends[0]);
    close(ends[1]);
}

// On the real clock: input from another thread during a long wait ends it (a wait that missed
// it would run its whole 20 seconds and report the time ran out).
TEST_F(PlatformWait, InputFromAnotherThreadEndsALongWait)
{
    Platform_UseRealClock();
    LoopbackDatagram datagram;
    ASSERT_TRUE(datagram.ready());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    Platform_TerminalIgnoreStdin(false);
    Platform_TerminalReadStdinAgain();

    struct Case {
        const char* what;
        unsigned watch;
        unsigned woke;
    } cases[] = {{"typed on stdin", PLATFORM_WAKE_CONSOLE, PLATFORM_WAKE_CONSOLE},
                 {"typed by the hook", PLATFORM_WAKE_CONSOLE, PLATFORM_WAKE_CONSOLE},
                 {"datagram", PLATFORM_WAKE_SOCKETS, PLATFORM_WAKE_SOCKETS}};
    for (int i = 0; i < 3; ++i) {
        std::thread arrive([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (i == 0) {
                EXPECT_EQ(write(ends[1], "status\n", 7), 7);
            }
            if (i == 1) Platform_TerminalInject("status\n", 7);
            if (i == 2) datagram.send();
        });
        EXPECT_EQ(Platform_WaitForInput(20 * kSecond, cases[i].watch), cases[i].woke) << cases[i].what;
        arrive.join();
        while (Platform_TerminalReadByte(nullptr) >= 0) {
        }
        datagram.drain();
    }

    Platform_TerminalIgnoreStdin(true);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(ends[0]);
    close(ends[1]);
    Platform_TerminalReadStdinAgain();
}
