// mkassets OUT [--game FOLDER] [--pak NAME] --set NAME [--set NAME ...]
// Writes the named sets of generated game data under OUT (or OUT/FOLDER), as loose files or,
// with --pak, as one pack file of that name. The same arguments always give the same bytes.
// Prints the record counts of every map it wrote.
#include "tools/lib/assets.h"

#include <cstdio>
#include <cstring>
#include <string>

static int Usage()
{
    std::fprintf(stderr, "usage: mkassets OUT [--game FOLDER] [--pak NAME] --set NAME [--set NAME ...]\nsets:");
    for (const std::string& n : gen::Assets_SetNames())
        std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

int main(int argc, char** argv)
{
    std::string out, game, pak;
    std::vector<std::string> sets;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--set" || a == "--game" || a == "--pak") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--set")
                sets.push_back(v);
            else if (a == "--game")
                game = v;
            else
                pak = v;
        } else if (a == "--list") {
            for (const std::string& n : gen::Assets_SetNames())
                std::printf("%s\n", n.c_str());
            return 0;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return Usage();
        }
    }
    if (out.empty() || sets.empty())
        return Usage();
    gen::AssetSet all;
    for (const std::string& s : sets)
        if (!gen::Assets_BuildSet(s, all)) {
            std::fprintf(stderr, "mkassets: unknown set \"%s\"\n", s.c_str());
            return Usage();
        }
    std::string folder = game.empty() ? out : out + "/" + game;
    std::string failed;
    bool ok = pak.empty() ? gen::Assets_Write(folder, all, &failed)
                          : gen::Assets_Write(folder, {{pak, gen::Assets_Pack(all)}}, &failed);
    if (!ok) {
        std::fprintf(stderr, "mkassets: couldn't write %s\n", failed.c_str());
        return 1;
    }
    // What the map builder made, for comparing with what a reader reports.
    for (const gen::AssetFile& f : all) {
        gen::BspMap map;
        if (f.path.size() < 4 || f.path.compare(f.path.size() - 4, 4, ".bsp") != 0 || !gen::Bsp_Read(f.data, map))
            continue;
        std::printf("%s: version %d, %zu planes, %zu nodes, %zu leafs, %zu faces, %zu clipnodes, %zu models\n",
                    f.path.c_str(), map.version, map.planes.size(), map.nodes.size(), map.leaves.size(),
                    map.faces.size(), map.clipnodes.size(), map.models.size());
    }
    return 0;
}
