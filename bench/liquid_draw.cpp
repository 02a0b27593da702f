// Liquids and the geo-caustics pass at 640 x 480, each as a share of a 60 Hz frame (16.7 ms), in
// the "frame_share" column: a 2,048 x 2,048 water plane cut at 128 units seen from above with
// every emitter switch on (aim: under 0.25), and the demo map from its start with gl_geocaustics
// 1 and 0 (aim: the difference at most one more world pass, the share with 0).
// Each frame ends with glFinish, so the GL's own work is counted. Where there is no display, run
// it as: env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen build/bench/bench_liquid_draw
// (on Mesa's software rasterizer the frames are bound by its fill rate, not by the engine).
#include "bench/demo_world.h"
#include "bench/renderer_start.h"
#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "models/texman.h"
#include "platform/random.h"
#include "platform/video.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"
#include "tools/lib/images.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 640, kHeight = 480;
bool started = false;

void Fail(const char* what, const char* why)
{
    std::fprintf(stderr, "liquid_draw: %s: %s\n", what, why ? why : "");
    std::exit(1);
}

void Start()
{
    if (started) return;
    started = true;
    Bench_StartDemoWorld("marvolen-liquid-bench");
    const std::string game = (std::filesystem::temp_directory_path() / "marvolen-liquid-bench" / "kv1").string();
    gen::MapDesc pool = gen::Map_BoxRoom(2304, 2304, 1400, 29);
    gen::Map_AddLiquid(pool, {-1024, -1024, 0}, {1024, 1024, 64}, "*water1");
    gen::WriteFile(game + "/maps/pool.bsp", gen::Bsp_Write(gen::Bsp_Build(pool)));
    // A mid-grey geo-caustics image, so that the pass draws what it would in a game that has one.
    gen::RgbaImage grey;
    grey.width = grey.height = 64;
    grey.rgba.assign(64 * 64 * 4, 128);
    std::filesystem::create_directories(game + "/textures");
    gen::WriteFile(game + "/textures/marvolen_geodetail.tga", gen::Tga_Build(grey));

    if (const char* why = Bench_StartRenderer("marvolen liquid bench", kWidth, kHeight)) Fail("start", why);
}

void UseMap(const char* path)
{
    if (!Bench_UseMap(path)) Fail("cannot load", path);
}


// Frames with the real time moving on, each timed to the end of the GL's work.
void Frames(benchmark::State& state)
{
    Platform_SeedRandom(5);
    double seconds = 0;
    for (auto _ : state) {
        Host_RealTime += 1.0 / 60;
        client_level.time = Host_RealTime;
        const auto begin = std::chrono::steady_clock::now();
        R_RenderView();
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["frame_share"] = benchmark::Counter(seconds * 60 / static_cast<double>(state.iterations()));
}

void BM_WaterPlane(benchmark::State& state)
{
    Start();
    gl_subdivide_size.value = 128;
    UseMap("maps/pool.bsp");
    for (const char* name : {"r_autolava", "r_autotele", "r_autofogwater", "r_autobubbleglobal", "r_wave"})
        Cvar_SetFloat(name, name[2] == 'w' ? 8 : 1);
    Cvar_SetFloat("r_wateralpha", 0.5f);
    Cvar_SetFloat("gl_geocaustics", 0);
    // From 1,236 units above it the plane fills the view.
    TestEngine_Look(kWidth, kHeight, 0, 0, 1300, 0, 90);
    Frames(state);
    state.SetLabel("2,048 x 2,048 water cut at 128, every emitter on");
}
BENCHMARK(BM_WaterPlane)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DemoMapGeoCaustics(benchmark::State& state)
{
    Start();
    UseMap("maps/demo.bsp");
    Cvar_SetFloat("r_wateralpha", 1);
    Cvar_SetFloat("gl_geocaustics", static_cast<float>(state.range(0)));
    TestEngine_Look(kWidth, kHeight, -200, 0, 47, 0, 0);
    Frames(state);
    state.SetLabel(state.range(0) ? "gl_geocaustics 1" : "gl_geocaustics 0");
}
BENCHMARK(BM_DemoMapGeoCaustics)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
