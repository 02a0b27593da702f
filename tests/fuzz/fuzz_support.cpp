#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "client/client.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/host_loop.h"
#include "models/model.h"
#include "models/texman.h"
#include "models/wad.h"
#include "renderer/gl_rmain.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <cstdio>
#include <cstdlib>

namespace {

GameTree* tree = nullptr;
std::string game_folder;
int start_mark = 0;

[[noreturn]] void ThrowFatal(const char* text) { throw FatalError{text}; }

}  // namespace

void Fuzz_InstallErrorHandler()
{
    System_SetErrorHandler([](const char* text) { ThrowFatal(text); });
    // The hooks the engine's entry point installs and the layers wired as the host wires them,
    // as in the test program.
    Host_InstallSystemHooks();
    Host_RegisterServiceHooks();
}

__attribute__((weak)) void FuzzSetUp()
{
    Fuzz_InstallErrorHandler();
    TestEngine_Memory();
    tree = new GameTree;
    TestEngine_FileSystem(tree->base());
    game_folder = tree->game();
    for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
    Mod_ResetForTests();
    W_Reset();
    GL_ResetTextureManager();
    R_MakeNoTexture();
    client_session.state = CL_STATE_DISCONNECTED;
    start_mark = Hunk_GetLowMark();
}

const std::string& Fuzz_GameFolder() { return game_folder; }

std::string Fuzz_WriteGameFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = game_folder + "/" + name;
    gen::WriteFile(path, gen::Bytes(data, data + size));
    return path;
}

__attribute__((weak)) void FuzzTearDown() { Fuzz_Reset(); }

void Fuzz_Reset()
{
    Mod_ResetForTests();
    W_Reset();
    GL_ResetTextureManager();
    Hunk_FreeToLowMark(start_mark);
    R_MakeNoTexture();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // MARVOLEN_FUZZ_SEEDS=DIR: write the seeds there and stop (the runner's first step).
    if (const char* folder = std::getenv("MARVOLEN_FUZZ_SEEDS")) {
        int n = 0;
        for (const gen::Bytes& seed : FuzzSeeds()) {
            char name[32];
            std::snprintf(name, sizeof(name), "/seed%03d", n++);
            if (!gen::WriteFile(folder + std::string(name), seed)) std::exit(1);
        }
        std::exit(0);
    }
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        FuzzOne(data, size);
    } catch (const FatalError&) {
    } catch (const HostAbort&) {
    }
    // The clean-up must put the engine back as the next input expects it: an error here is a
    // fault of the engine or the harness, never the input's refusal. Its text is kept, since
    // the abort alone says only where it was thrown.
    try {
        FuzzTearDown();
    } catch (const FatalError& error) {
        std::fprintf(stderr, "fuzz: the clean-up after the input failed: %s\n", error.text.c_str());
        std::abort();
    } catch (const HostAbort& error) {
        std::fprintf(stderr, "fuzz: the clean-up after the input failed: %s\n", error.text.c_str());
        std::abort();
    }
    return 0;
}

#endif
