// Packs, WADs, palette and the mutation helpers, read back against their formats.
#include "tools/lib/bytes.h"
#include "tools/lib/pak.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace gen;

// Each expected offset is worked out from the header and directory fields just read back, so the
// ASSERTs on the mark and directory size come first: a wrong directory start would send the later
// reads astray.
TEST(builders_images, PackDirectoryReadsBack)
{
    PakWriter pak;
    pak.add("maps/a.bsp", ToBytes("first"));
    pak.add("gfx/palette.lmp", Bytes(768, 7));
    pak.add(std::string(70, 'x'), ToBytes("long"));
    Bytes b = pak.build();
    // Building twice from one writer must give equal bytes: output is repeatable and build() uses
    // up none of the added files.
    ASSERT_EQ(b, pak.build());
    ASSERT_EQ(GetString(b, 0, 4), "PACK");
    std::uint32_t dir = GetU32(b, 4), len = GetU32(b, 8);
    // The directory is three 64-byte entries, 192 bytes in all, and is the last thing in the pack.
    ASSERT_EQ(len, 3 * kPakEntrySize);
    ASSERT_EQ(dir + len, b.size());
    const char* names[] = {"maps/a.bsp", "gfx/palette.lmp"};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(GetString(b, dir + i * 64, 56), names[i]);
    // Over-long names are cut so the 56-byte field keeps its terminator.
    EXPECT_EQ(GetString(b, dir + 128, 56), std::string(55, 'x'));
    // An entry holds its name in bytes 0 to 55, the file position at 56 and the size at 60.
    std::uint32_t pos = GetU32(b, dir + 56), size = GetU32(b, dir + 60);
    EXPECT_EQ(std::string(b.begin() + pos, b.begin() + pos + size), "first");
    EXPECT_EQ(GetU32(b, dir + 64 + 60), 768u);
}

// A directory entry is read as position at 0, stored size at 4, unpacked size at 8, type at 12 and
// name at 16.
TEST(builders_images, WadDirectoryAndLumps)
{
    Bytes status = Picture_Build(4, 2, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    Bytes b = Wad_Build("WAD2", {{"conchars", kWadRaw, Conchars_Build()}, {"STATUS", kWadPicture, status}});
    ASSERT_EQ(GetString(b, 0, 4), "WAD2");
    ASSERT_EQ(GetU32(b, 4), 2u);
    std::uint32_t dir = GetU32(b, 8);
    ASSERT_EQ(dir + 2 * kWadEntrySize, b.size());
    // conchars: a raw lump of exactly 16,384 bytes, not a picture.
    EXPECT_EQ(GetString(b, dir + 16, 16), "conchars");
    // Equal stored and unpacked sizes mean the lump is not compressed.
    EXPECT_EQ(GetU32(b, dir + 4), kConcharsSize);
    EXPECT_EQ(GetU32(b, dir + 8), kConcharsSize);
    EXPECT_NE(b[dir + 12], kWadPicture);
    std::uint32_t pos = GetU32(b, dir);
    EXPECT_EQ(Bytes(b.begin() + pos, b.begin() + pos + kConcharsSize), Conchars_Build());
    // The picture keeps its upper-case name and its width and height header.
    std::size_t e = dir + kWadEntrySize;
    EXPECT_EQ(GetString(b, e + 16, 16), "STATUS");
    EXPECT_EQ(b[e + 12], kWadPicture);
    std::uint32_t p = GetU32(b, e);
    // Lumps before it may have any length, so the picture's start is checked for 4-byte alignment.
    EXPECT_EQ(p % 4, 0u);
    EXPECT_EQ(GetU32(b, p), 4u);
    EXPECT_EQ(GetU32(b, p + 4), 2u);
    // Eight header bytes come before the 4 x 2 pixels, so index 7 after them is the last pixel,
    // value 8.
    EXPECT_EQ(b[p + 8 + 7], 8);
}

TEST(builders_images, MiptexLevelsAndPalette)
{
    const Bytes& pal = Palette_Default();
    for (auto [w, h] : {std::pair{32, 16}, std::pair{24, 16}}) {
        Bytes px = Picture_Pattern(w, h, 3);
        Bytes m = Miptex_Build("{fence", w, h, px, true, &pal);
        EXPECT_EQ(GetString(m, 0, 16), "{fence");
        EXPECT_EQ(GetU32(m, 16), static_cast<std::uint32_t>(w));
        std::uint32_t ofs0 = GetU32(m, 24);
        // The header is 40 bytes: a 16-byte name, two 4-byte sizes and four 4-byte level offsets.
        ASSERT_EQ(ofs0, 40u);
        EXPECT_EQ(GetU32(m, 28), 40u + w * h);
        EXPECT_EQ(m[ofs0 + 5], px[5]);
        // Readers find the palette at the first level + w*h*85/64 + 2.
        std::size_t at = ofs0 + w * h * 85 / 64;
        // The four levels take w*h*(1 + 1/4 + 1/16 + 1/64) bytes, which is 680 for 32 x 16 and 510
        // for 24 x 16. A 16-bit colour count follows, then 768 palette bytes that end the lump.
        EXPECT_EQ(GetU16(m, at), 256);
        EXPECT_EQ(Bytes(m.begin() + at + 2, m.end()), pal);
    }
    // Without pixels only the header remains, and a zero level offset says so.
    Bytes empty = Miptex_Build("nopix", 16, 16, {}, false, nullptr);
    EXPECT_EQ(empty.size(), 40u);
    EXPECT_EQ(GetU32(empty, 24), 0u);
}

TEST(builders_images, PaletteColormapAndTable)
{
    const Bytes& pal = Palette_Default();
    ASSERT_EQ(pal.size(), 768u);
    std::set<std::tuple<int, int, int>> colours;
    for (int i = 0; i < 256; ++i)
        colours.insert({pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]});
    EXPECT_EQ(colours.size(), 256u);
    auto table = Palette_Table(pal);
    EXPECT_EQ(table[255], 0u);
    // Red sits in the low byte and full alpha in the high one; index 255 alone is checked to be
    // wholly clear.
    EXPECT_EQ(table[1], pal[3] | (pal[4] << 8) | (pal[5] << 16) | 0xff000000u);
    Bytes cm = Colormap_Build(pal);
    ASSERT_EQ(cm.size(), 64u * 256u);
    EXPECT_EQ(cm, Colormap_Build(pal));
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(cm[32 * 256 + c], c) << "row 32 is the palette itself";
        if (c >= kFullbrightFirst) {
            EXPECT_EQ(cm[63 * 256 + c], c) << "fullbright stays bright";
        }
    }
    Bytes conback = Conback_Build();
    EXPECT_EQ(GetU32(conback, 0), 320u);
    EXPECT_EQ(GetU32(conback, 4), 200u);
    EXPECT_EQ(conback.size(), 8u + 320 * 200);
}

TEST(builders_images, MutationSetWord)
{
    Bytes b = ToBytes("ABCDEFGH");
    // The word goes in low byte first, and offset 2 shows that it need not be aligned.
    SetU32(b, 2, 0x04030201u);
    EXPECT_EQ(b, (Bytes{'A', 'B', 1, 2, 3, 4, 'G', 'H'}));
    SetU32(b, 8, 0xffffffffu);  // past the end grows the data
    EXPECT_EQ(b.size(), 12u);
    EXPECT_EQ(GetU32(b, 8), 0xffffffffu);
    // Only two of the four bytes exist at offset 10, and the answer is 0, not a partial 0xffff.
    EXPECT_EQ(GetU32(b, 10), 0u) << "out-of-range reads answer 0";
}

TEST(builders_images, MutationTruncate)
{
    Bytes b = ToBytes("ABCDEFGH");
    EXPECT_EQ(Truncated(b, 3), ToBytes("ABC"));
    // A length beyond the data changes nothing; there is no padding up to 100.
    EXPECT_EQ(Truncated(b, 100), b);
}

TEST(builders_images, MutationSplice)
{
    Bytes b = ToBytes("ABCDEFGH");
    EXPECT_EQ(Spliced(b, 2, 3, ToBytes("xy")), ToBytes("ABxyFGH"));
    // The count to remove is limited to what is left, here two bytes, and a start past the end, as
    // in the next check, becomes an append.
    EXPECT_EQ(Spliced(b, 6, 100, {}), ToBytes("ABCDEF"));
    EXPECT_EQ(Spliced(b, 100, 0, ToBytes("!")), ToBytes("ABCDEFGH!"));
}
