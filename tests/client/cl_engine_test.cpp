#include "tests/e2e/e2e.h"
#include "tests/net/net_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <sstream>

namespace {

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

// The client in the built program: its commands answer before any level, and its archived
// variables reach config.cfg at exit.
TEST(ClientEngine, CommandsBeforeAnyLevelAndArchivedVariables)
{
    EngineBase base;
    RunResult run = RunEngine({"-basedir", base.base(), "-console", "-nolan", "+mapname", "+viewpos", "+entities",
                               "+connect", "nowhere", "+wait", "+echo", "alive", "+toggleconsole", "+condump", "+quit"},
                              "", 30.0, kHeadless);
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

// The generated demo game: its program puts a walking player on the spawn spot of "box" and
// "start".
class DemoGame : public GameTree {
public:
    DemoGame()
    {
        gen::AssetSet set;
        if (!gen::Assets_BuildSet("demo", set)) throw std::runtime_error("no demo set");
        std::string failed;
        if (!gen::Assets_Write(game(), set, &failed)) throw std::runtime_error("cannot write " + failed);
    }
};

// Lines that hold the command buffer for n frames: the sign-on and the movement take frames,
// not seconds.
std::string Frames(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += "wait\n";
    return text;
}

// The origins of every "edict" dump, in order.
std::vector<std::array<float, 3>> EdictOrigins(const std::string& console)
{
    std::vector<std::array<float, 3>> found;
    std::regex line("\norigin +'\\s*(-?[0-9.]+)\\s+(-?[0-9.]+)\\s+(-?[0-9.]+)'");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back({std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3])});
    return found;
}

// A listen game without pictures: the local client signs on over the loopback, walks forward
// while +forward is held, follows a level change, and disconnects.
TEST(ClientEngine, ListenGameSignsOnMovesAndChangesLevel)
{
    DemoGame game;
    game.write("kv1/listen.cfg", Frames(30) + "mapname\nstatus\nedict 1\n+forward\n" + Frames(40) + "-forward\nwait\nedict 1\n" +
                                     "entities\nchangelevel start\n" + Frames(30) + "mapname\nentities\ndisconnect\n" +
                                     "wait\nstatus\ntoggleconsole\ncondump\nquit\n");
    RunResult run = RunEngine({"-basedir", game.base(), "-window", "-console", "-nolan", "+map", "box", "+exec",
                               "listen.cfg"},
                              "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = game.read("marvolen/condump.txt");

    // Signed on: the client holds the world and the player.
    EXPECT_NE(console.find("\"mapname\" is \"box\"\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  0:maps/box.bsp: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("  1:progs/player.mdl: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("players: 1 active (1 max)\n"), std::string::npos) << console;

    // The moves reached the server: the player's edict went forward (along +x at yaw 0).
    std::vector<std::array<float, 3>> origins = EdictOrigins(console);
    ASSERT_EQ(origins.size(), 2u) << console;
    EXPECT_EQ(origins[0][0], 0.0f) << console;
    EXPECT_GT(origins[1][0], origins[0][0] + 16) << console;
    EXPECT_FLOAT_EQ(origins[1][1], origins[0][1]) << console;

    // The level change ran the sign-on again.
    EXPECT_NE(console.find("\"mapname\" is \"start\"\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  0:maps/start.bsp: 0"), std::string::npos) << console;
    // Disconnecting shut the local server: nothing is left to ask.
    EXPECT_NE(console.find("Can't \"status\", not connected\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("Host_Error"), std::string::npos) << console;
}

// A program left running with its standard input open, its output going to a file.
class Background {
public:
    Background(const std::vector<std::string>& args, const std::string& log) : log_(log)
    {
        int in[2];
        if (pipe(in)) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in[0], 0);
            dup2(out, 1);
            dup2(out, 2);
            close(in[0]);
            close(in[1]);
            close(out);
            setpgid(0, 0);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(MARVOLEN_BINARY));
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(MARVOLEN_BINARY, argv.data());
            _exit(127);
        }
        close(in[0]);
        input_ = in[1];
        signal(SIGPIPE, SIG_IGN);
    }
    ~Background()
    {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Output() const
    {
        FILE* f = fopen(log_.c_str(), "rb");
        if (!f) return "";
        std::string text;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
        fclose(f);
        return text;
    }
    // Waits (at most the given seconds) until the output holds the text.
    bool WaitFor(const std::string& text, double seconds) const
    {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (Output().find(text) != std::string::npos) return true;
            usleep(50000);
        }
        return false;
    }
    // Sends the lines, closes the input and returns the exit status (-1 when it had to be killed).
    int Finish(const std::string& lines, double seconds)
    {
        if (::write(input_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) return -1;
        close(input_);
        input_ = -1;
        for (double waited = 0; waited < seconds; waited += 0.05) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(50000);
        }
        return -1;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// A client in one process connects over UDP to a dedicated server in another, signs on and
// leaves; the server sees it come and go.
TEST(ClientEngine, ConnectOverUdpToADedicatedServer)
{
    DemoGame game;
    int server_port = FreeUdpPort();
    int client_port = FreeUdpPort();
    while (client_port == server_port) client_port = FreeUdpPort();

    Background server({"-dedicated", "2", "-ip", "127.0.0.1", "-port", std::to_string(server_port), "-basedir",
                       game.base(), "+map", "box", "+echo", "serverready"},
                      game.path() + "/server.log");
    ASSERT_TRUE(server.WaitFor("serverready", 60)) << server.Output();

    // The quotes keep the ':' of the address inside one word.
    game.write("kv1/join.cfg", "connect \"127.0.0.1:" + std::to_string(server_port) + "\"\n" + Frames(40) +
                                   "entities\nviewpos\ndisconnect\nwait\ntoggleconsole\ncondump\nquit\n");
    RunResult run = RunEngine({"-basedir", game.base(), "-window", "-console", "-ip", "127.0.0.1", "-port",
                               std::to_string(client_port), "+exec", "join.cfg"},
                              "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string console = game.read("marvolen/condump.txt");
    EXPECT_NE(console.find("Connection accepted\n"), std::string::npos) << console;
    EXPECT_NE(console.find("  0:maps/box.bsp: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("  1:progs/player.mdl: 0"), std::string::npos) << console;
    EXPECT_NE(console.find("Viewpos: (0 0 24) 0 0 0\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("Host_Error"), std::string::npos) << console;

    ASSERT_TRUE(server.WaitFor("Client player removed", 30)) << server.Output();
    EXPECT_EQ(server.Finish("quit\n", 30), 0) << server.Output();
    std::string log = server.Output();
    EXPECT_NE(log.find("player entered the game"), std::string::npos) << log;
}

}  // namespace
