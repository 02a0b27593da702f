// Entity text (a map's entity lump, a save's edict blocks and globals): any text spawns the
// entities of a small program or ends in the engine's error.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/host_error.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tools/lib/progs_asm.h"

#include <cstring>
#include <string>

namespace {

// The input text goes through two parsers in turn, first as a list of entities and then as saved
// globals, against this program, which is assembled once and loaded again into a cleared level for
// every input. Its fields and globals give the parsers float, field, function, string and entity
// values to convert.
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

void NoPrecache() {}
unsigned char signon[32768];

}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    // The second seed has no opening brace because ED_ParseGlobals starts at the first key. In the
    // third, 1e39 is beyond a float's largest value, about 3.4e38.
    return {gen::ToBytes("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"thing\" \"origin\" \"1 2 3\" \"angle\" \"90\" }\n"
                         "{ \"classname\" \"misc_model\" \"model\" \"m\" }\n{ \"classname\" \"func_wall\" \"alpha\" \"0.5\" }\n"),
            gen::ToBytes("\"count\" \"5\" \"text\" \"a\\\\tb\" \"who\" \"1\" \"nosuch\" \"x\" }\n"),
            gen::ToBytes("{ \"classname\" \"thing\" \"count\" \"1e39\" \"alpha\" \"-1e39\" \"which\" \"alpha\" }\n")};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> program = progbuild::Assemble(kProgram);
    std::memset(&server_level, 0, sizeof(server_level));  // each input is a new level
    PR_LoadProgsImage(program.data(), static_cast<int>(program.size()));
    // The index must match the number kProgram gives precache_model.
    pr_builtins[20] = NoPrecache;
    server_session.maxclients = 1;
    // Edict 0 is the world and edict 1 the single client's.
    server_level.num_edicts = 2;
    server_level.time = 1.0;
    server_level.signon = SizeBuf{0, 0, signon, static_cast<int>(sizeof(signon)), 0};
    // The copy adds the terminating null that the raw input lacks; a null byte inside the input
    // ends the text early.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ED_LoadFromFile(text.c_str());
    } catch (const HostAbort&) {
    }
    // Still runs after a host error above, but a fatal error skips it.
    ED_ParseGlobals(text.c_str());
}
#endif
