/*
 * Gives tests scoped control over what the engine reads, prints and finds on disk, and runs
 * programs as child processes. The scoped helpers act in their constructors, and their destructors
 * put back stdin and the developer value, detach the console sink or delete the temporary folder.
 * ErrorOf turns the engine's two exception types into text. RunEngine goes through RunProgram,
 * which feeds stdin, collects both outputs and enforces a time limit.
 */
#include "tests/support/support.h"

#include "core/console.h"
#include "host/host.h"
#include "platform/terminal.h"
#include "tools/lib/tga.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Other exception types pass through. An empty result means neither error was thrown, since even
// an error without text keeps its prefix.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HostAbort& e) {
        return "Host_Error: " + e.text;
    } catch (const FatalError& e) {
        return "Fatal: " + e.text;
    }
    return "";
}

static std::string capture_text;
static int capture_depth = 0;

static void CaptureSink(const char* text) { capture_text += text; }

ConsoleCapture::ConsoleCapture()
{
    // Nested captures share one text: only the outermost clears it on entry, and the sink stays
    // until the outermost ends. An inner capture therefore also sees what was printed before it.
    if (capture_depth++ == 0) capture_text.clear();
    Console_SetSink(CaptureSink);
}
ConsoleCapture::~ConsoleCapture()
{
    if (--capture_depth == 0) Console_SetSink(nullptr);
}
const std::string& ConsoleCapture::text() const { return capture_text; }
bool ConsoleCapture::contains(const std::string& part) const { return capture_text.find(part) != std::string::npos; }
void ConsoleCapture::clear() { capture_text.clear(); }

StdinPipe::StdinPipe()
{
    if (pipe(ends_) != 0) return;
    // The real stdin is duplicated before dup2 replaces it, as the destructor needs that copy to
    // put it back.
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(ends_[0], STDIN_FILENO);
    Platform_TerminalIgnoreStdin(false);
    Platform_TerminalReadStdinAgain();
}

StdinPipe::~StdinPipe()
{
    if (saved_stdin_ >= 0) {
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
    }
    if (ends_[0] >= 0) close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
    Platform_TerminalReadStdinAgain();
}

bool StdinPipe::send(const std::string& text)
{
    // True only when one write took the whole text. The pipe blocks when full, so the text must
    // fit if its reader runs on the same thread.
    return ends_[1] >= 0 && write(ends_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

DeveloperScope::DeveloperScope(float value) : saved_(developer.value) { developer.value = value; }
DeveloperScope::~DeveloperScope() { developer.value = saved_; }

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "marvolen-test-XXXXXX").string();
    // mkdtemp fills in the name in place, so it needs a writable copy with a zero byte, which the
    // range copy leaves out.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const
{
    // The name must not be an absolute path: the / operator would then drop path_ and write
    // outside the temporary folder.
    fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
}

void TempDir::write(const std::string& relative, const std::vector<unsigned char>& bytes) const
{
    write(relative, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::read(const std::string& relative) const
{
    // A file that cannot be opened reads as empty text; exists() tells the two cases apart.
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(fs::path(path_) / relative); }

void TempDir::mkdir(const std::string& relative) const { fs::create_directories(fs::path(path_) / relative); }

GameTree::GameTree()
{
    mkdir("kv1");
    mkdir("marvolen");
}

static double NowSeconds()
{
    // The monotonic clock ignores changes to the system time, so deadlines do not shift. Only
    // differences between two readings mean anything.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdin_text, double timeout_seconds,
                     const std::vector<std::string>& extra_env)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // While the child held its own copy of the stdin write end, it would never see the end of
        // its input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // A process group of its own lets the timeout kill the program together with the children
        // it started.
        setpgid(0, 0);
        for (const std::string& entry : extra_env) putenv(strdup(entry.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the parent by fork.
        _exit(127);
    }
    close(in_pipe[0]);
    // With the write ends still open here, the reads below would never reach the end of either
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // This holds for the whole test process from here on: writing to a child that has closed its
    // stdin returns an error instead of ending the tests.
    signal(SIGPIPE, SIG_IGN);

    RunResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    double deadline = NowSeconds() + timeout_seconds;
    while (out_open || err_open) {
        double left = deadline - NowSeconds();
        if (left <= 0) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        // The added millisecond keeps the wait above zero: 0.0004 seconds left gives 0 + 1 = 1 ms.
        // After EINTR the revents are still 0, so the loop below skips each entry.
        int ready = poll(fds, n, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = ::write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Closing after the last byte gives the child its end of input; a failed write
                // also ends the feeding.
                if (w < 0 || written == stdin_text.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[4096];
            ssize_t r = ::read(fds[i].fd, buffer, sizeof(buffer));
            bool is_out = fds[i].fd == out_pipe[0];
            if (r <= 0) {
                (is_out ? out_open : err_open) = false;
            } else {
                (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal is reported as 128 plus its number, so a program killed by SIGKILL (9) at the
    // timeout gives 137.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
    return result;
}

std::string ToolsDirectory() { return MARVOLEN_TOOLS_DIR; }

RunResult RunEngine(const std::vector<std::string>& args, const std::string& stdin_text,
                    double timeout_seconds, const std::vector<std::string>& extra_env)
{
    return RunProgram(MARVOLEN_BINARY, args, stdin_text, timeout_seconds, extra_env);
}

std::string SolidTga(int red, int green, int blue)
{
    gen::RgbImage image;
    image.width = image.height = 4;
    for (int i = 0; i < 16; i++)
        image.rgb.insert(image.rgb.end(), {uint8_t(red), uint8_t(green), uint8_t(blue)});
    const auto bytes = gen::Tga_WriteRgb(image);
    return std::string(bytes.begin(), bytes.end());
}
