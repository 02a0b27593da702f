// Box traces per second through a generated map of 1,000 brushes.
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/engine.h"
#include "tools/lib/bsp.h"
#include "tools/lib/progs_asm.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool started = false;

void StartWorld()
{
    if (started) return;
    started = true;
    static std::string base = (std::filesystem::temp_directory_path() / "marvolen-world-bench").string();
    std::filesystem::create_directories(base + "/kv1/maps");

    gen::MapDesc desc = gen::Map_BoxRoom(4096, 4096, 512, 29);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 25; ++y)
            gen::Map_AddBox(desc, {-1980.0f + x * 100, -1980.0f + y * 160, 0},
                            {-1940.0f + x * 100, -1940.0f + y * 160, 40.0f + (x * 7 + y * 13) % 200});
    gen::WriteFile(base + "/kv1/maps/bench.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));

    static const char* args[] = {"", "-basedir", base.c_str()};
    COM_SetArguments(3, args);
    const int heap_size = 256 * 1024 * 1024;
    Memory_Init(std::calloc(1, heap_size), heap_size);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    Host_RegisterServiceHooks();
    COM_InitializeFileSystem();
    const std::vector<uint8_t> program = progbuild::MinimalProgram();
    PR_LoadProgsImage(program.data(), static_cast<int>(program.size()));
    server_level.num_edicts = 1;

    TestEngine_UseWorld(Mod_FindAndLoad("maps/bench.bsp", 1));
}

void BM_BoxTrace(benchmark::State& state)
{
    StartWorld();
    Platform_SeedRandom(1);
    const float mins[3] = {-16, -16, -24};
    const float maxs[3] = {16, 16, 32};
    for (auto _ : state) {
        float start[3] = {Platform_Random() / 32767.0f * 3800 - 1900, Platform_Random() / 32767.0f * 3800 - 1900, 100};
        float end[3] = {Platform_Random() / 32767.0f * 3800 - 1900, Platform_Random() / 32767.0f * 3800 - 1900, 30};
        TraceResult t = SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, nullptr);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxTrace);

}  // namespace

BENCHMARK_MAIN();
