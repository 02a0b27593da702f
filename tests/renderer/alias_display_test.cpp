// Alias entities on Mesa: a generated cube in a generated room, lit by the room's light and by
// dynamic lights, with its shadow, its blended frames, both model generations and the held model;
// the shading table and the pass order without drawing.
#include "renderer/gl_ralias.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"

#include "client/chase.h"
#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/texman.h"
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

    // The 512 x 512 x 256 room ("box.bsp") lit at 64, and the cube models.
    Model* Start(bool lit = true)
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
        desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex),
                         SolidTexture("ceiling", kCeilingIndex)};
        desc.light = 64;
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

}  // namespace
