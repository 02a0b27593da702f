// Brush maps of both versions: the map loads or is refused with its message, and a loaded
// map answers point and visibility queries and traces through every hull in bounded time.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/model.h"
#include "server/world.h"
#include "tools/lib/assets.h"
#include "tools/lib/bsp.h"

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::MapDesc small = gen::Map_BoxRoom(128, 128, 96, 29);
    gen::Map_AddStep(small, -16, -16, 16, 16, 24);
    return {gen::Bsp_Write(gen::Bsp_Build(gen::Assets_BoxMapDesc(29))),
            gen::Bsp_Write(gen::Bsp_Build(gen::Assets_BoxMapDesc(30))), gen::Bsp_Write(gen::Bsp_Build(small))};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    static const bool archive = [] {
        const gen::Bytes wad = gen::Assets_TextureWad();
        Fuzz_WriteGameFile("x.wad", wad.data(), wad.size());
        return true;
    }();
    (void)archive;
    Fuzz_WriteGameFile("maps/m.bsp", data, size);
    Model* m = Mod_FindAndLoad("maps/m.bsp", 1);
    if (!m || m->type != mod_brush || !m->nodes) return;
    const float points[][3] = {{0, 0, 24}, {-10, 0, 0}, {300, 300, 300}, {-1e30f, 5, 1e30f}};
    for (const float* p : points) Mod_LeafVisibility(Mod_PointInLeaf(p, m), m);
    for (const Hull& hull : m->hulls) {
        if (!hull.clipnodes) continue;
        for (int i = 0; i + 1 < 4; ++i) {
            TraceResult trace{};
            trace.fraction = 1;
            trace.allsolid = 1;
            SV_RecursiveHullCheck(&hull, hull.firstclipnode, 0, 1, points[i], points[i + 1], &trace);
            SV_HullPointContents(&hull, hull.firstclipnode, points[i]);
        }
    }
}
#endif
