/*
 * Builds the 256-colour palette used by the generated assets and the tables derived from it. The
 * default palette is made once and shared by reference, and the 2D variant is a changed copy of
 * it. The colormap and the RGBA table are computed from whichever palette the caller passes, which
 * must hold 768 bytes.
 */
#include "tools/lib/palette.h"

#include "tools/lib/wad.h"

namespace gen {

static Bytes MakePalette()
{
    // 14 ramps of 16 levels; each ramp has its own hue so no two entries meet.
    static const int hues[14][3] = {
        {16, 16, 16}, {16, 12, 8},  {10, 11, 16}, {8, 16, 8},  {16, 7, 6},   {16, 11, 4}, {16, 14, 7},
        {16, 13, 11}, {13, 8, 16},  {16, 8, 13},  {14, 13, 10}, {6, 14, 15}, {15, 16, 5}, {5, 6, 16},
    };
    Bytes pal(768);
    for (int i = 0; i < kFullbrightFirst; ++i) {
        int ramp = i / 16, level = (i % 16) + 1;  // 1..16
        for (int c = 0; c < 3; ++c)
            pal[i * 3 + c] = static_cast<std::uint8_t>(hues[ramp][c] * level - 1 + (c == 2 ? ramp % 2 : 0));
    }
    // The 31 bright entries run from (255, 0, 0) to (255, 240, 120), and index 255 is left for the
    // separate colour set below.
    for (int i = kFullbrightFirst; i < 255; ++i) {
        int k = i - kFullbrightFirst;
        pal[i * 3 + 0] = 255;
        pal[i * 3 + 1] = static_cast<std::uint8_t>(k * 8);
        pal[i * 3 + 2] = static_cast<std::uint8_t>(k * 4);
    }
    pal[255 * 3 + 0] = 255;
    pal[255 * 3 + 1] = 0;
    pal[255 * 3 + 2] = 255;
    return pal;
}

const Bytes& Palette_Default()
{
    static const Bytes palette = MakePalette();
    return palette;
}

Bytes Palette_Base2d()
{
    // Works on a copy, so the shared default palette keeps its own colours at 251 to 254.
    Bytes pal = Palette_Default();
    const int named[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) pal[(251 + i) * 3 + c] = static_cast<std::uint8_t>(named[i][c]);
    return pal;
}

Bytes Colormap_Build(const Bytes& palette)
{
    Bytes map(64 * 256);
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < 256; ++c) {
            if (c >= kFullbrightFirst) {
                map[row * 256 + c] = static_cast<std::uint8_t>(c);
                continue;
            }
            int want[3];
            for (int k = 0; k < 3; ++k) {
                // Row 0 doubles the brightness, row 32 keeps it and row 48 halves it: a channel of
                // 200 gives 400, clamped to 255, then 200, then 100.
                int v = palette[c * 3 + k] * (64 - row) / 32;
                want[k] = v > 255 ? 255 : v;
            }
            int best = 0, best_d = 1 << 30;
            // The search covers the ordinary colours alone, so a shaded colour does not turn into
            // a fullbright one. On equal distance the lowest index wins.
            for (int p = 0; p < kFullbrightFirst; ++p) {
                int d = 0;
                for (int k = 0; k < 3; ++k) {
                    int e = palette[p * 3 + k] - want[k];
                    d += e * e;
                }
                if (d < best_d) {
                    best_d = d;
                    best = p;
                }
            }
            map[row * 256 + c] = static_cast<std::uint8_t>(best);
        }
    }
    return map;
}

std::array<std::uint32_t, 256> Palette_Table(const Bytes& palette)
{
    std::array<std::uint32_t, 256> table{};
    for (int i = 0; i < 255; ++i)
        table[i] = palette[i * 3] | (palette[i * 3 + 1] << 8) | (palette[i * 3 + 2] << 16) | 0xff000000u;
    table[255] = 0;
    return table;
}

Bytes Conback_Build() { return Picture_Build(320, 200, Picture_Pattern(320, 200, 5)); }

}  // namespace gen
