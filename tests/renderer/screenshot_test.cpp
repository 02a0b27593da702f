// Screenshots: the file names, the TGA bytes, the PNG writer and the frame they read.
#include "renderer/gl_screenshot.h"

#include "platform/video.h"
#include "tests/support/gl.h"
#include "tests/support/support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

namespace {

// Checks screenshots from the free file number through to the bytes on disk. Hand-made frames test
// the naming and the TGA layout without a window; the display tests draw known colours, capture
// them with SCR_CaptureFrame and compare the pixels, one of them after a trip through SCR_WritePng
// and libpng. Captured rows run bottom first, while the PNG holds the top row first.
TEST(ScreenshotFiles, NamesTgaBytesAndPngErrors)
{
    TempDir dir;
    dir.mkdir("shots");
    const std::string shots = dir.path() + "/shots";
    EXPECT_EQ(SCR_FirstFreeShot(shots, "tga"), 0);
    char name[32];
    // Fills 000 to 998, leaving 999 as the last three-digit number; once that is taken too, the
    // answer is -1. Each extension is counted apart.
    for (int i = 0; i < 999; ++i) {
        snprintf(name, sizeof(name), "shots/marvolen_%03d.tga", i);
        dir.write(name, "x");
    }
    EXPECT_EQ(SCR_FirstFreeShot(shots, "tga"), 999);
    EXPECT_EQ(SCR_FirstFreeShot(shots, "png"), 0);
    dir.write("shots/marvolen_999.tga", "x");
    EXPECT_EQ(SCR_FirstFreeShot(shots, "tga"), -1);

    // An odd width: rows are not padded, the header holds the size, pixels go out as BGR.
    FrameCapture frame;
    frame.width = 3;
    frame.height = 2;
    for (int i = 0; i < 18; ++i) frame.rgb.push_back(static_cast<uint8_t>(i));
    const std::vector<uint8_t> tga = SCR_TgaBytes(frame);
    // 18 bytes of header and 3 x 2 x 3 = 18 of pixels; rows padded to four bytes would make 24.
    ASSERT_EQ(tga.size(), 18u + 18u);
    const std::vector<uint8_t> header(tga.begin(), tga.begin() + 18);
    EXPECT_EQ(header, (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0}));
    EXPECT_EQ(tga[18], 2);
    EXPECT_EQ(tga[19], 1);
    EXPECT_EQ(tga[20], 0);

    EXPECT_FALSE(SCR_WritePng((dir.path() + "/no/such/folder/x.png").c_str(), frame));
}

std::vector<uint8_t> ReadPngRgb(const std::string& path, int* width, int* height)
{
    FILE* file = fopen(path.c_str(), "rb");
    // A missing file returns before width and height are written, so the caller's zeros stand.
    if (!file) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    *width = static_cast<int>(png_get_image_width(png, info));
    *height = static_cast<int>(png_get_image_height(png, info));
    std::vector<uint8_t> rgb;
    // The buffer has three bytes a pixel, which fits only 8-bit RGB; another format returns empty
    // pixels and fails the comparison.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8 &&
        png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        rgb.resize(static_cast<size_t>(*width) * *height * 3);
        for (int y = 0; y < *height; ++y) png_read_row(png, &rgb[static_cast<size_t>(y) * *width * 3], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return rgb;
}

class DisplayScreenshot : public GlTest {};

TEST_F(DisplayScreenshot, CaptureAndPngHoldTheFrame)
{
    PixelProjection();
    glClearColor(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3ub(250, 100, 0);
    glRectf(0, 0, 50, 40);  // the top-left corner
    glColor4f(1, 1, 1, 1);

    const FrameCapture frame = SCR_CaptureFrame();
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    // Bottom row first: the top-left corner is the last row's start.
    const uint8_t* corner = &frame.rgb[static_cast<size_t>(kHeight - 1) * kWidth * 3];
    EXPECT_EQ(corner[0], 250);
    EXPECT_EQ(corner[1], 100);
    EXPECT_EQ(frame.rgb[0], 10);

    TempDir dir;
    const std::string path = dir.path() + "/shot.png";
    ASSERT_TRUE(SCR_WritePng(path.c_str(), frame));
    int width = 0, height = 0;
    const std::vector<uint8_t> png = ReadPngRgb(path, &width, &height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // The capture is bottom row first, so this match needs the writer to turn the rows over.
    EXPECT_EQ(png, Capture().rgb) << "the PNG is the frame, top row first";
}

TEST_F(DisplayScreenshot, OddWidthReadsNoFurtherThanTheFrame)
{
    // A row of 321 pixels is 963 bytes, not a multiple of four, so OpenGL's default pack alignment
    // would pad it to 964.
    ASSERT_EQ(Platform_OpenWindow("odd", 0, 0, 321, 240, PlatformWindowKind::Windowed, 0), PlatformWindowResult::Ok);
    glViewport(0, 0, 321, 240);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const FrameCapture frame = SCR_CaptureFrame();
    EXPECT_EQ(frame.width, 321);
    ASSERT_EQ(frame.rgb.size(), 321u * 240u * 3u);
    // The last pixel's green byte; its neighbours are 0, so pixels shifted by one byte would show
    // here.
    EXPECT_EQ(frame.rgb[frame.rgb.size() - 2], 255);
    // The next test gets the harness's own window again.
    Platform_CloseWindow();
}

}  // namespace
