// The 3D view's rectangle and fields of view within the screen.
#include "renderer/gl_screen.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "models/wad.h"
#include "renderer/vid.h"
#include "tests/core/core_harness.h"
#include "tests/support/support.h"
#include "tools/lib/assets.h"

#include <gtest/gtest.h>

namespace {

// Turns console sizes, viewsize, fov and intermission into the 3D view's rectangle, status bar
// lines and view angles, and checks the results. The fixture builds a temporary game folder with a
// generated gfx.wad; the tests set globals and variables, call SCR_SizeView and read SCR_View
// back. Console size and intermission are globals, so TearDown restores them for the next test.
class ScreenSize : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The screen's start-up takes its pictures from gfx.wad.
        const gen::Bytes wad = gen::Assets_GfxWad();
        tree_.write("kv1/gfx.wad", std::vector<unsigned char>(wad.begin(), wad.end()));
        base_ = tree_.base();
        Arguments({"-basedir", base_.c_str()});
        // The order matters: the folder is named before the file system starts, and the wad is
        // loaded through it before SCR_Startup needs the pictures.
        COM_InitializeFileSystem();
        W_LoadWadFile("gfx.wad");
        SCR_Startup();
        saved_width_ = VID_ConsoleWidth;
        saved_height_ = VID_ConsoleHeight;
    }
    void TearDown() override
    {
        VID_ConsoleWidth = saved_width_;
        VID_ConsoleHeight = saved_height_;
        client_level.intermission = 0;
        W_Reset();
        COM_ShutdownFileSystem();
        CoreTest::TearDown();
    }
    int saved_width_ = 0, saved_height_ = 0;
    GameTree tree_;
    std::string base_;
};

TEST_F(ScreenSize, ViewRectanglesAndStatusLines)
{
    // The view is viewsize percent of the screen, full from 100 up, and centred: 90 at 320 x 240
    // gives 288 x 216, leaving (320 - 288) / 2 = 16 at the left and 12 above. Intermission fills
    // the screen but leaves the variable at 50.
    const struct {
        const char* viewsize;
        int screen_w, screen_h, intermission;
        int x, y, w, h, lines;
        const char* clamped;
    } cases[] = {
        {"100", 320, 240, 0, 0, 0, 320, 240, 48, "100"},
        {"110", 320, 240, 0, 0, 0, 320, 240, 24, "110"},
        {"120", 640, 480, 0, 0, 0, 640, 480, 0, "120"},
        {"90", 320, 240, 0, 16, 12, 288, 216, 48, "90"},
        {"90", 640, 480, 0, 32, 24, 576, 432, 48, "90"},
        {"20", 320, 240, 0, 112, 84, 96, 72, 48, "30"},
        {"130", 320, 240, 0, 0, 0, 320, 240, 0, "120"},
        {"50", 320, 240, 1, 0, 0, 320, 240, 0, "50"},
        // A typed size whose fraction a float holds just below it: 1440 x 65 / 100 is 936 whole.
        {"65", 1440, 1080, 0, 252, 189, 936, 702, 48, "65"},
    };
    for (const auto& c : cases) {
        VID_ConsoleWidth = c.screen_w;
        VID_ConsoleHeight = c.screen_h;
        client_level.intermission = c.intermission;
        Cvar_Set("viewsize", c.viewsize);
        SCR_RecalculateView = 1;
        SCR_SizeView();
        EXPECT_EQ(SCR_RecalculateView, 0);
        EXPECT_EQ(SCR_View.x, c.x) << c.viewsize;
        EXPECT_EQ(SCR_View.y, c.y) << c.viewsize;
        EXPECT_EQ(SCR_View.width, c.w) << c.viewsize;
        EXPECT_EQ(SCR_View.height, c.h) << c.viewsize;
        EXPECT_EQ(SCR_StatusBarLines, c.lines) << c.viewsize;
        EXPECT_STREQ(Cvar_GetString("viewsize"), c.clamped);
    }
}

TEST_F(ScreenSize, FieldOfView)
{
    // 2 atan(tan(45) x 240 / 320) is 73.74 degrees; 640 x 480 has the same ratio.
    EXPECT_NEAR(SCR_VerticalFov(90, 320, 240), 73.74, 0.01);
    EXPECT_NEAR(SCR_VerticalFov(90, 640, 480), 73.74, 0.01);
    EXPECT_EQ(ErrorOf([] { SCR_VerticalFov(0.5f, 320, 240); }), "Fatal: Bad fov: 0.500000");
    EXPECT_EQ(ErrorOf([] { SCR_VerticalFov(180, 320, 240); }), "Fatal: Bad fov: 180.000000");
    VID_ConsoleWidth = 320;
    VID_ConsoleHeight = 240;
    Cvar_Set("viewsize", "100");
    Cvar_Set("fov", "200");
    SCR_SizeView();
    EXPECT_STREQ(Cvar_GetString("fov"), "170");
    EXPECT_FLOAT_EQ(SCR_View.fov_x, 170);
    // The server's fov change sets the value alone, here past the limit the text already holds.
    for (const auto& c : {std::pair<float, float>{180, 170}, {255, 170}, {0, 10}}) {
        // Text first, then the bare value, so the two disagree when SCR_SizeView runs: "170"
        // against 180 or 255, "10" against 0.
        Cvar_Set("fov", c.second == 170 ? "170" : "10");
        Cvar_Lookup("fov")->value = c.first;
        EXPECT_EQ(ErrorOf([] { SCR_SizeView(); }), "") << c.first;
        EXPECT_FLOAT_EQ(SCR_View.fov_x, c.second) << c.first;
    }

    // Viewsize is still 100 from above, so a step of 10 gives 90 and two steps back up give 110.
    Run("sizedown\n");
    EXPECT_EQ(Cvar_GetValue("viewsize"), 90);
    EXPECT_EQ(SCR_RecalculateView, 1);
    Run("sizeup\nsizeup\n");
    EXPECT_EQ(Cvar_GetValue("viewsize"), 110);
}

}  // namespace
