#include "tests/support/engine.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "models/model.h"
#include "particles/gl_part2.h"
#include "particles/particles.h"
#include "renderer/gl_screen.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

constexpr int test_heap_size = 64 * 1024 * 1024;
bool memory_started = false;
int start_mark = 0;
// The argument texts must outlive the argument list, which keeps pointers to them.
std::deque<std::string> argument_texts;
std::vector<const char*> argument_list;
void* test_heap = nullptr;
// The hunk mark below the command records, and the test whose commands are in the list.
int commands_mark = 0;
const testing::TestInfo* commands_for = nullptr;

// Other suites put the arenas on heaps of their own (and free them afterwards); then the start
// is made again here.
bool ArenasAreOurs()
{
    const auto zone = reinterpret_cast<uintptr_t>(Z_MainZone);
    const auto base = reinterpret_cast<uintptr_t>(test_heap);
    return test_heap && zone >= base && zone < base + test_heap_size;
}

// Command records live in the hunk. Those a test registers lie above the start-up mark, which
// the next test frees, so each test starts from the built-in commands alone. The zone, the
// cache and the variables are kept.
void RegisterCommands()
{
    Cmd_ResetForTests();
    Hunk_FreeToLowMark(commands_mark);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    // The file system registers its command and variable on its first start; that record
    // must lie below the mark the later starts free back to.
    COM_InitializeFileSystem();
    COM_ShutdownFileSystem();
    start_mark = Hunk_GetLowMark();
    commands_for = testing::UnitTest::GetInstance()->current_test_info();
}

}  // namespace

void TestEngine_Memory()
{
    if (memory_started && ArenasAreOurs()) {
        if (commands_for != testing::UnitTest::GetInstance()->current_test_info()) RegisterCommands();
        return;
    }
    if (!test_heap) test_heap = std::calloc(1, test_heap_size);
    const char* no_arguments[] = {""};
    COM_SetArguments(1, no_arguments);
    // Whatever was registered lived in arenas that are gone or about to be rebuilt.
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    Memory_Init(test_heap, test_heap_size);
    PR_ForgetRegionsForTests();
    // The cache was just emptied, so the model table's hold on cached data is let go, not freed.
    for (int i = 0; i < Mod_KnownCount(); ++i) Mod_KnownModel(i)->cache.data = nullptr;
    Mod_ResetForTests();
    commands_mark = Hunk_GetLowMark();
    RegisterCommands();
    memory_started = true;
}

int TestEngine_HeapSize() { return test_heap_size; }

void TestEngine_FileSystem(const std::string& base, const std::vector<std::string>& extra_args)
{
    TestEngine_Memory();
    COM_ShutdownFileSystem();
    Hunk_FreeToLowMark(start_mark);
    argument_texts.clear();
    argument_texts.push_back("");
    argument_texts.push_back("-basedir");
    argument_texts.push_back(base);
    for (const std::string& arg : extra_args) argument_texts.push_back(arg);
    argument_list.clear();
    for (const std::string& text : argument_texts) argument_list.push_back(text.c_str());
    COM_SetArguments(static_cast<int>(argument_list.size()), argument_list.data());
    COM_InitializeFileSystem();
}

void TestEngine_ForgetParticles()
{
    Particle_Pool = Particle_FreeList = Particle_Active = nullptr;
    Particle_PoolSize = 0;
    Particle2_Pool = Particle2_FreeList = Particle2_Segments = nullptr;
    for (Particle2*& head : Particle2_Lists) head = nullptr;
    Particle2_PoolSize = Particle2_LiveCount = 0;
}

void TestEngine_UseWorld(Model* world)
{
    server_level.worldmodel = world;
    server_level.models[1] = world;
    Edict* w = EDICT_NUM(0);
    w->v->solid = SOLID_BSP;
    w->v->movetype = MOVETYPE_PUSH;
    w->v->modelindex = 1;
    SV_ClearWorld();
}

void TestEngine_Look(int width, int height, float x, float y, float z, float yaw, float pitch)
{
    SCR_View = {};
    SCR_View.width = width;
    SCR_View.height = height;
    SCR_View.fov_x = 90;
    SCR_View.fov_y = static_cast<float>(std::atan(static_cast<double>(height) / width) * 360 / M_PI);
    SCR_View.vieworg[0] = x;
    SCR_View.vieworg[1] = y;
    SCR_View.vieworg[2] = z;
    SCR_View.viewangles[0] = pitch;
    SCR_View.viewangles[1] = yaw;
}
