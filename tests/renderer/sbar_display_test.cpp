// The status bar drawn on Mesa from the base set's pictures: the bar's rows hold its pictures,
// the screen above it stays as it was.
#include "tests/support/gl.h"

#include "client/cl_main.h"
#include "client/client.h"
#include "client/sbar.h"
#include "core/console.h"
#include "core/sys.h"
#include "models/texman.h"
#include "models/wad.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/assets.h"
#include "tools/lib/palette.h"

#include <GL/gl.h>

#include <cstring>

namespace {

// The order in SetUp matters: the base set is written before the file system is started on the
// tree, the wad is loaded from there, and only then are the pictures fetched that the status bar
// draws.
class DisplayStatusBar : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        StartClientTextures();
        Draw_ResetForTests();
        StatusBar_ResetForTests();
        VID_ConsoleWidth = kWidth;
        VID_ConsoleHeight = kHeight;
        VID_BuildPaletteTable(gen::Palette_Default().data());
        gen::AssetSet set;
        ASSERT_TRUE(gen::Assets_BuildSet("base", set));
        ASSERT_TRUE(gen::Assets_Write(tree.game(), set));
        TestEngine_FileSystem(tree.base());
        W_LoadWadFile("gfx.wad");
        Draw_LoadStartupPictures();
        StatusBar_Init();
        client_level = {};
        std::memset(scores, 0, sizeof scores);
        // The level only points at the fixture's array. TearDown empties client_level before the
        // fixture goes, so no pointer to it is left.
        client_level.scores = scores;
        client_level.maxclients = 1;
        client_level.viewentity = 1;
        client_level.stats[STAT_HEALTH] = 100;
        client_level.stats[STAT_AMMO] = 25;
        client_level.time = 10.0;
        // Gives the bar the 24 rows that the test looks at.
        SCR_StatusBarLines = 24;
        SCR_ConsoleLines = 0;
        Draw_Set2D();
        // LitInRow takes black for untouched, so the frame has to start out black.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        StatusBar_ResetForTests();
        Draw_ResetForTests();
        W_Reset();
        client_level = {};
        SCR_StatusBarLines = 0;
        // The console size is global and would otherwise carry over into later tests.
        VID_ConsoleWidth = 640;
        VID_ConsoleHeight = 480;
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        GlTest::TearDown();
    }
    // Pixels of the row that are not black.
    static int LitInRow(const gen::RgbImage& frame, int y)
    {
        // Row 0 is the top of the picture. Three bytes make a pixel, so x = 2 in row 1 of a 320
        // wide frame starts at byte 966.
        int lit = 0;
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
            if (p[0] || p[1] || p[2]) ++lit;
        }
        return lit;
    }
    GameTree tree;
    PlayerScore scores[CL_MAX_SCOREBOARD];
};

TEST_F(DisplayStatusBar, TheBarFillsItsRowsAndLeavesTheViewAlone)
{
    StatusBar_Draw();
    const gen::RgbImage frame = Capture();
    // The bar's 24 rows stand at the bottom, 320 pixels wide in the middle of the screen.
    EXPECT_GT(LitInRow(frame, kHeight - 12), 200) << "the bar's middle row is empty";
    // Of the bar's 320 pixels 200 are enough, because black pixels inside its pictures count as
    // unlit.
    EXPECT_GT(LitInRow(frame, kHeight - 3), 200) << "the bar's last rows are empty";
    EXPECT_EQ(LitInRow(frame, kHeight / 2), 0) << "the view above the bar was drawn over";
    EXPECT_EQ(LitInRow(frame, 0), 0);
}

}  // namespace
