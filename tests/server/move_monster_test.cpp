// Monster steps: the floor test, walking off ledges, flying and swimming, the turn before a
// step, the order in which the chase tries its directions, and the movetogoal builtin.
#include "platform/random.h"
#include "server/sv_main.h"
#include "server/sv_move.h"
#include "tests/server/physics_fixture.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace physics_test {
namespace {

// Every turn a step makes goes through the changeyaw builtin: recording the yaw it is asked
// for lists the directions the chase tries.
std::vector<float> attempts;
void RecordTurn() { attempts.push_back(PROG_TO_EDICT(pr_global_struct->self)->v->ideal_yaw); }

// A blocked function that notes what the chase hands it and proposes yaw 123.
const char* const kChaseProgram = R"(
.builtin movetogoal 67
.global float seen_y
.global float seen_z
.global entity seen_self
.global float blocked_runs
.global float hunted
.func chase_blocked
    ADD_F blocked_runs, #1, blocked_runs
    STORE_F %75, seen_y
    STORE_F %76, seen_z
    STORE_ENT self, seen_self
    STORE_F #123, %76
.end
.func hunt
    CALL movetogoal, #10
    STORE_F #1, hunted
.end
.builtin spawn 14
.global entity spawned
.func vanish
    CALL remove, self
    CALL spawn
    STORE_ENT RET, spawned
.end
.func vanish_other
    CALL remove, other
    CALL spawn
    STORE_ENT RET, spawned
.end
.func vanish_other_grounded
    CALL remove, other
    CALL spawn
    STORE_ENT RET, spawned
    ADDRESS spawned, flags, tmp
    STOREP_F #512, tmp
.end
)";

class monster : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        saved_smartroute_ = mod_smartroute.value;
        mod_smartroute.value = 1;
        attempts.clear();
    }
    void TearDown() override
    {
        mod_smartroute.value = saved_smartroute_;
        PhysicsTest::TearDown();
    }
    void Start() { StartLevel(1, kChaseProgram); }
    // Replaces the world's brushes.
    void World(const std::vector<std::pair<V3, V3>>& boxes, int contents = CONTENTS_SOLID)
    {
        world_brushes = BrushSet{};
        for (const auto& [mins, maxs] : boxes) world_brushes.Box(mins, maxs, contents);
        FinishWorld();
    }
    // A player-sized monster (its feet 24 below its origin).
    Edict* Monster(V3 origin, int flags = FL_ONGROUND)
    {
        Edict* m = SpawnPlayerBox(MOVETYPE_STEP, origin);
        m->v->flags = static_cast<float>(flags);
        return m;
    }
    bool Step(Edict* m, V3 move) { return SV_TryMonsterStep(m, move.data(), true); }
    // Where a walking step lands: a trace stops a hair above the floor.
    static void ExpectAt(const Edict* e, V3 at)
    {
        for (int a = 0; a < 3; a++) EXPECT_NEAR(e->v->origin[a], at[a], 0.05) << "axis " << a;
    }
    int Flags(const Edict* e) const { return static_cast<int>(e->v->flags); }

    float saved_smartroute_ = 1;
};

// The upper floor (top 0) ends at x 0; beyond it lies a lower floor at `lower`, or nothing.
std::vector<std::pair<V3, V3>> Ledge(float lower, bool has_lower = true)
{
    std::vector<std::pair<V3, V3>> boxes = {{{-512, -512, -64}, {0, 512, 0}}};
    if (has_lower) boxes.push_back({{0, -512, lower - 64}, {512, 512, lower}});
    return boxes;
}

TEST_F(monster, floor)
{
    Start();
    struct Case {
        const char* what;
        float x;  // the monster's box spans x - 16 to x + 16
        bool has_lower;
        float lower;
        bool expected;
    } cases[] = {
        {"four solid corners", -100, false, 0, true},
        {"a corner over the ledge", -10, false, 0, false},
        {"a corner over a step of 10", -10, true, -10, true},
        {"a corner over a step of 18", -10, true, -18, true},
        {"a corner 30 lower", -10, true, -30, false},
        {"the centre over the drop", 10, false, 0, false},
        {"the centre on the step below", 10, true, -10, true},
        {"the centre 30 down, a corner above", 10, true, -30, true},
    };
    for (const Case& c : cases) {
        World(Ledge(c.lower, c.has_lower));
        Edict* m = Monster({c.x, 0, 24});
        EXPECT_EQ(SV_TestFloorUnder(m), c.expected) << c.what;
        ED_Free(m);
    }
}

// A step toward no place, from a yaw or distance that is not a number, is refused: the monster
// keeps its place, with partial ground or without.
TEST_F(monster, step_to_no_place_is_refused)
{
    Start();
    World(Ledge(-40));
    const float nan = std::nanf("");
    const float inf = INFINITY;
    for (const int flags : {FL_ONGROUND, FL_ONGROUND | FL_PARTIALGROUND})
        for (const V3 move : {V3{nan, nan, 0}, V3{inf, -inf, 0}, V3{0, 0, nan}}) {
            Edict* m = Monster({-100, 0, 24}, flags);
            EXPECT_FALSE(Step(m, move)) << flags;
            EXPECT_EQ(Origin(m), (V3{-100, 0, 24})) << flags;
            ED_Free(m);
        }
}

TEST_F(monster, ledge)
{
    Start();
    World(Ledge(-40));

    // Halfway over a 40-unit drop: refused, the monster stays.
    Edict* m = Monster({-20, 0, 24});
    EXPECT_FALSE(Step(m, {24, 0, 0}));
    EXPECT_EQ(Origin(m), (V3{-20, 0, 24}));

    // With partial ground it steps to the edge, then off it, and falls.
    m->v->flags = FL_ONGROUND | FL_PARTIALGROUND;
    EXPECT_TRUE(Step(m, {24, 0, 0}));
    ExpectAt(m, {4, 0, 24});
    EXPECT_TRUE(Step(m, {24, 0, 0}));
    ExpectAt(m, {28, 0, 24});
    EXPECT_FALSE(Flags(m) & FL_ONGROUND);
    Frame();
    EXPECT_LT(m->v->origin[2], 24);
    Frame(20);
    EXPECT_NEAR(m->v->origin[2], -16, 0.1);

    // On firm ground the step lands on the floor below the new place and clears partial ground.
    Edict* walker = Monster({-100, 0, 30}, FL_ONGROUND | FL_PARTIALGROUND);
    EXPECT_TRUE(Step(walker, {10, 0, 0}));
    ExpectAt(walker, {-90, 0, 24});
    EXPECT_FALSE(Flags(walker) & FL_PARTIALGROUND);
    EXPECT_EQ(walker->v->groundentity, EDICT_TO_PROG(EDICT_NUM(0)));

    // A wall in the way stops it.
    World({{{-512, -512, -64}, {512, 512, 0}}, {{0, -512, 0}, {16, 512, 200}}});
    Edict* blocked = Monster({-20, 0, 24});
    EXPECT_FALSE(Step(blocked, {24, 0, 0}));
    EXPECT_EQ(Origin(blocked), (V3{-20, 0, 24}));
}

TEST_F(monster, fly)
{
    Start();
    Edict* enemy = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});

    // A flyer 50 above its enemy comes down 8 a step until it is within 30 to 40 above.
    Edict* flyer = Monster({0, 0, 50}, FL_FLY);
    flyer->v->enemy = EDICT_TO_PROG(enemy);
    std::vector<float> heights;
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(Step(flyer, {10, 0, 0}));
        heights.push_back(flyer->v->origin[2]);
    }
    EXPECT_EQ(heights, (std::vector<float>{42, 34, 34}));
    EXPECT_EQ(flyer->v->origin[0], 30);
    flyer->v->origin[2] = 20;
    EXPECT_TRUE(Step(flyer, {10, 0, 0}));
    EXPECT_EQ(flyer->v->origin[2], 28);  // below 30: up 8

    // Blocked on the way down, the second try goes straight.
    World({{{-512, -512, -64}, {512, 512, 45}}});
    SetV(flyer->v->origin, {0, 0, 74});
    EXPECT_TRUE(Step(flyer, {10, 0, 0}));
    EXPECT_EQ(Origin(flyer), (V3{10, 0, 74}));

    // Without an enemy there is no height to follow and no second try.
    flyer->v->enemy = EDICT_TO_PROG(EDICT_NUM(0));
    EXPECT_TRUE(Step(flyer, {10, 0, 0}));
    EXPECT_EQ(Origin(flyer), (V3{20, 0, 74}));
    World({{{-512, -512, -64}, {512, 512, 45}}, {{40, -512, 0}, {50, 512, 200}}});
    EXPECT_FALSE(Step(flyer, {10, 0, 0}));
    EXPECT_EQ(Origin(flyer), (V3{20, 0, 74}));

    // A swimmer never leaves its water, even to follow an enemy above it.
    World({{{-512, -512, -200}, {512, 512, 0}}}, CONTENTS_WATER);
    Edict* fish = Monster({0, 0, -5}, FL_SWIM);
    enemy->v->origin[2] = 100;
    fish->v->enemy = EDICT_TO_PROG(enemy);
    EXPECT_FALSE(Step(fish, {10, 0, 0}));
    EXPECT_EQ(Origin(fish), (V3{0, 0, -5}));
    fish->v->origin[2] = -50;
    EXPECT_TRUE(Step(fish, {10, 0, 0}));
    EXPECT_EQ(Origin(fish), (V3{10, 0, -42}));
}

// After turning, a monster still facing more than 45 degrees off its way keeps its place (but
// the step counts as made).
TEST_F(monster, turn)
{
    Start();
    World({{{-512, -512, -64}, {512, 512, 0}}});
    struct Case {
        float yaw, ideal, yaw_speed;
        bool moves;
        float yaw_after;
    } cases[] = {
        {200, 90, 0, false, 200},  // 110 off
        {30, 180, 0, true, 30},    // -150: it moves
        {100, 90, 0, true, 100},
        {0, 300, 0, true, 0},      // -300
        {300, 0, 0, false, 300},   // 300
        {200, 90, 20, false, 180}, // turned by 20, still 90 off
        {110, 90, 20, true, 90},
    };
    for (const Case& c : cases) {
        Edict* m = Monster({0, 0, 24});
        m->v->angles[1] = c.yaw;
        m->v->yaw_speed = c.yaw_speed;
        EXPECT_TRUE(SV_StepTowardYaw(m, c.ideal, 10)) << c.yaw << " " << c.ideal;
        EXPECT_EQ(m->v->ideal_yaw, c.ideal);
        EXPECT_NEAR(m->v->angles[1], c.yaw_after, 0.01);  // angles wrap to 16-bit steps
        const float moved = std::hypot(m->v->origin[0], m->v->origin[1]);
        EXPECT_NEAR(moved, c.moves ? 10 : 0, 1e-3) << c.yaw << " " << c.ideal;
        ED_Free(m);
    }
    // A step into a wall fails and leaves the monster in place.
    World({{{-512, -512, -64}, {512, 512, 0}}, {{17, -512, 0}, {40, 512, 200}}});
    Edict* m = Monster({0, 0, 24});
    EXPECT_FALSE(SV_StepTowardYaw(m, 0, 10));
    EXPECT_EQ(Origin(m), (V3{0, 0, 24}));
}

// The directions the chase tries, step by step, for a monster in the air that cannot step at
// all (so every direction is tried).
class ChaseOrder {
public:
    explicit ChaseOrder(float turnaround) : turnaround_(turnaround) {}
    ChaseOrder& Try(std::initializer_list<float> yaws)
    {
        for (float yaw : yaws)
            if (yaw != SV_NO_DIRECTION && yaw != turnaround_) yaws_.push_back(yaw);
        return *this;
    }
    ChaseOrder& Sweep(bool up)
    {
        for (int i = 0; i < 15; i++) Try({static_cast<float>(up ? 22 * i : 315 - 22 * i)});
        return *this;
    }
    ChaseOrder& Last(float yaw)
    {
        yaws_.push_back(yaw);
        return *this;
    }
    const std::vector<float>& yaws() const { return yaws_; }

private:
    float turnaround_;
    std::vector<float> yaws_;
};

TEST_F(monster, chase_order)
{
    Start();
    pr_builtins[SV_CHANGEYAW_BUILTIN] = RecordTurn;
    Edict* enemy = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    Edict* actor = Monster({0, 0, 100});
    actor->v->blocked = Function("chase_blocked");

    struct Case {
        const char* what;
        float smartroute;
        float ideal_yaw;
        V3 enemy;
    } cases[] = {
        {"plain", 0, 0, {100, 100, 100}},
        {"smart", 1, 0, {100, 100, 100}},
        {"smartest", 3, 0, {100, 100, 100}},
        {"turnaround on an axis", 0, 180, {100, 100, 100}},
        {"turnaround on the diagonal", 1, 225, {100, 100, 100}},
        {"other quadrant", 3, 90, {-100, -60, 100}},
        {"nearly straight ahead", 1, 0, {5, 50, 100}},
    };
    for (unsigned seed = 1; seed <= 4; seed++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
            mod_smartroute.value = c.smartroute;
            SetV(enemy->v->origin, c.enemy);
            actor->v->ideal_yaw = c.ideal_yaw;
            actor->v->flags = FL_ONGROUND;
            pr_globals[GlobalOfs("blocked_runs")].f = 0;

            // The draws the chase makes, replayed from the same seed.
            Platform_SeedRandom(seed);
            const float dx = c.enemy[0], dy = c.enemy[1];
            const float d1 = dx > 10 ? 0 : dx < -10 ? 180 : SV_NO_DIRECTION;
            const float d2 = dy < -10 ? 270 : dy > 10 ? 90 : SV_NO_DIRECTION;
            const bool diagonal = d1 != SV_NO_DIRECTION && d2 != SV_NO_DIRECTION;
            const float random_yaw = diagonal && c.smartroute != 0 ? static_cast<float>(Platform_Random()) : 0;
            const bool swap = (Platform_Random() & 1) || std::abs(dy) > std::abs(dx);
            const bool sweep_up = Platform_Random() & 1;

            const float old = c.ideal_yaw;  // all are multiples of 45
            const float turnaround = old >= 180 ? old - 180 : old + 180;
            ChaseOrder expected(turnaround);
            if (diagonal) {
                const int q = d1 == 0 ? (d2 == 90 ? 0 : 1) : (d2 == 90 ? 2 : 3);
                const float narrow[] = {23, 337, 157, 203}, diag[] = {45, 315, 135, 225}, wide[] = {67, 293, 113, 247};
                const float base[] = {22, 293, 113, 203};
                const float scale[] = {0.0013733329f, 0.0013428144f, 0.0013428144f, 0.0013428144f};
                if (c.smartroute > 2) expected.Try({narrow[q]});
                expected.Try({diag[q]});
                if (c.smartroute != 0) expected.Try({wide[q], base[q] + random_yaw * scale[q]});
            }
            const float first = swap ? d2 : d1, second = swap ? d1 : d2;
            expected.Try({first, second});
            if (c.smartroute != 0) expected.Last(123);  // the blocked function's proposal
            expected.Try({old}).Sweep(sweep_up).Last(turnaround);

            attempts.clear();
            Platform_SeedRandom(seed);
            SV_PickChaseDirection(actor, enemy, 10);
            EXPECT_EQ(attempts, expected.yaws());

            EXPECT_EQ(actor->v->ideal_yaw, old);
            EXPECT_TRUE(Flags(actor) & FL_PARTIALGROUND);
            EXPECT_EQ(Origin(actor), (V3{0, 0, 100}));
            if (c.smartroute != 0) {
                EXPECT_EQ(F("blocked_runs"), 1);
                EXPECT_EQ(F("seen_y"), first);
                EXPECT_EQ(F("seen_z"), second);
                EXPECT_EQ(I("seen_self"), EDICT_TO_PROG(actor));
            } else {
                EXPECT_EQ(F("blocked_runs"), 0);
            }
        }
    }

    // The first direction that works ends the chase.
    World({{{-512, -512, -64}, {512, 512, 0}}});
    mod_smartroute.value = 1;
    SetV(actor->v->origin, {0, 0, 24});
    SetV(enemy->v->origin, {100, 100, 24});
    actor->v->ideal_yaw = 0;
    actor->v->angles[1] = 45;
    attempts.clear();
    SV_PickChaseDirection(actor, enemy, 10);
    EXPECT_EQ(attempts, (std::vector<float>{45}));
    EXPECT_NEAR(actor->v->origin[0], 7.071, 1e-3);
    EXPECT_NEAR(actor->v->origin[1], 7.071, 1e-3);

    // An enemy the program put past any integer or at no number at all: a way is still tried.
    for (float far : {3e38f, -3e38f, NAN}) {
        for (uint32_t seed : {1u, 2u, 3u, 4u}) {  // the coin that may pick the axes
            SetV(actor->v->origin, {0, 0, 24});
            SetV(enemy->v->origin, {far, 0, 24});
            attempts.clear();
            Platform_SeedRandom(seed);
            SV_PickChaseDirection(actor, enemy, 10);
            EXPECT_FALSE(attempts.empty()) << far;
        }
    }
}

TEST_F(monster, movetogoal)
{
    Start();
    World({{{-512, -512, -64}, {512, 512, 0}}});
    pr_builtins[SV_CHANGEYAW_BUILTIN] = RecordTurn;
    Edict* goal = Spawn(MOVETYPE_NONE, SOLID_NOT, {200, 0, 24}, {-16, -16, -24}, {16, 16, 32});
    Edict* m = Monster({0, 0, 24});
    m->v->goalentity = EDICT_TO_PROG(goal);
    m->v->ideal_yaw = 90;
    m->v->angles[1] = 90;
    auto MoveToGoal = [&] {
        attempts.clear();
        pr_global_struct->self = EDICT_TO_PROG(m);
        G_FLOAT(OFS_PARM0) = 10;
        G_FLOAT(OFS_RETURN) = 5;
        SV_MoveToGoalBuiltin();
    };

    // Neither on the ground, flying nor swimming: the result is 0 and nothing moves.
    m->v->flags = 0;
    MoveToGoal();
    EXPECT_EQ(G_FLOAT(OFS_RETURN), 0);
    EXPECT_TRUE(attempts.empty());
    EXPECT_EQ(Origin(m), (V3{0, 0, 24}));

    // An enemy within reach of the goal: nothing moves.
    m->v->flags = FL_ONGROUND;
    m->v->enemy = EDICT_TO_PROG(goal);
    SetV(goal->v->origin, {40, 0, 24});
    SV_LinkEdict(goal, false);
    MoveToGoal();
    EXPECT_TRUE(attempts.empty());
    EXPECT_EQ(Origin(m), (V3{0, 0, 24}));

    // Otherwise it steps along its ideal yaw, except when one draw in four asks for a new
    // chase direction (here toward the goal, along x).
    m->v->enemy = EDICT_TO_PROG(EDICT_NUM(0));
    unsigned keep_seed = 0, chase_seed = 0;
    for (unsigned seed = 1; seed < 100 && !(keep_seed && chase_seed); seed++) {
        Platform_SeedRandom(seed);
        ((Platform_Random() & 3) == 1 ? chase_seed : keep_seed) = seed;
    }
    ASSERT_TRUE(keep_seed && chase_seed);
    Platform_SeedRandom(keep_seed);
    MoveToGoal();
    EXPECT_EQ(attempts, (std::vector<float>{90}));
    EXPECT_NEAR(m->v->origin[1], 10, 1e-3);
    SetV(m->v->origin, {0, 0, 24});
    m->v->angles[1] = 0;  // facing the goal, so the chase's first step is taken at once
    Platform_SeedRandom(chase_seed);
    MoveToGoal();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts[0], 0);
    EXPECT_NEAR(m->v->origin[0], 10, 1e-3);
}

// Called from the game program, the builtin returns to the calling function with self intact,
// though the step ran a trigger's touch function on the way.
TEST_F(monster, movetogoal_from_the_program)
{
    Start();
    World({{{-512, -512, -64}, {512, 512, 0}}});
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {24, 0, 24}, {-4, -64, -24}, {4, 64, 32});
    trigger->v->touch = Function("trigger_touch");
    SV_LinkEdict(trigger, false);
    Edict* m = Monster({0, 0, 24});
    m->v->goalentity = EDICT_TO_PROG(trigger);
    unsigned seed = 1;
    for (;; seed++) {
        Platform_SeedRandom(seed);
        if ((Platform_Random() & 3) != 1) break;
    }
    Platform_SeedRandom(seed);
    pr_global_struct->self = EDICT_TO_PROG(m);
    Run("hunt");
    EXPECT_EQ(F("trigger_calls"), 1);
    EXPECT_EQ(F("hunted"), 1);
    EXPECT_EQ(pr_global_struct->self, EDICT_TO_PROG(m));
    EXPECT_NEAR(m->v->origin[0], 10, 1e-3);
}

// A monster removed by the game program on the way (by its blocked function, or by a trigger
// it is relinked into after a failed step) ends its chase there. Early in a level a spawn in
// that same function takes the removed slot at once: the chase must not go on with the
// newcomer, stepping it and marking it half off a ledge.
TEST_F(monster, chase_ends_with_a_removed_monster)
{
    Start();
    for (const bool by_trigger : {false, true}) {
        SCOPED_TRACE(by_trigger ? "trigger" : "blocked function");
        pr_globals[GlobalOfs("spawned")].i = 0;
        // In the air, so that no step is ever made and every direction is tried.
        Edict* m = Monster({0, 0, 100});
        Edict* goal = Spawn(MOVETYPE_NONE, SOLID_NOT, {100, 100, 100}, {0, 0, 0}, {0, 0, 0});
        m->v->goalentity = EDICT_TO_PROG(goal);
        m->v->ideal_yaw = 90;
        Edict* trigger = nullptr;
        if (by_trigger) {
            trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {0, 0, 100}, {-64, -64, -64}, {64, 64, 64});
            trigger->v->touch = Function("vanish_other");
        } else {
            m->v->blocked = Function("vanish");
        }
        pr_global_struct->self = EDICT_TO_PROG(m);
        G_FLOAT(OFS_PARM0) = 10;
        SV_MoveToGoalBuiltin();
        const int32_t spawned = pr_globals[GlobalOfs("spawned")].i;
        ASSERT_EQ(spawned, EDICT_TO_PROG(m)) << "the spawn reuses the slot";
        const Edict* newcomer = PROG_TO_EDICT(spawned);
        EXPECT_EQ(Flags(newcomer), 0);
        EXPECT_EQ(newcomer->v->ideal_yaw, 0);
        EXPECT_EQ(newcomer->v->angles[1], 0);
        EXPECT_EQ(Origin(newcomer), (V3{0, 0, 0}));
        ED_Free(PROG_TO_EDICT(spawned));
        ED_Free(goal);
        if (trigger) ED_Free(trigger);
    }

    // Stepping off a ledge into such a trigger: the newcomer keeps the ground it was given.
    World(Ledge(0, false));
    pr_globals[GlobalOfs("spawned")].i = 0;
    Edict* m = Monster({20, 0, 24}, FL_ONGROUND | FL_PARTIALGROUND);
    Edict* trigger = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, {30, 0, 24}, {-4, -64, -24}, {4, 64, 32});
    trigger->v->touch = Function("vanish_other_grounded");
    EXPECT_TRUE(Step(m, {10, 0, 0}));
    ASSERT_EQ(pr_globals[GlobalOfs("spawned")].i, EDICT_TO_PROG(m)) << "the spawn reuses the slot";
    EXPECT_EQ(Flags(m), FL_ONGROUND);
}

TEST_F(monster, reach)
{
    Start();
    Edict* a = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    Edict* b = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    SetV(a->v->absmin, {-16, -16, -16});
    SetV(a->v->absmax, {16, 16, 16});
    struct Case {
        V3 offset;  // of b's 32-unit box from a's
        bool within;
    } cases[] = {
        {{42, 0, 0}, true}, {{42.5f, 0, 0}, false}, {{-42, 0, 0}, true}, {{-42.5f, 0, 0}, false},
        {{0, 42, 42}, true}, {{0, 0, -43}, false}, {{0, 43, 0}, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++) {
            b->v->absmin[i] = c.offset[i] - 16;
            b->v->absmax[i] = c.offset[i] + 16;
        }
        EXPECT_EQ(SV_WithinReach(a, b, 10), c.within) << c.offset[0] << " " << c.offset[1] << " " << c.offset[2];
    }
}

// An ideal yaw far past the int range: its whole eighths saturate and the chase goes on from
// a wrapped direction.
TEST_F(monster, chase_from_a_huge_ideal_yaw)
{
    Start();
    World({{{-512, -512, -64}, {512, 512, 0}}});
    Edict* goal = Monster({200, 0, 24});
    for (float yaw : {1e12f, -1e12f, 3e9f}) {
        Edict* m = Monster({0, 0, 24});
        m->v->ideal_yaw = yaw;
        SV_PickChaseDirection(m, goal, 8);
        EXPECT_GE(m->v->ideal_yaw, 0) << yaw;
        EXPECT_LT(m->v->ideal_yaw, 360) << yaw;
        ED_Free(m);
    }
}

}  // namespace
}  // namespace physics_test
