#pragma once
// End-to-end runs of the built engine on a generated base directory.
#include "tests/support/support.h"
#include "tools/lib/assets.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

// A base directory holding a generated set ("base" unless named) in its game folder.
class EngineBase : public GameTree {
public:
    explicit EngineBase(const std::string& set_name = "base")
    {
        gen::AssetSet set;
        if (!gen::Assets_BuildSet(set_name, set)) throw std::runtime_error("no " + set_name + " set");
        std::string failed;
        if (!gen::Assets_Write(game(), set, &failed)) throw std::runtime_error("cannot write " + failed);
    }
    // The usual dedicated arguments followed by the given ones.
    std::vector<std::string> Dedicated(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args = {"-dedicated", "2", "-nolan", "-basedir", base()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

// A base directory holding the demo game as players get it: kv1/pak0.pak.
class DemoBase : public GameTree {
public:
    DemoBase();
    // A dedicated two-player server on the demo map, answering on stdin only.
    std::vector<std::string> Dedicated(std::vector<std::string> more = {}) const;
};

// The built engine running alongside the test: lines go to its standard input as the test
// goes, and its output (stdout and stderr together) is read while waiting. The whole process
// group is killed when the object goes, so a failed check leaves nothing running.
class EngineProcess {
public:
    explicit EngineProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Sends the text to standard input; false once the engine no longer reads it.
    bool Send(const std::string& text);
    void CloseInput();
    // Stops reading the output and closes its pipe, as a reader that goes away does.
    void CloseOutput();
    // Reads output until the part appears at or after `from`; false when the time is up or the
    // output ended first.
    bool WaitFor(const std::string& part, double seconds, size_t from = 0);
    // Reads output for the given time whatever comes.
    void Drain(double seconds);
    // Waits for the exit and returns the status (128 + signal when killed), -1 on a timeout.
    int WaitExit(double seconds);
    bool Running();
    // Processor time the engine has used so far.
    double CpuSeconds() const;
    const std::string& out() const { return out_; }
    pid_t pid() const { return pid_; }

private:
    bool ReadSome(double seconds);
    pid_t pid_ = -1;
    int in_ = -1;
    int out_fd_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string out_;
};

// Asks a dedicated server for its status twice a second until the answer holds the part;
// false when the time is up or the server stopped reading.
bool WaitForStatus(EngineProcess& server, const std::string& part, double seconds);

// Seconds on a steady clock.
double E2eNow();

// The text of the first "EDICT n:" block at or after `from`, up to the next empty line.
std::string EdictBlock(const std::string& out, int number, size_t from = 0);
// The vector a field holds in such a block; false when the field is not there.
bool EdictVector(const std::string& block, const std::string& field, float out[3]);

// A script for a windowed run, written as the game folder's autoexec.cfg (run by brume.rc):
// the lines given, with "w10" and "w100" defined as waits of that many frames.
void WriteAutoexec(const GameTree& base, const std::vector<std::string>& lines);
// A windowed engine without a display, its console logged to marvolen/bconsole.log.
std::vector<std::string> Windowed(const GameTree& base, std::vector<std::string> more = {});
extern const std::vector<std::string> kHeadless;  // the environment for such runs

// What a server on 127.0.0.1 says about itself when a browser asks over UDP.
struct ServerInfo {
    bool answered = false;
    std::string address, host, map;
    int players = -1, max_players = -1, protocol = -1;
};
// Asks again every tenth of a second (the server answers between frames) until it answers.
ServerInfo QueryServerInfo(int port, double seconds);

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}
