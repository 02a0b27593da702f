// One `runautomap` fill (40,000 downward traces) on the demo map, and one frame of the automap
// with `minimap 1` over a filled waypoint grid (its points go to the renderer's 2D layer; the
// frame's share of a 60 Hz frame, 16.7 ms, is what to watch).
#include "bench/demo_world.h"
#include "client/client.h"
#include "client/menu/automap.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "models/texman.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "tools/lib/bsp.h"
#include "tools/lib/demo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool started = false;

void Start()
{
    if (started) return;
    started = true;
    Bench_StartDemoWorld("marvolen-automap-bench");
    Particle_Init();
    Cvar_RegisterVariable(&minimap);
    client_level.worldmodel = Mod_FindAndLoad("maps/demo.bsp", 1);
    client_level.viewentity = 1;
    client_entities[1].origin[2] = 24;
}

void BM_AutomapFill(benchmark::State& state)
{
    Start();
    Cvar_Set("minimap", "1");
    for (auto _ : state) Automap_Run_f();
    state.SetLabel("40,000 traces");
}
BENCHMARK(BM_AutomapFill)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutomapFrame(benchmark::State& state)
{
    Start();
    Platform_SeedRandom(7);
    Cvar_Set("minimap", "5");
    Automap_Run_f();
    Cvar_Set("minimap", "1");
    Automap_Run_f();
    for (int i = 0; i < 500; ++i) Automap_Draw();
    for (auto _ : state) Automap_Draw();
    state.SetLabel("40,000 points and the waypoint step");
}
BENCHMARK(BM_AutomapFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
