// WAD2 picture archives: the archive loads or is refused with its fatal message, and the lumps
// the status bar and console ask for lie inside it.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/wad.h"
#include "tools/lib/assets.h"
#include "tools/lib/wad.h"

#include <cstdlib>

std::vector<gen::Bytes> FuzzSeeds()
{
    return {gen::Assets_GfxWad(),
            gen::Wad_Build("WAD2", {{"CONCHARS", gen::kWadRaw, gen::Conchars_Build()},
                                    {"NUM_0", gen::kWadPicture, gen::Picture_Build(2, 3, gen::Picture_Pattern(2, 3, 1))}})};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    Fuzz_WriteGameFile("gfx.wad", data, size);
    W_LoadWadFile("gfx.wad");
    for (const char* name : {"conchars", "num_0", "sb_health"}) {
        try {
            const WadLumpEntry* lump = W_GetLumpinfo(name);
            if (lump->filepos < 0 || lump->disksize < 0 || static_cast<size_t>(lump->filepos) + lump->disksize > size) std::abort();
            (void)W_GetLumpData(name);
        } catch (const FatalError&) {
        }
    }
}
#endif
