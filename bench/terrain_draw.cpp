// The terrain and the coronas at 320 x 240 on the real GL, as shares of the 12.5 ms frame of
// max_fps 80, each timed by the wall clock to the end of the GL's work: Terrain_Draw of a ramp
// height map filling most of a top-down view at step 8 (the default) and at step 1, and 127
// coronas drained and drawn with a visibility trace that always sees them. The figures to
// reach: the terrain at step 8 under 20 %, the coronas under 5 %.
//   env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen build/bench/bench_terrain_draw
#include "bench/demo_world.h"
#include "bench/renderer_start.h"
#include "renderer/gl_corona.h"
#include "renderer/terrain.h"
#include "tests/support/engine.h"
#include "tools/lib/tga.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kFolder = "marvolen-terrain-bench";
constexpr int kWidth = 320, kHeight = 240;

void WriteSolidTga(const std::string& path, uint8_t value)
{
    gen::RgbImage image;
    image.width = image.height = 64;
    image.rgb.assign(64 * 64 * 3, value);
    gen::WriteFile(path, gen::Tga_WriteRgb(image));
}

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    Bench_StartDemoWorld(kFolder);
    const std::string game = (std::filesystem::temp_directory_path() / kFolder / "kv1").string();
    std::filesystem::create_directories(game + "/env");
    std::filesystem::create_directories(game + "/terra");
    gen::Bytes ramp(TERRAIN_BYTES);
    for (int i = 0; i < TERRAIN_BYTES; i++) ramp[i] = static_cast<uint8_t>(i / TERRAIN_SIZE / 2);
    gen::WriteFile(game + "/env/ramp.raw", ramp);
    WriteSolidTga(game + "/terra/terra1.tga", 100);
    WriteSolidTga(game + "/terra/Detail.tga", 128);
    gen::WriteFile(game + "/maps/open.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(512, 512, 256, 29))));
    if (const char* why = Bench_StartRenderer("marvolen terrain bench", kWidth, kHeight)) {
        std::fprintf(stderr, "terrain_draw: %s\n", why);
        std::exit(1);
    }
    Terrain_Init();
    if (!Bench_UseMap("maps/open.bsp")) {
        std::fprintf(stderr, "terrain_draw: cannot load maps/open.bsp\n");
        std::exit(1);
    }
    Cmd_ExecuteLine("loadenv env/ramp.raw", CMD_SOURCE_LOCAL);
    // 257 units square a little above the floor, under a view from 200 units up.
    const struct {
        const char* name;
        float value;
    } place[] = {{"env_x", -128}, {"env_y", -128}, {"env_z", 10},    {"env_sx", 0.5f},    {"env_sy", 0.5f},
                 {"env_sz", 0.1f}, {"env_stex", 1}, {"env_sdetail", 1}};
    for (const auto& p : place) Cvar_SetFloat(p.name, p.value);
    TestEngine_Look(kWidth, kHeight, 0, 0, 200, 0, 90);
    // One whole view sets the matrices and the state the scene leaves for its terrain step.
    R_RenderView();
    glFinish();
}

// Runs `draw` once per iteration to the end of the GL's work, timed by the wall clock (the GL's
// rasteriser threads included), and reports it as per cent of the 12.5 ms frame of max_fps 80.
template <typename Draw>
void Timed(benchmark::State& state, Draw draw)
{
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        draw();
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["frame_share_percent"] = seconds / static_cast<double>(state.iterations()) / 0.0125 * 100;
}

void BM_TerrainDraw(benchmark::State& state)
{
    Start();
    Cvar_SetFloat("env_dist", static_cast<float>(state.range(0)));
    Terrain_Draw();  // the strips of this step are built once, outside the timing
    glFinish();
    Timed(state, Terrain_Draw);
    Cvar_SetFloat("env_dist", 8);
}
BENCHMARK(BM_TerrainDraw)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

float AlwaysSeen(const float*, const float*) { return 1; }

// 127 coronas (every slot) added, then drained and drawn as Corona_DrawAll does, with a
// visibility trace that sees them all.
void BM_Coronas(benchmark::State& state)
{
    Start();
    Timed(state, [] {
        for (int i = 0; i < MAX_CORONAS - 1; i++) {
            const float at[3] = {static_cast<float>(i % 16 * 16 - 128), static_cast<float>(i / 16 * 16 - 64), 40};
            Corona_Add(at, 24, 0, 128, 255, 200, 100);
        }
        Corona_Drain(AlwaysSeen, Corona_DrawOne);
    });
}
BENCHMARK(BM_Coronas)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
