// One frame of a full 640x480 console, drawn the way the console draws itself (backdrop, then
// 58 rows of 78 glyphs and the edit line through its own calls), on Mesa's software rasteriser
// without a display. The figure to watch is one draw's time against the 12.5 ms frame of
// `max_fps` 80: under 10 % of it.
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/texman.h"
#include "models/wad.h"
#include "platform/video.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_texupload.h"
#include "renderer/vid.h"
#include "tools/lib/assets.h"
#include "tools/lib/bytes.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool started = false;
bool have_window = false;

void Start()
{
    if (started) return;
    started = true;
    // The test build's headless set-up, unless the caller chose another.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "1", 0);
    if (const char* reason = Platform_StartVideo()) {
        std::fprintf(stderr, "no video: %s\n", reason);
        return;
    }
    if (Platform_OpenWindow("marvolen bench", 0, 0, 640, 480, PlatformWindowKind::Windowed, 0) !=
        PlatformWindowResult::Ok) {
        std::fprintf(stderr, "no GL window: %s\n", Platform_VideoError());
        return;
    }
    have_window = true;

    static std::string base = (std::filesystem::temp_directory_path() / "marvolen-draw-text-bench").string();
    gen::AssetSet set;
    gen::Assets_BuildSet("base2d", set);
    gen::Assets_Write(base + "/kv1", set);
    static const char* args[] = {"", "-basedir", base.c_str()};
    COM_SetArguments(3, args);
    const int heap_size = 64 * 1024 * 1024;
    Memory_Init(std::calloc(1, heap_size), heap_size);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    COM_InitializeFileSystem();
    Cvar_RegisterVariable(&con_alpha);

    for (const gen::AssetFile& file : set)
        if (file.path == "gfx/palette.lmp") VID_BuildPaletteTable(file.data.data());
    GL_SetTextureBackend(&TextureBackend_OpenGL);
    VID_ConsoleWidth = 640;
    VID_ConsoleHeight = 480;
    W_LoadWadFile("gfx.wad");
    Draw_LoadStartupPictures();
    Console_SetDrawing({Draw_ConsoleBackdrop, Draw_Glyph, Draw_ColorText, Draw_SetColor, Draw_SetTextureModulate});
    Console_Initialize();
    std::string line(78, ' ');
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 78; ++j) line[j] = static_cast<char>(33 + (i * 7 + j) % 94);
        Console_Printf("%s\n", line.c_str());
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void BM_FullConsole(benchmark::State& state)
{
    Start();
    if (!have_window) {
        state.SkipWithError("no GL window");
        return;
    }
    for (auto _ : state) {
        Draw_Set2D();
        Console_DrawPanel(480, true);
        // The time of the drawing itself, not of queueing it.
        glFinish();
    }
    state.SetLabel("60 lines of 78 characters at 640x480; aim: under 1.25 ms");
}
BENCHMARK(BM_FullConsole)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
