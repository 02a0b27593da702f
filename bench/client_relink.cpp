// One frame of the client's entity and temporary-entity updates at full tables: 2,047 moving
// entities carrying effect bits, second effect bits, effect types and model flags, 240 beams
// and 340 StaticFX emitters, with every particle, corona and sound call stubbed out. The report
// gives it as a share of a 60 Hz frame (16.7 ms).
#include "client/cl_ents.h"
#include "client/cl_fx.h"
#include "client/cl_tent.h"
#include "client/client.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

template <typename F>
struct Stub;
template <typename R, typename... A>
struct Stub<R (*)(A...)> {
    static R Run(A...)
    {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

Model moving_model;
Model beam_model;

void Setup()
{
#define BENCH_STUB(name, result, parameters) cl_fx.name = &Stub<decltype(cl_fx.name)>::Run;
    CL_EFFECT_CALLS(BENCH_STUB)
#undef BENCH_STUB
    extra_fx.value = 1;
    strcpy(moving_model.name, "progs/thing.mdl");
    moving_model.type = mod_alias;
    moving_model.flags = 0x1ff;
    strcpy(beam_model.name, "progs/bolt.mdl");
    beam_model.type = mod_alias;

    client_level.num_entities = CL_MAX_ENTITIES;
    client_level.viewentity = 1;
    for (int i = 1; i < CL_MAX_ENTITIES; ++i) {
        ClientEntity& e = client_entities[i];
        e.model = &moving_model;
        e.effects = 0xef;
        e.effects2 = 0xff;
        e.effect_type = i % 54;
        e.glow_size = i % 3 ? 0.0f : 100.0f;
        for (int a = 0; a < 3; ++a) {
            e.msg_origins[1][a] = static_cast<float>(i % 97 + a);
            e.msg_origins[0][a] = e.msg_origins[1][a] + 8;
            e.msg_angles[1][a] = 350;
            e.msg_angles[0][a] = 10;
        }
    }
    for (int i = 0; i < CL_MAX_BEAMS; ++i) {
        Beam& b = cl_beams[i];
        b.entity = 100 + i;
        b.model = &beam_model;
        b.endtime = 1e9f;
        b.start[0] = static_cast<float>(i);
        b.end[0] = b.start[0] + 64;  // short beams: the pool holds every segment
        b.end[1] = 64;
    }
    const Vec3 p = {0, 0, 0};
    for (int i = 0; i < CL_MAX_STATICFX; ++i) CL_AddStaticFX(p, p, 1 + i % 11, 0, 43, 1, 0);
}

void BM_ClientRelink(benchmark::State& state)
{
    Setup();
    Platform_SeedRandom(7);
    for (auto _ : state) {
        client_level.time += 1.0 / 60;
        client_level.message_time[1] = client_level.time - 0.05;
        client_level.message_time[0] = client_level.time + 0.05;
        for (int i = 1; i < CL_MAX_ENTITIES; ++i) client_entities[i].msgtime = client_level.message_time[0];
        CL_UpdateEntities();
        CL_UpdateTempEntities();
        benchmark::DoNotOptimize(client_num_visible_entities);
    }
    state.counters["frame_share_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.0167 / 100, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClientRelink)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
