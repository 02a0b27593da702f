#include "tools/lib/demo.h"

#include "tests/support/support.h"
#include "tools/lib/bsp.h"
#include "tools/lib/progs_asm.h"

#include <gtest/gtest.h>

#include <algorithm>

// What ./run.sh writes: the pack from two runs of the generator, byte for byte, and the same as
// the set built in memory.
TEST(builders_demo, MkassetsWritesTheSamePackTwice)
{
    TempDir a, b;
    for (const TempDir* d : {&a, &b}) {
        RunResult r = RunProgram(ToolsDirectory() + "/mkassets", {d->path(), "--game", "kv1", "--pak", "pak0.pak", "--set", "demo"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string first = a.read("kv1/pak0.pak");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == b.read("kv1/pak0.pak"));
    const gen::Bytes built = gen::Assets_Pack(gen::Demo_Set());
    EXPECT_TRUE(first == std::string(built.begin(), built.end()));
}

TEST(builders_demo, SetHoldsTheGameAndIsDeterministic)
{
    const gen::AssetSet first = gen::Demo_Set();
    const gen::AssetSet second = gen::Demo_Set();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].data, second[i].data) << first[i].path;

    auto has = [&](const std::string& path) {
        return std::any_of(first.begin(), first.end(), [&](const gen::AssetFile& f) { return f.path == path; });
    };
    for (const char* path : {"brume.rc", "gfx.wad", "gfx/palette.lmp", "gfx/colormap.lmp", "progs.dat",
                             "progs/player.mdl", "maps/start.bsp", "sound/misc/door.wav", "sound/misc/trigger.wav",
                             "sound/ambience/water1.wav", "sound/weapons/r_exp3.wav", "progs/gem.mdl",
                             "progs/figure.mdl", "progs/torch.mdl", "progs/puff.spr"})
        EXPECT_TRUE(has(path)) << path;
}

TEST(builders_demo, MapHasRoomsDoorTriggerAndStart)
{
    const gen::BspMap map = gen::Bsp_Build(gen::Demo_MapDesc());
    EXPECT_EQ(map.models.size(), 3u);  // the world, the door and the trigger
    for (const char* text : {"\"func_door\"", "\"trigger_multiple\"", "\"info_player_start\"", "\"misc_crate\""})
        EXPECT_NE(map.entities.find(text), std::string::npos) << text;
    // Room B lies beyond the corridor and the water is liquid.
    EXPECT_EQ(gen::Bsp_PointLeaf(map, 0, {900, 0, 100}) != 0, true);
    const int water = gen::Bsp_PointLeaf(map, 0, {900, -100, 24});
    EXPECT_EQ(map.leaves[static_cast<size_t>(water)].contents, gen::kContentsWater);
    // The opening in the second room's ceiling is sky, and every face inside it is sky.
    const int sky = gen::Bsp_PointLeaf(map, 0, {960, 40, 288});
    EXPECT_EQ(map.leaves[static_cast<size_t>(sky)].contents, gen::kContentsSky);
    const gen::BspLeaf& sky_leaf = map.leaves[static_cast<size_t>(sky)];
    ASSERT_GT(sky_leaf.mark_count, 0);
    for (int i = 0; i < sky_leaf.mark_count; ++i) {
        const gen::BspFace& f = map.faces[map.marksurfaces[sky_leaf.first_mark + static_cast<size_t>(i)]];
        const gen::BspTexture& t = map.textures[static_cast<size_t>(map.texinfo[static_cast<size_t>(f.texinfo)].miptex)];
        EXPECT_EQ(t.name, "sky4");
        EXPECT_EQ(t.width, 256);
        EXPECT_EQ(t.height, 128);
    }
    // The wall behind the torch flickers by style 1; the rest of the world stays on style 0.
    int flickering = 0, steady = 0;
    for (const gen::BspFace& f : map.faces) {
        if (f.light_offset < 0) continue;
        EXPECT_TRUE(f.styles[0] == 0 || f.styles[0] == 1);
        (f.styles[0] == 1 ? flickering : steady)++;
    }
    EXPECT_GT(flickering, 0);
    EXPECT_GT(steady, flickering);
    for (const char* text : {"\"misc_gem\"", "\"misc_figure\"", "\"misc_lamp\"", "\"misc_torch\""})
        EXPECT_NE(map.entities.find(text), std::string::npos) << text;
    // Entities added for show come after the crate, door and trigger, whose edict numbers the
    // README and the tests name.
    EXPECT_LT(map.entities.find("\"info_player_start\""), map.entities.find("\"misc_gem\""));
}

TEST(builders_demo, ModelsTurnAndAnimate)
{
    EXPECT_EQ(gen::Demo_GemModel().flags, 8);  // rotate and bob on the client
    EXPECT_EQ(gen::Demo_FigureModel().frames.size(), 4u);
    // The figure's arm moves from frame to frame; its body stays.
    const gen::AliasModel figure = gen::Demo_FigureModel();
    const auto& f0 = figure.frames[0].poses[0].verts;
    const auto& f1 = figure.frames[1].poses[0].verts;
    EXPECT_EQ(f0[4].z, f1[4].z);
    EXPECT_NE(f0[5].x, f1[5].x);
    for (const gen::AliasModel& m : {gen::Demo_GemModel(), figure, gen::Demo_TorchModel()})
        for (const gen::AliasTriangle& t : m.triangles)
            for (int v : t.v) EXPECT_LT(static_cast<size_t>(v), m.frames[0].poses[0].verts.size());
}

TEST(builders_demo, ProgramDefinesEveryEntityAndEntryPoint)
{
    const progbuild::Image image = progbuild::Parse(progbuild::Assemble(gen::Demo_ProgramSource(), "demo.qasm"));
    std::vector<std::string> names;
    for (const ProgsFunction& f : image.functions) names.push_back(&image.strings[static_cast<size_t>(f.s_name)]);
    for (const char* name : {"worldspawn", "info_player_start", "func_door", "trigger_multiple", "misc_crate",
                             "PutClientInServer", "StartFrame", "PlayerPreThink", "PlayerPostThink",
                             "ClientConnect", "ClientDisconnect", "SetNewParms", "SetChangeParms", "ClientKill", "misc_gem",
                             "misc_figure", "misc_lamp", "misc_torch"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}
