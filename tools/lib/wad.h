#pragma once
// WAD2 and WAD3 archives and the miptex records that WAD3 archives and brush maps share.
#include "tools/lib/bytes.h"

#include <string>
#include <vector>

namespace gen {

constexpr std::uint8_t kWadPicture = 'B';  // width, height, indices
constexpr std::uint8_t kWadRaw = 'D';      // raw bytes (the console characters)
constexpr std::uint8_t kWadMiptex = 'C';   // a WAD3 texture
constexpr std::size_t kWadHeaderSize = 12;
constexpr std::size_t kWadEntrySize = 32;
constexpr std::size_t kConcharsSize = 128 * 128;

struct WadLump {
    std::string name;  // written as given (at most 16 bytes), so upper case stays upper case
    std::uint8_t type = kWadPicture;
    Bytes data;
    std::uint8_t compression = 0;
};

// ident is "WAD2" or "WAD3". Lump data is laid out after the header, 4-byte aligned, in the
// order given; the directory comes last.
Bytes Wad_Build(const char* ident, const std::vector<WadLump>& lumps);

// A picture: width, height (32-bit) and width × height palette indices. The same bytes are a
// lump picture file (gfx/*.lmp).
Bytes Picture_Build(int width, int height, const Bytes& indices);
// A deterministic pattern of palette indices (below the fullbright range unless asked).
Bytes Picture_Pattern(int width, int height, int seed, bool fullbright = false);

// The 128 × 128 console character sheet (16 × 16 glyphs of 8 × 8): index 0 around each glyph,
// a distinct solid mark per glyph so tests can tell glyphs apart.
Bytes Conchars_Build();

// A miptex: name (16), width, height, four level offsets from its start, then the levels.
// When with_pixels is false the offsets are 0 and no pixels follow. A palette of 768 bytes,
// when given, follows the levels with a 16-bit colour count of 256 (WAD3 and version-30 maps).
// The level area is always width × height × 85 / 64 bytes, which is where readers look for
// the palette, also for sizes that are not multiples of 8.
Bytes Miptex_Build(const std::string& name, int width, int height, const Bytes& indices,
                   bool with_pixels, const Bytes* palette);

}  // namespace gen
