// Pushers, step movers, water transitions, sliding, stepping and the player's frame.
#include "core/protocol.h"
#include "host/host.h"
#include "server/sv_main.h"
#include "server/sv_phys.h"
#include "server/sv_walk.h"
#include "tests/server/physics_fixture.h"
#include "tests/server/sv_main_harness.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace physics_test {
namespace {

constexpr float kEps = 0.05f;

// A floor with its top at z 0 and room for the moves above it.
class MovesTest : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        world_brushes.Box({-1024, -1024, -64}, {1024, 1024, 0});
    }
    Edict* Monster(V3 origin, int movetype = MOVETYPE_STEP)
    {
        Edict* e = SpawnPlayerBox(movetype, origin);
        e->v->flags = FL_ONGROUND;
        e->v->groundentity = EDICT_TO_PROG(EDICT_NUM(0));
        return e;
    }
    // A player standing on the floor, slot 1.
    Edict* Player(V3 origin, int movetype = MOVETYPE_WALK)
    {
        Edict* p = Client(1);
        p->v->movetype = static_cast<float>(movetype);
        SetV(p->v->origin, origin);
        SetV(p->v->oldorigin, origin);
        SV_LinkEdict(p, false);
        return p;
    }
    // The sound messages in the frame's datagram: sample index and entity of each.
    std::vector<std::pair<int, int>> Sounds()
    {
        std::vector<std::pair<int, int>> out;
        ServerMessageReader r(server_level.datagram);
        while (!r.done() && !r.bad()) {
            EXPECT_EQ(r.Byte(), svc_sound);
            const int field = r.Byte();
            if (field & SND_VOLUME) r.Byte();
            if (field & SND_ATTENUATION) r.Byte();
            const int channel = r.Short();
            const int index = r.Byte();
            for (int i = 0; i < 3; ++i) r.Coord();
            out.push_back({index, channel / 8});
        }
        return out;
    }
};

// A door sliding +x by 10 this frame: a player beside it is pushed freely, the thing in front
// of it stands against a wall.
class pusher : public MovesTest {
protected:
    void DoorScene()
    {
        world_brushes.Box({45, 0, 0}, {200, 200, 200});  // the wall behind the blocker
        StartLevel();
        door_brushes.Box({-8, -64, 0}, {8, 64, 64});
        door = SpawnPusher(door_brushes, {-8, -64, 0}, {8, 64, 64}, {0, 0, 0});
        SetV(door->v->velocity, {100, 0, 0});
        door->v->nextthink = 10;
        door->v->blocked = Function("blocked_count");
        rider = Player({29, -40, 24}, MOVETYPE_FLY);
    }
    BrushSet door_brushes;
    Edict* door = nullptr;
    Edict* rider = nullptr;
};
using stepper = MovesTest;
using water = MovesTest;
using flymove = MovesTest;
using walk = MovesTest;
using player = MovesTest;

// A slab 128 wide, 8 thick, its top at the model's origin.
BrushSet Slab()
{
    BrushSet b;
    b.Box({-64, -64, -8}, {64, 64, 0});
    return b;
}

TEST_F(pusher, ride)
{
    StartLevel();
    BrushSet slab = Slab();
    Edict* platform = SpawnPusher(slab, {-64, -64, -8}, {64, 64, 0}, {0, 0, 100});
    SetV(platform->v->velocity, {0, 0, 100});
    platform->v->nextthink = 10;  // far beyond this frame: the whole frame is moved
    Edict* p = Player({0, 0, 124});
    p->v->flags = FL_ONGROUND;
    p->v->groundentity = EDICT_TO_PROG(platform);
    Frame();
    EXPECT_NEAR(platform->v->origin[2], 110, 1e-3);
    EXPECT_NEAR(p->v->origin[2], 134, kEps);
    EXPECT_EQ(p->v->groundentity, EDICT_TO_PROG(platform));
    EXPECT_FLOAT_EQ(platform->v->ltime, 0.1f);
}

TEST_F(pusher, block)
{
    DoorScene();
    Edict* monster = Monster({29, 40, 24});
    Frame();
    EXPECT_EQ(F("blocked_calls"), 1);
    EXPECT_EQ(I("blocked_self"), EDICT_TO_PROG(door));
    EXPECT_EQ(I("blocked_other"), EDICT_TO_PROG(monster));
    EXPECT_EQ(Origin(door), (V3{0, 0, 0}));
    EXPECT_FLOAT_EQ(door->v->ltime, 0);
    EXPECT_NEAR(monster->v->origin[0], 29, 1e-3);
    EXPECT_NEAR(rider->v->origin[0], 29, 1e-3);  // it had been pushed before the monster blocked
}

// A pusher left at an origin that is not a number sweeps no box: an edict stuck in the floor
// elsewhere in the level is neither pushed nor handed to the pusher's blocked function.
TEST_F(pusher, at_no_place_pushes_nothing)
{
    StartLevel();
    BrushSet slab = Slab();
    Edict* lost = SpawnPusher(slab, {-64, -64, -8}, {64, 64, 0}, {NAN, NAN, NAN});
    SetV(lost->v->velocity, {100, 0, 0});
    lost->v->nextthink = 10;
    lost->v->blocked = Function("blocked_count");
    Edict* stuck = Monster({500, 500, 0});  // its feet 24 units into the floor
    ASSERT_NE(SV_TestEntityPosition(stuck), nullptr);
    Frame();
    EXPECT_EQ(F("blocked_calls"), 0);
    EXPECT_EQ(Origin(stuck), (V3{500, 500, 0}));
}

// A box the door pushes into a trigger sets off a removal of the door and a spawn, which early
// in a level takes the door's slot at once: the rest of the door's move leaves the new edict as
// the spawn made it, so that a box falling onto it later meets a plain box.
TEST_F(pusher, removed_while_it_pushes_leaves_its_slot_alone)
{
    StartLevel(1, R"(
.builtin spawn 14
.global entity victim
.global entity spawned
.func take_slot
    CALL remove, victim
    CALL remove, self
    CALL spawn
    STORE_ENT %1, spawned
.end
)");
    pr_builtins[14] = [] {
        Edict* e = ED_Alloc();
        e->v->solid = SOLID_BBOX;
        for (int i = 0; i < 3; ++i) {
            e->v->mins[i] = -8;
            e->v->maxs[i] = 8;
            e->v->size[i] = 16;
        }
        e->v->origin[0] = 300;
        e->v->origin[2] = 30;
        SV_LinkEdict(e, false);
        G_INT(OFS_RETURN) = EDICT_TO_PROG(e);
    };
    BrushSet door_brushes;
    door_brushes.Box({-8, -64, 0}, {8, 64, 64});
    Edict* door = SpawnPusher(door_brushes, {-8, -64, 0}, {8, 64, 64}, {0, 0, 0});
    SetV(door->v->velocity, {100, 0, 0});
    door->v->nextthink = 10;
    SetI("victim", EDICT_TO_PROG(door));
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {40, 0, 30}, {-20, -20, -20}, {20, 20, 20});
    trigger->v->touch = Function("take_slot");
    Edict* pushed = Spawn(MOVETYPE_TOSS, SOLID_BBOX, {12, 0, 30}, {-4, -4, -4}, {4, 4, 4});
    pushed->v->flags = FL_ONGROUND;
    Edict* falling = Spawn(MOVETYPE_TOSS, SOLID_BBOX, {300, 0, 60}, {-4, -4, -4}, {4, 4, 4});

    EXPECT_EQ(ErrorOf([&] { Frame(4); }), "");
    ASSERT_EQ(I("spawned"), EDICT_TO_PROG(door));  // the door's slot, taken again
    EXPECT_EQ(door->v->solid, SOLID_BBOX);
    EXPECT_NEAR(falling->v->origin[2], 42, kEps);
}

// A door its push has removed does not come to the think its move was to end with: the removed
// edict keeps its think function, and that ran on it as if the door had arrived.
TEST_F(pusher, removed_while_it_pushes_does_not_think)
{
    StartLevel(1, R"(
.global entity victim
.func remove_victim
    CALL remove, victim
.end
)");
    BrushSet door_brushes;
    door_brushes.Box({-8, -64, 0}, {8, 64, 64});
    Edict* door = SpawnPusher(door_brushes, {-8, -64, 0}, {8, 64, 64}, {0, 0, 0});
    SetV(door->v->velocity, {100, 0, 0});
    door->v->nextthink = 0.05f;  // the move ends within this frame, with its think
    door->v->think = Function("think_count");
    SetI("victim", EDICT_TO_PROG(door));
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {40, 0, 30}, {-20, -20, -20}, {20, 20, 20});
    trigger->v->touch = Function("remove_victim");
    Edict* pushed = Spawn(MOVETYPE_TOSS, SOLID_BBOX, {12, 0, 30}, {-4, -4, -4}, {4, 4, 4});
    pushed->v->flags = FL_ONGROUND;
    Frame();
    ASSERT_TRUE(door->free);
    EXPECT_EQ(F("think_calls"), 0);
}

TEST_F(pusher, corpse)
{
    DoorScene();
    Edict* corpse = Spawn(MOVETYPE_TOSS, SOLID_NOT, {29, 40, 24}, {-16, -16, -24}, {16, 16, 32}, "corpse");
    corpse->v->flags = FL_ONGROUND;
    Frame();
    EXPECT_EQ(F("blocked_calls"), 0);
    EXPECT_NEAR(door->v->origin[0], 10, 1e-3);
    EXPECT_EQ(Origin(corpse) [0], 29);
    EXPECT_EQ((V3{corpse->v->mins[0], corpse->v->mins[1], corpse->v->maxs[0]}), (V3{0, 0, 0}));
    EXPECT_EQ(corpse->v->maxs[1], 0);
    EXPECT_EQ(corpse->v->maxs[2], corpse->v->mins[2]);
    EXPECT_NEAR(rider->v->origin[0], 39, kEps);
}

TEST_F(pusher, teleporttrain)
{
    StartLevel();
    struct Case {
        const char* classname;
        bool rotates;
    } cases[] = {{"misc_teleporttrain", false}, {"func_rotating", true}};
    for (const Case& c : cases) {
        BrushSet slab = Slab();
        Edict* train = SpawnPusher(slab, {-64, -64, -8}, {64, 64, 0}, {0, 0, 100});
        train->v->classname = ED_NewString(c.classname);
        train->v->solid = SOLID_BBOX;
        SetV(train->v->velocity, {50, 0, 0});
        SetV(train->v->avelocity, {0, 90, 0});
        train->v->nextthink = 10;
        Edict* on_top = Monster({32, 0, 124});
        on_top->v->groundentity = EDICT_TO_PROG(train);
        Frame();
        if (c.rotates) {
            EXPECT_EQ(Origin(train), (V3{0, 0, 100}));
            EXPECT_FLOAT_EQ(train->v->angles[1], 9);
            EXPECT_FLOAT_EQ(on_top->v->angles[1], 9);  // the rider turns with it
            EXPECT_NEAR(on_top->v->origin[0], 32 * std::cos(9 * M_PI / 180), kEps);
            EXPECT_NEAR(on_top->v->origin[1], 32 * std::sin(9 * M_PI / 180), kEps);
            EXPECT_EQ(PR_FloatToInt(train->v->solid), SOLID_BSP);
        } else {
            EXPECT_NEAR(train->v->origin[0], 5, 1e-3);
            EXPECT_EQ(train->v->angles[1], 0);
            EXPECT_EQ(on_top->v->angles[1], 0);
            EXPECT_NEAR(on_top->v->origin[0], 37, kEps);
        }
        ED_Free(on_top);
        ED_Free(train);
    }
}

// A turning panel whose end swings into a monster held against a wall: the turn is undone
// whole, the rider that had turned with it included, and the panel's blocked function runs;
// the monster itself keeps its facing.
TEST_F(pusher, turn_blocked)
{
    world_brushes.Box({-1024, 40, 0}, {1024, 1024, 200});  // the wall behind the monster
    StartLevel();
    BrushSet panel;
    panel.Box({0, -4, 0}, {64, 4, 64});
    Edict* turner = SpawnPusher(panel, {0, -4, 0}, {64, 4, 64}, {0, 0, 0});
    turner->v->classname = ED_NewString("func_rotating");
    SetV(turner->v->avelocity, {0, 90, 0});
    turner->v->nextthink = 10;
    turner->v->blocked = Function("blocked_count");
    Edict* on_top = Monster({32, 0, 88});
    on_top->v->groundentity = EDICT_TO_PROG(turner);
    Edict* held = Monster({48, 24, 24});
    ASSERT_EQ(SV_TestEntityPosition(held), nullptr);
    Frame();
    EXPECT_EQ(F("blocked_calls"), 1);
    EXPECT_EQ(I("blocked_other"), EDICT_TO_PROG(held));
    EXPECT_EQ(turner->v->angles[1], 0);
    EXPECT_FLOAT_EQ(turner->v->ltime, 0);
    EXPECT_EQ(Origin(on_top), (V3{32, 0, 88}));
    EXPECT_FLOAT_EQ(on_top->v->angles[1], 0);
    EXPECT_EQ(Origin(held), (V3{48, 24, 24}));
    EXPECT_EQ(held->v->angles[1], 0);  // never turned, so not turned back either

    // Without the monster the same turn goes through and carries the rider.
    ED_Free(held);
    Frame();
    EXPECT_FLOAT_EQ(turner->v->angles[1], 9);
    EXPECT_NEAR(on_top->v->origin[0], 32 * std::cos(9 * M_PI / 180), kEps);
    EXPECT_NEAR(on_top->v->origin[1], 32 * std::sin(9 * M_PI / 180), kEps);
}

// A turning or moving speed that is not a number turns or moves neither the panel nor its rider:
// only the panel's clock goes on.
TEST_F(pusher, turn_or_move_that_is_no_number_does_nothing)
{
    StartLevel();
    BrushSet panel;
    panel.Box({0, -4, 0}, {64, 4, 64});
    for (const bool turning : {true, false}) {
        for (const float speed : {std::nanf(""), INFINITY}) {
            Edict* pusher = SpawnPusher(panel, {0, -4, 0}, {64, 4, 64}, {0, 0, 0});
            SetV(turning ? pusher->v->avelocity : pusher->v->velocity, {0, speed, 0});
            pusher->v->nextthink = 10;
            Edict* on_top = Monster({32, 0, 88});
            on_top->v->groundentity = EDICT_TO_PROG(pusher);
            Frame();
            EXPECT_EQ(pusher->v->angles[1], 0) << speed << " turning " << turning;
            EXPECT_EQ(Origin(pusher), (V3{0, 0, 0})) << speed << " turning " << turning;
            EXPECT_FLOAT_EQ(pusher->v->ltime, 0.1f) << speed << " turning " << turning;
            EXPECT_EQ(Origin(on_top), (V3{32, 0, 88})) << speed << " turning " << turning;
            EXPECT_EQ(on_top->v->angles[1], 0) << speed << " turning " << turning;
            ED_Free(on_top);
            ED_Free(pusher);
        }
    }
}

TEST_F(pusher, think)
{
    StartLevel();
    struct Case {
        float nextthink;
        int calls;
        float moved;  // velocity 100: the distance gives the move time
    } cases[] = {{0.05f, 1, 5}, {0.1f, 1, 10}, {0.15f, 0, 10}, {0, 0, 0}};
    for (const Case& c : cases) {
        SetF("think_calls", 0);
        BrushSet slab = Slab();
        Edict* door = SpawnPusher(slab, {-64, -64, -8}, {64, 64, 0}, {0, 0, 100});
        SetV(door->v->velocity, {0, 0, 100});
        door->v->nextthink = c.nextthink;
        door->v->think = Function("think_count");
        Frame();
        EXPECT_EQ(F("think_calls"), c.calls) << c.nextthink;
        EXPECT_NEAR(door->v->origin[2] - 100, c.moved, 1e-3) << c.nextthink;
        if (c.calls) {
            EXPECT_EQ(door->v->nextthink, 0);
        }
        ED_Free(door);
    }
}

TEST_F(stepper, land)
{
    StartLevel();
    struct Case {
        float velocity_z;
        bool precached;
        bool sound;
    } cases[] = {{-100, true, true}, {-100, false, false}, {-50, true, false}};
    for (const Case& c : cases) {
        server_level.sound_precache[1] = c.precached ? "demon/dland2.wav" : nullptr;
        SZ_Reset(&server_level.datagram);
        Edict* monster = SpawnPlayerBox(MOVETYPE_STEP, {0, 0, 34});
        monster->v->velocity[2] = c.velocity_z;
        ConsoleCapture console;
        Frame();
        EXPECT_TRUE(PR_FloatToInt(monster->v->flags) & FL_ONGROUND) << c.velocity_z;
        EXPECT_NEAR(monster->v->origin[2], 24, kEps);
        const auto sounds = Sounds();
        if (c.sound) {
            ASSERT_EQ(sounds.size(), 1u);
            EXPECT_EQ(sounds[0], (std::pair<int, int>{1, NUM_FOR_EDICT(monster)}));
        } else {
            EXPECT_TRUE(sounds.empty());
        }
        EXPECT_EQ(console.contains("SV_StartSound: demon/dland2.wav not precacheed\n"),
                  c.velocity_z < -80 && !c.precached);
        ED_Free(monster);
    }
    server_level.sound_precache[1] = nullptr;
}

TEST_F(water, transition)
{
    world_brushes.Box({-256, -256, 0}, {256, 256, 64}, CONTENTS_WATER);
    StartLevel();
    server_level.sound_precache[1] = "misc/h2ohit1.wav";
    Edict* e = SpawnPlayerBox(MOVETYPE_STEP, {0, 0, 100});
    SV_UpdateWaterTransition(e);  // the first look only records where it is
    EXPECT_EQ(e->v->watertype, CONTENTS_EMPTY);
    EXPECT_EQ(e->v->waterlevel, 1);
    EXPECT_TRUE(Sounds().empty());

    e->v->origin[2] = 32;
    SV_UpdateWaterTransition(e);
    EXPECT_EQ(e->v->watertype, CONTENTS_WATER);
    EXPECT_EQ(e->v->waterlevel, 1);
    EXPECT_EQ(Sounds().size(), 1u);

    e->v->origin[2] = 100;
    SV_UpdateWaterTransition(e);
    EXPECT_EQ(e->v->watertype, CONTENTS_EMPTY);
    EXPECT_EQ(e->v->waterlevel, CONTENTS_EMPTY);  // the contents value, as it always was
    EXPECT_EQ(Sounds().size(), 2u);
    server_level.sound_precache[1] = nullptr;
}

TEST_F(flymove, corner)
{
    // Walls at x = 100 and y = 100 above the floor.
    world_brushes.Box({100, -1024, 0}, {1024, 1024, 512});
    world_brushes.Box({-1024, 100, 0}, {1024, 1024, 512});
    StartLevel();
    Edict* box = Spawn(MOVETYPE_FLY, SOLID_BBOX, {60, 60, 200}, {-16, -16, -16}, {16, 16, 16}, "box");
    SetV(box->v->velocity, {300, 300, 50});
    const int two_walls = SV_FlyMove(box, 0.5f, nullptr);
    EXPECT_EQ(two_walls & 2, 2);
    EXPECT_NEAR(box->v->velocity[0], 0, 1e-3);
    EXPECT_NEAR(box->v->velocity[1], 0, 1e-3);
    EXPECT_NEAR(box->v->velocity[2], 50, 1e-3);  // along the crease
    EXPECT_NEAR(box->v->origin[0], 84, kEps);
    EXPECT_NEAR(box->v->origin[1], 84, kEps);
    EXPECT_GT(box->v->origin[2], 200);

    // In the corner of both walls and the floor, moving into all three.
    SetV(box->v->origin, {84, 84, 16});
    SetV(box->v->velocity, {100, 100, -100});
    EXPECT_EQ(SV_FlyMove(box, 0.1f, nullptr), 7);
    EXPECT_EQ(Velocity(box), (V3{0, 0, 0}));
    EXPECT_NEAR(box->v->origin[0], 84, kEps);
    EXPECT_NEAR(box->v->origin[2], 16, kEps);

    // Driven straight back by the wall it hits: stopped where it meets it.
    SetV(box->v->origin, {60, 0, 200});
    SetV(box->v->velocity, {400, 0, 0});
    EXPECT_EQ(SV_FlyMove(box, 0.5f, nullptr), 2);
    EXPECT_EQ(Velocity(box), (V3{0, 0, 0}));
    EXPECT_NEAR(box->v->origin[0], 84, kEps);
}

TEST_F(walk, steps)
{
    struct Case {
        float height;
        bool on_ground;
        float nostep;
        bool slope;  // the top beyond the step's edge rises with normal z 0.6
        float end_x, end_z;
        int own_flags = 0, other_client_flags = 0;  // water jump on the walker or on the client handled last
    } cases[] = {
        {18, true, 0, false, 20, 42},
        {19, true, 0, false, 10, 24},
        {18, true, 1, false, 10, 24},
        {18, false, 0, false, 10, 24},  // jumping into the ledge
        {18, true, 0, true, 10, 24},
        {18, true, 0, false, 10, 24, FL_WATERJUMP},
        {18, true, 0, false, 20, 42, 0, FL_WATERJUMP},
    };
    for (const Case& c : cases) {
        world_brushes = BrushSet{};
        world_brushes.Box({-1024, -1024, -64}, {1024, 1024, 0});
        if (c.slope)
            world_brushes.SlopedBox({26, -256, 0}, {400, 256, 300}, {-0.8f, 0, 0.6f}, {26, 0, c.height});
        else
            world_brushes.Box({26, -256, 0}, {400, 256, c.height});
        StartLevel(2);
        sv_nostep.value = c.nostep;
        Edict* e = SpawnPlayerBox(MOVETYPE_WALK, {0, 0, 24});
        e->v->flags = static_cast<float>((c.on_ground ? FL_ONGROUND : 0) | c.own_flags);
        SetV(e->v->velocity, {200, 0, 0});
        Client(2)->v->flags = static_cast<float>(c.other_client_flags);
        server_current_client = &slots_[1];
        SV_StepWalkMove(e);
        server_current_client = nullptr;
        EXPECT_NEAR(e->v->origin[0], c.end_x, kEps) << c.height << " nostep " << c.nostep << " slope " << c.slope;
        EXPECT_NEAR(e->v->origin[2], c.end_z, kEps) << c.height << " nostep " << c.nostep << " slope " << c.slope;
        EXPECT_EQ(e->v->origin[1], 0);
    }
}

TEST_F(walk, water)
{
    struct Case {
        float surface;
        int level;
    } cases[] = {{40, 2}, {60, 3}, {20, 1}, {0, 0}};
    for (const Case& c : cases) {
        world_brushes = BrushSet{};
        world_brushes.Box({-1024, -1024, -64}, {1024, 1024, 0});
        if (c.surface > 0) world_brushes.Box({-512, -512, 0}, {512, 512, c.surface}, CONTENTS_WATER);
        StartLevel();
        Edict* p = Player({0, 0, 34});  // feet 10 above the floor
        Frame();
        EXPECT_EQ(p->v->waterlevel, c.level) << c.surface;
        EXPECT_EQ(p->v->watertype, c.level ? CONTENTS_WATER : CONTENTS_EMPTY) << c.surface;
        // Waist-deep and deeper the player floats; otherwise a frame of gravity brings it down.
        EXPECT_NEAR(p->v->origin[2], c.level >= 2 ? 34 : 26, kEps) << c.surface;
    }
}

// A frame of walking into things on the ground: facing into a wall slows the slide along it;
// a box that meets an edge by a unit is nudged past it and walks on.
TEST_F(walk, against_walls)
{
    struct Case {
        V3 block_mins, block_maxs, velocity;
        V3 end, end_velocity;
    } cases[] = {
        // The wall is met at x 10 half way; the slide along it is scraped to half its speed.
        {{26, -256, 0}, {400, 256, 100}, {200, 100, 0}, {10, 10, 24}, {0, 50, 0}},
        // A pillar overlapping the box by one unit in y: the nudge of -2 in y clears it.
        {{16, 15, 0}, {100, 100, 100}, {200, 0, 0}, {20, -2, 24}, {200, 0, 0}},
    };
    for (const Case& c : cases) {
        world_brushes = BrushSet{};
        world_brushes.Box({-1024, -1024, -64}, {1024, 1024, 0});
        world_brushes.Box(c.block_mins, c.block_maxs);
        StartLevel();
        Edict* e = Player({0, 0, 24});
        e->v->flags = FL_ONGROUND;
        SetV(e->v->velocity, c.velocity);
        Frame();
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(e->v->origin[a], c.end[a], kEps) << c.velocity[1] << " axis " << a;
            EXPECT_NEAR(e->v->velocity[a], c.end_velocity[a], kEps) << c.velocity[1] << " axis " << a;
        }
    }
}

// A walking entity that is no player is linked where its walk leaves it: its box follows it,
// a trace meets it there and a trigger it walks into is touched.
TEST_F(walk, entity_is_linked_where_it_walks)
{
    StartLevel();
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {60, 0, 24}, {-8, -8, -8}, {8, 8, 8}, "trigger");
    trigger->v->touch = Function("trigger_touch");
    Edict* walker = Monster({0, 0, 24}, MOVETYPE_WALK);
    SetV(walker->v->velocity, {200, 0, 0});
    Frame();
    ASSERT_NEAR(walker->v->origin[0], 20, kEps);
    EXPECT_FLOAT_EQ(walker->v->absmin[0], walker->v->origin[0] - 16);
    const Vec3 start = {30, -100, 24}, end = {30, 100, 24}, point = {0, 0, 0};
    EXPECT_EQ(SV_TraceMove(start, point, point, end, MOVE_NORMAL, nullptr).ent, walker);
    Frame(2);
    EXPECT_GE(walker->v->origin[0], 40);
    EXPECT_GE(F("trigger_calls"), 1);
}

TEST_F(walk, ground_on_monster)
{
    StartLevel();
    Edict* monster = Monster({0, 0, 24});
    Edict* p = Player({0, 0, 85});  // its feet 5 above the monster's top at z 56
    p->v->velocity[2] = -100;
    Frame();
    EXPECT_TRUE(PR_FloatToInt(p->v->flags) & FL_ONGROUND);
    EXPECT_EQ(p->v->groundentity, EDICT_TO_PROG(monster));
    EXPECT_NEAR(p->v->origin[2], 80, kEps);
}

// A mover removed by game code run during its own move (what it touched, or its think) moves
// no further that frame. Early in a level a spawn in that same code takes the slot at once; the
// newcomer there must come out as the spawn left it, not stepped, slid, landed or wetted by the
// rest of the removed mover's frame.
const char* const kVanish = R"(
.builtin spawn 14
.global entity spawned
.func vanish_touched
    CALL remove, other
    CALL spawn
    STORE_ENT RET, spawned
.end
.func vanish_only
    CALL remove, other
.end
.func vanish_thinking
    CALL remove, self
    CALL spawn
    STORE_ENT RET, spawned
.end
)";

class removed_mover : public MovesTest {
protected:
    // Has the spawn builtin give a linked box of this solid and touch, half `half` wide, at
    // height z: a newcomer that what is still running can meet.
    static void NewcomersAre(int solid, func_t touch, float half, float z)
    {
        newcomer_ = {solid, touch, half, z};
        pr_builtins[14] = [] {
            Edict* e = ED_Alloc();
            e->v->solid = static_cast<float>(newcomer_.solid);
            e->v->touch = newcomer_.touch;
            for (int i = 0; i < 3; ++i) {
                e->v->mins[i] = -newcomer_.half;
                e->v->maxs[i] = newcomer_.half;
                e->v->size[i] = 2 * newcomer_.half;
            }
            e->v->origin[2] = newcomer_.z;
            SV_LinkEdict(e, false);
            G_INT(OFS_RETURN) = EDICT_TO_PROG(e);
        };
    }
    struct Newcomer {
        int solid;
        func_t touch;
        float half, z;
    };
    static inline Newcomer newcomer_{};
};

TEST_F(removed_mover, leaves_the_newcomer_in_its_slot_alone)
{
    struct Case {
        const char* what;
        int movetype;
        V3 origin, velocity;
        V3 block_origin, block_mins, block_maxs;  // the box with the removing touch, if any
        bool by_think;
    } cases[] = {
        {"walker into a wall at a slant", MOVETYPE_WALK, {0, 0, 24}, {400, 200, 0}, {60, 0, 24}, {-8, -64, -24}, {8, 64, 32}, false},
        {"stepper landing", MOVETYPE_STEP, {200, 0, 100}, {0, 0, -400}, {200, 0, 50}, {-32, -32, -8}, {32, 32, 8}, false},
        {"tossed landing", MOVETYPE_TOSS, {200, 0, 100}, {0, 0, -400}, {200, 0, 50}, {-32, -32, -8}, {32, 32, 8}, false},
        {"tossed thinking", MOVETYPE_TOSS, {200, 0, 100}, {0, 0, -400}, {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartLevel(1, kVanish);
        Edict* mover = c.movetype == MOVETYPE_WALK ? SpawnPlayerBox(c.movetype, c.origin)
                                                    : Spawn(c.movetype, SOLID_BBOX, c.origin, {-8, -8, -8}, {8, 8, 8});
        if (c.movetype == MOVETYPE_WALK) mover->v->flags = FL_ONGROUND;
        SetV(mover->v->velocity, c.velocity);
        if (c.by_think) {
            mover->v->nextthink = 0.05f;
            mover->v->think = Function("vanish_thinking");
        } else {
            Edict* block = Spawn(MOVETYPE_NONE, SOLID_BBOX, c.block_origin, c.block_mins, c.block_maxs, "block");
            block->v->touch = Function("vanish_touched");
        }
        Frame();
        const int32_t spawned = pr_globals[GlobalOfs("spawned")].i;
        ASSERT_EQ(spawned, EDICT_TO_PROG(mover)) << "the spawn takes the removed slot";
        EXPECT_EQ(Origin(mover), (V3{0, 0, 0}));
        EXPECT_EQ(Velocity(mover), (V3{0, 0, 0}));
        EXPECT_EQ(mover->v->flags, 0);
        EXPECT_EQ(mover->v->groundentity, 0);
        EXPECT_EQ(mover->v->waterlevel, 0);
        EXPECT_EQ(mover->v->watertype, 0);
    }
}

// Removed by a trigger it is linked into, a mover touches nothing more: neither the next
// trigger it overlaps, nor what its push ran into, and a stepper that landed in the trigger
// takes no water level; the newcomer a spawn put into the slot is left alone.
TEST_F(removed_mover, touches_nothing_more)
{
    for (const int movetype : {MOVETYPE_NONE, MOVETYPE_TOSS, MOVETYPE_STEP}) {
        SCOPED_TRACE(movetype);
        StartLevel(1, kVanish);
        Edict* remover = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 40}, {-64, -64, -40}, {64, 64, 40}, "remover");
        remover->v->touch = Function("vanish_touched");
        Edict* counter = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 40}, {-64, -64, -40}, {64, 64, 40}, "counter");
        counter->v->touch = Function("trigger_touch");
        Edict* wall = Spawn(MOVETYPE_NONE, SOLID_BBOX, {40, 0, 40}, {-8, -64, -40}, {8, 64, 40}, "wall");
        wall->v->touch = Function("touch_count");
        Edict* mover = Spawn(movetype, SOLID_BBOX, {0, 0, 30}, {-8, -8, -8}, {8, 8, 8});
        if (movetype == MOVETYPE_NONE) {
            SV_LinkEdict(mover, true);
        } else {
            SetV(mover->v->velocity, movetype == MOVETYPE_TOSS ? V3{400, 0, 0} : V3{0, 0, -400});
            Frame();
        }
        ASSERT_EQ(pr_globals[GlobalOfs("spawned")].i, EDICT_TO_PROG(mover)) << "the spawn takes the removed slot";
        EXPECT_EQ(F("trigger_calls"), 0);
        EXPECT_EQ(F("touch_calls"), 0);
        EXPECT_EQ(mover->v->watertype, 0);
        EXPECT_EQ(mover->v->waterlevel, 0);
    }
}

// An edict the first touch of an impact removed takes no part in the second: neither the mover
// its own touch removed nor the block the mover's touch removed is touched, or touches, through
// the newcomer a spawn in that touch put into the slot.
TEST_F(removed_mover, is_not_the_other_of_its_impact)
{
    for (const bool mover_removed : {true, false}) {
        SCOPED_TRACE(mover_removed);
        StartLevel(1, kVanish);
        NewcomersAre(SOLID_BBOX, Function("touch_count"), 8, 300);
        Edict* block = Spawn(MOVETYPE_NONE, SOLID_BBOX, {40, 0, 40}, {-8, -64, -40}, {8, 64, 40}, "block");
        Edict* mover = Spawn(MOVETYPE_TOSS, SOLID_BBOX, {0, 0, 40}, {-8, -8, -8}, {8, 8, 8});
        if (mover_removed) block->v->touch = Function("touch_count");
        mover->v->touch = Function(mover_removed ? "vanish_thinking" : "vanish_touched");
        SetV(mover->v->velocity, {400, 0, 0});
        Frame();
        ASSERT_EQ(pr_globals[GlobalOfs("spawned")].i, EDICT_TO_PROG(mover_removed ? mover : block))
            << "the spawn takes the removed slot";
        EXPECT_EQ(F("touch_calls"), 0);
    }
}

// One a retouch's trigger removes has no frame of physics left: the removed missile did not fly
// on from where the removal left it and run into what stood there.
TEST_F(removed_mover, has_no_physics_after_a_retouch)
{
    StartLevel(1, kVanish);
    Edict* remover = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {200, 0, 40}, {-16, -16, -16}, {16, 16, 16}, "remover");
    remover->v->touch = Function("vanish_only");
    Edict* wall = Spawn(MOVETYPE_NONE, SOLID_BBOX, {10, 0, 0}, {-8, -64, -40}, {8, 64, 40}, "wall");
    wall->v->touch = Function("touch_count");
    Edict* missile = Spawn(MOVETYPE_FLYMISSILE, SOLID_BBOX, {200, 0, 40}, {0, 0, 0}, {0, 0, 0});
    SetV(missile->v->velocity, {400, 0, 0});
    pr_global_struct->force_retouch = 1;
    Frame();
    ASSERT_TRUE(missile->free);
    EXPECT_EQ(F("touch_calls"), 0);
    EXPECT_EQ(Origin(missile), (V3{0, 0, 0}));
}

// A trigger an earlier touch of the same walk removed is not touched, nor is the trigger a spawn
// in that touch put into its slot: the walk read its triggers before it began.
TEST_F(removed_mover, removed_trigger_is_not_touched_by_the_walk)
{
    StartLevel(1, R"(
.builtin spawn 14
.global entity victim
.func take_trigger
    CALL remove, victim
    CALL spawn
.end
)");
    NewcomersAre(SOLID_TRIGGER, Function("trigger_touch"), 64, 40);
    Edict* taker = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 40}, {-64, -64, -40}, {64, 64, 40}, "taker");
    taker->v->touch = Function("take_trigger");
    Edict* victim = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 40}, {-64, -64, -40}, {64, 64, 40}, "victim");
    victim->v->touch = Function("touch_count");
    SetI("victim", EDICT_TO_PROG(victim));
    Edict* mover = Spawn(MOVETYPE_NONE, SOLID_BBOX, {0, 0, 30}, {-8, -8, -8}, {8, 8, 8});
    SV_LinkEdict(mover, true);
    ASSERT_EQ(victim->v->touch, Function("trigger_touch")) << "the spawn takes the removed slot";
    EXPECT_EQ(F("touch_calls"), 0);
    EXPECT_EQ(F("trigger_calls"), 0);
}

TEST_F(player, stuck)
{
    world_brushes.Box({100, -512, 0}, {1000, 512, 512});  // a block far larger than the search
    StartLevel();
    DeveloperScope developer;
    Edict* p = Player({0, 0, 24});

    SetV(p->v->origin, {150, 0, 200});  // inside the block; the old origin is free
    {
        ConsoleCapture console;
        SV_FreeStuckPlayer(p);
        EXPECT_TRUE(console.contains("Unstuck - TestEntityPos.\n")) << console.text();
        EXPECT_EQ(Origin(p), (V3{0, 0, 24}));
    }

    SetV(p->v->origin, {500, 0, 200});
    SetV(p->v->oldorigin, {400, 0, 200});
    for (int attempt = 0; attempt < 4; ++attempt) {  // both random branches of the search
        ConsoleCapture console;
        SV_FreeStuckPlayer(p);
        EXPECT_TRUE(console.contains("player is stuck.\n")) << console.text();
        EXPECT_EQ(Origin(p), (V3{500, 0, 200}));
    }

    // Free again: the old origin follows it.
    SetV(p->v->origin, {10, 20, 24});
    SV_FreeStuckPlayer(p);
    EXPECT_EQ((V3{p->v->oldorigin[0], p->v->oldorigin[1], p->v->oldorigin[2]}), (V3{10, 20, 24}));
}

TEST_F(player, frame)
{
    StartLevel(2);
    Edict* p = Player({0, 0, 24});
    p->v->think = Function("player_think");
    p->v->nextthink = static_cast<float>(server_level.time);
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 24}, {-32, -32, -32}, {32, 32, 32}, "trigger");
    trigger->v->touch = Function("trigger_touch");

    Edict* idle = Client(2);
    SetV(idle->v->origin, {300, 0, 100});
    SetV(idle->v->velocity, {100, 0, 0});
    idle->v->movetype = MOVETYPE_NOCLIP;
    SetSlotActive(2, false);

    SetF("order", 0);
    Frame();
    EXPECT_EQ(F("order"), 1234);  // PreThink, think, the touch of the relink, PostThink
    EXPECT_EQ(Origin(idle), (V3{300, 0, 100}));

    // A think that removes the player ends its frame before the move and PostThink.
    p->v->think = Function("think_remove");
    p->v->nextthink = static_cast<float>(server_level.time);
    SetF("order", 0);
    Frame();
    EXPECT_TRUE(p->free);
    EXPECT_EQ(F("order"), 1);
}

TEST_F(player, bad_movetype)
{
    StartLevel();
    for (int movetype : {7, 4, 9, 99}) {
        Player({0, 0, 24}, movetype);
        EXPECT_EQ(ErrorOf([] { SV_Physics(); }), "Fatal: SV_Physics_client: bad movetype " + std::to_string(movetype));
    }
}

}  // namespace
}  // namespace physics_test
