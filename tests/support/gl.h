#pragma once
// The headless OpenGL harness: drawing tests run on Mesa's software rasteriser (llvmpipe)
// through the engine's own window code (platform/video), with no display at all (SDL's
// offscreen driver on EGL) or under Xvfb (the x11 driver); both give the same pixels.
//
// Environment, pinned by the test preset and defaulted by the test program when absent:
//   SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=1
// Suites whose names start with "Display" get the CTest label `display`; the `x11` test runs
// them again inside `xvfb-run -a` with SDL_VIDEODRIVER=x11.
//
// Golden images live in tests/golden/NAME.tga (24-bit, bottom origin), each with NAME.txt
// recording the GL renderer and version that made it. A different Mesa may need new ones:
//   UPDATE_GOLDENS=1 build/debug/marvolen_tests --gtest_filter='Display*:E2eDemoViews*'
// rewrites them (a normal run never writes there); the E2eDemoViews suite holds screenshots of
// the built engine on the demo game. A mismatch leaves NAME.actual.tga and
// NAME.diff.tga in build/debug/golden-out/ (compare by hand with tools' tgacmp and tgaprobe).
#include "tools/lib/tga.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

class GlTest : public ::testing::Test {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    // Opens the harness window (320x240, windowed) with a current compatibility context, or
    // fails naming why; refuses any renderer but llvmpipe, whose pixels the goldens hold.
    static ::testing::AssertionResult OpenWindow();
    // What is left wrong in the GL state: errors and matrix stacks not back at depth 1 ("" when
    // clean). Reading it clears the errors.
    static std::string StateProblems();

protected:
    void SetUp() override;
    // Fails the test when StateProblems() finds anything.
    void TearDown() override;

    // The frame being drawn (before any swap) as RGB, top row first.
    static gen::RgbImage Capture();
    // One pixel of the frame being drawn, counted from the top-left corner.
    static std::array<int, 3> Probe(int x, int y);
    // Capture() against tests/golden/NAME.tga: a pixel is bad when a channel differs by more
    // than `tolerance`; at most `max_bad_percent` of them may be.
    static void ExpectGolden(const std::string& name, int tolerance = 0, double max_bad_percent = 0);
    // Projection for drawing in window pixels, (0, 0) top left; a vertex z of 1 is nearest, -1 farthest.
    static void PixelProjection();
    // A fresh engine memory and texture manager uploading to this window, as a client (not a
    // dedicated server) draws.
    static void StartClientTextures();
};

// An image made elsewhere (a screenshot of the built engine) against tests/golden/NAME.tga, as
// GlTest::ExpectGolden does; `stamp` is what UPDATE_GOLDENS writes to NAME.txt beside it.
void ExpectImageGolden(const std::string& name, const gen::RgbImage& actual, const std::string& stamp, int tolerance,
                       double max_bad_percent);

// Probe colour within a tolerance on every channel.
::testing::AssertionResult ColourNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected,
                                      int tolerance);
