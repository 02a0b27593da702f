/*
 * Checks how GL_LoadTexture names, shares, resizes and uploads textures, and how the filter
 * command reaches them. A backend that records binds, uploads and filter settings takes the place
 * of the GL calls, so the tests compare plain data. The recorder and the texture table are global:
 * SetUp clears both, and a test clears the recorder again when earlier loads would blur what it
 * counts. The resampler and the mip reduction are also called directly with small images worked
 * out by hand.
 */
#include "models/texman.h"

#include "core/cmd.h"
#include "core/sys.h"
#include "renderer/gl_palette.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One recorded upload. The pixels are copied, because the pointer is the caller's and its buffer
// may hold something else once the call is over.
struct Upload {
    int level, components, width, height;
    std::vector<uint8_t> rgba;
};

struct Recorder {
    std::vector<int> binds;
    std::vector<Upload> uploads;
    std::vector<std::pair<int, int>> filters;
};

// At namespace scope because the backend's lambdas capture nothing and so can reach only such an
// object.
Recorder recorder;

const TextureBackend recording_backend = {
    [](int texnum) { recorder.binds.push_back(texnum); },
    [](int level, int components, int width, int height, const unsigned char* rgba) {
        // Four bytes are copied per pixel even when components is 3: that number is the format to
        // store, not the layout of the data. The cast comes first so that the product is formed in
        // size_t.
        recorder.uploads.push_back(
            {level, components, width, height, std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(width) * height * 4)});
    },
    [](int min_filter, int mag_filter) { recorder.filters.emplace_back(min_filter, mag_filter); },
};

class texman : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        // With an empty table the counts and texture numbers start anew, which the exact numbers
        // in the tests rely on.
        GL_ResetTextureManager();
        GL_SetTextureBackend(&recording_backend);
        recorder = {};
        // Zero stands for the default limit, which the size test shows to be 1024.
        gl_max_size.value = 0;
        System_Dedicated = false;
        // A grey ramp, so an index can be read back from any colour byte: 7 becomes 0xff070707,
        // opaque with 7 in all three channels.
        for (int i = 0; i < 255; ++i)
            VID_PaletteTable[i] = 0xff000000u | static_cast<uint32_t>(i) | (static_cast<uint32_t>(i) << 8) |
                                  (static_cast<uint32_t>(i) << 16);
        // Index 255 is the transparent one: black with alpha 0.
        VID_PaletteTable[255] = 0;
    }
    void TearDown() override
    {
        // The backend and the dedicated flag are global, so they are put back for tests that run
        // later in the same program.
        GL_SetTextureBackend(nullptr);
        System_Dedicated = false;
    }
};

// The bytes climb by 31 and wrap at 256, so neighbours differ. Equal arguments give equal images,
// and another seed gives other content under the same size.
std::vector<uint8_t> Rgba(int width, int height, uint8_t seed = 1)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 + seed);
    return pixels;
}

}  // namespace

TEST_F(texman, SameIdentifierAndContentShareOneEntry)
{
    auto pixels = Rgba(8, 8);
    // The last three arguments are the mipmap flag, the alpha flag and the bytes per pixel.
    const int first = GL_LoadTexture("wall", 8, 8, pixels.data(), 1, 0, 4);
    const int again = GL_LoadTexture("wall", 8, 8, pixels.data(), 1, 0, 4);
    EXPECT_EQ(first, again);
    EXPECT_EQ(GL_TextureEntries().size(), 1u);

    // One flipped bit must be enough to tell the images apart, since a match would hand back the
    // old texture.
    pixels[5] ^= 1;
    ConsoleCapture capture;
    DeveloperScope developer_on;
    char final_identifier[64] = {};
    const char* literal = "wall";
    // The name really used comes back through the caller's buffer. The identifier passed in may be
    // a literal, as here, and must not be written to.
    const int changed = GL_LoadTexture(literal, 8, 8, pixels.data(), 1, 0, 4, final_identifier);
    EXPECT_NE(changed, first);
    EXPECT_STREQ(final_identifier, "wall_0");
    EXPECT_STREQ(literal, "wall");
    EXPECT_TRUE(capture.contains("GL_LoadTexture: cache mismatch\n"));
    EXPECT_EQ(GL_TextureEntries().size(), 2u);

    // The changed image asked for again is the suffixed entry, not a third one.
    char again_identifier[64] = {};
    EXPECT_EQ(GL_LoadTexture("wall", 8, 8, pixels.data(), 1, 0, 4, again_identifier), changed);
    EXPECT_STREQ(again_identifier, "wall_0");
    EXPECT_EQ(GL_TextureEntries().size(), 2u);
}

TEST_F(texman, EmptyIdentifierIsNamedArgh)
{
    ConsoleCapture capture;
    auto pixels = Rgba(2, 2);
    char final_identifier[64] = {};
    // Even the first nameless texture gets a number behind its substitute name, so the caller
    // needs the returned name to find it.
    GL_LoadTexture("", 2, 2, pixels.data(), 0, 0, 4, final_identifier);
    EXPECT_STREQ(final_identifier, "argh_0");
    EXPECT_TRUE(capture.contains("GL_LoadTexture: no identifier\n"));
}

TEST_F(texman, UploadSizesArePowersOfTwoWithinTheLimit)
{
    auto pixels = Rgba(100, 60);
    GL_LoadTexture("odd", 100, 60, pixels.data(), 1, 0, 4);
    std::vector<std::pair<int, int>> sizes;
    for (const Upload& u : recorder.uploads) sizes.emplace_back(u.width, u.height);
    // 100 x 60 is rounded up to 128 x 64 and then halved down to 1 x 1. A side that has reached 1
    // stays there, so 2 x 1 is followed by 1 x 1.
    const std::vector<std::pair<int, int>> expected = {{128, 64}, {64, 32}, {32, 16}, {16, 8},
                                                       {8, 4},    {4, 2},   {2, 1},   {1, 1}};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(recorder.uploads[0].components, 3);

    struct Case {
        float max_size;
        int width;
        int expected;
    };
    // Zero and negative limits fall back to 1024. A limit that is no power of two is rounded down,
    // so 300 allows 256. The smallest width is 2, even for a picture one pixel wide.
    for (const Case& c : {Case{0, 3000, 1024}, Case{-5, 3000, 1024}, Case{256, 3000, 256}, Case{300, 3000, 256},
                          Case{0, 1, 2}, Case{0, 1024, 1024}}) {
        gl_max_size.value = c.max_size;
        recorder = {};
        auto wide = Rgba(c.width, 1, static_cast<uint8_t>(c.width));
        // Width and limit are both part of the name. The same name with the same pixels would
        // return the existing entry without an upload, and the three runs at width 3000 after the
        // first would record nothing.
        GL_LoadTexture(("wide" + std::to_string(c.width) + std::to_string(c.max_size)).c_str(), c.width, 1,
                       wide.data(), 0, 0, 4);
        ASSERT_EQ(recorder.uploads.size(), 1u);
        EXPECT_EQ(recorder.uploads[0].width, c.expected) << "gl_max_size " << c.max_size << " width " << c.width;
    }
}

TEST_F(texman, ResamplerMatchesHandComputedBytes)
{
    std::vector<uint8_t> in(3 * 2 * 4);
    // Each sample is 40 per column plus 100 per row plus 7 per channel, at most 201, so nothing
    // wraps in a byte.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) in[(y * 3 + x) * 4 + c] = static_cast<uint8_t>(40 * x + 100 * y + c * 7);
    std::vector<uint8_t> out(4 * 4 * 4);
    GL_ResampleTexture(in.data(), 3, 2, out.data(), 4, 4);
    // Columns are read at 0, 0.75, 1.5 and 2.25, giving 0, 30, 60 and 80: past the last source
    // column its value is held. Rows at 0, 0.5, 1 and 1.5 add 0, 50, 100 and 100 in the same way.
    const std::vector<uint8_t> expected = {
        0,   7,   14,  21,  30,  37,  44,  51,  60,  67,  74,  81,  80,  87,  94,  101,
        50,  57,  64,  71,  80,  87,  94,  101, 110, 117, 124, 131, 130, 137, 144, 151,
        100, 107, 114, 121, 130, 137, 144, 151, 160, 167, 174, 181, 180, 187, 194, 201,
        100, 107, 114, 121, 130, 137, 144, 151, 160, 167, 174, 181, 180, 187, 194, 201,
    };
    EXPECT_EQ(out, expected);
}

// A picture more than 65,536 pixels across or down (a sprite frame's size is the file's to
// say): the source position must keep growing to the far edge instead of wrapping back.
TEST_F(texman, ResamplerReachesTheFarEdgeOfVeryLargeImages)
{
    constexpr int wide = 70000;
    std::vector<uint8_t> row(static_cast<size_t>(wide) * 4);
    // The brightness climbs from 0 to 255 across the row, so a source position that wrapped would
    // show as a drop between neighbouring columns.
    for (int x = 0; x < wide; ++x) std::fill_n(row.begin() + x * 4, 4, static_cast<uint8_t>(x * 256 / wide));
    std::vector<uint8_t> out(1024 * 2 * 4);
    GL_ResampleTexture(row.data(), wide, 1, out.data(), 1024, 2);
    for (int x = 1; x < 1024; ++x) ASSERT_GE(out[x * 4], out[(x - 1) * 4]) << "column " << x;
    // The last column is read near 1023 * 70000 / 1024 = 69931, where the ramp stands at 255; one
    // step is left for rounding.
    EXPECT_GE(out[1023 * 4], 254);

    std::vector<uint8_t> column(static_cast<size_t>(wide) * 4);
    for (int y = 0; y < wide; ++y) std::fill_n(column.begin() + y * 4, 4, static_cast<uint8_t>(y * 256 / wide));
    std::vector<uint8_t> tall(2 * 1024 * 4);
    GL_ResampleTexture(column.data(), 1, wide, tall.data(), 2, 1024);
    // A row of the result is two pixels, eight bytes, so y * 8 is its first byte.
    for (int y = 1; y < 1024; ++y) ASSERT_GE(tall[y * 8], tall[(y - 1) * 8]) << "row " << y;
    EXPECT_GE(tall[1023 * 8], 254);
}

TEST_F(texman, MipChainAveragesAndStaysInsideThinLevels)
{
    // 4 x 1: every level is one pixel high; the reduction averages the pairs that exist.
    std::vector<uint8_t> thin = {10, 20, 30, 40, 12, 22, 33, 41, 100, 0, 0, 255, 200, 1, 3, 255};
    GL_MipReduce(thin.data(), 4, 1);
    // The result is written over the start of the input. Halves are cut off: (30 + 33) / 2 gives
    // 31 and (0 + 1) / 2 gives 0.
    EXPECT_EQ(std::vector<uint8_t>(thin.begin(), thin.begin() + 8), (std::vector<uint8_t>{11, 21, 31, 40, 150, 0, 1, 255}));

    std::vector<uint8_t> tall = {8, 8, 8, 8, 9, 9, 9, 9};
    GL_MipReduce(tall.data(), 1, 2);
    EXPECT_EQ(std::vector<uint8_t>(tall.begin(), tall.begin() + 4), (std::vector<uint8_t>{8, 8, 8, 8}));

    std::vector<uint8_t> square = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 13, 13, 13, 13};
    // All four pixels count: (0 + 4 + 8 + 13) / 4 is 6.25, stored as 6.
    GL_MipReduce(square.data(), 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(square.begin(), square.begin() + 4), (std::vector<uint8_t>{6, 6, 6, 6}));

    auto pixels = Rgba(4, 1);
    GL_LoadTexture("strip", 4, 1, pixels.data(), 1, 0, 4);
    ASSERT_EQ(recorder.uploads.size(), 3u);
    EXPECT_EQ(recorder.uploads[2].width, 1);
    EXPECT_EQ(recorder.uploads[2].height, 1);
}

TEST_F(texman, EightBitTransparencyFollowsTheAlphaFlag)
{
    const std::vector<uint8_t> indices = {1, 255, 2, 255};
    GL_LoadTexture("fence", 2, 2, indices.data(), 0, 1, 1);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_EQ(recorder.uploads[0].components, 4);
    // Pixel 1 has index 255; the fourth byte of a pixel is its alpha.
    EXPECT_EQ(recorder.uploads[0].rgba[1 * 4 + 3], 0);
    EXPECT_EQ(recorder.uploads[0].rgba[0 * 4 + 3], 255);

    recorder = {};
    // The same indices without the alpha flag: 255 becomes plain black. Its alpha is not checked,
    // since three components store none.
    GL_LoadTexture("solid", 2, 2, indices.data(), 0, 0, 1);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_EQ(recorder.uploads[0].components, 3);
    EXPECT_EQ(recorder.uploads[0].rgba[1 * 4 + 0], 0);
    EXPECT_EQ(recorder.uploads[0].rgba[1 * 4 + 1], 0);
    EXPECT_EQ(recorder.uploads[0].rgba[1 * 4 + 2], 0);

    // Larger than any fixed conversion buffer would hold.
    std::vector<uint8_t> big(1024 * 512, 7);
    recorder = {};
    GL_LoadTexture("big", 1024, 512, big.data(), 0, 0, 1);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    // The last pixel is checked because it is right only if the conversion ran through the whole
    // picture.
    EXPECT_EQ(recorder.uploads[0].rgba[(1024 * 512 - 1) * 4], 7);
}

TEST_F(texman, TextureModeCommand)
{
    auto pixels = Rgba(4, 4);
    const int mipmapped = GL_LoadTexture("mip", 4, 4, pixels.data(), 1, 0, 4);
    GL_LoadTexture("flat", 4, 4, pixels.data(), 0, 0, 4);
    // Drops what the two loads recorded, so that only the command's own calls are counted.
    recorder = {};

    ConsoleCapture capture;
    Cmd_SplitLine("gl_texturemode gl_nearest");
    GL_TextureMode_f();
    // The texture without mipmaps is not bound, so the command leaves its filter alone.
    EXPECT_EQ(recorder.binds, std::vector<int>{mipmapped});
    ASSERT_EQ(recorder.filters.size(), 1u);
    EXPECT_EQ(recorder.filters[0], std::make_pair(GL_NEAREST, GL_NEAREST));

    Cmd_SplitLine("gl_texturemode");
    GL_TextureMode_f();
    // The whole captured text is compared, which also proves that the successful change before it
    // printed nothing.
    EXPECT_EQ(capture.text(), "GL_NEAREST\n");

    Cmd_SplitLine("gl_texturemode foo");
    GL_TextureMode_f();
    EXPECT_TRUE(capture.contains("bad filter name\n"));

    recorder = {};
    GL_ResetTextures_f();
    EXPECT_EQ(recorder.binds.size(), 2u);
    EXPECT_EQ(recorder.filters.size(), 1u);
}

TEST_F(texman, DedicatedMakesEntriesWithoutUploads)
{
    System_Dedicated = true;
    auto pixels = Rgba(4, 4);
    // Three bytes per pixel are fatal in the next test but pass here, so the dedicated path ends
    // before the pixel format is looked at.
    const int number = GL_LoadTexture("quiet", 4, 4, pixels.data(), 1, 0, 3);
    EXPECT_GT(number, 0);
    EXPECT_EQ(GL_TextureEntries().size(), 1u);
    EXPECT_TRUE(recorder.binds.empty());
    EXPECT_TRUE(recorder.uploads.empty());
    EXPECT_EQ(GL_LoadExternalTexture("anything", 0, 0), 0);
}

TEST_F(texman, UnknownBytesPerPixelIsFatal)
{
    auto pixels = Rgba(4, 4);
    try {
        GL_LoadTexture("three", 4, 4, pixels.data(), 0, 0, 3);
        // Reached only when the load returns; without it a missing error would pass unnoticed.
        FAIL() << "expected a fatal error";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "GL_LoadTexture: unknown bytesperpixel\n");
    }
}

TEST_F(texman, TableGrowsPastTwoThousandEntries)
{
    GL_SetTextureBackend(nullptr);
    std::vector<uint8_t> pixel = {1, 2, 3, 4};
    int last = 0;
    // The pixels are identical but the names differ, so nothing is shared. Numbers start at 1 and
    // have no gaps, which makes the last one 2100.
    for (int i = 0; i < 2100; ++i) last = GL_LoadTexture(("t" + std::to_string(i)).c_str(), 1, 1, pixel.data(), 0, 0, 4);
    EXPECT_EQ(GL_TextureEntries().size(), 2100u);
    EXPECT_EQ(last, 2100);
}
