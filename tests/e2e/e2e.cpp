/*
 * Runs the built engine as a child process and gives tests the means to drive and inspect it. The
 * constructor joins two pipes to the child; Send writes console text into one, and ReadSome is the
 * single place that moves bytes from the other into the growing out_ buffer. WaitFor, Drain and
 * WaitExit all loop over ReadSome against a deadline from E2eNow. The free functions prepare the
 * scripts and arguments for a run, pick edict dumps out of the collected text, or ask a server
 * about itself over UDP.
 */
#include "tests/e2e/e2e.h"

#include "net/net_dgrm.h"
#include "tools/lib/demo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

double E2eNow()
{
    timespec ts;
    // The monotonic clock keeps deadlines right even if the system time is set during a test.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

DemoBase::DemoBase()
{
    write("kv1/pak0.pak", gen::Assets_Pack(gen::Demo_Set()));
}

std::vector<std::string> DemoBase::Dedicated(std::vector<std::string> more) const
{
    std::vector<std::string> args = {"-dedicated", "2", "-nolan", "-basedir", base()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

EngineProcess::EngineProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env)
{
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe)) throw std::runtime_error("pipe failed");
    if (pipe(out_pipe)) {
        // The destructor doesn't run when a constructor throws, so the first pipe has to be closed
        // by hand here.
        close(in_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        // The child must not keep its own copy of the input pipe's write end, or it would never
        // see end of file after CloseInput.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
        setpgid(0, 0);
        // putenv keeps the pointer it is given instead of copying the text, hence the strdup.
        for (const std::string& entry : extra_env) putenv(strdup(entry.c_str()));
        std::vector<char*> argv = {const_cast<char*>(MARVOLEN_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(MARVOLEN_BINARY, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // Both sides set the group so that a kill right after the fork still reaches the child.
    setpgid(pid_, pid_);
    close(in_pipe[0]);
    // While the parent held this write end, reading would never report the end of the output.
    close(out_pipe[1]);
    in_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    // With SIGPIPE ignored, writing to an engine that has gone makes write fail, so Send returns
    // false instead of the signal ending the test program. The setting holds for the whole
    // process.
    signal(SIGPIPE, SIG_IGN);
}

EngineProcess::~EngineProcess()
{
    // Once WaitExit has reaped the child its pid may belong to another process, so nothing is
    // signalled then. Otherwise the negative pid addresses the whole group, and waitpid leaves no
    // zombie.
    if (!exited_) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_fd_ >= 0) close(out_fd_);
}

bool EngineProcess::Send(const std::string& text)
{
    size_t written = 0;
    while (in_ >= 0 && written < text.size()) {
        // A pipe may take only part of the text, so the rest is sent on the next round.
        ssize_t w = ::write(in_, text.data() + written, text.size() - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        written += static_cast<size_t>(w);
    }
    return in_ >= 0;
}

void EngineProcess::CloseInput()
{
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void EngineProcess::CloseOutput()
{
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
}

// Returns false only when the output has ended or is closed. A timeout or an interrupted call
// gives true, so callers must check their own deadline.
bool EngineProcess::ReadSome(double seconds)
{
    if (out_fd_ < 0) return false;
    pollfd p = {out_fd_, POLLIN, 0};
    // The extra millisecond rounds up: 0.0004 seconds becomes 1 ms, not a zero wait that would
    // make the callers spin.
    int ready = poll(&p, 1, seconds > 0 ? static_cast<int>(seconds * 1000) + 1 : 0);
    if (ready <= 0) return true;
    char buffer[4096];
    ssize_t got = ::read(out_fd_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) {
        close(out_fd_);
        out_fd_ = -1;
        return false;
    }
    out_.append(buffer, static_cast<size_t>(got));
    return true;
}

bool EngineProcess::WaitFor(const std::string& part, double seconds, size_t from)
{
    const double end = E2eNow() + seconds;
    for (;;) {
        // The whole text from `from` is searched each time, so a part split between two reads is
        // still found, as is one that arrived before the call.
        if (out_.find(part, from) != std::string::npos) return true;
        const double left = end - E2eNow();
        if (left <= 0 || !ReadSome(left)) return out_.find(part, from) != std::string::npos;
    }
}

void EngineProcess::Drain(double seconds)
{
    const double end = E2eNow() + seconds;
    for (double left = seconds; left > 0; left = end - E2eNow())
        if (!ReadSome(left)) break;
}

int EngineProcess::WaitExit(double seconds)
{
    const double end = E2eNow() + seconds;
    while (!exited_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // An engine killed by signal 9 gives 128 + 9 = 137. The status is kept, because a
            // child can be reaped only once; later calls return the stored value.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        const double left = end - E2eNow();
        if (left <= 0) return -1;
        // Keep the pipe drained so that the engine never blocks on a full one.
        if (!ReadSome(left < 0.01 ? left : 0.01)) usleep(1000);
    }
    // What the engine wrote just before it ended.
    while (out_fd_ >= 0) {
        // The zero timeout takes only what is already in the pipe, so a descendant still holding
        // it open can't stall the return.
        pollfd p = {out_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !ReadSome(0)) break;
    }
    return status_;
}

bool EngineProcess::Running()
{
    // A zero timeout checks the child once, and -1 can't be a real status. The call may also reap
    // the child and add to the output.
    return WaitExit(0) == -1;
}

double EngineProcess::CpuSeconds() const
{
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which sits in parentheses and may hold spaces.
    const size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t at = close_paren + 2;
    while (at < stat.size()) {
        size_t space = stat.find(' ', at);
        if (space == std::string::npos) space = stat.size();
        fields.push_back(stat.substr(at, space - at));
        at = space + 1;
    }
    // utime and stime are the 14th and 15th fields of the whole line.
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // The list starts at the line's third field, so the 14th and 15th are at indexes 11 and 12. At
    // 100 ticks a second, 200 + 50 ticks give 2.5 seconds.
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

ServerInfo QueryServerInfo(int port, double seconds)
{
    ServerInfo info;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return info;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));

    // The first four bytes are room for the header word, which needs the finished length.
    std::vector<unsigned char> request = {0, 0, 0, 0, CCREQ_SERVER_INFO};
    for (const char* c = NET_GAMENAME; *c; ++c) request.push_back(static_cast<unsigned char>(*c));
    request.push_back(0);
    request.push_back(NET_PROTOCOL_VERSION);
    // The length counts the header itself and shares the word with the control flag, in network
    // byte order.
    const uint32_t word = htonl(NETFLAG_CTL | static_cast<uint32_t>(request.size()));
    std::memcpy(request.data(), &word, 4);

    const double end = E2eNow() + seconds;
    while (!info.answered && E2eNow() < end) {
        // A datagram can be lost, so the request is sent anew on each round.
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        unsigned char reply[1024];
        const ssize_t got = recv(fd, reply, sizeof(reply), 0);
        // Four header bytes and the reply code make five, the least that can be checked.
        if (got < 5 || reply[4] != CCREP_SERVER_INFO) continue;
        size_t at = 5;
        // Reads up to a zero byte or the end of the packet, then steps past it. A string cut short
        // leaves `at` beyond the packet, which the length check below catches.
        auto text = [&](std::string& into) {
            while (at < static_cast<size_t>(got) && reply[at]) into += static_cast<char>(reply[at++]);
            ++at;
        };
        text(info.address);
        text(info.host);
        text(info.map);
        if (at + 3 > static_cast<size_t>(got)) continue;
        info.players = reply[at];
        info.max_players = reply[at + 1];
        info.protocol = reply[at + 2];
        info.answered = true;
    }
    close(fd);
    return info;
}

std::string EdictBlock(const std::string& out, int number, size_t from)
{
    // The colon keeps edict 1 from matching "EDICT 11:".
    const std::string head = "EDICT " + std::to_string(number) + ":\n";
    const size_t start = out.find(head, from);
    if (start == std::string::npos) return "";
    const size_t end = out.find("\n\n", start + head.size());
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool EdictVector(const std::string& block, const std::string& field, float out[3])
{
    std::string head = "\n" + field;
    // The line break and name are padded to 15 characters, so "origin" gets eight spaces. Starting
    // at the line break keeps a name that merely ends in the field's from matching; longer names
    // are left uncut.
    head.resize(std::max<size_t>(head.size(), 15), ' ');
    const size_t at = block.find(head + " '");
    if (at == std::string::npos) return false;
    return std::sscanf(block.c_str() + at + head.size() + 2, "%f %f %f", &out[0], &out[1], &out[2]) == 3;
}

bool WaitForStatus(EngineProcess& server, const std::string& part, double seconds)
{
    for (double until = E2eNow() + seconds; E2eNow() < until;) {
        // Only text after this point counts, so an earlier status answer can't satisfy the wait.
        const size_t from = server.out().size();
        if (!server.Send("status\n")) return false;
        if (server.WaitFor(part, 0.5, from)) return true;
    }
    return false;
}

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

void WriteAutoexec(const GameTree& base, const std::vector<std::string>& lines)
{
    // The aliases come first so that the given lines can use them; w100 is ten w10, or 100 waits.
    std::string script = "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
                         "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";
    for (const std::string& line : lines) script += line + "\n";
    base.write("kv1/autoexec.cfg", script);
}

std::vector<std::string> Windowed(const GameTree& base, std::vector<std::string> more)
{
    std::vector<std::string> args = {"-window", "-console", "-condebug", "-basedir", base.base()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}
