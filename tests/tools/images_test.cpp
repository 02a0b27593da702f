// Image writers decode back to the pixels they were given: TGA and PCX with small reference
// decoders written from the formats, PNG with libpng and JPEG with libjpeg.
#include "tools/lib/images.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

using namespace gen;

namespace {

// Reads TGA types 2 and 10 (24 or 32 bits) into RGBA rows from the top, as the engine does:
// file rows run bottom up and packets may cross rows.
bool DecodeTga(const Bytes& f, RgbaImage& out)
{
    // The size test comes first so that the header bytes tested after it exist. A file with a
    // colour map (byte 1 not 0) is refused.
    if (f.size() < 18 || (f[2] != 2 && f[2] != 10) || f[1] != 0 || (f[16] != 24 && f[16] != 32))
        return false;
    int w = GetU16(f, 12), h = GetU16(f, 14), bpp = f[16] / 8;
    // Byte 0 gives the length of the id text between header and pixels: with "gen" the pixels
    // start at 21.
    std::size_t pos = 18 + f[0];
    out = {w, h, Bytes(static_cast<std::size_t>(w) * h * 4)};
    // Checks the bounds before it copies, so cut data makes the decoder return false. The file
    // stores blue, green, red; 24-bit pixels get alpha 255.
    auto pixel = [&](std::size_t at, std::uint8_t* dst) {
        if (at + bpp > f.size())
            return false;
        dst[0] = f[at + 2];
        dst[1] = f[at + 1];
        dst[2] = f[at];
        dst[3] = bpp == 4 ? f[at + 3] : 255;
        return true;
    };
    std::size_t n = 0, total = static_cast<std::size_t>(w) * h;
    // Maps the i-th pixel in file order to its place from the top: in a 13 x 5 image, pixel 0
    // lands in row 4 and pixel 13 in row 3.
    auto dest = [&](std::size_t i) { return out.at(static_cast<int>(i % w), h - 1 - static_cast<int>(i / w)); };
    while (n < total) {
        if (f[2] == 2) {
            if (!pixel(pos, dest(n)))
                return false;
            pos += bpp;
            ++n;
            continue;
        }
        if (pos >= f.size())
            return false;
        // The low seven bits hold the count less one, and the top bit marks a repeat: 0x8c means
        // 13 copies of one pixel.
        int head = f[pos++], count = (head & 127) + 1;
        std::uint8_t value[4];
        // A repeat packet stores its pixel once, so it is read here; a raw packet reads a fresh
        // one on each turn of the loop below.
        if (head & 128) {
            if (!pixel(pos, value))
                return false;
            pos += bpp;
        }
        // Counting on n alone lets a packet run over row ends, and the second test stops one that
        // is longer than the image.
        for (int k = 0; k < count && n < total; ++k, ++n) {
            if (!(head & 128)) {
                if (!pixel(pos, value))
                    return false;
                pos += bpp;
            }
            std::copy(value, value + 4, dest(n));
        }
    }
    return true;
}

// Reads run-length coded 8-bit PCX, taking the palette from the last 768 bytes. Rows are taken as
// exactly w bytes each, and a run may carry on into the next row.
bool DecodePcx(const Bytes& f, RgbaImage& out)
{
    if (f.size() < 128 + 768 || f[0] != 10 || f[1] != 5 || f[2] != 1 || f[3] != 8)
        return false;
    // The header stores the last column and row, not the size: 20 means 21 wide.
    int w = GetU16(f, 8) + 1, h = GetU16(f, 10) + 1;
    if (w > 1025 || h > 1025)
        return false;
    const std::uint8_t* pal = &f[f.size() - 768];
    out = {w, h, Bytes(static_cast<std::size_t>(w) * h * 4)};
    std::size_t pos = 128, n = 0, total = static_cast<std::size_t>(w) * h;
    while (n < total && pos < f.size() - 768) {
        int b = f[pos++], count = 1;
        // Two set top bits make the byte a count of 0 to 63 with the colour in the next byte.
        // Colours from 192 up must therefore be written as runs even when single. The loop test
        // keeps the palette beyond pos, so this second read stays within the file.
        if ((b & 0xc0) == 0xc0) {
            count = b & 63;
            b = f[pos++];
        }
        for (int k = 0; k < count && n < total; ++k, ++n) {
            std::uint8_t* d = &out.rgba[n * 4];
            d[0] = pal[b * 3];
            d[1] = pal[b * 3 + 1];
            d[2] = pal[b * 3 + 2];
            d[3] = 255;
        }
    }
    // Data that ends before the last pixel is a failure, not a partly filled image.
    return n == total;
}

// Read position handed to libpng as its io pointer. It borrows the bytes, which must outlive the
// decode.
struct PngSource {
    const Bytes* data;
    std::size_t pos;
};

// Called by libpng for each piece of input. png_error does not return: it jumps back to the setjmp
// in DecodePng, so the copy below never runs past the data.
void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src->pos + n > src->data->size())
        png_error(png, "short");
    std::copy_n(src->data->data() + src->pos, n, out);
    src->pos += n;
}

// Expands every colour type to 8-bit RGBA; 16-bit channels keep their high byte.
bool DecodePng(const Bytes& f, RgbaImage& out)
{
    PngSource src{&f, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // The direct call yields 0 and goes on; an error raised in any later libpng call comes back
    // here with another value, and the structs are freed before reporting failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, PngRead);
    png_read_info(png, info);
    // The conversions must be asked for before png_read_update_info, which works out the row
    // layout from them. Together they give four 8-bit channels; the added 255 goes only to images
    // that have no alpha by then.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_strip_16(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    out = {static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info)), {}};
    // Sized before the row pointers are taken, since a later resize could move the buffer they
    // point into.
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y)
        rows.push_back(out.at(0, y));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// What the header says of the stored colours, plus the decoded pixels; rgb stays empty for CMYK.
struct JpegInfo {
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    RgbaImage rgb;
};

// There is no failure result: libjpeg's standard error manager ends the process on a fatal error.
JpegInfo DecodeJpeg(const Bytes& f)
{
    JpegInfo info;
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&c, TRUE);
    info.components = c.num_components;
    info.space = c.jpeg_color_space;
    // libjpeg does not convert CMYK to RGB, so for such a file only the header is read.
    if (c.jpeg_color_space != JCS_CMYK) {
        c.out_color_space = JCS_RGB;
        jpeg_start_decompress(&c);
        info.rgb = {static_cast<int>(c.output_width), static_cast<int>(c.output_height),
                    Bytes(static_cast<std::size_t>(c.output_width) * c.output_height * 4)};
        Bytes row(c.output_width * 3);
        while (c.output_scanline < c.output_height) {
            // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
            int y = static_cast<int>(c.output_scanline);
            JSAMPROW rp = row.data();
            jpeg_read_scanlines(&c, &rp, 1);
            for (unsigned x = 0; x < c.output_width; ++x) {
                std::uint8_t* d = info.rgb.at(static_cast<int>(x), y);
                d[0] = row[x * 3];
                d[1] = row[x * 3 + 1];
                d[2] = row[x * 3 + 2];
                d[3] = 255;
            }
        }
        // Belongs to a started decompression, so it stays inside the branch; the destroy call
        // below is needed either way.
        jpeg_finish_decompress(&c);
    }
    jpeg_destroy_decompress(&c);
    return info;
}

// Works on its own copy and gives what a format without alpha should decode to.
RgbaImage Opaque(RgbaImage img)
{
    for (std::size_t i = 3; i < img.rgba.size(); i += 4)
        img.rgba[i] = 255;
    return img;
}

}  // namespace

TEST(builders_images, TgaTypesAndDepthsDecode)
{
    // 13 wide so run-length packets of the flat rows cross row ends.
    RgbaImage img = Image_Pattern(13, 5, 1, true);
    // Rows 1 and 2 become one colour, 26 equal pixels in a row, while the other rows keep their
    // pattern.
    for (int x = 0; x < 13; ++x)
        for (int y : {1, 2})
            std::copy_n(img.at(0, 0), 4, img.at(x, y));
    for (int type : {2, 10})
        for (int bits : {24, 32}) {
            TgaOptions o;
            o.type = type;
            o.bits = bits;
            o.id = "gen";
            Bytes f = Tga_Build(img, o);
            EXPECT_EQ(f, Tga_Build(img, o));
            RgbaImage back;
            ASSERT_TRUE(DecodeTga(f, back)) << type << "/" << bits;
            EXPECT_EQ(back.rgba, bits == 32 ? img.rgba : Opaque(img).rgba) << type << "/" << bits;
            if (type == 10) {
                // The same image as type 2 must be larger, which shows that the flat rows were
                // really packed.
                EXPECT_LT(f.size(), Tga_Build(img, {2, bits, "gen"}).size());
            }
        }
    TgaOptions grey;
    grey.type = 3;
    Bytes g = Tga_Build(img, grey);
    EXPECT_EQ(g[2], 3);
    EXPECT_EQ(g[16], 8);
    // Grey is checked by header and size alone: 18 + 65 = 83 bytes, one per pixel and no id.
    EXPECT_EQ(g.size(), 18u + 13 * 5);
}

TEST(builders_images, PcxDecodesWithPaletteFromTheEnd)
{
    const Bytes& pal = Palette_Default();
    Bytes px = Picture_Pattern(21, 6, 2, true);  // fullbright indices need the escape byte
    // Index 200 is 0xc8, whose two top bits look like a run count, and a whole row of it also
    // makes a long run.
    for (int x = 0; x < 21; ++x)
        px[3 * 21 + x] = 200;
    for (bool cross : {false, true}) {
        Bytes f = Pcx_Build(21, 6, px, pal, {cross});
        EXPECT_EQ(f, Pcx_Build(21, 6, px, pal, {cross}));
        // The marker byte 0x0c stands just before the 768 palette bytes.
        EXPECT_EQ(f[f.size() - 769], 0x0c);
        RgbaImage back;
        ASSERT_TRUE(DecodePcx(f, back));
        EXPECT_EQ(back.rgba, Image_FromIndices(21, 6, px, pal).rgba);
    }
}

TEST(builders_images, PngKindsDecodeWithLibpng)
{
    RgbaImage img = Image_Pattern(9, 7, 3, true);
    struct Case {
        PngKind kind;
        int colour_type, depth;
    } cases[] = {
        {PngKind::Rgba, PNG_COLOR_TYPE_RGBA, 8},           {PngKind::Rgb, PNG_COLOR_TYPE_RGB, 8},
        {PngKind::Grey, PNG_COLOR_TYPE_GRAY, 8},           {PngKind::GreyAlpha, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PngKind::PaletteTrns, PNG_COLOR_TYPE_PALETTE, 8}, {PngKind::Rgba16, PNG_COLOR_TYPE_RGBA, 16},
    };
    for (const Case& c : cases) {
        Bytes f = Png_Build(img, c.kind);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f, Png_Build(img, c.kind));
        // Depth and colour type follow the 8-byte signature, 8 bytes of chunk length and name, and
        // two 4-byte sizes, hence bytes 24 and 25.
        EXPECT_EQ(f[24], c.depth);
        EXPECT_EQ(f[25], c.colour_type);
        RgbaImage back;
        ASSERT_TRUE(DecodePng(f, back));
        RgbaImage want = img;
        // Runs over all 9 x 7 pixels and applies what each kind loses: the grey kinds carry the
        // red channel in all three colours, and kinds without alpha come back opaque.
        for (int i = 0; i < 63; ++i) {
            std::uint8_t* p = &want.rgba[i * 4];
            if (c.kind == PngKind::Grey || c.kind == PngKind::GreyAlpha)
                p[1] = p[2] = p[0];
            if (c.kind == PngKind::Rgb || c.kind == PngKind::Grey)
                p[3] = 255;
        }
        EXPECT_EQ(back.rgba, want.rgba) << static_cast<int>(c.kind);
    }
    // A palette image needs at most 256 colours.
    EXPECT_TRUE(Png_Build(Image_Pattern(40, 40, 1), PngKind::PaletteTrns).empty());
}

TEST(builders_images, JpegDecodesWithLibjpeg)
{
    // A gentle slope of colour survives lossy coding well, so a tolerance of 10 per channel is
    // enough below.
    RgbaImage img{16, 16, Bytes(16 * 16 * 4)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = img.at(x, y);
            p[0] = static_cast<std::uint8_t>(64 + x * 4);
            p[1] = static_cast<std::uint8_t>(96 + y * 4);
            p[2] = 128;
            p[3] = 255;
        }
    Bytes f = Jpeg_Build(img, JpegKind::Rgb);
    EXPECT_EQ(f, Jpeg_Build(img, JpegKind::Rgb));
    JpegInfo rgb = DecodeJpeg(f);
    ASSERT_EQ(rgb.components, 3);
    ASSERT_EQ(rgb.rgb.width, 16);
    for (std::size_t i = 0; i < img.rgba.size(); ++i)
        EXPECT_NEAR(rgb.rgb.rgba[i], img.rgba[i], 10) << i;
    EXPECT_EQ(DecodeJpeg(Jpeg_Build(img, JpegKind::Grey)).components, 1);
    JpegInfo cmyk = DecodeJpeg(Jpeg_Build(img, JpegKind::Cmyk));
    EXPECT_EQ(cmyk.components, 4);
    // Plain CMYK is expected as the stored space, not the YCCK form that also has four components.
    EXPECT_EQ(cmyk.space, JCS_CMYK);
}
