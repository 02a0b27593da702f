/*
 * Builds WAD files and the lump contents that go in them: pictures, a character sheet and mip
 * textures, along with generated test patterns. Each function returns a finished byte block, so a
 * picture or texture can become the data of a lump passed to Wad_Build.
 */
#include "tools/lib/wad.h"

namespace gen {

Bytes Wad_Build(const char* ident, const std::vector<WadLump>& lumps)
{
    ByteWriter w;
    w.fixed(ident, 4);
    w.u32(static_cast<std::uint32_t>(lumps.size()));
    w.u32(0);  // directory offset, patched below
    std::vector<std::uint32_t> positions;
    // Each start is recorded before the data is written, because the directory after the lumps
    // needs it.
    for (const WadLump& lump : lumps) {
        positions.push_back(static_cast<std::uint32_t>(w.size()));
        w.bytes(lump.data);
        w.align(4);
    }
    // The offset field follows the 4-byte ident and the 4-byte count, hence position 8.
    w.patch_u32(8, static_cast<std::uint32_t>(w.size()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        const WadLump& lump = lumps[i];
        w.u32(positions[i]);
        // Both size fields get the unpadded data length, whatever the compression byte says.
        w.u32(static_cast<std::uint32_t>(lump.data.size()));
        w.u32(static_cast<std::uint32_t>(lump.data.size()));
        w.u8(lump.type);
        w.u8(lump.compression);
        w.u16(0);
        w.fixed(lump.name, 16);
    }
    return w.take();
}

Bytes Picture_Build(int width, int height, const Bytes& indices)
{
    ByteWriter w;
    w.i32(width);
    w.i32(height);
    w.bytes(indices);
    return w.take();
}

Bytes Picture_Pattern(int width, int height, int seed, bool fullbright)
{
    // A negative side counts as 0 and gives an empty result.
    Bytes px(static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(height > 0 ? height : 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int checker = ((x >> 3) + (y >> 3)) & 1;
            // Plain pixels stay below 224 for a seed of 0 or more: seed 1 at (8, 0) gives 37 + 16
            // + 0 = 53.
            int v = (seed * 37 + checker * 16 + ((x + y) & 7)) % 224;
            // One pixel in four moves to 224..254, so 255 does not occur.
            if (fullbright && ((x ^ y) & 3) == 0)
                v = 224 + ((x + seed) % 31);
            px[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v);
        }
    return px;
}

Bytes Conchars_Build()
{
    Bytes px(kConcharsSize, 0);
    for (int code = 0; code < 256; ++code) {
        // Glyphs lie 16 to a row in 8×8 cells: code 65 starts at x 8, y 32. Code 0 is drawn as 1
        // to stand out from the border.
        int gx = (code & 15) * 8, gy = (code >> 4) * 8;
        // A small solid block whose colour names the glyph; the glyph's border stays 0.
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x)
                px[static_cast<std::size_t>(gy + y) * 128 + gx + x] = static_cast<std::uint8_t>(code == 0 ? 1 : code);
    }
    return px;
}

Bytes Miptex_Build(const std::string& name, int width, int height, const Bytes& indices,
                   bool with_pixels, const Bytes* palette)
{
    ByteWriter w;
    w.fixed(name, 16);
    w.i32(width);
    w.i32(height);
    // Four levels, each a quarter of the one before, add up to 85/64 of the full area: 64×64 gives
    // 4096 + 1024 + 256 + 64 = 5440.
    std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 85 / 64;
    if (!with_pixels) {
        for (int i = 0; i < 4; ++i)
            w.u32(0);
    } else {
        // The name, two sizes and four offsets take 16 + 8 + 16 = 40 bytes, so level 0 starts
        // there.
        std::size_t offset = 40;
        for (int level = 0; level < 4; ++level) {
            w.u32(static_cast<std::uint32_t>(offset));
            offset += static_cast<std::size_t>(width >> level) * static_cast<std::size_t>(height >> level);
        }
        std::size_t start = w.size();
        for (int level = 0; level < 4; ++level) {
            int lw = width >> level, lh = height >> level;
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x) {
                    // Smaller levels take the top-left pixel of each block without averaging.
                    // Positions past the end of the indices become 0.
                    std::size_t src = static_cast<std::size_t>(y << level) * width + (x << level);
                    w.u8(src < indices.size() ? indices[src] : 0);
                }
        }
        std::size_t written = w.size() - start;
        // Halving rounds down, so odd sizes can fall short: 12×12 writes 190 bytes where the area
        // is 191, and one zero fills the gap.
        if (written < area)
            w.zeros(area - written);
        else if (written > area) {
            Bytes cut = w.take();
            cut.resize(start + area);
            w = ByteWriter(std::move(cut));
        }
    }
    if (palette) {
        w.u16(256);
        Bytes pal = *palette;
        // The palette is cut or zero-filled to 256 RGB entries, to agree with the count just
        // written.
        pal.resize(768, 0);
        w.bytes(pal);
    }
    return w.take();
}

}  // namespace gen
