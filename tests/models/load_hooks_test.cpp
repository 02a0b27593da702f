// What the loaders hand the renderer and the client while a map loads, and what they do when
// nothing is registered.
#include "tests/models/modtable_fixture.h"

#include "host/host.h"
#include "tools/lib/bsp.h"
#include "tools/lib/palette.h"

#include <string>
#include <vector>

namespace {

struct Recorder {
    std::vector<std::string> texture_scripts;
    std::vector<std::string> model_scripts;
    std::vector<int> sky_layers;  // bytes per pixel of each call
    std::vector<uint8_t> sky_pixels;  // the 32-bit pixels of the last call
    int split_sky = 0;
    int split_liquid = 0;
    std::vector<std::string> worldspawn;
    std::vector<bool> world_flags;
    std::vector<std::string> pictures;
};
Recorder recorder;

const ModelRendererHooks recording_renderer = {
    [](const char* name) {
        recorder.texture_scripts.emplace_back(name);
        return 7;
    },
    [](const char* name, Model*) {
        recorder.model_scripts.emplace_back(name);
        return 0;
    },
    [](const unsigned char* pixels, int bytes_per_pixel) {
        recorder.sky_layers.push_back(bytes_per_pixel);
        if (bytes_per_pixel == 4) recorder.sky_pixels.assign(pixels, pixels + 256 * 128 * 4);
    },
    [](ModelSurface* surface) { ++(surface->flags & SURF_DRAWSKY ? recorder.split_sky : recorder.split_liquid); },
    [](const char* path) {
        recorder.pictures.emplace_back(path);
        return reinterpret_cast<Picture*>(&recorder);
    },
};

class LoadHooks : public ModelTableTest {
protected:
    void SetUp() override
    {
        ModelTableTest::SetUp();
        recorder = Recorder{};
    }
    void TearDown() override
    {
        Host_RegisterServiceHooks();
        ModelTableTest::TearDown();
    }

    Model* LoadRoom()
    {
        gen::MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29, {"Wall", "floor", "sky1"});
        gen::Map_AddLiquid(desc, {-64, -64, 0}, {64, 64, 32}, "*water1");
        desc.worldspawn.push_back({"fog", "0.5 0.1 0.2 0.3"});
        return LoadMap(gen::Bsp_Write(gen::Bsp_Build(desc)));
    }
};

TEST_F(LoadHooks, AMapHandsItsTexturesSurfacesSkyAndWorldKeysToTheSubsystems)
{
    Mod_SetRendererHooks(&recording_renderer);
    Mod_SetWorldspawnReader([](const char* entities, bool) { recorder.worldspawn.emplace_back(entities); });
    Model* m = LoadRoom();
    ASSERT_NE(m, nullptr);

    // Every texture is looked up once, by its lower-case name, and keeps the slot found.
    EXPECT_EQ(recorder.texture_scripts.size(), static_cast<size_t>(m->numtextures));
    for (const std::string& name : recorder.texture_scripts)
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
    for (int i = 0; i < m->numtextures; ++i) {
        if (m->textures[i]) {
            EXPECT_EQ(m->textures[i]->rscript, 7) << m->textures[i]->name;
        }
    }
    // The map's own 8-bit sky builds the layers; sky and liquid faces are cut, others are not.
    EXPECT_EQ(recorder.sky_layers, std::vector<int>{1});
    int sky = 0, liquid = 0;
    for (int i = 0; i < m->numsurfaces; ++i) {
        if (m->surfaces[i].flags & SURF_DRAWSKY)
            ++sky;
        else if (m->surfaces[i].flags & SURF_DRAWTURB)
            ++liquid;
    }
    EXPECT_GT(sky, 0);
    EXPECT_GT(liquid, 0);
    EXPECT_EQ(recorder.split_sky, sky);
    EXPECT_EQ(recorder.split_liquid, liquid);
    // The model script is asked for by the map's name; the world keys are read once.
    EXPECT_EQ(recorder.model_scripts, std::vector<std::string>{"maps/test.bsp"});
    ASSERT_EQ(recorder.worldspawn.size(), 1u);
    EXPECT_NE(recorder.worldspawn[0].find("\"fog\" \"0.5 0.1 0.2 0.3\""), std::string::npos);
}

// Only the first map after a map change is the level's world: an item made as a small map with a
// sky texture of its own, loaded after it, builds no sky layers and has its keys read as no world's.
TEST_F(LoadHooks, OnlyTheLevelsWorldBuildsTheSkyLayers)
{
    Mod_SetRendererHooks(&recording_renderer);
    Mod_SetWorldspawnReader([](const char*, bool world) { recorder.world_flags.push_back(world); });
    ASSERT_NE(LoadRoom(), nullptr);
    gen::MapDesc item = gen::Map_BoxRoom(32, 32, 32, 29, {"wall", "floor", "sky4"});
    Write("maps/b_sky.bsp", gen::Bsp_Write(gen::Bsp_Build(item)));
    ASSERT_EQ(Load("maps/b_sky.bsp"), "");
    EXPECT_EQ(recorder.world_flags, (std::vector<bool>{true, false}));
    EXPECT_EQ(recorder.sky_layers, std::vector<int>{1});

    Mod_MarkAllForReload();
    ASSERT_EQ(Load("maps/b_sky.bsp"), "");
    EXPECT_EQ(recorder.world_flags, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(recorder.sky_layers, (std::vector<int>{1, 1}));
}

// A version-30 map's sky holds its colours in the texture's own palette: both layers are built
// from those 32-bit colours (the left half the alpha layer, the right half the solid one), so
// the level does not show the sky of the map before it; its name's weather holds as in version 29.
TEST_F(LoadHooks, AVersion30SkyBuildsTheLayersFromItsOwnColours)
{
    Mod_SetRendererHooks(&recording_renderer);
    gen::MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 30, {"wall", "floor", "skyrain1"});
    gen::MapTextureDef sky = gen::Map_Texture("skyrain1", 256, 128);
    sky.indices.resize(256 * 128);
    for (int row = 0; row < 128; row++)
        for (int col = 0; col < 256; col++) sky.indices[row * 256 + col] = col < 128 ? 5 : 9;
    desc.textures.push_back(sky);
    Model* m = LoadMap(gen::Bsp_Write(gen::Bsp_Build(desc)));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(recorder.sky_layers, std::vector<int>{4});
    bool rains = false;
    for (int i = 0; i < m->numtextures; ++i)
        if (m->textures[i] && std::string(m->textures[i]->name) == "skyrain1") rains = m->textures[i]->skyrain;
    EXPECT_TRUE(rains);
    const gen::Bytes& palette = gen::Palette_Default();
    for (int col : {0, 127, 128, 255}) {
        const int index = col < 128 ? 5 : 9;
        const uint8_t* texel = &recorder.sky_pixels[(64 * 256 + col) * 4];
        EXPECT_EQ(texel[0], palette[index * 3]) << col;
        EXPECT_EQ(texel[1], palette[index * 3 + 1]) << col;
        EXPECT_EQ(texel[2], palette[index * 3 + 2]) << col;
        EXPECT_EQ(texel[3], 255) << col;
    }
}

TEST_F(LoadHooks, APictureModelIsTheRenderersPicture)
{
    Mod_SetRendererHooks(&recording_renderer);
    Write("pics/banner.lmp", gen::Bytes(16, 0));
    Model* m = nullptr;
    ASSERT_EQ(Load("pics/banner.lmp", &m), "");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, mod_picture);
    EXPECT_EQ(m->picture, reinterpret_cast<Picture*>(&recorder));
    EXPECT_EQ(recorder.pictures, std::vector<std::string>{"pics/banner.lmp"});
}

TEST_F(LoadHooks, WithNothingRegisteredAMapLoadsWithoutScriptsOrCutSurfaces)
{
    Mod_SetRendererHooks(nullptr);
    Mod_SetWorldspawnReader(nullptr);
    Model* m = LoadRoom();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < m->numtextures; ++i) {
        if (m->textures[i]) {
            EXPECT_EQ(m->textures[i]->rscript, 0);
        }
    }
    for (int i = 0; i < m->numsurfaces; ++i) EXPECT_EQ(m->surfaces[i].polys, nullptr);
}

}  // namespace
