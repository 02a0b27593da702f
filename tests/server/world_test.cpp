/*
 * Checks the server's collision code from single clip hulls up to traces among linked edicts, the
 * area tree and trigger touches. Most hulls are written by hand as small node and plane arrays, so
 * the expected stops can be worked out on paper; the fixture gives the world one slab, solid from
 * x 200 to 210, in all its hulls. Spawn links an edict as it makes it, and a test that later
 * changes the angles or the model for a trace links it again. The closing tests run the same
 * traces through a second, plain walk of the tree's lists and require equal results.
 */
#include "server/world.h"

#include "models/model.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tests/server/progs_harness.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// A point that converts to the float pointer the collision code takes.
struct P {
    float v[3];
    operator const float*() const { return v; }
    operator float*() { return v; }
};

// A hull of clip nodes and planes written by hand.
struct HandHull {
    std::vector<ClipNode> nodes;
    std::vector<Plane> planes;
    // Points into the two vectors, so a HandHull must outlive every model its hull was copied
    // into. Moving one is fine, because a moved vector keeps its storage; a copy's hull would
    // still point at the source.
    Hull hull{};

    // Call this once both vectors are complete, since a later push_back may move their storage.
    // `first` may also be a contents value, which is negative, for a hull without a usable node.
    void Finish(int first = 0)
    {
        hull.clipnodes = nodes.data();
        hull.planes = planes.data();
        hull.firstclipnode = first;
        // The last valid index, not the count: a hull with one node has 0 here, and child number 5
        // is then out of range.
        hull.lastclipnode = static_cast<int>(nodes.size()) - 1;
    }
};

Plane AxisPlane(int axis, float dist)
{
    Plane p{};
    p.normal[axis] = 1;
    p.dist = dist;
    // Types 0 to 2 mark a plane square to that axis. The normal points up the axis, so child 0 of
    // a node is the side with the larger coordinate.
    p.type = static_cast<uint8_t>(axis);
    return p;
}

// Solid for lo <= x <= hi on the given axis, empty elsewhere.
HandHull Slab(int axis, float lo, float hi)
{
    HandHull h;
    h.planes = {AxisPlane(axis, lo), AxisPlane(axis, hi)};
    // Node 0 sends everything below lo to empty and the rest to node 1, where above hi is empty
    // and below is solid. With lo 200 and hi 210, x 205 passes node 0 in front, falls behind node
    // 1 and is solid; x 0 is empty at the first node.
    h.nodes = {{0, {1, CONTENTS_EMPTY}}, {1, {CONTENTS_EMPTY, CONTENTS_SOLID}}};
    h.Finish();
    return h;
}

// Touch functions for the trigger tests. The builtin numbers 1 and 2 must agree with the
// pr_builtins slots that SetUp fills.
const char* kProgram = R"(
.global float touches
.global entity seen_self
.global entity seen_other
.global entity victim
.builtin remove_pair 1
.func count_touch
    ADD_F touches, #1, touches
    STORE_ENT self, seen_self
    STORE_ENT other, seen_other
.end
.func removing_touch
    ADD_F touches, #1, touches
    CALL remove_pair
.end
.builtin move_other 2
.func moving_touch
    CALL move_other
.end
)";

// Offset of a global in the loaded program; a name the program does not define gives 0.
int ProgramGlobal(const char* name)
{
    ProgsDefinition* d = PR_FindGlobalDef(name);
    return d ? d->ofs : 0;
}

// Frees the toucher itself and the edict named by `victim`.
void RemovePair()
{
    // Runs inside the touch walk, with the trigger being touched as self, so the walk loses the
    // edict it stands on as well as the victim.
    ED_Free(PROG_TO_EDICT(pr_global_struct->self));
    ED_Free(PROG_TO_EDICT(pr_globals[ProgramGlobal("victim")].i));
}

// Sends the toucher 500 units up y, as a teleporter would, and links it there.
void MoveOther()
{
    Edict* other = PROG_TO_EDICT(pr_global_struct->other);
    other->v->origin[1] += 500;
    // Linked without touching triggers, so that whatever fires at the new place is the doing of
    // the walk already under way.
    SV_LinkEdict(other, false);
}

class WorldTest : public ProgsTest {
protected:
    Model world{};
    Model door{};
    // Models hold raw pointers into these hulls. As members they last for the whole test, which a
    // hull local to a helper would not.
    HandHull world_hull = Slab(0, 200, 210);
    HandHull door_hull;

    void SetUp() override
    {
        ProgsTest::SetUp();
        Load(kProgram);
        pr_builtins[1] = RemovePair;
        pr_builtins[2] = MoveOther;
        // Whichever hull a mover's size selects, it finds the same slab, not widened for the
        // mover. For that reason the tests that work out a stop from the slab's faces trace a
        // point.
        for (Hull& h : world.hulls) h = world_hull.hull;
        // The world measures 4096 by 2048. The splits expected in area_tree and the cell sizes of
        // the last test follow from these bounds.
        UseWorld(&world, P{-2048, -1024, -256}, P{2048, 1024, 256});
    }

    void UseWorld(Model* model, const Vec3 mins, const Vec3 maxs)
    {
        model->type = mod_brush;
        memcpy(model->mins, mins, sizeof(Vec3));
        memcpy(model->maxs, maxs, sizeof(Vec3));
        TestEngine_UseWorld(model);
    }

    // Makes an edict and links it without firing triggers. A test that wants touches links it a
    // second time with true.
    Edict* Spawn(float solid, const Vec3 origin, const Vec3 mins, const Vec3 maxs, float flags = 0)
    {
        Edict* e = ED_Alloc();
        e->v->solid = solid;
        memcpy(e->v->origin, origin, sizeof(Vec3));
        memcpy(e->v->mins, mins, sizeof(Vec3));
        memcpy(e->v->maxs, maxs, sizeof(Vec3));
        // The size has to match the box, because clipping reads it by itself: a mover with a size
        // passes through edicts whose size is zero.
        for (int i = 0; i < 3; ++i) e->v->size[i] = maxs[i] - mins[i];
        // The flags are set before the link, since the linked box depends on them: FL_ITEM widens
        // it.
        e->v->flags = flags;
        SV_LinkEdict(e, false);
        return e;
    }

    TraceResult Trace(const Vec3 start, const Vec3 end, int type, Edict* pass, const P mins = P{0, 0, 0},
                      const P maxs = P{0, 0, 0})
    {
        return SV_TraceMove(start, mins, maxs, end, type, pass);
    }
};

constexpr float kBox[3] = {-16, -16, -16};
constexpr float kBoxMax[3] = {16, 16, 16};

}  // namespace

// ---- collision

TEST_F(WorldTest, collision_hull_choice)
{
    Model brush{};
    brush.type = mod_brush;
    server_level.models[3] = &brush;
    Edict* e = ED_Alloc();
    e->v->solid = SOLID_BSP;
    e->v->movetype = MOVETYPE_PUSH;
    e->v->modelindex = 3;
    // An origin other than zero shows that it is added to the hull offset.
    e->v->origin[0] = 5;

    for (int version : {29, 30}) {
        // Hull 0 is left out and keeps a zero clip_mins, which the offset check below relies on.
        for (int h = 1; h <= 3; ++h) {
            const gen::HullBox box = gen::Bsp_HullBox(version, h);
            memcpy(brush.hulls[h].clip_mins, box.mins.data(), sizeof(Vec3));
            memcpy(brush.hulls[h].clip_maxs, box.maxs.data(), sizeof(Vec3));
        }
        struct Case {
            Vec3 mins, maxs;
            int hull;
        } cases[] = {
            {{-1, -1, -1}, {1, 1, 1}, 0},
            {{-16, -16, -24}, {16, 16, 32}, 1},
            {{-16, -16, -16}, {16, 16, 16}, 3},
            {{-32, -32, -24}, {32, 32, 40}, 2},
        };
        for (const Case& c : cases) {
            Vec3 offset;
            const Hull* hull = SV_HullForEntity(e, c.mins, c.maxs, offset);
            EXPECT_EQ(hull, &brush.hulls[c.hull]) << "version " << version << " hull " << c.hull;
            // The offset lines the hull's corner up with the mover's and then adds the origin. For
            // the smallest box that is 0 - (-1) + 5 = 6.
            EXPECT_FLOAT_EQ(offset[0], brush.hulls[c.hull].clip_mins[0] - c.mins[0] + 5);
        }
    }
}

TEST_F(WorldTest, collision_wall_of_hand_hull)
{
    // The world's slab begins at x = 200: a point stops 1/32 short of it.
    const TraceResult t = Trace(P{0, 0, 0}, P{300, 0, 0}, MOVE_NORMAL, nullptr);
    EXPECT_NEAR(t.endpos[0], 200 - 0.03125f, 1e-3);
    EXPECT_NEAR(t.fraction, (200 - 0.03125f) / 300, 1e-5);
    // The slab's plane is stored facing up x; the reported normal is turned to face the mover.
    EXPECT_FLOAT_EQ(t.plane.normal[0], -1);
    EXPECT_EQ(t.ent, EDICT_NUM(0));
}

TEST_F(WorldTest, collision_solid_start)
{
    // From inside the slab out into the open: start-solid, and the trace runs on.
    const TraceResult out = Trace(P{205, 0, 0}, P{300, 0, 0}, MOVE_NORMAL, nullptr);
    EXPECT_TRUE(out.startsolid);
    EXPECT_FALSE(out.allsolid);
    // Nothing stops this move, yet the trace names the world, because it started inside it.
    EXPECT_EQ(out.ent, EDICT_NUM(0));
    // Entirely inside.
    const TraceResult inside = Trace(P{202, 0, 0}, P{208, 0, 0}, MOVE_NORMAL, nullptr);
    EXPECT_TRUE(inside.startsolid);
    EXPECT_TRUE(inside.allsolid);
}

TEST_F(WorldTest, collision_contents_without_world)
{
    // With no world model there is nothing to be inside of, so the answer is empty, not an error.
    server_level.worldmodel = nullptr;
    EXPECT_EQ(SV_WorldPointContents(P{0, 0, 0}), CONTENTS_EMPTY);
    server_level.worldmodel = &world;
    EXPECT_EQ(SV_WorldPointContents(P{205, 0, 0}), CONTENTS_SOLID);
    EXPECT_EQ(SV_WorldPointContents(P{0, 0, 0}), CONTENTS_EMPTY);
}

TEST_F(WorldTest, collision_corrupt)
{
    HandHull beyond;
    beyond.planes = {AxisPlane(0, 0)};
    // The only node is number 0, and its front side leads to node 5. Both the point at x 1 and the
    // move from x 1 to 2 lie in front, so both are sent there.
    beyond.nodes = {{0, {5, CONTENTS_EMPTY}}};
    beyond.Finish();
    const Vec3 front = {1, 0, 0};
    EXPECT_EQ(ErrorOf([&] { SV_HullPointContents(&beyond.hull, 0, front); }),
              "Host_Error: SV_HullPointContents: bad node number");
    TraceResult trace{};
    EXPECT_EQ(ErrorOf([&] { SV_RecursiveHullCheck(&beyond.hull, 0, 0, 1, front, P{2, 0, 0}, &trace); }),
              "Host_Error: SV_RecursiveHullCheck: bad node number");

    // Two nodes that lead to each other on both sides.
    HandHull cycle;
    cycle.planes = {AxisPlane(0, 0), AxisPlane(1, 0)};
    // No path from here ever reaches a contents value, so a walk has to limit its own steps to end
    // at all.
    cycle.nodes = {{0, {1, 1}}, {1, {0, 0}}};
    cycle.Finish();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { SV_HullPointContents(&cycle.hull, 0, front); }),
              "Host_Error: SV_HullPointContents: bad node number");
    EXPECT_EQ(ErrorOf([&] { SV_RecursiveHullCheck(&cycle.hull, 0, 0, 1, front, P{-1, 1, 0}, &trace); }),
              "Host_Error: SV_RecursiveHullCheck: bad node number");
    // The right message is not enough: a walk that circled for a long time before giving up fails
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(WorldTest, collision_hull_whose_head_is_contents)
{
    // A map may give a clip hull a contents value for its head: that hull is all of one kind,
    // and none of its nodes is read, however many the map has.
    for (const int head : {CONTENTS_EMPTY, CONTENTS_SOLID, CONTENTS_WATER}) {
        HandHull h;
        h.planes = {AxisPlane(0, 0)};
        // Any node read would show: a point at x 5 follows the front children to empty whatever
        // the head is, and one at x -5 is solid at the first node. The last front child is
        // replaced below, as it would name node 100 of nodes 0 to 99.
        for (int i = 0; i < 100; ++i) h.nodes.push_back({0, {static_cast<short>(i + 1), CONTENTS_SOLID}});
        h.nodes.back().children[0] = CONTENTS_EMPTY;
        h.Finish(head);
        EXPECT_EQ(SV_HullPointContents(&h.hull, head, P{5, 0, 0}), head);
        TraceResult trace{};
        trace.fraction = 1;
        // The check only clears allsolid when it meets something that is not solid, so the caller
        // has to start it at 1, with the fraction at 1 for an unhindered move.
        trace.allsolid = 1;
        // True even for a solid head: a move within a single kind of contents crosses no surface,
        // so the fraction stays 1 and only the flags tell the kinds apart.
        EXPECT_TRUE(SV_RecursiveHullCheck(&h.hull, head, 0, 1, P{-5, 0, 0}, P{5, 0, 0}, &trace));
        EXPECT_EQ(trace.fraction, 1);
        EXPECT_EQ(trace.allsolid != 0, head == CONTENTS_SOLID) << head;
        EXPECT_EQ(trace.startsolid != 0, head == CONTENTS_SOLID) << head;
        EXPECT_EQ(trace.inopen != 0, head == CONTENTS_EMPTY) << head;
        EXPECT_EQ(trace.inwater != 0, head == CONTENTS_WATER) << head;
    }
}

TEST_F(WorldTest, collision_unusable_plane_values_end_the_trace_blocked)
{
    // Forty levels whose children both lead to the next node: a walk that took both sides of
    // every node would never finish.
    auto Chain = [](Plane plane) {
        HandHull h;
        h.planes = {plane};
        // All the nodes share one plane. Taking both sides at 40 levels would mean 2 to the 40th
        // visits, about a million million.
        for (int i = 0; i < 40; ++i) h.nodes.push_back({0, {static_cast<short>(i + 1), static_cast<short>(i + 1)}});
        h.nodes.back().children[0] = CONTENTS_EMPTY;
        h.nodes.back().children[1] = CONTENTS_SOLID;
        h.Finish();
        return h;
    };
    Plane tilted{};
    tilted.normal[0] = -8.59e9f;
    tilted.normal[2] = INFINITY;
    // Type 3 is not square to an axis, so the whole normal is used. The start then lies at minus
    // infinity from the plane and the end at plus infinity, and a crossing fraction computed from
    // those two is not a number.
    tilted.type = 3;
    const float nan = NAN;
    struct Case {
        const char* what;
        Plane plane;
        Vec3 start, end;
    } cases[] = {
        {"NaN distance", AxisPlane(0, nan), {-1, 0, 0}, {1, 0, 0}},
        {"infinite normal", tilted, {-1, 0, -1}, {1, 0, 1}},
        {"NaN start", AxisPlane(0, 0), {nan, 0, 0}, {1, 0, 0}},
        {"infinite end", AxisPlane(0, 0), {-1, 0, 0}, {INFINITY, 0, 0}},
    };
    for (const Case& c : cases) {
        HandHull h = Chain(c.plane);
        TraceResult trace{};
        trace.fraction = 1;
        trace.allsolid = 1;
        SV_RecursiveHullCheck(&h.hull, 0, 0, 1, c.start, c.end, &trace);
        // Blocked at once: no part of the move is made, and the end is the start.
        EXPECT_EQ(trace.fraction, 0) << c.what;
        EXPECT_FALSE(trace.allsolid) << c.what;
        // Compared as bytes because one case starts at NaN, which is not equal even to itself.
        EXPECT_EQ(memcmp(trace.endpos, c.start, sizeof(Vec3)), 0) << c.what;
    }
}

TEST_F(WorldTest, collision_bsp_fatal)
{
    Edict* e = Spawn(SOLID_BSP, P{0, 0, 0}, kBox, kBoxMax);
    // The move type is the first condition: a SOLID_BSP edict that is no pusher fails with its own
    // message, and the model indexes below fail with another.
    e->v->movetype = MOVETYPE_WALK;
    EXPECT_EQ(ErrorOf([&] { SV_ClipMoveToEntity(e, P{0, 0, 0}, kBox, kBoxMax, P{1, 0, 0}); }),
              "Fatal: SOLID_BSP with a non bsp model");
    e->v->movetype = MOVETYPE_PUSH;
    Model alias{};
    alias.type = mod_alias;
    server_level.models[4] = &alias;
    // A brush file of the wrong version: a brush record with no hulls.
    Model failed{};
    failed.type = mod_brush;
    failed.numvertexes = -1;
    server_level.models[5] = &failed;
    // -1 cannot be a slot, 2.5 and NaN are not whole numbers, 4 holds an alias model, 5 the brush
    // record without hulls, and 9 a slot this test leaves unset.
    for (float index : {300.0f, -1.0f, 2.5f, NAN, 4.0f, 5.0f, 9.0f}) {
        e->v->modelindex = index;
        EXPECT_EQ(ErrorOf([&] { SV_ClipMoveToEntity(e, P{0, 0, 0}, kBox, kBoxMax, P{1, 0, 0}); }),
                  "Fatal: MOVETYPE_PUSH with a non bsp model")
            << index;
    }
}

TEST_F(WorldTest, collision_rotated_hand_door)
{
    // A door slab 16 thick along x, turned by yaw 90: it now blocks along y.
    door_hull = Slab(0, -8, 8);
    door.type = mod_brush;
    for (Hull& h : door.hulls) h = door_hull.hull;
    server_level.models[2] = &door;
    Edict* e = Spawn(SOLID_BSP, P{0, 100, 0}, P{-8, -64, -64}, P{8, 64, 64});
    e->v->movetype = MOVETYPE_PUSH;
    e->v->modelindex = 2;
    e->v->angles[1] = 90;
    // Spawn linked the door before it had a model or an angle, so it is linked again with both in
    // place.
    SV_LinkEdict(e, false);

    const TraceResult t = Trace(P{0, 0, 0}, P{0, 150, 0}, MOVE_NORMAL, nullptr);
    EXPECT_EQ(t.ent, e);
    // Turned about its origin at y 100, the slab covers y 92 to 108, and the point stops 1/32
    // before 92. The normal must come back turned into world axes, hence -1 along y.
    EXPECT_NEAR(t.endpos[1], 92 - 0.03125f, 1e-3);
    EXPECT_NEAR(t.plane.normal[1], -1, 1e-5);
    EXPECT_NEAR(t.plane.normal[0], 0, 1e-5);
    // Along x the turned door is open.
    EXPECT_EQ(Trace(P{-50, 0, 0}, P{50, 0, 0}, MOVE_NORMAL, nullptr).fraction, 1);
}

// ---- area tree and links

TEST_F(WorldTest, area_tree)
{
    // Four levels of splits below the root give 1 + 2 + 4 + 8 + 16 = 31 nodes, of which the last
    // 16 are leaves.
    ASSERT_EQ(SV_AreaNodeCount(), 31);
    const AreaNode* nodes = SV_AreaNodes();
    EXPECT_EQ(nodes[0].axis, 0);
    EXPECT_FLOAT_EQ(nodes[0].dist, 0);
    int leaves = 0;
    for (int i = 0; i < 31; ++i) {
        EXPECT_NE(nodes[i].axis, 2);
        if (nodes[i].axis == -1) ++leaves;
    }
    EXPECT_EQ(leaves, 16);
    // The first child holds the upper half: below the root's x split, the halves split y,
    // then x again at +1024 in the first child and -1024 in the second.
    EXPECT_EQ(nodes[0].children[0]->axis, 1);
    // The root's halves are 2048 by 2048 and split y. Their quarters are 2048 by 1024, so x is the
    // longer side again, and the middle of 0 to 2048 is 1024.
    EXPECT_FLOAT_EQ(nodes[0].children[0]->children[0]->dist, 1024);
    EXPECT_FLOAT_EQ(nodes[0].children[1]->children[0]->dist, -1024);
}

TEST_F(WorldTest, area_absbox)
{
    Edict* item = Spawn(SOLID_TRIGGER, P{100, 50, 10}, kBox, kBoxMax, FL_ITEM);
    // An item's 16 becomes 31, because 15 is added on each side in x and y to make it easier to
    // pick up. Its height stays as it was.
    EXPECT_FLOAT_EQ(item->v->absmin[0], 100 - 31);
    EXPECT_FLOAT_EQ(item->v->absmax[1], 50 + 31);
    EXPECT_FLOAT_EQ(item->v->absmin[2], 10 - 16);
    EXPECT_FLOAT_EQ(item->v->absmax[2], 10 + 16);

    Edict* turned = Spawn(SOLID_BSP, P{0, 0, 0}, P{-10, -20, -5}, P{30, 10, 5});
    turned->v->angles[1] = 30;
    SV_LinkEdict(turned, false);
    // The box of a turned brush entity is a cube about its origin, here with half a side equal to
    // the length of maxs: the square root of 900 + 100 + 25, about 32.02. mins is shorter, about
    // 22.9.
    const float r = std::sqrt(30.0f * 30 + 10 * 10 + 5 * 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(turned->v->absmin[i], -r);
        EXPECT_FLOAT_EQ(turned->v->absmax[i], r);
    }
}

TEST_F(WorldTest, trace_movetypes)
{
    const P point = {0, 0, 0};
    // Its box spans y 14 to 46, and a missile's point grows by 15 to each side, enough to reach
    // 14. The traces end at x 180, short of the world's slab at 200.
    Edict* monster = Spawn(SOLID_SLIDEBOX, P{100, 30, 0}, kBox, kBoxMax, FL_MONSTER);
    // 14 units off the line: a missile's enlarged box reaches it, an ordinary trace does not.
    EXPECT_EQ(Trace(P{0, 0, 0}, P{180, 0, 0}, MOVE_MISSILE, nullptr, point, point).ent, monster);
    EXPECT_EQ(Trace(P{0, 0, 0}, P{180, 0, 0}, MOVE_NORMAL, nullptr, point, point).fraction, 1);

    // No-monsters traces pass monsters and stop at brush entities.
    Edict* blocker = Spawn(SOLID_SLIDEBOX, P{100, 0, 0}, kBox, kBoxMax, FL_MONSTER);
    door_hull = Slab(0, 140, 150);
    door.type = mod_brush;
    for (Hull& h : door.hulls) h = door_hull.hull;
    server_level.models[2] = &door;
    Edict* gate = Spawn(SOLID_BSP, P{0, 0, 0}, P{140, -64, -64}, P{150, 64, 64});
    gate->v->movetype = MOVETYPE_PUSH;
    gate->v->modelindex = 2;
    SV_LinkEdict(gate, false);
    EXPECT_EQ(Trace(P{0, 0, 0}, P{180, 0, 0}, MOVE_NORMAL, nullptr).ent, blocker);
    // The filter goes by solid type and not by the monster flag: whatever is not SOLID_BSP is
    // passed over, so the trace goes through the blocker to the gate behind it.
    const TraceResult nomonsters = Trace(P{0, 0, 0}, P{180, 0, 0}, MOVE_NOMONSTERS, nullptr);
    EXPECT_EQ(nomonsters.ent, gate);
    EXPECT_NEAR(nomonsters.endpos[0], 140 - 0.03125f, 1e-3);

    // A projectile never hits its owner.
    Edict* missile = Spawn(SOLID_BBOX, P{0, 0, 0}, point, point);
    // The blocker fills x 84 to 116, right across this trace to 120, so only the ownership lets it
    // through.
    missile->v->owner = EDICT_TO_PROG(blocker);
    EXPECT_EQ(Trace(P{0, 0, 0}, P{120, 0, 0}, MOVE_NORMAL, missile).fraction, 1);
}

TEST_F(WorldTest, trace_corpse)
{
    struct Case {
        float mover, other;
        bool blocked;
    } cases[] = {{SOLID_CORPSE, SOLID_SLIDEBOX, false},
                 {SOLID_SLIDEBOX, SOLID_CORPSE, false},
                 {SOLID_SLIDEBOX, SOLID_SLIDEBOX, true},
                 {SOLID_CORPSE, SOLID_CORPSE, false},
                 {SOLID_CORPSE, SOLID_BBOX, true}};
    // Corpses and slide boxes pass each other whichever of them moves, and corpses pass corpses. A
    // plain SOLID_BBOX still stops a corpse.
    for (const Case& c : cases) {
        Edict* mover = Spawn(c.mover, P{0, 0, 0}, kBox, kBoxMax);
        Edict* other = Spawn(c.other, P{100, 0, 0}, kBox, kBoxMax);
        const TraceResult t = SV_TraceMove(mover->v->origin, kBox, kBoxMax, P{150, 0, 0}, MOVE_NORMAL, mover);
        EXPECT_EQ(t.fraction < 1, c.blocked) << c.mover << " against " << c.other;
        // Both are freed so that the next pair, placed on the same spots, meets only each other.
        ED_Free(mover);
        ED_Free(other);
    }
}

TEST_F(WorldTest, area_touch)
{
    Edict* trigger = Spawn(SOLID_TRIGGER, P{50, 0, 0}, kBox, kBoxMax);
    trigger->v->touch = Function("count_touch");
    const int self_before = EDICT_TO_PROG(EDICT_NUM(1));
    // Known values in self and other, so that the checks at the end can show the touch put them
    // back.
    pr_global_struct->self = self_before;
    pr_global_struct->other = 0;
    Edict* mover = Spawn(SOLID_SLIDEBOX, P{60, 0, 0}, kBox, kBoxMax);
    // The boxes already overlap, x 34 to 66 and 44 to 76, but Spawn links without touching. This
    // second link fires the trigger, once.
    SV_LinkEdict(mover, true);
    EXPECT_EQ(F("touches"), 1);
    EXPECT_EQ(I("seen_self"), EDICT_TO_PROG(trigger));
    EXPECT_EQ(I("seen_other"), EDICT_TO_PROG(mover));
    EXPECT_EQ(pr_global_struct->self, self_before);
    EXPECT_EQ(pr_global_struct->other, 0);
}

TEST_F(WorldTest, area_touch_removing_the_next_trigger)
{
    Edict* first = Spawn(SOLID_TRIGGER, P{50, 0, 0}, kBox, kBoxMax);
    Edict* second = Spawn(SOLID_TRIGGER, P{50, 0, 0}, kBox, kBoxMax);
    Edict* third = Spawn(SOLID_TRIGGER, P{50, 0, 0}, kBox, kBoxMax);
    first->v->touch = Function("removing_touch");
    second->v->touch = Function("count_touch");
    third->v->touch = Function("count_touch");
    // While the first trigger is being touched it frees itself and the second, the very edict a
    // walk would hold as its next link. The walk must skip it and still reach the third.
    SetI("victim", EDICT_TO_PROG(second));
    Edict* mover = Spawn(SOLID_SLIDEBOX, P{50, 0, 0}, kBox, kBoxMax);
    SV_LinkEdict(mover, true);
    EXPECT_TRUE(first->free);
    EXPECT_TRUE(second->free);
    EXPECT_EQ(F("touches"), 2);  // the first and the third
    EXPECT_EQ(I("seen_self"), EDICT_TO_PROG(third));
}

TEST_F(WorldTest, area_touch_of_a_trigger_reached_by_an_earlier_touch)
{
    // Both triggers cross the root's split, so they share its ring; the first sends the mover
    // onto the second, which is then met in the same walk.
    Edict* sender = Spawn(SOLID_TRIGGER, P{0, 0, 0}, kBox, kBoxMax);
    // It spans y 484 to 516, far from the mover's -16 to 16 when the walk begins, so a set of
    // triggers gathered beforehand would not include it.
    Edict* target = Spawn(SOLID_TRIGGER, P{0, 500, 0}, kBox, kBoxMax);
    sender->v->touch = Function("moving_touch");
    target->v->touch = Function("count_touch");
    Edict* mover = Spawn(SOLID_SLIDEBOX, P{0, 0, 0}, kBox, kBoxMax);
    SV_LinkEdict(mover, true);
    EXPECT_FLOAT_EQ(mover->v->origin[1], 500);
    EXPECT_EQ(F("touches"), 1);
    EXPECT_EQ(I("seen_self"), EDICT_TO_PROG(target));
}

TEST_F(WorldTest, area_trigger_in_solid)
{
    Edict* e = Spawn(SOLID_BBOX, P{50, 0, 0}, kBox, kBoxMax);
    // The edict stays on the list of solids, which it joined as a SOLID_BBOX, and a trace that
    // meets a trigger there raises an error.
    e->v->solid = SOLID_TRIGGER;  // changed without a relink
    EXPECT_EQ(ErrorOf([&] { Trace(P{0, 0, 0}, P{100, 0, 0}, MOVE_NORMAL, nullptr); }),
              "Host_Error: Trigger in clipping list");
}

TEST_F(WorldTest, test_entity_position)
{
    // Point-sized, so the world's hull 0 (the slab) is the one tested.
    const P point = {0, 0, 0};
    Edict* stuck = Spawn(SOLID_SLIDEBOX, P{205, 0, 0}, point, point);
    // What comes back is the edict in the way, here the world, and null means the place is free.
    EXPECT_EQ(SV_TestEntityPosition(stuck), EDICT_NUM(0));
    Edict* free_standing = Spawn(SOLID_SLIDEBOX, P{0, 0, 0}, point, point);
    EXPECT_EQ(SV_TestEntityPosition(free_standing), nullptr);
}

// ---- the area walk against a reference

namespace {

// The walk of the area tree as the engine has always done it, clip by clip, for comparison.
struct ReferenceClip {
    // boxmins and boxmaxs enclose the whole move. mins2 and maxs2 are the mover's box as monsters
    // meet it, larger than mins and maxs for a missile only.
    Vec3 boxmins, boxmaxs, mins2, maxs2;
    const float *mins, *maxs, *start, *end;
    int type;
    Edict* pass;
    TraceResult trace;
};

// Clips against the edicts on this node and then goes down into the halves the move's box reaches.
// The nearest result so far is kept in c.trace, and an all-solid one ends the whole walk.
void ReferenceWalk(const AreaNode* node, ReferenceClip& c)
{
    if (c.trace.allsolid) return;
    // The list is a ring whose head is the node's own link, so coming back to the head ends it,
    // and an empty ring ends at once.
    for (const RingLink* l = node->solid_edicts.next; l != &node->solid_edicts; l = l->next) {
        // The link is the `area` member inside an Edict, so stepping back by that member's offset
        // gives the edict.
        Edict* touch = reinterpret_cast<Edict*>(reinterpret_cast<char*>(const_cast<RingLink*>(l)) - offsetof(Edict, area));
        const EntityFields* t = touch->v;
        if (t->solid == SOLID_NOT || touch == c.pass) continue;
        if (c.type == MOVE_NOMONSTERS && t->solid != SOLID_BSP) continue;
        bool apart = false;
        // Strict comparisons: boxes that merely share a face are not apart and still get clipped.
        for (int i = 0; i < 3; ++i) apart = apart || c.boxmins[i] > t->absmax[i] || c.boxmaxs[i] < t->absmin[i];
        if (apart) continue;
        if (c.pass) {
            const EntityFields* p = c.pass->v;
            if (p->size[0] && !t->size[0]) continue;
            // Ownership works both ways: a missile passes its owner, and the owner passes its
            // missile.
            if (PROG_TO_EDICT(t->owner) == c.pass || PROG_TO_EDICT(p->owner) == touch) continue;
            if (p->solid == SOLID_CORPSE && (t->solid == SOLID_SLIDEBOX || t->solid == SOLID_CORPSE)) continue;
            if (p->solid == SOLID_SLIDEBOX && t->solid == SOLID_CORPSE) continue;
        }
        const bool monster = (PR_FloatToInt(t->flags) & FL_MONSTER) != 0;
        TraceResult tr = SV_ClipMoveToEntity(touch, c.start, monster ? c.mins2 : c.mins, monster ? c.maxs2 : c.maxs, c.end);
        if (tr.allsolid) {
            c.trace = tr;
            return;
        }
        // A result that started solid replaces the current one even if its fraction is no smaller,
        // and an earlier startsolid is carried over. The outcome therefore depends on the order of
        // the edicts, which is why the traces must keep the walk's order.
        if (tr.startsolid || tr.fraction < c.trace.fraction) {
            const int startsolid = c.trace.startsolid;
            c.trace = tr;
            if (startsolid) c.trace.startsolid = 1;
        }
        if (c.trace.allsolid) return;
    }
    if (node->axis == -1) return;
    // Child 0 is the upper side and goes first. A box across the split visits both; edicts that
    // cross it are on this node's own list.
    if (c.boxmaxs[node->axis] > node->dist) ReferenceWalk(node->children[0], c);
    if (c.boxmins[node->axis] < node->dist) ReferenceWalk(node->children[1], c);
}

TraceResult ReferenceTrace(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type, Edict* pass)
{
    ReferenceClip c{};
    // The world is clipped first, and a move that is all solid in it looks at no edict.
    c.trace = SV_ClipMoveToEntity(EDICT_NUM(0), start, mins, maxs, end);
    c.start = start;
    c.end = end;
    c.mins = mins;
    c.maxs = maxs;
    c.type = type;
    c.pass = pass;
    for (int i = 0; i < 3; ++i) {
        c.mins2[i] = type == MOVE_MISSILE ? mins[i] - 15 : mins[i];
        c.maxs2[i] = type == MOVE_MISSILE ? maxs[i] + 15 : maxs[i];
        // One more unit of margin on each side. A missile point going from x 0 to 180 gets a box
        // from 0 - 15 - 1 = -16 to 180 + 15 + 1 = 196.
        c.boxmins[i] = std::min(start[i], end[i]) + c.mins2[i] - 1;
        c.boxmaxs[i] = std::max(start[i], end[i]) + c.maxs2[i] + 1;
    }
    if (!c.trace.allsolid) ReferenceWalk(SV_AreaNodes(), c);
    return c.trace;
}

}  // namespace

TEST_F(WorldTest, traces_see_the_edicts_the_area_walk_sees_in_its_order)
{
    // Crowds of boxes of every solid kind, small and large, many on the tree's split lines, some
    // owning others and some monsters, moved, relinked and freed between rounds; every trace
    // must give what the walk of the tree's lists gives, to the bit.
    uint32_t seed = 12345;
    // A fixed seed and its own arithmetic make every run place the same crowd. The low 8 bits are
    // dropped because in this kind of generator they repeat after short cycles.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 100001) / 100000.0f; };
    // SOLID_BBOX is listed twice and so comes up twice as often. Brush entities are left out,
    // since each would need a model.
    const float solids[] = {SOLID_BBOX, SOLID_SLIDEBOX, SOLID_CORPSE, SOLID_NOT, SOLID_BBOX};
    auto place = [&](Edict* e) {
        const bool on_split = next() % 4 == 0;
        // One edict in four is centred on multiples of 1024 in x and 512 in y, from -2 to 2 of
        // them. Those are the tree's split lines and the world's edges.
        const float x = on_split ? static_cast<float>(static_cast<int>(next() % 5) - 2) * 1024 : uniform(-2100, 2100);
        const float y = on_split ? static_cast<float>(static_cast<int>(next() % 5) - 2) * 512 : uniform(-1100, 1100);
        // One in ten is large, 100 to 700 units to each side, and so likely to be held high up in
        // the tree.
        const float half = next() % 10 == 0 ? uniform(100, 700) : uniform(0, 24);
        e->v->origin[0] = x;
        e->v->origin[1] = y;
        e->v->origin[2] = uniform(-100, 100);
        for (int i = 0; i < 3; ++i) {
            e->v->mins[i] = -half;
            e->v->maxs[i] = i == 2 ? half * 2 : half;
            e->v->size[i] = e->v->maxs[i] - e->v->mins[i];
        }
        e->v->solid = solids[next() % 5];
        e->v->flags = next() % 3 == 0 ? FL_MONSTER : 0;
        SV_LinkEdict(e, false);
    };
    std::vector<Edict*> edicts;
    for (int i = 0; i < 400; ++i) {
        edicts.push_back(ED_Alloc());
        place(edicts.back());
    }
    // Owners are given out once all the edicts exist, so an owner may come earlier or later in the
    // list, or be the edict itself.
    for (Edict* e : edicts)
        if (next() % 6 == 0) e->v->owner = EDICT_TO_PROG(edicts[next() % edicts.size()]);

    int hits = 0;
    for (int round = 0; round < 6; ++round) {
        for (int n = 0; n < 400; ++n) {
            const float size = next() % 3 == 0 ? 0.0f : uniform(1, 32);
            const Vec3 mins = {-size, -size, -size}, maxs = {size, size, size * 1.5f};
            Vec3 start = {uniform(-2100, 2100), uniform(-1100, 1100), uniform(-120, 120)};
            Vec3 end = {start[0] + uniform(-300, 300), start[1] + uniform(-300, 300), start[2] + uniform(-60, 60)};
            // One trace in five goes nowhere and only asks what is at its start.
            if (next() % 5 == 0) memcpy(end, start, sizeof(Vec3));
            const int type = static_cast<int>(next() % 3);
            Edict* pass = next() % 2 ? edicts[next() % edicts.size()] : nullptr;
            // Freed edicts stay in the vector, so a mover picked from it may be gone.
            if (pass && pass->free) pass = nullptr;
            const TraceResult want = ReferenceTrace(start, mins, maxs, end, type, pass);
            const TraceResult got = SV_TraceMove(start, mins, maxs, end, type, pass);
            SCOPED_TRACE(testing::Message() << "round " << round << " trace " << n);
            ASSERT_EQ(got.ent, want.ent);
            EXPECT_EQ(got.allsolid, want.allsolid);
            EXPECT_EQ(got.startsolid, want.startsolid);
            EXPECT_EQ(got.inopen, want.inopen);
            EXPECT_EQ(got.inwater, want.inwater);
            // Comparing bytes is stricter than comparing values: it tells 0 from -0 and takes a
            // NaN as equal to the same NaN.
            EXPECT_EQ(memcmp(&got.fraction, &want.fraction, sizeof(float)), 0);
            EXPECT_EQ(memcmp(got.endpos, want.endpos, sizeof(Vec3)), 0);
            EXPECT_EQ(memcmp(&got.plane, &want.plane, sizeof(Plane)), 0);
            if (want.ent && want.ent != EDICT_NUM(0)) ++hits;
        }
        // Move a third, free a few (their lists and the grid both let them go), make new ones.
        for (Edict*& e : edicts) {
            if (e->free) continue;
            const uint32_t what = next() % 12;
            // Four values in twelve move the edict and one frees it, so the lists change between
            // rounds while much of the crowd stays put.
            if (what < 4) place(e);
            else if (what == 4) ED_Free(e);
        }
        for (int i = 0; i < 30; ++i) {
            edicts.push_back(ED_Alloc());
            place(edicts.back());
        }
    }
    EXPECT_GT(hits, 300);  // the crowd is met often, not only the world
}

// Edicts whose box is not a number are nowhere: no trace meets them and no touch fires, so
// their NaN reaches no other edict's end position. A brush entity turned by angles that are
// not numbers keeps its box, and a trace into it stops at its start.
TEST_F(WorldTest, boxes_and_frames_that_are_not_numbers)
{
    const float nan = NAN;
    // Every comparison with NaN is false, so a test that calls boxes apart only when one lies
    // beyond the other would find these two meeting everything.
    Edict* lost = Spawn(SOLID_BBOX, P{nan, nan, nan}, kBox, kBoxMax);
    Edict* lost_trigger = Spawn(SOLID_TRIGGER, P{nan, nan, nan}, kBox, kBoxMax);
    lost_trigger->v->touch = Function("count_touch");
    Edict* trigger = Spawn(SOLID_TRIGGER, P{-500, 0, 0}, kBox, kBoxMax);
    trigger->v->touch = Function("count_touch");

    const TraceResult passing = Trace(P{-100, 0, 0}, P{100, 0, 0}, MOVE_NORMAL, nullptr, P{-16, -16, -16}, P{16, 16, 16});
    EXPECT_EQ(passing.fraction, 1);
    EXPECT_EQ(passing.ent, nullptr);
    Edict* mover = Spawn(SOLID_SLIDEBOX, P{-500, 0, 0}, kBox, kBoxMax);
    SV_LinkEdict(mover, true);
    EXPECT_EQ(F("touches"), 1);
    EXPECT_EQ(I("seen_self"), EDICT_TO_PROG(trigger));
    // The other way round: linking the lost edict itself with touches on fires nothing, and the
    // count stays at 1.
    SV_LinkEdict(lost, true);
    EXPECT_EQ(F("touches"), 1);

    door_hull = Slab(0, -8, 8);
    door.type = mod_brush;
    for (Hull& h : door.hulls) h = door_hull.hull;
    server_level.models[2] = &door;
    // Both kinds of angle leave the door without a usable frame, as the sine and cosine of
    // infinity are not numbers either.
    for (float angle : {nan, INFINITY}) {
        Edict* e = Spawn(SOLID_BSP, P{0, 100, 0}, P{-8, -64, -64}, P{8, 64, 64});
        e->v->movetype = MOVETYPE_PUSH;
        e->v->modelindex = 2;
        e->v->angles[1] = angle;
        SV_LinkEdict(e, false);
        const TraceResult t = Trace(P{0, 0, 0}, P{0, 150, 0}, MOVE_NORMAL, nullptr, P{-16, -16, -16}, P{16, 16, 16});
        EXPECT_EQ(t.ent, e) << angle;
        EXPECT_EQ(t.fraction, 0) << angle;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.endpos[i], 0) << angle;
            EXPECT_EQ(t.plane.normal[i], 0) << angle;
        }
        // Freed so that the second angle meets only its own door.
        ED_Free(e);
    }
}

// A moving box whose mins lie above its maxs (fields set by a program or a save game) meets
// the edicts the walk of the tree's lists meets, across the grid's cell lines too.
TEST_F(WorldTest, traces_of_backwards_boxes_see_what_the_area_walk_sees)
{
    // The grid's cells are 128 units along x and 64 along y here: both lines cross at (0, 0).
    Edict* e = Spawn(SOLID_BBOX, P{0, 0, 0}, P{-64, -64, -16}, P{64, 64, 16});
    // For a move that stays at 0 the box, with its margin of 1, runs from 0 + 10 - 1 = 9 down to 0
    // - 10 + 1 = -9. Neither end lies beyond the edict, so the walk meets it, but the lower end
    // falls in a later grid cell than the upper one, and a plain loop from first to last cell
    // would visit none.
    const P backwards_min = {10, 10, 10}, backwards_max = {-10, -10, -10};
    for (const P& at : {P{0, 0, 0}, P{0, 40, 0}, P{40, 0, 0}, P{-300, 0, 0}}) {
        const TraceResult want = ReferenceTrace(at, backwards_min, backwards_max, at, MOVE_NORMAL, nullptr);
        const TraceResult got = SV_TraceMove(at, backwards_min, backwards_max, at, MOVE_NORMAL, nullptr);
        EXPECT_EQ(got.ent, want.ent) << at.v[0] << " " << at.v[1];
        EXPECT_EQ(got.startsolid, want.startsolid);
        EXPECT_EQ(memcmp(&got.fraction, &want.fraction, sizeof(float)), 0);
        // At x -300 the box's upper end is -309, below the edict's -64, so that is the one place
        // where both must miss it.
        EXPECT_EQ(got.ent == e, at.v[0] != -300);
    }
}
