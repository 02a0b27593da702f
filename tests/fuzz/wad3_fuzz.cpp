// WAD3 texture archives: entering the directory and converting each texture it names either
// gives an image of the size it claims or prints the archive's error; nothing larger than the
// archive is ever allocated.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/image.h"
#include "models/wad.h"
#include "tools/lib/assets.h"
#include "tools/lib/wad.h"

#include <cstring>

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
    return {gen::Assets_TextureWad(),
            gen::Wad_Build("WAD3", {{"brick", gen::kWadMiptex, gen::Miptex_Build("brick", 16, 8, gen::Bytes(128, 3), true, &palette)},
                                    {"{fence", gen::kWadMiptex, gen::Miptex_Build("{fence", 8, 8, gen::Bytes(64, 255), true, &palette)}})};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    Fuzz_WriteGameFile("fuzz.wad", data, size);
    W_LoadTextureWadFile("fuzz.wad", 1);
    // The names the directory gives, read here on their own so the engine's reading is not
    // what decides what is asked for.
    if (size < 12) return;
    uint32_t count, table;
    memcpy(&count, data + 4, 4);
    memcpy(&table, data + 8, 4);
    for (uint32_t i = 0; i < count && i < 64 && table <= size && (size - table) / 32 > i; ++i) {
        char name[17] = {};
        memcpy(name, data + table + 32 * i + 16, 16);
        unsigned char* image = W_GetTexture(name);
        if (image) Image_Free(image);
    }
}
#endif
