// Brush maps built from boxes, read back by format: the node tree answers point tests as the
// boxes say, clip hulls are offset by the hull boxes, faces are closed clockwise windings on
// their nodes' planes within the lightmap limit, and the visibility rows decompress.
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace gen;

namespace {

// The shared test map. The room spans x -256 to 256, y -192 to 192 and z 0 to 256, and the tests
// below repeat many of these coordinates as plain numbers, so a change here must be carried
// through to them.
MapDesc Furnished(int version)
{
    MapDesc s = Map_BoxRoom(512, 384, 256, version, {"wall", "floor", "ceiling"});
    Map_AddStep(s, 64, -64, 128, 64, 16);
    Map_AddStep(s, 128, -64, 192, 64, 32);
    // Hangs free of floor and ceiling, so there is empty space both under and over a solid.
    Map_AddBox(s, {-200, 100, 96}, {-100, 192, 112}, "ledge");
    // Its top at z 48 measures 128 x 128, the area that the face test adds up.
    Map_AddLiquid(s, {-256, -192, 0}, {-128, -64, 48});
    // Door, trigger and platform become submodels 1, 2 and 3 in the order they are added; the
    // tests look the door up as model 1 and the platform as "*3".
    Map_AddDoor(s, {-16, 160, 0}, {16, 192, 128}, {{"angle", "90"}});
    Map_AddTrigger(s, {192, 100, 0}, {256, 192, 64});
    Map_AddPlatform(s, {-64, -192, 0}, {0, -128, 8});
    Map_AddEntity(s, "info_player_start", {0, 0, 24});
    return s;
}

// What the boxes say a point holds in the world.
int Expected(const MapDesc& s, Vec3 p)
{
    // Beyond the room everything is solid; a point exactly on a wall still counts as inside.
    for (int a = 0; a < 3; ++a)
        if (p[a] < s.room_mins[a] || p[a] > s.room_maxs[a])
            return kContentsSolid;
    int c = kContentsEmpty;
    // A later box overrides an earlier one where they overlap. Points on a box's surface are not
    // in it, which is why callers should sample off the planes.
    for (const MapBox& b : s.boxes) {
        bool in = true;
        for (int a = 0; a < 3; ++a)
            in = in && p[a] > b.mins[a] && p[a] < b.maxs[a];
        if (in)
            c = b.contents;
    }
    return c;
}

// Start point of a signed edge: a positive number walks the edge from its first vertex to its
// second, a negative one walks it backwards. Two faces can share one edge this way.
Vec3 Vertex(const BspMap& m, int surfedge)
{
    int e = m.surfedges[surfedge];
    const auto& edge = m.edges[std::abs(e)];
    return m.vertices[e >= 0 ? edge[0] : edge[1]];
}

}  // namespace

TEST(builders_maps, FileReadsBackWithTheSameRecords)
{
    for (int version : {29, 30}) {
        BspMap m = Bsp_Build(Furnished(version));
        Bytes file = Bsp_Write(m);
        // Building again from a fresh description must give the same bytes, so nothing in the
        // output may depend on the run.
        EXPECT_EQ(file, Bsp_Write(Bsp_Build(Furnished(version))));
        EXPECT_EQ(GetI32(file, 0), version);
        for (int l = 0; l < kLumpCount; ++l) {
            // Each lump starts on a 4-byte boundary and ends within the file.
            EXPECT_EQ(Bsp_LumpOffset(file, l) % 4, 0u);
            EXPECT_LE(Bsp_LumpOffset(file, l) + Bsp_LumpLength(file, l), file.size());
        }
        BspMap r;
        std::string why;
        ASSERT_TRUE(Bsp_Read(file, r, &why)) << why;
        EXPECT_EQ(r.entities, m.entities);
        EXPECT_EQ(r.planes.size(), m.planes.size());
        EXPECT_EQ(r.nodes.size(), m.nodes.size());
        EXPECT_EQ(r.clipnodes.size(), m.clipnodes.size());
        EXPECT_EQ(r.leaves.size(), m.leaves.size());
        EXPECT_EQ(r.faces.size(), m.faces.size());
        EXPECT_EQ(r.marksurfaces, m.marksurfaces);
        EXPECT_EQ(r.surfedges, m.surfedges);
        EXPECT_EQ(r.visibility, m.visibility);
        EXPECT_EQ(r.lighting, m.lighting);
        ASSERT_EQ(r.textures.size(), m.textures.size());
        for (std::size_t i = 0; i < r.textures.size(); ++i) {
            EXPECT_EQ(r.textures[i].name, m.textures[i].name);
            EXPECT_EQ(r.textures[i].indices, m.textures[i].indices);
        }
        // The world plus door, trigger and platform; the loop below relies on this count.
        ASSERT_EQ(r.models.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            for (int h = 0; h < 4; ++h)
                EXPECT_EQ(r.models[i].head[h], m.models[i].head[h]);
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix: worldspawn must be the first entity.
        EXPECT_EQ(r.entities.rfind("{\n\"classname\" \"worldspawn\"\n\"message\" \"Test\"\n}\n", 0), 0u);
        EXPECT_NE(r.entities.find("\"model\" \"*1\""), std::string::npos);
        EXPECT_EQ(m.leaves[0].contents, kContentsSolid);
        // vis_leafs leaves out the shared solid leaf 0, hence the 1; the 3 stands for the
        // submodels.
        EXPECT_EQ(m.models[0].vis_leafs + 1 + 3, static_cast<int>(m.leaves.size())) << "one leaf per submodel";
        EXPECT_NE(r.entities.find("\"classname\" \"func_plat\"\n\"model\" \"*3\""), std::string::npos);
        if (version == 29) {
            // The coloured light data is an 8-byte header and then three bytes for each one-byte
            // light sample.
            ASSERT_EQ(m.lit.size(), 8 + 3 * m.lighting.size());
            EXPECT_EQ(GetString(m.lit, 0, 4), "BLIT");
            EXPECT_EQ(GetU32(m.lit, 4), 1u);
            // Red keeps the sample's full value and green three quarters of it, cut to a whole
            // number: 200 would give 200 and 150.
            EXPECT_EQ(m.lit[8], static_cast<std::uint8_t>(m.lighting[0] * 1.0f));
            EXPECT_EQ(m.lit[9], static_cast<std::uint8_t>(m.lighting[0] * 0.75f));
        } else {
            EXPECT_TRUE(m.lit.empty());
            // Version 30 miptex carry their palette after the levels.
            std::uint32_t tex = Bsp_LumpOffset(file, kLumpTextures);
            // The lump starts with the texture count, then the offsets, which count from the start
            // of the lump and not of the file.
            std::uint32_t first = tex + GetU32(file, tex + 4);
            std::uint32_t w = GetU32(file, first + 16), h = GetU32(file, first + 20);
            // The levels start after the 40-byte header and take w*h*85/64 bytes; the palette's
            // colour count comes next.
            EXPECT_EQ(GetU16(file, first + 40 + w * h * 85 / 64), 256);
        }
    }
}

// Walks a grid that reaches past the room on every side, 29 x 25 x 25 points for each version, and
// compares the tree's answer with the plain box test in Expected.
TEST(builders_maps, PointTestsAgreeWithTheBoxes)
{
    for (int version : {29, 30}) {
        MapDesc s = Furnished(version);
        BspMap m = Bsp_Build(s);
        int checked = 0;
        for (float x = -300; x <= 300; x += 21)
            for (float y = -230; y <= 230; y += 19)
                for (float z = -30; z <= 290; z += 13) {
                    // The box planes lie on whole numbers, so the half unit keeps samples off
                    // them. On a plane the tree picks the front side while Expected goes by strict
                    // comparison, and the two could differ.
                    Vec3 p{x + 0.5f, y + 0.5f, z + 0.5f};
                    int leaf = Bsp_PointLeaf(m, m.models[0].head[0], p);
                    // These two stop the test before a bad leaf number is used as an index.
                    ASSERT_GE(leaf, 0);
                    ASSERT_LT(leaf, static_cast<int>(m.leaves.size()));
                    EXPECT_EQ(m.leaves[leaf].contents, Expected(s, p)) << x << " " << y << " " << z;
                    if (m.leaves[leaf].contents == kContentsSolid) {
                        EXPECT_EQ(leaf, 0) << "solid space is the shared outside leaf";
                    } else {
                        const BspLeaf& l = m.leaves[leaf];
                        // The leaf's bounds must hold each point found in it; solid points are
                        // left out because leaf 0 is shared by solid space in many places.
                        for (int a = 0; a < 3; ++a) {
                            EXPECT_LE(l.mins[a], p[a]);
                            EXPECT_GE(l.maxs[a], p[a]);
                        }
                    }
                    ++checked;
                }
        EXPECT_GT(checked, 1000);
        // A point exactly on a plane goes to the front: the floor's top face belongs to the room.
        int on_floor = Bsp_PointLeaf(m, 0, {0, 0, 0});
        EXPECT_EQ(m.leaves[on_floor].contents, kContentsEmpty);
        // The door's own tree: solid inside its box, empty around it.
        EXPECT_EQ(m.leaves[Bsp_PointLeaf(m, m.models[1].head[0], {0, 176, 64})].contents, kContentsSolid);
        // 60 units in front of the door, whose box begins at y 160.
        EXPECT_EQ(m.leaves[Bsp_PointLeaf(m, m.models[1].head[0], {0, 100, 64})].contents, kContentsEmpty);
    }
}

// A clip hull lets a moving box be tested as a single point, so obstacles must be grown by the
// box's reach. Each surface is probed just before and just after the place where that puts it.
TEST(builders_maps, ClipHullsAreOffsetByTheHullBoxes)
{
    for (int version : {29, 30}) {
        MapDesc s = Furnished(version);
        BspMap m = Bsp_Build(s);
        // Starts at 1 because head 0 is the point tree, covered by the test above.
        for (int hull = 1; hull <= 3; ++hull) {
            HullBox box = Bsp_HullBox(version, hull);
            int head = m.models[0].head[hull];
            auto at = [&](Vec3 p) { return Bsp_ClipContents(m, head, p); };
            // Probing a quarter unit to each side pins every plane to within that distance.
            const float e = 0.25f;
            // Floor and ceiling: the empty space starts -mins above the floor and ends maxs below the ceiling.
            float floor_z = s.room_mins[2] - box.mins[2], ceil_z = s.room_maxs[2] - box.maxs[2];
            // For hull 1 of version 29 the box reaches 24 down, so floor_z is 24: the origin is in
            // solid at 23.75 and free at 24.25.
            EXPECT_EQ(at({0, -100, floor_z - e}), kContentsSolid) << version << "/" << hull;
            EXPECT_EQ(at({0, -100, floor_z + e}), kContentsEmpty) << version << "/" << hull;
            EXPECT_EQ(at({0, -100, ceil_z + e}), kContentsSolid) << version << "/" << hull;
            EXPECT_EQ(at({0, -100, ceil_z - e}), kContentsEmpty) << version << "/" << hull;
            // Walls.
            float west = s.room_mins[0] - box.mins[0], east = s.room_maxs[0] - box.maxs[0];
            // For a box reaching 16 units to each side, west would be -240 and east 240.
            EXPECT_EQ(at({west - e, 0, 100}), kContentsSolid);
            EXPECT_EQ(at({west + e, 0, 100}), kContentsEmpty);
            EXPECT_EQ(at({east + e, 0, 100}), kContentsSolid);
            // The first step (x 64..128, height 16) grows by the box on every side.
            EXPECT_EQ(at({64 - box.maxs[0] + e, 0, 16 - box.mins[2] - e}), kContentsSolid);
            // Just short of the grown step and one unit above the lowest standing height there is
            // still free space.
            EXPECT_EQ(at({64 - box.maxs[0] - e, 0, floor_z + 1}), kContentsEmpty);
            // Liquid is no obstacle for the clip hulls.
            EXPECT_EQ(at({-192, -128, floor_z + 1}), kContentsEmpty);
            // The door's clip tree is its own box grown by the hull box.
            int door = m.models[1].head[hull];
            // The door's east side is at x 16, and the box's reach towards the west is added to
            // it.
            EXPECT_EQ(Bsp_ClipContents(m, door, {16 - box.mins[0] - e, 176, 64}), kContentsSolid);
            EXPECT_EQ(Bsp_ClipContents(m, door, {16 - box.mins[0] + e, 176, 64}), kContentsEmpty);
        }
        // The planes of hull 1 include the offset floor: z = 24 (29) or 36 (30).
        float z = version == 29 ? 24.0f : 36.0f;
        bool found = false;
        // Plane type 2 is a plane across the z axis. Comparing floats exactly works because the
        // distances are sums of whole numbers.
        for (const BspClipNode& c : m.clipnodes)
            found = found || (m.planes[c.plane].type == 2 && m.planes[c.plane].dist == z);
        EXPECT_TRUE(found);
    }
}

// Follows each face through its edges, plane, node, leaf list and light data. The face order
// matters too: light offsets are expected to rise in step with it.
TEST(builders_maps, FacesAreClockwiseOnTheirNodesAndLit)
{
    for (int version : {29, 30}) {
        BspMap m = Bsp_Build(Furnished(version));
        std::set<int> marked(m.marksurfaces.begin(), m.marksurfaces.end());
        std::size_t samples = 0;
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            const BspFace& face = m.faces[f];
            const BspPlane& pl = m.planes[face.plane];
            // Every face comes from boxes and is a rectangle; the checks below index exactly four
            // corners.
            ASSERT_EQ(face.edge_count, 4);
            // Closed loop: each edge ends where the next begins.
            for (int i = 0; i < 4; ++i) {
                int e = m.surfedges[face.first_edge + i];
                // Edge 0 has no negative form, so its direction could not be told; no face may use
                // it.
                ASSERT_NE(e, 0);
                const auto& edge = m.edges[std::abs(e)];
                Vec3 end = m.vertices[e >= 0 ? edge[1] : edge[0]];
                EXPECT_EQ(end, Vertex(m, face.first_edge + (i + 1) % 4));
                // The planes lie across an axis and type is the number of that axis, so the
                // corner's coordinate there must equal the distance.
                EXPECT_EQ(Vertex(m, face.first_edge + i)[pl.type], pl.dist);
            }
            // Clockwise seen from the front: the winding's normal points away from the viewer.
            Vec3 v0 = Vertex(m, face.first_edge), v1 = Vertex(m, face.first_edge + 1), v2 = Vertex(m, face.first_edge + 2);
            Vec3 a{v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]}, b{v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
            // The cross product of two sides from the first corner. For a floor with corners
            // (0,0), (0,1) and (1,1) its z is 0*1 - 1*1 = -1, which points down, away from a
            // viewer above.
            Vec3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            // A face on the back of its plane looks the other way, so the expected sign turns
            // round.
            float front = face.side ? -1.0f : 1.0f;
            EXPECT_LT(n[pl.type] * front, 0) << "face " << f;
            // Every face hangs on a node of its own plane and is listed by a leaf.
            bool on_node = false;
            // A node owns a run of faces given by first number and count; the face must fall in
            // the run of a node that uses the same plane.
            for (const BspNode& node : m.nodes)
                on_node = on_node || (f >= node.first_face && f < node.first_face + node.face_count && node.plane == face.plane);
            EXPECT_TRUE(on_node) << f;
            EXPECT_TRUE(marked.count(static_cast<int>(f))) << f;
            const auto& ext = m.face_extents[f];
            const BspTexinfo& ti = m.texinfo[face.texinfo];
            // Flag 1 marks special surfaces such as sky and liquid: they carry no light, so the
            // extent limit and the running sample count skip them.
            if (ti.flags & 1) {
                EXPECT_EQ(face.light_offset, -1);
                continue;
            }
            // 272 units are 17 steps of 16, which makes at most 18 light samples along a side.
            EXPECT_LE(ext[0], 272);
            EXPECT_LE(ext[1], 272);
            // One sample every 16 units and one more at the end: a 128 x 128 face has 9 x 9 = 81.
            std::size_t n_samples = static_cast<std::size_t>((ext[0] >> 4) + 1) * ((ext[1] >> 4) + 1);
            std::size_t per = version == 30 ? 3 : 1;
            // Offsets count bytes, and version 30 stores three per sample. Each lit face must
            // begin exactly where the one before it ended, with no gap or overlap.
            EXPECT_EQ(static_cast<std::size_t>(face.light_offset), samples * per);
            samples += n_samples;
        }
        EXPECT_EQ(m.lighting.size(), samples * (version == 30 ? 3 : 1));
        // Liquid surfaces are drawn from both sides: the water's top (128 × 128) once each way.
        float area[2] = {0, 0};
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            const BspFace& face = m.faces[f];
            // Keeps just the water faces lying flat at z 48, the top of the liquid box.
            if (m.textures[m.texinfo[face.texinfo].miptex].name != "*water1" || m.planes[face.plane].type != 2 ||
                m.planes[face.plane].dist != 48)
                continue;
            Vec3 v0 = Vertex(m, face.first_edge), v2 = Vertex(m, face.first_edge + 2);
            // The tree may cut the surface into pieces, so areas are summed by side; opposite
            // corners are enough for a rectangle.
            area[face.side] += std::fabs((v2[0] - v0[0]) * (v2[1] - v0[1]));
        }
        EXPECT_EQ(area[0], 128 * 128);
        EXPECT_EQ(area[1], 128 * 128);
        // The submodels' faces are their own range.
        EXPECT_EQ(m.models[1].first_face, m.models[0].face_count);
        // The door's faces follow the world's directly, one for each side of its box.
        EXPECT_EQ(m.models[1].face_count, 6);
    }
}

// Builds one map three times: with the default visibility, with a rule that lets a leaf see only
// itself, and with none at all.
TEST(builders_maps, VisibilityRowsDecompress)
{
    MapDesc s = Furnished(29);
    BspMap all = Bsp_Build(s);
    int leafs = all.models[0].vis_leafs;
    // Leaf 9 is examined below, and its bit lies in the second byte of a row, so more than eight
    // leaves are needed.
    ASSERT_GT(leafs, 8);
    for (int l = 1; l <= leafs; ++l) {
        Bytes row = Bsp_LeafVisibility(all, l);
        // One bit per leaf, rounded up to whole bytes: 9 leaves take 2.
        ASSERT_EQ(row.size(), static_cast<std::size_t>(leafs + 7) / 8);
        // Leaf 0 has no bit, so bit k stands for leaf k + 1. Without a rule of its own the map
        // marks every leaf as seen.
        for (int k = 0; k < leafs; ++k)
            EXPECT_TRUE(row[k >> 3] & (1 << (k & 7)));
    }
    // Numbers passed to the rule are compared only with each other here, so the check holds
    // whichever way leaves are counted.
    s.sees = [](int from, int to) { return from == to; };
    BspMap own = Bsp_Build(s);
    for (int l = 1; l <= leafs; ++l) {
        Bytes row = Bsp_LeafVisibility(own, l);
        for (int k = 0; k < leafs; ++k)
            EXPECT_EQ((row[k >> 3] >> (k & 7)) & 1, k == l - 1 ? 1 : 0) << l << " " << k;
    }
    // Zero bytes are runs: leaf 9 sees only itself, so its row is a run of one zero byte,
    // then bit 0 of the second byte.
    std::size_t at = static_cast<std::size_t>(own.leaves[9].vis_offset);
    ASSERT_LE(at + 3, own.visibility.size());
    // A zero byte is followed by its repeat count, so 0, 1, 1 unpacks to the two bytes 0 and 1.
    EXPECT_EQ(own.visibility[at], 0);
    EXPECT_EQ(own.visibility[at + 1], 1);
    EXPECT_EQ(own.visibility[at + 2], 1);
    // The rule set above is still there, yet no row may be written; an offset of -1 tells that a
    // leaf has none.
    s.no_visibility = true;
    BspMap none = Bsp_Build(s);
    EXPECT_TRUE(none.visibility.empty());
    EXPECT_EQ(none.leaves[1].vis_offset, -1);
}

// The listed textures keep their order and come before those that only the room's faces bring in.
// Tests can then rely on fixed texture numbers, even for textures that no face uses.
TEST(builders_maps, NamedTexturesComeFirst)
{
    MapDesc s = Map_BoxRoom(128, 128, 128, 30, {"+0lava", "sky1"});
    s.textures = {Map_Texture("+0lava"), Map_Texture("+1lava"), Map_Texture("+alava"), Map_Texture("{fence", 32, 32, false),
                  Map_Texture("odd", 24, 16)};
    BspMap m = Bsp_Build(s);
    std::vector<std::string> names;
    for (const BspTexture& t : m.textures)
        names.push_back(t.name);
    // "+0lava" is both listed and used on the room but appears once. The room was given two names,
    // so the third surface falls back to "ceiling".
    EXPECT_EQ(names, (std::vector<std::string>{"+0lava", "+1lava", "+alava", "{fence", "odd", "sky1", "ceiling"}));
    // Entry 5 is the sky, made at 256 x 128 without being asked for a size.
    EXPECT_EQ(m.textures[5].width, 256);
    EXPECT_EQ(m.textures[5].height, 128);
    Bytes file = Bsp_Write(m);
    BspMap r;
    ASSERT_TRUE(Bsp_Read(file, r));
    // A texture without pixels must come back from the file still marked so.
    EXPECT_FALSE(r.textures[3].with_pixels);
    EXPECT_EQ(r.textures[4].width, 24);
    // Sky is special (no lightmap, any extent).
    bool sky_special = false;
    for (const BspTexinfo& t : m.texinfo)
        if (m.textures[t.miptex].name == "sky1")
            sky_special = t.flags == 1;
    EXPECT_TRUE(sky_special);
    // Leaves the texture lump with length 0, not with a count of zero.
    s.no_textures = true;
    EXPECT_EQ(Bsp_LumpLength(Bsp_Write(Bsp_Build(s)), kLumpTextures), 0u);
}

TEST(builders_maps, RoomsJoinedByAnOpening)
{
    // Two rooms side by side with a 64-unit wall between them and a doorway through it that
    // reaches 64 units into each room.
    MapDesc s = Map_BoxRoom(256, 256, 128, 29);
    // The first room ends at x 128 and this one starts at 192. The doorway added next runs from 64
    // to 256, so it overlaps both and leaves no sliver of wall at its ends.
    Map_AddOpen(s, {192, -128, 0}, {448, 128, 128});
    Map_AddOpen(s, {64, -48, 0}, {256, 48, 96});
    BspMap m = Bsp_Build(s);
    auto hull0 = [&](Vec3 p) { return m.leaves[Bsp_PointLeaf(m, 0, p)].contents; };
    EXPECT_EQ(hull0({300, 0, 64}), kContentsEmpty) << "the second room";
    // Within the wall's thickness, but at y 100, while the doorway reaches only to 48.
    EXPECT_EQ(hull0({160, 100, 64}), kContentsSolid) << "the wall beside the doorway";
    EXPECT_EQ(hull0({160, 0, 64}), kContentsEmpty) << "the doorway";
    EXPECT_EQ(hull0({160, 0, 100}), kContentsSolid) << "above the doorway";
    EXPECT_GT(m.models[0].maxs[0], 448) << "the world's bounds hold the second room";
    for (int hull = 1; hull <= 3; ++hull) {
        int head = m.models[0].head[hull];
        HullBox box = Bsp_HullBox(29, hull);
        // One unit above the height at which the box would touch the floor.
        float z = -box.mins[2] + 1;
        // The box's top must stay under the lintel at 96: with 24 below and 32 above the origin it
        // is at 57 and fits.
        if (z + box.maxs[2] >= 96)
            continue;  // too tall for the doorway
        // A box can pass along the doorway's axis from one room to the other.
        for (float x = 0; x <= 320; x += 8)
            EXPECT_EQ(Bsp_ClipContents(m, head, {x, 0, z}), kContentsEmpty) << hull << " at " << x;
        // Moved sideways so that the box would enter the doorway's side wall by one unit: with a
        // reach of 16, y is 33 and the side is at 49.
        EXPECT_EQ(Bsp_ClipContents(m, head, {160, 48 - box.maxs[1] + 1, z}), kContentsSolid) << hull;
    }
    // Faces of the opening take the room's textures.
    for (const BspFace& face : m.faces)
        EXPECT_NE(m.textures[m.texinfo[face.texinfo].miptex].name, "");
}

// Each case spoils one thing in a good file, and the reason text shows which check caught it.
TEST(builders_maps, ReaderRefusesDamagedFiles)
{
    Bytes good = Bsp_Write(Bsp_Build(Map_BoxRoom(128, 128, 128, 29)));
    BspMap m;
    std::string why;
    // The version and 15 lump entries of 8 bytes make a header of 124 bytes, so 100 cannot hold
    // it.
    EXPECT_FALSE(Bsp_Read(Truncated(good, 100), m, &why));
    EXPECT_EQ(why, "short header");
    // Lump 14 is the one that ends at the last byte, so losing that byte must be blamed on it.
    Bytes cut = Truncated(good, good.size() - 1);
    EXPECT_FALSE(Bsp_Read(cut, m, &why));
    EXPECT_EQ(why, "lump 14 out of range");
    Bytes odd = good;
    // The version takes 4 bytes, and each lump entry is an offset and then a length, so the length
    // is at 8 + 8 * lump. One byte less leaves a broken last plane.
    SetU32(odd, 8 + 8 * kLumpPlanes, Bsp_LumpLength(good, kLumpPlanes) - 1);
    EXPECT_FALSE(Bsp_Read(odd, m, &why));
    EXPECT_EQ(why, "lump 1 not whole records");
    Bytes far = good;
    // An offset this near the 32-bit limit could wrap to a small number when the length is added,
    // and a reader comparing that sum would let it through.
    SetU32(far, 4 + 8 * kLumpTextures, 0xfffffff0u);
    EXPECT_FALSE(Bsp_Read(far, m, &why));
    Bytes many = good;
    // The lump's first word is the texture count. Times 4 bytes per offset, 0x40000000 wraps to 0
    // in 32 bits, so the count itself has to be checked against the lump's size.
    SetU32(many, Bsp_LumpOffset(good, kLumpTextures), 0x40000000u);
    EXPECT_FALSE(Bsp_Read(many, m, &why));
    EXPECT_EQ(why, "texture count out of range");
}
