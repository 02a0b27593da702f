#include "tests/e2e/e2e.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

pid_t background_job = -1;
void ForwardToJob(int number) { kill(background_job, number); }

// The engine on the slave side of a pseudo-terminal, as if started from a shell. As a
// background job it runs in a process group of its own under a stand-in for the shell, which
// holds the terminal's foreground, passes signals on and ends with the engine's status.
class PtyEngine {
public:
    explicit PtyEngine(const std::vector<std::string>& args, bool background = false)
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        tcgetattr(slave_, &before_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, 0);
            dup2(slave_, 1);
            dup2(slave_, 2);
            close(master_);
            if (background && (background_job = fork()) != 0) {
                signal(SIGTERM, ForwardToJob);
                int status = 0;
                while (waitpid(background_job, &status, 0) < 0 && errno == EINTR) {
                }
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            if (background) setpgid(0, 0);
            std::vector<char*> argv = {const_cast<char*>(MARVOLEN_BINARY)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(MARVOLEN_BINARY, argv.data());
            _exit(127);
        }
    }
    ~PtyEngine()
    {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }
    // Reads output until it holds `text` or the time is up.
    bool WaitFor(const std::string& text, double seconds = 30.0)
    {
        double end = Now() + seconds;
        while (out_.find(text) == std::string::npos) {
            double left = end - Now();
            if (left <= 0) return false;
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof(buffer));
            if (got <= 0) return out_.find(text) != std::string::npos;
            out_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void Signal(int number) { kill(pid_, number); }
    int Wait()
    {
        int status = 0;
        // Keep draining the output so that the engine never blocks on a full terminal.
        for (double end = Now() + 30; Now() < end;) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            WaitFor("\x01never\x01", 0.05);
        }
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The terminal's settings are those it had before the engine started.
    bool SettingsRestored()
    {
        termios after;
        tcgetattr(slave_, &after);
        return after.c_lflag == before_.c_lflag && after.c_iflag == before_.c_iflag &&
               after.c_oflag == before_.c_oflag && after.c_cc[VMIN] == before_.c_cc[VMIN];
    }
    bool InRawMode()
    {
        termios now;
        tcgetattr(slave_, &now);
        return !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO);
    }
    const std::string& out() const { return out_; }

private:
    int master_ = -1, slave_ = -1;
    pid_t pid_ = -1;
    bool waited_ = false;
    termios before_{};
    std::string out_;
};

TEST(EngineTerminal, TypingEchoesAndBackspaceErases)
{
    EngineBase base;
    PtyEngine engine(base.Dedicated());
    ASSERT_TRUE(engine.WaitFor("Brume Initialized")) << engine.out();
    EXPECT_TRUE(engine.InRawMode());
    engine.Type("ab\x7f" "c\r");
    ASSERT_TRUE(engine.WaitFor("Unknown command \"ac\"")) << engine.out();
    // The terminal turns the echoed "\r\n" into "\r\r\n" on its way out.
    EXPECT_NE(engine.out().find("ab\b \bc\r\r\n"), std::string::npos) << engine.out();
    engine.Type("quit\r");
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_TRUE(engine.SettingsRestored());
}

TEST(EngineTerminal, ArrowAndFunctionKeysRunNothing)
{
    EngineBase base;
    PtyEngine engine(base.Dedicated());
    ASSERT_TRUE(engine.WaitFor("Brume Initialized")) << engine.out();
    engine.Type("\x1b[A\x1b[D\x1bOP\r");
    engine.Type("echo typed\r");
    ASSERT_TRUE(engine.WaitFor("\ntyped")) << engine.out();
    EXPECT_EQ(engine.out().find("Unknown command"), std::string::npos) << engine.out();
    engine.Type("quit\r");
    EXPECT_EQ(engine.Wait(), 0);
}

// Ctrl-C and a service manager's stop end the server as `quit` does; the signals that end
// it at once still put the terminal back as it was.
TEST(EngineTerminal, SettingsComeBackAfterSignals)
{
    EngineBase base;
    struct Case {
        int number;
        int status;
    };
    for (Case c : {Case{SIGINT, 0}, Case{SIGTERM, 0}, Case{SIGHUP, 128 + SIGHUP}, Case{SIGQUIT, 128 + SIGQUIT}}) {
        SCOPED_TRACE(strsignal(c.number));
        PtyEngine engine(base.Dedicated());
        ASSERT_TRUE(engine.WaitFor("Brume Initialized")) << engine.out();
        ASSERT_TRUE(engine.InRawMode());
        engine.Signal(c.number);
        EXPECT_EQ(engine.Wait(), c.status);
        EXPECT_TRUE(engine.SettingsRestored());
    }
}

// Started with '&' from a shell, the server runs and serves at once: it leaves the terminal's
// settings to the foreground job (a background job that changes them or reads the terminal is
// stopped by the system) and ends on a signal without touching them.
TEST(EngineTerminal, ABackgroundJobRunsAndLeavesTheTerminalAlone)
{
    EngineBase base;
    PtyEngine engine(base.Dedicated(), true);
    ASSERT_TRUE(engine.WaitFor("Brume Initialized", 15)) << engine.out();
    EXPECT_FALSE(engine.InRawMode());
    engine.Signal(SIGTERM);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_TRUE(engine.SettingsRestored());
}

TEST(EngineTerminal, FatalErrorWaitsForEnterAndRestores)
{
    EngineBase base;
    PtyEngine engine(base.Dedicated({"-zone"}));
    ASSERT_TRUE(engine.WaitFor("Press Enter to exit")) << engine.out();
    engine.Type("\r");
    EXPECT_EQ(engine.Wait(), 1);
    EXPECT_TRUE(engine.SettingsRestored());
}

}  // namespace
