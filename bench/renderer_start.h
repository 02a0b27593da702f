#pragma once
// What the drawing benchmarks share: a window of their size with the renderer started in it over
// a grey palette, and a map made the client's level.
#include "client/client.h"
#include "core/cvar.h"
#include "models/model.h"
#include "models/texman.h"
#include "platform/video.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"

// Null once the renderer draws into the window; else what failed ("no SDL video: ...").
inline const char* Bench_StartRenderer(const char* title, int width, int height)
{
    static std::string failure;
    if (const char* why = Platform_StartVideo()) return (failure = std::string("no SDL video: ") + why).c_str();
    if (Platform_OpenWindow(title, 0, 0, width, height, PlatformWindowKind::Windowed, 0) != PlatformWindowResult::Ok)
        return (failure = std::string("no GL window: ") + Platform_VideoError()).c_str();
    GL_SetTextureBackend(&TextureBackend_OpenGL);
    for (int i = 0; i < 256; ++i) VID_PaletteTable[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010101);
    GL_SetupState();
    R_Startup();
    for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
    VID_ConsoleWidth = width;
    VID_ConsoleHeight = height;
    return nullptr;
}

// The map as the client's level, started in the renderer; null when it cannot be loaded.
inline Model* Bench_UseMap(const char* path)
{
    client_level = {};
    client_level.worldmodel = Mod_FindAndLoad(path, 1);
    if (!client_level.worldmodel) return nullptr;
    client_level.model_precache[1] = client_level.worldmodel;
    R_BeginMap();
    return client_level.worldmodel;
}
