// World collision on generated maps loaded through the model table.
#include "server/world.h"

#include "models/model.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tests/server/progs_harness.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both conversions let a brace-written temporary stand where a function takes a float pointer. The
// temporary lives until the end of the whole call expression, so the pointer must not be kept
// beyond it.
struct P {
    float v[3];
    operator const float*() const { return v; }
    operator float*() { return v; }
};

class WorldMapTest : public ProgsTest {
protected:
    GameTree tree;
    // The last map UseMap built, kept in the generator's own form so that a test can ask it for
    // leaf numbers to compare with the server's.
    gen::BspMap built;

    void SetUp() override
    {
        ProgsTest::SetUp();
        TestEngine_FileSystem(tree.base());
        Mod_ResetForTests();
        Load(".global float unused\n");
    }
    void TearDown() override
    {
        Mod_ResetForTests();
        ProgsTest::TearDown();
    }

    // Writes the map, loads it as the server's world with its submodels, builds the area tree.
    void UseMap(const gen::MapDesc& desc)
    {
        // The submodel named "*i" goes into slot i + 1, because slot 1 belongs to the world: the
        // first door is "*1" in slot 2. The ASSERT below leaves only this helper when the load
        // fails; the calling test would run on.
        built = gen::Bsp_Build(desc);
        tree.write("kv1/maps/test.bsp", gen::Bsp_Write(built));
        Model* world = Mod_FindAndLoad("maps/test.bsp", 1);
        ASSERT_NE(world, nullptr);
        for (int i = 1; i < world->numsubmodels && i + 1 < MAX_MODELS; ++i)
            server_level.models[i + 1] = Mod_FindAndLoad(("*" + std::to_string(i)).c_str(), 1);
        TestEngine_UseWorld(world);
    }

    // Returns an edict that is not linked yet. The caller sets its model index, move type and
    // angles first and then calls SV_LinkEdict.
    Edict* Spawn(float solid, const P& origin, const P& mins, const P& maxs)
    {
        Edict* e = ED_Alloc();
        e->v->solid = solid;
        memcpy(e->v->origin, origin.v, sizeof(Vec3));
        memcpy(e->v->mins, mins.v, sizeof(Vec3));
        memcpy(e->v->maxs, maxs.v, sizeof(Vec3));
        for (int i = 0; i < 3; ++i) e->v->size[i] = maxs.v[i] - mins.v[i];
        return e;
    }
};

const P kPlayerMins = {-16, -16, -24};
const P kPlayerMaxs = {16, 16, 32};
const P kPoint = {0, 0, 0};

}  // namespace

TEST_F(WorldMapTest, collision_wall)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddBox(desc, {64, -256, 0}, {96, 256, 256});
    UseMap(desc);
    const TraceResult t = SV_TraceMove(P{0, 0, 100}, kPlayerMins, kPlayerMaxs, P{100, 0, 100}, MOVE_NORMAL, nullptr);
    // The wall's face is at 64 and the box reaches 16 ahead of its origin, so contact is at 48.
    // The trace stops 1/32 short of that, at 47.96875, which is 0.4796875 of the 100 units asked
    // for.
    EXPECT_FLOAT_EQ(t.endpos[0], 47.96875f);
    EXPECT_FLOAT_EQ(t.fraction, 0.4796875f);
    EXPECT_FLOAT_EQ(t.plane.normal[0], -1);
    EXPECT_FLOAT_EQ(t.plane.normal[1], 0);
    EXPECT_EQ(t.ent, EDICT_NUM(0));
    EXPECT_FALSE(t.startsolid);
}

TEST_F(WorldMapTest, collision_contents)
{
    for (int version : {29, 30}) {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, version);
        gen::Map_AddBox(desc, {64, -256, 0}, {96, 256, 256});
        gen::Map_AddLiquid(desc, {-200, -200, 0}, {-100, -100, 64});
        // Each pass writes its map under the same file name, so the model table is reset before
        // the name is loaded with new contents.
        Mod_ResetForTests();
        UseMap(desc);
        EXPECT_EQ(SV_WorldPointContents(P{-150, -150, 32}), CONTENTS_WATER) << version;
        EXPECT_EQ(SV_WorldPointContents(P{80, 0, 100}), CONTENTS_SOLID) << version;
        EXPECT_EQ(SV_WorldPointContents(P{0, 0, 100}), CONTENTS_EMPTY) << version;
    }
}

TEST_F(WorldMapTest, collision_solid_start)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddBox(desc, {64, -256, 0}, {96, 256, 256});
    UseMap(desc);
    // The wall fills x 64 to 96. A move from 80 to 0 begins in it and comes out, while a move from
    // 70 to 90 never leaves it, and only the second is all solid.
    const TraceResult out = SV_TraceMove(P{80, 0, 100}, kPoint, kPoint, P{0, 0, 100}, MOVE_NORMAL, nullptr);
    EXPECT_TRUE(out.startsolid);
    EXPECT_FALSE(out.allsolid);
    const TraceResult inside = SV_TraceMove(P{70, 0, 100}, kPoint, kPoint, P{90, 0, 100}, MOVE_NORMAL, nullptr);
    EXPECT_TRUE(inside.allsolid);
    EXPECT_TRUE(inside.startsolid);
}

TEST_F(WorldMapTest, collision_rotated)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    const int n = gen::Map_AddDoor(desc, {-8, -64, 0}, {8, 64, 128});
    UseMap(desc);
    Edict* door = Spawn(SOLID_BSP, P{0, 0, 0}, P{-8, -64, 0}, P{8, 64, 128});
    door->v->movetype = MOVETYPE_PUSH;
    // n is the door's submodel number, and UseMap stored that submodel in slot n + 1.
    door->v->modelindex = static_cast<float>(n + 1);

    struct Case {
        float yaw;
        float hit_y;  // where a point moving along y stops
        bool x_blocked_at_y30;
    } cases[] = {{0, -64, true}, {90, -8, false}};
    for (const Case& c : cases) {
        // The angle takes effect for traces through the link, so each turn is followed by a
        // relink. Unturned, the door covers y -64 to 64 and blocks the x trace at y 30. Turned by
        // 90 it covers only y -8 to 8, and the same trace passes.
        door->v->angles[1] = c.yaw;
        SV_LinkEdict(door, false);
        const TraceResult along_y = SV_TraceMove(P{0, -200, 64}, kPoint, kPoint, P{0, 200, 64}, MOVE_NORMAL, nullptr);
        EXPECT_EQ(along_y.ent, door) << c.yaw;
        EXPECT_NEAR(along_y.endpos[1], c.hit_y - 0.03125f, 1e-3) << c.yaw;
        EXPECT_NEAR(along_y.plane.normal[1], -1, 1e-5) << c.yaw;
        EXPECT_NEAR(along_y.plane.normal[0], 0, 1e-5) << c.yaw;
        const TraceResult along_x = SV_TraceMove(P{-200, 30, 64}, kPoint, kPoint, P{200, 30, 64}, MOVE_NORMAL, nullptr);
        EXPECT_EQ(along_x.fraction < 1, c.x_blocked_at_y30) << c.yaw;
    }
}

TEST_F(WorldMapTest, area_leafs)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddBox(desc, {-16, -256, 0}, {16, 0, 256});  // a wall splitting part of the room
    UseMap(desc);
    const int left = gen::Bsp_PointLeaf(built, 0, {-100, 100, 100});
    const int right = gen::Bsp_PointLeaf(built, 0, {100, 100, 100});
    ASSERT_NE(left, right);
    Edict* e = Spawn(SOLID_BBOX, P{0, 100, 100}, P{-100, -8, -8}, P{100, 8, 8});
    e->v->modelindex = 2;
    SV_LinkEdict(e, false);
    // The edict's leaf numbers run one lower than the generator's, hence the - 1 in both searches.
    std::vector<int> leafs(e->leafnums, e->leafnums + e->num_leafs);
    EXPECT_NE(std::find(leafs.begin(), leafs.end(), left - 1), leafs.end());
    EXPECT_NE(std::find(leafs.begin(), leafs.end(), right - 1), leafs.end());

    // More leaves than an edict records: the first 256 are kept and it is still linked.
    gen::MapDesc many = gen::Map_BoxRoom(2048, 2048, 128, 29);
    // 400 pillars, each 10 units wide and 100 apart, cut the open space into many leaves.
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            gen::Map_AddBox(many, {-1000.0f + x * 100, -1000.0f + y * 100, 0}, {-990.0f + x * 100, -990.0f + y * 100, 64});
    Mod_ResetForTests();
    UseMap(many);
    // Without more leaves than the edict can record, the limit below would not be tested.
    ASSERT_GT(built.leaves.size(), 300u);
    Edict* wide = Spawn(SOLID_BBOX, P{0, 0, 32}, P{-1020, -1020, -8}, P{1020, 1020, 8});
    wide->v->modelindex = 2;
    SV_LinkEdict(wide, false);
    EXPECT_EQ(wide->num_leafs, MAX_ENT_LEAFS);
    EXPECT_NE(wide->area.prev, nullptr);
}

TEST_F(WorldMapTest, collision_corrupt_map)
{
    // A clip node naming a plane beyond the plane lump is refused when the map loads.
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::BspMap map = gen::Bsp_Build(desc);
    // Valid plane numbers end at size - 1. The finished map is changed rather than its
    // description, so the rest of the file stays well formed.
    map.clipnodes[0].plane = static_cast<int>(map.planes.size()) + 5;
    tree.write("kv1/maps/bad.bsp", gen::Bsp_Write(map));
    EXPECT_NE(ErrorOf([] { Mod_FindAndLoad("maps/bad.bsp", 1); }), "");
}
