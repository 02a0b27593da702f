// The named sets and the two commands that write them.
#include "tests/support/support.h"
#include "tools/lib/assets.h"
#include "tools/lib/wad.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace gen;

namespace {

// Returns the first file with exactly this path, or null. The pointer refers into the set, so the
// set has to stay alive and unchanged while it is used.
const AssetFile* Find(const AssetSet& set, const std::string& path)
{
    for (const AssetFile& f : set)
        if (f.path == path)
            return &f;
    return nullptr;
}

std::vector<std::string> WadNames(const Bytes& wad)
{
    std::vector<std::string> names;
    // The header has the entry count at 4 and the directory's offset at 8. Each entry keeps its
    // name in the 16 bytes from offset 16.
    std::uint32_t n = GetU32(wad, 4), dir = GetU32(wad, 8);
    for (std::uint32_t i = 0; i < n; ++i)
        names.push_back(GetString(wad, dir + i * kWadEntrySize + 16, 16));
    return names;
}

}  // namespace

TEST(builders_sets, BaseSetHoldsWhatStartUpLoads)
{
    AssetSet set;
    ASSERT_TRUE(Assets_BuildSet("base", set));
    const AssetFile* rc = Find(set, "brume.rc");
    ASSERT_TRUE(rc);
    EXPECT_EQ(std::string(rc->data.begin(), rc->data.end()),
              "exec default.cfg\nexec config.cfg\nexec autoexec.cfg\nstuffcmds\n");
    for (const char* p : {"gfx.wad", "gfx/palette.lmp", "gfx/colormap.lmp", "gfx/conback.lmp", "progs.dat",
                          "progs/player.mdl", "maps/box.bsp"})
        EXPECT_TRUE(Find(set, p)) << p;
    std::int32_t crc = GetI32(Find(set, "progs.dat")->data, 4);
    // Either program layout will do here, so both checksums are accepted.
    EXPECT_TRUE(crc == 5927 || crc == 65093) << crc;
    EXPECT_EQ(Find(set, "progs/player.mdl")->data.size(), 244u);
    std::vector<std::string> names = WadNames(Find(set, "gfx.wad")->data);
    for (const char* n : {"conchars", "disc", "backtile", "num_0", "anum_minus", "inva5_lightng", "sb_sigil4",
                          "face_p1", "sbar", "ibar", "scorebar"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    EXPECT_FALSE(Assets_BuildSet("nosuchset", set));
}

TEST(builders_sets, MkassetsWritesTheSameBytesTwice)
{
    TempDir a, b;
    // Two separate folders, so the second run can't find or reuse anything from the first.
    for (const TempDir* d : {&a, &b}) {
        RunResult r = RunProgram(ToolsDirectory() + "/mkassets",
                                 {d->path(), "--set", "base", "--set", "base2d", "--set", "images", "--set", "maps", "--set", "models",
                                  "--set", "sounds"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    AssetSet set;
    // The calls gather into one set in the same order as the command's options. The checks below
    // find files from several of them, so a later call must keep what is already there.
    Assets_BuildSet("base", set);
    Assets_BuildSet("base2d", set);
    Assets_BuildSet("images", set);
    Assets_BuildSet("maps", set);
    Assets_BuildSet("models", set);
    Assets_BuildSet("sounds", set);
    for (const char* p : {"progs/tri.mdl", "progs/quad2.mdl", "progs/gun.mdl", "progs/gun_default.skin",
                          "progs/gun_red.skin", "progs/puff.spr", "progs/player.mdl"})
        EXPECT_TRUE(Find(set, p)) << p;
    for (const char* p : {"maps/box29.bsp", "maps/box30.bsp", "maps/box29.lit", "textures/x.wad", "maps/box.bsp"})
        EXPECT_TRUE(Find(set, p)) << p;
    // Existence is asserted before reading. Comparing a with b shows that runs repeat, and
    // comparing a with the set shows that the command writes what the library builds.
    for (const AssetFile& f : set) {
        ASSERT_TRUE(a.exists(f.path)) << f.path;
        EXPECT_EQ(a.read(f.path), b.read(f.path)) << f.path;
        EXPECT_EQ(a.read(f.path), std::string(f.data.begin(), f.data.end())) << f.path;
    }
    // With --game and --pak the output is a single archive inside the game's folder.
    RunResult packed = RunProgram(ToolsDirectory() + "/mkassets", {a.path(), "--game", "kv1", "--pak", "pak0.pak", "--set", "base"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::string pak = a.read("kv1/pak0.pak");
    EXPECT_EQ(pak.substr(0, 4), "PACK");
    EXPECT_NE(RunProgram(ToolsDirectory() + "/mkassets", {a.path(), "--set", "nosuchset"}).status, 0);
}

TEST(builders_sets, MkpakPacksAFolderInSortedOrder)
{
    TempDir src, out;
    // Written out of order, with one dot file, so that both the sorting and the skipping show in
    // the result.
    src.write("b/two.txt", "22");
    src.write("a.txt", "1");
    src.write(".hidden", "x");
    RunResult r = RunProgram(ToolsDirectory() + "/mkpak", {out.path() + "/x.pak", src.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string s = out.read("x.pak");
    Bytes pak(s.begin(), s.end());
    // The directory's size in bytes, at 64 per entry: two entries means .hidden was left out.
    ASSERT_EQ(GetU32(pak, 8), 2u * 64);
    std::uint32_t dir = GetU32(pak, 4);
    EXPECT_EQ(GetString(pak, dir, 56), "a.txt");
    EXPECT_EQ(GetString(pak, dir + 64, 56), "b/two.txt");
    // An entry is a 56-byte name, then the data's position at + 56 and its length at + 60.
    std::uint32_t pos = GetU32(pak, dir + 64 + 56);
    EXPECT_EQ(s.substr(pos, GetU32(pak, dir + 64 + 60)), "22");
}
