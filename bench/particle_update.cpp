// One update of a full default particle pool (4,096 records of mixed types, a quarter of them
// bouncing) on the demo map; the report gives it as a share of a 60 Hz frame (16.7 ms).
#include "bench/demo_world.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "models/texman.h"
#include "particles/particles.h"
#include "platform/random.h"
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
    Bench_StartDemoWorld("marvolen-particle-bench");
    Particle_Init();
    client_level.worldmodel = Mod_FindAndLoad("maps/demo.bsp", 1);
    sv_gravity.value = 800;
}

// Fills the whole pool with long-lived records of every type spread over the map.
void Fill()
{
    Particle_ClearAll();
    const Model* world = client_level.worldmodel;
    for (int i = 0; Particle* p = Particle_Alloc(); ++i) {
        p->type = i % 25 == 0 ? 0 : 1 << (i % 25);
        if (p->type == ParticleType_Dying || p->type == ParticleType_Homing) p->type = ParticleType_Rise;
        p->alpha = 10000;  // never fades out during the run
        p->size = 10000;
        p->die = 1e9f;
        p->think = 0;
        p->bounce = i % 4 == 0 ? 1.5f : 0;
        p->texnum = Particle_Tex.particle;
        for (int a = 0; a < 3; ++a) {
            const float t = static_cast<float>(Platform_Random()) / 32767.0f;
            p->org[a] = world->mins[a] + 8 + t * (world->maxs[a] - world->mins[a] - 16);
            p->vel[a] = static_cast<float>((Platform_Random() & 63) - 32);
            p->org2[a] = p->org[a];
            p->vel2[a] = 0;
        }
    }
}

void BM_ParticleUpdate(benchmark::State& state)
{
    Start();
    Platform_SeedRandom(7);
    client_level.time = 1;
    Particle_SetPreviousUpdateTime(client_level.time);
    Fill();
    for (auto _ : state) {
        state.PauseTiming();
        // Keep the pool full: what the walk releases is made again before the next update.
        if (Particle_FreeList) Fill();
        client_level.time += 1.0 / 60;
        state.ResumeTiming();
        Particle_Update();
    }
    // Elapsed time over (iterations x frame / 100): the share of a 60 Hz frame, in per cent.
    state.counters["frame_share_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.0167 / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
