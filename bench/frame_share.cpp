// bench_frame_share [WIDTH HEIGHT [RUNS]]: where the frames of the demo game's walk go. Records
// the walk through both rooms (as bench/timedemo.sh does), plays it RUNS times (3 unless given)
// with timedemo in one window on SDL's offscreen driver (640 x 480 unless given), and samples
// the main thread by its processor time while the timedemos run (as often as the kernel's tick
// lets a thread's CPU timer fire, a few hundred times a second). Each sample is the engine's own
// code, the GL driver (Mesa's libraries and the code llvmpipe compiles at run time), or another
// library working for the engine (libc, SDL), which counts as the engine's; and it belongs to
// the part of the frame its call stack passes through: the world walk, entities, particles,
// sound mixing or the rest (2D, client, demo reading, frame end).
//
// Rasterising happens on the main thread (LP_NUM_THREADS=0), so the driver's whole share is
// seen; on a threaded driver the share outside it would read higher than a player's frame.
#include "client/client.h"
#include "host/host_loop.h"
#include "tools/lib/assets.h"
#include "tools/lib/bytes.h"
#include "tools/lib/demo.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxFrames = 48;
constexpr int kMaxSamples = 200000;

struct Sample {
    int depth;
    void* frames[kMaxFrames];  // innermost first: the interrupted instruction, then return addresses
};

// Filled by the engine's process, read by this one after it ends: the engine leaves through
// _exit, so nothing of it runs at its end.
struct Shared {
    volatile int samples_taken;
    volatile double first_cpu, last_cpu;  // the main thread's processor time at the first and last sample
    volatile int maps_length;
    char maps[1 << 18];
    Sample samples[kMaxSamples];
};

Shared* shared = nullptr;

void OnProfileTick(int, siginfo_t*, void* context)
{
    if (!client_session.timedemo) return;
    const int saved_errno = errno;
    if (shared->maps_length == 0) {
        // The driver's libraries and run-time code are mapped by now; open and read are safe here.
        const int fd = open("/proc/self/maps", O_RDONLY);
        int length = 0;
        if (fd >= 0) {
            for (ssize_t got; length < static_cast<int>(sizeof shared->maps) - 1 &&
                              (got = read(fd, shared->maps + length, sizeof shared->maps - 1 - length)) > 0;)
                length += static_cast<int>(got);
            close(fd);
        }
        shared->maps_length = length > 0 ? length : -1;
    }
    const int n = shared->samples_taken;
    if (n >= kMaxSamples) {
        errno = saved_errno;
        return;
    }
    timespec cpu;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    shared->last_cpu = cpu.tv_sec + cpu.tv_nsec / 1e9;
    if (n == 0) shared->first_cpu = shared->last_cpu;
    Sample& sample = shared->samples[n];
    void* stack[kMaxFrames + 4];
    const int depth = backtrace(stack, kMaxFrames + 4);
    void* pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    // The handler's own frames come first; the interrupted instruction is where the stack goes on.
    int from = 0;
    while (from < depth && stack[from] != pc) ++from;
    sample.frames[0] = pc;
    sample.depth = 1;
    for (int i = from + 1; i < depth && sample.depth < kMaxFrames; ++i) sample.frames[sample.depth++] = stack[i];
    shared->samples_taken = n + 1;
    errno = saved_errno;
}

// The engine in this process, sampled while its timedemo runs.
[[noreturn]] void RunEngine(const std::string& base, const char* width, const char* height, bool sample)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "0", 1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (sample) {
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder before a signal can need it
        struct sigaction action {};
        action.sa_sigaction = OnProfileTick;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGPROF;
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        timer_t timer;
        if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer) == 0) {
            itimerspec every{{0, 1000000}, {0, 1000000}};
            timer_settime(timer, 0, &every, nullptr);
        }
    }
    std::vector<std::string> args = {"marvolen", "-window", "-width", width, "-height", height, "-console",
                                     "-condebug", "-nolan", "-basedir", base};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    _exit(System_Main(static_cast<int>(args.size()), argv.data()));
}

bool RunChild(const std::string& base, const char* width, const char* height, bool sample)
{
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) RunEngine(base, width, height, sample);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Mapping {
    uintptr_t low, high;
    std::string path;
};

std::vector<Mapping> ExecutableMappings(const std::string& maps)
{
    std::vector<Mapping> result;
    size_t at = 0;
    while (at < maps.size()) {
        size_t end = maps.find('\n', at);
        if (end == std::string::npos) end = maps.size();
        const std::string line = maps.substr(at, end - at);
        at = end + 1;
        unsigned long low = 0, high = 0;
        char perms[8] = {};
        int path_at = 0;
        if (sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &low, &high, perms, &path_at) < 3) continue;
        if (!strchr(perms, 'x')) continue;
        result.push_back({low, high, path_at > 0 ? line.substr(static_cast<size_t>(path_at)) : ""});
    }
    return result;
}

enum class Owner { Engine, Driver, Library };

Owner OwnerOf(uintptr_t pc, const std::vector<Mapping>& maps, const std::string& self)
{
    for (const Mapping& m : maps) {
        if (pc < m.low || pc >= m.high) continue;
        if (m.path == self) return Owner::Engine;
        // Code compiled at run time (llvmpipe's shaders) has no file behind it.
        if (m.path.empty()) return Owner::Driver;
        for (const char* driver : {"libGL", "libEGL", "libgallium", "libglapi", "libLLVM", "/dri/", "swrast",
                                   "libgbm", "libdrm"})
            if (m.path.find(driver) != std::string::npos) return Owner::Driver;
        return Owner::Library;
    }
    return Owner::Driver;  // outside every mapping listed when the timedemo began: mapped later by the driver
}

std::string FunctionName(void* pc)
{
    Dl_info info{};
    if (!dladdr(pc, &info) || !info.dli_sname) return "";
    int status = 0;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : info.dli_sname;
    free(plain);
    const size_t paren = name.find('(');
    return paren == std::string::npos ? name : name.substr(0, paren);
}

const char* const kParts[] = {"world walk", "entities", "particles", "sound mixing", "rest of the frame"};

// The part of the frame a call stack belongs to: the innermost function on it that starts one.
int PartOf(const Sample& sample, const std::vector<Mapping>& maps, const std::string& self,
           std::map<void*, int>& known)
{
    static const std::map<std::string, int> starts = {
        {"R_MarkDynamicLights", 0}, {"R_MarkVisibleLeaves", 0},  {"R_DrawWorldModel", 0},
        {"R_DrawWaterChain", 0},    {"Terrain_Draw", 0},         {"R_PrepareVisibleEntities", 1},
        {"R_DrawEntityPass", 1},    {"R_DrawHeldModel", 1},      {"Particle_Update", 2},
        {"Particle_Draw", 2},       {"Particle2_Frame", 2},      {"S_Frame", 3},
        {"S_ExtraMix", 3},          {"S_MixAhead", 3},
    };
    for (int i = 0; i < sample.depth; ++i) {
        // Return addresses point after the call: one byte back is inside the calling function.
        void* pc = static_cast<char*>(sample.frames[i]) - (i > 0 ? 1 : 0);
        if (OwnerOf(reinterpret_cast<uintptr_t>(pc), maps, self) != Owner::Engine) continue;
        auto found = known.find(pc);
        if (found == known.end()) {
            auto start = starts.find(FunctionName(pc));
            found = known.emplace(pc, start == starts.end() ? -1 : start->second).first;
        }
        if (found->second >= 0) return found->second;
    }
    return 4;
}

// Driver when the innermost code that is not a library's belongs to the driver; libraries the
// engine calls do the engine's work.
Owner ClassOf(const Sample& sample, const std::vector<Mapping>& maps, const std::string& self)
{
    for (int i = 0; i < sample.depth; ++i) {
        const Owner owner = OwnerOf(reinterpret_cast<uintptr_t>(sample.frames[i]), maps, self);
        if (owner != Owner::Library) return owner;
    }
    return Owner::Engine;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* width = argc > 2 ? argv[1] : "640";
    const char* height = argc > 2 ? argv[2] : "480";
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const std::string base = (std::filesystem::temp_directory_path() / "marvolen_frame_share").string();
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/kv1");
    std::filesystem::create_directories(base + "/marvolen");
    gen::WriteFile(base + "/kv1/pak0.pak", gen::Assets_Pack(gen::Demo_Set()));
    const std::string waits = "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
                              "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";
    std::ofstream(base + "/kv1/autoexec.cfg", std::ios::trunc)
        << waits << "host_framerate 0.05\nrecord walk start\nw10\n+forward\nw100\nw100\n-forward\nw10\nstop\n"
        << "toggleconsole\nquit\n";
    if (!RunChild(base, width, height, false) || !std::filesystem::exists(base + "/marvolen/walk.dem")) {
        fprintf(stderr, "frame_share: the walk was not recorded (see %s/marvolen/bconsole.log)\n", base.c_str());
        return 1;
    }

    shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) return 1;
    // Each run's end starts the next; the last one quits.
    std::ofstream script(base + "/kv1/autoexec.cfg", std::ios::trunc);
    for (int run = 1; run < runs; ++run)
        script << "alias run" << run << " \"alias OnTimedemoEnd run" << run + 1 << ";timedemo walk\"\n";
    script << "alias run" << runs << " \"alias OnTimedemoEnd finish;timedemo walk\"\n"
           << "alias finish \"toggleconsole;quit\"\nrun1\n";
    script.close();
    std::filesystem::remove(base + "/marvolen/bconsole.log");
    if (!RunChild(base, width, height, true)) {
        fprintf(stderr, "frame_share: the timedemo did not end well (see %s/marvolen/bconsole.log)\n", base.c_str());
        return 1;
    }
    std::ifstream log_file(base + "/marvolen/bconsole.log");
    std::string line;
    std::vector<std::string> reports;
    while (std::getline(log_file, line))
        if (line.find(" frames ") != std::string::npos && line.find(" fps") != std::string::npos) reports.push_back(line);
    const int taken = shared->samples_taken;
    if (reports.empty() || taken == 0 || shared->maps_length <= 0) {
        fprintf(stderr, "frame_share: no timedemo report or no samples\n");
        return 1;
    }

    const std::vector<Mapping> maps = ExecutableMappings(std::string(shared->maps, shared->maps_length));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    long counts[5][2] = {};
    std::map<void*, int> known;
    for (int i = 0; i < taken; ++i) {
        const Sample& sample = shared->samples[i];
        counts[PartOf(sample, maps, self, known)][ClassOf(sample, maps, self) == Owner::Driver ? 1 : 0] += 1;
    }
    printf("timedemo of the walk at %sx%s, %d runs:\n", width, height, runs);
    for (const std::string& report : reports) printf("  %s\n", report.c_str());
    printf("%d samples over %.2f s of the main thread's processor time\n\n", taken,
           shared->last_cpu - shared->first_cpu);
    printf("%-20s %8s %8s\n", "share of the frame", "engine", "driver");
    long engine = 0;
    for (int p = 0; p < 5; ++p) {
        printf("%-20s %7.1f%% %7.1f%%\n", kParts[p], 100.0 * counts[p][0] / taken, 100.0 * counts[p][1] / taken);
        engine += counts[p][0];
    }
    printf("(llvmpipe rasterises when a frame is flushed: most of the driver's time falls in the rest)\n");
    printf("\noutside the GL driver: %.1f%% of each frame\n", 100.0 * engine / taken);
    return 0;
}
