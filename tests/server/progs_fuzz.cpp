// libFuzzer target for the game-program loader: any file is either refused with the loader's
// fatal error or loaded; a loaded program's first functions then run until they end or fail.
// Built only by tests/server/progs_fuzz.sh (MARVOLEN_FUZZ), never into the test program.
#ifdef MARVOLEN_FUZZ
#include "core/host.h"
#include "core/sys_win.h"
#include "server/progs/progs.h"
#include "server/server.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
struct Refused {
    std::string text;
};
[[noreturn]] void ThrowRefused(const char* text) { throw Refused{text}; }
void Quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        System_SetErrorHandler(ThrowRefused);
        return true;
    }();
    (void)ready;
    (void)Quiet;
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
    return 0;
}
#endif
