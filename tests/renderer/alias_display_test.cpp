// Alias entities on Mesa: a generated cube in a generated room, lit by the room's light and by
// dynamic lights, with its shadow, its blended frames, both model generations and the held model;
// the shading table and the pass order without drawing.
#include "renderer/gl_ralias.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"

#include "client/chase.h"
#include "client/cl_hud.h"
#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_texupload.h"
#include "tests/renderer/scene_fixture.h"
#include "tests/support/engine.h"
#include "tests/support/gl.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"
#include "tools/lib/bsp.h"
#include "tools/lib/images.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::array<int, 3> kCubeColour = {200, 120, 40};

uint32_t Rgba(int r, int g, int b) { return 0xFF000000u | static_cast<uint32_t>(b << 16 | g << 8 | r); }

class DisplayAlias : public DisplayScene {
protected:
    void SetUp() override
    {
        DisplayScene::SetUp();
        // Every other index its own colour, so that a translated index shows as another colour.
        for (int i = 0; i < 255; ++i)
            if (i != kWallIndex && i != kFloorIndex && i != kCeilingIndex)
                VID_PaletteTable[i] = Rgba(i, (i * 3) & 255, 255 - i);
        VID_PaletteTable[255] = 0;  // transparent, as in every palette
        Colour(gen::kCubeSkinIndex, kCubeColour[0], kCubeColour[1], kCubeColour[2]);
        for (auto& light : client_dlights) light = {};
        saved_realtime = Host_RealTime;
        Host_RealTime = 100;
        client_num_visible_entities = 0;
    }
    void TearDown() override
    {
        client_num_visible_entities = 0;
        for (ClientEntity& e : client_entities) e = {};
        glDepthRange(0, 1);
        Host_RealTime = saved_realtime;
        DisplayScene::TearDown();
    }

    // The 512 x 512 x 256 room ("box.bsp") lit at 64, with what `more` adds to it, and the
    // cube models.
    Model* Start(bool lit = true, void (*more)(gen::MapDesc&) = nullptr)
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
        desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                         SolidTexture("ceiling", kCeilingIndex)};
        desc.light = 64;
        if (more) more(desc);
        tree.write("kv1/maps/box.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
        tree.write("kv1/progs/cube.mdl", gen::Alias_Build(gen::Alias_Cube()));
        gen::RgbaImage skin = gen::Image_Pattern(64, 64, 1);
        for (size_t i = 0; i < skin.rgba.size(); i += 4) {
            skin.rgba[i] = 40, skin.rgba[i + 1] = 160, skin.rgba[i + 2] = 220, skin.rgba[i + 3] = 255;
        }
        tree.write("kv1/progs/cube2_skin.tga", gen::Tga_Build(skin));
        tree.write("kv1/progs/cube2.mdl", gen::Alias2_Build(gen::Alias2_Cube("progs/cube2_skin.tga")));
        client_level = {};
        Model* world = Mod_FindAndLoad("maps/box.bsp", 1);
        if (!lit) world->lightdata = nullptr;
        client_level.worldmodel = world;
        client_level.model_precache[1] = world;
        client_level.time = 10;
        client_level.stats[STAT_HEALTH] = 100;
        R_BeginMap();
        return world;
    }
    static Model* Cube(const char* name = "progs/cube.mdl")
    {
        ConsoleCapture quiet;
        return Mod_FindAndLoad(name, 1);
    }

    // Frames of the view with these entities (the lightmaps go up at the first; the entity's
    // light settles over a few).
    static void Frames(std::initializer_list<ClientEntity*> entities, int count = 8)
    {
        for (int i = 0; i < count; ++i) {
            client_num_visible_entities = 0;
            for (ClientEntity* e : entities) client_visible_entities[client_num_visible_entities++] = e;
            R_RenderView();
        }
        client_num_visible_entities = 0;
    }

    // What a face of normal index 0 shows for a skin colour: colour x shade x light, the light
    // being what R_SampleLightAt gives at the origin, scaled as the entity drawing scales it.
    static std::array<int, 3> Lit(const std::array<int, 3>& skin, const float* origin, float yaw, float factor = 1)
    {
        R_SampleLightAt(origin);
        R_AliasShading = R_ShadingForYaw(yaw);
        const float shade = R_AliasVertexShade(0, 0, 1) * factor;
        std::array<int, 3> out{};
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<int>(skin[c] * std::min(1.0f, shade * R_SampledLight[c] * 0.005f));
        return out;
    }

    static ClientEntity Entity(Model* model, float x, float y, float z, float yaw = 0)
    {
        ClientEntity e{};
        e.model = model;
        e.origin[0] = x, e.origin[1] = y, e.origin[2] = z;
        e.angles[1] = yaw;
        e.alpha = 1;
        e.scale = 1;
        e.colormap = nullptr;
        return e;
    }

    // The player (entity 1) holding the model at that place, turned to face the view.
    static void Hold(Model* model, float x, float y)
    {
        client_level.viewentity = 1;
        client_entities[1].alpha = 1;
        client_entities[1].scale = 1;
        client_level.viewent = Entity(model, x, y, 0, 180);
    }

    double saved_realtime = 0;
};

TEST_F(DisplayAlias, CubeShowsItsSkinTimesTheLight)
{
    Start();
    Model* cube = Cube();
    ASSERT_EQ(cube->type, mod_alias);
    ClientEntity e = Entity(cube, 100, 0, 0, 180);
    Look(0, 0, 16, 0);
    Cvar_SetFloat("r_shadows", 0);
    Frames({&e});
    // The face at x = 84 turned towards the view, in the middle of the view.
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), Lit(kCubeColour, e.origin, 180), 10));
    ExpectGolden("alias_cube", 8, 1.0);
    EXPECT_EQ(R_AliasPolygonCount, 12);
}

TEST_F(DisplayAlias, ShadowOnTheFloorUnderAFloatingCube)
{
    Start();
    Model* cube = Cube();
    // 30 units above the floor: the shadow's alpha is 1 - 30 / 60, or a quarter of the light sum
    // when that is less (softshadow).
    ClientEntity e = Entity(cube, 100, 0, 30);
    Look(0, 0, 20, 0, 12);
    const int floor_y = 118;  // the floor at (100, 0, 0), under the cube
    Cvar_SetFloat("r_shadows", 0);
    Frames({&e});
    const auto bare = Mean(kWidth / 2, floor_y);
    struct Case {
        float soft;
        bool noshadow;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{0, true}}) {
        Cvar_SetFloat("r_shadows", 1);
        Cvar_SetFloat("softshadow", c.soft);
        cube->noshadow = c.noshadow;
        Frames({&e});
        const float sum = e.light_color[0] + e.light_color[1] + e.light_color[2];
        const float alpha = c.noshadow ? 0 : c.soft != 0 ? std::min(0.5f, sum * 0.25f) : 0.5f;
        // The cube's top and bottom both flatten onto its footprint: two layers of the shadow.
        const auto shaded = Mean(kWidth / 2, floor_y);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(shaded[ch], bare[ch] * (1 - alpha) * (1 - alpha), 3) << "softshadow " << c.soft << " noshadow " << c.noshadow;
        if (c.soft == 0 && !c.noshadow) ExpectGolden("alias_cube_shadow", 8, 1.0);
    }
    cube->noshadow = 0;
}

TEST_F(DisplayAlias, FramesBlendOverTheirInterval)
{
    Start();
    Model* cube = Cube();
    ClientEntity e = Entity(cube, 100, 0, 0);
    Look(0, 0, 16, 0);
    Cvar_SetFloat("r_shadows", 0);
    // The first row from the top where the cube shows in the middle column: its skin has far less
    // blue than red, the wall over half as much.
    auto top_row = [] {
        for (int y = 0; y < kHeight / 2; ++y) {
            const auto p = Probe(kWidth / 2, y);
            if (p[2] * 2 < p[0]) return y;
        }
        return -1;
    };
    // The view's projection of a height on the face at x = 84.
    auto row_of = [](float z) { return kHeight / 2 - (z - 16) / 84 * (kWidth / 2); };
    Frames({&e}, 2);
    EXPECT_NEAR(top_row(), row_of(32), 2);
    e.frame = 1;
    struct Step {
        double after;
        float slowmo;
        float height;
    };
    const double start = Host_RealTime;
    Frames({&e}, 1);
    EXPECT_NEAR(top_row(), row_of(32), 2) << "a new pose starts at the old one";
    for (const Step s : {Step{0.05, 1, 48}, Step{0.1, 1, 64}, Step{0.2, 1, 64}, Step{0.1, 0.5f, 48}}) {
        slowmo.value = s.slowmo;
        Host_RealTime = start + s.after;
        Frames({&e}, 1);
        EXPECT_NEAR(top_row(), row_of(s.height), 2) << "after " << s.after << " slowmo " << s.slowmo;
    }
    slowmo.value = 1;
    client_level.paused = 1;
    Host_RealTime = start;
    Frames({&e}, 1);
    EXPECT_NEAR(top_row(), row_of(64), 2) << "paused shows the current pose";
}

TEST_F(DisplayAlias, SecondGenerationShowsItsSkinTimesAmbientAndLight)
{
    Start();
    Model* cube = Cube("progs/cube2.mdl");
    ASSERT_EQ(cube->subtype, 2);
    ClientEntity e = Entity(cube, 100, 0, 0, 180);
    Look(0, 0, 16, 0);
    Cvar_SetFloat("r_shadows", 0);
    Cvar_SetFloat("r_ambient2", 0.5f);
    Frames({&e});
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), Lit({40, 160, 220}, e.origin, 180, 0.5f), 10));
}

// A door whose texture is all fullbright, nearer than a second-generation model drawn without a
// shadow: the door's fullbright layer is its own colour whatever was drawn before it.
TEST_F(DisplayAlias, SecondGenerationLeavesTheColourWhiteForWhatFollows)
{
    // A door (*1) on the far wall whose texture is all fullbright.
    Start(true, [](gen::MapDesc& desc) {
        desc.textures.push_back(SolidTexture("door", 240));
        gen::Map_AddBrushModel(desc, {200, -40, 0}, {216, 40, 112}, "door");
    });
    Model* cube = Cube("progs/cube2.mdl");
    ClientEntity door = Entity(Mod_FindAndLoad("*1", 1), 0, 0, 0);
    ClientEntity far = Entity(cube, 240, 120, 0);
    Look(-100, 0, 48, 0);
    // Dim enough that its last vertex is far from white.
    Cvar_SetFloat("r_ambient2", 0.5f);
    const struct {
        const char* what;
        float shadows;
    } cases[] = {{"r_shadows 0", 0}, {"a model without a shadow", 1}};
    Frames({&door});
    const auto alone = Mean(kWidth / 2, kHeight / 2);
    for (const auto& c : cases) {
        Cvar_SetFloat("r_shadows", c.shadows);
        cube->noshadow = c.shadows != 0;
        Frames({&far, &door});
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), alone, 3)) << c.what;
    }
    cube->noshadow = 0;
    Cvar_SetFloat("r_ambient2", 3);
}

TEST(AliasShading, TableAndTheRowsOfAYaw)
{
    const float authored[6] = {1.23f, 1.30f, 1.47f, 1.35f, 1.56f, 1.71f};
    for (int n = 0; n < 6; ++n) EXPECT_FLOAT_EQ(R_ShadeDot(0, n), authored[n]);
    for (int row = 0; row < SHADEDOT_ROWS; ++row)
        for (int n = 0; n < SHADEDOT_COLUMNS; ++n) {
            EXPECT_GE(R_ShadeDot(row, n), 0.70f);
            EXPECT_LE(R_ShadeDot(row, n), 1.99f);
        }
    const struct {
        float yaw;
        int row, next_row;
        float fraction;
    } cases[] = {{0, 0, 0, 0}, {11.25f, 1, 0, 0.5f}, {22.5f, 1, 1, 0}, {-11.25f, 0, 15, 0.5f},
                 {370, 1, 0, 1 - 10 / 22.5f}, {359, 0, 15, 1 / 22.5f}, {1e30f, -1, -1, -1}, {NAN, -1, -1, -1}};
    for (const auto& c : cases) {
        const AliasShading s = R_ShadingForYaw(c.yaw);
        EXPECT_GE(s.row, 0);
        EXPECT_LT(s.row, 16);
        EXPECT_GE(s.next_row, 0);
        EXPECT_LT(s.next_row, 16);
        if (c.row < 0) continue;  // a yaw past any turn count: any rows, but rows
        EXPECT_EQ(s.row, c.row) << c.yaw;
        EXPECT_EQ(s.next_row, c.next_row) << c.yaw;
        EXPECT_NEAR(s.fraction, c.fraction, 1e-4) << c.yaw;
    }
}

TEST_F(DisplayAlias, PassesDrawFarthestFirstAndNeverAtTheViewOrigin)
{
    Start();
    Look(0, 0, 16, 0);
    R_BeginFrame();
    // Picture models go to the HUD table in the order the pass reaches them.
    Model pictures[4]{};
    ClientEntity entities[4];
    const float origins[4][3] = {{100, 0, 16}, {0, 0, 16}, {0, 100, 16}, {200, 0, 16}};
    for (int i = 0; i < 4; ++i) {
        pictures[i].type = mod_picture;
        snprintf(pictures[i].name, sizeof(pictures[i].name), "pics/e%d.lmp", i);
        entities[i] = Entity(&pictures[i], origins[i][0], origins[i][1], origins[i][2]);
        client_visible_entities[i] = &entities[i];
    }
    client_num_visible_entities = 4;
    R_PrepareVisibleEntities();
    entities[3].leaf_contents = CONTENTS_WATER;
    R_DrawEntityPass(0);
    R_DrawEntityPass(1);
    std::vector<std::string> order;
    for (const HudPicture& p : hud_pictures)
        if (p.inuse) order.push_back(p.picture);
    // Equal distances keep the list's order; the liquid pass comes after; the one at the view
    // origin is never drawn.
    EXPECT_EQ(order, (std::vector<std::string>{"pics/e0.lmp", "pics/e2.lmp", "pics/e3.lmp"}));
    EXPECT_EQ(entities[1].drawn, 0);
    Hud_Clear();
    client_num_visible_entities = 0;
}

// The player's body seen from inside is added to the list by every view; in the chase view the
// relink has listed it already. Whatever the list holds twice is drawn once a view.
TEST_F(DisplayAlias, AnEntityListedTwiceIsDrawnOnce)
{
    Start();
    Model* cube = Cube();
    Look(0, 0, 16, 0);
    Cvar_SetFloat("r_shadows", 0);
    client_level.viewentity = 1;
    ClientEntity& player = client_entities[1];
    player = Entity(cube, 100, 0, 0, 180);
    player.alpha = 0.5f;
    firstperson.value = 1;
    // Once a view, until its light has settled.
    for (int i = 0; i < 12; ++i) {
        client_num_visible_entities = 0;
        R_RenderView();
    }
    const auto once = Mean(kWidth / 2, kHeight / 2);
    EXPECT_EQ(R_AliasPolygonCount, 12);
    // The chase view's list, and views that follow one another without a relink (timerefresh).
    const struct {
        const char* what;
        int listed, views;
    } cases[] = {{"listed by the relink too", 1, 1}, {"third view without a relink", 0, 3}};
    for (const auto& c : cases) {
        client_num_visible_entities = 0;
        for (int i = 0; i < c.listed; ++i) client_visible_entities[client_num_visible_entities++] = &player;
        for (int v = 0; v < c.views; ++v) R_RenderView();
        EXPECT_EQ(R_AliasPolygonCount, 12) << c.what;
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), once, 2)) << c.what;
    }
    firstperson.value = 0;
    client_num_visible_entities = 0;
}

TEST_F(DisplayAlias, PreparationClampsAlphaAndScaleAndLeavesThePitch)
{
    Start();
    Model* cube = Cube();
    client_level.viewentity = 1;
    ClientEntity& player = client_entities[1];
    player = Entity(cube, 50, 0, 0);
    player.angles[0] = 30;
    const struct {
        float alpha, scale, alpha_after, scale_after;
    } cases[] = {{0, 0, 1, 1}, {1.5f, 5, 1, 1}, {0.5f, 4, 0.5f, 4}, {-1, -1, 1, 1}};
    for (const auto& c : cases) {
        player.alpha = c.alpha;
        player.scale = c.scale;
        client_visible_entities[0] = &player;
        client_num_visible_entities = 1;
        // Once for the view and once for each of two mirrors.
        for (int view = 0; view < 3; ++view) R_PrepareVisibleEntities();
        EXPECT_EQ(player.alpha, c.alpha_after);
        EXPECT_EQ(player.scale, c.scale_after);
    }
    EXPECT_EQ(player.angles[0], 30);
    // The drawn transform leans by a third of the pitch, however many views prepared it.
    player.scale = 1;
    float drawn[16], expected[16];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    R_PlaceEntity(&player, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, drawn);
    glLoadIdentity();
    glTranslatef(50, 0, 0);
    glRotatef(-9, 0, 1, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, expected);
    glLoadIdentity();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(drawn[i], expected[i], 1e-5) << i;
    client_num_visible_entities = 0;
}

TEST_F(DisplayAlias, SmoothedTransformGlidesAndSnaps)
{
    Start();
    Model* cube = Cube();
    ClientEntity e = Entity(cube, 0, 0, 0);
    // Where the smoothed transform puts the entity at a time, and its yaw.
    auto placed = [&](double time, float* yaw) {
        Host_RealTime = time;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        R_TransformForEntity(&e, 0);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glLoadIdentity();
        if (yaw) *yaw = static_cast<float>(std::atan2(m[1], m[0]) * 180 / M_PI);
        return m[12];
    };
    const struct {
        double time;
        float x, yaw, slowmo, expected_x, expected_yaw;
    } steps[] = {
        {100.0, 0, 350, 1, 0, -10},     // first seen: placed at once
        {100.0, 10, 10, 1, 0, -10},     // moved: starts from where it was
        {100.05, 10, 10, 1, 5, 0},      // half way; the turn goes through 0, not round
        {100.1, 10, 10, 1, 10, 10},
        {100.2, 20, 10, 0.5f, 10, 10},  // moved again
        {100.25, 20, 10, 0.5f, 12.5f, 10},
        {102.0, 30, 10, 1, 30, 10},     // after more than a second at rest: snaps
    };
    for (const auto& s : steps) {
        e.origin[0] = s.x;
        e.angles[1] = s.yaw;
        slowmo.value = s.slowmo;
        float yaw = 0;
        EXPECT_NEAR(placed(s.time, &yaw), s.expected_x, 1e-3) << "at " << s.time;
        EXPECT_NEAR(yaw, s.expected_yaw, 1e-2) << "at " << s.time;
    }
    slowmo.value = 1;
}

TEST_F(DisplayAlias, LightFromTheWorldAndTheDynamicLights)
{
    Start(false);
    Model* cube = Cube();
    ClientEntity e = Entity(cube, 100, 0, 0, 180);
    Look(0, 0, 16, 0);
    Cvar_SetFloat("r_shadows", 0);
    // Without light data the world gives 255, scaled by 0.005 and averaged with nothing yet.
    Frames({&e}, 1);
    for (float c : e.light_color) EXPECT_NEAR(c, 255 * 0.005f / 2, 1e-5);
    for (float& c : e.light_color) c = 0;
    client_dlights[3] = {{100, 50, 0}, 200, static_cast<float>(client_level.time + 1), 0, 0, 0, {1, 0, 0}};
    client_dlights[4] = {{100, 0, 0}, 200, static_cast<float>(client_level.time - 1), 0, 0, 0, {0, 1, 0}};
    Frames({&e}, 1);
    // Radius less distance from the live red light; the dead green one adds nothing.
    EXPECT_NEAR(e.light_color[0], (255 + 150) * 0.005f / 2, 1e-4);
    EXPECT_NEAR(e.light_color[1], 255 * 0.005f / 2, 1e-4);
    client_dlights[3] = client_dlights[4] = {};
    // A fullbright model is drawn in its skin's own colours.
    cube->fullbright = 1;
    Frames({&e}, 2);
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), kCubeColour, 3));
    cube->fullbright = 0;
}

// A glow's colour comes from the server as any finite float. A light of the largest colour, or
// two of opposite signs, would make the entity's smoothed light endless or no number, and it
// would stay so for as long as the entity lives (a torch: the whole level). The light stays a
// number, and once the glow is gone the entity is drawn as before it.
TEST_F(DisplayAlias, LightOfAnyGlowColourSettlesBackWhenTheGlowIsGone)
{
    Start();
    Model* cube = Cube();
    ClientEntity e = Entity(cube, 100, 0, 0, 180);
    Look(0, 0, 16, 0);
    Cvar_SetFloat("r_shadows", 0);
    Frames({&e}, 40);
    const auto before = Mean(kWidth / 2, kHeight / 2);
    const float before_light = e.light_color[0];
    const float big = std::numeric_limits<float>::max();
    for (const float second : {0.0f, -big}) {
        const float die = static_cast<float>(client_level.time + 1);
        client_dlights[3] = {{100, 50, 0}, 1024, die, 0, 0, 0, {big, big, big}};
        client_dlights[4] = {{100, -50, 0}, 1024, die, 0, 0, 0, {second, second, second}};
        Frames({&e}, 1);
        for (float c : e.light_color) EXPECT_TRUE(std::isfinite(c)) << second;
        client_dlights[3] = client_dlights[4] = {};
        Frames({&e}, 160);
        EXPECT_NEAR(e.light_color[0], before_light, 1e-3) << second;
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), before, 2)) << second;
    }
}

TEST_F(DisplayAlias, HeldModelInTheNearestDepthSliceOnlyWhenItShould)
{
    Start();
    Model* cube = Cube();
    Look(0, 0, 16, 0);
    // Beyond the far wall (x = 256): only the held model's depth slice brings it in front.
    Hold(cube, 300, 0);
    r_drawviewmodel.value = 0;
    Frames({}, 1);
    const auto wall = Mean(kWidth / 2, kHeight / 2);
    struct Case {
        const char* what;
        float drawviewmodel, chase;
        int items, health;
        bool drawn;
    };
    for (const Case c : {Case{"shown", 1, 0, 0, 100, true}, Case{"r_drawviewmodel 0", 0, 0, 0, 100, false},
                         Case{"chase_active", 1, 1, 0, 100, false}, Case{"invisible", 1, 0, 0x80000, 100, false},
                         Case{"dead", 1, 0, 0, 0, false}}) {
        r_drawviewmodel.value = c.drawviewmodel;
        chase_active.value = c.chase;
        client_level.items = c.items;
        client_level.stats[STAT_HEALTH] = c.health;
        Frames({}, 2);
        EXPECT_EQ(!ColourNear(Mean(kWidth / 2, kHeight / 2), wall, 6), c.drawn) << c.what;
        GLdouble range[2];
        glGetDoublev(GL_DEPTH_RANGE, range);
        EXPECT_EQ(range[0], 0) << c.what;
        EXPECT_EQ(range[1], 1) << c.what;
    }
    r_drawviewmodel.value = 1;
    chase_active.value = 0;
}

// With r_norefresh the view is cleared and nothing of the 3D view is drawn: the projection is
// still the 2D one of the last frame's overlays, in which the held model (at x, y 100) and the
// screen tint would land as flat shapes near the top left.
TEST_F(DisplayAlias, NoRefreshDrawsNeitherTheHeldModelNorTheTint)
{
    Start();
    Model* cube = Cube();
    Look(0, 0, 16, 0);
    Hold(cube, 100, 100);
    Frames({}, 1);
    Draw_Set2D();
    r_norefresh.value = 1;
    scr_brightness.value = 0.5f;
    Frames({}, 1);
    r_norefresh.value = 0;
    scr_brightness.value = 1;
    const gen::RgbImage frame = Capture();
    int drawn = 0;
    for (uint8_t c : frame.rgb) drawn += c != 0;
    EXPECT_EQ(drawn, 0);
}

TEST_F(DisplayAlias, BadFramesSkinsAndModelChangesDrawSafely)
{
    Start();
    gen::AliasModel tall = gen::Alias_Cube();
    while (tall.frames.size() < 10) tall.frames.push_back(tall.frames[tall.frames.size() % 2]);
    tree.write("kv1/progs/tall.mdl", gen::Alias_Build(tall));
    Model* ten = Cube("progs/tall.mdl");
    Model* two = Cube();
    ClientEntity e = Entity(ten, 100, 0, 0);
    Look(0, 0, 16, 0);
    e.frame = 9;
    Frames({&e}, 2);
    e.frame = 8;
    Frames({&e}, 1);  // now blending from pose 9 to pose 8 of the ten-pose model
    e.model = two;
    e.frame = 1;
    Frames({&e}, 2);
    {
        DeveloperScope developer;
        ConsoleCapture capture;
        e.frame = 99;
        e.skin = 5;
        Frames({&e}, 1);
        EXPECT_TRUE(capture.contains("GL_DrawAliasBlendedFrame: no such frame 99\n"));
    }
    // Frame 0 with skin 0: the cube as first drawn.
    Frames({&e}, 4);
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), Lit(kCubeColour, e.origin, 0), 10));
}

// The player-skin uploads, captured where the texture manager hands them to OpenGL.
struct SkinUpload {
    int texnum = 0, components = 0, width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
SkinUpload skin_upload;
int skin_bound = 0;
const TextureBackend skin_recorder = {
    [](int texnum) { skin_bound = texnum; },
    [](int, int components, int width, int height, const unsigned char* rgba) {
        skin_upload = {skin_bound, components, width, height,
                       std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(width) * height * 4)};
    },
    [](int, int) {},
};

TEST_F(DisplayAlias, PlayerSkinTranslatesTheColourRanges)
{
    Start();
    Model* cube = Cube();
    PlayerScore scores[2]{};
    client_level.scores = scores;
    client_level.maxclients = 2;
    client_entities[1] = Entity(cube, 0, 0, 0);
    GL_SetTextureBackend(&skin_recorder);
    // The skin's rows 0..15 hold 16 + column / 4 and rows 16..31 hold 96 + column / 4.
    auto expected_index = [](int colours, int source_row, int source_column) {
        const int top = colours & 0xF0, bottom = (colours & 15) << 4;
        const int i = source_column / 4;
        if (source_row < 16) return top < 128 ? top + i : top + 15 - i;
        if (source_row < 32) return bottom < 128 ? bottom + i : bottom + 15 - i;
        return gen::kCubeSkinIndex;
    };
    const struct {
        int colours;
        float max_size;
        int width, height;
    } cases[] = {{0x4C, 0, 512, 256}, {0x4F, 4096, 512, 256}, {0x4C, -3, 512, 256}, {0x4C, 100, 100, 100}};
    for (const auto& c : cases) {
        scores[0].colors = c.colours;
        gl_max_size.value = c.max_size;
        skin_upload = {};
        R_TranslateSkin(0);
        ASSERT_EQ(skin_upload.width, c.width) << c.max_size;
        ASSERT_EQ(skin_upload.height, c.height) << c.max_size;
        EXPECT_EQ(skin_upload.texnum, R_SkinTextureBase);
        EXPECT_EQ(skin_upload.components, 3);
        const int64_t step = 64 * 0x10000 / c.width;
        for (int row = 0; row < c.height; row += 7)
            for (int column = 0; column < c.width; column += 5) {
                const int source_row = row * 64 / c.height;
                const int source_column = static_cast<int>((step / 2 + column * step) >> 16);
                if (source_row == 0 && source_column == 0) continue;  // the corner's index 255
                const uint32_t want = VID_PaletteTable[expected_index(c.colours, source_row, source_column)];
                uint32_t got;
                std::memcpy(&got, &skin_upload.rgba[(static_cast<size_t>(row) * c.width + column) * 4], 4);
                ASSERT_EQ(got, want) << "colours " << c.colours << " row " << row << " column " << column;
            }
    }
    // A skin the model lacks: the message, and skin 0.
    gl_max_size.value = 0;
    client_entities[1].skin = 5;
    {
        ConsoleCapture capture;
        skin_upload = {};
        R_TranslateSkin(0);
        EXPECT_TRUE(capture.contains("(0): Invalid player skin #5\n"));
        EXPECT_EQ(skin_upload.width, 512);
    }
    // Slots beyond the players, or a player without a first-generation model: nothing.
    for (int slot : {-1, 2, 16, 1000}) {
        skin_upload = {};
        R_TranslateSkin(slot);
        EXPECT_EQ(skin_upload.width, 0) << slot;
    }
    GL_SetTextureBackend(&TextureBackend_OpenGL);
    client_level.scores = nullptr;
}

TEST_F(DisplayAlias, PlayerSkinWhosePixelCountIsNotAMultipleOfFourIsFatal)
{
    Start();
    gen::AliasModel odd = gen::Alias_Cube();
    odd.skin_width = 3;
    odd.skin_height = 3;
    odd.skins = {{false, {}, {gen::Bytes(9, 7)}}};
    tree.write("kv1/progs/odd.mdl", gen::Alias_Build(odd));
    PlayerScore scores[1]{};
    client_level.scores = scores;
    client_level.maxclients = 1;
    client_entities[1] = Entity(Cube("progs/odd.mdl"), 0, 0, 0);
    EXPECT_EQ(ErrorOf([] { R_TranslateSkin(0); }), "Fatal: R_TranslateSkin: s&3");
    client_level.scores = nullptr;
}

// The demo game's crate (its player model) where it lands in the demo map, seen from above:
// what it adds to the view lies inside the projection of its box, and is lit.
TEST_F(DisplayAlias, DemoCrateStandsOnTheFloorInsideItsBox)
{
    ASSERT_TRUE(WriteDemo());
    client_level = {};
    Model* world = Mod_FindAndLoad("maps/start.bsp", 1);
    ASSERT_NE(world, nullptr);
    client_level.worldmodel = world;
    client_level.model_precache[1] = world;
    client_level.time = 10;
    R_BeginMap();
    Model* crate = Cube("progs/player.mdl");
    ASSERT_EQ(crate->type, mod_alias);
    // It falls from its spawn point (0, 100, 120) with its box's bottom at its origin.
    const float spawn[3] = {0, 100, 120}, below[3] = {0, 100, -1000};
    float floor_point[3], normal[3];
    ASSERT_LT(Chase_WorldTrace(spawn, below, floor_point, normal), 1);
    ClientEntity e = Entity(crate, floor_point[0], floor_point[1], floor_point[2]);
    // The model is well under a unit across: look down at it from just beyond the near plane.
    Look(floor_point[0] - 0.2f, floor_point[1], floor_point[2] + 5, 0, 90);
    Frames({}, 2);
    const gen::RgbImage bare = Capture();
    Frames({&e}, 4);
    const gen::RgbImage with = Capture();
    float projection[16], viewport_f[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_VIEWPORT, viewport_f);
    // The box's corners through the world's model-view and the projection, in window pixels.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        float p[4] = {0, 0, 0, 1};
        for (int i = 0; i < 3; ++i) p[i] = e.origin[i] + ((corner >> i & 1) ? crate->maxs[i] : crate->mins[i]);
        float eye[4] = {}, clip[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) eye[r] += R_WorldMatrix[c * 4 + r] * p[c];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) clip[r] += projection[c * 4 + r] * eye[c];
        const float x = viewport_f[0] + (clip[0] / clip[3] + 1) / 2 * viewport_f[2];
        const float y = kHeight - (viewport_f[1] + (clip[1] / clip[3] + 1) / 2 * viewport_f[3]);
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    int changed = 0, outside = 0;
    std::array<long, 3> sum{};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = (static_cast<size_t>(y) * kWidth + x) * 3;
            if (std::memcmp(&bare.rgb[at], &with.rgb[at], 3) == 0) continue;
            ++changed;
            for (int c = 0; c < 3; ++c) sum[c] += with.rgb[at + c];
            if (x < left - 2 || x > right + 2 || y < top - 2 || y > bottom + 2) ++outside;
        }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(outside, 0) << "box " << left << ".." << right << " x " << top << ".." << bottom;
    EXPECT_GT((sum[0] + sum[1] + sum[2]) / std::max(changed, 1), 30) << "lit, not black";
}

}  // namespace
