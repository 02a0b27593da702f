#include "tests/support/engine.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"

#include <cstdlib>
#include <deque>

namespace {

constexpr int test_heap_size = 64 * 1024 * 1024;
bool memory_started = false;
int start_mark = 0;
// The argument texts must outlive the argument list, which keeps pointers to them.
std::deque<std::string> argument_texts;
std::vector<const char*> argument_list;

}  // namespace

void TestEngine_Memory()
{
    if (memory_started) return;
    static void* heap = std::calloc(1, test_heap_size);
    const char* no_arguments[] = {""};
    COM_SetArguments(1, no_arguments);
    Memory_Init(heap, test_heap_size);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    // The file system registers its command and variable on its first start; that record
    // must lie below the mark the later starts free back to.
    COM_InitializeFileSystem();
    COM_ShutdownFileSystem();
    start_mark = Hunk_GetLowMark();
    memory_started = true;
}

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
