// The world: lightmap blocks and their build, light styles, texture animation, the frame's
// frustum and viewport maths, and a generated room drawn on Mesa from fixed views.
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"

#include "client/cl_hud.h"
#include "client/cl_main.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"
#include "renderer/gl_rentity.h"
#include "client/view.h"
#include "tests/renderer/scene_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/gl.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"
#include "tools/lib/bsp.h"
#include "tools/lib/demo.h"
#include "tools/lib/images.h"
#include "renderer/gl_rscript.h"
#include "renderer/gl_warp.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "core/host_state.h"

#include <climits>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::string HostErrorOf(void (*action)())
{
    try {
        action();
    } catch (const HostAbort& e) {
        return e.text;
    }
    return "";
}

TEST(Lightmaps, BlocksArePackedColumnByColumn)
{
    R_ClearLightmapBlocks();
    const struct {
        int w, h;
        int block, s, t;
    } requests[] = {
        {17, 17, 0, 0, 0},   {17, 17, 0, 17, 0},  // beside the first: its columns are lower
        {64, 64, 0, 34, 0},  {64, 64, 0, 0, 64},  // every x up to 63 meets the first 64 wide
        {127, 1, 1, 0, 0},   {127, 47, 1, 0, 1},  // too high for block 0: the next one
    };
    for (const auto& r : requests) {
        int s = -1, t = -1;
        EXPECT_EQ(AllocBlock(r.w, r.h, &s, &t), r.block) << r.w << "x" << r.h;
        EXPECT_EQ(s, r.s) << r.w << "x" << r.h;
        EXPECT_EQ(t, r.t) << r.w << "x" << r.h;
    }
    // 128 wide never fits, on an empty block too.
    R_ClearLightmapBlocks();
    EXPECT_EQ(HostErrorOf([] {
                  int s, t;
                  AllocBlock(128, 1, &s, &t);
              }),
              "AllocBlock: full, 512 unable to find room for 128 by 1 lightmap");
    // Every block full (the last column is never reached).
    for (int b = 0; b < LIGHTMAP_BLOCKS; ++b) {
        int s, t;
        ASSERT_EQ(AllocBlock(127, 128, &s, &t), b);
    }
    EXPECT_EQ(HostErrorOf([] {
                  int s, t;
                  AllocBlock(1, 1, &s, &t);
              }),
              "AllocBlock: full, 512 unable to find room for 1 by 1 lightmap");
    R_ClearLightmapBlocks();
}

// A world that holds only light data, and one surface reading it.
struct LitSurface {
    Model world{};
    ModelSurface surface{};
    std::vector<uint8_t> light;

    LitSurface(int smax, int tmax, const std::vector<std::vector<uint8_t>>& style_samples, std::vector<int> styles)
    {
        for (const auto& samples : style_samples)
            for (int i = 0; i < smax * tmax * 3; ++i) light.push_back(samples[i % samples.size()]);
        world.lightdata = light.empty() ? nullptr : light.data();
        world.lightsize = static_cast<int>(light.size());
        surface.extents[0] = static_cast<short>((smax - 1) * 16);
        surface.extents[1] = static_cast<short>((tmax - 1) * 16);
        surface.samples = world.lightdata;
        for (int i = 0; i < MAXLIGHTMAPS; ++i) surface.styles[i] = i < static_cast<int>(styles.size()) ? styles[i] : 255;
        surface.dlightframe = -1;
        client_level.worldmodel = &world;
    }
    ~LitSurface() { client_level.worldmodel = nullptr; }

    std::vector<uint8_t> Build(int stride_texels)
    {
        std::vector<uint8_t> texels(static_cast<size_t>(stride_texels) * 4 * ((surface.extents[1] >> 4) + 1), 0);
        R_BuildLightmap(&world, &surface, texels.data(), stride_texels * 4);
        return texels;
    }
};

TEST(Lightmaps, BuildScalesSamplesByTheirStyles)
{
    const struct {
        std::vector<std::vector<uint8_t>> samples;
        std::vector<int> styles;
        std::vector<int> values;  // of styles 0 and 1
        int expected;
    } cases[] = {
        {{{64}}, {0}, {300, 0}, 150},
        {{{128}}, {0}, {625, 0}, 255},      // past 255: clamped
        {{{64}, {200}}, {0, 1}, {300, 0}, 150},
        {{{100}}, {1}, {0, 300}, 234},
        {{}, {0}, {300, 0}, 255},           // no light data: full light
    };
    for (const auto& c : cases) {
        R_LightStyleValues[0] = c.values[0];
        R_LightStyleValues[1] = c.values[1];
        LitSurface lit(2, 2, c.samples, c.styles);
        if (c.samples.empty()) lit.surface.samples = nullptr;
        const std::vector<uint8_t> texels = lit.Build(2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(texels[i * 4 + 0], c.expected) << "case " << c.expected << " texel " << i;
            EXPECT_EQ(texels[i * 4 + 1], c.expected);
            EXPECT_EQ(texels[i * 4 + 3], 255);
        }
        if (!c.samples.empty()) { EXPECT_EQ(lit.surface.cached_light[0], c.values[c.styles[0]]); }
    }
}

TEST(Lightmaps, AFaceLargerThanEighteenSquareBuildsWhole)
{
    // 101 x 11 texels: far beyond 18 x 18, still inside what a block takes.
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 101 * 11 * 3; ++i) ramp.push_back(static_cast<uint8_t>(i / 3 % 101));
    R_LightStyleValues[0] = 256;
    LitSurface lit(101, 11, {ramp}, {0});
    const std::vector<uint8_t> texels = lit.Build(LIGHTMAP_BLOCK_SIZE);
    for (int t = 0; t < 11; ++t)
        for (int s = 0; s < 101; ++s) {
            const int texel = t * 101 + s;
            ASSERT_EQ(texels[(t * LIGHTMAP_BLOCK_SIZE + s) * 4], std::min(255, texel % 101 * 2)) << s << "," << t;
        }
    // A face whose light offset leaves too few samples for its size reads none past the data.
    lit.surface.samples = lit.light.data() + lit.light.size() - 30;
    lit.Build(LIGHTMAP_BLOCK_SIZE);
}

TEST(LightStyles, LettersTimeAndEmptyStrings)
{
    for (auto& style : client_lightstyles) style = {};
    strcpy(client_lightstyles[0].map, "az");
    client_lightstyles[0].length = 2;
    strcpy(client_lightstyles[1].map, "m");
    client_lightstyles[1].length = 1;
    const struct {
        double time;
        int style0;
    } steps[] = {{0.05, 0}, {0.15, 625}, {0.25, 0}, {1.19, 625}, {-0.15, 625}, {3e8, 625}, {NAN, 0}};
    for (const auto& step : steps) {
        client_level.time = step.time;
        R_StepLightStyles();
        EXPECT_EQ(R_LightStyleValues[0], step.style0) << step.time;
        EXPECT_EQ(R_LightStyleValues[1], 300);
        EXPECT_EQ(R_LightStyleValues[2], 256);  // empty
    }
    client_level.time = 0;
    for (auto& style : client_lightstyles) style = {};
}

TEST(LightStyles, LettersOutsideTheAlphabetFromAServer)
{
    // A server's style string is any bytes: one below 'a' must light nothing (a negative value
    // wrapped in the lightmap sums and drew the face at full light), one past 127 the same
    // brightness whatever the signedness of char.
    for (auto& style : client_lightstyles) style = {};
    const struct {
        const char* letters;
        int value;
        int texel;  // of a sample of 64
    } cases[] = {{"A", 0, 0}, {"\x01", 0, 0}, {"`", 0, 0}, {"\xc8", (200 - 'a') * 25, 255}, {"m", 300, 150}};
    client_level.time = 0;
    for (const auto& c : cases) {
        strcpy(client_lightstyles[0].map, c.letters);
        client_lightstyles[0].length = 1;
        R_StepLightStyles();
        EXPECT_EQ(R_LightStyleValues[0], c.value) << static_cast<int>(static_cast<unsigned char>(c.letters[0]));
        LitSurface lit(2, 2, {{64}}, {0});
        EXPECT_EQ(lit.Build(2)[0], c.texel) << static_cast<int>(static_cast<unsigned char>(c.letters[0]));
    }
    for (auto& style : client_lightstyles) style = {};
}

TEST(TextureAnimation, FramesAtTenAFrameAndTheAlternate)
{
    BrushTexture frames[2]{}, alternate{};
    for (int i = 0; i < 2; ++i) {
        frames[i].anim_total = 2;
        frames[i].anim_min = i;
        frames[i].anim_max = i + 1;
        frames[i].anim_next = &frames[1 - i];
        frames[i].alternate_anims = &alternate;
    }
    ClientEntity entity{};
    R_CurrentEntity = &entity;
    client_level.time = 0.05;
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[0]);
    EXPECT_EQ(R_TextureAnimation(&frames[1]), &frames[0]);
    client_level.time = 0.15;
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[1]);
    entity.frame = 1;
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &alternate);
    entity.frame = 0;
    // Any time a server or a demo gives names a frame of the cycle.
    const struct {
        double time;
        int frame;
    } times[] = {{-0.05, 0}, {-0.15, 1}, {-0.25, 0}, {3e9, 1}, {-3e9, 0}};
    for (const auto& t : times) {
        client_level.time = t.time;
        EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[t.frame]) << t.time;
    }
    client_level.time = 0.15;

    entity.frame = 0;
    frames[0].anim_next = nullptr;
    EXPECT_EQ(ErrorOf([&] { R_TextureAnimation(&frames[0]); }), "Fatal: R_TextureAnimation: broken cycle");
    frames[0].anim_next = &frames[0];
    EXPECT_EQ(ErrorOf([&] { R_TextureAnimation(&frames[0]); }), "Fatal: R_TextureAnimation: infinite cycle");
    R_CurrentEntity = nullptr;
    client_level.time = 0;
}

TEST(Scene, FrustumOfANinetyDegreeView)
{
    SCR_View = {};
    SCR_View.vieworg[0] = 10;
    SCR_View.vieworg[1] = 20;
    SCR_View.vieworg[2] = 30;
    SCR_View.viewangles[1] = 30;
    SCR_View.fov_x = 90;
    SCR_View.fov_y = 73.74f;
    for (int i = 0; i < 3; ++i) R_ViewOrigin[i] = SCR_View.vieworg[i];
    Math_AnglesToVectors(SCR_View.viewangles, R_ViewForward, R_ViewRight, R_ViewUp);
    R_BuildFrustum();
    const float signs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(R_Frustum[p].normal[i],
                            R_ViewForward[i] + signs[p][0] * R_ViewRight[i] + signs[p][1] * R_ViewUp[i]);
        EXPECT_EQ(R_Frustum[p].type, 5);
        EXPECT_FLOAT_EQ(R_Frustum[p].dist, Math_DotProduct(R_ViewOrigin, R_Frustum[p].normal));
    }
    // Behind the viewer, ahead of it, and straddling a side plane.
    const float behind_min[3] = {-200, -100, -10}, behind_max[3] = {-100, 0, 10};
    EXPECT_EQ(R_BoxOutsideFrustum(behind_min, behind_max), 1);
    float ahead_min[3], ahead_max[3];
    for (int i = 0; i < 3; ++i) {
        ahead_min[i] = R_ViewOrigin[i] + R_ViewForward[i] * 100 - 5;
        ahead_max[i] = ahead_min[i] + 10;
    }
    EXPECT_EQ(R_BoxOutsideFrustum(ahead_min, ahead_max), 0);
    float side_min[3], side_max[3];
    for (int i = 0; i < 3; ++i) {
        side_min[i] = R_ViewOrigin[i] + R_ViewForward[i] * 100 + R_ViewRight[i] * 100 - 5;
        side_max[i] = side_min[i] + 10;
    }
    EXPECT_EQ(R_BoxOutsideFrustum(side_min, side_max), 0);

    // Other fields of view turn the forward vector about up and right.
    SCR_View.fov_x = 60;
    R_BuildFrustum();
    const float angle = std::acos(Math_DotProduct(R_Frustum[0].normal, R_ViewForward)) * 180 / static_cast<float>(M_PI);
    EXPECT_NEAR(angle, 60, 1e-3);
}

TEST(Scene, ViewportEdgesInWindowPixels)
{
    const struct {
        int rect[4];
        int window[2];
        int size_2d[2];
        int expected[4];
    } cases[] = {
        {{0, 0, 320, 240}, {640, 480}, {320, 240}, {0, 0, 640, 480}},
        // A smaller view: the left, right and top edges inside the window grow by one pixel;
        // the bottom edge moves only when it lies below the window.
        {{16, 12, 288, 216}, {640, 480}, {320, 240}, {31, 24, 578, 433}},
        {{0, 0, 320, 200}, {320, 240}, {320, 240}, {0, 40, 320, 200}},
    };
    for (const auto& c : cases) {
        int out[4];
        R_ViewportForRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.window[0], c.window[1], c.size_2d[0],
                          c.size_2d[1], out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.rect[2] << " item " << i;
    }
}

TEST(Scene, NoWorldIsARecoverableError)
{
    client_level.worldmodel = nullptr;
    EXPECT_EQ(HostErrorOf(R_RenderView), "R_RenderView: NULL worldmodel");
    Model wrong{};
    wrong.numvertexes = -1;  // a brush file of the wrong version
    client_level.worldmodel = &wrong;
    EXPECT_EQ(HostErrorOf(R_RenderView), "R_RenderView: NULL worldmodel");
    client_level.worldmodel = nullptr;
}

// ---------------------------------------------------------------------------------------------

constexpr int kStepIndex = 40, kDoorIndex = 50;


class DisplayWorld : public DisplayScene {
protected:
    void SetUp() override
    {
        DisplayScene::SetUp();
        Colour(kStepIndex, 90, 200, 90);
        Colour(kDoorIndex, 220, 40, 40);
    }

    // A 512 x 512 x 256 room with a step and a door (*1) on the far wall.
    static gen::MapDesc Room(int version = 29)
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, version, {"wall", "floor", "ceiling"});
        desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                         SolidTexture("ceiling", kCeilingIndex),
                         SolidTexture("step", kStepIndex), SolidTexture("door", kDoorIndex)};
        desc.light = 64;
        gen::Map_AddStep(desc, 100, -200, 180, -100, 24, "step");
        gen::Map_AddBrushModel(desc, {200, -40, 0}, {216, 40, 112}, "door");
        return desc;
    }

    static constexpr int kWaterIndex = 60;

    // The room with a pool of "*water" from the floor up to z 64, in the water's own colour.
    static gen::MapDesc WaterRoom()
    {
        Colour(kWaterIndex, 40, 200, 220);
        gen::MapDesc desc = Room();
        desc.textures.push_back(SolidTexture("*water", kWaterIndex));
        gen::Map_AddLiquid(desc, {-150, -150, 0}, {150, 150, 64}, "*water");
        return desc;
    }

    // The demo map (and its door, *1) as the client's level, started in the renderer.
    static Model* StartDemo()
    {
        Mod_ResetForTests();
        R_MakeNoTexture();
        client_level = {};
        Model* world = Mod_FindAndLoad("maps/start.bsp", 1);
        client_level.worldmodel = world;
        client_level.model_precache[1] = world;
        client_level.model_precache[2] = Mod_FindAndLoad("*1", 1);
        R_BeginMap();
        return world;
    }

    // Two frames (the lightmaps' changed rows go up at the first draw that binds them).
    static void Frames(int count = 2, ClientEntity* brush = nullptr)
    {
        for (int i = 0; i < count; ++i) {
            R_RenderView();
            if (brush) R_DrawBrushEntity(brush);
        }
    }

};

TEST_F(DisplayWorld, RoomLitByItsLightmapsInBothModes)
{
    Start(Room());
    Look(0, 0, 48, 0);
    // Light 64 less a texel pattern of 0, 8, 16 and 24 gives samples averaging 52, and style 0
    // at 256 doubles them: the wall at 104/255 of its colour.
    const std::array<int, 3> wall = {200 * 104 / 255, 160 * 104 / 255, 120 * 104 / 255};
    for (bool multi : {true, false}) {
        GL_MultitextureAvailable = multi && multitexture;
        Frames();
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), wall, 8)) << "multitexture " << multi;
        ExpectGolden("world_room", 8, 1.0);
    }
    EXPECT_GT(R_WorldPolygonCount, 0);
}

TEST_F(DisplayWorld, WithoutLightDataFullyLit)
{
    gen::MapDesc desc = Room();
    Model* world = Start(desc);
    world->lightdata = nullptr;
    R_BuildAllLightmaps();
    Look(0, 0, 48, 0);
    Frames();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), {200, 160, 120}, 8));
}

TEST_F(DisplayWorld, TranslucentDoorOverTheWall)
{
    Model* world = Start(Room());
    ASSERT_GE(world->numsubmodels, 2);
    ClientEntity door{};
    door.model = client_level.model_precache[2];
    door.alpha = 0.5f;
    Look(0, 0, 56, 0);
    for (bool multi : {true, false}) {
        GL_MultitextureAvailable = multi && multitexture;
        Frames(2, &door);
        // The door's face at x 200 over the wall behind it, both lit alike (at 104/255). The
        // two-pass lightmap multiplies what is under the door as well, so the wall is lit twice.
        const auto mixed = Mean(kWidth / 2, kHeight / 2);
        const double light = 104 / 255.0, wall_light = multi && multitexture ? light : light * light;
        const std::array<int, 3> expected = {static_cast<int>((220 * light + 200 * wall_light) / 2),
                                             static_cast<int>((40 * light + 160 * wall_light) / 2),
                                             static_cast<int>((40 * light + 120 * wall_light) / 2)};
        EXPECT_TRUE(ColourNear(mixed, expected, 10)) << "multitexture " << multi;
    }
    // A brush model of the wrong version is skipped.
    Model wrong{};
    wrong.numvertexes = -1;
    door.model = &wrong;
    Frames(1, &door);
}

TEST_F(DisplayWorld, StyleChangeRebuildsOnlyItsSurfaces)
{
    Model* world = Start(Room());
    Look(0, 0, 48, 0);
    Frames();
    const int style_value = R_LightStyleValues[0];
    EXPECT_EQ(style_value, 256);
    // Every surface has been brought up to date; a frame that changes nothing rebuilds nothing.
    std::vector<int> before;
    for (int i = 0; i < world->numsurfaces; ++i) before.push_back(world->surfaces[i].cached_light[0]);
    strcpy(client_lightstyles[0].map, "a");
    client_lightstyles[0].length = 1;
    Frames(1);
    // Only surfaces drawn this frame are brought up to date.
    int rebuilt = 0;
    for (int i = 0; i < world->numsurfaces; ++i) {
        const ModelSurface& s = world->surfaces[i];
        if (s.cached_light[0] != 0) continue;
        ++rebuilt;
        EXPECT_EQ(s.visframe, R_FrameCount) << "surface " << i;
    }
    EXPECT_GT(rebuilt, 0);
    // Style 0 at 'a' is black: the wall goes dark.
    Frames(1);
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), {0, 0, 0}, 4));
    // With r_dynamic 0 nothing is rebuilt.
    Cvar_SetFloat("r_dynamic", 0);
    client_lightstyles[0].length = 0;
    Frames(2);
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), {0, 0, 0}, 4));
}

TEST_F(DisplayWorld, VisibilityMarksOnlyWhenTheLeafChanges)
{
    Start(Room());
    Look(0, 0, 48, 0);
    Frames(1);
    const int marked = R_VisFrameCount;
    Frames(3);
    EXPECT_EQ(R_VisFrameCount, marked);
    Cvar_SetFloat("r_novis", 1);
    Frames(3);
    EXPECT_EQ(R_VisFrameCount, marked + 3);
}

TEST_F(DisplayWorld, OutlineModes)
{
    Start(Room());
    Look(0, 0, 48, 0);
    Cvar_SetFloat("gl_wireonly", 1);
    Frames();
    // Lines only, on a cleared frame: the wall's middle is the clear colour.
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2 + 37, kHeight / 2 - 41), {0, 0, 0}, 2));
    Cvar_SetFloat("gl_wireonly", 0);
    Cvar_SetFloat("gl_wireframe", 1);
    Frames();
    Cvar_SetFloat("gl_wireframe", 0);
}

// The wireframe's second drawing of a brush entity, with the depth test off, is its outline:
// a door behind the far wall shows no face through it.
TEST_F(DisplayWorld, WireframeShowsABrushEntityBehindAWallAsItsOutlineOnly)
{
    Start(Room());
    ClientEntity door{};
    door.model = client_level.model_precache[2];
    door.origin[0] = 100;  // x 300 to 316, past the far wall at 256
    Look(0, 0, 56, 0);
    Cvar_SetFloat("gl_wireframe", 1);
    const auto frame = [&door](int listed) {
        for (int i = 0; i < 2; ++i) {
            client_visible_entities[0] = &door;
            client_num_visible_entities = listed;
            R_RenderView();
        }
        client_num_visible_entities = 0;
        return Mean(kWidth / 2, kHeight / 2);
    };
    const auto without = frame(0);
    EXPECT_EQ(frame(1), without);
    Cvar_SetFloat("gl_wireframe", 0);
}

TEST_F(DisplayWorld, NextMapRebuildsLightmapsAndNumbers)
{
    Start(Room());
    const int base = R_LightmapTextureBase();
    Look(0, 0, 48, 0);
    Frames();
    const gen::RgbImage first = Capture();
    gen::MapDesc other = gen::Map_BoxRoom(256, 256, 128, 29, {"wall", "floor", "ceiling"});
    other.textures = {SolidTexture("wall", kDoorIndex), SolidTexture("floor", kDoorIndex), SolidTexture("ceiling", kDoorIndex)};
    Mod_ResetForTests();
    R_MakeNoTexture();
    Start(other, "other");
    Frames();
    Mod_ResetForTests();
    R_MakeNoTexture();
    Start(Room());
    EXPECT_EQ(R_LightmapTextureBase(), base);
    EXPECT_EQ(R_FrameCount, 1);
    Frames();
    EXPECT_EQ(Capture().rgb, first.rgb);
}

// A brush model in a file of its own (a pick-up box) carries its own light data: its lightmaps
// come from there, at level start and when a style changes.
TEST_F(DisplayWorld, BrushModelFileLitFromItsOwnLightData)
{
    gen::MapDesc box = gen::Map_BoxRoom(64, 64, 64, 29, {"wall", "floor", "ceiling"});
    box.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                    SolidTexture("ceiling", kCeilingIndex)};
    box.light = 100;
    tree.write("kv1/maps/b_box.bsp", gen::Bsp_Write(gen::Bsp_Build(box)));
    Start(Room());
    int slot = 2;
    while (client_level.model_precache[slot]) ++slot;
    Model* model = Mod_FindAndLoad("maps/b_box.bsp", 1);
    client_level.model_precache[slot] = model;
    R_BuildAllLightmaps();
    ModelSurface* s = model->surfaces;
    ASSERT_NE(s->samples, nullptr);
    const uint8_t* texel =
        R_LightmapTexels(s->lightmaptexturenum) + (s->light_t * LIGHTMAP_BLOCK_SIZE + s->light_s) * 4;
    for (const int style : {264, 128}) {
        R_LightStyleValues[0] = style;
        R_UpdateSurfaceLightmap(model, s);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(texel[c], std::min(255, s->samples[c] * style >> 7)) << style;
    }
}

TEST_F(DisplayWorld, EntityPassDrawsBrushEntitiesInTheirMedium)
{
    Start(Room());
    ClientEntity door{};
    door.model = client_level.model_precache[2];
    door.alpha = 0;  // out of range: drawn opaque
    client_visible_entities[0] = &door;
    client_num_visible_entities = 1;
    Look(0, 0, 56, 0);
    Frames();
    EXPECT_EQ(door.alpha, 1);
    EXPECT_EQ(door.drawn, 1);
    // The door's own samples are darker than the room's (about 90/255 after style 0's doubling).
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), {220 * 90 / 255, 40 * 90 / 255, 40 * 90 / 255}, 8));
    // Under water it belongs to the other pass.
    door.drawn = 0;
    door.leaf_contents = CONTENTS_WATER;
    R_DrawEntityPass(0);
    EXPECT_EQ(door.drawn, 0);
    R_DrawEntityPass(1);
    EXPECT_EQ(door.drawn, 1);
    client_num_visible_entities = 0;
}

// The demo game's map drawn from the player's start and from room B's doorway, with the door.
TEST_F(DisplayWorld, DemoMapFromItsTwoViews)
{
    ASSERT_TRUE(WriteDemo());
    struct View {
        const char* golden;
        float origin[3];
        float yaw;
        bool door;
    };
    const View views[] = {{"world_demo_start", {-200, 0, 47}, 180, false},
                          {"world_demo_doorway", {700, 0, 47}, 180, true}};
    StartDemo();
    ClientEntity door{};
    door.model = client_level.model_precache[2];
    door.alpha = 1;
    for (bool multi : {true, false}) {
        GL_MultitextureAvailable = multi && multitexture;
        for (const View& v : views) {
            Look(v.origin[0], v.origin[1], v.origin[2], v.yaw);
            client_num_visible_entities = 0;
            if (v.door) client_visible_entities[client_num_visible_entities++] = &door;
            Frames();
            ExpectGolden(v.golden, 8, 1.0);
        }
    }
    client_num_visible_entities = 0;
    // Another map between two starts of the demo leaves nothing of itself behind.
    GL_MultitextureAvailable = multitexture;
    Mod_ResetForTests();
    R_MakeNoTexture();
    Start(Room(), "box");
    Frames();
    StartDemo();
    Look(views[0].origin[0], views[0].origin[1], views[0].origin[2], views[0].yaw);
    Frames();
    ExpectGolden(views[0].golden, 8, 1.0);
}

// ---- Dynamic lights, sampling, efrags and the scene's extras ----

DynamicLight& Light(int k, float x, float y, float z, float radius, double die = 100)
{
    DynamicLight& light = client_dlights[k];
    light = {};
    light.origin[0] = x;
    light.origin[1] = y;
    light.origin[2] = z;
    light.radius = radius;
    light.die = static_cast<float>(die);
    light.color[0] = light.color[1] = light.color[2] = 1;
    return light;
}

// The lightmap of a surface of the room as the lights now stand.
std::vector<uint8_t> BuiltLightmap(Model* world, ModelSurface* surface)
{
    std::vector<uint8_t> texels(LIGHTMAP_BLOCK_SIZE * 4 * 32);
    R_BuildLightmap(world, surface, texels.data(), LIGHTMAP_BLOCK_SIZE * 4);
    return texels;
}

// The piece of the wall the room's views look at (x 256) that holds the point (256, 4, 40).
ModelSurface* FarWall(Model* world)
{
    for (int i = 0; i < world->numsurfaces; ++i) {
        ModelSurface* s = world->surfaces + i;
        const SurfacePolygon* p = s->polys;
        if (!p) continue;
        float mins[3] = {1e9f, 1e9f, 1e9f}, maxs[3] = {-1e9f, -1e9f, -1e9f};
        for (int v = 0; v < p->numverts; ++v)
            for (int c = 0; c < 3; ++c) {
                mins[c] = std::min(mins[c], R_PolygonVertex(p, v)[c]);
                maxs[c] = std::max(maxs[c], R_PolygonVertex(p, v)[c]);
            }
        if (std::fabs(mins[0] - 256) < 1 && std::fabs(maxs[0] - 256) < 1 && mins[1] <= 4 && maxs[1] >= 4 &&
            mins[2] <= 40 && maxs[2] >= 40)
            return s;
    }
    return nullptr;
}

TEST_F(DisplayWorld, DynamicLightBrightensTheWallUntilItDies)
{
    Model* world = Start(Room());
    Look(0, 0, 48, 0);
    Frames();
    const auto baseline = Mean(kWidth / 2, kHeight / 2 - 30);
    Light(3, 208, 0, 72, 200, 0.5);
    Frames();
    const auto lit = Mean(kWidth / 2, kHeight / 2 - 30);
    EXPECT_GE(lit[0], baseline[0] + 40) << lit[0] << " over " << baseline[0];
    ModelSurface* wall = FarWall(world);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->dlightframe, R_FrameCount);
    EXPECT_TRUE(wall->dlightbits & (1 << 3));
    // Past its die time the light marks nothing, and the wall is back by the second frame.
    client_level.time = 1;
    Frames();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), baseline, 8));
    client_dlights[3] = {};
}

// The far wall's samples as a ramp along s (8 a texel, style 0 at 256 doubling it): across the
// white wall the drawn light is 16 per lightmap texel, texel k at texmins + 16 k. A lightmap
// read half a texel or a whole one aside is 8 or 16 off.
TEST_F(DisplayWorld, WallLightFollowsItsSamplesTexelForTexel)
{
    Colour(kWallIndex, 255, 255, 255);
    Model* world = Start(Room());
    ModelSurface* wall = FarWall(world);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(wall->samples, nullptr);
    const int smax = (wall->extents[0] >> 4) + 1, tmax = (wall->extents[1] >> 4) + 1;
    ASSERT_LE(smax, 17);
    auto* samples = const_cast<uint8_t*>(wall->samples);
    for (int t = 0; t < tmax; ++t)
        for (int c = 0; c < smax; ++c)
            for (int k = 0; k < 3; ++k) samples[(t * smax + c) * 3 + k] = static_cast<uint8_t>(8 * c);
    wall->cached_light[0] = -1;
    const float eye_z = 40;
    Look(0, 0, eye_z, 0);
    float low = 1e9f, high = -1e9f;
    for (int v = 0; v < wall->polys->numverts; ++v) {
        low = std::min(low, R_PolygonVertex(wall->polys, v)[1]);
        high = std::max(high, R_PolygonVertex(wall->polys, v)[1]);
    }
    const float* axis = wall->texinfo->vecs[0];
    for (bool multi : {true, false}) {
        GL_MultitextureAvailable = multi && multitexture;
        wall->cached_light[0] = -1;
        Frames();
        int checked = 0;
        // Pixel centres on the wall 256 units ahead, 90 degrees across (right is -y) and the
        // window's 3:4 of that upwards; rows count from the top.
        const int row = kHeight / 2 - 1;
        const float z = eye_z + ((kHeight - 1 - row + 0.5f) / (kHeight / 2.0f) - 1) * 256 * kHeight / kWidth;
        for (int column = 2; column < kWidth - 2; column += 7) {
            const float y = -((column + 0.5f) / (kWidth / 2.0f) - 1) * 256;
            if (y < low + 2 || y > high - 2) continue;
            const float u = (256 * axis[0] + y * axis[1] + z * axis[2] + axis[3] - wall->texturemins[0]) / 16;
            if (u < 0.5f || u > smax - 1.5f) continue;
            const int expected = std::min(255, static_cast<int>(std::lround(16 * u)));
            const int seen = Probe(column, row)[0];
            EXPECT_NEAR(seen, expected, 2) << "column " << column << " u " << u << " multitexture " << multi;
            ++checked;
        }
        EXPECT_GE(checked, 8);
    }
}

// Months at a high frame rate on one map take the scene, visibility and light-pass counts past
// the int range (the light passes, one per light a frame, within a day): they go round and the
// world is drawn and lit as before.
TEST_F(DisplayWorld, SceneVisibilityAndLightPassCountsGoRound)
{
    Start(Room());
    Look(0, 0, 48, 0);
    Cvar_SetFloat("r_novis", 1);
    Light(3, 208, 0, 72, 200, 0.5);
    Frames(4);
    const gen::RgbImage before = Capture();
    // The marks the lights read are the last frame's: the counts are moved while they and the
    // marks agree, a frame before the top.
    R_FrameCount = INT_MAX - 1;
    R_VisFrameCount = INT_MAX - 1;
    R_DynamicLightPass = INT_MAX - 1;
    Frames(1);
    ASSERT_EQ(R_VisFrameCount, INT_MAX);
    Frames(4);
    EXPECT_LT(R_FrameCount, 0);
    EXPECT_LT(R_VisFrameCount, 0);
    EXPECT_LT(R_DynamicLightPass, 0);
    EXPECT_EQ(Capture().rgb, before.rgb);
    Cvar_SetFloat("r_novis", 0);
    client_dlights[3] = {};
}

TEST_F(DisplayWorld, LightsSharingABitDeadLightsAndHugeColours)
{
    Model* world = Start(Room());
    Look(0, 0, 48, 0);
    Frames();
    ModelSurface* wall = FarWall(world);
    ASSERT_NE(wall, nullptr);
    // Lights 3 and 35 mark the same bit.
    Light(35, 208, 0, 72, 200);
    R_MarkDynamicLights();
    EXPECT_EQ(wall->dlightbits, 1 << 3);
    // Light 35 dead but keeping its radius adds nothing to what light 3 gives.
    client_dlights[35] = {};
    Light(3, 208, 0, 72, 200);
    R_MarkDynamicLights();
    const std::vector<uint8_t> alone = BuiltLightmap(world, wall);
    Light(35, 208, 0, 72, 300, -1);
    EXPECT_EQ(alone, BuiltLightmap(world, wall));
    // Through visibility a light reaches twice its radius, and no further.
    client_dlights[3] = {};
    client_dlights[35] = {};
    ++R_FrameCount;
    Light(5, 256 - 401, 0, 72, 200);
    R_MarkDynamicLights();
    EXPECT_NE(wall->dlightframe, R_FrameCount);
    Light(5, 256 - 399, 0, 72, 200);
    R_MarkDynamicLights();
    EXPECT_EQ(wall->dlightframe, R_FrameCount);
    client_dlights[5] = {};
    // A server sends an entity's glow colour as any finite float, and the glow becomes a light
    // of that colour. Past 2^23 the colour's weight is the most a lightmap sum takes: 1e10 and
    // 1e30 light the wall as 2^23 does.
    std::vector<std::vector<uint8_t>> built;
    for (const float colour : {8388608.0f, 1e10f, 1e30f}) {
        DynamicLight& light = Light(3, 208, 0, 72, 200);
        light.color[0] = light.color[1] = light.color[2] = colour;
        R_MarkDynamicLights();
        ASSERT_EQ(wall->dlightframe, R_FrameCount);
        built.push_back(BuiltLightmap(world, wall));
    }
    client_dlights[3] = {};
    EXPECT_EQ(built[1], built[0]);
    EXPECT_EQ(built[2], built[0]);
}

// A fading light shrinks by the clock's step, and a server's clock may jump back by any amount:
// then the light grows instead, past what an int holds. The wall is lit as by any light that
// large, a radius of 1e30 being one.
TEST_F(DisplayWorld, LightGrownByAClockThatWentBackLightsTheWallAsAnyHugeLight)
{
    Model* world = Start(Room());
    Look(0, 0, 48, 0);
    Frames();
    ModelSurface* wall = FarWall(world);
    ASSERT_NE(wall, nullptr);
    client_level.oldtime = 50;
    client_level.time = -1e7;
    DynamicLight& light = Light(3, 208, 0, 72, 350, 50.5);
    light.decay = 300;
    CL_FadeDynamicLights();
    ASSERT_GT(light.radius, 2.5e9f);
    R_MarkDynamicLights();
    ASSERT_EQ(wall->dlightframe, R_FrameCount);
    const std::vector<uint8_t> grown = BuiltLightmap(world, wall);
    Light(3, 208, 0, 72, 1e30f, 50.5);
    R_MarkDynamicLights();
    const std::vector<uint8_t> huge = BuiltLightmap(world, wall);
    client_dlights[3] = {};
    EXPECT_EQ(grown, huge);
}

TEST_F(DisplayWorld, LightUnderAPoint)
{
    Model* world = Start(Room());
    Cvar_SetFloat("r_ambient", 2);
    R_LightStyleValues[0] = 300;
    const float point[3] = {8, 8, 16};
    R_SampleLightAt(point);
    EXPECT_FLOAT_EQ(R_LightSpot[2], 0);
    // Samples near the point are 64 less 0 to 24: between 2 + 300/256 * 40 and 2 + 300/256 * 64.
    EXPECT_GE(R_SampledLight[0], 2 + 46);
    EXPECT_LE(R_SampledLight[0], 2 + 75);
    // The far corner of a face reads its own last samples.
    const float corner[3] = {255.9f, 255.9f, 1};
    R_SampleLightAt(corner);
    world->lightdata = nullptr;
    R_SampleLightAt(point);
    EXPECT_EQ(R_SampledLight[0], 255);
}

// A wall face whose texture vector along x is 1e12, offset so that its own corners (all at
// x 256) sit at 0: the map loads, and away from the face the coordinate is far past an int.
// The face is listed on the floor's node and given the floor's plane, so the light under a
// point and the marking of dynamic lights (with and without visibility) all meet it.
TEST_F(DisplayWorld, TextureVectorsFarPastTheFaceLightNothing)
{
    for (const bool visibility : {true, false}) {
        gen::MapDesc desc = Room();
        desc.no_visibility = !visibility;
        gen::BspMap map = gen::Bsp_Build(desc);
        auto on_wall = [&](const gen::BspFace& f) {
            for (int e = 0; e < f.edge_count; ++e) {
                const int edge = map.surfedges[f.first_edge + e];
                const int v = edge >= 0 ? map.edges[edge][0] : map.edges[-edge][1];
                if (map.vertices[v][0] != 256) return false;
            }
            return true;
        };
        const auto wall = std::find_if(map.faces.begin(), map.faces.end(), on_wall);
        ASSERT_NE(wall, map.faces.end());
        const int wall_index = static_cast<int>(wall - map.faces.begin());
        const auto floor_node = std::find_if(map.nodes.begin(), map.nodes.end(), [&](const gen::BspNode& n) {
            const gen::BspPlane& p = map.planes[n.plane];
            return p.type == 2 && p.dist == 0 && n.face_count > 0;
        });
        ASSERT_NE(floor_node, map.nodes.end());
        gen::BspTexinfo far = map.texinfo[wall->texinfo];
        far.vecs[0][0] = 1e12f;
        far.vecs[0][1] = far.vecs[0][2] = 0;
        far.vecs[0][3] = -256 * 1e12f;
        map.texinfo.push_back(far);
        wall->texinfo = static_cast<int>(map.texinfo.size()) - 1;
        wall->plane = floor_node->plane;
        floor_node->first_face = static_cast<std::uint16_t>(wall_index);
        floor_node->face_count = 1;
        Model* world = Start(map);
        ModelSurface* s = world->surfaces + wall_index;

        const float point[3] = {8, 8, 16};
        R_SampleLightAt(point);
        Light(3, 208, 0, 72, 200);
        ++R_FrameCount;
        R_MarkDynamicLights();
        EXPECT_NE(s->dlightframe, R_FrameCount) << visibility;
        // Marked by hand, the light adds nothing to it.
        s->dlightframe = R_FrameCount;
        s->dlightbits = 1 << 3;
        std::vector<uint8_t> lit(LIGHTMAP_BLOCK_SIZE * 4 * LIGHTMAP_BLOCK_SIZE), unlit(lit.size());
        R_BuildLightmap(world, s, lit.data(), LIGHTMAP_BLOCK_SIZE * 4);
        client_dlights[3] = {};
        R_BuildLightmap(world, s, unlit.data(), LIGHTMAP_BLOCK_SIZE * 4);
        EXPECT_EQ(lit, unlit) << visibility;
        Mod_ResetForTests();
        R_MakeNoTexture();
    }
}

// A map may put its world under a chain of nodes as long as child numbers reach: planes far to
// one side (the walk goes down one child each time), or planes just under the points with the
// chain behind them (the walk crosses each, finds nothing in front and goes on behind). The
// light under a point comes out as without the chain.
TEST_F(DisplayWorld, LightUnderAPointThroughTheLongestChainAMapCanHold)
{
    const struct {
        std::function<gen::BspPlane(int)> plane;
        int chain_side;
    } chains[] = {
        {[](int level) { return gen::BspPlane{{1, 0, 0}, -30000.0f - static_cast<float>(level), 0}; }, 0},
        {[](int level) { return gen::BspPlane{{0, 0, 1}, 15.0f - static_cast<float>(level) * 0.0004f, 2}; }, 1},
    };
    const float points[][3] = {{8, 8, 16}, {140, -150, 30}, {255.9f, 255.9f, 16}};
    std::vector<std::array<float, 6>> plain;
    Start(Room());
    for (const auto& p : points) {
        R_SampleLightAt(p);
        plain.push_back({R_SampledLight[0], R_SampledLight[1], R_SampledLight[2], R_LightSpot[0], R_LightSpot[1],
                         R_LightSpot[2]});
    }
    for (const auto& chain : chains) {
        Mod_ResetForTests();
        R_MakeNoTexture();
        gen::BspMap deep = gen::Bsp_Build(Room());
        gen::Bsp_ChainNodes(deep, gen::kMaxChainNodes - static_cast<int>(deep.nodes.size()), chain.plane,
                            chain.chain_side);
        ASSERT_EQ(Start(deep, "chain")->numnodes, gen::kMaxChainNodes);
        for (size_t i = 0; i < plain.size(); ++i) {
            R_SampleLightAt(points[i]);
            EXPECT_EQ((std::array<float, 6>{R_SampledLight[0], R_SampledLight[1], R_SampledLight[2], R_LightSpot[0],
                                            R_LightSpot[1], R_LightSpot[2]}),
                      plain[i])
                << i;
        }
    }
}

namespace {

// Every efrag free, in one list.
void FreeEveryEfrag()
{
    client_level.free_efrags = client_efrags;
    for (int i = 0; i < CL_MAX_EFRAGS - 1; ++i) client_efrags[i].entnext = &client_efrags[i + 1];
    client_efrags[CL_MAX_EFRAGS - 1].entnext = nullptr;
}

// An alias model's record with a cube for its bounds.
Model CubeModel(float half)
{
    Model box{};
    box.type = mod_alias;
    for (int i = 0; i < 3; ++i) {
        box.mins[i] = -half;
        box.maxs[i] = half;
    }
    return box;
}

}  // namespace

TEST_F(DisplayWorld, StaticEntitiesLinkIntoTheirLeaves)
{
    Start(Room());
    FreeEveryEfrag();
    Model box = CubeModel(8);
    ClientEntity torch{};
    torch.model = &box;
    torch.origin[0] = -100;
    torch.origin[2] = 100;
    R_LinkStaticEntity(&torch);
    ASSERT_NE(torch.efrag, nullptr);
    EXPECT_NE(torch.topnode, nullptr);
    client_num_visible_entities = 0;
    Look(0, 0, 48, 0);
    Frames(1);
    ASSERT_EQ(client_num_visible_entities, 1);
    EXPECT_EQ(client_visible_entities[0], &torch);
    R_ClearEntityEfrags(&torch);
    EXPECT_EQ(torch.efrag, nullptr);
    int free_count = 0;
    for (Efrag* ef = client_level.free_efrags; ef; ef = ef->entnext) ++free_count;
    EXPECT_EQ(free_count, CL_MAX_EFRAGS);
    // With the pool used up the entity is linked into fewer leaves, with a word.
    client_level.free_efrags = nullptr;
    ConsoleCapture capture;
    R_LinkStaticEntity(&torch);
    EXPECT_TRUE(capture.contains("Too many efrags!\n"));
    client_num_visible_entities = 0;
}

// Where every leaf sees only itself, the view's leaf alone is drawn, with the static entities
// stored in it; r_novis draws every leaf again.
TEST_F(DisplayWorld, OnlyLeavesTheViewLeafSeesAreDrawn)
{
    gen::MapDesc desc = Room();
    desc.sees = [](int from, int to) { return from == to; };
    Model* world = Start(desc);
    FreeEveryEfrag();
    Model box = CubeModel(4);
    box.type = mod_picture;  // drawn as a picture of no file: the list is what is looked at
    ClientEntity here{}, there{};
    here.model = there.model = &box;
    here.origin[0] = 20, here.origin[2] = 48;
    there.origin[0] = 140, there.origin[1] = -150, there.origin[2] = 40;  // above the step
    const float view[3] = {0, 0, 48};
    ASSERT_NE(Mod_PointInLeaf(view, world), Mod_PointInLeaf(there.origin, world));
    ASSERT_EQ(Mod_PointInLeaf(view, world), Mod_PointInLeaf(here.origin, world));
    R_LinkStaticEntity(&here);
    R_LinkStaticEntity(&there);
    Look(0, 0, 48, -45);
    const auto listed = [] {
        client_num_visible_entities = 0;
        Frames(1);
        std::vector<ClientEntity*> out(client_visible_entities, client_visible_entities + client_num_visible_entities);
        client_num_visible_entities = 0;
        return std::pair{out, R_WorldPolygonCount};
    };
    const auto [seen, polygons] = listed();
    EXPECT_EQ(seen, std::vector<ClientEntity*>{&here});
    Cvar_SetFloat("r_novis", 1);
    const auto [every, every_polygons] = listed();
    Cvar_SetFloat("r_novis", 0);
    EXPECT_EQ(every.size(), 2u);
    EXPECT_GT(every_polygons, polygons);
    Hud_Clear();
}

TEST_F(DisplayWorld, FogTintAndBrightness)
{
    Start(Room());
    Look(0, 0, 48, 0);
    Cvar_SetFloat("gl_fogenable", 1);
    Cvar_SetFloat("gl_fogstart", 0);
    Cvar_SetFloat("gl_fogend", 64);
    Cvar_SetFloat("gl_fogred", 1);
    Cvar_SetFloat("gl_foggreen", 0);
    Cvar_SetFloat("gl_fogblue", 0);
    Frames();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), {255, 0, 0}, 8));
    Cvar_SetFloat("gl_fogenable", 0);
    Frames();
    glDisable(GL_FOG);

    // A red blend at half over the fully lit wall (the view blends its colour shifts each frame).
    Model* world = client_level.worldmodel;
    world->lightdata = nullptr;
    R_BuildAllLightmaps();
    client_level.cshifts[CSHIFT_BONUS] = {255, 0, 0, 128};
    Frames();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), {(255 + 200) / 2, 160 / 2, 120 / 2}, 10));
    client_level.cshifts[CSHIFT_BONUS] = {};
    Frames(1);
    EXPECT_EQ(View_Blend[3], 0);
    // Brightness is kept between 0.2 and 1.
    for (const auto& [set, kept] : std::vector<std::pair<float, float>>{{0.1f, 0.2f}, {1.5f, 1.0f}}) {
        scr_brightness.value = set;
        Frames(1);
        EXPECT_FLOAT_EQ(scr_brightness.value, kept);
    }
    // Below 1 each of the two quads adds the scene's colour times one minus the level.
    scr_brightness.value = 0.9f;
    scr_dbrightness.value = 0;
    Frames(1);
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), {242, 194, 145}, 3))
        << Mean(kWidth / 2, kHeight / 2 - 30)[0] << " " << Mean(kWidth / 2, kHeight / 2 - 30)[1];
    scr_brightness.value = 1;
}

// The eye goes into the pool: that very frame is drawn under the water's tint (130, 80, 50 at
// 64/255 over the scene), with no frame of the screen's own shift update in between.
TEST_F(DisplayWorld, TheFrameThatEntersWaterIsTinted)
{
    Start(WaterRoom());
    client_level.cshifts[CSHIFT_CONTENTS] = {};
    Look(0, 0, 32, 0);
    gl_cshiftpercent.value = 0;
    Frames();
    const auto clear = Mean(kWidth / 2, kHeight / 2 - 30);
    EXPECT_EQ(View_Blend[3], 0);
    gl_cshiftpercent.value = 100;
    Frames(1);
    const float a = 64 / 255.0f;
    EXPECT_FLOAT_EQ(View_Blend[3], a);
    const int shift[3] = {130, 80, 50};
    std::array<int, 3> tinted{};
    for (int c = 0; c < 3; ++c) tinted[c] = static_cast<int>(clear[c] * (1 - a) + shift[c] * a + 0.5f);
    const auto seen = Mean(kWidth / 2, kHeight / 2 - 30);
    EXPECT_TRUE(ColourNear(seen, tinted, 3)) << seen[0] << "," << seen[1] << "," << seen[2] << " from " << clear[0]
                                             << "," << clear[1] << "," << clear[2];
    // Out of the water the next frame is clear again.
    Look(0, 0, 160, 0);
    Frames(1);
    EXPECT_EQ(View_Blend[3], 0);
    gl_cshiftpercent.value = 100;
}

// The tint covers the whole view at the widest field of view too: at 170 degrees the frustum
// reaches past 100 units at the tint's distance, where a quad of that half-width left the
// view's side columns untinted.
TEST_F(DisplayWorld, TheTintReachesTheEdgesOfAWideView)
{
    Start(Room());
    Look(0, 0, 48, 0);
    SCR_View.fov_x = 170;
    SCR_View.fov_y = SCR_VerticalFov(170, kWidth, kHeight);
    client_level.cshifts[CSHIFT_BONUS] = {255, 0, 0, 255};
    Frames(1);
    client_level.cshifts[CSHIFT_BONUS] = {};
    int untinted = 0;
    const gen::RgbImage frame = Capture();
    for (size_t i = 0; i + 2 < frame.rgb.size(); i += 3)
        untinted += !(frame.rgb[i] == 255 && frame.rgb[i + 1] == 0 && frame.rgb[i + 2] == 0);
    EXPECT_EQ(untinted, 0);
    Frames(1);
}

TEST_F(DisplayWorld, SpeedsLineCountsTheWorldPolygons)
{
    Start(Room());
    Look(0, 0, 48, 0);
    Cvar_SetFloat("r_speeds", 1);
    ConsoleCapture capture;
    Frames(1);
    Cvar_SetFloat("r_speeds", 0);
    const std::string line = capture.text();
    int ms = -1, wpoly = -1, epoly = -1;
    ASSERT_EQ(sscanf(line.c_str(), "%d ms %d wpoly %d epoly", &ms, &wpoly, &epoly), 3) << line;
    EXPECT_EQ(wpoly, R_WorldPolygonCount);
    EXPECT_GT(wpoly, 0);
    EXPECT_EQ(epoly, 0);
}

// ---- Liquids ----

// An 8 x 8 TGA image of one colour.
std::vector<unsigned char> SolidImage(int r, int g, int b)
{
    gen::RgbaImage image;
    image.width = image.height = 8;
    for (int i = 0; i < 64; ++i) image.rgba.insert(image.rgba.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
    return gen::Tga_Build(image);
}

// A pool of water 300 units wide on the room's floor, seen from straight above at a fixed real
// time: r_wateralpha mixes the water's texture with the floor under it.
TEST_F(DisplayWorld, WaterMixesWithTheFloorByItsAlpha)
{
    gl_subdivide_size.value = 128;
    Start(WaterRoom(), "water");
    Look(0, 0, 200, 0, 90);
    Host_RealTime = 1;
    Platform_SeedRandom(1);
    auto centre = [&](float alpha) {
        Cvar_SetFloat("r_wateralpha", alpha);
        Frames();
        return Mean(kWidth / 2, kHeight / 2);
    };
    const std::array<int, 3> floor = centre(0);
    const std::array<int, 3> water = centre(1);
    EXPECT_TRUE(ColourNear(water, {40, 200, 220}, 2));
    const std::array<int, 3> mix = centre(0.5f);
    EXPECT_TRUE(ColourNear(mix, {(floor[0] + 40) / 2, (floor[1] + 200) / 2, (floor[2] + 220) / 2}, 10));
    // Without alpha the floor under the water shows in its own colour.
    EXPECT_GT(floor[2], 3 * floor[0]);
    EXPECT_FALSE(ColourNear(floor, water, 40));
    ExpectGolden("world_water_half", 8, 1.0);
    // The chain is emptied by its drawing.
    EXPECT_EQ(R_WaterChain, nullptr);

    // Caustics on the floor under the water (multitexture only): a quarter-grey shiny texture
    // halves it, with gl_caustics 2 as with 1.
    tree.write("kv1/textures/quarter.tga", SolidImage(64, 64, 64));
    R_SetPassTextures({GL_LoadExternalTexture("textures/quarter", 0, 1), 0, 0, nullptr});
    GL_MultitextureAvailable = multitexture;
    for (float caustics : {1.0f, 2.0f}) {
        Cvar_SetFloat("gl_caustics", caustics);
        EXPECT_TRUE(ColourNear(centre(0), {floor[0] / 2, floor[1] / 2, floor[2] / 2}, 4)) << caustics;
    }
    Cvar_SetFloat("gl_caustics", 0);
    R_SetPassTextures({});
    Cvar_SetFloat("r_wateralpha", 1);
    Host_RealTime = 0;
}

// The water's top (all corners at z 64) with a texture vector along z of 1e20, offset so that
// its corners sit at 0: the loader accepts it, and the pieces keep coordinates of 6.4e21, whose
// ripple is still drawn, in the water's colour.
TEST_F(DisplayWorld, WaterWithTextureCoordinatesPastAnyIntegerStillDraws)
{
    gen::BspMap map = gen::Bsp_Build(WaterRoom());
    gen::BspTexinfo far{};
    far.vecs[0][0] = 1;
    far.vecs[1][2] = 1e20f;
    far.vecs[1][3] = -64 * 1e20f;
    far.miptex = static_cast<int>(std::find_if(map.textures.begin(), map.textures.end(),
                                               [](const gen::BspTexture& t) { return t.name == "*water"; }) -
                                  map.textures.begin());
    map.texinfo.push_back(far);
    int changed = 0;
    for (gen::BspFace& f : map.faces) {
        if (map.texinfo[f.texinfo].miptex != far.miptex) continue;
        bool top = true;
        for (int e = 0; e < f.edge_count; ++e) {
            const int edge = map.surfedges[f.first_edge + e];
            top = top && map.vertices[edge >= 0 ? map.edges[edge][0] : map.edges[-edge][1]][2] == 64;
        }
        if (!top) continue;
        f.texinfo = static_cast<int>(map.texinfo.size()) - 1;
        ++changed;
    }
    ASSERT_GT(changed, 0);
    Start(map, "water");
    Look(0, 0, 200, 0, 90);
    Host_RealTime = 1;
    Cvar_SetFloat("r_wateralpha", 1);
    Frames();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), {40, 200, 220}, 2));
    Host_RealTime = 0;
}

// The demo map's pool from inside room B at a fixed real time, in both drawing modes.
TEST_F(DisplayWorld, DemoPoolFromRoomB)
{
    ASSERT_TRUE(WriteDemo());
    gl_subdivide_size.value = 128;
    ASSERT_NE(StartDemo(), nullptr);
    Look(900, 100, 120, -90, 35);
    Host_RealTime = 2.5;
    for (bool multi : {true, false}) {
        GL_MultitextureAvailable = multi && multitexture;
        Platform_SeedRandom(3);
        Frames();
        ExpectGolden("world_demo_pool", 8, 1.0);
    }
    Host_RealTime = 0;
}

// ---- Texture scripts on world surfaces ----

void ParseScripts(const std::string& text)
{
    RScript_Clear();
    ConsoleCapture quiet;
    RScript_ParseText(text.data(), static_cast<int>(text.size()), "textures.txt");
}

// Level-0 uploads by texture number, passed on to OpenGL.
std::vector<int> uploaded_texnums;
int bound_for_upload = 0;
const TextureBackend counting_opengl = {
    [](int texnum) {
        bound_for_upload = texnum;
        TextureBackend_OpenGL.bind(texnum);
    },
    [](int level, int components, int width, int height, const unsigned char* rgba) {
        if (level == 0) uploaded_texnums.push_back(bound_for_upload);
        TextureBackend_OpenGL.image(level, components, width, height, rgba);
    },
    [](int min_filter, int mag_filter) { TextureBackend_OpenGL.filters(min_filter, mag_filter); },
};

// The room's far wall through its texture's script: each script's first stage on unit 0 with
// the wall's lightmap on unit 1, the stages after it drawn over it, and only in the multitexture
// mode (-nomtex draws the wall's own texture).
TEST_F(DisplayWorld, ScriptedWallsDrawThroughTheirStages)
{
    tree.write("kv1/textures/red.tga", SolidImage(255, 0, 0));
    tree.write("kv1/textures/green.tga", SolidImage(0, 255, 0));
    tree.write("kv1/textures/grey.tga", SolidImage(128, 128, 128));
    // The wall's lightmap is 104/255 (see RoomLitByItsLightmapsInBothModes).
    const std::array<int, 3> own = {200 * 104 / 255, 160 * 104 / 255, 120 * 104 / 255};
    const std::array<int, 3> red = {104, 0, 0}, green = {0, 104, 0};
    const struct {
        const char* script;
        std::array<int, 3> multitexture;
        float envmap;
    } cases[] = {
        {"wall { map textures/red }", red, 0},
        {"wall { }", own, 0},  // no keywords: its own texture
        {"wall { stage glow } glow { map textures/green }", green, 0},
        {"wall { map textures/red stage wall }", red, 0},  // names itself: cut, drawn once
        {"wall { map textures/red anim 0 }", red, 0},
        // No frame time: no animation, frame 0 shown.
        {"wall { map textures/red anim 2 textures/green textures/red set animtime 0 }", green, 0},
        // Bad scripts: the map still loads and draws.
        {"wall { map textures/red stage b } b { stage wall }", own, 0},  // b has no image of its own
        {"wall { map textures/red anim 30 textures/green }", green, 0},
        {"wall { map textures/red", red, 0},  // the file ends inside the block
        // The environment map multiplies by the shiny texture.
        {"wall { map textures/red set envmap 1 }", {52, 0, 0}, 1},
    };
    const int grey = GL_LoadExternalTexture("textures/grey", 0, 1);
    ASSERT_GT(grey, 0);
    R_SetPassTextures({grey, 0, 0, nullptr});
    Look(0, 0, 48, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ParseScripts(c.script);
        Mod_ResetForTests();
        R_MakeNoTexture();
        {
            ConsoleCapture quiet;
            Start(Room());
        }
        Cvar_SetFloat("gl_envmap", c.envmap);
        GL_MultitextureAvailable = multitexture;
        Frames();
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), c.multitexture, 8));
        GLboolean depth_writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        EXPECT_EQ(depth_writes, GL_TRUE);
        if (c.script == cases[0].script) ExpectGolden("world_room_scripted", 8, 1.0);
        GL_MultitextureAvailable = false;
        Frames();
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), own, 8)) << "two-pass";
    }
    Cvar_SetFloat("gl_envmap", 0);
    R_SetPassTextures({});
    RScript_Clear();
}

// The renderer's start-up hands the passes what the 2D and particle start-ups loaded: with a
// geo-caustics image of quarter grey the ripple pass halves every world surface (twice the
// product), and gl_geocaustics 0 takes the pass away.
// The brush loader prepares each texture's script, and preparing one loads its grass model: a
// model load inside the map's, which took the loader's model record and file buffer for its own.
// An alias grass model and a brush one: the map loads whole and its wall keeps the script.
TEST_F(DisplayWorld, WallScriptsGrassModelLoadsInsideTheMapsLoad)
{
    const gen::Bytes cube = gen::Alias_Build(gen::Alias_Cube());
    tree.write("kv1/progs/grass.mdl", std::vector<unsigned char>(cube.begin(), cube.end()));
    tree.write("kv1/maps/b_grass.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(64, 64, 64, 29))));
    for (const char* grass : {"progs/grass.mdl", "maps/b_grass.bsp"}) {
        SCOPED_TRACE(grass);
        ParseScripts(std::string("wall { grass ") + grass + " 0.5 }");
        Mod_ResetForTests();
        R_MakeNoTexture();
        Model* world = Start(Room());
        ASSERT_EQ(std::string(world->name), "maps/room.bsp");
        ASSERT_NE(world->textures, nullptr);
        const BrushTexture* wall = FarWall(world)->texinfo->texture;
        EXPECT_STREQ(wall->name, "wall");
        ASSERT_EQ(wall->rscript, 1);
        EXPECT_EQ(texture_scripts[1].grass_flag, 1);
        ASSERT_NE(texture_scripts[1].grass_model, nullptr);
        EXPECT_STREQ(texture_scripts[1].grass_model->name, grass);
        EXPECT_EQ(world->numsurfaces, gen::Bsp_Build(Room()).faces.size());
        Look(0, 0, 48, 0);
        Frames();
    }
    RScript_Clear();
}

TEST_F(DisplayWorld, StartUpHandsThePassesTheirTextures)
{
    tree.write("kv1/textures/marvolen_geodetail.tga", SolidImage(64, 64, 64));
    {
        ConsoleCapture quiet;
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        R_Startup();
    }
    ASSERT_GT(Particle_GeoDetailTexture, 0);
    EXPECT_EQ(R_PassTextures().geocaustics, Particle_GeoDetailTexture);
    EXPECT_EQ(R_PassTextures().detail, Particle_DetailTexture);
    EXPECT_EQ(R_PassTextures().grass, Particle_GrassModel);
    for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
    Start(Room());
    Look(0, 0, 48, 0);
    const std::array<int, 3> wall = {200 * 104 / 255, 160 * 104 / 255, 120 * 104 / 255};
    const std::array<int, 3> halved = {wall[0] / 2, wall[1] / 2, wall[2] / 2};
    for (bool multi : {true, false}) {
        GL_MultitextureAvailable = multi && multitexture;
        Cvar_SetFloat("gl_geocaustics", 1);
        Frames();
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), multi ? halved : wall, 8)) << multi;
        Cvar_SetFloat("gl_geocaustics", 0);
        Frames();
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2 - 30), wall, 8)) << multi;
    }
    R_SetPassTextures({});
}

// The demo map loaded twice with scripts for its wall, floor and step: each script image goes up
// once, and the walls show them.
TEST_F(DisplayWorld, DemoMapScriptsUploadEachImageOnce)
{
    ASSERT_TRUE(WriteDemo());
    tree.write("kv1/textures/red.tga", SolidImage(255, 0, 0));
    tree.write("kv1/textures/green.tga", SolidImage(0, 255, 0));
    tree.write("kv1/textures/blue.tga", SolidImage(0, 0, 255));
    ParseScripts("wall { map textures/red } floor { map textures/green } step { map textures/blue }");
    GL_SetTextureBackend(&counting_opengl);
    // The sky keeps the layer numbers an earlier test's texture manager gave it and uploads into
    // them at every load: keep this test's numbers clear of them.
    for (int i = 0; i < 256; ++i) GL_AllocateTextureNumber();
    uploaded_texnums.clear();
    for (int load = 0; load < 2; ++load) ASSERT_NE(StartDemo(), nullptr);
    for (int slot = 1; slot <= 3; ++slot) {
        const int texnum = texture_scripts[slot].main_texture;
        ASSERT_GT(texnum, 0) << texture_scripts[slot].name;
        EXPECT_EQ(std::count(uploaded_texnums.begin(), uploaded_texnums.end(), texnum), 1)
            << texture_scripts[slot].name;
    }
    GL_MultitextureAvailable = multitexture;
    // Facing the first room's end wall with a step before it.
    Look(-200, 0, 47, 180);
    Frames();
    ExpectGolden("world_demo_scripted", 8, 1.0);
    // The demo's light saturates each image.
    EXPECT_TRUE(ColourNear(Probe(160, 60), {255, 0, 0}, 8));   // end wall
    EXPECT_TRUE(ColourNear(Probe(60, 200), {0, 0, 255}, 8));   // step
    EXPECT_TRUE(ColourNear(Probe(240, 220), {0, 255, 0}, 8));  // floor
    RScript_Clear();
}

}  // namespace

namespace {

// Every test map fits between x = -30000 and 30000.
gen::BspPlane XPlane(float x) { return {{1, 0, 0}, x, 0}; }

struct WorldWalks {
    std::vector<std::uint8_t> frame;
    std::vector<long> leaves;  // of the static entity's fragments
    bool top_in_tree;
};

}  // namespace

// A map may hang its world below a chain of nodes as long as child numbers reach. Drawing and a
// static entity's fragments go down all of it and find what they find without it.
TEST_F(DisplayWorld, WalksDownTheLongestChainOfNodes)
{
    const gen::BspMap plain = gen::Bsp_Build(Room());
    gen::BspMap deep = plain;
    gen::Bsp_ChainNodes(deep, gen::kMaxChainNodes - static_cast<int>(deep.nodes.size()),
                        [](int) { return XPlane(-30000); }, 0);
    const auto walk = [&](const gen::BspMap& map, const std::string& name) {
        Model* world = Start(map, name);
        WorldWalks seen;
        Look(0, 0, 48, 0);
        Frames();
        seen.frame = Capture().rgb;
        FreeEveryEfrag();
        Model box = CubeModel(40);
        ClientEntity torch{};
        torch.model = &box;
        // Across the step's corner.
        torch.origin[0] = 100;
        torch.origin[1] = -100;
        torch.origin[2] = 24;
        R_LinkStaticEntity(&torch);
        for (Efrag* ef = torch.efrag; ef; ef = ef->entnext)
            seen.leaves.push_back(static_cast<ModelLeaf*>(ef->leaf) - world->leafs);
        // The chain's nodes put the whole box on one side: the split is in the room's tree.
        seen.top_in_tree = torch.topnode && torch.topnode != world->nodes;
        R_ClearEntityEfrags(&torch);
        return seen;
    };
    const WorldWalks want = walk(plain, "room");
    ASSERT_EQ(Mod_FindAndLoad("maps/room.bsp", 1)->numnodes, static_cast<int>(plain.nodes.size()));
    const WorldWalks got = walk(deep, "chain");
    ASSERT_EQ(client_level.worldmodel->numnodes, gen::kMaxChainNodes);
    EXPECT_TRUE(got.frame == want.frame);
    EXPECT_GT(want.leaves.size(), 1u);
    EXPECT_EQ(got.leaves, want.leaves);
    EXPECT_TRUE(got.top_in_tree);
}

// Without visibility a light marks by walking the tree, going down both sides of each plane it
// reaches across: a map can make every level of a chain fork so. The surfaces marked are the
// room's, as without the chain.
TEST_F(DisplayWorld, LightMarksDownAChainOfForks)
{
    gen::MapDesc desc = Room();
    desc.no_visibility = true;
    const gen::BspMap plain = gen::Bsp_Build(desc);
    gen::BspMap deep = plain;
    // Every fork's plane lies within the light's radius.
    gen::Bsp_ChainNodes(deep, (gen::kMaxChainNodes - static_cast<int>(deep.nodes.size())) / 2,
                        [](int level) { return XPlane(-250.0f - static_cast<float>(level % 64)); }, 0, true);
    const auto marks = [&](const gen::BspMap& map, const std::string& name) {
        Model* world = Start(map, name);
        ++R_FrameCount;
        Light(3, -200, 0, 72, 200);
        R_MarkDynamicLights();
        client_dlights[3] = {};
        std::vector<int> marked;
        for (int i = 0; i < world->numsurfaces; ++i)
            if (world->surfaces[i].dlightframe == R_FrameCount) marked.push_back(world->surfaces[i].dlightbits);
            else marked.push_back(0);
        return marked;
    };
    const std::vector<int> want = marks(plain, "room");
    EXPECT_NE(std::count(want.begin(), want.end(), 1 << 3), 0);
    EXPECT_EQ(marks(deep, "forks"), want);
}

// Once the pool has run out during an entity's split nothing frees an efrag before the split
// ends: the entity keeps the leaves it got, with one word, and the rest of its leaves (here a
// chain giving its box some 16,000) are not walked at all.
TEST_F(DisplayWorld, AnEntityRefusedAnEfragStopsItsSplitThere)
{
    gen::BspMap deep = gen::Bsp_Build(Room());
    const int open_leaf = gen::Bsp_PointLeaf(deep, 0, {0, 0, 48});
    gen::Bsp_ChainNodes(deep, (gen::kMaxChainNodes - static_cast<int>(deep.nodes.size())) / 2,
                        [](int) { return XPlane(-30000); }, 0, true, open_leaf);
    Model* world = Start(deep, "forks");
    FreeEveryEfrag();
    Model box = CubeModel(100000);
    ClientEntity first{}, second{};
    first.model = second.model = &box;
    const auto refusals = [](const std::string& text) {
        int count = 0;
        for (size_t at = text.find("Too many efrags!\n"); at != std::string::npos; at = text.find("Too many efrags!\n", at + 1))
            ++count;
        return count;
    };
    ConsoleCapture capture;
    R_LinkStaticEntity(&first);
    int linked = 0;
    for (Efrag* ef = first.efrag; ef; ef = ef->entnext) ++linked;
    EXPECT_EQ(linked, CL_MAX_EFRAGS);
    EXPECT_EQ(refusals(capture.text()), 1);
    capture.clear();
    R_LinkStaticEntity(&second);
    EXPECT_EQ(second.efrag, nullptr);
    EXPECT_EQ(second.topnode, world->nodes);
    EXPECT_EQ(refusals(capture.text()), 1);
    R_ClearEntityEfrags(&first);
    EXPECT_EQ(world->leafs[open_leaf].efrags, nullptr);
}

// A script's grass can be a brush model, which the level's model list does not hold: the map's
// start gave its surfaces no place in the lightmaps. Drawn as grass all over the far wall, it
// leaves the texels of the world's surface at the start of the first block as the map built them.
TEST_F(DisplayWorld, GrassOfABrushModelLeavesTheWorldsLightmapsAlone)
{
    tree.write("kv1/maps/b_grass.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(64, 64, 64, 29))));
    ParseScripts("wall { grass maps/b_grass.bsp -1 }");
    Mod_ResetForTests();
    R_MakeNoTexture();
    Model* world = Start(Room());
    ModelSurface* first = nullptr;
    for (int i = 0; i < world->numsurfaces && !first; ++i) {
        ModelSurface* s = world->surfaces + i;
        if (!(s->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) && s->lightmaptexturenum == 0 && s->light_s == 0 &&
            s->light_t == 0)
            first = s;
    }
    ASSERT_NE(first, nullptr);
    Look(0, 0, 48, 0);
    Frames(3);
    const std::vector<uint8_t> want = BuiltLightmap(world, first);
    const uint8_t* block = R_LightmapTexels(0);
    const int row_bytes = ((first->extents[0] >> 4) + 1) * 4;
    for (int t = 0; t <= first->extents[1] >> 4; ++t)
        EXPECT_TRUE(std::equal(block + t * LIGHTMAP_BLOCK_SIZE * 4, block + t * LIGHTMAP_BLOCK_SIZE * 4 + row_bytes,
                               want.begin() + t * LIGHTMAP_BLOCK_SIZE * 4))
            << "row " << t;
    RScript_Clear();
}
