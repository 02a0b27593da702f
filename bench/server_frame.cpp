// One server frame (client input, physics, the flush to every client) with 16 spawned players
// and 1,000 bouncing edicts in a generated room with pillars. The players' connections are a
// connection-driver row of this program's own that accepts the 16 at once, never delivers a
// message and takes whatever is sent. Reported, not checked; like every program here it is
// built by the bench preset:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench_server_frame
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/world.h"
#include "tools/lib/assets.h"
#include "tools/lib/bsp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPlayers = 16;
// 1,000 unless the first argument is --movers=N (at most 2,000): bench/server_frame.sh runs it
// for several counts to show how the cost per moving edict changes with their number.
int movers_wanted = 1000;

bsocket connections[kPlayers];
int accepted = 0;
long long bytes_sent = 0;

bsocket* Accept() { return accepted < kPlayers ? &connections[accepted++] : nullptr; }
int GetNothing(bsocket*) { return 0; }
int Take(bsocket*, SizeBuf* data)
{
    bytes_sent += data->cursize;
    return 1;
}
bool Ready(bsocket*) { return true; }
void Close(bsocket*) {}

float Spread() { return static_cast<float>(Platform_Random() % 3000 - 1500); }

// A mover that lies still on the floor is thrown up again, so every frame moves all of them.
void Throw(Edict* e)
{
    e->v->flags = static_cast<float>(PR_FloatToInt(e->v->flags) & ~FL_ONGROUND);
    e->v->velocity[0] = static_cast<float>(Platform_Random() % 400 - 200);
    e->v->velocity[1] = static_cast<float>(Platform_Random() % 400 - 200);
    e->v->velocity[2] = static_cast<float>(200 + Platform_Random() % 300);
}

std::vector<Edict*> movers;

// The engine's console goes to stdout on a dedicated server; while it runs, stdout is sent to
// /dev/null so the report stays readable. The full datagrams' triage lines are counted.
long long overflow_lines = 0;
void CountOverflows(const char* text)
{
    if (std::strncmp(text, "packet overflow", 15) == 0) ++overflow_lines;
}

class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_ = -1;
};

void StartServer()
{
    static bool started = false;
    if (started) return;
    started = true;

    static const std::string base = (std::filesystem::temp_directory_path() / "marvolen-server-frame-bench").string();
    gen::AssetSet set;
    if (!gen::Assets_BuildSet("base", set)) std::abort();
    gen::MapDesc desc = gen::Map_BoxRoom(4096, 4096, 1024, 29);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            gen::Map_AddBox(desc, {-1800.0f + x * 480, -1800.0f + y * 480, 0}, {-1740.0f + x * 480, -1740.0f + y * 480, 300});
    set.push_back({"maps/bench.bsp", gen::Bsp_Write(gen::Bsp_Build(desc))});
    if (!gen::Assets_Write(base + "/kv1", set)) std::abort();

    static std::string players = std::to_string(kPlayers);
    static const char* args[] = {"", "-dedicated", players.c_str(), "-nolan", "-basedir", base.c_str()};
    COM_SetArguments(6, args);
    static LaunchParameters parameters;
    parameters.basedir = base.c_str();
    parameters.argc = COM_ArgCount;
    parameters.argv = const_cast<char**>(COM_ArgValues);
    parameters.memsize = 128 * 1024 * 1024;
    parameters.membase = std::calloc(1, static_cast<size_t>(parameters.memsize));
    System_Dedicated = true;
    System_Initialize();
    Host_Init(&parameters);
    Cbuf_AddText("map bench\n");
    Cbuf_ExecutePending();
    if (!server_level.active) {
        std::fprintf(stderr, "the bench map did not spawn\n");
        std::exit(1);
    }

    NetDriverTable& row = net_drivers[0];
    row.initialized = 1;
    row.AcceptConnection = Accept;
    row.GetMessage = GetNothing;
    row.SendMessage = Take;
    row.SendUnreliable = Take;
    row.CanSendReliable = Ready;
    row.CanSendUnreliable = Ready;
    row.Close = Close;
    for (bsocket& c : connections) {
        c = bsocket{};
        c.can_send = 1;
        std::snprintf(c.address, sizeof(c.address), "bench");
    }
    Host_CheckForNewClients();

    const float player_model = static_cast<float>(SV_ModelIndex("progs/player.mdl"));
    for (int i = 0; i < kPlayers; ++i) {
        ClientSlot& slot = server_session.clients[i];
        slot.spawned = 1;
        slot.send_signon = 0;
        Edict* e = slot.edict;
        e->v->classname = ED_NewString("player");
        e->v->movetype = MOVETYPE_WALK;
        e->v->solid = SOLID_SLIDEBOX;
        e->v->modelindex = player_model;
        e->v->model = ED_NewString("progs/player.mdl");
        e->v->health = 100;
        e->v->origin[0] = -1900.0f + i * 240;
        e->v->origin[1] = -1900;
        e->v->origin[2] = 24;
        e->v->view_ofs[2] = 22;
        const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
        for (int a = 0; a < 3; ++a) {
            e->v->mins[a] = mins[a];
            e->v->maxs[a] = maxs[a];
            e->v->size[a] = maxs[a] - mins[a];
        }
        SV_LinkEdict(e, false);
    }
    for (int i = 0; i < movers_wanted; ++i) {
        Edict* e = ED_Alloc();
        e->v->classname = ED_NewString("test_toss");
        e->v->movetype = MOVETYPE_BOUNCE;
        e->v->solid = SOLID_BBOX;
        e->v->modelindex = player_model;
        e->v->model = ED_NewString("progs/player.mdl");
        e->v->origin[0] = Spread();
        e->v->origin[1] = Spread();
        e->v->origin[2] = static_cast<float>(400 + Platform_Random() % 400);
        for (int a = 0; a < 3; ++a) {
            e->v->mins[a] = -4;
            e->v->maxs[a] = 4;
            e->v->size[a] = 8;
        }
        e->v->avelocity[1] = 90;
        Throw(e);
        SV_LinkEdict(e, false);
        movers.push_back(e);
    }
    Host_FrameTime = 0.1;
}

void BM_ServerFrame(benchmark::State& state)
{
    {
        QuietStdout quiet;
        StartServer();
        Console_SetSink(CountOverflows);
        for (auto _ : state) {
            for (Edict* e : movers)
                if (PR_FloatToInt(e->v->flags) & FL_ONGROUND) Throw(e);
            Host_RunServerFrame();
        }
        Console_SetSink(nullptr);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["edicts"] = server_level.num_edicts;
    state.counters["us_per_mover"] =
        benchmark::Counter(static_cast<double>(movers.size()) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_sent_per_frame"] = static_cast<double>(bytes_sent) / frames;
    state.counters["overflow_lines_per_frame"] = static_cast<double>(overflow_lines) / frames;
    bytes_sent = 0;
    overflow_lines = 0;
}
BENCHMARK(BM_ServerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--movers=", 9) == 0) {
        movers_wanted = std::atoi(argv[1] + 9);
        if (movers_wanted < 1 || movers_wanted > 2000) {
            std::fprintf(stderr, "--movers: from 1 to 2000\n");
            return 2;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
