// 2D drawing on Mesa: fills, the dimmed screen, the back tile, glyphs and coloured text, and the
// picture cache's refusals; the text layout is checked without GL.
#include "tests/support/gl.h"

#include "client/cl_main.h"
#include "client/menu/menu.h"
#include "client/menu/automap.h"
#include "client/menu/menu_script.h"
#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "host/host_loop.h"
#include "models/model.h"
#include "models/texman.h"
#include "models/wad.h"
#include "platform/events.h"
#include "platform/process.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"
#include "renderer/vid.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/assets.h"
#include "tools/lib/images.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

#include <GL/gl.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string Str(const gen::Bytes& b) { return std::string(b.begin(), b.end()); }

gen::Bytes TwoTone64()
{
    gen::Bytes px(64 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) px[y * 64 + x] = (x < 20 && y < 40) ? 251 : 40;
    return px;
}

class DisplayDraw2D : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        StartClientTextures();
        Draw_ResetForTests();
        VID_ConsoleWidth = kWidth;
        VID_ConsoleHeight = kHeight;
        VID_BuildPaletteTable(gen::Palette_Default().data());
        tree.write("kv1/gfx.wad",
                   Str(gen::Wad_Build("WAD2", {{"conchars", gen::kWadRaw, gen::Conchars_Build()},
                                               {"disc", gen::kWadPicture, gen::Picture_Build(24, 24, gen::Picture_Pattern(24, 24, 1))},
                                               {"backtile", gen::kWadPicture, gen::Picture_Build(64, 64, TwoTone64())},
                                               {"tiny", gen::kWadPicture, gen::Picture_Build(2, 2, {1, 2, 3, 4})}})));
        tree.write("kv1/gfx/conback.lmp", Str(gen::Assets_ConbackBands()));
        tree.write("kv1/gfx/menuplyr.lmp", Str(gen::Assets_PlayerPicture()));
        tree.write("kv1/gfx/pause.lmp", Str(gen::Picture_Build(16, 8, gen::Picture_Pattern(16, 8, 2))));
        tree.write("kv1/pics/one.lmp", Str(gen::Picture_Build(1, 1, {7})));
        tree.write("kv1/pics/one.tga", Str(gen::Tga_WriteRgb(gen::RgbImage{256, 64, std::vector<uint8_t>(256 * 64 * 3, 90)})));
        tree.write("kv1/pics/two.lmp", Str(gen::Picture_Build(64, 32, gen::Picture_Pattern(64, 32, 3))));
        gen::Bytes shortlump = gen::Picture_Build(64, 64, {});
        shortlump.resize(20);
        tree.write("kv1/pics/short.lmp", Str(shortlump));
        tree.write("kv1/pics/negative.lmp", Str(gen::Picture_Build(-4, 2, {})));
        TestEngine_FileSystem(tree.base());
        W_LoadWadFile("gfx.wad");
        Draw_LoadStartupPictures();
        Draw_Set2D();
        // The GL start-up leaves texturing on and this blend function; 2D drawing relies on both.
        glEnable(GL_TEXTURE_2D);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        Draw_ResetForTests();
        W_Reset();
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        GlTest::TearDown();
    }
    static std::array<int, 3> PaletteColour(int index)
    {
        const auto& p = gen::Palette_Default();
        return {p[index * 3], p[index * 3 + 1], p[index * 3 + 2]};
    }
    GameTree tree;
};

TEST_F(DisplayDraw2D, FillDimAndTile)
{
    // The 2D set's named red.
    VID_BuildPaletteTable(gen::Palette_Base2d().data());
    Draw_FillColor(0, 0, kWidth, kHeight, 251);
    EXPECT_TRUE(ColourNear(Probe(10, 10), {255, 1, 1}, 1));
    VID_BuildPaletteTable(gen::Palette_Default().data());
    Draw_FillColor(0, 0, kWidth, kHeight, 251);
    EXPECT_TRUE(ColourNear(Probe(10, 10), PaletteColour(251), 1));

    glClearColor(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Draw_DimScreen();
    EXPECT_TRUE(ColourNear(Probe(100, 100), {50, 50, 50}, 2));

    Draw_TileBackground(0, 0, 160, 128);
    EXPECT_TRUE(ColourNear(Probe(10, 10), PaletteColour(251), 1));
    EXPECT_TRUE(ColourNear(Probe(30, 10), PaletteColour(40), 1));
    for (int y : {3, 30, 50})
        for (int x : {2, 19, 25, 60}) EXPECT_EQ(Probe(x, y), Probe(x + 64, y)) << x << "," << y;
}

TEST_F(DisplayDraw2D, GlyphAndColourTextOverTheBackground)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Draw_FillColor(0, 0, kWidth, kHeight, 40);
    Draw_Glyph(16, 16, 'A');
    EXPECT_TRUE(ColourNear(Probe(20, 20), PaletteColour('A'), 2));
    // The sheet's 0 is transparent: the cell's border shows what was there.
    EXPECT_TRUE(ColourNear(Probe(16, 16), PaletteColour(40), 2));

    Draw_ColorText(16, 40, "&f9000 B&rCD", 0);
    const auto red = Probe(20, 44);
    EXPECT_NEAR(red[0], PaletteColour('B')[0], 2);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    EXPECT_TRUE(ColourNear(Probe(28, 44), PaletteColour('C'), 2));
}

// Glyphs are drawn together later: each must still take the colour set before it, and drawing
// that follows must land over it, as when every glyph went to GL on its own.
TEST_F(DisplayDraw2D, GatheredGlyphsKeepTheirColourAndOrder)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Draw_FillColor(0, 0, kWidth, kHeight, 40);
    Draw_SetTextureModulate(true);
    Draw_Glyph(16, 16, 'A');
    Draw_SetColor(1, 0, 0, 1);
    Draw_Glyph(24, 16, 'A');
    Draw_SetColor(1, 1, 1, 1);
    Draw_Glyph(32, 16, 'A');
    Draw_Glyph(40, 16, 'A');
    Draw_FillColor(40, 16, 8, 8, 251);
    Draw_SetTextureModulate(false);

    const auto white = PaletteColour('A');
    EXPECT_TRUE(ColourNear(Probe(20, 20), white, 2));
    const auto red = Probe(28, 20);
    EXPECT_NEAR(red[0], white[0], 2);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    EXPECT_TRUE(ColourNear(Probe(36, 20), white, 2));
    EXPECT_TRUE(ColourNear(Probe(44, 20), PaletteColour(251), 1));
}

// A text takes the colour set before it until a colour code of its own: the menus' checkboxes
// show "on" in green and "off" in red that way.
TEST_F(DisplayDraw2D, TextTakesTheColourSetBeforeItUntilItsOwnCode)
{
    const auto a = PaletteColour('A');
    const auto o = PaletteColour('o' | 128);
    ASSERT_TRUE(a[0] > 8 && a[1] > 8 && o[0] > 8 && o[1] > 8);
    Draw_SetTextureModulate(true);
    Draw_SetColor(0, 1, 0, 1);
    Draw_ColorText(16, 40, "A&rAA", 0);
    Draw_SetColor(1, 1, 1, 1);
    Draw_SetTextureModulate(false);
    EXPECT_TRUE(ColourNear(Probe(20, 44), {0, a[1], 0}, 2));
    EXPECT_TRUE(ColourNear(Probe(28, 44), a, 2));

    Menu_DrawCheckbox(16, 60, true);
    Menu_DrawCheckbox(16, 72, false);
    Draw_ColorText(16, 90, "A", 0);
    EXPECT_TRUE(ColourNear(Probe(20, 64), {0, o[1], 0}, 2));
    EXPECT_TRUE(ColourNear(Probe(20, 76), {o[0], 0, 0}, 2));
    EXPECT_TRUE(ColourNear(Probe(20, 94), a, 2));
}

// The scripted menu hands its size from `menu_scale`, which a script or a server may set to
// anything: the glyph cell never overflows.
TEST_F(DisplayDraw2D, ScaledTextOfAnySize)
{
    for (int size : {INT_MAX, INT_MAX / 4, -50, 0}) Draw_ScaledText(0, 0, "ab", 100, size);
    Draw_ScaledText(0, 0, "A", 0, 10);  // a cell of 16
    EXPECT_TRUE(ColourNear(Probe(8, 8), PaletteColour('A'), 2));
}

// A picture named from outside by its image file (the scripted menu's "gfx/menu.tga") has no
// lump header: the image under that name is the picture, at the image's size.
TEST_F(DisplayDraw2D, ScriptedMenuImageIsAnImageFile)
{
    Picture* image = Draw_CachePic("pics/one.tga", true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 64);
    EXPECT_EQ(Draw_CachePic("pics/none.tga", true), nullptr);

    glEnable(GL_BLEND);
    MenuScript_Init();
    for (auto [name, value] : {std::pair{"menu_image", "pics/one.tga"}, {"menu_mode", "1"}, {"menu_scale", "1"}})
        Cvar_Set(name, value);
    MenuScript_Draw();
    for (auto [name, value] : {std::pair{"menu_image", "gfx/menu.tga"}, {"menu_mode", "0"}, {"menu_scale", "2"}})
        Cvar_Set(name, value);
    EXPECT_TRUE(ColourNear(Probe(100, 50), {81, 81, 81}, 2));  // 90 at alpha 0.9 over black
    EXPECT_TRUE(ColourNear(Probe(200, 50), {0, 0, 0}, 0));
}

TEST_F(DisplayDraw2D, PictureCacheKeepsOneRecordAndRefusesBadLumps)
{
    Picture* pause = Draw_CachePic("gfx/pause.lmp");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause, Draw_CachePic("gfx/pause.lmp"));
    EXPECT_EQ(pause->width, 16);

    Picture* one = Draw_CachePic("pics/one.lmp");
    EXPECT_EQ(one->width, 256);
    EXPECT_EQ(one->height, 64);
    // No image of its own: the lump's size, not the image looked up last.
    Picture* two = Draw_CachePic("pics/two.lmp");
    EXPECT_EQ(two->width, 64);
    EXPECT_EQ(two->height, 32);

    EXPECT_EQ(ErrorOf([] { Draw_CachePic("pics/short.lmp"); }), "Fatal: Draw_CachePic: failed to load 'pics/short.lmp'");
    EXPECT_EQ(ErrorOf([] { Draw_CachePic("pics/negative.lmp"); }), "Fatal: Draw_CachePic: failed to load 'pics/negative.lmp'");

    DeveloperScope developer;
    ConsoleCapture capture;
    const std::string long_name(300, 'a');
    for (const std::string& name : {std::string("pics/missing.lmp"), std::string("../pics/one.lmp"), long_name,
                                    std::string("pics/short.lmp")}) {
        EXPECT_EQ(Draw_CachePic(name.c_str(), true), nullptr) << name;
        EXPECT_TRUE(capture.contains("Draw_CachePic: can't load '" + name + "'\n")) << name;
    }

    EXPECT_EQ(Draw_WadPicture("disc"), Draw_WadPicture("DISC"));
    Picture* tiny = Draw_WadPicture("tiny");
    EXPECT_EQ(tiny->width, 2);
    EXPECT_EQ(Draw_WadPicture("tiny"), tiny);
}

// A scripted menu or the HUD asks for its picture from outside every frame: a broken image is
// read and refused once, not at every request, and the engine's own use of the name still fails
// as it would.
TEST_F(DisplayDraw2D, APictureFromOutsideThatFailsIsTriedOnce)
{
    const std::string whole = Str(gen::Tga_WriteRgb(gen::RgbImage{64, 64, std::vector<uint8_t>(64 * 64 * 3, 90)}));
    tree.write("kv1/pics/cut.tga", whole.substr(0, 100));
    ConsoleCapture capture;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Draw_CachePic("pics/cut.tga", true), nullptr);
    const std::string& text = capture.text();
    size_t complaints = 0;
    for (size_t at = text.find("pics/cut.tga"); at != std::string::npos; at = text.find("pics/cut.tga", at + 1))
        ++complaints;
    EXPECT_EQ(complaints, 1u) << text;
    EXPECT_EQ(ErrorOf([] { Draw_CachePic("pics/cut.tga"); }), "Fatal: Draw_CachePic: failed to load 'pics/cut.tga'");
}

// A server naming more pictures than this machine has (a mod's HUD) leaves the cache's room to
// the pictures that load: one that exists, asked for afterwards, is shown.
TEST_F(DisplayDraw2D, PicturesFromOutsideThatFailTakeNoRoomInTheCache)
{
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(Draw_CachePic(("gfx/hud/absent" + std::to_string(i) + ".lmp").c_str(), true), nullptr) << i;
    Picture* two = Draw_CachePic("pics/two.lmp", true);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->width, 64);
    EXPECT_EQ(Draw_CachePic("gfx/hud/absent7.lmp", true), nullptr);
}

// A name from outside may be that of a file larger than the room the level leaves in memory:
// a picture that large still loads, and a file of any size is refused, neither ending the game.
TEST_F(DisplayDraw2D, PicturesFromOutsideLargerThanTheFreeMemoryAreNotFatal)
{
    tree.write("kv1/pics/large.lmp", Str(gen::Picture_Build(1024, 512, gen::Picture_Pattern(1024, 512, 4))));
    tree.write("kv1/pics/huge.lmp", std::string(17 << 20, '\x7f'));
    const int mark = Hunk_GetLowMark();
    Hunk_AllocName(TestEngine_HeapSize() - Hunk_GetLowMark() - Hunk_GetHighMark() - (256 << 10), "filler");
    Picture* large = nullptr;
    EXPECT_EQ(ErrorOf([&] { large = Draw_CachePic("pics/large.lmp", true); }), "");
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->width, 1024);
    EXPECT_EQ(ErrorOf([] { EXPECT_EQ(Draw_CachePic("pics/huge.lmp", true), nullptr); }), "");
    Hunk_FreeToLowMark(mark);
}

TEST_F(DisplayDraw2D, PictureModelsNamedByTheServerAreNotFatal)
{
    const ModelRendererHooks* saved = &Mod_Renderer();
    R_RegisterModelHooks();
    Model* model = nullptr;
    EXPECT_EQ(ErrorOf([&] { model = Mod_FindAndLoad("pics/short.lmp", 1); }), "");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->picture, nullptr);
    EXPECT_NE(Mod_FindAndLoad("pics/one.lmp", 1)->picture, nullptr);
    Mod_SetRendererHooks(saved);
}

TEST_F(DisplayDraw2D, TheCacheHolds128Pictures)
{
    int used = 0;
    Draw_CachePic("gfx/pause.lmp");
    used = 1;
    for (; used < 128; used++) {
        const std::string name = "gfx/p" + std::to_string(used) + ".lmp";
        tree.write("kv1/" + name, Str(gen::Picture_Build(1, 1, {3})));
    }
    tree.write("kv1/gfx/last.lmp", Str(gen::Picture_Build(1, 1, {3})));
    for (int i = 1; i < 128; i++) ASSERT_NE(Draw_CachePic(("gfx/p" + std::to_string(i) + ".lmp").c_str()), nullptr);
    EXPECT_EQ(Draw_CachePic("gfx/last.lmp", true), nullptr);
    EXPECT_EQ(ErrorOf([] { Draw_CachePic("gfx/last.lmp"); }), "Fatal: menu_numcachepics == MAX_CACHED_PICS");
    // Cached ones are still there.
    EXPECT_NE(Draw_CachePic("gfx/p5.lmp"), nullptr);
}

TEST_F(DisplayDraw2D, PicturesAServerNamesNeverCrowdOutTheEnginesOwn)
{
    // A server shows 128 pictures of the game's own (HUD messages, loadhud, picture models):
    // the cache is full of them, further names are refused quietly, and a built-in picture the
    // engine asks for afterwards (the intermission's, a menu's) still loads.
    std::vector<Picture*> shown;
    for (int i = 0; i < 128; i++) {
        const std::string name = "pics/h" + std::to_string(i) + ".lmp";
        tree.write("kv1/" + name, Str(gen::Picture_Build(2, 1, {3, 4})));
        shown.push_back(Draw_CachePic(name.c_str(), true));
        ASSERT_NE(shown.back(), nullptr) << name;
    }
    tree.write("kv1/pics/more.lmp", Str(gen::Picture_Build(1, 1, {3})));
    EXPECT_EQ(Draw_CachePic("pics/more.lmp", true), nullptr);
    Picture* pause = nullptr;
    EXPECT_EQ(ErrorOf([&] { pause = Draw_CachePic("gfx/pause.lmp"); }), "");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->width, 16);
    EXPECT_EQ(Draw_CachePic("gfx/pause.lmp"), pause);
    EXPECT_EQ(Draw_CachePic("pics/more.lmp", true), nullptr);
    // The server's pictures are the same records as before, where callers hold them.
    for (int i = 0; i < 128; i++) {
        EXPECT_EQ(Draw_CachePic(("pics/h" + std::to_string(i) + ".lmp").c_str(), true), shown[i]) << i;
        EXPECT_EQ(shown[i]->width, 2) << i;
    }
}

TEST_F(DisplayDraw2D, MissingConsoleBackgroundIsFatal)
{
    GameTree bare;
    bare.write("kv1/gfx.wad", tree.read("kv1/gfx.wad"));
    TestEngine_FileSystem(bare.base());
    W_LoadWadFile("gfx.wad");
    Draw_ResetForTests();
    EXPECT_EQ(ErrorOf([] { Draw_LoadStartupPictures(); }), "Fatal: Couldn't load gfx/conback.lmp");
}


// The size word of a lump's directory entry is not what the archive holds: a lump that claims more
// than its bytes in the file is refused instead of being read on past them.
TEST_F(DisplayDraw2D, WadLumpsClaimingMoreThanTheirBytesAreRefused)
{
    gen::Bytes wad = gen::Wad_Build("WAD2", {{"conchars", gen::kWadRaw, gen::Bytes(16, 1)},
                                             {"raw", gen::kWadRaw, gen::Picture_Build(64, 64, {})}});
    const size_t directory = gen::GetU32(wad, 8);
    gen::SetU32(wad, directory + 8, gen::kConcharsSize);
    gen::SetU32(wad, directory + gen::kWadEntrySize + 8, 8 + 64 * 64);
    GameTree damaged;
    damaged.write("kv1/gfx.wad", Str(wad));
    damaged.write("kv1/gfx/conback.lmp", Str(gen::Assets_ConbackBands()));
    TestEngine_FileSystem(damaged.base());
    W_Reset();
    W_LoadWadFile("gfx.wad");
    Draw_ResetForTests();
    EXPECT_EQ(ErrorOf([] { Draw_WadPicture("raw"); }), "Fatal: Draw_WadPicture: bad picture lump 'raw'");
    EXPECT_EQ(ErrorOf([] { Draw_LoadStartupPictures(); }), "Fatal: Draw_CharsetSetup: conchars is too short");
}
struct LayoutCase {
    const char* text;
    int count;
    std::string codes;  // the glyphs drawn
    float red;          // of the first glyph
};

TEST(Draw2DLayout, ColourCodesCountsAndMargin)
{
    const LayoutCase cases[] = {
        {"&f9000 RED&r ok", 0, "REDok", 0.99999999f},
        {"ab&rc", 0, "ab", 1},
        {"x&f90", 0, "x", 1},
        {"&f9000 x", 3, "", 1},  // the code takes the count below zero
        {"&qz", 0, "&qz", 1},
        {"abcdef", 2, "ab", 1},
    };
    for (const LayoutCase& c : cases) {
        std::vector<TextGlyph> glyphs;
        Draw_LayoutText(0, 0, c.text, c.count, 8, 320, &glyphs);
        std::string codes;
        for (const TextGlyph& g : glyphs) codes += char(g.code);
        EXPECT_EQ(codes, c.codes) << c.text;
        if (!glyphs.empty()) { EXPECT_NEAR(glyphs[0].red, c.red, 1e-5) << c.text; }
    }

    std::vector<TextGlyph> glyphs;
    Draw_LayoutText(0, 0, "&f9000 RED&r ok", 0, 8, 320, &glyphs);
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(glyphs[1].x, 8);
    EXPECT_EQ(glyphs[1].green, 0);
    EXPECT_EQ(glyphs[3].x, 32);  // the blank takes a cell
    EXPECT_EQ(glyphs[3].red, 1);

    // Past the right margin y steps down each glyph while x keeps going.
    glyphs.clear();
    Draw_LayoutText(296, 10, "abcd", 0, 8, 320, &glyphs);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[1].y, 10);
    EXPECT_EQ(glyphs[2].x, 312);
    EXPECT_EQ(glyphs[2].y, 18);
    EXPECT_EQ(glyphs[3].y, 26);

    glyphs.clear();
    Draw_LayoutText(0, 0, "ab", 0, 16, 320, &glyphs);
    EXPECT_EQ(glyphs[1].x, 16);

    // A scripted menu's size comes from a setting: positions that would leave the int range end
    // the text instead, far past the screen.
    struct Far {
        int x, y, cell, width2d;
        std::string codes;
    } fars[] = {
        {INT_MAX - 8, 0, 8, 320, "ab"},
        {0, INT_MAX - 4, 8, 16, "a"},
        {0, 0, INT_MAX, 320, "ab"},
    };
    for (const Far& f : fars) {
        glyphs.clear();
        Draw_LayoutText(f.x, f.y, "abc", 0, f.cell, f.width2d, &glyphs);
        std::string codes;
        for (const TextGlyph& g : glyphs) codes += char(g.code);
        EXPECT_EQ(codes, f.codes) << f.x << "," << f.y << "," << f.cell;
    }
}

}  // namespace

namespace {

TEST(Draw2DCrosshairScript, BlocksFillTheirEntriesAndBadOnesEndCleanly)
{
    struct Case {
        const char* text;
        int entry;      // the entry looked at
        float xsize;    // what it should hold
        int texture;
    };
    const Case cases[] = {
        {"3 { file crosshairs/red16 set xsize 16 set ysize 16 set alpha 0.5 }", 3, 16, 7},
        {"a { set xsize 99 } 2 { set xsize 5 }", 2, 5, 0},
        {"3 { file", 3, 0, 0},
        {"3 { set xsize", 3, 0, 0},
        {"4 { SET XSIZE 12 unknown set colour 3 }", 4, 12, 0},
        // Numbers are read as the engine reads them everywhere: an exponent, but no
        // hexadecimal, infinity or not-a-number.
        {"5 { set xsize 1.5e1 }", 5, 15, 0},
        {"5 { set xsize 0x20 }", 5, 0, 0},
        {"5 { set xsize inf }", 5, 0, 0},
        {"5 { set xsize nan }", 5, 0, 0},
    };
    for (const Case& c : cases) {
        // Guard entries on both sides catch a write outside the ten.
        CrosshairEntry entries[12] = {};
        int textures[12] = {};
        Draw_ParseCrosshairScript(c.text, entries + 1, textures + 1, [](const char*) { return 7; });
        EXPECT_EQ(entries[1 + c.entry].xsize, c.xsize) << c.text;
        EXPECT_EQ(textures[1 + c.entry], c.texture) << c.text;
        EXPECT_EQ(entries[0].xsize, 0) << c.text;
        EXPECT_EQ(entries[11].xsize, 0) << c.text;
    }
}

TEST_F(DisplayDraw2D, BuiltInCrosshairWithoutAScript)
{
    ConsoleCapture capture;
    Draw_CrosshairScript();
    EXPECT_TRUE(capture.contains(" &f9000 *Failed to load crosshair script &r\n"));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Draw_CrosshairPicture(1);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {214, 214, 214}, 2));
    EXPECT_TRUE(ColourNear(Probe(150, 150), {0, 0, 0}, 0));
    Draw_CrosshairPicture(12);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_REPLACE);
}

}  // namespace

namespace {

struct CenterCase {
    const char* text;
    int remaining;
    std::string codes;  // the glyphs drawn, in order
    int x, y;           // of the first glyph
};

std::string Codes(const std::vector<TextGlyph>& glyphs)
{
    std::string codes;
    for (const TextGlyph& g : glyphs) codes += char(g.code);
    return codes;
}

TEST(Draw2DCenterMessage, LayoutCodesAndTheTypewriterBudget)
{
    const CenterCase cases[] = {
        {"/N55word", 9999, "word", 192, 120},
        {"/N", 9999, "", 0, 0},
        {"/Nx5ab", 9999, "ab", 32, 120},  // a non-digit counts as 0: from the left edge
        {"/Thello", 4, "hel", 148, 84},  // the hidden code spends budget, the last one is drawn
        {"/Thello", 0, "", 0, 0},
        {"hi", INT_MIN, "h", 152, 84},  // a clock far behind the message's start: as a budget of 0
        {"hi", 9999, "hi", 152, 84},
        {"/Yab", 9999, "ab", 84, 160},    // runs downwards: x and y swapped
        {"/Aab", 9999, "ab", 36, 180},
        {"/Dab", 9999, "ab", 52, 180},
        {"/", 9999, "", 0, 0},
        {"/Tab\ncd", 3, "ab", 160, 84},  // every line's first two characters are hidden
    };
    for (const CenterCase& c : cases) {
        // An exact-size copy: the sanitizer sees any read past the terminator.
        const size_t size = strlen(c.text) + 1;
        std::unique_ptr<char[]> text(new char[size]);
        memcpy(text.get(), c.text, size);
        int lines = 1;
        for (const char* p = c.text; *p; p++) lines += *p == '\n';
        std::vector<TextGlyph> glyphs;
        SCR_LayoutCenterMessage(text.get(), lines, c.remaining, 320, 240, &glyphs);
        EXPECT_EQ(Codes(glyphs), c.codes) << c.text;
        if (!glyphs.empty()) {
            EXPECT_EQ(glyphs[0].x, c.x) << c.text;
            EXPECT_EQ(glyphs[0].y, c.y) << c.text;
        }
    }

    // Five lines or more start at 48; each line is centred on its own length, 8 below the last.
    std::vector<TextGlyph> glyphs;
    SCR_LayoutCenterMessage("a\nb\nc\nd\nef", 5, 9999, 320, 240, &glyphs);
    ASSERT_EQ(Codes(glyphs), "abcdef");
    EXPECT_EQ(glyphs[0].y, 48);
    EXPECT_EQ(glyphs[4].y, 80);
    EXPECT_EQ(glyphs[4].x, 152);
    // Lines are cut at 40 characters; layout 'O' takes longer ones and wraps every 24.
    glyphs.clear();
    const std::string long_line(60, 'z');
    SCR_LayoutCenterMessage(long_line.c_str(), 1, 9999, 320, 240, &glyphs);
    EXPECT_EQ(glyphs.size(), 40u);
    EXPECT_EQ(glyphs[0].x, 0);
    glyphs.clear();
    SCR_LayoutCenterMessage(("/O" + long_line).c_str(), 1, 9999, 320, 240, &glyphs);
    ASSERT_EQ(glyphs.size(), 60u);
    EXPECT_EQ(glyphs[0].x, 2 * 8 + 4);
    EXPECT_EQ(glyphs[22].x, 4);   // j = 24
    EXPECT_EQ(glyphs[22].y, 96 + 12);
}

class DisplayDraw2DMessages : public DisplayDraw2D {
protected:
    void SetUp() override
    {
        DisplayDraw2D::SetUp();
        for (Cvar* cvar : {&scr_centertime, &scr_printspeed, &print_center_to_console, &centerprint_blend,
                           &mod_noblendcenter, &centerfade})
            Cvar_RegisterVariable(cvar);
        Keys_Destination = KEYDEST_GAME;
        client_level.time = 10;
        client_level.intermission = 0;
    }
    void TearDown() override
    {
        SCR_ClearCenterMessage();
        for (const char* name : {"print_center_to_console", "centerprint_blend", "mapshots"})
            if (Cvar_Lookup(name)) Cvar_Set(name, name[0] == 'c' ? "1" : "0");
        DisplayDraw2D::TearDown();
    }
    // A glyph cell's middle shows its own code's palette colour in the generated charset.
    bool GlyphAt(int x, int y, int code) { return ColourNear(Probe(x + 4, y + 4), PaletteColour(code), 2); }
};

TEST_F(DisplayDraw2DMessages, CentredMessageGolden)
{
    glEnable(GL_BLEND);
    Draw_FillColor(0, 0, kWidth, kHeight, 40);
    SCR_ShowCenterMessage("You found a\nsecret area!");
    SCR_CheckCenterMessage();
    ExpectGolden("centre_message");
    // Its time runs out with the host's frames; keys elsewhere hide it.
    glClear(GL_COLOR_BUFFER_BIT);
    Keys_Destination = KEYDEST_CONSOLE;
    SCR_CheckCenterMessage();
    EXPECT_TRUE(ColourNear(Probe(140, 88), {0, 0, 0}, 0));
}

TEST_F(DisplayDraw2DMessages, TypewriterStopsEarlyAndRestoresTheState)
{
    Cvar_Set("centerprint_blend", "0");
    glEnable(GL_BLEND);
    SCR_ShowCenterMessage("/Thello");
    client_level.time += 0.5;  // 8 characters a second: a budget of 4
    SCR_CheckCenterMessage();
    EXPECT_TRUE(GlyphAt(148, 84, 'h'));
    EXPECT_TRUE(GlyphAt(156, 84, 'e'));
    EXPECT_TRUE(GlyphAt(164, 84, 'l'));
    EXPECT_TRUE(ColourNear(Probe(176, 88), {0, 0, 0}, 0));
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_REPLACE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(DisplayDraw2DMessages, TypewriterAfterTheServerClockJumps)
{
    // The clock is any finite float a server sends: a budget past the int range shows it all.
    Cvar_Set("centerprint_blend", "0");
    SCR_ShowCenterMessage("/Thello");
    client_level.time += 3e9;
    SCR_CheckCenterMessage();
    EXPECT_TRUE(GlyphAt(148, 84, 'h'));
    EXPECT_TRUE(GlyphAt(180, 84, 'o'));
}

TEST_F(DisplayDraw2DMessages, EchoAndLengthLimit)
{
    Cvar_Set("print_center_to_console", "1");
    ConsoleCapture capture;
    SCR_ShowCenterMessage(std::string(2000, 'a').c_str());
    EXPECT_EQ(capture.text(), std::string(1023, 'a') + "\n");
}

// The set-1 scan codes of the keys the box waits for.
constexpr int kScanY = 0x15, kScanN = 0x31, kScanEscape = 0x01;

TEST_F(DisplayDraw2DMessages, ModalBoxAnswersAndDraws)
{
    // Keys only: under a real window system a focus change releases every key, and that
    // would overwrite the injected answer.
    System_SetHooks({nullptr, nullptr, [](const PlatformEvent& event) {
                         if (event.type == PlatformEventType::Key) VID_HandleEvent(event);
                     }});
    // The refresh is left out: the box's own drawing is checked below.
    SCR_DisabledForDrawing = 1;
    for (const auto& [scancode, answer] : {std::pair{kScanY, 1}, std::pair{kScanN, 0}, std::pair{kScanEscape, 0}}) {
        Keys_LastPressed = 0;
        PlatformEvent press{PlatformEventType::Key};
        press.scancode = scancode;
        press.down = true;
        Platform_InjectEvent(press);
        EXPECT_EQ(SCR_AskYesNo("Are you sure you want to\nstart a new game?\n"), answer) << scancode;
        EXPECT_FALSE(SCR_ModalDialogUp);
    }
    SCR_DisabledForDrawing = 0;
    // Back to the hooks the test program runs every test with (its fatal path shuts down through them).
    Host_InstallSystemHooks();

    glEnable(GL_BLEND);
    Draw_FillColor(0, 0, kWidth, kHeight, 40);
    Draw_DimScreen();
    SCR_DrawModalText();
    ExpectGolden("modal_box");

    System_Dedicated = true;
    Keys_LastPressed = 0;
    EXPECT_EQ(SCR_AskYesNo("Quit?"), 1);
    System_Dedicated = false;
}

// A termination signal while the box waits is its answer: "no", so that the frame loop can quit
// in order. Here a 'y' also waits in the queue, which the box must not take over the signal.
TEST_F(DisplayDraw2DMessages, ModalBoxGivesWayToATerminationSignal)
{
    struct sigaction old_int, old_term;
    sigaction(SIGINT, nullptr, &old_int);
    sigaction(SIGTERM, nullptr, &old_term);
    Platform_WatchTerminationSignals();
    raise(SIGTERM);
    ASSERT_TRUE(Platform_TerminationRequested());
    SCR_DisabledForDrawing = 1;
    Keys_LastPressed = 0;
    PlatformEvent press{PlatformEventType::Key};
    press.scancode = kScanY;
    press.down = true;
    Platform_InjectEvent(press);
    EXPECT_EQ(SCR_AskYesNo("Are you sure you want to\nstart a new game?\n"), 0);
    EXPECT_FALSE(SCR_ModalDialogUp);
    SCR_DisabledForDrawing = 0;
    for (PlatformEvent left; Platform_PollEvent(&left);) {}
    Platform_ForgetTerminationForTests();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
}

TEST_F(DisplayDraw2DMessages, MapShotFrame)
{
    tree.write("kv1/gfx/mapshots/blankpic.tga",
               Str(gen::Tga_WriteRgb(gen::RgbImage{8, 8, std::vector<uint8_t>(8 * 8 * 3, 120)})));
    TestEngine_FileSystem(tree.base());
    Cvar_RegisterVariable(&mapshots);
    Draw_Setup();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Cvar_Set("mapshots", "0");
    Draw_MapShotFrame();
    EXPECT_TRUE(ColourNear(Probe(10, 10), {0, 0, 255}, 0));
    Cvar_Set("mapshots", "1");
    glClearColor(0, 0, 0, 1);
    Draw_MapShotFrame();
    EXPECT_TRUE(ColourNear(Probe(10, 10), {120, 120, 120}, 1));
    EXPECT_TRUE(ColourNear(Probe(300, 230), {120, 120, 120}, 1));
}

}  // namespace

namespace {

TEST_F(DisplayDraw2D, TextGolden)
{
    glEnable(GL_BLEND);
    Draw_ColorText(8, 8, "&f9000 Red&r white &f0930 green", 0);
    Draw_AltText(8, 24, "Alternate half", 0);
    Draw_ScaledText(8, 40, "Scaled", 0, 10);  // 16-unit cells
    Draw_ScaledText(8, 64, "Big", 0, 20);     // 32-unit cells
    ExpectGolden("text");
}

TEST_F(DisplayDraw2D, BackdropAtHalfAlphaWithTheVersionLine)
{
    Cvar_RegisterVariable(&con_alpha);
    Cvar_Set("con_alpha", "0.5");
    glEnable(GL_BLEND);
    Draw_ConsoleBackdrop(120);
    // Drawn from y = -120 over the 240 rows of the screen: row 100 shows lump row 183, band 14.
    const std::array<int, 3> band = PaletteColour(16 + 14);
    EXPECT_TRUE(ColourNear(Probe(10, 100), {band[0] / 2, band[1] / 2, band[2] / 2}, 4));
    EXPECT_TRUE(ColourNear(Probe(10, 130), {0, 0, 0}, 0));
    // "UlvB 00:00:00 Jan  1 2000" right-aligned at 120 - 16.
    ExpectGolden("backdrop");
    Cvar_Set("con_alpha", "1");
}

TEST_F(DisplayDraw2D, PlayerPreviewShowsHolesAndTheTranslation)
{
    glEnable(GL_BLEND);
    Picture* player = Draw_CachePic("gfx/menuplyr.lmp");
    ASSERT_NE(player, nullptr);
    unsigned char translation[256];
    for (int i = 0; i < 256; i++) translation[i] = static_cast<unsigned char>(i);
    Draw_FillColor(0, 0, kWidth, kHeight, 40);
    Draw_PlayerPreview(100, 50, player, translation);
    EXPECT_TRUE(ColourNear(Probe(105, 70), PaletteColour(40), 1));    // a hole
    EXPECT_TRUE(ColourNear(Probe(104, 102), PaletteColour(40), 1));   // the bottom rows
    EXPECT_TRUE(ColourNear(Probe(130, 70), PaletteColour(254), 1));
    translation[254] = 251;
    Draw_PlayerPreview(100, 50, player, translation);
    EXPECT_TRUE(ColourNear(Probe(130, 70), PaletteColour(251), 1));
    EXPECT_TRUE(ColourNear(Probe(105, 70), PaletteColour(40), 1));
}

TEST_F(DisplayDraw2D, CrosshairFromTheScript)
{
    gen::AssetSet set;
    ASSERT_TRUE(gen::Assets_BuildSet("base2d", set));
    for (const gen::AssetFile& file : set)
        if (file.path == "scripts/crosshair.txt" || file.path == "crosshairs/red16.tga")
            tree.write("kv1/" + file.path, Str(file.data));
    TestEngine_FileSystem(tree.base());
    DeveloperScope developer;
    ConsoleCapture capture;
    Draw_CrosshairScript();
    EXPECT_TRUE(capture.contains(" *Loaded crosshair script\n"));
    EXPECT_TRUE(capture.contains("block 'a' skipped"));
    glEnable(GL_BLEND);
    Draw_CrosshairPicture(3);  // `crosshair 4`
    // 16 x 16 from (152, 112): size from the script, colour and alpha those of the plain one.
    for (const auto& [x, y] : {std::pair{152, 112}, std::pair{160, 120}, std::pair{167, 127}})
        EXPECT_TRUE(ColourNear(Probe(x, y), {255, 0, 0}, 1)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{151, 120}, std::pair{168, 120}, std::pair{160, 111}, std::pair{160, 128}})
        EXPECT_TRUE(ColourNear(Probe(x, y), {0, 0, 0}, 0)) << x << "," << y;
}

}  // namespace

// The automap before any fill: one black pixel per cell, columns 1 to 200 and rows 0 to 199
// (cell row 0 on the top row of the screen), with the player's white cross at its centre.
TEST_F(DisplayDraw2D, AutomapPointsLandOnTheirOwnPixels)
{
    MenuScript_Init();
    Automap_ResetForTests();
    client_level.viewentity = 0;
    client_entities[0].origin[0] = client_entities[0].origin[1] = 0;
    glClearColor(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Cvar_Set("minimap", "1");
    MenuScript_Draw();
    Cvar_Set("minimap", "0");
    const gen::RgbImage image = Capture();
    int drawn = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (image.at(x, y)[0] == 200) continue;
            ++drawn;
            if (x < 1 || x > 200 || y > 199) ++outside;
        }
    EXPECT_EQ(drawn, 40000);
    EXPECT_EQ(outside, 0);
    for (auto [x, y] : {std::pair{1, 0}, {200, 0}, {1, 199}, {200, 199}}) EXPECT_TRUE(ColourNear(Probe(x, y), {0, 0, 0}, 0)) << x << "," << y;
    for (auto [x, y] : {std::pair{100, 100}, {99, 100}, {101, 100}, {100, 99}, {100, 101}})
        EXPECT_TRUE(ColourNear(Probe(x, y), {255, 255, 255}, 0)) << x << "," << y;
    EXPECT_TRUE(ColourNear(Probe(99, 99), {0, 0, 0}, 0));
}
