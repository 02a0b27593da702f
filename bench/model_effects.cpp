// The model effects of 500 entities of mixed kinds in the demo map, every kind of the table in
// turn, with every call counted by a stub in place of the spawners, coronas, lights and sounds;
// the traces of the fluorescent lights, lasers and footsteps are real. The report gives one
// frame's effects as a share of a 60 Hz frame (16.7 ms).
#include "bench/demo_world.h"
#include "client/cl_main.h"
#include "client/client.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_modeleffects.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rmain.h"

#include <benchmark/benchmark.h>

#include <type_traits>

namespace {

constexpr int kEntities = 500;
constexpr int kKinds[] = {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18, 19,
                          20, 21, 23, 24, 25, 26, 27, 33, 34, 35, 36, 37, 29};

long calls = 0;

template <typename F>
struct Counted;
template <typename R, typename... A>
struct Counted<R (*)(A...)> {
    static R Run(A...)
    {
        ++calls;
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

Model models[std::size(kKinds)];

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    Bench_StartDemoWorld("marvolen-model-effects-bench");
    client_level.worldmodel = Mod_FindAndLoad("maps/demo.bsp", 1);
#define COUNTED(name, result, parameters) r_model_fx.name = &Counted<decltype(r_model_fx.name)>::Run;
    R_MODEL_EFFECT_CALLS(COUNTED)
#undef COUNTED
    extra_fx.value = 3;
    r_autofluor.value = 4;
    r_autofoot.value = 2;
    const Model* world = client_level.worldmodel;
    Platform_SeedRandom(11);
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        models[k].type = mod_alias;
        models[k].effect_kind = kKinds[k];
        models[k].monsterkind = static_cast<int>(k % 7);
    }
    for (int i = 0; i < kEntities; ++i) {
        ClientEntity& e = client_entities[1 + i];
        e.model = &models[i % std::size(kKinds)];
        for (int a = 0; a < 3; ++a) {
            const float t = static_cast<float>(Platform_Random()) / 32767.0f;
            e.origin[a] = world->mins[a] + 32 + t * (world->maxs[a] - world->mins[a] - 64);
        }
        e.angles[1] = static_cast<float>(i * 37 % 360);
    }
    for (int a = 0; a < 3; ++a) R_ViewOrigin[a] = (world->mins[a] + world->maxs[a]) / 2;
}

void BM_ModelEffects(benchmark::State& state)
{
    Start();
    client_level.time = 1;
    int frame = 0;
    for (auto _ : state) {
        client_level.time += 1.0 / 60;
        ++frame;
        for (int i = 0; i < kEntities; ++i) {
            ClientEntity& e = client_entities[1 + i];
            e.frame = frame % 40;
            R_RunModelEffects(&e);
        }
    }
    state.counters["calls_per_frame"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.counters["frame_share_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.0167 / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelEffects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
