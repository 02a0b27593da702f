// The built program meeting damaged packs and listing its search path.
#include "tests/support/support.h"
#include "tools/lib/assets.h"
#include "tools/lib/pak.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The damage cases start from this pack. With a single entry, the directory offset stored at byte
// 4 is also the offset of the entry to damage.
gen::Bytes SmallPack()
{
    gen::PakWriter writer;
    writer.add("a.txt", gen::ToBytes("a"));
    return writer.build();
}

RunResult RunDedicated(const GameTree& tree, const std::string& input)
{
    return RunEngine({"-dedicated", "-nolan", "-basedir", tree.base()}, input, 60.0);
}

}  // namespace

TEST(FileSystemEngine, DamagedPacksEndTheProgramWithTheirMessage)
{
    struct Case {
        const char* what;
        std::function<gen::Bytes()> make;
        const char* message;
    };
    const Case cases[] = {
        {"2049 entries", [] {
             gen::PakWriter writer;
             // One entry more than the 2048 a pack may hold.
             for (int i = 0; i < 2049; i++) writer.add("f" + std::to_string(i), gen::ToBytes("x"));
             return writer.build();
         }, " has 2049 files"},
        {"bad magic", [] {
             gen::Bytes pack = SmallPack();
             gen::SetBytes(pack, 0, "PACX");
             return pack;
         }, " is not a packfile"},
        {"negative length", [] {
             gen::Bytes pack = SmallPack();
             // Within an entry the name fills bytes 0 to 55, the position sits at 56 and the
             // length at 60.
             gen::SetI32(pack, gen::GetU32(pack, 4) + 60, -5);
             return pack;
         }, " has a bad directory"},
        {"entry past the end", [] {
             gen::Bytes pack = SmallPack();
             // 1 << 20 is 1048576, far past the end of a pack that holds one byte of file data.
             gen::SetI32(pack, gen::GetU32(pack, 4) + 56, 1 << 20);
             return pack;
         }, " has a bad directory"},
        {"unterminated name", [] {
             gen::Bytes pack = SmallPack();
             // 56 letters fill the whole name field and leave no byte for the closing zero.
             gen::SetBytes(pack, gen::GetU32(pack, 4), std::string(56, 'x'));
             return pack;
         }, " has a bad directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameTree tree;
        tree.write("kv1/pak0.pak", c.make());
        RunResult run = RunDedicated(tree, "");
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, 1);
        // The message may come out on either stream, so both are joined before searching.
        EXPECT_NE((run.out + run.err).find(tree.game() + "/pak0.pak" + c.message), std::string::npos) << run.out << run.err;
    }
}

TEST(FileSystemEngine, PathListsTheSearchOrder)
{
    GameTree tree;
    gen::AssetSet assets;
    ASSERT_TRUE(gen::Assets_BuildSet("base", assets));
    ASSERT_TRUE(gen::Assets_Write(tree.game(), assets));
    gen::PakWriter first, second;
    first.add("a.txt", gen::ToBytes("0"));
    second.add("a.txt", gen::ToBytes("1"));
    second.add("b.txt", gen::ToBytes("b"));
    tree.write("kv1/pak0.pak", first.build());
    tree.write("kv1/pak1.pak", second.build());
    tree.write("marvolen/a.txt", "m");
    // The input is empty, so the listing and the normal exit both have to come from this script.
    tree.write("marvolen/brume.rc", "path\nquit\n");
    RunResult run = RunDedicated(tree, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string base = tree.base();
    // The listing runs from the first place searched to the last: the marvolen folder, the higher
    // numbered pack, the lower one, and the kv1 folder after its own packs.
    EXPECT_NE(run.out.find("Current search path:\n" + base + "/marvolen\n" + base + "/kv1/pak1.pak (2 files)\n" + base +
                           "/kv1/pak0.pak (1 files)\n" + base + "/kv1\n"),
              std::string::npos)
        << run.out;
}
