#include "tools/lib/demo.h"

#include "tools/lib/bsp.h"
#include "tools/lib/progs_asm.h"

#include <gtest/gtest.h>

#include <algorithm>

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
                             "progs/player.mdl", "maps/start.bsp", "sound/misc/door.wav", "sound/misc/trigger.wav"})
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
}

TEST(builders_demo, ProgramDefinesEveryEntityAndEntryPoint)
{
    const progbuild::Image image = progbuild::Parse(progbuild::Assemble(gen::Demo_ProgramSource(), "demo.qasm"));
    std::vector<std::string> names;
    for (const ProgsFunction& f : image.functions) names.push_back(&image.strings[static_cast<size_t>(f.s_name)]);
    for (const char* name : {"worldspawn", "info_player_start", "func_door", "trigger_multiple", "misc_crate",
                             "PutClientInServer", "StartFrame", "PlayerPreThink", "PlayerPostThink",
                             "ClientConnect", "ClientDisconnect", "SetNewParms", "SetChangeParms", "ClientKill"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}
