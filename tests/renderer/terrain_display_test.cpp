// The height-map terrain drawn through the scene on Mesa, seen from above: the base texture
// under the doubling detail pass, moved by its variables at the next frame, and kept only by
// the map it was loaded on.
#include "renderer/terrain.h"

#include "core/cmd.h"
#include "core/console.h"
#include "renderer/gl_rmain.h"
#include "tests/renderer/scene_fixture.h"

namespace {

constexpr int kBase = 100;

class DisplayTerrain : public DisplayScene {
protected:
    void SetUp() override
    {
        DisplayScene::SetUp();
        Terrain_Init();
        tree.write("kv1/env/flat.raw", std::string(TERRAIN_BYTES, '\0'));
        tree.write("kv1/terra/terra1.tga", SolidTga(kBase, kBase, kBase));
        // Nothing behind the terrain: a sky floor that is not drawn leaves the clear colour.
        Cvar_SetFloat("r_dosky", 0);
        // 257 units square just above the floor, under the view.
        const struct {
            const char* name;
            float value;
        } place[] = {{"env_x", -128}, {"env_y", -128}, {"env_z", 10},     {"env_sx", 0.5f}, {"env_sy", 0.5f},
                     {"env_sz", 1},   {"env_stex", 1}, {"env_sdetail", 1}, {"env_dist", 8}};
        for (const auto& p : place) Cvar_SetFloat(p.name, p.value);
    }
    static gen::MapDesc OpenFloor()
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29, {"wall", "sky1", "ceiling"});
        desc.textures = {SolidTexture("wall", kWallIndex), SolidTexture("ceiling", kCeilingIndex)};
        return desc;
    }
    static std::string Run(const std::string& line)
    {
        ConsoleCapture capture;
        Cmd_ExecuteLine(line.c_str(), CMD_SOURCE_LOCAL);
        return capture.text();
    }
    static void LookDown()
    {
        Look(0, 0, 200, 0, 90);
        R_RenderView();
    }
};

}  // namespace

TEST_F(DisplayTerrain, BaseUnderAMidGreyDetailMovedAndKeptByItsMap)
{
    tree.write("kv1/terra/Detail.tga", SolidTga(128, 128, 128));
    Start(OpenFloor(), "open");
    ASSERT_EQ(Run("loadenv env/flat.raw"), "----- ENV Environment loaded -----\n");
    LookDown();
    // The detail pass doubles the product: mid grey leaves the base colour.
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), {kBase, kBase, kBase}, 4));
    EXPECT_TRUE(ColourNear(Probe(4, 4), {0, 0, 0}, 0)) << "the terrain ends inside the view";
    ExpectGolden("terrain", 8, 1.0);

    // Far away at the next frame, without a reload.
    Cvar_SetFloat("env_x", -128 + 100000);
    LookDown();
    EXPECT_TRUE(ColourNear(Probe(kWidth / 2, kHeight / 2), {0, 0, 0}, 0));
    Cvar_SetFloat("env_x", -128);

    // Every step draws and the frame ends: 0 and below as 1, past the grid as nothing.
    const struct {
        float dist;
        bool drawn;
    } steps[] = {{0, true}, {-8, true}, {600, false}, {8, true}};
    for (const auto& step : steps) {
        Cvar_SetFloat("env_dist", step.dist);
        LookDown();
        EXPECT_EQ(Probe(kWidth / 2, kHeight / 2)[0] > 50, step.drawn) << "env_dist " << step.dist;
    }

    // Another map has no terrain; the same one again still has it.
    Start(OpenFloor(), "other");
    LookDown();
    EXPECT_TRUE(ColourNear(Probe(kWidth / 2, kHeight / 2), {0, 0, 0}, 0));
    Start(OpenFloor(), "open");
    LookDown();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), {kBase, kBase, kBase}, 4));
}

TEST_F(DisplayTerrain, WhiteDetailDoublesTheBase)
{
    tree.write("kv1/terra/Detail.tga", SolidTga(255, 255, 255));
    Start(OpenFloor(), "open");
    Run("loadenv env/flat.raw");
    LookDown();
    EXPECT_TRUE(ColourNear(Mean(kWidth / 2, kHeight / 2), {2 * kBase, 2 * kBase, 2 * kBase}, 4));
}
