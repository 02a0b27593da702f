/*
 * Decodes TGA, PCX, JPEG and PNG bytes into RGBA pixel blocks and searches for external images by
 * name. A search starts in loadimage, which tidies the name, goes through SearchIMAGE, which tries
 * folder and prefix variants, and ends in LoadIMAGE, which tries the extensions and passes the
 * open handle to the matching reader. The readers pull the file into memory, close the handle and
 * call the decoder for that format. A decoder writes Image_LastWidth and Image_LastHeight only
 * when it succeeds, so they must be read after a non-null result and before the next load replaces
 * them.
 */
#include "models/image.h"

#include "core/console.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/sys.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

int Image_LastWidth = 0;
int Image_LastHeight = 0;


void Image_Free(unsigned char* pixels) { free(pixels); }

// The first product is made in size_t and calloc checks the last factor of 4 for overflow. The
// largest accepted image, 8192 by 8192, takes 268,435,456 bytes.
static unsigned char* Image_Allocate(int width, int height)
{
    return static_cast<unsigned char*>(calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4));
}

// The parameters are long long so that the unsigned 32-bit sizes of JPEG and PNG arrive without
// turning negative.
static bool Image_SizeAcceptable(long long width, long long height)
{
    return width > 0 && height > 0 && width <= Image_MaxDimension && height <= Image_MaxDimension;
}

// ---------------------------------------------------------------------------------------------
// TGA

static unsigned Image_Word(const uint8_t* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

unsigned char* Image_DecodeTGA(const uint8_t* data, size_t length, const char* path)
{
    if (length < 18) {
        Console_Printf("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }
    const int id_length = data[0];
    const int colormap_type = data[1];
    const int image_type = data[2];
    const int width = static_cast<int>(Image_Word(data + 12));
    const int height = static_cast<int>(Image_Word(data + 14));
    const int pixel_size = data[16];

    // A kind the reader does not take gives no image, as a damaged file does: one stray file
    // among a map's external textures must not stop the map from loading.
    if (image_type != 2 && image_type != 10) {
        Console_Printf("LoadTGA: %s Only type 2 and 10 targa RGB images supported\n", path);
        return nullptr;
    }
    if (colormap_type != 0 || (pixel_size != 32 && pixel_size != 24)) {
        Console_Printf("LoadTGA: %s Only 32 or 24 bit images supported (no colormaps)\n", path);
        return nullptr;
    }
    // Bit 5 of the descriptor: the file's first row is the image's top row, not its bottom.
    const bool top_origin = (data[17] & 0x20) != 0;
    if (!Image_SizeAcceptable(width, height)) {
        Console_Printf("LoadTGA: %s has a bad size %ix%i\n", path, width, height);
        return nullptr;
    }

    const size_t bytes_per_pixel = static_cast<size_t>(pixel_size / 8);
    // The pixels start behind the header and an id field of 0 to 255 bytes, whose content is
    // skipped.
    size_t at = 18 + static_cast<size_t>(id_length);
    // The fewest bytes that can fill the image: every pixel stored, or for run-length data one
    // header and one pixel for each run of at most 128. A file shorter than that is cut, and
    // knowing it before allocating keeps a bare header from claiming 256 MB.
    const size_t count = static_cast<size_t>(width) * height;
    // For a 256 by 256 image of 24 bits this is 196,608 bytes when stored plainly, and 512 runs of
    // 4 bytes, 2,048 in all, when run-length coded.
    const size_t fewest = image_type == 2 ? count * bytes_per_pixel : (count + 127) / 128 * (1 + bytes_per_pixel);
    // The first half keeps length - at from wrapping round when the id field reaches past the end.
    if (at > length || length - at < fewest) {
        Console_Printf("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }
    unsigned char* pixels = Image_Allocate(width, height);
    if (!pixels) {
        Console_Printf("LoadTGA: %s is too large\n", path);
        return nullptr;
    }

    // `row` counts the rows still to fill; the image row it lands on depends on the origin.
    int row = height - 1;
    int column = 0;
    // Writes one pixel and steps to the next, turning the file's blue, green, red order into RGB.
    // With 4 rows, row starts at 3: a bottom-origin file fills image row 3 first, a top-origin one
    // fills row 4 - 1 - 3 = 0. After the last pixel row is -1, which ends the loops below.
    auto put = [&](const uint8_t* source) {
        const int y = top_origin ? height - 1 - row : row;
        unsigned char* out = pixels + (static_cast<size_t>(y) * width + column) * 4;
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
        out[3] = bytes_per_pixel == 4 ? source[3] : 255;
        if (++column == width) {
            column = 0;
            --row;
        }
    };

    bool truncated = false;
    if (image_type == 2) {
        // No bounds test is needed here, since the size check above proved that every pixel is
        // present.
        while (row >= 0) {
            put(data + at);
            at += bytes_per_pixel;
        }
    } else {
        while (row >= 0) {
            if (at >= length) {
                truncated = true;
                break;
            }
            const int header = data[at++];
            // The low seven bits hold the pixel count less one, and the high bit tells a run from
            // stored pixels: 0x83 repeats the next pixel four times, 0x03 is followed by four
            // separate pixels.
            const int count = (header & 127) + 1;
            if (header & 128) {
                if (length - at < bytes_per_pixel) {
                    truncated = true;
                    break;
                }
                const uint8_t* value = data + at;
                at += bytes_per_pixel;
                for (int i = 0; i < count && row >= 0; ++i) put(value);
            } else {
                for (int i = 0; i < count && row >= 0; ++i) {
                    // The earlier check counted only the best case, so run-length data can still
                    // end early and is tested pixel by pixel.
                    if (length - at < bytes_per_pixel) {
                        truncated = true;
                        break;
                    }
                    put(data + at);
                    at += bytes_per_pixel;
                }
                if (truncated) break;
            }
        }
    }
    if (truncated) {
        free(pixels);
        Console_Printf("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }
    Image_LastWidth = width;
    Image_LastHeight = height;
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// PCX

unsigned char* Image_DecodePCX(const uint8_t* data, size_t length, const char* path)
{
    // A header and a palette at the least; the palette is read from the end of the file.
    // Only 8 bits in one plane: a 24-bit picture of three planes would be read with a "palette"
    // taken from its own pixels.
    if (length < 128 + 768 || data[0] != 10 || data[1] != 5 || data[2] != 1 || data[3] != 8 ||
        data[65] != 1 || Image_Word(data + 8) > 1024 || Image_Word(data + 10) > 1024) {
        Console_Printf("%s Bad pcx file\n", path);
        return nullptr;
    }
    // The header holds the last column and row, so 319 and 199 give 320 by 200. The check above
    // limits both sizes to 1025.
    const int width = static_cast<int>(Image_Word(data + 8)) + 1;
    const int height = static_cast<int>(Image_Word(data + 10)) + 1;
    // Rows may carry padding beyond the width (odd widths written by common tools).
    const int bytes_per_line = std::max(width, static_cast<int>(Image_Word(data + 66)));
    const uint8_t* palette = data + length - 768;
    const size_t end = length - 768;

    // Filled with zeros, so pixel data that ends early leaves index 0 in the rest instead of
    // failing the load. Rows keep their padding here, which lets runs cross row ends without
    // special care.
    std::vector<uint8_t> indices(static_cast<size_t>(bytes_per_line) * height, 0);
    size_t at = 128;
    size_t out = 0;
    while (out < indices.size() && at < end) {
        int b = data[at++];
        int run = 1;
        // Two set top bits mark a run whose length is in the low six: 0xC5 0x07 gives five pixels
        // of index 7. A length of zero uses up its value byte and writes nothing.
        if ((b & 0xc0) == 0xc0) {
            run = b & 63;
            if (at >= end) break;
            b = data[at++];
        }
        for (int i = 0; i < run && out < indices.size(); ++i) indices[out++] = static_cast<uint8_t>(b);
    }

    unsigned char* pixels = Image_Allocate(width, height);
    if (!pixels) return nullptr;
    // Copies width pixels of each row and steps over the padding; bytes_per_line is never less
    // than width, so the index stays inside the row.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t index = indices[static_cast<size_t>(y) * bytes_per_line + x];
            unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = palette[index * 3];
            p[1] = palette[index * 3 + 1];
            p[2] = palette[index * 3 + 2];
            p[3] = 255;
        }
    }
    Image_LastWidth = width;
    Image_LastHeight = height;
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// JPEG: the library's own error path would end the process, so errors jump back here.

struct ImageJpegError {
    // Must stay the first member: the library only knows the address of manager, and
    // Image_JpegErrorExit casts it back to the whole struct to reach resume.
    jpeg_error_mgr manager;
    jmp_buf resume;
};

// The library requires that this handler does not return; the jump lands in the setjmp block of
// Image_DecodeJPEG.
static void Image_JpegErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<ImageJpegError*>(info->err)->resume, 1);
}

static void Image_JpegSilent(j_common_ptr) {}

// Kept free of objects with destructors: the error path leaves through longjmp.
unsigned char* Image_DecodeJPEG(const uint8_t* data, size_t length, const char* path)
{
    jpeg_decompress_struct info;
    ImageJpegError error;
    // Volatile because both pointers are assigned after setjmp; otherwise their values would be
    // indeterminate after the jump and the cleanup could free the wrong address.
    unsigned char* volatile pixels = nullptr;
    unsigned char* volatile row = nullptr;

    // Fills in the default handlers, so the two replacements have to come after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = Image_JpegErrorExit;
    error.manager.output_message = Image_JpegSilent;
    // Reached again by library errors and by the failed allocation below. Both pointers start as
    // null, so freeing them is right however far the decode got.
    if (setjmp(error.resume)) {
        jpeg_destroy_decompress(&info);
        free(pixels);
        free(row);
        Console_DevPrintf("Invalid JPEG Format file %s\n", path);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    // Has to be set between reading the header, which chooses a default, and starting the
    // decompressor.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 ||
        !Image_SizeAcceptable(info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        Console_DevPrintf("Invalid JPEG Format file %s\n", path);
        return nullptr;
    }
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    pixels = Image_Allocate(width, height);
    row = static_cast<unsigned char*>(malloc(static_cast<size_t>(width) * 3));
    if (!pixels || !row) longjmp(error.resume, 1);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        unsigned char* out = pixels + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            out[x * 4] = row[x * 3];
            out[x * 4 + 1] = row[x * 3 + 1];
            out[x * 4 + 2] = row[x * 3 + 2];
            out[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    free(row);
    Image_LastWidth = width;
    Image_LastHeight = height;
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// PNG

struct ImagePngSource {
    const uint8_t* data;
    size_t length;
    // Never passes length, which keeps the subtraction in Image_PngRead from wrapping.
    size_t position;
};

// libpng expects the full count or an error, never a short read. png_error does not return, so the
// copy runs only when enough bytes are left.
static void Image_PngRead(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<ImagePngSource*>(png_get_io_ptr(png));
    if (source->length - source->position < count) png_error(png, "read past the end of the data");
    memcpy(out, source->data + source->position, count);
    source->position += count;
}

static void Image_PngWarning(png_structp, png_const_charp) {}

// Our own message names the file; the library's text is not shown.
[[noreturn]] static void Image_PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Kept free of objects with destructors: libpng's errors leave through longjmp.
unsigned char* Image_DecodePNG(const uint8_t* data, size_t length, const char* path)
{
    // A quick test of the first four signature bytes, with a quiet return; libpng checks the whole
    // signature in png_read_info.
    if (length < 4 || png_sig_cmp(data, 0, 4) != 0) return nullptr;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Image_PngError, Image_PngWarning);
    if (!png) {
        Console_Printf("Bad png file %s\n", path);
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        Console_Printf("Bad png file %s\n", path);
        return nullptr;
    }
    ImagePngSource source = {data, length, 0};
    unsigned char* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(pixels);
        free(rows);
        Console_Printf("Bad png file %s\n", path);
        return nullptr;
    }
    png_set_read_fn(png, &source, Image_PngRead);
    png_read_info(png, info);

    const int color_type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // The transformations from here to png_read_update_info aim at one layout, four channels of 8
    // bits.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Spreads small grey values over the full range, so 2-bit values 0 to 3 become 0, 85, 170
        // and 255.
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    // Transparency given as a palette list or a key colour becomes a real alpha channel, so the
    // filler below is then not needed.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth < 8) png_set_packing(png);
    // Images that end up without an alpha channel get an opaque one.
    if (depth <= 8 && !(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 255, PNG_FILLER_AFTER);
    // After this call the queries describe the converted rows, not those in the file.
    png_read_update_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // 16-bit images are refused here, since nothing above reduces them.
    if (png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        Console_Printf("Bad png color depth: %s\n", path);
        return nullptr;
    }
    // The row size has to be exactly width * 4, because the row pointers below step by that amount
    // through one block.
    if (png_get_channels(png, info) != 4 || png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4 ||
        !Image_SizeAcceptable(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        Console_Printf("Bad png file %s\n", path);
        return nullptr;
    }
    pixels = Image_Allocate(static_cast<int>(width), static_cast<int>(height));
    rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
    // Jumps to the setjmp block, which frees whichever allocation succeeded.
    if (!pixels || !rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    free(rows);
    Image_LastWidth = static_cast<int>(width);
    Image_LastHeight = static_cast<int>(height);
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// Readers on open files

using ImageDecoder = unsigned char* (*)(const uint8_t*, size_t, const char*);

// Shared by the TGA, PCX and JPEG readers. The handle is closed before decoding, so it is released
// whatever the decoder returns. After a short read the buffer shrinks to what arrived, and the
// decoder judges the shorter data.
static unsigned char* Image_ReadAndDecode(int handle, int length, const char* path, ImageDecoder decode)
{
    std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
    const int got = length > 0 ? System_FileRead(handle, bytes.data(), length) : 0;
    COM_CloseFileHandle(handle);
    if (got != length) bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return decode(bytes.data(), bytes.size(), path);
}

unsigned char* LoadTGA(int handle, int length, const char* path)
{
    return Image_ReadAndDecode(handle, length, path, Image_DecodeTGA);
}
unsigned char* LoadPCX(int handle, int length, const char* path)
{
    return Image_ReadAndDecode(handle, length, path, Image_DecodePCX);
}
unsigned char* LoadJPEG(int handle, int length, const char* path)
{
    return Image_ReadAndDecode(handle, length, path, Image_DecodeJPEG);
}
// Differs from the shared reader in that a short read is refused outright and never reaches the
// decoder.
unsigned char* LoadPNG(int handle, int length, const char* path)
{
    std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
    const int got = length > 0 ? System_FileRead(handle, bytes.data(), length) : 0;
    COM_CloseFileHandle(handle);
    if (got != length) {
        Console_Printf("Bad png file %s\n", path);
        return nullptr;
    }
    return Image_DecodePNG(bytes.data(), bytes.size(), path);
}

// ---------------------------------------------------------------------------------------------
// The search

unsigned char* LoadIMAGE(const char* path)
{
    // Order is priority: a .tga hides a .jpg, .pcx or .png of the same name.
    static const struct {
        const char* extension;
        unsigned char* (*reader)(int, int, const char*);
    } formats[] = {{".tga", LoadTGA}, {".jpg", LoadJPEG}, {".pcx", LoadPCX}, {".png", LoadPNG}};

    // The debug variables pick one level of the search by exact value: 3 reports here, 2 in
    // SearchIMAGE and 1 in loadimage.
    if (debug_textures_open.value == 3) Console_Printf("LoadIMAGE?: '%s'\n", path);
    for (const auto& format : formats) {
        const std::string name = std::string(path) + format.extension;
        int handle = -1;
        const int length = COM_OpenFileHandle(name.c_str(), &handle);
        if (length < 0 || handle < 0) continue;
        // A damaged file does not fall through to the next format.
        return format.reader(handle, length, name.c_str());
    }
    if (debug_textures_fail.value == 3) Console_Printf("LoadIMAGE: '%s' failed open\n", path);
    return nullptr;
}

unsigned char* SearchIMAGE(const char* folder, const char* name)
{
    if (debug_textures_open.value == 2) Console_Printf("SearchIMAGE: '%s/%s'\n", folder, name);
    const std::string f = folder;
    const std::string n = name;
    // For folder textures and name wall the order is textures/classic_wall,
    // textures/marvolen_wall, textures/progs/wall, textures/wall and wall. Each is tried with four
    // extensions, so a complete miss costs 20 attempts to open a file.
    const std::string candidates[] = {f + "/classic_" + n, f + "/marvolen_" + n, f + "/progs/" + n, f + "/" + n, n};
    for (const std::string& candidate : candidates) {
        // A null may mean a missing file or a damaged one; either way the next candidate gets its
        // turn.
        if (unsigned char* pixels = LoadIMAGE(candidate.c_str())) return pixels;
    }
    if (debug_textures_fail.value == 2)
        Console_Printf("SearchIMAGE: '%s/%s' not found has marvolen_ , classic_ , etc..\n", folder, name);
    return nullptr;
}

unsigned char* loadimage(const char* name, int report)
{
    if (debug_textures_open.value == 1) Console_Printf("loadimage: '%s'\n", name);
    std::string cut = name;
    const size_t dot = cut.find('.');
    if (dot != std::string::npos) cut.resize(dot);
    for (char& c : cut) {
        if (c == '*') c = '#';
    }
    const size_t slash = cut.find_last_of("/\\");
    if (slash != std::string::npos) {
        if (unsigned char* pixels = SearchIMAGE("textures", cut.c_str() + slash + 1)) return pixels;
    }
    if (unsigned char* pixels = SearchIMAGE("textures", cut.c_str())) return pixels;
    if (report || debug_textures_fail.value == 1) Console_Printf("'%s' external texture not found\n", cut.c_str());
    return nullptr;
}
