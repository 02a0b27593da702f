/*
 * Builds small TGA, PCX, PNG and JPEG files in memory, decodes them and compares the pixels, then
 * writes files into a game tree and checks which one a search by name finds. The decoders hand
 * back a four-bytes-a-pixel buffer that the caller must release with Image_Free, and leave the
 * size of the picture in Image_LastWidth and Image_LastHeight. Pixels takes such a buffer over for
 * comparison, while Sweep feeds damaged copies of a good file to a decoder. Refusals are checked
 * by a null result together with the captured console text.
 */
#include "models/image.h"

#include "host/host.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using gen::Bytes;
using gen::RgbaImage;

// Takes ownership of the buffer: it is copied and freed here, so the caller must not use it again.
// A null image becomes an empty vector, which makes a later comparison fail instead of crashing.
// The copy length comes from the arguments, so they must match the decoded size; 5 by 3 copies 60
// bytes.
std::vector<uint8_t> Pixels(unsigned char* image, int width, int height)
{
    if (!image) return {};
    std::vector<uint8_t> copy(image, image + static_cast<size_t>(width) * height * 4);
    Image_Free(image);
    return copy;
}

// The values wrap at 256, so index 5 has the colour 105, 112, 119 and index 9 has 189, 196, 203.
// The first component moves by 21 per index, an odd step, so no two indices share a colour and a
// wrong index shows up in the pixels.
Bytes Palette()
{
    Bytes palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
    return palette;
}

class images : public ::testing::Test {
protected:
    GameTree tree;
    void TearDown() override
    {
        // Both settings are global and outlive the test, so they are cleared here, where a test
        // that stopped at a failed assertion also arrives.
        debug_textures_open.value = 0;
        debug_textures_fail.value = 0;
    }
};

// Every variant either decodes, gives nothing, or raises the reader's recoverable error.
void Sweep(const Bytes& good, const std::function<unsigned char*(const Bytes&)>& decode)
{
    std::vector<Bytes> variants;
    // Rounding down keeps each four-byte write inside the file: 90 bytes give 22 words, the last
    // ending at byte 88. The cap of 64 limits the damage to the first 256 bytes.
    const size_t words = std::min<size_t>(good.size() / 4, 64);
    for (size_t w = 0; w < words; ++w) {
        // The values are zero, all bits set (-1 when read as signed), the largest signed number,
        // and a length or offset just beyond the end of this file.
        for (uint32_t value : {0u, 0xffffffffu, 0x7fffffffu, static_cast<uint32_t>(good.size() + 1)}) {
            Bytes variant = good;
            gen::SetU32(variant, w * 4, value);
            variants.push_back(variant);
        }
    }
    // The sample must not be empty, or size() - 1 would wrap round. Cuts at 17 and 18 lie on
    // either side of the end of a TGA header, and the last cut drops a single byte.
    for (size_t cut : {0ul, 3ul, 17ul, 18ul, 100ul, good.size() / 2, good.size() - 1})
        variants.push_back(gen::Truncated(good, cut));
    ConsoleCapture quiet;
    for (const Bytes& variant : variants) {
        try {
            // Nothing is asserted about the result, since some changes do no harm to the picture.
            // An exception of another type leaves the function and fails the test.
            if (unsigned char* image = decode(variant)) Image_Free(image);
        } catch (const HostAbort&) {
        } catch (const FatalError&) {
        }
    }
}

}  // namespace

TEST_F(images, TgaRunLengthAcrossRowsEqualsUncompressed)
{
    const RgbaImage image = gen::Image_Pattern(5, 3, 2, true);
    // The two characters of the identification field sit between the header and the pixels, so a
    // reader that did not skip them would be off by two bytes.
    const Bytes plain = gen::Tga_Build(image, {2, 32, "id", false});
    Bytes packed = gen::Tga_Build(image, {10, 32, "", false});
    const auto a = Pixels(Image_DecodeTGA(plain.data(), plain.size(), "plain.tga"), 5, 3);
    const auto b = Pixels(Image_DecodeTGA(packed.data(), packed.size(), "packed.tga"), 5, 3);
    EXPECT_EQ(a, image.rgba);
    EXPECT_EQ(b, image.rgba);
    // These hold the size from the latest decode, so they are read before the 4 by 4 picture below
    // replaces it.
    EXPECT_EQ(Image_LastWidth, 5);
    EXPECT_EQ(Image_LastHeight, 3);

    // A file with 24 bits a pixel stores no alpha, so its source is made without the pattern's
    // alpha option; otherwise the comparison could not come out equal.
    const RgbaImage opaque = gen::Image_Pattern(4, 4, 9);
    const Bytes rgb = gen::Tga_Build(opaque, {10, 24, "", false});
    EXPECT_EQ(Pixels(Image_DecodeTGA(rgb.data(), rgb.size(), "rgb.tga"), 4, 4), opaque.rgba);

    // Runs of the longest kind: the file is as short as run-length data can be.
    const RgbaImage flat{256, 2, std::vector<uint8_t>(256 * 2 * 4, 200)};
    // A TGA run covers at most 128 pixels, so 512 equal pixels fit in four packets of five bytes:
    // 20 bytes stand for 2048. A length check that expected more data than this would refuse a
    // good file.
    const Bytes runs = gen::Tga_Build(flat, {10, 32, "", false});
    EXPECT_EQ(Pixels(Image_DecodeTGA(runs.data(), runs.size(), "runs.tga"), 256, 2), flat.rgba);
}

TEST_F(images, TgaBothOriginsRawAndRunLengthGiveTheSamePicture)
{
    // The 32-bit files use the picture with alpha and the 24-bit files the one without, because
    // alpha would be lost in the latter.
    const RgbaImage image = gen::Image_Pattern(6, 4, 5, true);
    const RgbaImage opaque = gen::Image_Pattern(6, 4, 5);
    for (int type : {2, 10}) {
        for (int bits : {24, 32}) {
            // The origin changes the order in which rows are stored, so a reader that ignored it
            // would return one of the two pictures upside down.
            for (bool top : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(type) + " bits " + std::to_string(bits) + (top ? " top" : " bottom"));
                const RgbaImage& source = bits == 32 ? image : opaque;
                const Bytes file = gen::Tga_Build(source, {type, bits, "", top});
                EXPECT_EQ(Pixels(Image_DecodeTGA(file.data(), file.size(), "o.tga"), 6, 4), source.rgba);
            }
        }
    }
}

TEST_F(images, TgaRefusals)
{
    const RgbaImage image = gen::Image_Pattern(4, 4, 3);
    // Kinds the reader does not take print the reader's message and give no image; nothing
    // is raised, so the caller falls back as for a damaged file.
    struct Refused {
        const char* what;
        // Offset into the TGA header: 1 is the colour map type, 2 the image type and 16 the bits
        // per pixel.
        int byte;
        int value;
        const char* message;
    };
    const Refused cases[] = {
        {"grey", 2, 3, "LoadTGA: r.tga Only type 2 and 10 targa RGB images supported\n"},
        {"run-length grey", 2, 11, "LoadTGA: r.tga Only type 2 and 10 targa RGB images supported\n"},
        {"colour-mapped", 2, 1, "LoadTGA: r.tga Only type 2 and 10 targa RGB images supported\n"},
        {"with a colour map", 1, 1, "LoadTGA: r.tga Only 32 or 24 bit images supported (no colormaps)\n"},
        {"16 bits", 16, 16, "LoadTGA: r.tga Only 32 or 24 bit images supported (no colormaps)\n"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that exactly one header byte differs from a file the reader
        // accepts and the refusal can have no other cause.
        Bytes file = gen::Tga_Build(image, {2, 32, "", false});
        file[static_cast<size_t>(c.byte)] = static_cast<uint8_t>(c.value);
        // A capture of its own per case matters because several cases expect the same message, and
        // an earlier one would satisfy a later check.
        ConsoleCapture refused;
        EXPECT_EQ(Image_DecodeTGA(file.data(), file.size(), "r.tga"), nullptr);
        EXPECT_TRUE(refused.contains(c.message));
    }

    ConsoleCapture capture;
    for (int type : {2, 10}) {
        const Bytes whole = gen::Tga_Build(image, {type, 32, "", false});
        // Five bytes are more than one 32-bit pixel, so the header is intact and only the end of
        // the pixel data is lost.
        const Bytes cut = gen::Truncated(whole, whole.size() - 5);
        EXPECT_EQ(Image_DecodeTGA(cut.data(), cut.size(), "cut.tga"), nullptr);
    }
    EXPECT_TRUE(capture.contains("LoadTGA: cut.tga is truncated\n"));
    // A bare header of the largest size is known to be cut before its 256 MB are taken.
    for (int type : {2, 10}) {
        // 18 bytes is the whole TGA header; with an empty identification field, not one byte of
        // pixel data remains.
        Bytes header = gen::Truncated(gen::Tga_Build(image, {type, 32, "", false}), 18);
        // Offsets 12 and 14 hold the width and the height.
        gen::SetU16(header, 12, Image_MaxDimension);
        gen::SetU16(header, 14, Image_MaxDimension);
        ConsoleCapture bare;
        EXPECT_EQ(Image_DecodeTGA(header.data(), header.size(), "bare.tga"), nullptr);
        EXPECT_TRUE(bare.contains("LoadTGA: bare.tga is truncated\n"));
    }
    Sweep(gen::Tga_Build(image, {10, 32, "", false}),
          [](const Bytes& b) { return Image_DecodeTGA(b.data(), b.size(), "m.tga"); });
}

TEST_F(images, PcxDecodesAndRefusesBadHeaders)
{
    const Bytes palette = Palette();
    Bytes indices(7 * 3);
    // Every third index is 9 and the others equal their position: 9, 1, 2, 9, 4, 5 and so on. The
    // odd width of 7 matters too, as PCX stores an even number of bytes per row and the padding
    // must not reach the picture.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 3 == 0 ? 9 : i);
    const RgbaImage expected = gen::Image_FromIndices(7, 3, indices, palette);
    for (bool cross : {false, true}) {
        const Bytes pcx = gen::Pcx_Build(7, 3, indices, palette, {cross});
        EXPECT_EQ(Pixels(Image_DecodePCX(pcx.data(), pcx.size(), "odd.pcx"), 7, 3), expected.rgba);
    }

    // One capture serves all three refusals, because each message carries its own file name.
    ConsoleCapture capture;
    Bytes wide = gen::Pcx_Build(7, 3, indices, palette);
    // Offset 8 holds the last column, not the width, so with a first column of 0 this asks for
    // 1026 pixels a row.
    gen::SetU16(wide, 8, 1025);
    EXPECT_EQ(Image_DecodePCX(wide.data(), wide.size(), "wide.pcx"), nullptr);
    EXPECT_TRUE(capture.contains("wide.pcx Bad pcx file\n"));
    // 24-bit colour in three planes passes the other checks but is no palette picture.
    Bytes planes = gen::Pcx_Build(7, 3, indices, palette);
    // Byte 65 of the header is the number of colour planes.
    planes[65] = 3;
    EXPECT_EQ(Image_DecodePCX(planes.data(), planes.size(), "planes.pcx"), nullptr);
    EXPECT_TRUE(capture.contains("planes.pcx Bad pcx file\n"));
    // A PCX header takes 128 bytes, so this file ends inside it.
    const Bytes tiny = gen::Truncated(gen::Pcx_Build(7, 3, indices, palette), 100);
    EXPECT_EQ(Image_DecodePCX(tiny.data(), tiny.size(), "tiny.pcx"), nullptr);
    EXPECT_TRUE(capture.contains("tiny.pcx Bad pcx file\n"));
    Sweep(gen::Pcx_Build(7, 3, indices, palette), [](const Bytes& b) { return Image_DecodePCX(b.data(), b.size(), "m.pcx"); });
}

TEST_F(images, PngKinds)
{
    const RgbaImage image = gen::Image_Pattern(6, 5, 4, true);
    const Bytes rgba = gen::Png_Build(image, gen::PngKind::Rgba);
    EXPECT_EQ(Pixels(Image_DecodePNG(rgba.data(), rgba.size(), "a.png"), 6, 5), image.rgba);

    const Bytes grey = gen::Png_Build(image, gen::PngKind::Grey);
    const auto g = Pixels(Image_DecodePNG(grey.data(), grey.size(), "g.png"), 6, 5);
    // Pixels gives an empty vector for a failed decode, so the test must stop here before indexing
    // into it.
    ASSERT_EQ(g.size(), image.rgba.size());
    // Each step is one pixel. The grey value, taken from the source's red, must fill all three
    // colours, and alpha must be 255 although the source had its own, since the file holds none.
    for (size_t i = 0; i < g.size(); i += 4) {
        EXPECT_EQ(g[i], image.rgba[i]);
        EXPECT_EQ(g[i + 1], g[i]);
        EXPECT_EQ(g[i + 2], g[i]);
        EXPECT_EQ(g[i + 3], 255);
    }

    RgbaImage few = gen::Image_Pattern(4, 2, 1);
    few.at(1, 1)[3] = 0;
    const Bytes trns = gen::Png_Build(few, gen::PngKind::PaletteTrns);
    const auto t = Pixels(Image_DecodePNG(trns.data(), trns.size(), "t.png"), 4, 2);
    ASSERT_EQ(t.size(), few.rgba.size());
    // Row 1, column 1 of a picture 4 wide is pixel 5, whose alpha is byte 23. Byte 3 is the alpha
    // of the first pixel, which stays opaque.
    EXPECT_EQ(t[(1 * 4 + 1) * 4 + 3], 0);
    EXPECT_EQ(t[3], 255);

    const Bytes rgb = gen::Png_Build(image, gen::PngKind::Rgb);
    const auto r = Pixels(Image_DecodePNG(rgb.data(), rgb.size(), "rgb.png"), 6, 5);
    ASSERT_EQ(r.size(), image.rgba.size());
    EXPECT_EQ(r[3], 255);

    ConsoleCapture capture;
    const Bytes deep = gen::Png_Build(image, gen::PngKind::Rgba16);
    EXPECT_EQ(Image_DecodePNG(deep.data(), deep.size(), "deep.png"), nullptr);
    EXPECT_TRUE(capture.contains("Bad png color depth: deep.png\n"));
    const Bytes cut = gen::Truncated(rgba, rgba.size() / 2);
    EXPECT_EQ(Image_DecodePNG(cut.data(), cut.size(), "cut.png"), nullptr);
    EXPECT_TRUE(capture.contains("Bad png file cut.png\n"));
    Sweep(rgba, [](const Bytes& b) { return Image_DecodePNG(b.data(), b.size(), "m.png"); });
}

TEST_F(images, JpegDecodesAndSurvivesGarbage)
{
    const RgbaImage image = gen::Image_Pattern(16, 8, 5);
    const Bytes jpeg = gen::Jpeg_Build(image, gen::JpegKind::Rgb, 100);
    const auto decoded = Pixels(Image_DecodeJPEG(jpeg.data(), jpeg.size(), "a.jpg"), 16, 8);
    // JPEG loses detail even at quality 100, so the colours are not compared, only the size, the
    // alpha and the recorded width.
    ASSERT_EQ(decoded.size(), image.rgba.size());
    EXPECT_EQ(decoded[3], 255);
    EXPECT_EQ(Image_LastWidth, 16);

    ConsoleCapture capture;
    DeveloperScope developer_on;
    const Bytes garbage = gen::ToBytes("this is not a picture at all, just words");
    EXPECT_EQ(Image_DecodeJPEG(garbage.data(), garbage.size(), "junk.jpg"), nullptr);
    EXPECT_TRUE(capture.contains("Invalid JPEG Format file junk.jpg\n"));
    Sweep(jpeg, [](const Bytes& b) { return Image_DecodeJPEG(b.data(), b.size(), "m.jpg"); });
}

TEST_F(images, SearchPrefersTgaAndDoesNotFallThrough)
{
    // Different seeds give the two pictures different pixels, which tells which file was loaded.
    const RgbaImage tga_image = gen::Image_Pattern(2, 2, 1);
    const RgbaImage png_image = gen::Image_Pattern(2, 2, 2);
    tree.write("kv1/textures/wall.tga", gen::Tga_Build(tga_image));
    tree.write("kv1/textures/wall.png", gen::Png_Build(png_image, gen::PngKind::Rgba));
    // A name that starts with * is stored on disk with # in its place, so the request for *water1
    // below finds this file.
    tree.write("kv1/textures/#water1.pcx", gen::Pcx_Build(2, 2, Bytes(4, 5), Palette()));
    // 20 bytes leave the header and two bytes of data. The good PNG of the same name must not be
    // used instead: the search ends at the first file that exists, even if it does not decode.
    tree.write("kv1/textures/broken.tga", gen::Truncated(gen::Tga_Build(tga_image), 20));
    tree.write("kv1/textures/broken.png", gen::Png_Build(png_image, gen::PngKind::Rgba));
    TestEngine_FileSystem(tree.base());

    EXPECT_EQ(Pixels(loadimage("wall", 0), 2, 2), tga_image.rgba);
    EXPECT_EQ(Pixels(loadimage("maps/wall.bsp", 0), 2, 2), tga_image.rgba);
    unsigned char* water = loadimage("*water1", 0);
    EXPECT_NE(water, nullptr);
    Image_Free(water);
    ConsoleCapture capture;
    EXPECT_EQ(loadimage("broken", 0), nullptr);
    // The 1 asks for the message when nothing is found; SearchOrderAndTraces passes 0 and gets it
    // through debug_textures_fail.
    EXPECT_EQ(loadimage("absent", 1), nullptr);
    EXPECT_TRUE(capture.contains("'absent' external texture not found\n"));
}

TEST_F(images, SearchOrderAndTraces)
{
    // No picture is written to the tree, so the search runs through every candidate instead of
    // stopping at a find.
    TestEngine_FileSystem(tree.base());
    ConsoleCapture capture;
    debug_textures_open.value = 3;
    loadimage("progs/player_0", 0);
    // Five patterns are tried with the bare name player_0, then the same five with progs/player_0.
    // The path textures/progs/player_0 comes up twice, once from the third pattern and once from
    // the fourth.
    const std::string expected =
        "LoadIMAGE?: 'textures/classic_player_0'\n"
        "LoadIMAGE?: 'textures/marvolen_player_0'\n"
        "LoadIMAGE?: 'textures/progs/player_0'\n"
        "LoadIMAGE?: 'textures/player_0'\n"
        "LoadIMAGE?: 'player_0'\n"
        "LoadIMAGE?: 'textures/classic_progs/player_0'\n"
        "LoadIMAGE?: 'textures/marvolen_progs/player_0'\n"
        "LoadIMAGE?: 'textures/progs/progs/player_0'\n"
        "LoadIMAGE?: 'textures/progs/player_0'\n"
        "LoadIMAGE?: 'progs/player_0'\n";
    EXPECT_EQ(capture.text(), expected);

    capture.clear();
    // At 2 there is one line for the whole search, where 3 gives one for each name tried.
    debug_textures_open.value = 2;
    loadimage("x", 0);
    EXPECT_EQ(capture.text(), "SearchIMAGE: 'textures/x'\n");

    capture.clear();
    debug_textures_open.value = 0;
    debug_textures_fail.value = 1;
    loadimage("x", 0);
    EXPECT_EQ(capture.text(), "'x' external texture not found\n");
}

TEST_F(images, SearchProbesEveryFolderInTurnAndTheFormatsWithinEach)
{
    // One file at every place the search for "progs/player_0" may look, each a different width
    // so the one found names itself. Removing the one found each time walks the whole order.
    const std::string folders[] = {
        "textures/classic_player_0",       "textures/marvolen_player_0",       "textures/progs/player_0",
        "textures/player_0",               "player_0",                         "textures/classic_progs/player_0",
        "textures/marvolen_progs/player_0", "textures/progs/progs/player_0",   "progs/player_0",
    };
    // Nine places with four formats each make 36 files. The search has ten steps, but
    // textures/progs/player_0 is visited twice and needs only one set.
    std::vector<std::string> order;
    for (const std::string& folder : folders)
        for (const char* extension : {".tga", ".jpg", ".pcx", ".png"}) order.push_back(folder + extension);
    for (size_t i = 0; i < order.size(); ++i) {
        // The width is the position in the order plus one: textures/progs/player_0.pcx is entry 10
        // and so 11 pixels wide.
        const int width = static_cast<int>(i) + 1;
        const RgbaImage image = gen::Image_Pattern(width, 1, 1);
        const std::string extension = order[i].substr(order[i].size() - 4);
        Bytes file;
        if (extension == ".tga") file = gen::Tga_Build(image);
        else if (extension == ".jpg") file = gen::Jpeg_Build(image, gen::JpegKind::Rgb);
        else if (extension == ".pcx") file = gen::Pcx_Build(width, 1, Bytes(static_cast<size_t>(width), 9), Palette());
        else file = gen::Png_Build(image, gen::PngKind::Rgba);
        tree.write("kv1/" + order[i], file);
    }
    TestEngine_FileSystem(tree.base());
    for (size_t i = 0; i < order.size(); ++i) {
        unsigned char* found = loadimage("progs/player_0", 0);
        ASSERT_NE(found, nullptr) << order[i];
        Image_Free(found);
        EXPECT_EQ(Image_LastWidth, static_cast<int>(i) + 1) << "expected " << order[i];
        // Removed only after its check, so that the next turn has to find the entry that follows.
        std::filesystem::remove(tree.game() + "/" + order[i]);
    }
    EXPECT_EQ(loadimage("progs/player_0", 0), nullptr);
}
