/*
 * Keeps a table of textures keyed by identifier and content, and sends their pixels to a
 * replaceable upload backend. A load first looks for a matching entry; only a new one is numbered,
 * recorded, bound and uploaded. Palette images are expanded to RGBA and then take the same path as
 * RGBA ones: resampling to the upload size, then optional mipmaps. The image and filter calls act
 * on the texture bound last, so binding comes first. The work buffers and current filters are
 * shared by all uploads, so two uploads cannot run at once.
 */
#include "models/texman.h"

#include "core/cmd.h"
#include "core/mathlib.h"
#include "core/console.h"
#include "core/crc.h"
#include "core/sys.h"
#include "models/image.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

uint32_t VID_PaletteTable[256];

Cvar gl_max_size = Cvar_Declare("gl_max_size", "0");

namespace {

// The texture filters by their OpenGL numbers, which the upload backend passes on unchanged.
constexpr int FILTER_NEAREST = 0x2600;
constexpr int FILTER_LINEAR = 0x2601;
constexpr int FILTER_NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr int FILTER_LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr int FILTER_NEAREST_MIPMAP_LINEAR = 0x2702;
constexpr int FILTER_LINEAR_MIPMAP_LINEAR = 0x2703;

struct FilterMode {
    const char* name;
    int minimize;
    int maximize;
};

// The minimizing filter differs in each row, so it alone identifies the current mode. The
// magnifying filter is one of the two plain ones, since mipmaps play no part in magnification.
constexpr FilterMode filter_modes[] = {
    {"GL_NEAREST", FILTER_NEAREST, FILTER_NEAREST},
    {"GL_LINEAR", FILTER_LINEAR, FILTER_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", FILTER_NEAREST_MIPMAP_NEAREST, FILTER_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", FILTER_LINEAR_MIPMAP_NEAREST, FILTER_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", FILTER_NEAREST_MIPMAP_LINEAR, FILTER_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", FILTER_LINEAR_MIPMAP_LINEAR, FILTER_LINEAR},
};

// Must stay a power of two: GL_UploadDimension doubles up to it and would overshoot any other
// value.
constexpr int texture_max_upload = 1024;

// GL_ResetTextureManager sets these same two defaults again; change both places together.
int filter_min = FILTER_LINEAR_MIPMAP_LINEAR;
int filter_max = FILTER_LINEAR;

// Nothing in the table relies on a fixed count, so it grows for long sessions.
std::vector<TextureEntry> entries;
// Starts at 1 because GL_LoadExternalTexture returns 0 for "no texture".
int next_texture_number = 1;
int unnamed_counter = 0;
int mismatch_counter = 0;

const TextureBackend* backend = nullptr;

// Work buffers grow with the largest image seen instead of limiting the size.
std::vector<uint8_t> converted;
// Holds level 0 first, then each smaller mipmap in turn, reduced in place.
std::vector<uint8_t> scaled;

bool TexMan_Uploads() { return backend != nullptr && !System_Dedicated; }

void TexMan_Bind(int texnum)
{
    if (TexMan_Uploads()) backend->bind(texnum);
}
void TexMan_Image(int level, int components, int width, int height, const unsigned char* rgba)
{
    if (TexMan_Uploads()) backend->image(level, components, width, height, rgba);
}
void TexMan_Filters(int min_filter, int mag_filter)
{
    if (TexMan_Uploads()) backend->filters(min_filter, mag_filter);
}

// Rounds the setting down to a power of two: 700 gives 512. Zero, negative values and anything
// from 1024 up give 1024.
int TexMan_SizeLimit()
{
    const int asked = Math_FloatToInt(gl_max_size.value);
    if (asked <= 0 || asked >= texture_max_upload) return texture_max_upload;
    int limit = 1;
    while (limit * 2 <= asked) limit *= 2;
    return limit;
}

void TexMan_Upload32(const uint8_t* data, int width, int height, int mipmap, int alpha)
{
    // The source always has four bytes a pixel; this only tells the backend whether to keep the
    // alpha.
    const int components = alpha ? 4 : 3;
    // Each side is treated on its own: without a lower limit, 300 x 200 is uploaded as 512 x 256.
    int scaled_width = GL_UploadDimension(width);
    int scaled_height = GL_UploadDimension(height);
    scaled.resize(static_cast<size_t>(scaled_width) * scaled_height * 4);
    if (scaled_width == width && scaled_height == height)
        memcpy(scaled.data(), data, scaled.size());
    else
        GL_ResampleTexture(data, width, height, scaled.data(), scaled_width, scaled_height);

    TexMan_Image(0, components, scaled_width, scaled_height, scaled.data());
    if (mipmap) {
        int level = 0;
        // Runs until both sides are 1, so a long image continues after its short side is used up:
        // 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1 as levels 1 to 3.
        while (scaled_width > 1 || scaled_height > 1) {
            // Needs the size of the level being reduced, so the sides are halved only afterwards.
            GL_MipReduce(scaled.data(), scaled_width, scaled_height);
            scaled_width = scaled_width > 1 ? scaled_width / 2 : 1;
            scaled_height = scaled_height > 1 ? scaled_height / 2 : 1;
            TexMan_Image(++level, components, scaled_width, scaled_height, scaled.data());
        }
        TexMan_Filters(filter_min, filter_max);
    } else {
        // The magnifying filter serves both ways, because OpenGL treats a texture with a mipmap
        // filter but no mipmaps as incomplete.
        TexMan_Filters(filter_max, filter_max);
    }
}

void TexMan_Upload8(const uint8_t* data, int width, int height, int mipmap, int alpha)
{
    const size_t count = static_cast<size_t>(width) * height;
    converted.resize(count * 4);
    bool transparent = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t index = data[i];
        if (index == 255) transparent = true;
        // Taken apart by shifts, so the byte order of the machine does not matter: 0xFF102030
        // becomes red 0x30, green 0x20, blue 0x10, alpha 0xFF.
        const uint32_t colour = VID_PaletteTable[index];
        converted[i * 4] = static_cast<uint8_t>(colour);
        converted[i * 4 + 1] = static_cast<uint8_t>(colour >> 8);
        converted[i * 4 + 2] = static_cast<uint8_t>(colour >> 16);
        converted[i * 4 + 3] = static_cast<uint8_t>(colour >> 24);
    }
    // Alpha is kept only if the caller asked for it and some pixel really used index 255;
    // otherwise three components are enough.
    TexMan_Upload32(converted.data(), width, height, mipmap, alpha && transparent);
}

// An entry made for another image of this identifier: the identifier cut as a mismatch cuts
// it, '_' and a number, with the same content.
const TextureEntry* SuffixedTwin(const char* name, uint16_t crc, int width, int height)
{
    // The same 58 as in the suffix format of GL_LoadTexture; the two must change together, or
    // renamed entries with long names are no longer found.
    const size_t stem = strnlen(name, 58);
    for (const TextureEntry& entry : entries) {
        if (entry.crc != crc || entry.width != width || entry.height != height) continue;
        // Equal first characters prove the entry is at least stem long, so reading
        // identifier[stem] stays inside it.
        if (strncmp(entry.identifier, name, stem) != 0 || entry.identifier[stem] != '_') continue;
        const char* digits = entry.identifier + stem + 1;
        // Only digits may follow the underscore, so "wall_left" is not taken for a renamed "wall".
        if (!*digits || strspn(digits, "0123456789") != strlen(digits)) continue;
        return &entry;
    }
    return nullptr;
}

}  // namespace

// Keeps the pointer, so the backend must outlive its use here. Textures already in the table are
// not sent to the new backend.
void GL_SetTextureBackend(const TextureBackend* new_backend) { backend = new_backend; }

void GL_UploadSolidImage(int texnum, int width, int height, const unsigned char* rgba)
{
    TexMan_Bind(texnum);
    TexMan_Image(0, 3, width, height, rgba);
    // Fixed filters instead of the current mode: GL_TextureMode_f walks the entries, and this
    // function adds none.
    TexMan_Filters(FILTER_LINEAR, FILTER_LINEAR);
}

int GL_AllocateTextureNumber() { return next_texture_number++; }

int GL_UploadDimension(int size)
{
    // Doubles from 2 to the first power of two that holds the size: 100 gives 128, 128 stays. With
    // a limit of 256, 300 first reaches 512 and is then cut to 256.
    int scaled = 2;
    while (scaled < size && scaled < texture_max_upload) scaled *= 2;
    const int limit = TexMan_SizeLimit();
    return scaled > limit ? limit : scaled;
}

// Bilinear in 16.16 fixed point.
void GL_ResampleTexture(const uint8_t* in, int inwidth, int inheight, uint8_t* out, int outwidth,
                        int outheight)
{
    // 64 bits: a source wider or taller than 65,536 would carry the position past 32 bits and
    // wrap it back to the image's start.
    const uint64_t xstep = static_cast<uint64_t>(inwidth) * 65536 / outwidth;
    // Source rows per output row, so the output sides must not be 0. From 3 rows to 4 the step is
    // 49152, which samples at 0, 0.75, 1.5 and 2.25. Rounding the step down keeps the position
    // inside the source.
    const uint64_t ystep = static_cast<uint64_t>(inheight) * 65536 / outheight;
    std::vector<uint8_t> row_a(static_cast<size_t>(outwidth) * 4);
    std::vector<uint8_t> row_b(static_cast<size_t>(outwidth) * 4);
    // Stretches one source row to the output width; the vertical blend below then works on rows of
    // equal length.
    auto horizontal = [&](int source_row, uint8_t* dest) {
        const uint8_t* src = in + static_cast<size_t>(source_row) * inwidth * 4;
        uint64_t accumulator = 0;
        for (int x = 0; x < outwidth; ++x, accumulator += xstep) {
            const int j = static_cast<int>(accumulator >> 16);
            const int f = static_cast<int>(accumulator & 0xffff);
            const uint8_t* p = src + static_cast<size_t>(j) * 4;
            for (int c = 0; c < 4; ++c) {
                // The last column has no right neighbour and is copied. Elsewhere, adding 65535
                // before the shift makes the blend round down: halfway from 10 to 13 gives 11.
                if (j < inwidth - 1)
                    dest[x * 4 + c] = static_cast<uint8_t>(p[c] - ((f * (p[c] - p[c + 4]) + 65535) >> 16));
                else
                    dest[x * 4 + c] = p[c];
            }
        }
    };

    // With -1 instead, the first row would look like a step of one and swap in a buffer that was
    // never filled.
    int pair_row = -2;  // the source row held in row_a (row_b holds the next one)
    uint64_t accumulator = 0;
    for (int y = 0; y < outheight; ++y, accumulator += ystep) {
        const int i = static_cast<int>(accumulator >> 16);
        const int f = static_cast<int>(accumulator & 0xffff);
        uint8_t* dest = out + static_cast<size_t>(y) * outwidth * 4;
        if (i < inheight - 1) {
            if (i != pair_row) {
                // One row further down, the old lower row is the new upper one, so swapping saves
                // a stretch. A larger jump has to build both rows.
                if (i == pair_row + 1) {
                    std::swap(row_a, row_b);
                } else {
                    horizontal(i, row_a.data());
                }
                horizontal(i + 1, row_b.data());
                pair_row = i;
            }
            for (int k = 0; k < outwidth * 4; ++k)
                dest[k] = static_cast<uint8_t>(row_a[k] + (((row_b[k] - row_a[k]) * f) >> 16));
        } else {
            // The last source row has nothing below to blend with, so it goes straight to the
            // output.
            horizontal(i, dest);
        }
    }
}

// Each output pixel is the truncated average of the 2 x 2 block (or of the 2 pixels that
// exist when one side is already 1).
void GL_MipReduce(uint8_t* image, int width, int height)
{
    // An odd side loses its last column or row: 5 becomes 2.
    const int out_width = width > 1 ? width / 2 : 1;
    const int out_height = height > 1 ? height / 2 : 1;
    // A side of 1 gets a step of 0, so the pixel is never paired with one outside the image.
    const int dx = width > 1 ? 4 : 0;
    const size_t dy = height > 1 ? static_cast<size_t>(width) * 4 : 0;
    // Output overwrites the input. This works because the write position never passes the pixels
    // still to be read.
    uint8_t* out = image;
    for (int y = 0; y < out_height; ++y) {
        const uint8_t* row = image + static_cast<size_t>(y) * (height > 1 ? 2 : 1) * width * 4;
        for (int x = 0; x < out_width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * (width > 1 ? 8 : 4);
            for (int c = 0; c < 4; ++c) {
                // Four values 10, 20, 30 and 41 sum to 101 and give 25. When one step is 0, dx +
                // dy is simply the other, so two pixels are averaged.
                if (dx && dy)
                    *out++ = static_cast<uint8_t>((p[c] + p[c + dx] + p[c + dy] + p[c + dy + dx]) >> 2);
                else
                    *out++ = static_cast<uint8_t>((p[c] + p[c + dx + dy]) >> 1);
            }
        }
    }
}

int GL_LoadTexture(const char* identifier, int width, int height, const unsigned char* data, int mipmap,
                   int alpha, int bytesperpixel, char* final_identifier)
{
    char name[64];
    if (!identifier || !identifier[0]) {
        Console_Printf("GL_LoadTexture: no identifier\n");
        snprintf(name, sizeof(name), "%s_%i", "argh", unnamed_counter++);
    } else {
        // Longer identifiers are cut to 63 characters, and lookups compare the cut form.
        snprintf(name, sizeof(name), "%s", identifier);
    }

    const bool sized = width > 0 && height > 0;
    const long long bytes = sized ? static_cast<long long>(width) * height * bytesperpixel : 0;
    // An image without pixels is recorded with the checksum of an empty block, and its data is not
    // read.
    const uint16_t crc = bytes > 0 ? CRC_ComputeBlock(data, static_cast<size_t>(bytes)) : CRC_ComputeBlock(data, 0);

    for (const TextureEntry& entry : entries) {
        if (strcmp(entry.identifier, name) != 0) continue;
        // The sides are compared as well, since 16 x 16 and 8 x 32 images can hold the same bytes.
        // A hit returns at once, so the mipmap and alpha arguments of the first load stay in
        // force.
        if (entry.crc == crc && entry.width == width && entry.height == height) {
            if (final_identifier) memcpy(final_identifier, name, sizeof(name));
            return entry.texnum;
        }
        Console_DevPrintf("GL_LoadTexture: cache mismatch\n");
        // Two levels may each hold their own image under one name: the one asked for again
        // is found under the suffix it was given, else each level change would add a texture.
        if (const TextureEntry* other = SuffixedTwin(name, crc, width, height)) {
            if (final_identifier) memcpy(final_identifier, other->identifier, sizeof(name));
            return other->texnum;
        }
        char suffixed[64];
        // Built in a second buffer because snprintf may not read from the buffer it writes. With
        // the counter at 0, a changed "wall" becomes "wall_0".
        snprintf(suffixed, sizeof(suffixed), "%.58s_%i", name, mismatch_counter++);
        memcpy(name, suffixed, sizeof(name));
        break;
    }

    TextureEntry entry = {};
    entry.width = width;
    entry.height = height;
    entry.texnum = GL_AllocateTextureNumber();
    entry.bytesperpixel = bytesperpixel;
    memcpy(entry.identifier, name, sizeof(name));
    entry.mipmap = mipmap;
    entry.crc = crc;
    // Growing the table can move its entries, so pointers into it, such as the one from
    // SuffixedTwin, must not be used past this point.
    entries.push_back(entry);
    if (final_identifier) memcpy(final_identifier, name, sizeof(name));

    if (!System_Dedicated) {
        if (bytesperpixel != 1 && bytesperpixel != 4) System_Error("GL_LoadTexture: unknown bytesperpixel\n");
        // An image without pixels has nothing to resample from.
        if (sized && TexMan_Uploads()) {
            TexMan_Bind(entry.texnum);
            if (bytesperpixel == 1)
                TexMan_Upload8(data, width, height, mipmap, alpha);
            else
                TexMan_Upload32(data, width, height, mipmap, alpha);
        }
    }
    return entry.texnum;
}

int GL_LoadExternalTexture(const char* name, int report_missing, int mipmap)
{
    if (System_Dedicated) return 0;
    unsigned char* pixels = loadimage(name, report_missing);
    if (!pixels) return 0;
    // The size comes from globals that describe the last image loaded, so it is copied before
    // anything else can load one.
    const int width = Image_LastWidth;
    const int height = Image_LastHeight;
    int alpha = 0;
    const size_t count = static_cast<size_t>(width) * height;
    // One pixel that is not fully opaque is enough to ask for alpha; an opaque image is uploaded
    // with three components.
    for (size_t i = 0; i < count; ++i) {
        if (pixels[i * 4 + 3] != 255) {
            alpha = 1;
            break;
        }
    }
    const int texnum = GL_LoadTexture(name, width, height, pixels, mipmap, alpha, 4);
    // Can be freed here because the entry keeps the sizes and a checksum, not the pixels.
    Image_Free(pixels);
    return texnum;
}

void GL_TextureMode_f()
{
    if (Cmd_ArgumentCount() < 2) {
        for (const FilterMode& mode : filter_modes) {
            if (mode.minimize == filter_min) {
                Console_Printf("%s\n", mode.name);
                return;
            }
        }
        Console_Printf("current filter is unknown???\n");
        return;
    }
    const FilterMode* chosen = nullptr;
    for (const FilterMode& mode : filter_modes) {
        if (strcasecmp(mode.name, Cmd_Argument(1)) == 0) {
            chosen = &mode;
            break;
        }
    }
    // An unknown name leaves both the current filters and the uploaded textures as they were.
    if (!chosen) {
        Console_Printf("bad filter name\n");
        return;
    }
    filter_min = chosen->minimize;
    filter_max = chosen->maximize;
    for (const TextureEntry& entry : entries) {
        // Textures without mipmaps keep the filter they were uploaded with; the new mode reaches
        // them only through later uploads.
        if (!entry.mipmap) continue;
        TexMan_Bind(entry.texnum);
        TexMan_Filters(filter_min, filter_max);
    }
}

void GL_ResetTextures_f()
{
    // Applies the filters again but sends no pixels, as the entries hold none.
    for (const TextureEntry& entry : entries) {
        TexMan_Bind(entry.texnum);
        if (entry.mipmap) TexMan_Filters(filter_min, filter_max);
    }
}

// This is the live table, so a later load may invalidate iterators and element references taken
// from it.
const std::vector<TextureEntry>& GL_TextureEntries() { return entries; }

// Numbers start again at 1, so texture numbers held from before will be handed out a second time.
// The backend and the palette stay as they are.
void GL_ResetTextureManager()
{
    entries.clear();
    next_texture_number = 1;
    unnamed_counter = 0;
    mismatch_counter = 0;
    filter_min = FILTER_LINEAR_MIPMAP_LINEAR;
    filter_max = FILTER_LINEAR;
}
