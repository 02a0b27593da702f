// Entity drawing at 640 x 480, each as a share of a 60 Hz frame (16.7 ms), in the "frame_share"
// column: the ordering of 1,024 visible entities in the two passes (aim: under 0.02), and 200
// blended first-generation models of 432 triangles in the demo map from its start, against the
// same view without them (aim: the difference under 0.5).
// Each frame ends with glFinish, so the GL's own work is counted. Where there is no display, run
// it as: env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen build/bench/bench_entity_draw
// On Mesa's software rasterizer the models' frames are bound by the driver's per-vertex work in
// immediate mode: nearly all of their time is spent inside Mesa, the engine's own share of it is
// a few percent.
#include "bench/demo_world.h"
#include "bench/renderer_start.h"
#include "client/client.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "models/texman.h"
#include "platform/random.h"
#include "platform/video.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"
#include "tools/lib/alias.h"
#include "tools/lib/wad.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kModels = 200;
bool started = false;

void Fail(const char* what, const char* why)
{
    std::fprintf(stderr, "entity_draw: %s: %s\n", what, why ? why : "");
    std::exit(1);
}

// A box 24 units on a side, each face cut into 6 x 6 quads (432 triangles); its second frame
// is the box stretched upwards, so that entities between the two blend every vertex.
gen::AliasModel TessellatedBox()
{
    constexpr int n = 6;
    gen::AliasModel m;
    m.scale = {0.25f, 0.25f, 0.25f};
    m.origin = {-12, -12, 0};
    m.radius = 30;
    m.skin_width = m.skin_height = 16;
    m.skins = {{false, {}, {gen::Picture_Pattern(16, 16, 7)}}};
    // Faces by the axis they face along and its side: corner + u * a + v * b over the grid.
    struct Face {
        int axis, side;
    };
    std::vector<std::array<int, 3>> corners;
    for (const Face f : {Face{0, 0}, Face{0, 1}, Face{1, 0}, Face{1, 1}, Face{2, 0}, Face{2, 1}}) {
        const int base = static_cast<int>(corners.size());
        const int u_axis = (f.axis + 1) % 3, v_axis = (f.axis + 2) % 3;
        for (int v = 0; v <= n; ++v)
            for (int u = 0; u <= n; ++u) {
                std::array<int, 3> c{};
                c[f.axis] = f.side * 96;
                c[u_axis] = u * 16;
                c[v_axis] = v * 16;
                corners.push_back(c);
                m.texverts.push_back({0, u * 15 / n, v * 15 / n});
            }
        for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) {
                const int a = base + v * (n + 1) + u;
                m.triangles.push_back({1, {a, a + 1, a + n + 2}});
                m.triangles.push_back({1, {a, a + n + 2, a + n + 1}});
            }
    }
    for (int stretch : {0, 1}) {
        gen::AliasPose pose{{0, 0, 0, 0}, {96, 96, static_cast<std::uint8_t>(stretch ? 192 : 96), 0}, "f", {}};
        for (const auto& c : corners)
            pose.verts.push_back({static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                  static_cast<std::uint8_t>(stretch ? c[2] * 2 : c[2]),
                                  static_cast<std::uint8_t>((c[0] + c[1] + c[2]) % 162)});
        m.frames.push_back({false, {}, {}, {}, {pose}});
    }
    return m;
}

void Start()
{
    if (started) return;
    started = true;
    Bench_StartDemoWorld("marvolen-entity-bench");
    const std::string game = (std::filesystem::temp_directory_path() / "marvolen-entity-bench" / "kv1").string();
    std::filesystem::create_directories(game + "/progs");
    gen::WriteFile(game + "/progs/box.mdl", gen::Alias_Build(TessellatedBox()));

    if (const char* why = Bench_StartRenderer("marvolen entity bench", kWidth, kHeight)) Fail("start", why);
    if (!Bench_UseMap("maps/demo.bsp")) Fail("cannot load", "maps/demo.bsp");
}

void BM_OrderTwoPasses(benchmark::State& state)
{
    Start();
    // Entities of a model type no drawer takes, spread about the view: only the ordering runs.
    static Model nothing{};
    nothing.type = 99;
    std::vector<ClientEntity> entities(CL_MAX_VISIBLE_ENTITIES);
    Platform_SeedRandom(3);
    for (ClientEntity& e : entities) {
        e = {};
        e.model = &nothing;
        for (float& c : e.origin) c = static_cast<float>(Platform_Random() % 2000) - 1000;
        e.alpha = e.scale = 1;
    }
    TestEngine_Look(kWidth, kHeight, -200, 0, 47, 0, 0);
    R_BeginFrame();
    double seconds = 0;
    for (auto _ : state) {
        client_num_visible_entities = 0;
        for (ClientEntity& e : entities) client_visible_entities[client_num_visible_entities++] = &e;
        const auto begin = std::chrono::steady_clock::now();
        R_PrepareVisibleEntities();
        // Half of them in liquid, so both passes sort.
        for (size_t i = 0; i < entities.size(); i += 2) entities[i].leaf_contents = CONTENTS_WATER;
        R_DrawEntityPass(0);
        R_DrawEntityPass(1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    client_num_visible_entities = 0;
    state.counters["frame_share"] = benchmark::Counter(seconds * 60 / static_cast<double>(state.iterations()));
    state.SetLabel("1,024 entities in two passes");
}
BENCHMARK(BM_OrderTwoPasses)->Unit(benchmark::kMicrosecond);

void BM_BlendedModelsInTheDemoMap(benchmark::State& state)
{
    Start();
    Model* box = Mod_FindAndLoad("progs/box.mdl", 1);
    if (!box) Fail("cannot load", "progs/box.mdl");
    const int count = static_cast<int>(state.range(0));
    std::vector<ClientEntity> entities(static_cast<size_t>(count));
    // A grid over the start room's floor ahead of the view (x -120 to 336, y -225 to 225), turned
    // every way, as a room full of monsters would stand.
    for (int i = 0; i < count; ++i) {
        ClientEntity& e = entities[static_cast<size_t>(i)];
        e = {};
        e.model = box;
        e.origin[0] = -120.0f + (i % 20) * 24;
        e.origin[1] = -225.0f + (i / 20 % 10) * 50;
        e.origin[2] = 0;
        e.angles[1] = static_cast<float>(i * 37 % 360);
        e.alpha = e.scale = 1;
        e.colormap = nullptr;
    }
    Cvar_SetFloat("r_shadows", 1);
    TestEngine_Look(kWidth, kHeight, -200, 0, 47, 0, 10);
    double seconds = 0;
    int frame = 0;
    for (auto _ : state) {
        Host_RealTime += 1.0 / 60;
        client_level.time = Host_RealTime;
        // Each entity changes frame every six frames: always part way between two poses.
        if (++frame % 6 == 0)
            for (ClientEntity& e : entities) e.frame ^= 1;
        client_num_visible_entities = 0;
        for (ClientEntity& e : entities) client_visible_entities[client_num_visible_entities++] = &e;
        const auto begin = std::chrono::steady_clock::now();
        R_RenderView();
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    client_num_visible_entities = 0;
    state.counters["frame_share"] = benchmark::Counter(seconds * 60 / static_cast<double>(state.iterations()));
    state.SetLabel(count ? "200 blended models of 432 triangles, with shadows" : "the same view without them");
}
BENCHMARK(BM_BlendedModelsInTheDemoMap)->Arg(0)->Arg(kModels)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
