// tgaprobe and tgacmp, the programs for looking at screenshots and goldens by hand.
#include "tests/support/support.h"
#include "tools/lib/images.h"
#include "tools/lib/tga.h"

#include <gtest/gtest.h>

namespace {

// Runs the built tgaprobe and tgacmp programs on small generated images and checks their exit
// status and printed text. Gradient gives each pixel its column as red, its row as green and 77 as
// blue, so a colour that is read back names the place it came from. Each test writes its images
// into a temporary directory of its own and passes their paths to the program.
gen::RgbImage Gradient(int width, int height)
{
    gen::RgbImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.rgb.insert(image.rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 77});
    return image;
}

TEST(TgaTools, ProbeReadsEitherOriginFromTheTop)
{
    TempDir dir;
    const std::string probe = ToolsDirectory() + "/tgaprobe";
    dir.write("bottom.tga", gen::Tga_WriteRgb(Gradient(5, 4)));
    gen::RgbaImage rgba;
    rgba.width = 5;
    rgba.height = 4;
    rgba.rgba.resize(5 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = rgba.at(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 77;
            p[3] = 255;
        }
    gen::TgaOptions top;
    top.bits = 24;
    top.top_origin = true;
    dir.write("top.tga", gen::Tga_Build(rgba, top));
    for (const char* file : {"bottom.tga", "top.tga"}) {
        RunResult run = RunProgram(probe, {dir.path() + "/" + file, "3", "1"});
        EXPECT_EQ(run.status, 0) << file << run.err;
        // A probe that counted rows from the bottom of this 4-row image would print 3 2 77
        // instead, so the green value shows which edge the count starts from.
        EXPECT_EQ(run.out, "3 1 77\n") << file;
    }
    gen::TgaOptions rle;
    // Type 10 is the run-length encoded true-colour form of TGA, which the probe has to turn down.
    rle.type = 10;
    dir.write("rle.tga", gen::Tga_Build(rgba, rle));
    RunResult run = RunProgram(probe, {dir.path() + "/rle.tga", "0", "0"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not a 24-bit uncompressed TGA"), std::string::npos) << run.err;
    // Columns of the 5-pixel-wide image run from 0 to 4, so 5 is the first one outside.
    run = RunProgram(probe, {dir.path() + "/bottom.tga", "5", "0"});
    EXPECT_EQ(run.status, 2);
}

TEST(TgaTools, CompareWithToleranceShareAndDiffImage)
{
    TempDir dir;
    const std::string cmp = ToolsDirectory() + "/tgacmp";
    gen::RgbImage a = Gradient(20, 10);  // 200 pixels
    gen::RgbImage b = a;
    b.rgb[0] += 20;  // one pixel off by 20: 0.5 %
    b.rgb[3] += 5;   // one within a tolerance of 8
    dir.write("a.tga", gen::Tga_WriteRgb(a));
    dir.write("b.tga", gen::Tga_WriteRgb(b));
    dir.write("small.tga", gen::Tga_WriteRgb(Gradient(19, 10)));
    const std::string pa = dir.path() + "/a.tga", pb = dir.path() + "/b.tga";

    EXPECT_EQ(RunProgram(cmp, {pa, pa}).status, 0);
    // One bad pixel in 200 is exactly 0.5 %, and the limit itself still counts as a match.
    EXPECT_EQ(RunProgram(cmp, {pa, pb, "--tol", "8", "--max-bad", "0.5%"}).status, 0);
    // With tolerance 4 the difference of 5 counts as well: 2 of 200 pixels is 1 %, above the
    // limit.
    RunResult run = RunProgram(cmp, {pa, pb, "--tol", "4", "--max-bad", "0.5%"});
    EXPECT_EQ(run.status, 1) << run.out;
    gen::RgbImage diff;
    std::string error;
    // No --diff was given, so the name comes from the second image: b.tga becomes b.diff.tga.
    ASSERT_TRUE(gen::Tga_ReadRgbFile(dir.path() + "/b.diff.tga", &diff, &error)) << error;
    EXPECT_GT(diff.at(0, 0)[0], 0);
    EXPECT_EQ(diff.at(5, 5)[0], 0);

    run = RunProgram(cmp, {pa, dir.path() + "/small.tga"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("size mismatch"), std::string::npos) << run.err;
}

}  // namespace
