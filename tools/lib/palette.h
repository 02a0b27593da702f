#pragma once
// The generated palette (gfx/palette.lmp), its colormap (gfx/colormap.lmp), the 8-bit-to-RGBA
// table built from it, and the console background lump.
#include "tools/lib/bytes.h"

#include <array>
#include <cstdint>

namespace gen {

constexpr int kFullbrightFirst = 224;

// 768 bytes, red, green, blue per index. All 256 colours differ; 224..254 are the bright
// (fullbright) ramp; 255 is a colour of its own (magenta) so a test sees where it is used.
const Bytes& Palette_Default();

// The default palette with the named colours of the 2D set: 251 red (255, 0, 0), 252 green,
// 253 blue, 254 white.
Bytes Palette_Base2d();

// 64 light levels × 256 entries, nearest colour of each index scaled by (64 − row) / 32
// (row 32 is the palette itself); fullbright indices map to themselves on every row.
Bytes Colormap_Build(const Bytes& palette);

// The table the texture manager reads: red in the low byte, then green, blue, alpha 255;
// entry 255 is 0 (transparent black).
std::array<std::uint32_t, 256> Palette_Table(const Bytes& palette);

// gfx/conback.lmp: a 320 × 200 lump picture.
Bytes Conback_Build();

}  // namespace gen
