// assetinfo over the generated model set: what the loaders report for each generation.
#include "tests/models/asset_set_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the assetinfo program on a fresh tree and looks for each line in its output. The newline is
// part of the search, so "poses 1" does not match "poses 10", but neither the order nor extra
// lines are checked.
void ExpectLines(const std::string& model, const std::vector<std::string>& lines)
{
    AssetSetTree tree("models");
    const RunResult run = RunProgram(ToolsDirectory() + "/assetinfo", {"--base", tree.base(), model});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const std::string& line : lines) EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
}

}  // namespace

TEST(AliasAssetInfo, FirstGeneration)
{
    // The commands are a vertex count of -3, negative for a triangle fan, then three pairs of
    // texture coordinates and the closing 0.
    ExpectLines("progs/tri.mdl", {"type 2", "subtype 1", "poses 1", "mins -16 -16 -16", "maxs 16 16 0",
                                  "commands -3 0.0625 0.0625 0.9375 0.0625 0.0625 0.9375 0",
                                  "skin 0 progs/tri_0 progs/tri_0 progs/tri_0 progs/tri_0"});
}

TEST(AliasAssetInfo, SecondGeneration)
{
    ExpectLines("progs/quad2.mdl",
                {"type 2", "subtype 2", "synctype 1", "flags 0", "frames 2", "mins -8 -8 0", "maxs 8 8 16", "skins 2"});
}

TEST(AliasAssetInfo, ThirdGenerationWithSkinFiles)
{
    ExpectLines("progs/gun.mdl", {"type 4", "meshes 2", "skins 2", "skin 0 from progs/gun_default.skin",
                                  "skin 1 from progs/gun_red.skin", "mins -8 -4 -4"});
}

TEST(SpriteAssetInfo, Puff)
{
    // The edges are distances from the sprite's origin: 8 up and -8 down make the height of 16,
    // and left and right the width.
    ExpectLines("progs/puff.spr", {"type 1", "frames 2", "mins -12 -12 -12", "maxs 12 12 12",
                                   "frame 0 16x16 up 8 down -8 left -8 right 8 progs/puff.spr_0",
                                   "frame 1 group 3 intervals 0.1 0.2 0.3"});
}
