// One update of a full default secondary pool (8,192 records over the five kinds) on the demo
// map, with gl_particledumb 1 and, beside it, 0 (a hull trace per moving record); the report
// gives each as a share of a 60 Hz frame (16.7 ms).
#include "bench/demo_world.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "particles/gl_part2.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "server/sv_main.h"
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
    Bench_StartDemoWorld("marvolen-particle2-bench");
    Particle2_Init();
    client_level.worldmodel = Mod_FindAndLoad("maps/demo.bsp", 1);
    sv_gravity.value = 800;
    Keys_Destination = KEYDEST_GAME;
}

// Every record live and long-lived, spread over the map's inside.
void Fill()
{
    Particle2_Clear();
    const Model* world = client_level.worldmodel;
    for (int kind = 0; Particle2_FreeList; kind = (kind + 1) % PARTICLE2_KINDS) {
        float point[3];
        for (int a = 0; a < 3; ++a) {
            const float t = static_cast<float>(Platform_Random()) / 32767.0f;
            point[a] = world->mins[a] + 32 + t * (world->maxs[a] - world->mins[a] - 64);
        }
        Particle2_SpawnPreset(point, 1, 50, 1e6f, kind);
    }
}

void Run(benchmark::State& state, float dumb)
{
    Start();
    gl_particledumb.value = dumb;
    Platform_SeedRandom(7);
    client_level.time = 1;
    Particle2_SetPreviousUpdateTime(client_level.time);
    Fill();
    for (auto _ : state) {
        client_level.time += 1.0 / 60;
        Particle2_Update();
    }
    state.counters["frame_share_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.0167 / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Particle2UpdateDumb(benchmark::State& state) { Run(state, 1); }
void BM_Particle2UpdateTraced(benchmark::State& state) { Run(state, 0); }
BENCHMARK(BM_Particle2UpdateDumb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Particle2UpdateTraced)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
