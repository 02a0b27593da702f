// Sprites and third-generation models drawn by the entity pass in a generated room on Mesa:
// pixels read back where the model's origin projects, and the quads captured in feedback mode.
#include "tests/renderer/scene_fixture.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_modeleffects.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_sprite.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"
#include "tools/lib/bsp.h"
#include "tools/lib/images.h"
#include "tools/lib/tga.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Palette entries of the sprite frames.
constexpr int kFrameIndex[5] = {100, 101, 102, 103, 104};
const std::array<int, 3> kFrameColour[5] = {{250, 40, 250}, {40, 250, 250}, {250, 250, 40}, {40, 40, 250}, {250, 120, 0}};


gen::RgbaImage SolidImage(int r, int g, int b)
{
    gen::RgbaImage image;
    image.width = image.height = 8;
    for (int i = 0; i < 64; ++i) image.rgba.insert(image.rgba.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
    return image;
}

// The vertices of the polygons in a feedback buffer (the driver may hand a quad over as two
// triangles), `size` floats each.
std::vector<std::vector<float>> FeedbackVertices(const std::vector<GLfloat>& buffer, int count, int size)
{
    std::vector<std::vector<float>> out;
    for (int i = 0; i < count;) {
        if (buffer[i] != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "token " << buffer[i];
            break;
        }
        const int n = static_cast<int>(buffer[i + 1]);
        for (int v = 0; v < n; ++v) out.emplace_back(&buffer[i + 2 + v * size], &buffer[i + 2 + (v + 1) * size]);
        i += 2 + n * size;
    }
    return out;
}

// Every vertex sits on one of the corners (window x, y relative to the centre) and every corner
// is used; `check` compares the other values of a vertex with its corner's.
template <typename Check>
void ExpectCorners(const std::vector<std::vector<float>>& vertices, const std::vector<std::array<float, 2>>& corners,
                   Check check)
{
    std::vector<bool> used(corners.size());
    for (const auto& v : vertices) {
        size_t c = 0;
        while (c < corners.size() && !(std::fabs(v[0] - GlTest::kWidth / 2 - corners[c][0]) < 0.01f &&
                                       std::fabs(v[1] - GlTest::kHeight / 2 - corners[c][1]) < 0.01f))
            ++c;
        ASSERT_LT(c, corners.size()) << "vertex at " << v[0] << " " << v[1];
        used[c] = true;
        check(v, c);
    }
    for (size_t c = 0; c < corners.size(); ++c) EXPECT_TRUE(used[c]) << "corner " << c;
}

class DisplayEntityModels : public DisplayScene {
protected:
    void SetUp() override
    {
        DisplayScene::SetUp();
        for (int f = 0; f < 5; ++f) Colour(kFrameIndex[f], kFrameColour[f][0], kFrameColour[f][1], kFrameColour[f][2]);
        VID_PaletteTable[255] = 0;
        WriteFiles();
        client_level = {};
        client_level.worldmodel = Mod_FindAndLoad("maps/models.bsp", 1);
        client_level.model_precache[1] = client_level.worldmodel;
        R_BeginMap();
        client_level.time = 5;
    }

    // The room (512 x 512 x 256, fully lit) with a pillar at x -100 that hides what stands behind
    // it from a view at x -200; a sprite of five 32 x 32 frames, each one colour; a third-generation
    // model of two meshes side by side with two skins, wound as the world is (clockwise seen from
    // the front).
    void WriteFiles()
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "floor", "ceiling"});
        desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("floor", kFloorIndex), SolidTexture("ceiling", kCeilingIndex)};
        gen::Map_AddBox(desc, {-110, 20, 0}, {-100, 80, 256}, "wall");
        tree.write("kv1/maps/models.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));

        gen::SpriteModel sprite;
        for (int f = 0; f < 5; ++f) {
            gen::SpriteFrame frame;
            frame.origin_x = -16;
            frame.origin_y = 16;
            frame.width = frame.height = 32;
            frame.pixels.assign(32 * 32, static_cast<uint8_t>(kFrameIndex[f]));
            sprite.entries.push_back({false, {}, {frame}});
        }
        tree.write("kv1/progs/block.spr", gen::Sprite_Build(sprite));

        // Two 32 x 64 panels facing -x: "left" at y 0..32 and "right" at y -32..0; frame 1 lifts
        // both by 64.
        gen::Alias3Model b3;
        b3.name = "panel";
        b3.frames = {{{0, -32, -32}, {0, 32, 32}, {0, 0, 0}, 46, "low"}, {{0, -32, 32}, {0, 32, 96}, {0, 0, 0}, 46, "high"}};
        auto panel = [](const std::string& name, int y0, int y1) {
            gen::Alias3Mesh mesh;
            mesh.name = name;
            mesh.shaders = {{"models/b3" + name + ".tga", 0}};
            mesh.triangles = {{0, 3, 1}, {0, 2, 3}};
            mesh.texcoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            for (int lift : {0, 64}) {
                std::vector<std::array<std::int16_t, 3>> v;
                for (int i = 0; i < 4; ++i)
                    v.push_back({0, static_cast<std::int16_t>((i & 1 ? y1 : y0) * 64),
                                 static_cast<std::int16_t>((i & 2 ? -32 + lift : 32 + lift) * 64)});
                mesh.frames.push_back(v);
            }
            return mesh;
        };
        b3.meshes = {panel("left", 0, 32), panel("right", -32, 0)};
        tree.write("kv1/progs/panel.mdl", gen::Alias3_Build(b3));
        tree.write("kv1/progs/panel_default.skin", gen::Alias3_SkinFile({{"left", "progs/b3left.tga"}, {"right", "progs/b3right.tga"}}));
        tree.write("kv1/progs/panel_blue.skin", gen::Alias3_SkinFile({{"left", "progs/b3blue.tga"}, {"right", "progs/b3blue.tga"}}));
        tree.write("kv1/textures/b3left.tga", gen::Tga_Build(SolidImage(250, 0, 0)));
        tree.write("kv1/textures/b3right.tga", gen::Tga_Build(SolidImage(0, 250, 0)));
        tree.write("kv1/textures/b3blue.tga", gen::Tga_Build(SolidImage(0, 0, 250)));
    }

    // One entity of the model, the only visible one.
    ClientEntity* Entity(const char* model, float x, float y, float z)
    {
        entity = {};
        entity.model = Mod_FindAndLoad(model, 1);
        entity.origin[0] = x;
        entity.origin[1] = y;
        entity.origin[2] = z;
        client_visible_entities[0] = &entity;
        client_num_visible_entities = 1;
        return &entity;
    }

    ClientEntity entity{};
};

TEST_F(DisplayEntityModels, SpriteFacesTheViewCentredOnItsOrigin)
{
    // Straight ahead, then from a view turned 30 degrees right with the sprite 200 along it: the same
    // square about the centre both times, 32 units at 200 across 25.6 pixels.
    ClientEntity* e = Entity("progs/block.spr", 0, 0, 64);
    Look(-200, 0, 64, 0);
    R_RenderView();
    ExpectGolden("entity_sprite", 8, 0.5);
    for (int yaw : {0, -30}) {
        const float a = static_cast<float>(yaw * M_PI / 180);
        e->origin[0] = -200 + 200 * std::cos(a);
        e->origin[1] = 200 * std::sin(a);
        Look(-200, 0, 64, static_cast<float>(yaw));
        R_RenderView();
        EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), kFrameColour[0], 8)) << "yaw " << yaw;
        for (int d : {-10, 10}) {
            EXPECT_TRUE(ColourNear(Probe(kWidth / 2 + d, kHeight / 2 + d), kFrameColour[0], 8)) << yaw << " " << d;
        }
        for (int d : {-17, 17}) {
            EXPECT_FALSE(ColourNear(Probe(kWidth / 2 + d, kHeight / 2), kFrameColour[0], 8)) << yaw << " " << d;
            EXPECT_FALSE(ColourNear(Probe(kWidth / 2, kHeight / 2 + d), kFrameColour[0], 8)) << yaw << " " << d;
        }
    }
}

TEST_F(DisplayEntityModels, SpriteFramesEffectTypesAndThePillar)
{
    // The pillar stands between the view and a sprite at y 100: hidden, but shown through it
    // with effect type 32; effect type 54 draws nothing at all; frame -1 of 5 is the last frame.
    ClientEntity* e = Entity("progs/block.spr", 0, 100, 64);
    const float yaw = static_cast<float>(std::atan2(100.0, 200.0) * 180 / M_PI);
    Look(-200, 0, 64, yaw);
    const struct {
        int frame, effect_type;
        bool shown;
    } cases[] = {{0, 0, false}, {0, 32, true}, {-1, 32, true}, {7, 32, true}, {0, 54, false}, {0, 52, false}};
    for (const auto& c : cases) {
        e->frame = c.frame;
        e->effect_type = c.effect_type;
        R_RenderView();
        const int shown = ((c.frame % 5) + 5) % 5;
        EXPECT_EQ(ColourNear(Mean(kWidth / 2, kHeight / 2), kFrameColour[shown], 8), c.shown)
            << "frame " << c.frame << " effect type " << c.effect_type;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        GLboolean writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        EXPECT_TRUE(writes);
    }
}

TEST_F(DisplayEntityModels, SpriteQuadCornersInFeedback)
{
    // The quad as OpenGL receives it: four corners, texture (0, 1) at down-left, (0, 0) at
    // up-left, (1, 0) at up-right, (1, 1) at down-right, white with the entity's alpha.
    ClientEntity* e = Entity("progs/block.spr", 0, 0, 0);
    e->alpha = 0.5f;
    e->scale = 2;
    const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        R_ViewRight[i] = right[i];
        R_ViewUp[i] = up[i];
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kWidth / 2, kWidth / 2, -kHeight / 2, kHeight / 2, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(4096);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    R_DrawSpriteEntity(e);
    e->effect_type = 54;
    R_DrawSpriteEntity(e);  // nothing more
    const int count = glRenderMode(GL_RENDER);
    const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    // x y z, r g b a, s t r q
    ExpectCorners(FeedbackVertices(buffer, count, 11), {{-32, -32}, {-32, 32}, {32, 32}, {32, -32}},
                  [&](const std::vector<float>& v, size_t c) {
                      EXPECT_FLOAT_EQ(v[7], st[c][0]) << c;
                      EXPECT_FLOAT_EQ(v[8], st[c][1]) << c;
                      EXPECT_FLOAT_EQ(v[3], 1) << c;
                      EXPECT_FLOAT_EQ(v[6], 0.5f) << c;
                  });
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_REPLACE);
}

TEST_F(DisplayEntityModels, LaserQuadFadesFromTheOriginToTheHit)
{
    // Seen from the side (world z up the window), both faces kept.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kWidth / 2, kWidth / 2, -kHeight / 2, kHeight / 2, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glDisable(GL_CULL_FACE);
    std::vector<GLfloat> buffer(1024);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    const float origin[3] = {-100, 0, 0}, hit[3] = {100, 0, 0};
    R_DrawLaserQuad(origin, hit, 2.5f);
    const int count = glRenderMode(GL_RENDER);
    // Below and above the origin opaque, below and above the hit clear, all of one red.
    const float alpha[4] = {1, 0, 0, 1};
    ExpectCorners(FeedbackVertices(buffer, count, 7), {{-100, -2.5f}, {100, -2.5f}, {100, 2.5f}, {-100, 2.5f}},
                  [&](const std::vector<float>& v, size_t c) {
                      EXPECT_NEAR(v[3], 0.7f, 0.01) << c;
                      EXPECT_EQ(v[4], 0) << c;
                      EXPECT_FLOAT_EQ(v[6], alpha[c]) << c;
                  });
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(DisplayEntityModels, ThirdGenerationModelInFlatGreyWithEachMeshsSkin)
{
    // The panel 100 ahead: the left mesh (y 0..32, the screen's left) and the right one each
    // with their own skin times 0.32; frame 1 lifts both out of the view's centre.
    ClientEntity* e = Entity("progs/panel.mdl", -100, 0, 64);
    ASSERT_EQ(e->model->type, mod_kvp3);
    Look(-200, 0, 64, 0);
    R_RenderView();
    ExpectGolden("entity_b3", 8, 0.5);
    const std::array<int, 3> red = {80, 0, 0}, green = {0, 80, 0}, blue = {0, 0, 80};
    const int left = kWidth / 2 - 25, right = kWidth / 2 + 25, middle = kHeight / 2 + 10;
    EXPECT_TRUE(ColourNear(Mean(left, middle), red, 3));
    EXPECT_TRUE(ColourNear(Mean(right, middle), green, 3));
    // Bad numbers stay inside: skin 5 and skin -1 of 2 are skin 1, frame 9 of 2 is frame 1, a
    // negative frame frame 0.
    const struct {
        int frame, skin;
        std::array<int, 3> left, right;
        bool lifted;
    } cases[] = {{0, 1, blue, blue, false}, {0, 5, blue, blue, false}, {0, -1, blue, blue, false},
                 {0, 2, red, green, false}, {9, 0, red, green, true},  {-3, 0, red, green, false}};
    for (const auto& c : cases) {
        e->frame = c.frame;
        e->skin = c.skin;
        R_RenderView();
        const int y = c.lifted ? kHeight / 2 - 60 : middle;
        EXPECT_TRUE(ColourNear(Mean(left, y), c.left, 3)) << c.frame << " " << c.skin;
        EXPECT_TRUE(ColourNear(Mean(right, y), c.right, 3)) << c.frame << " " << c.skin;
        if (c.lifted) {
            EXPECT_FALSE(ColourNear(Mean(left, middle + 30), c.left, 3));
        }
    }
}

}  // namespace
