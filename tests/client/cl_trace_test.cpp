// The client's traces through its own world and brush entities, its box hull, the contents
// query and the chase camera's world trace, on generated maps.
#include "client/cl_trace.h"

#include "client/chase.h"
#include "client/client.h"
#include "models/model.h"
#include "server/world.h"
#include "tests/client/client_fixture.h"
#include "tools/lib/bsp.h"

#include <cmath>
#include <cstring>

namespace {

class ClientTraceTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        memset(client_entities, 0, sizeof(client_entities));
        cl_num_brush_entities = 0;
    }
    void TearDown() override
    {
        client_level.worldmodel = nullptr;
        memset(client_entities, 0, sizeof(client_entities));
        cl_num_brush_entities = 0;
        ClientTest::TearDown();
    }

    // The room with a pillar at its centre, a door "*1" (a slab from its hinge at the origin
    // along +x) and a lift "*2".
    void LoadMap()
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
        gen::Map_AddBox(desc, {-20, -20, 0}, {20, 20, 256});
        gen::Map_AddBrushModel(desc, {0, -4, 0}, {64, 4, 100}, "door");
        gen::Map_AddBrushModel(desc, {100, 100, 0}, {150, 150, 40}, "lift");
        ClientGameTree().write("kv1/maps/trace.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
        client_level.worldmodel = Mod_FindAndLoad("maps/trace.bsp", 1);
        ASSERT_NE(client_level.worldmodel, nullptr);
        door_ = Mod_FindAndLoad("*1", 1);
        lift_ = Mod_FindAndLoad("*2", 1);
        ASSERT_NE(door_, nullptr);
        ASSERT_NE(lift_, nullptr);
    }
    ClientEntity* Entity(int number, Model* model, float yaw = 0)
    {
        ClientEntity* e = &client_entities[number];
        e->model = model;
        e->angles[1] = yaw;
        if (client_level.num_entities <= number) client_level.num_entities = number + 1;
        return e;
    }

    Model* door_ = nullptr;
    Model* lift_ = nullptr;
};

}  // namespace

TEST_F(ClientTraceTest, WithoutAWorldTracesAreOpenAndLeaveTheirOutputs)
{
    const Vec3 start = {0, 0, 0}, end = {100, 0, 0};
    Vec3 endpos = {7, 7, 7}, normal = {7, 7, 7};
    EXPECT_EQ(CL_TraceWorldAndBrushes(start, end, endpos, normal, true), 1.0f);
    EXPECT_EQ(endpos[0], 7);
    EXPECT_EQ(normal[0], 7);
    EXPECT_EQ(Chase_TraceLine(start, end, endpos, normal), 1.0f);
    // The world trace has an answer for the sound's wall test before any map: the whole way.
    EXPECT_EQ(Chase_WorldTrace(start, end, endpos, normal), 1.0f);
    EXPECT_EQ(std::vector<float>(endpos, endpos + 3), (std::vector<float>{100, 0, 0}));
    EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(CL_WorldPointContents(start), -1);
}

TEST_F(ClientTraceTest, WallStopsTheTraceAThirtySecondInFront)
{
    LoadMap();
    const Vec3 start = {0, 100, 100}, end = {400, 100, 100};
    Vec3 endpos, normal;
    float fraction = CL_TraceWorldAndBrushes(start, end, endpos, normal, false);
    EXPECT_NEAR(fraction, (256 - 1.0 / 32) / 400, 1e-6);
    EXPECT_NEAR(endpos[0], 256 - 1.0 / 32, 1e-4);
    EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{-1, 0, 0}));
    // The chase camera's single-precision trace agrees on the wall.
    float chase = Chase_WorldTrace(start, end, endpos, normal);
    EXPECT_NEAR(chase, fraction, 1e-3);
    EXPECT_EQ(normal[0], -1);

    const Vec3 pillar = {0, 0, 100}, room = {-100, -100, 100};
    EXPECT_EQ(CL_WorldPointContents(pillar), -2);
    EXPECT_EQ(CL_WorldPointContents(room), -1);
}

TEST_F(ClientTraceTest, BoxHullHasExactPlanesAndContents)
{
    CL_SetupBoxHull();
    const Vec3 emins = {-16, -16, -24}, emaxs = {16, 16, 32}, zero = {0, 0, 0};
    const Hull* hull = CL_BoxHullForBounds(emins, emaxs, zero, zero);
    struct Row {
        Vec3 point;
        int contents;
    };
    const Row rows[] = {{{0, 0, 0}, -2}, {{15.9f, 0, 0}, -2}, {{16.1f, 0, 0}, -1}, {{0, -16.1f, 0}, -1},
                        {{0, 0, 31.9f}, -2}, {{0, 0, -24.1f}, -1}};
    for (const Row& row : rows) EXPECT_EQ(SV_HullPointContents(hull, 0, row.point), row.contents) << row.point[0];

    TraceResult result;
    const Vec3 start = {-100, 0, 0}, end = {100, 0, 0};
    CL_TraceAgainstEntity(&result, nullptr, nullptr, zero, zero, emins, emaxs, start, zero, zero, end);
    EXPECT_FLOAT_EQ(result.fraction, static_cast<float>((84 - 1.0 / 32) / 200));
    EXPECT_FLOAT_EQ(result.endpos[0], -16 - 1.0f / 32);
    EXPECT_EQ(result.plane.normal[0], -1);
    EXPECT_EQ(result.plane.dist, 16);
    EXPECT_EQ(result.allsolid, 0);
    // From above onto the top.
    const Vec3 high = {0, 0, 100}, low = {0, 0, 0};
    CL_TraceAgainstEntity(&result, nullptr, nullptr, zero, zero, emins, emaxs, high, zero, zero, low);
    EXPECT_FLOAT_EQ(result.fraction, static_cast<float>((68 - 1.0 / 32) / 100));
    EXPECT_EQ(result.plane.normal[2], 1);
}

TEST_F(ClientTraceTest, DoorsTurnAndLiftsContainTheirStart)
{
    LoadMap();
    ClientEntity* door = Entity(2, door_);
    Entity(3, lift_);
    Model alias{};
    alias.type = mod_alias;
    strcpy(alias.name, "progs/x.mdl");
    Entity(4, &alias);
    CL_GatherBrushEntities();
    ASSERT_EQ(cl_num_brush_entities, 2);
    EXPECT_EQ(cl_brush_entities[0], door);
    EXPECT_EQ(cl_brush_entities[1], &client_entities[3]);
    EXPECT_EQ(door->world_mins[0], door_->mins[0]);
    EXPECT_EQ(door->world_maxs[1], door_->maxs[1]);

    // Across the closed door's slab, then with the door turned a quarter out of the way.
    const Vec3 start = {32, -100, 50}, end = {32, 100, 50};
    Vec3 endpos, normal;
    float closed = CL_TraceWorldAndBrushes(start, end, endpos, normal, true);
    EXPECT_NEAR(endpos[1], -4 - 1.0 / 32, 1e-3);
    EXPECT_LT(closed, 0.5f);
    EXPECT_EQ(normal[1], -1);
    door->angles[1] = 90;
    CL_GatherBrushEntities();
    EXPECT_EQ(door->world_mins[0], -door_->radius);
    float open = CL_TraceWorldAndBrushes(start, end, endpos, normal, true);
    EXPECT_EQ(open, 1.0f);
    // The turned door now stands across a trace along x at y = 32.
    const Vec3 across = {-100, 32, 50}, beyond = {100, 32, 50};
    EXPECT_LT(CL_TraceWorldAndBrushes(across, beyond, endpos, normal, true), 0.5f);
    EXPECT_NEAR(endpos[0], -4 - 1.0 / 32, 1e-2);

    // From inside the lift toward the far wall: the lift's all-solid result wins over the wall.
    const Vec3 inside = {125, 125, 20}, far = {-400, 125, 20};
    float world_only = CL_TraceWorldAndBrushes(inside, far, endpos, normal, false);
    EXPECT_LT(world_only, 1.0f);
    float with_lift = CL_TraceWorldAndBrushes(inside, far, endpos, normal, true);
    EXPECT_NE(with_lift, world_only);
    TraceResult result;
    const Vec3 zero = {0, 0, 0};
    CL_TraceAgainstEntity(&result, nullptr, lift_, zero, zero, lift_->mins, lift_->maxs, inside, zero, zero, far);
    EXPECT_EQ(result.startsolid, 1);
    EXPECT_EQ(result.allsolid, 1);
}

namespace {

// A plane across x, of the axial kind.
gen::BspPlane XPlane(float x) { return {{1, 0, 0}, x, 0}; }

struct TraceOutcome {
    float fraction;
    std::vector<float> endpos, normal;
    int allsolid, startsolid, inopen, inwater, contents;
    bool operator==(const TraceOutcome&) const = default;
};

TraceOutcome TraceWith(Model* world, const Vec3 mins, const Vec3 maxs, const Vec3 start, const Vec3 end)
{
    static const Vec3 zero = {0, 0, 0};
    TraceResult r;
    CL_TraceAgainstEntity(&r, nullptr, world, zero, zero, zero, zero, start, mins, maxs, end);
    return {r.fraction, {r.endpos, r.endpos + 3}, {r.plane.normal, r.plane.normal + 3}, r.allsolid, r.startsolid,
            r.inopen, r.inwater, CL_LastTraceContents()};
}

}  // namespace

// A map may put its whole world under a chain of nodes as long as child numbers reach; a trace
// goes down all of it, in point size through the nodes and in a player's size through the clip
// nodes, and must come out as it does without the chain.
TEST_F(ClientTraceTest, TracesGoDownTheLongestChainsAMapCanHold)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddBox(desc, {-20, -20, 0}, {20, 20, 256});
    gen::Map_AddLiquid(desc, {100, -200, 0}, {200, 200, 40});
    const gen::BspMap plain = gen::Bsp_Build(desc);
    gen::BspMap deep = plain;
    const auto outside = [](int level) { return XPlane(-30000.0f - static_cast<float>(level)); };
    gen::Bsp_ChainNodes(deep, gen::kMaxChainNodes - static_cast<int>(deep.nodes.size()), outside, 0);
    gen::Bsp_ChainClipNodes(deep, 1, gen::kMaxChainNodes - static_cast<int>(deep.clipnodes.size()), outside, 0);
    ClientGameTree().write("kv1/maps/plain.bsp", gen::Bsp_Write(plain));
    ClientGameTree().write("kv1/maps/chain.bsp", gen::Bsp_Write(deep));
    Model* flat = Mod_FindAndLoad("maps/plain.bsp", 1);
    Model* chained = Mod_FindAndLoad("maps/chain.bsp", 1);
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(chained, nullptr);
    ASSERT_EQ(chained->numnodes, gen::kMaxChainNodes);

    const Vec3 point = {0, 0, 0}, player_mins = {-16, -16, -24}, player_maxs = {16, 16, 32};
    struct Case {
        const char* what;
        Vec3 start, end;
    } cases[] = {
        {"into the pillar", {-200, 0, 64}, {200, 0, 64}},
        {"open", {-200, -100, 64}, {-200, 100, 64}},
        {"into the water", {0, 100, 64}, {150, 100, 20}},
        {"out of the wall", {-300, 0, 64}, {0, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TraceWith(chained, point, point, c.start, c.end), TraceWith(flat, point, point, c.start, c.end));
        EXPECT_EQ(TraceWith(chained, player_mins, player_maxs, c.start, c.end),
                  TraceWith(flat, player_mins, player_maxs, c.start, c.end));
    }
}

// Planes stepping back toward the start cut each piece of the trace again, so every level splits
// it and the walk comes back up through all of them with the impact of the deepest.
TEST_F(ClientTraceTest, ImpactFromTheDeepestOfAChainOfSplits)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::BspMap map = gen::Bsp_Build(desc);
    const int length = gen::kMaxChainNodes - static_cast<int>(map.clipnodes.size());
    const auto stepping = [](int level) { return XPlane(100.0f - static_cast<float>(level) / 256); };
    gen::Bsp_ChainClipNodes(map, 1, length, stepping, 1);
    ClientGameTree().write("kv1/maps/splits.bsp", gen::Bsp_Write(map));
    Model* world = Mod_FindAndLoad("maps/splits.bsp", 1);
    ASSERT_NE(world, nullptr);

    const Vec3 mins = {-16, -16, -24}, maxs = {16, 16, 32}, start = {-200, 0, 64}, end = {200, 0, 64};
    const TraceOutcome got = TraceWith(world, mins, maxs, start, end);
    // The player's box is the hull's, so the hull's frame is the world's.
    const double wall = 100.0 - static_cast<double>(length - 1) / 256;
    EXPECT_FLOAT_EQ(got.endpos[0], static_cast<float>(wall - 1.0 / 32));
    EXPECT_EQ(got.normal, (std::vector<float>{-1, 0, 0}));
    EXPECT_EQ(got.allsolid, 0);
    EXPECT_EQ(got.contents, CONTENTS_SOLID);
}
