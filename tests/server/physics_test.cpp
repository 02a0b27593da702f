// The physics frame and the ordinary movetypes.
#include "host/host.h"
#include "server/sv_phys.h"
#include "tests/server/physics_fixture.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace physics_test {
namespace {

class physics : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        world_brushes.Box({-1024, -1024, -64}, {1024, 1024, 0});  // the floor, top at z 0
        StartLevel();
    }
    Edict* Point(int movetype, V3 origin) { return Spawn(movetype, SOLID_BBOX, origin, {0, 0, 0}, {0, 0, 0}); }
};

TEST_F(physics, toss)
{
    Edict* e = Point(MOVETYPE_TOSS, {0, 0, 100});
    const double start = server_level.time;
    Frame();
    EXPECT_FLOAT_EQ(e->v->origin[2], 92);
    EXPECT_FLOAT_EQ(e->v->velocity[2], -80);
    Frame();
    EXPECT_FLOAT_EQ(e->v->origin[2], 76);
    EXPECT_FLOAT_EQ(e->v->velocity[2], -160);
    Frame(3);  // 52, 20, then the floor
    EXPECT_NEAR(e->v->origin[2], 0, 0.05);
    EXPECT_EQ(PR_FloatToInt(e->v->flags), FL_ONGROUND);
    EXPECT_EQ(e->v->groundentity, EDICT_TO_PROG(EDICT_NUM(0)));
    EXPECT_EQ(Velocity(e), (V3{0, 0, 0}));
    EXPECT_NEAR(server_level.time - start, 0.5, 1e-9);
    EXPECT_EQ(F("start_calls"), 5);
    Frame();  // resting: nothing moves
    EXPECT_NEAR(e->v->origin[2], 0, 0.05);
}

TEST_F(physics, bounce)
{
    // A floor sloping with normal z 0.9 through the origin. After a bounce of 1.5 the velocity
    // z is -0.215 times the incoming one; the incoming one is the start plus a frame of gravity.
    world_brushes = BrushSet{};
    world_brushes.SlopedBox({-512, -512, -512}, {512, 512, 0}, {std::sqrt(1 - 0.81f), 0, 0.9f}, {0, 0, 0});
    FinishWorld();
    struct Case {
        float out_z;
        bool on_ground;
    } cases[] = {{100, false}, {50, true}};
    for (const Case& c : cases) {
        Edict* e = Point(MOVETYPE_BOUNCE, {0, 0, 20});
        e->v->velocity[2] = c.out_z / -0.215f + 80;
        Frame();
        EXPECT_EQ((PR_FloatToInt(e->v->flags) & FL_ONGROUND) != 0, c.on_ground) << c.out_z;
        EXPECT_NEAR(e->v->velocity[2], c.on_ground ? 0 : c.out_z, 0.5) << c.out_z;
        ED_Free(e);
    }
}

TEST_F(physics, limits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        V3 in, out;
    } cases[] = {
        {{2500, 0, 0}, {2000, 0, 0}},
        {{1500, 1500, 0}, {1414.2136f, 1414.2136f, 0}},
        {{100, -200, 300}, {100, -200, 300}},
        {{nan, 10, 0}, {0, 10, 0}},
    };
    Edict* e = Point(MOVETYPE_TOSS, {0, 0, 100});
    for (const Case& c : cases) {
        SetV(e->v->velocity, c.in);
        ConsoleCapture console;
        SV_LimitVelocity(e);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(e->v->velocity[i], c.out[i], 0.05) << i;
        EXPECT_EQ(console.contains("Got a NaN velocity on test_toss\n"), std::isnan(c.in[0]));
    }
    e->v->origin[1] = std::numeric_limits<float>::infinity();
    ConsoleCapture console;
    SV_LimitVelocity(e);
    EXPECT_EQ(e->v->origin[1], 0);
    EXPECT_TRUE(console.contains("Got a NaN origin on test_toss\n"));
}

// A solid edict left at an origin that is not a number (by setorigin, say) stops nothing and
// poisons nothing: a box falling past it keeps falling, its origin a number.
TEST_F(physics, an_edict_at_no_place_is_met_by_no_move)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Edict* lost = Spawn(MOVETYPE_NONE, SOLID_BBOX, {nan, nan, nan}, {-16, -16, -16}, {16, 16, 16});
    lost->v->touch = Function("touch_count");
    Edict* falling = Spawn(MOVETYPE_TOSS, SOLID_BBOX, {500, 500, 100}, {-16, -16, -16}, {16, 16, 16});
    Frame();
    EXPECT_FLOAT_EQ(falling->v->origin[2], 92);
    EXPECT_EQ(F("touch_calls"), 0);
}

// The same for an edict whose origin the program writes with no link after it, so that the
// box it is linked by still lies in the way: a box and a brush model alike.
TEST_F(physics, an_edict_moved_to_no_place_is_met_by_no_move)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BrushSet door;
    door.Box({-16, -16, -16}, {16, 16, 16});
    for (const bool brush : {false, true}) {
        Edict* lost = brush ? SpawnPusher(door, {-16, -16, -16}, {16, 16, 16}, {500, 500, 40})
                            : Spawn(MOVETYPE_NONE, SOLID_BBOX, {500, 500, 40}, {-16, -16, -16}, {16, 16, 16});
        lost->v->origin[0] = nan;
        Edict* falling = Spawn(MOVETYPE_TOSS, SOLID_BBOX, {500, 500, 100}, {-16, -16, -16}, {16, 16, 16});
        falling->v->velocity[2] = -400;
        Frame();
        EXPECT_EQ(Origin(falling), (V3{500, 500, 52})) << brush;
        ED_Free(falling);
        ED_Free(lost);
    }
}

TEST_F(physics, gravity)
{
    const int gravity = ED_OptionalFieldOffset("gravity");
    ASSERT_GT(gravity, 0);
    struct Case {
        float factor, fall;
    } cases[] = {{0.5f, 4}, {0, 8}, {2, 16}};
    for (const Case& c : cases) {
        Edict* e = Point(MOVETYPE_TOSS, {0, 0, 100});
        ED_OptionalField(e, gravity)->f = c.factor;
        Frame();
        EXPECT_FLOAT_EQ(100 - e->v->origin[2], c.fall) << c.factor;
        ED_Free(e);
    }
}

TEST_F(physics, think)
{
    const double now = server_level.time;
    struct Case {
        double nextthink;
        bool runs;
        double time_seen;
    } cases[] = {
        {now + 0.05, true, now + 0.05},
        {now - 0.5, true, now},  // late thinks run at the server time
        {now + 0.09, true, now + 0.09},
        {now + 0.2, false, 0},
    };
    for (const Case& c : cases) {
        SetF("think_calls", 0);
        server_level.time = now;
        Edict* e = Point(MOVETYPE_NONE, {0, 0, 50});
        e->v->nextthink = static_cast<float>(c.nextthink);
        e->v->think = Function("think_count");
        Frame();
        EXPECT_EQ(F("think_calls"), c.runs ? 1 : 0) << c.nextthink - now;
        if (c.runs) {
            EXPECT_FLOAT_EQ(F("think_time"), static_cast<float>(c.time_seen));
            EXPECT_EQ(e->v->nextthink, 0);
        }
        ED_Free(e);
    }

    // A think that removes its entity ends its frame: no gravity, no move.
    SetF("think_calls", 0);
    Edict* e = Point(MOVETYPE_TOSS, {0, 0, 50});
    e->v->velocity[2] = -10;
    e->v->nextthink = static_cast<float>(server_level.time);
    e->v->think = Function("think_remove");
    Frame();
    EXPECT_EQ(F("think_calls"), 1);
    EXPECT_TRUE(e->free);
    EXPECT_EQ(e->v->velocity[2], -10);

    // Free edicts are left alone, whatever their fields say.
    e->v->nextthink = static_cast<float>(server_level.time);
    e->v->think = Function("think_count");
    Frame();
    EXPECT_EQ(F("think_calls"), 1);
}

TEST_F(physics, follow)
{
    Edict* aim = Point(MOVETYPE_NOCLIP, {10, 20, 30});
    SetV(aim->v->velocity, {30, -20, 50});
    Edict* fixed = Point(MOVETYPE_FOLLOW_FIXED, {0, 0, 0});
    fixed->v->aiment = EDICT_TO_PROG(aim);
    SetV(fixed->v->view_ofs, {0, 0, 32});
    for (int i = 0; i < 10; ++i) {
        Frame();
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(fixed->v->origin[a], aim->v->origin[a] + (a == 2 ? 32 : 0));
    }

    // The rotating follower turns its offset with the aim's yaw (taken relative to the
    // angles held in its punch angle) and takes the aim's angles plus its own view angles.
    Edict* turning = Point(MOVETYPE_FOLLOW_ROTATING, {0, 0, 0});
    turning->v->aiment = EDICT_TO_PROG(aim);
    SetV(turning->v->view_ofs, {10, 0, 0});
    SetV(turning->v->v_angle, {0, 5, 0});
    SetV(aim->v->velocity, {0, 0, 0});
    SetV(aim->v->angles, {0, 90, 0});
    Frame();
    EXPECT_NEAR(turning->v->origin[0], aim->v->origin[0], 1e-3);
    EXPECT_NEAR(turning->v->origin[1], aim->v->origin[1] + 10, 1e-3);
    EXPECT_NEAR(turning->v->origin[2], aim->v->origin[2], 1e-3);
    EXPECT_FLOAT_EQ(turning->v->angles[1], 95);
    SetV(turning->v->punchangle, {0, 90, 0});  // attached at this yaw: the plain offset
    Frame();
    EXPECT_NEAR(turning->v->origin[0], aim->v->origin[0] + 10, 1e-3);
}

TEST_F(physics, bad_movetype)
{
    for (int movetype : {1, 2, 16, 99, -1}) {
        Edict* e = Point(movetype, {0, 0, 50});
        EXPECT_EQ(ErrorOf([] { SV_Physics(); }), "Host_Error: SV_Physics: bad movetype " + std::to_string(movetype));
        ED_Free(e);
    }
}

TEST_F(physics, retouch)
{
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 50}, {-32, -32, -32}, {32, 32, 32}, "trigger");
    trigger->v->touch = Function("trigger_touch");
    Spawn(MOVETYPE_NONE, SOLID_BBOX, {0, 0, 50}, {-8, -8, -8}, {8, 8, 8}, "box");
    EXPECT_EQ(F("trigger_calls"), 0);
    pr_global_struct->force_retouch = 2;
    Frame();
    EXPECT_EQ(F("trigger_calls"), 1);
    EXPECT_EQ(pr_global_struct->force_retouch, 1);
    Frame();
    EXPECT_EQ(F("trigger_calls"), 2);
    EXPECT_EQ(pr_global_struct->force_retouch, 0);
    Frame();
    EXPECT_EQ(F("trigger_calls"), 2);
}

TEST_F(physics, touch)
{
    // A missile hitting a box: both touch functions run with self and other crossed, and the
    // caller's self and other are back afterwards.
    Edict* box = Spawn(MOVETYPE_NONE, SOLID_BBOX, {0, 0, 50}, {-8, -8, -8}, {8, 8, 8}, "box");
    box->v->touch = Function("trigger_touch");
    Edict* missile = Point(MOVETYPE_FLYMISSILE, {-40, 0, 50});
    missile->v->touch = Function("touch_count");
    SetV(missile->v->velocity, {500, 0, 0});
    pr_global_struct->self = 0;
    pr_global_struct->other = 0;
    SV_RunTossed(missile);
    EXPECT_EQ(F("touch_calls"), 1);
    EXPECT_EQ(F("trigger_calls"), 1);
    EXPECT_EQ(I("touch_self"), EDICT_TO_PROG(missile));
    EXPECT_EQ(I("touch_other"), EDICT_TO_PROG(box));
    EXPECT_EQ(pr_global_struct->self, 0);
    EXPECT_NEAR(missile->v->origin[0], -8, 0.05);
}

TEST_F(physics, attraction)
{
    Edict* e = Point(MOVETYPE_ATTRACT_POINT, {0, 0, 100});
    SetV(e->v->movedir, {100, 0, 100});
    e->v->magnetfactor = 2;
    Frame();
    EXPECT_FLOAT_EQ(e->v->velocity[0], 20);  // (100 - 0) x 0.1 x 2
    EXPECT_FLOAT_EQ(e->v->velocity[2], -80);

    Edict* aim = Point(MOVETYPE_NONE, {0, 50, 100});
    Edict* drawn = Point(MOVETYPE_ATTRACT_AIMENT, {0, 0, 100});
    drawn->v->aiment = EDICT_TO_PROG(aim);
    drawn->v->magnetfactor = 1;
    Frame();
    EXPECT_FLOAT_EQ(drawn->v->velocity[1], 5);
}

// Words 110 and 111 are read at fixed places: a program whose field block stops short of them
// gives 0, whatever the padding of the block holds.
TEST_F(physics, fixed_words)
{
    progbuild::Image image = progbuild::Parse(progbuild::Assemble(".func StartFrame\n.end\n"));
    SetSlotActive(1, false);
    for (int fields : {110, 111, 112}) {
        image.entity_fields = fields;
        ASSERT_EQ(ErrorOf([&] { LoadImage(progbuild::Serialize(image)); }), "");
        FinishWorld();
        Edict* e = Point(MOVETYPE_ATTRACT_POINT, {0, 0, 100});
        e->v->autovanish = 23;
        e->v->magnetfactor = 2;
        EXPECT_EQ(SV_FixedFieldWord(e, 110), fields > 110 ? 23 : 0) << fields;
        EXPECT_EQ(SV_MagnetFactor(e), fields > 111 ? 2 : 0) << fields;
        SetV(e->v->movedir, {100, 0, 100});
        Frame();
        EXPECT_FLOAT_EQ(e->v->velocity[0], fields > 111 ? 20 : 0) << fields;
    }
}

TEST_F(physics, bad_reference)
{
    for (int32_t reference : {-pr_edict_stride, 3, MAX_EDICTS * pr_edict_stride}) {
        Edict* e = Point(MOVETYPE_FOLLOW_FIXED, {0, 0, 50});
        e->v->aiment = reference;
        const std::string error = ErrorOf([] { SV_Physics(); });
        EXPECT_NE(error.find("bad entity reference " + std::to_string(reference)),
                  std::string::npos) << error;
        ED_Free(e);
    }
}

}  // namespace
}  // namespace physics_test
