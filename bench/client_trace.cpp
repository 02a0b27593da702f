// What a frame's sound occlusion and coronas ask of the client's traces on the demo map: 512
// world traces (Chase_WorldTrace) and 512 traces through the world and its brush entities
// (Chase_TraceLine), between points spread over the map. The report gives them as a share of
// a 60 Hz frame (16.7 ms).
#include "bench/demo_world.h"
#include "client/chase.h"
#include "client/cl_trace.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "models/texman.h"
#include "platform/random.h"
#include "tools/lib/bsp.h"
#include "tools/lib/demo.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::array<float, 6>> segments;

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    Bench_StartDemoWorld("marvolen-trace-bench");
    Model* world = Mod_FindAndLoad("maps/demo.bsp", 1);
    client_level.worldmodel = world;
    // The map's brush entities as the client would list them.
    client_level.num_entities = world->numsubmodels + 1;
    for (int i = 1; i < world->numsubmodels; ++i)
        client_entities[i].model = Mod_FindAndLoad(("*" + std::to_string(i)).c_str(), 1);
    CL_GatherBrushEntities();
    Platform_SeedRandom(3);
    for (int i = 0; i < 512; ++i) {
        std::array<float, 6> s;
        for (int a = 0; a < 6; ++a) {
            const float t = static_cast<float>(Platform_Random()) / 32767.0f;
            s[a] = world->mins[a % 3] + 8 + t * (world->maxs[a % 3] - world->mins[a % 3] - 16);
        }
        segments.push_back(s);
    }
}

void BM_ClientTraces(benchmark::State& state)
{
    Start();
    Vec3 end, normal;
    for (auto _ : state) {
        float sum = 0;
        for (const auto& s : segments) sum += Chase_WorldTrace(&s[0], &s[3], end, normal);
        for (const auto& s : segments) sum += Chase_TraceLine(&s[0], &s[3], end, normal);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["frame_share_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.0167 / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClientTraces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
