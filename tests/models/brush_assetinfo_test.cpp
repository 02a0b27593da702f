// assetinfo over the generated maps, and over names the model table answers without a model
// file: what a server operator sees of a map, and which errors end the program.
#include "tests/models/asset_set_tree.h"
#include "tools/lib/bsp.h"
#include "tools/lib/wad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MapSetTree : public AssetSetTree {
public:
    MapSetTree() : AssetSetTree("maps")
    {
        write("kv1/pics/x.lmp", gen::Picture_Build(8, 8, gen::Bytes(64, 3)));
        write("kv1/junk.bin", std::string("no model at all"));
    }
};

struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;  // each a whole line of the output
};

void Check(const MapSetTree& tree, const Case& c)
{
    std::vector<std::string> args{"--base", tree.base()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunProgram(ToolsDirectory() + "/assetinfo", args);
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    EXPECT_EQ(run.status, c.status) << what << "\n" << run.out << run.err;
    const std::string out = "\n" + run.out;
    for (const std::string& line : c.lines) EXPECT_NE(out.find("\n" + line + "\n"), std::string::npos) << what << line << "\n" << run.out;
}

// What the generator built, line by line as assetinfo prints it.
std::vector<std::string> Counts(int version)
{
    const gen::BspMap map = gen::Bsp_Build(gen::Assets_BoxMapDesc(version));
    auto line = [](const char* label, size_t n) { return std::string(label) + " " + std::to_string(n); };
    return {"version " + std::to_string(version), line("submodels", map.models.size()), line("nodes", map.nodes.size()),
            line("leaves", map.leaves.size()), line("faces", map.faces.size()), line("clipnodes", map.clipnodes.size()),
            line("planes", map.planes.size()), line("visleafs", static_cast<size_t>(map.models[0].vis_leafs))};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BrushAssetInfo, MapsOfBothVersions)
{
    const MapSetTree tree;
    const gen::BspMap map = gen::Bsp_Build(gen::Assets_BoxMapDesc(29));
    const gen::BspModel& door = map.models[1];
    char door_box[128];
    std::snprintf(door_box, sizeof(door_box), "*1 mins %g %g %g maxs %g %g %g", door.mins[0] - 1, door.mins[1] - 1,
                  door.mins[2] - 1, door.maxs[0] + 1, door.maxs[1] + 1, door.maxs[2] + 1);
    const Case cases[] = {
        {{"maps/box29.bsp", "--point", "0", "0", "128", "--point", "-10", "0", "-1", "--point", "-10", "0", "0"},
         0,
         Join(Counts(29),
              {"type 0", "hull1 mins -16 -16 -24 maxs 16 16 32", "hull1 size 0 0 0", "hull2 mins -32 -32 -24 maxs 32 32 64",
               "hull3 mins -16 -16 -24 maxs 16 16 32", "hull3 size 0 0 0", "*1 present", door_box,
               "texture wall 64x64 wall transparent 0 mapsource 1 fullbright -", "point 0 0 128 leaf 1 contents -1",
               "point -10 0 -1 leaf 0 contents -2",
               // On the floor plane: the room's side, like every point on a plane.
               "point -10 0 0 leaf " + std::to_string(gen::Bsp_PointLeaf(map, 0, {-10, 0, 0})) + " contents -1"})},
        {{"maps/box30.bsp"},
         0,
         Join(Counts(30),
              {"hull1 mins -16 -16 -36 maxs 16 16 36", "hull1 size 32 32 72", "hull2 size 64 64 64",
               "hull3 mins -16 -16 -18 maxs 16 16 18", "hull3 size 32 32 36", "*1 present",
               // The "wad" key opened the archive: its image and its size.
               "texture wadwall 64x64 wadwall transparent 0 mapsource 0 fullbright -",
               "texture {fence 64x64 {fence transparent 1 mapsource 1 fullbright -"})},
    };
    for (const Case& c : cases) Check(tree, c);
}

TEST(BrushAssetInfo, NamesWithoutAModelFile)
{
    const MapSetTree tree;
    const Case cases[] = {
        // No such file in the tree: the emitter mesh is built in.
        {{"progs/fx_glow.mdl"}, 0, {"type 2", "emitter 1", "drawmesh 0", "effectkind 22", "poses 1"}},
        {{"pics/x.lmp"}, 0, {"type 3"}},
        {{"junk.bin"},
         0,
         {"Mod_LoadBrushModel: junk.bin has wrong version number (1830842222 should be 29 (B1) or 30 (v30))", "type 0",
          "failed map (vertex count -1)"}},
        {{"progs/missing.mdl"}, 0, {"no model"}},
        {{"--crash", "progs/missing.mdl"}, 2, {"Mod_NumForName: progs/missing.mdl not found"}},
        {{std::string(300, 'n')}, 1, {"Mod_FindOrAddName: name too long: " + std::string(300, 'n')}},
    };
    for (const Case& c : cases) Check(tree, c);
}

}  // namespace
