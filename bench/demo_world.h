#pragma once
// What the benchmarks over the demo map share: the map written into a folder of their own under
// the temporary directory, a 128 MB heap, the command system, the loaders' hooks and the file
// system over that folder; the map is then loaded as "maps/demo.bsp".
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "tools/lib/bsp.h"
#include "tools/lib/bytes.h"
#include "tools/lib/demo.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline void Bench_StartDemoWorld(const char* folder)
{
    static std::string base;
    base = (std::filesystem::temp_directory_path() / folder).string();
    std::filesystem::create_directories(base + "/kv1/maps");
    gen::WriteFile(base + "/kv1/maps/demo.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Demo_MapDesc())));
    static const char* args[] = {"", "-basedir", nullptr};
    args[2] = base.c_str();
    COM_SetArguments(3, args);
    const int heap_size = 128 * 1024 * 1024;
    Memory_Init(std::calloc(1, heap_size), heap_size);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    Host_RegisterServiceHooks();
    COM_InitializeFileSystem();
    R_MakeNoTexture();
}
