// Whole views at 640 x 480 on the real GL, as shares of a 60 Hz frame (16.7 ms), each timed by
// the wall clock to the end of the GL's work: the classic two-layer sky over a sky ceiling
// without weather and with every weather switch on (rain, snow, daylight shafts and lightning
// feeding the real particle pool, drawn with the frame, and coronas), and a room seen with two
// mirrors in view (three scenes a frame) beside the same view with mirrors off. The figures to
// reach: the sky with weather under a quarter of a frame, the two-mirror frame under three
// times the mirrorless one.
//   env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen build/bench/bench_sky_mirror
#include "bench/demo_world.h"
#include "bench/renderer_start.h"
#include "core/host_state.h"
#include "particles/particles.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_rsurf.h"
#include "tests/support/engine.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kFolder = "marvolen-sky-mirror-bench";
constexpr int kWidth = 640, kHeight = 480;

gen::MapTextureDef SolidTexture(const std::string& name, int index)
{
    gen::MapTextureDef t = gen::Map_Texture(name, 16, 16);
    t.indices.assign(16 * 16, static_cast<uint8_t>(index));
    return t;
}

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    Bench_StartDemoWorld(kFolder);
    const std::string maps = (std::filesystem::temp_directory_path() / kFolder / "kv1" / "maps").string();

    gen::MapDesc sky = gen::Map_BoxRoom(1024, 1024, 256, 29, {"wall", "floor", "sky1"});
    gen::MapTextureDef layers = gen::Map_Texture("sky1", 256, 128);
    layers.indices.resize(256 * 128);
    for (int i = 0; i < 256 * 128; i++) layers.indices[i] = i % 256 >= 128 ? 60 : (i % 256 / 16) % 2 ? 0 : 250;
    sky.textures = {SolidTexture("wall", 160), SolidTexture("floor", 100), layers};
    gen::WriteFile(maps + "/sky.bsp", gen::Bsp_Write(gen::Bsp_Build(sky)));

    // Two pieces of glass on either side of the room's middle, apart, seen from where their
    // narrow ends are hidden: two mirror faces in view.
    gen::MapDesc mirror = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
    mirror.textures = {SolidTexture("wall", 160), SolidTexture("floor", 100), SolidTexture("ceiling", 230),
                       SolidTexture("window02_1", 120)};
    gen::Map_AddBox(mirror, {240, 0, 0}, {256, 230, 256}, "window02_1");
    gen::Map_AddBox(mirror, {-256, 240, 0}, {0, 256, 256}, "window02_1");
    gen::WriteFile(maps + "/mirror.bsp", gen::Bsp_Write(gen::Bsp_Build(mirror)));

    if (const char* why = Bench_StartRenderer("marvolen sky and mirror bench", kWidth, kHeight)) {
        std::fprintf(stderr, "sky_mirror: %s\n", why);
        std::exit(1);
    }
    for (Cvar* v : {&r_autorain, &r_autosnow, &r_autolightday, &r_autozing})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
}

void Use(const char* path)
{
    if (Bench_UseMap(path)) return;
    std::fprintf(stderr, "sky_mirror: cannot load %s\n", path);
    std::exit(1);
}

// One view drawn and waited for; its wall-clock seconds (the GL's rasteriser threads included).
double Frame()
{
    client_level.time += 1.0 / 60;
    Host_RealTime += 1.0 / 60;
    const auto begin = std::chrono::steady_clock::now();
    R_RenderView();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Seconds per frame as per cent of a 60 Hz frame.
double Share(double seconds, benchmark::State& state)
{
    return seconds / static_cast<double>(state.iterations()) / (1.0 / 60) * 100;
}

void SetWeather(float value)
{
    for (Cvar* v : {&r_autorain, &r_autosnow, &r_autolightday, &r_autozing}) Cvar_SetFloat(v->name, value);
}

// Looking straight up at the sky ceiling: the argument turns every weather switch on.
void BM_SkyCeiling(benchmark::State& state)
{
    Start();
    Use("maps/sky.bsp");
    SetWeather(static_cast<float>(state.range(0)));
    TestEngine_Look(kWidth, kHeight, 0, 0, 48, 0, -90);
    Particle_ClearAll();
    // The pool fills within the first seconds of weather; measure it full, as a game runs.
    for (int i = 0; i < 120; i++) Frame();
    double seconds = 0;
    for (auto _ : state) seconds += Frame();
    SetWeather(0);
    state.counters["frame_share_percent"] = Share(seconds, state);
    int particles = 0;
    for (const Particle* p = Particle_Active; p; p = p->next) particles++;
    state.counters["live_particles"] = particles;
}
BENCHMARK(BM_SkyCeiling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each iteration draws the view once without mirrors and once with both mirrors.
void BM_TwoMirrors(benchmark::State& state)
{
    Start();
    Use("maps/mirror.bsp");
    TestEngine_Look(kWidth, kHeight, -150, 60, 64, 45, 0);
    double plain = 0, mirrored = 0;
    int scenes = 0;
    for (auto _ : state) {
        Cvar_SetFloat("r_mirroralpha", 1);
        plain += Frame();
        Cvar_SetFloat("r_mirroralpha", 0.5f);
        const int before = R_FrameCount;
        mirrored += Frame();
        scenes = R_FrameCount - before;
    }
    Cvar_SetFloat("r_mirroralpha", 1);
    state.counters["mirrorless_share_percent"] = Share(plain, state);
    state.counters["two_mirror_share_percent"] = Share(mirrored, state);
    state.counters["two_mirror_over_mirrorless"] = plain > 0 ? mirrored / plain : 0;
    state.counters["scenes_per_mirrored_frame"] = scenes;
}
BENCHMARK(BM_TwoMirrors)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
