// libFuzzer targets, built only by tests/server/progs_fuzz.sh (never into the test program):
// - MARVOLEN_FUZZ=1, the game-program loader: any file is either refused with the loader's
//   fatal error or loaded; a loaded program's first functions then run until they end or fail;
// - MARVOLEN_FUZZ=2, entity text: any text spawns a small program's entities or ends in the
//   engine's error, and the same text read as saved globals does the same.
#ifdef MARVOLEN_FUZZ
#include "core/common.h"
#include "host/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tools/lib/progs_asm.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
struct Refused {
    std::string text;
};
[[noreturn]] void ThrowRefused(const char* text) { throw Refused{text}; }

#if MARVOLEN_FUZZ == 2
const char* const kProgram = R"(
.builtin precache_model 20
.field float alpha
.field field which
.field function action
.global float count save
.global string text save
.global entity who save
.func worldspawn
.end
.func thing
    ADD_F count, #1, count
.end
)";
std::vector<uint8_t> program;
int hunk_mark = 0;
unsigned char signon[32768];
void NoPrecache() {}
#endif
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        System_SetErrorHandler(ThrowRefused);
#if MARVOLEN_FUZZ == 2
        static const char* no_arguments[] = {""};
        COM_SetArguments(1, no_arguments);
        Memory_Init(std::calloc(1, 32 << 20), 32 << 20);
        program = progbuild::Assemble(kProgram);
        hunk_mark = Hunk_GetLowMark();
#endif
        return true;
    }();
    (void)ready;
#if MARVOLEN_FUZZ == 1
    if (size > 1 << 20) return 0;
    try {
        PR_LoadProgsImage(data, static_cast<int>(size));
    } catch (const Refused&) {
        return 0;
    }
    server_level.num_edicts = 1;
    server_level.state = ss_loading;
    for (int f = 1; f < progs->numfunctions && f < 4; f++) {
        try {
            PR_ExecuteProgram(f);
        } catch (const HostAbort&) {
        } catch (const Refused&) {
        }
    }
#else
    Hunk_FreeToLowMark(hunk_mark);
    PR_LoadProgsImage(program.data(), static_cast<int>(program.size()));
    pr_builtins[20] = NoPrecache;
    server_session.maxclients = 1;
    server_level.num_edicts = 2;
    server_level.time = 1.0;
    server_level.signon = SizeBuf{0, 0, signon, static_cast<int>(sizeof(signon)), 0};
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ED_LoadFromFile(text.c_str());
    } catch (const HostAbort&) {
    } catch (const Refused&) {
    }
    try {
        ED_ParseGlobals(text.c_str());
    } catch (const HostAbort&) {
    } catch (const Refused&) {
    }
#endif
    return 0;
}
#endif
