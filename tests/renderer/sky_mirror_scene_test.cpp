// The sky and mirrors drawn through the whole scene on Mesa: the classic two layers over a sky
// ceiling, the six faces of a sky box, and a mirror wall reflecting a red pillar.
#include "renderer/gl_mirror.h"
#include "renderer/gl_sky.h"

#include "client/chase.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "particles/particles.h"
#include "renderer/gl_autofx.h"
#include "client/cl_main.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_screen.h"
#include "server/sv_main.h"
#include "tests/renderer/scene_fixture.h"

#include <GL/gl.h>

#include <cmath>

namespace {

constexpr int kPillarIndex = 50, kSkySolidIndex = 60, kSkyStripeIndex = 70, kMirrorIndex = 80;

// The map's 256 x 128 sky: the right half one colour, the left half transparent (index 0) but
// for stripes 16 texels wide.
gen::MapTextureDef SkyTexture()
{
    gen::MapTextureDef t = gen::Map_Texture("sky1", 256, 128);
    t.indices.resize(256 * 128);
    for (int row = 0; row < 128; row++)
        for (int col = 0; col < 256; col++)
            t.indices[row * 256 + col] = col >= 128 ? kSkySolidIndex : (col / 16) % 2 ? 0 : kSkyStripeIndex;
    return t;
}

class DisplaySkyMirror : public DisplayScene {
protected:
    void SetUp() override
    {
        DisplayScene::SetUp();
        Colour(kPillarIndex, 220, 40, 40);
        Colour(kSkySolidIndex, 40, 80, 200);
        Colour(kSkyStripeIndex, 250, 250, 250);
        Colour(kMirrorIndex, 90, 90, 160);
        Sky_SetBox("");
        Host_RealTime = 0;
        Cmd_AddCommand("loadsky", Sky_LoadSky_f);
        for (Cvar* v : {&r_autorain, &r_autosnow, &r_autolightday, &r_autozing})
            if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
    }
    void TearDown() override
    {
        Sky_SetBox("");
        // The layers' texture numbers die with this test's texture manager.
        Sky_ForgetLayerTextures();
        Particle_ClearAll();
        DisplayScene::TearDown();
    }
    static void Run(const char* line)
    {
        ConsoleCapture quiet;
        Cmd_ExecuteLine(line, CMD_SOURCE_LOCAL);
    }

    // A room whose far (+x) wall is a mirror, with a red pillar in front of it on the left. The
    // mirror is a slab filling its wall, so that only its front face is glass.
    static gen::MapDesc MirrorRoom()
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
        desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                         SolidTexture("ceiling", kCeilingIndex), SolidTexture("pillar", kPillarIndex),
                         SolidTexture("window02_1", kMirrorIndex)};
        desc.light = 64;
        gen::Map_AddBox(desc, {240, -256, 0}, {256, 256, 256}, "window02_1");
        gen::Map_AddBox(desc, {60, 50, 0}, {100, 90, 150}, "pillar");
        return desc;
    }
    // Two frames (the lightmaps' changed rows go up at the first draw that binds them).
    static void Frames(int count = 2)
    {
        for (int i = 0; i < count; ++i) R_RenderView();
    }
};

}  // namespace

TEST_F(DisplaySkyMirror, ClassicLayersOverASkyCeiling)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "sky1"});
    desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex), SkyTexture()};
    Start(desc, "sky");
    Look(0, 0, 48, 0, -90);
    Frames(1);
    ExpectGolden("sky_layers", 8, 1.0);
    // Where the front layer is clear the back layer's colour shows, elsewhere the stripes.
    int back = 0, stripe = 0;
    const gen::RgbImage frame = Capture();
    const auto near = [&](size_t i, int r, int g, int b) {
        return std::abs(frame.rgb[i] - r) <= 10 && std::abs(frame.rgb[i + 1] - g) <= 10 &&
               std::abs(frame.rgb[i + 2] - b) <= 10;
    };
    for (size_t i = 0; i + 2 < frame.rgb.size(); i += 3) {
        back += near(i, 40, 80, 200);
        stripe += near(i, 250, 250, 250);
    }
    const int pixels = kWidth * kHeight;
    EXPECT_GT(back, pixels / 5);
    EXPECT_GT(stripe, pixels / 5);
}

TEST_F(DisplaySkyMirror, LayersAtAScrollSpeedPastTheIntRange)
{
    // The layers' speeds are variables a server can stuff: a scroll past the int range still
    // draws both layers.
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "sky1"});
    desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex), SkyTexture()};
    Start(desc, "sky");
    Look(0, 0, 48, 0, -90);
    Host_RealTime = 100;
    for (Cvar* v : {&sv_skyvalue, &sv_skyspeedscale})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
    for (const char* speed : {"1000000000000000000000000000000", "-3000000000"}) {
        SCOPED_TRACE(speed);
        Cvar_Set("sv_skyvalue", speed);
        Cvar_Set("sv_skyspeedscale", speed);
        Frames(1);
        int back = 0, stripe = 0;
        const gen::RgbImage frame = Capture();
        for (size_t i = 0; i + 2 < frame.rgb.size(); i += 3) {
            back += frame.rgb[i] == 40 && frame.rgb[i + 1] == 80 && frame.rgb[i + 2] == 200;
            stripe += frame.rgb[i] == 250 && frame.rgb[i + 1] == 250 && frame.rgb[i + 2] == 250;
        }
        EXPECT_GT(back + stripe, kWidth * kHeight / 2);
    }
    Cvar_Set("sv_skyvalue", "1");
    Cvar_Set("sv_skyspeedscale", "2");
    Host_RealTime = 0;
}

TEST_F(DisplaySkyMirror, SkyBoxFacesAndWeatherWithoutSkyPolygons)
{
    const char* const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    const std::array<int, 3> colours[6] = {{220, 30, 30}, {30, 220, 30},  {30, 30, 220},
                                           {220, 220, 30}, {30, 220, 220}, {220, 30, 220}};
    for (int i = 0; i < 6; i++)
        tree.write(std::string("kv1/gfx/env/test") + suffixes[i] + ".tga",
                   SolidTga(colours[i][0], colours[i][1], colours[i][2]));
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"sky1", "sky1", "sky1"});
    desc.textures = {SkyTexture()};
    Start(desc, "skybox");
    Run("loadsky test");
    ASSERT_STREQ(Sky_CurrentBoxName(), "test");

    // Six views side by side in one frame: +x, -x, +y, -y, up and down, and the face each shows.
    const struct {
        float yaw, pitch;
        int face;
    } views[] = {{0, 0, 3}, {180, 0, 1}, {90, 0, 0}, {270, 0, 2}, {0, -90, 4}, {0, 90, 5}};
    Cvar_SetFloat("gl_clear", 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    constexpr int kTileWidth = kWidth / 3, kTileHeight = kHeight / 2;
    for (int i = 0; i < 6; i++) {
        Look(0, 0, 128, views[i].yaw, views[i].pitch);
        SCR_View.x = i % 3 * kTileWidth;
        SCR_View.y = i / 3 * kTileHeight;
        SCR_View.width = kTileWidth;
        SCR_View.height = kTileHeight;
        SCR_View.fov_y = 90;
        R_RenderView();
    }
    glViewport(0, 0, kWidth, kHeight);
    for (int i = 0; i < 6; i++) {
        const int x = i % 3 * kTileWidth, y = i / 3 * kTileHeight;
        // The centre and points near the tile's corners: no sky polygon covers the box.
        for (const auto& at : {std::pair{kTileWidth / 2, kTileHeight / 2}, std::pair{6, 6},
                               std::pair{kTileWidth - 6, kTileHeight - 6}})
            EXPECT_TRUE(ColourNear(Probe(x + at.first, y + at.second), colours[views[i].face], 8))
                << "view " << i << " at " << at.first << "," << at.second;
    }
    ExpectGolden("sky_box", 8, 1.0);

    // The sky surfaces still rain in box mode.
    Particle_ClearAll();
    Cvar_SetFloat("r_autorain", 100);
    Look(0, 0, 128, 0, -90);
    Frames(1);
    Cvar_SetFloat("r_autorain", 0);
    int drops = 0;
    for (const Particle* p = Particle_Active; p; p = p->next) drops += p->type == ParticleType_Rain;
    EXPECT_GT(drops, 100);
    EXPECT_TRUE(ColourNear(Probe(kWidth / 2, 8), colours[4], 8));
}

TEST_F(DisplaySkyMirror, MirrorReflectsThePillarBehindTheWall)
{
    Model* world = Start(MirrorRoom(), "mirror");
    Look(-150, 0, 64, 0);
    // The reflected pillar: about 550 units away, 50 to 90 to the left, 0 to 150 high.
    constexpr int kPillarX = 139, kPillarY = 117;
    // A part of the mirror showing only the reflected room.
    constexpr int kWallX = 200, kWallY = 110;

    Cvar_SetFloat("r_mirroralpha", 0);
    Frames();
    const std::array<int, 3> reflected = Mean(kPillarX, kPillarY);
    EXPECT_GT(reflected[0], reflected[1] + 40) << "the reflection shows the red pillar";

    Cvar_SetFloat("r_mirroralpha", 0.5f);
    Frames(1);
    ExpectGolden("mirror", 8, 1.0);
    // The glass at a third over the reflection.
    const std::array<int, 3> glass = {90, 90, 160};
    std::array<int, 3> blended;
    for (int c = 0; c < 3; c++) blended[c] = (reflected[c] * 2 + glass[c]) / 3;
    EXPECT_TRUE(ColourNear(Mean(kPillarX, kPillarY), blended, 12));

    // The pass leaves the true view for what is drawn after it.
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(R_ViewOrigin[k], SCR_View.vieworg[k]);
    EXPECT_FLOAT_EQ(R_ViewForward[0], 1);
    EXPECT_EQ(R_ViewLeaf, Mod_PointInLeaf(R_ViewOrigin, world));
    EXPECT_FLOAT_EQ(SCR_View.viewangles[1], 0);
    GLfloat range[2];
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0);
    EXPECT_FLOAT_EQ(range[1], 0.5f);
    GLint cull = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    EXPECT_EQ(cull, GL_FRONT);

    // At 1 the glass is an ordinary lightmapped wall, the depth range whole again.
    Cvar_SetFloat("r_mirroralpha", 1);
    Frames();
    EXPECT_TRUE(ColourNear(Mean(kWallX, kWallY), {90 * 104 / 255, 90 * 104 / 255, 160 * 104 / 255}, 8));
    EXPECT_EQ(R_MirrorChain, nullptr);
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[1], 1);
}

TEST_F(DisplaySkyMirror, TwoMirrorsDrawTheSceneThreeTimes)
{
    // Two pieces of glass, each on one side of the room's middle (where the builder cuts
    // faces), apart so that neither's planes cut the other, and seen from the side that hides
    // their narrow ends: two mirror faces in view.
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
    desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex), SolidTexture("ceiling", kCeilingIndex),
                     SolidTexture("window02_1", kMirrorIndex)};
    gen::Map_AddBox(desc, {240, 0, 0}, {256, 230, 256}, "window02_1");
    gen::Map_AddBox(desc, {-256, 240, 0}, {0, 256, 256}, "window02_1");
    Start(desc, "mirror2");
    Look(-150, 60, 64, 45);
    client_level.viewentity = 1;
    Cvar_SetFloat("r_mirroralpha", 0.5f);
    // The fog-zone fade steps once for each scene drawn.
    Cvar_SetFloat("zone_speed", 1);
    Cvar_SetFloat("zone_start", 1000);
    Cvar_SetFloat("zone_end", 3000);
    Cvar_SetFloat("gl_fogstart", 50);
    Cvar_SetFloat("gl_fogend", 800);
    Cvar_SetFloat("zone_enable", 1);
    const struct {
        float alpha;
        int scenes;
    } cases[] = {{0.5f, 3}, {1, 1}};
    for (const auto& c : cases) {
        Cvar_SetFloat("r_mirroralpha", c.alpha);
        for (int frame = 0; frame < 2; frame++) {
            const int scenes_before = R_FrameCount;
            const float fog_before = gl_fogstart.value;
            client_num_visible_entities = 0;
            R_RenderView();
            EXPECT_EQ(R_FrameCount - scenes_before, c.scenes) << "r_mirroralpha " << c.alpha;
            EXPECT_FLOAT_EQ(gl_fogstart.value - fog_before, c.scenes);
            // The player's body once for the first person view and once more for the mirrors.
            int player = 0;
            for (int i = 0; i < client_num_visible_entities; i++)
                player += client_visible_entities[i] == &client_entities[1];
            EXPECT_EQ(player, (firstperson.value != 0 ? 1 : 0) + (c.scenes > 1 ? 1 : 0));
        }
    }
    Cvar_SetFloat("zone_enable", 0);

    // Out of range, it is brought back before anything is drawn.
    const struct {
        float set, kept;
    } limits[] = {{2, 1}, {-1, 0}};
    for (const auto& limit : limits) {
        Cvar_SetFloat("r_mirroralpha", limit.set);
        R_RenderView();
        EXPECT_EQ(r_mirroralpha.value, limit.kept);
    }
}

TEST_F(DisplaySkyMirror, OddViewValuesDrawWithoutFault)
{
    Start(MirrorRoom(), "mirror");
    client_level.viewentity = 1;
    Cvar_SetFloat("r_mirroralpha", 0.5f);
    mod_lsig.value = 1;
    mod_focus.value = 1;
    const float inf = INFINITY, nan = NAN;
    const struct {
        float x, y, z, yaw, pitch, roll, fov_x, fov_y;
        int width, height;
    } cases[] = {
        {-150, 0, 64, inf, 0, 0, 90, 90, kWidth, kHeight},   {-150, 0, 64, nan, nan, nan, 90, 90, kWidth, kHeight},
        {-150, 0, 64, 0, 0, 0, 180, 180, kWidth, kHeight},
        {-150, 0, 64, 0, 0, 0, 90, 90, 0, 0},                {inf, 0, 64, 0, 0, 0, 90, 90, kWidth, kHeight},
        {nan, nan, nan, 0, 0, 0, 90, 90, kWidth, kHeight},   {1e30f, -1e30f, 1e30f, 0, 0, 0, 90, 90, kWidth, kHeight},
    };
    for (const auto& c : cases) {
        Look(c.x, c.y, c.z, c.yaw, c.pitch);
        SCR_View.viewangles[2] = c.roll;
        SCR_View.fov_x = c.fov_x;
        SCR_View.fov_y = c.fov_y;
        SCR_View.width = c.width;
        SCR_View.height = c.height;
        Frames(1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.yaw << " " << c.fov_x << " " << c.width << " " << c.x;
    }
    mod_lsig.value = 0;
    mod_focus.value = 0;
    Cvar_SetFloat("r_mirroralpha", 1);
}

TEST_F(DisplaySkyMirror, CloudPlaneLiesAtItsHeightOverTheWholeView)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
    desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                     SolidTexture("ceiling", kCeilingIndex)};
    Start(desc, "cloud");
    const int saved = Particle_CloudTexture;
    Particle_CloudTexture = GL_AllocateTextureNumber();
    std::vector<unsigned char> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 30;
        rgba[i + 1] = 200;
        rgba[i + 2] = 90;
        rgba[i + 3] = 255;
    }
    GL_UploadSolidImage(Particle_CloudTexture, 8, 8, rgba.data());
    r_cloudplane.value = 1;
    const struct {
        float z, eye;
        bool seen;
    } cases[] = {{128, 64, true}, {32, 64, false}};
    for (const auto& c : cases) {
        r_cloudz.value = c.z;
        Look(0, 0, c.eye, 0, -90);
        Frames();
        const auto centre = Mean(kWidth / 2, kHeight / 2);
        EXPECT_EQ(ColourNear(centre, {30, 200, 90}, 4), c.seen)
            << "z " << c.z << ": " << centre[0] << "," << centre[1] << "," << centre[2];
    }
    r_cloudplane.value = 0;
    Particle_CloudTexture = saved;
}

TEST_F(DisplaySkyMirror, ReflectionUnderFaceCulling)
{
    Start(MirrorRoom(), "mirror");
    Look(-150, 0, 64, 0);
    Cvar_SetFloat("gl_cull", 1);
    Cvar_SetFloat("r_mirroralpha", 0);
    Frames();
    const std::array<int, 3> reflected = Mean(139, 117);
    const std::array<int, 3> wall = Mean(200, 110);
    Cvar_SetFloat("gl_cull", 0);
    Frames();
    EXPECT_TRUE(ColourNear(reflected, Mean(139, 117), 4)) << reflected[0] << "," << reflected[1];
    EXPECT_TRUE(ColourNear(wall, Mean(200, 110), 4)) << wall[0] << "," << wall[1];
    Cvar_SetFloat("r_mirroralpha", 1);
}

// A floor of glass under a red pillar: the reflection hangs below the pillar's foot, where the
// floor shows nothing red without the mirror. Face culling on, as a flip that reversed the
// winding without turning the culled side would lose the reflected room.
TEST_F(DisplaySkyMirror, FloorMirrorShowsThePillarUpsideDownBelowIt)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
    desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                     SolidTexture("ceiling", kCeilingIndex), SolidTexture("pillar", kPillarIndex),
                     SolidTexture("window02_1", kMirrorIndex)};
    desc.light = 64;
    gen::Map_AddBox(desc, {-256, -256, 0}, {256, 256, 16}, "window02_1");
    gen::Map_AddBox(desc, {100, -20, 16}, {140, 20, 200}, "pillar");
    Start(desc, "floormirror");
    Look(-150, 0, 100, 0, 20);
    Cvar_SetFloat("gl_cull", 1);
    const auto red_rows_below_foot = [] {
        int rows = 0;
        for (int y = kHeight / 2 + 10; y < kHeight; y++) {
            const auto p = Probe(kWidth / 2, y);
            rows += p[0] > p[1] + 60 && p[0] > p[2] + 60;
        }
        return rows;
    };
    Cvar_SetFloat("r_mirroralpha", 1);
    Frames();
    EXPECT_EQ(red_rows_below_foot(), 0);
    Cvar_SetFloat("r_mirroralpha", 0);
    Frames();
    EXPECT_GT(red_rows_below_foot(), 30);
    Cvar_SetFloat("gl_cull", 0);
    Cvar_SetFloat("r_mirroralpha", 1);
}
