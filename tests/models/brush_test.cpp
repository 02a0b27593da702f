/*
 * Builds small maps from descriptions, writes them as BSP files, loads them through the model code
 * and compares the resulting model with the generator's own records. A test usually goes from a
 * MapDesc through gen::Bsp_Build and gen::Bsp_Write to the loader, then reads the Model's arrays,
 * the texture list or the captured console text. Map versions 29 and 30 are covered, since they
 * differ in hull sizes, light data and where textures come from. Files such as light, images or
 * archives must be written before the load that is meant to find them.
 */
#include "tests/models/modtable_fixture.h"

#include "core/console.h"
#include "tools/lib/assets.h"
#include "tools/lib/images.h"
#include "tools/lib/palette.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using gen::Bytes;
using gen::BspMap;
using gen::MapDesc;

class brush : public ModelTableTest {
protected:
    // Builds and loads a map in one step. A .lit file goes out first, beside the map:
    // "maps/test.bsp" is cut at its first dot and becomes "maps/test.lit". The built map is moved
    // into out after the load, so a caller can compare the model with the records it came from.
    Model* LoadDesc(const MapDesc& desc, BspMap* out = nullptr, const std::string& name = "maps/test.bsp")
    {
        BspMap map = gen::Bsp_Build(desc);
        if (!map.lit.empty()) Write(name.substr(0, name.find('.')) + ".lit", map.lit);
        Model* m = LoadMap(gen::Bsp_Write(map), name);
        if (out) *out = std::move(map);
        return m;
    }
    // Skips empty texture slots, and gives null when no name matches. If a name occurs more than
    // once, the first slot wins.
    static const BrushTexture* Texture(const Model* m, const std::string& name)
    {
        for (int i = 0; i < m->numtextures; ++i)
            if (m->textures[i] && name == m->textures[i]->name) return m->textures[i];
        return nullptr;
    }
    // A null result means that nothing is listed under the identifier, which some tests use to
    // show that a picture or layer was not made.
    static const TextureEntry* Entry(const std::string& identifier)
    {
        for (const TextureEntry& e : GL_TextureEntries())
            if (identifier == e.identifier) return &e;
        return nullptr;
    }
};

// The world's contents at a point through a clip hull, as collision walks it.
int HullContents(const Hull& hull, int num, const float* p)
{
    // A number of zero or more picks a clip node, while a negative one is already a contents
    // value. The walk therefore ends at the first negative child, and a negative start is returned
    // unchanged.
    while (num >= 0) {
        const ClipNode& node = hull.clipnodes[num];
        const Plane& plane = hull.planes[node.planenum];
        // Plane types 0 to 2 lie along an axis, so one coordinate replaces the dot product. With a
        // type 2 plane at dist 0, a point at z = -8 gives d = -8 and goes to child 1. A point
        // exactly on the plane has d = 0 and takes child 0.
        const float d = (plane.type < 3 ? p[plane.type] : Math_DotProduct(p, plane.normal)) - plane.dist;
        num = node.children[d >= 0 ? 0 : 1];
    }
    return num;
}

TEST_F(brush, BothVersionsGiveTheGeneratorsRecordsHullsAndSubmodels)
{
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        Start();
        BspMap map;
        const Model* world = LoadDesc(gen::Assets_BoxMapDesc(version), &map);
        // Stops here on a failed load, because the checks below read through the pointer.
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->type, mod_brush);
        EXPECT_EQ(world->secondformat, version == 30 ? 1 : 0);
        EXPECT_EQ(world->numframes, 2);
        EXPECT_EQ(world->numplanes, static_cast<int>(map.planes.size()));
        EXPECT_EQ(world->numvertexes, static_cast<int>(map.vertices.size()));
        EXPECT_EQ(world->numedges, static_cast<int>(map.edges.size()));
        EXPECT_EQ(world->numsurfedges, static_cast<int>(map.surfedges.size()));
        EXPECT_EQ(world->numtextures, static_cast<int>(map.textures.size()));
        EXPECT_EQ(world->numtexinfo, static_cast<int>(map.texinfo.size()));
        EXPECT_EQ(world->numsurfaces, static_cast<int>(map.faces.size()));
        EXPECT_EQ(world->nummarksurfaces, static_cast<int>(map.marksurfaces.size()));
        EXPECT_EQ(world->totalleafs, static_cast<int>(map.leaves.size()));
        EXPECT_EQ(world->numnodes, static_cast<int>(map.nodes.size()));
        EXPECT_EQ(world->numclipnodes, static_cast<int>(map.clipnodes.size()));
        // Both counts are asserted, not just expected, since the loop further down indexes the
        // generator's models 0 and 1.
        ASSERT_EQ(world->numsubmodels, 2);
        ASSERT_EQ(map.models.size(), 2u);
        ASSERT_NE(world->entities, nullptr);
        EXPECT_EQ(std::string(world->entities), map.entities);

        // Starts at hull 1 because hull 0 has no box of its own to compare here: it mirrors the
        // node tree and is checked per model below.
        for (int h = 1; h < MAX_MAP_HULLS; ++h) {
            const gen::HullBox box = gen::Bsp_HullBox(version, h);
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(world->hulls[h].clip_mins[j], box.mins[j]) << h;
                EXPECT_EQ(world->hulls[h].clip_maxs[j], box.maxs[j]) << h;
                // The size is filled in for version 30 alone, as the box's extent on each axis. In
                // version 29 it stays 0.
                EXPECT_EQ(world->hulls[h].hull_size[j], version == 30 ? box.maxs[j] - box.mins[j] : 0) << h;
            }
        }
        // Both versions' standing hull boxes, written out.
        EXPECT_EQ(world->hulls[1].clip_mins[2], version == 30 ? -36 : -24);
        EXPECT_EQ(world->hulls[3].clip_mins[2], version == 30 ? -18 : -24);

        // Loading the world also sets up its submodels under names made of a star and a number.
        // The needload check below shows that this one is already loaded and not just a newly
        // added name.
        const Model* sub = Mod_FindOrAddName("*1");
        for (int i = 0; i < 2; ++i) {
            const Model* m = i == 0 ? world : sub;
            const gen::BspModel& bm = map.models[static_cast<size_t>(i)];
            SCOPED_TRACE(i);
            EXPECT_EQ(m->needload, 0);
            EXPECT_EQ(m->hulls[0].firstclipnode, bm.head[0]);
            // Hull 0 is bounded by the node count, as its clip nodes are made from the nodes. The
            // other hulls share the map's clip node list and end with that.
            EXPECT_EQ(m->hulls[0].lastclipnode, world->numnodes - 1);
            for (int h = 1; h < MAX_MAP_HULLS; ++h) {
                EXPECT_EQ(m->hulls[h].firstclipnode, bm.head[h]);
                EXPECT_EQ(m->hulls[h].lastclipnode, world->numclipnodes - 1);
            }
            float corner[3];
            for (int j = 0; j < 3; ++j) {
                // The loader widens the stored bounds by one unit on each side, so a range of -10
                // to 20 becomes -11 to 21.
                EXPECT_EQ(m->mins[j], bm.mins[j] - 1);
                EXPECT_EQ(m->maxs[j], bm.maxs[j] + 1);
                // The radius reaches from the origin to the farthest corner, so each axis gives
                // the larger absolute bound. The widened range -11 to 21 gives 21.
                corner[j] = std::max(std::fabs(bm.mins[j] - 1), std::fabs(bm.maxs[j] + 1));
            }
            EXPECT_FLOAT_EQ(m->radius, std::sqrt(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]));
            EXPECT_EQ(m->firstmodelsurface, bm.first_face);
            EXPECT_EQ(m->nummodelsurfaces, bm.face_count);
            // This is the model's own count of visible leaves, in contrast to totalleafs, which
            // covers the leaf list of the whole map.
            EXPECT_EQ(m->numleafs, bm.vis_leafs);
        }
        EXPECT_EQ(std::string(sub->name), "*1");
        // A submodel points at the world's node array instead of a copy. What sets it apart is
        // where its hulls start and which surfaces it owns.
        EXPECT_EQ(sub->nodes, world->nodes);
    }
}

TEST_F(brush, PointsFallInTheGeneratorsLeavesAndHullsHoldTheNodeTree)
{
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        Start();
        BspMap map;
        Model* world = LoadDesc(gen::Assets_BoxMapDesc(version), &map);
        ASSERT_NE(world, nullptr);
        int inside = 0;
        // The uneven steps spread 17 by 12 by 11 points, 2244 in total for each version, over the
        // map. The generator's own point lookup supplies the expected leaf.
        for (float x = -300; x <= 300; x += 37)
            for (float y = -240; y <= 240; y += 41)
                for (float z = -20; z <= 280; z += 29) {
                    const float p[3] = {x, y, z};
                    const int expected = gen::Bsp_PointLeaf(map, 0, {x, y, z});
                    const ModelLeaf* leaf = Mod_PointInLeaf(p, world);
                    // Subtracting the start of the leaf array turns the pointer into an index. The
                    // assert ends the test at the first mismatch instead of reporting thousands of
                    // points.
                    ASSERT_EQ(leaf - world->leafs, expected) << x << " " << y << " " << z;
                    EXPECT_EQ(leaf->contents, map.leaves[static_cast<size_t>(expected)].contents);
                    // Hull 0 answers the same contents as the node tree.
                    EXPECT_EQ(HullContents(world->hulls[0], world->hulls[0].firstclipnode, p), leaf->contents);
                    inside += leaf->contents == CONTENTS_EMPTY;
                }
        // Without this count the loop would also pass if each sampled point lay in solid.
        EXPECT_GT(inside, 0);
        // Every leaf gets its parent; the root has none.
        EXPECT_EQ(world->nodes[0].parent, nullptr);
        // Leaf 0 is left out: in this format it is the common solid leaf that many nodes refer to,
        // so it has no single parent.
        for (int i = 1; i < world->totalleafs; ++i) EXPECT_NE(world->leafs[i].parent, nullptr) << i;
    }
}

TEST_F(brush, MaphackMakesTheLeavesUnderASkyFloorSky)
{
    // The second texture name goes on the floor, and the first probe point lies 8 units beneath
    // it.
    MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29, {"wall", "sky1", "ceiling"});
    const float below[3] = {0, 0, -8};
    Model* world = LoadDesc(desc);
    ASSERT_NE(world, nullptr);
    // This first load, without the switch, is the baseline: the space under the floor is solid.
    // The same description is loaded again below, so the switch alone accounts for the change.
    EXPECT_EQ(HullContents(world->hulls[0], world->hulls[0].firstclipnode, below), CONTENTS_SOLID);

    Start({"-maphack"});
    world = LoadDesc(desc);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(HullContents(world->hulls[0], world->hulls[0].firstclipnode, below), CONTENTS_SKY);
    // Nodes whose first surface is not sky keep their leaves' contents.
    const float above[3] = {0, 0, 64};
    EXPECT_EQ(HullContents(world->hulls[0], world->hulls[0].firstclipnode, above), CONTENTS_EMPTY);
}

// ---------------------------------------------------------------------------------------------
// Light

TEST_F(brush, Version29LightIsGreyOrTheLitFilesColours)
{
    BspMap map = gen::Bsp_Build(gen::Assets_BoxMapDesc(29));
    const Bytes file = gen::Bsp_Write(map);
    const size_t samples = map.lighting.size();
    ASSERT_GT(samples, 0u);
    // The colour file is an 8 byte header followed by three bytes per light sample, so 100 samples
    // make 308 bytes.
    ASSERT_EQ(map.lit.size(), 8 + 3 * samples);
    Bytes version2 = map.lit;
    // The version number sits at byte 4, right after the four magic bytes.
    gen::SetU32(version2, 4, 2);
    Bytes bad_magic = map.lit;
    bad_magic[0] = 'X';

    // One variant of the colour file and what the loader should make of it. A null message means
    // that the console text is not checked for that case.
    struct Case {
        const char* what;
        Bytes lit;  // empty: no file
        bool colours;
        const char* message;
    };
    // The damaged files cover separate checks: a wrong version, a body one byte too short, a file
    // cut inside its 8 byte header, and a wrong first byte. In each of these the load must still
    // succeed and fall back to grey.
    const Case cases[] = {
        {"no file", {}, false, nullptr},
        {"good", map.lit, true, nullptr},
        {"version 2", version2, false, "Unknown .lit file version (2)\n"},
        {"short", gen::Truncated(map.lit, map.lit.size() - 1), false, "Corrupt .lit file (old version?), ignoring\n"},
        {"header only", gen::Truncated(map.lit, 6), false, "Corrupt .lit file (old version?), ignoring\n"},
        {"bad magic", bad_magic, false, "Corrupt .lit file (old version?), ignoring\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Write("maps/lit.bsp", file);
        if (!c.lit.empty()) Write("maps/lit.lit", c.lit);
        // Capturing begins before the load, because the loader prints its message while reading
        // the light.
        ConsoleCapture capture;
        Model* m = nullptr;
        ASSERT_EQ(Load("maps/lit.bsp", &m), "");
        if (c.message) {
            EXPECT_TRUE(capture.contains(c.message)) << capture.text();
        }
        // The size is three bytes per sample whether or not colours were found, so later code can
        // treat both cases alike.
        ASSERT_EQ(m->lightsize, static_cast<int>(3 * samples));
        for (size_t i = 0; i < samples; ++i) {
            for (int k = 0; k < 3; ++k) {
                // Grey light repeats one map byte three times, while coloured light is taken from
                // behind the 8 byte header. For sample 2 and channel 1, the colour comes from byte
                // 8 + 6 + 1 = 15 of the file.
                const uint8_t expected = c.colours ? map.lit[8 + 3 * i + k] : map.lighting[i];
                ASSERT_EQ(m->lightdata[3 * i + k], expected) << i;
            }
        }
        for (int i = 0; i < m->numsurfaces; ++i) {
            const int offset = map.faces[static_cast<size_t>(i)].light_offset;
            // Version 29 offsets count single grey samples, so they are tripled to fit the
            // expanded data: offset 50 points at byte 150. An offset of -1 means that the face has
            // no light.
            EXPECT_EQ(m->surfaces[i].samples, offset == -1 ? nullptr : m->lightdata + 3 * offset) << i;
        }
    }
}

TEST_F(brush, Version30LightIsTheLumpAndOffsetsPastItLeaveNoSamples)
{
    BspMap map = gen::Bsp_Build(gen::Assets_BoxMapDesc(30));
    Bytes file = gen::Bsp_Write(map);
    Model* m = LoadMap(file);
    ASSERT_EQ(m->lightsize, static_cast<int>(map.lighting.size()));
    // Version 30 light is already stored in colour, so it is kept byte for byte and its offsets
    // need no tripling.
    EXPECT_EQ(std::memcmp(m->lightdata, map.lighting.data(), map.lighting.size()), 0);

    size_t lit_face = 0;
    while (map.faces[lit_face].light_offset == -1) ++lit_face;
    // A face record takes 20 bytes and keeps its light offset at byte 16. For face 2 that is 2 *
    // 20 + 16 = 56 bytes past the start of the lump.
    const size_t at = gen::Bsp_LumpOffset(file, gen::kLumpFaces) + 20 * lit_face + 16;
    // The new offset is itself inside the lump but leaves room for a single three byte sample. The
    // loader must therefore test where the face's light ends, not just where it starts.
    gen::SetI32(file, at, static_cast<int32_t>(map.lighting.size()) - 3);
    Start();
    DeveloperScope developer;
    ConsoleCapture capture;
    m = LoadMap(file);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->surfaces[lit_face].samples, nullptr);
    EXPECT_TRUE(capture.contains("out of range")) << capture.text();
}

// ---------------------------------------------------------------------------------------------
// Textures

MapDesc TextureRoom(int version, const std::vector<std::string>& boxes)
{
    MapDesc desc = gen::Map_BoxRoom(512, 512, 256, version);
    // Boxes are 16 units wide and start 32 units apart, so a gap of 16 keeps their sides exposed.
    // The third one, for example, runs from x = -176 to -160.
    float x = -240;
    for (const std::string& name : boxes) {
        gen::Map_AddBox(desc, {x, -16, 0}, {x + 16, 16, 32}, name);
        x += 32;
    }
    return desc;
}

TEST_F(brush, AnimatedTexturesLinkTheirSequences)
{
    // Two numbered frames form the main sequence and the lettered one forms the alternate.
    Model* m = LoadDesc(TextureRoom(29, {"+0lava", "+1lava", "+alava"}));
    ASSERT_NE(m, nullptr);
    const BrushTexture* f0 = Texture(m, "+0lava");
    const BrushTexture* f1 = Texture(m, "+1lava");
    const BrushTexture* alt = Texture(m, "+alava");
    ASSERT_TRUE(f0 && f1 && alt);
    // A frame lasts two time units and its range leaves out the upper end. Two frames thus give a
    // total of 4, with times 0 and 1 for the first and 2 and 3 for the second.
    EXPECT_EQ(f0->anim_total, 4);
    EXPECT_EQ(f0->anim_min, 0);
    EXPECT_EQ(f0->anim_max, 2);
    EXPECT_EQ(f1->anim_total, 4);
    EXPECT_EQ(f1->anim_min, 2);
    EXPECT_EQ(f1->anim_max, 4);
    EXPECT_EQ(f0->anim_next, f1);
    EXPECT_EQ(f1->anim_next, f0);
    EXPECT_EQ(f0->alternate_anims, alt);
    EXPECT_EQ(f1->alternate_anims, alt);
    // A sequence of one frame still has a total of 2, and it links to itself so that following the
    // next link never reaches null.
    EXPECT_EQ(alt->anim_total, 2);
    EXPECT_EQ(alt->anim_next, alt);
    EXPECT_EQ(alt->alternate_anims, f0);

    // A gap in the numbering or an unusable frame character makes the load fail with a message.
    // The cases lack frame 0, lack frame 1 between two others, and use a letter that stands for no
    // frame.
    for (const auto& [names, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"+2x"}, "Missing frame 0 of +2x"},
             {{"+0y", "+2y"}, "Missing frame 1 of +0y"},
             {{"+zx"}, "Bad animating texture +zx"}}) {
        Start();
        Write("maps/anim.bsp", gen::Bsp_Write(gen::Bsp_Build(TextureRoom(29, names))));
        EXPECT_EQ(Load("maps/anim.bsp"), message);
    }
}

// Two textures of one frame: the later one takes the frame's place in the cycle and the earlier
// one draws as a copy of it. Every texture of the name then animates, and each reaches by its
// next links a frame holding every time of its cycle.
TEST_F(brush, AnimatedTextureOfARepeatedFrameKeepsEveryCycleClosed)
{
    for (const std::vector<const char*>& names :
         {std::vector<const char*>{"+1x", "+2x", "+0x", "+0x"}, {"+0x", "+1x", "+1x", "+0x"}, {"+ax", "+0x", "+ax"}}) {
        Start();
        MapDesc desc = TextureRoom(29, {names[0]});
        // The names are added to the texture list directly, because repeated names need separate
        // entries there, which placing boxes would not ensure.
        for (const char* name : names) desc.textures.push_back(gen::Map_Texture(name, 16, 16));
        Model* m = LoadDesc(desc);
        ASSERT_NE(m, nullptr) << names[0];
        int animated = 0;
        for (int i = 0; i < m->numtextures; ++i) {
            const BrushTexture* t = m->textures[i];
            // Empty slots and the room's plain textures take no part in the cycles.
            if (!t || t->name[0] != '+') continue;
            ASSERT_GT(t->anim_total, 0) << names[0] << " texture " << i;
            ++animated;
            for (int r = 0; r < t->anim_total; ++r) {
                const BrushTexture* f = t;
                int steps = 0;
                // Follows the links until a frame's range holds time r. From a frame with range 2
                // to 4, time 0 is reached after one step to the frame with range 0 to 2. The step
                // limit turns a loop that never holds r into a failure instead of a hang.
                while (f && (f->anim_min > r || f->anim_max <= r) && steps <= t->anim_total) {
                    f = f->anim_next;
                    ++steps;
                }
                ASSERT_TRUE(f && steps <= t->anim_total) << names[0] << " texture " << i << " time " << r;
                EXPECT_EQ(f->anim_total, t->anim_total) << names[0] << " texture " << i;
            }
        }
        // Shows that no repeated texture was dropped or merged on loading, so the checks above ran
        // on each listed name.
        EXPECT_EQ(animated, static_cast<int>(names.size())) << names[0];
    }
}

TEST_F(brush, SurfaceFlagsFollowTheTextureNamesAndLiquidLeaves)
{
    MapDesc desc = TextureRoom(29, {"window02_1a", "grx_moss"});
    gen::Map_AddLiquid(desc, {100, 100, 0}, {200, 200, 48}, "*water1");
    gen::Map_AddBox(desc, {-200, 150, 200}, {-100, 250, 256}, "sky4");
    Model* m = LoadDesc(desc);
    ASSERT_NE(m, nullptr);
    // Counts the surfaces met for each special name, so that a name without surfaces fails below
    // instead of passing unchecked.
    int seen[4] = {};
    for (int i = 0; i < m->numsurfaces; ++i) {
        const ModelSurface& s = m->surfaces[i];
        const std::string name = s.texinfo->texture->name;
        // These two flags depend on which side of its plane a face lies and on the leaf that lists
        // it. With them masked out, what remains follows from the texture.
        const int flags = s.flags & ~(SURF_PLANEBACK | SURF_UNDERWATER);
        if (name == "window02_1a") {
            EXPECT_EQ(flags, SURF_WINDOW02);
            ++seen[0];
        } else if (name == "grx_moss") {
            EXPECT_EQ(flags, SURF_GRX);
            ++seen[1];
        } else if (name == "*water1") {
            EXPECT_EQ(flags, SURF_DRAWTURB | SURF_DRAWTILED);
            // Liquid surfaces get fixed bounds in place of measured ones: from -8192 with an
            // extent of 16384, they reach 8192.
            EXPECT_EQ(s.texturemins[0], -8192);
            EXPECT_EQ(s.extents[1], 16384);
            ++seen[2];
        } else if (name == "sky4") {
            EXPECT_EQ(flags, SURF_DRAWSKY | SURF_DRAWTILED);
            ++seen[3];
        } else {
            EXPECT_EQ(flags, 0) << name;
        }
    }
    for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 0) << k;
    // The faces a water leaf lists are drawn as under liquid; those of empty leaves are not.
    int under = 0;
    // Goes through the leaves' surface lists instead of the surfaces themselves, since the flag
    // comes from the contents of the leaf. Leaf 0 is skipped.
    for (int i = 1; i < m->totalleafs; ++i) {
        const ModelLeaf& leaf = m->leafs[i];
        for (int j = 0; j < leaf.nummarksurfaces; ++j) {
            if (leaf.contents != CONTENTS_EMPTY) {
                EXPECT_TRUE(leaf.firstmarksurface[j]->flags & SURF_UNDERWATER);
                ++under;
            }
        }
    }
    EXPECT_GT(under, 0);
}

TEST_F(brush, Version29FullbrightLayersEffectFlagsAndSkies)
{
    MapDesc desc = TextureRoom(29, {"lamp", "nofb_lamp", "*lava_fx345", "*waterfx1", "skyrain1"});
    // Both textures contain fullbright pixels, so the difference in the results below must come
    // from the name prefix.
    for (const char* name : {"lamp", "nofb_lamp"}) {
        gen::MapTextureDef t = gen::Map_Texture(name);
        t.fullbright = true;
        desc.textures.push_back(t);
    }
    Model* m = LoadDesc(desc);
    ASSERT_NE(m, nullptr);
    const BrushTexture* lamp = Texture(m, "lamp");
    ASSERT_NE(lamp, nullptr);
    const TextureEntry* layer = Entry("fbrm_lamp");
    ASSERT_NE(layer, nullptr);
    // The bright pixels are uploaded as a separate entry named with a prefix, and the texture
    // refers to it by number. A value of -1 stands for no such layer.
    EXPECT_EQ(lamp->fullbright, layer->texnum);
    EXPECT_EQ(lamp->mapsource, 1);
    EXPECT_EQ(Texture(m, "nofb_lamp")->fullbright, -1);
    EXPECT_EQ(Entry("fbrm_nofb_lamp"), nullptr);

    const BrushTexture* lava = Texture(m, "*lava_fx345");
    EXPECT_EQ(lava->lava, 1);
    // The three digits at the end of the name give the colour, each worth 25: 3, 4 and 5 become
    // 75, 100 and 125.
    EXPECT_EQ(lava->effect_color[0], 75);
    EXPECT_EQ(lava->effect_color[1], 100);
    EXPECT_EQ(lava->effect_color[2], 125);
    const BrushTexture* water = Texture(m, "*waterfx1");
    EXPECT_EQ(water->water, 1);
    EXPECT_EQ(water->effect_color[0], 0);  // the name ends too soon for a colour

    const BrushTexture* sky = Texture(m, "skyrain1");
    EXPECT_EQ(sky->skyrain, 1);
    EXPECT_EQ(sky->mapsource, 1);
    EXPECT_EQ(sky->width, 256u);
}

TEST_F(brush, AnExternalSkyImageOfAnotherSizeIsNotUsed)
{
    // The picture is 64 by 64 while the map's sky is 256 by 128, so the loader must turn it down
    // and keep the sky from the map.
    Write("textures/sky1.tga", gen::Tga_Build(gen::Image_Pattern(64, 64, 3)));
    Write("textures/box.tga", gen::Tga_Build(gen::Image_Pattern(32, 32, 4, true)));
    Model* m = LoadDesc(TextureRoom(29, {"sky1", "box"}));
    ASSERT_NE(m, nullptr);
    const BrushTexture* sky = Texture(m, "sky1");
    EXPECT_EQ(sky->width, 256u);
    EXPECT_EQ(sky->height, 128u);
    EXPECT_EQ(Entry("sky1"), nullptr);
    // Other textures take their external image, transparency from its alpha.
    const BrushTexture* box = Texture(m, "box");
    // A mapsource of 0 marks pixels from an external file, and 1 marks the map's own.
    EXPECT_EQ(box->mapsource, 0);
    EXPECT_EQ(box->transparent, 1);
    ASSERT_NE(Entry("box"), nullptr);
    EXPECT_EQ(Entry("box")->width, 32);
}

TEST_F(brush, ExternalImagesOfKindsNoReaderTakesLeaveTheMapsOwnPixels)
{
    // Type 3 with 8 bits per pixel is a greyscale TGA, a valid file but not one the reader
    // accepts.
    Bytes grey = gen::Tga_Build(gen::Image_Pattern(32, 32, 4), {3, 8, "", false});
    Write("textures/box.tga", grey);
    Bytes planes = gen::Pcx_Build(4, 4, Bytes(16, 1), gen::Palette_Default());
    // Byte 65 of a PCX header holds the number of colour planes. The file is built with one plane
    // and now claims three.
    planes[65] = 3;
    Write("textures/lamp.pcx", planes);
    Model* m = LoadDesc(TextureRoom(29, {"box", "lamp"}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Texture(m, "box")->mapsource, 1);
    EXPECT_EQ(Texture(m, "lamp")->mapsource, 1);
}

TEST_F(brush, Version30TexturesComeFromTheMapOrTheNamedArchives)
{
    const MapDesc desc = gen::Assets_BoxMapDesc(30);
    Model* m = LoadDesc(desc);
    ASSERT_NE(m, nullptr);
    const BrushTexture* wall = Texture(m, "wadwall");
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(Entry("notexture"), nullptr);
    // The map names this texture but brings no pixels for it, so with no archive to search it
    // falls back to the shared placeholder and its width of 16.
    EXPECT_EQ(wall->gl_texturenum, Entry("notexture")->texnum);
    EXPECT_EQ(wall->width, 16u);
    const BrushTexture* fence = Texture(m, "{fence");
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->transparent, 1);
    EXPECT_EQ(fence->mapsource, 1);

    // The "wad" key opens the archive from the texture folder.
    Start();
    // The archive has to be in place before the load, as the textures are looked up while the map
    // is read.
    Write(std::string(gl_themefolder.string) + "/x.wad", gen::Assets_TextureWad());
    m = LoadDesc(desc);
    wall = Texture(m, "wadwall");
    ASSERT_NE(Entry("wadwall"), nullptr);
    EXPECT_EQ(wall->gl_texturenum, Entry("wadwall")->texnum);
    EXPECT_EQ(static_cast<int>(wall->width), Entry("wadwall")->width);
    // The width now follows the archive's picture, which shows that the placeholder's size did not
    // linger.
    EXPECT_NE(wall->width, 16u);
}

TEST_F(brush, MapsWithoutTexturesUseNotexture)
{
    MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29);
    desc.no_textures = true;
    Model* m = LoadDesc(desc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numtextures, 0);
    for (int i = 0; i < m->numtexinfo; ++i) {
        // Texture infos point at the placeholder instead of null, so code that reads a surface's
        // texture needs no special case for such maps.
        EXPECT_EQ(m->texinfo[i].texture, r_notexture_mip);
        EXPECT_EQ(m->texinfo[i].flags, 0);
    }
}

// Two maps of a rotation each paint their own picture under the same texture name: every
// return to a map finds its texture again, so no number of level changes adds an entry.
TEST_F(brush, ARotationOfMapsSharingATextureNameKeepsOneEntryPerPicture)
{
    const std::vector<std::string> maps = {"maps/r0.bsp", "maps/r1.bsp", "maps/r2.bsp"};
    for (size_t i = 0; i < maps.size(); ++i) {
        MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29);
        gen::MapTextureDef wall = gen::Map_Texture("wall");
        // Fills the picture with a single palette index that depends on the map: 16, 24 and 32.
        // Name and size stay equal, so the pixels are what tells the three apart.
        wall.indices = Bytes(static_cast<size_t>(wall.width) * wall.height, static_cast<uint8_t>(16 + 8 * i));
        desc.textures = {wall};
        Write(maps[i], gen::Bsp_Write(gen::Bsp_Build(desc)));
    }
    // Taken before the first load, so that freeing back to it releases the previous map's data at
    // each change.
    const int mark = Hunk_GetLowMark();
    std::vector<int> first_number(maps.size());
    size_t entries = 0;
    for (int change = 0; change < 300; ++change) {
        const size_t which = static_cast<size_t>(change) % maps.size();
        // Models are marked first because their data goes away with the hunk memory. The next load
        // must then read the map again instead of reusing old pointers.
        Mod_MarkAllForReload();
        Hunk_FreeToLowMark(mark);
        Model* world = nullptr;
        ASSERT_EQ(Load(maps[which], &world), "") << change;
        const BrushTexture* wall = Texture(world, "wall");
        ASSERT_NE(wall, nullptr);
        // The first round records each map's texture number and, after the third map, the final
        // entry count. The other 297 changes must match both.
        if (change < static_cast<int>(maps.size())) {
            first_number[which] = wall->gl_texturenum;
            entries = GL_TextureEntries().size();
            continue;
        }
        ASSERT_EQ(wall->gl_texturenum, first_number[which]) << "change " << change;
        ASSERT_EQ(GL_TextureEntries().size(), entries) << "change " << change;
    }
    // Equal names with different pictures must not share a number, or one map would be drawn with
    // another's wall.
    EXPECT_NE(first_number[0], first_number[1]);
    EXPECT_NE(first_number[1], first_number[2]);
}

}  // namespace
