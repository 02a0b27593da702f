#pragma once
// Shared test tools: fatal errors as exceptions, console capture, temporary game trees,
// and a runner for the built program.
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <string>
#include <vector>

// What System_Error throws inside the test program, carrying the exact text.
struct FatalError {
    std::string text;
};

// The text of the Host_Error ("Host_Error: ...") or fatal error ("Fatal: ...") the action
// raises, or "" when it returns.
std::string ErrorOf(const std::function<void()>& action);

// The bytes of a 4 x 4 TGA image of one colour.
std::string SolidTga(int red, int green, int blue);

// Collects everything printed through the console while it lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& text() const;
    bool contains(const std::string& part) const;
    void clear();
};

// While it lives, the dedicated console reads a pipe in place of stdin, as when a program
// drives the server; `send` writes into it (whole, within what a pipe holds).
class StdinPipe {
public:
    StdinPipe();
    ~StdinPipe();
    StdinPipe(const StdinPipe&) = delete;
    StdinPipe& operator=(const StdinPipe&) = delete;
    bool send(const std::string& text);
private:
    int ends_[2] = {-1, -1};
    int saved_stdin_ = -1;
};

// Sets `developer` for the scope and puts the old value back.
class DeveloperScope {
public:
    explicit DeveloperScope(float value = 1.0f);
    ~DeveloperScope();
private:
    float saved_;
};

// While it lives, writes that would take any file past `bytes` fail (EFBIG), as on a full disk;
// the files written beside a target fail too, which a link to /dev/full cannot show.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_limit_);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_limit_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_limit_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
private:
    struct rlimit saved_limit_;
    void (*saved_signal_)(int);
};

// A temporary folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file at a relative path, making its folders.
    void write(const std::string& relative, const std::string& bytes) const;
    void write(const std::string& relative, const std::vector<unsigned char>& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    void mkdir(const std::string& relative) const;
private:
    std::string path_;
};

// A base directory with the fixed game folders: base/kv1, base/marvolen and others on request.
class GameTree : public TempDir {
public:
    GameTree();
    std::string base() const { return path(); }
    std::string game(const std::string& folder = "kv1") const { return path() + "/" + folder; }
};

struct RunResult {
    int status = -1;       // exit status, or 128 + signal
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Starts a program with arguments and the given standard input, kills it after the timeout.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& stdin_text = "", double timeout_seconds = 30.0,
                     const std::vector<std::string>& extra_env = {});

// Starts the built marvolen.
RunResult RunEngine(const std::vector<std::string>& args, const std::string& stdin_text = "",
                    double timeout_seconds = 30.0, const std::vector<std::string>& extra_env = {});

// Where the built programs (marvolen and the generators) live.
std::string ToolsDirectory();
