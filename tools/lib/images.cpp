/*
 * Builds image files in memory from RGBA pictures or from palette indices, for tests and generated
 * assets. The two picture makers fill an RgbaImage, and the TGA, PNG and JPEG builders read one
 * through its at() accessor, while the PCX builder works straight from indices and a palette. TGA
 * and PCX are encoded by hand through a ByteWriter, and PNG and JPEG go through their libraries.
 * When one of those libraries reports an error, control jumps back into the builder, which frees
 * its state and returns an empty buffer. The functions share no state, so they can be called in
 * any order.
 */
#include "tools/lib/images.h"

#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <png.h>
#include <csetjmp>
#include <cstdlib>

namespace gen {

RgbaImage Image_Pattern(int width, int height, int seed, bool vary_alpha)
{
    RgbaImage img{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = img.at(x, y);
            // The sums are cut to 8 bits, so the ramps repeat: with seed 0, x = 36 gives 252 and x
            // = 37 gives 259, stored as 3.
            p[0] = static_cast<std::uint8_t>(x * 7 + seed * 13);
            p[1] = static_cast<std::uint8_t>(y * 11 + seed * 5);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 3 + seed);
            // The varying alpha steps through 0, 85, 170 and 255 along a row and starts one step
            // further on each row down.
            p[3] = vary_alpha ? static_cast<std::uint8_t>(((x + y) % 4) * 85) : 255;
        }
    return img;
}

RgbaImage Image_FromIndices(int width, int height, const Bytes& indices, const Bytes& palette)
{
    RgbaImage img{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
    // The loop stops at the shorter of the picture and the index list. Pixels without an index
    // stay 0 in all four channels, so they are transparent and not palette colour 0.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height && i < indices.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            img.rgba[i * 4 + c] = palette[indices[i] * 3 + c];
        img.rgba[i * 4 + 3] = 255;
    }
    return img;
}

Bytes Tga_Build(const RgbaImage& image, const TgaOptions& o)
{
    // Grey files ignore the bits option and write one byte per pixel; otherwise 24 gives 3 bytes
    // and 32 gives 4.
    int bpp = o.type == 3 ? 1 : o.bits / 8;
    ByteWriter w;
    // The length field is a single byte, so the identification text must not exceed 255
    // characters.
    w.u8(static_cast<std::uint32_t>(o.id.size()));
    w.u8(0);
    w.u8(static_cast<std::uint32_t>(o.type));
    w.u16(0);
    w.u16(0);
    w.u8(0);
    w.u16(0);
    w.u16(0);
    w.u16(static_cast<std::uint32_t>(image.width));
    w.u16(static_cast<std::uint32_t>(image.height));
    w.u8(static_cast<std::uint32_t>(bpp * 8));
    // Bit 5 marks rows stored top first, and the low bits give the number of alpha bits: a 32-bit
    // picture with top origin gets 0x28, a 24-bit one with bottom origin gets 0.
    w.u8((o.top_origin ? 0x20u : 0u) | (bpp == 4 ? 8u : 0u));
    w.text(o.id);

    // The stream of pixels in file order, each as the bytes the file holds.
    std::vector<Bytes> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int r = 0; r < image.height; ++r) {
        // With the default bottom origin, file row 0 is the last row of the picture.
        int y = o.top_origin ? r : image.height - 1 - r;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            if (bpp == 1)
                pixels.push_back({p[0]});
            else if (bpp == 3)
                pixels.push_back({p[2], p[1], p[0]});
            else
                pixels.push_back({p[2], p[1], p[0], p[3]});
        }
    }
    if (o.type != 10) {
        for (const Bytes& p : pixels)
            w.bytes(p);
        return w.take();
    }
    std::size_t i = 0;
    while (i < pixels.size()) {
        // A packet covers at most 128 pixels, because its header keeps the length minus one in
        // seven bits. Five equal pixels become 0x84 and one pixel value.
        std::size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
            ++run;
        if (run >= 2) {
            w.u8(0x80u | static_cast<std::uint32_t>(run - 1));
            w.bytes(pixels[i]);
            i += run;
            continue;
        }
        // A raw packet up to the next pair of equal pixels.
        std::size_t n = 1;
        // The packet stops before a pair of equal pixels so that the pair can start a run. For A B
        // C C this writes 0x01 A B and then 0x81 C. The test on i + n + 1 keeps the comparison
        // inside the list, and a last lone pixel joins the packet.
        while (i + n < pixels.size() && n < 128 && !(i + n + 1 < pixels.size() && pixels[i + n] == pixels[i + n + 1]))
            ++n;
        w.u8(static_cast<std::uint32_t>(n - 1));
        for (std::size_t k = 0; k < n; ++k)
            w.bytes(pixels[i + k]);
        i += n;
    }
    return w.take();
}

Bytes Pcx_Build(int width, int height, const Bytes& indices, const Bytes& palette, const PcxOptions& o)
{
    ByteWriter w;
    w.u8(10);
    w.u8(5);
    w.u8(1);
    w.u8(8);
    w.u16(0);
    w.u16(0);
    // The header stores the last column and row, not the size, so a width of 320 is written as
    // 319.
    w.u16(static_cast<std::uint32_t>(width - 1));
    w.u16(static_cast<std::uint32_t>(height - 1));
    w.u16(72);
    w.u16(72);
    w.zeros(48);
    w.u8(0);
    w.u8(1);                                     // planes
    w.u16(static_cast<std::uint32_t>(width));    // bytes per line: exactly the width
    w.u16(1);                                    // palette type
    // Fills the rest of the fixed 128-byte header, whatever has been written so far.
    w.zeros(128 - w.size());

    // Encodes one stretch of indices. The caller chooses the stretch, and a run cannot pass its
    // end, which is how runs are kept inside a row or allowed to cross rows. The index list must
    // hold width × height entries.
    auto encode = [&](std::size_t begin, std::size_t end) {
        std::size_t i = begin;
        while (i < end) {
            std::uint8_t v = indices[i];
            std::size_t run = 1;
            while (i + run < end && run < 63 && indices[i + run] == v)
                ++run;
            // A byte with its two top bits set is read as a run count, so a single index of 0xc0
            // or more needs a count of one before it: 0xc5 is written as 0xc1 0xc5, while a single
            // 7 is just 0x07. The count has six bits, hence the limit of 63.
            if (run > 1 || (v & 0xc0) == 0xc0)
                w.u8(0xc0u | static_cast<std::uint32_t>(run));
            w.u8(v);
            i += run;
        }
    };
    std::size_t total = static_cast<std::size_t>(width) * height;
    if (o.runs_cross_rows)
        encode(0, total);
    else
        for (int y = 0; y < height; ++y)
            encode(static_cast<std::size_t>(y) * width, static_cast<std::size_t>(y + 1) * width);
    w.u8(0x0c);
    Bytes pal = palette;
    // A short palette is filled with black and a long one is cut, since readers find the palette
    // by counting back from the end of the file.
    pal.resize(768, 0);
    w.bytes(pal);
    return w.take();
}

// libpng and libjpeg report errors by jumping back to the writer, which then gives no bytes;
// only a bad argument from a caller can cause that.
static void PngWarning(png_structp, png_const_charp) {}
// Called by libpng for each piece of output; the io pointer is the Bytes that Png_Build
// registered.
static void PngWrite(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
static void PngFlush(png_structp) {}

Bytes Png_Build(const RgbaImage& image, PngKind kind)
{
    Bytes out;
    int w = image.width, h = image.height;
    std::vector<Bytes> rows(static_cast<std::size_t>(h));
    std::map<std::uint32_t, int> index;
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    if (kind == PngKind::PaletteTrns) {
        // The first pass gives each distinct RGBA value an index before libpng is started, because
        // the palette has to be written before the rows. Alpha is part of the key, so the same
        // colour with two alphas takes two entries. A 257th value ends the build with an empty
        // result while there is nothing to free yet.
        for (int i = 0; i < w * h; ++i) {
            const std::uint8_t* p = &image.rgba[static_cast<std::size_t>(i) * 4];
            std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            if (index.count(key))
                continue;
            if (colours.size() == 256)
                return {};
            index[key] = static_cast<int>(colours.size());
            colours.push_back({p[0], p[1], p[2]});
            alphas.push_back(p[3]);
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, PngWarning);
    png_infop info = png_create_info_struct(png);
    // libpng returns here when it fails. The containers above were constructed before this point,
    // so they are destroyed normally on the return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    {
        png_set_write_fn(png, &out, PngWrite, PngFlush);
        int type = PNG_COLOR_TYPE_RGBA, depth = 8, channels = 4;
        switch (kind) {
        case PngKind::Rgba: break;
        case PngKind::Rgb: type = PNG_COLOR_TYPE_RGB; channels = 3; break;
        case PngKind::Grey: type = PNG_COLOR_TYPE_GRAY; channels = 1; break;
        case PngKind::GreyAlpha: type = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
        case PngKind::PaletteTrns: type = PNG_COLOR_TYPE_PALETTE; channels = 1; break;
        case PngKind::Rgba16: depth = 16; break;
        }
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, type,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (kind == PngKind::PaletteTrns) {
            png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
            // The alphas run parallel to the palette, entry for entry.
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            Bytes& row = rows[y];
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = image.at(x, y);
                if (kind == PngKind::PaletteTrns) {
                    std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
                    // The first pass saw the same pixels, so the key is present and this lookup
                    // adds nothing.
                    row.push_back(static_cast<std::uint8_t>(index[key]));
                } else if (depth == 16) {
                    for (int c = 0; c < 4; ++c) {  // big-endian 16-bit: the value repeated in both bytes
                        // Doubling the byte scales 8 bits to 16 exactly: 0x80 becomes 0x8080 and
                        // 255 becomes 65535.
                        row.push_back(p[c]);
                        row.push_back(p[c]);
                    }
                } else {
                    for (int c = 0; c < channels; ++c)
                        row.push_back(kind == PngKind::GreyAlpha && c == 1 ? p[3] : p[c]);
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
// The library's error manager must stay the first member, because JpegError turns a pointer to it
// back into a pointer to the whole struct.
struct JpegErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// Replaces the default handler, which would end the process; the library requires that this
// function does not return.
void JpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1); }
}  // namespace

Bytes Jpeg_Build(const RgbaImage& image, JpegKind kind, int quality)
{
    jpeg_compress_struct cinfo{};
    JpegErrorJump jerr{};
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = JpegError;
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    Bytes out;
    int channels = kind == JpegKind::Rgb ? 3 : kind == JpegKind::Grey ? 1 : 4;
    Bytes row(static_cast<std::size_t>(image.width) * channels);
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        return {};
    }
    {
        jpeg_create_compress(&cinfo);
        // The library allocates the buffer behind mem, and the caller has to release it with free.
        jpeg_mem_dest(&cinfo, &mem, &mem_size);
        cinfo.image_width = static_cast<JDIMENSION>(image.width);
        cinfo.image_height = static_cast<JDIMENSION>(image.height);
        cinfo.input_components = channels;
        cinfo.in_color_space = kind == JpegKind::Rgb ? JCS_RGB : kind == JpegKind::Grey ? JCS_GRAYSCALE : JCS_CMYK;
        // The defaults are derived from the input colour space and channel count, so both must be
        // set first.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        // jpeg_write_scanlines advances next_scanline, which makes it the loop counter.
        while (cinfo.next_scanline < cinfo.image_height) {
            int y = static_cast<int>(cinfo.next_scanline);
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = image.at(x, y);
                // CMYK takes red, green and blue unchanged as its first three channels and a
                // constant 255 as the fourth; the picture's alpha is not used.
                for (int c = 0; c < channels; ++c)
                    row[static_cast<std::size_t>(x) * channels + c] = c < 3 ? p[c] : 255;
            }
            JSAMPROW rp = row.data();
            jpeg_write_scanlines(&cinfo, &rp, 1);
        }
        jpeg_finish_compress(&cinfo);
        // The memory destination sets mem and mem_size when compression is finished, so the copy
        // has to follow that call and precede the free.
        out.assign(mem, mem + mem_size);
    }
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

}  // namespace gen
