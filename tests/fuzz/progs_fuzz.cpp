// The game-program file: any file is refused with the loader's error or loaded, and a loaded
// program's first functions then run until they end or fail with the interpreter's error.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/host_error.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tools/lib/progs_asm.h"

#include <cstring>

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::Bytes loop = progbuild::Assemble(R"(
.builtin precache_model 20
.global float counter save
.func add3 (float a, float b, float c) : float
    .local float t
    ADD_F  a, b, t
    ADD_F  t, c, t
    RETURN t
.end
.func worldspawn
    .local float i
    STORE_F #0, i
@top:
    ADD_F   i, #1, i
    LT      i, #10, tmp
    IF      tmp, @top
    CALL    add3, i, #2, #3
    STORE_F RET, counter
.end
)");
    return {progbuild::MinimalProgram(progbuild::Layout::Enhanced), progbuild::MinimalProgram(progbuild::Layout::Compatible),
            loop};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return;
    // A new level, as a new program always comes with one: the last one's precache names
    // pointed into the last program's strings.
    std::memset(&server_level, 0, sizeof(server_level));
    // The world and the level's buffers are ready before any program runs, as a spawn makes
    // them; a level without a map is the one simplification.
    SV_ClearWorld();
    ServerLevel& sv = server_level;
    sv.datagram = SizeBuf{0, 0, sv.datagram_buf, MAX_DATAGRAM, 0};
    sv.reliable_datagram = SizeBuf{0, 0, sv.reliable_datagram_buf, MAX_DATAGRAM, 0};
    sv.signon = SizeBuf{0, 0, sv.signon_buf, MAX_SIGNON, 0};
    PR_LoadProgsImage(data, static_cast<int>(size));
    server_level.num_edicts = 1;
    server_level.state = ss_loading;
    for (int f = 1; f < progs->numfunctions && f < 4; f++) {
        try {
            PR_ExecuteProgram(f);
        } catch (const HostAbort&) {
        }
    }
}
#endif
