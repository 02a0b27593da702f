/*
 * Drives the second particle system through its pool, its lists by kind and its segment list, and
 * checks spawning, movement, collision, expiry and clearing. Begin starts the engine and a fresh
 * pool, and Step moves client_level.time on and calls Particle2_Update, which works out the
 * elapsed time from its previous update. Particle2_LiveCount has to agree with the records on the
 * lists. Spawning depends on Keys_Destination and collision on gl_particledumb; both are globals,
 * so they are set before and after each test.
 */
#include "tests/particles/particle_fixture.h"

#include "core/keys.h"
#include "particles/gl_part2.h"
#include "renderer/gl_rmain.h"
#include "tests/support/engine.h"

#include <cmath>
#include <cstring>

using namespace particle_test;

namespace {

class particle2 : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Keys_Destination = KEYDEST_GAME;
        // Collisions are off unless a test turns them on.
        gl_particledumb.value = 1;
        Begin();
    }
    void TearDown() override
    {
        gl_particledumb.value = 1;
        Keys_Destination = KEYDEST_GAME;
        // The globals are emptied before the base teardown, so the next test cannot pick up
        // records of this one.
        Particle2_Pool = nullptr;
        Particle2_PoolSize = 0;
        Particle2_FreeList = nullptr;
        ParticleTest::TearDown();
    }
    // May be called again within a test to start over with other arguments. The capture opens
    // after Start, so the result holds only what Particle2_Init prints.
    std::string Begin(const std::vector<std::string>& args = {})
    {
        Start(args);
        ConsoleCapture capture;
        Particle2_Init();
        // Makes the first Step measure exactly its dt, whatever the clock stands at.
        Particle2_SetPreviousUpdateTime(client_level.time);
        return capture.text();
    }
    // Follows next until null, so it serves the free list, the lists by kind and the segments
    // alike.
    static int Length(const Particle2* list)
    {
        int n = 0;
        for (; list; list = list->next) ++n;
        return n;
    }
    // One update without the drawing pass.
    void Step(double dt)
    {
        client_level.time += dt;
        UpdateOnly();
    }
    static void UpdateOnly();
};

// Twenty units above the floor, which lies at height 0.
const float kAbove[3] = {0, 0, 20};

}  // namespace

void particle2::UpdateOnly() { Particle2_Update(); }

TEST_F(particle2, PoolSizeAndTheCustomAmountMessage)
{
    EXPECT_EQ(Particle2_PoolSize, 8192);
    EXPECT_EQ(Length(Particle2_FreeList), 8192);
    // Custom amounts have a lower limit of 1024: 500 is raised to it, 20000 is used as given, and
    // -particles without a number gives 1024. The same message is expected in all three rows.
    const struct {
        std::vector<std::string> args;
        int size;
    } rows[] = {{{"-particles", "500"}, 1024}, {{"-particles", "20000"}, 20000}, {{"-particles"}, 1024}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(Begin(row.args), "Can't set custom amount of particles.");
        EXPECT_EQ(Particle2_PoolSize, row.size);
        EXPECT_EQ(Particle2_LiveCount, 0);
    }
}

TEST_F(particle2, SpawningOnlyInTheGameAndNeverPastThePool)
{
    const float orange[3] = {1, 0.5f, 0};
    for (KeyDestination away : {KEYDEST_CONSOLE, KEYDEST_MENU, KEYDEST_CHAT}) {
        Keys_Destination = away;
        EXPECT_EQ(Particle2_Spawn(kAbove, 10, 50, 1, PARTICLE2_SPARKS, orange), 0);
        Particle2_SpawnPreset(kAbove, 10, 50, 1, PARTICLE2_SPARKS);
    }
    EXPECT_EQ(Particle2_LiveCount, 0);
    Keys_Destination = KEYDEST_GAME;
    Particle2_SpawnPreset(kAbove, 10, 50, 1, PARTICLE2_SPARKS);
    EXPECT_EQ(Particle2_LiveCount, 10);
    EXPECT_EQ(Particle2_Spawn(kAbove, 5, 0.5f, 1, PARTICLE2_SPARKS, orange), 5);  // spread below 1
    // There is no kind 9, so nothing is spawned and the count stays as it was.
    EXPECT_EQ(Particle2_Spawn(kAbove, 3, 50, 1, 9, orange), 0);
    EXPECT_EQ(Particle2_LiveCount, 15);
    EXPECT_EQ(Length(Particle2_Lists[PARTICLE2_SPARKS]), 15);
    for (const Particle2* p = Particle2_Lists[0]; p; p = p->next) {
        EXPECT_EQ(p->size, 1);
        EXPECT_EQ(p->colour[0], 1);
        EXPECT_EQ(p->colour[1], 0.5f);
    }
    Particle2_ExplosionSparks(kAbove);
    // The explosion adds 116 records to the 15 already there, 131 in all, and 20 of them are fire.
    EXPECT_EQ(Particle2_LiveCount, 15 + 64 + 32 + 20);
    EXPECT_EQ(Length(Particle2_Lists[PARTICLE2_FIRE]), 20);

    Begin({"-particles", "0"});
    // The result is the number really spawned: asked for 2000, the pool of 1024 gives all it has,
    // and the next request gets none.
    EXPECT_EQ(Particle2_Spawn(kAbove, 2000, 50, 1, PARTICLE2_CHIPS, orange), 1024);
    EXPECT_EQ(Particle2_Spawn(kAbove, 1, 50, 1, PARTICLE2_CHIPS, orange), 0);
    EXPECT_EQ(Particle2_LiveCount, 1024);
}

TEST_F(particle2, CollisionsOnlyWhenNotDumb)
{
    // gl_particledumb 1: a spark falls through the floor.
    const float colour[3] = {1, 1, 1};
    Particle2_Spawn(kAbove, 2, 1, 5, PARTICLE2_SPARKS, colour);
    Particle2* spark = Particle2_Lists[PARTICLE2_SPARKS];
    // 30 steps of 0.05 make 1.5 seconds, well within the life of 5.
    for (int i = 0; i < 30; ++i) Step(0.05);
    EXPECT_LT(spark->origin[2], 0);

    // 0: sparks and chips reflect off it.
    gl_particledumb.value = 0;
    const struct {
        int kind;
        float factor;
    } rows[] = {{PARTICLE2_SPARKS, -1.5f}, {PARTICLE2_CHIPS, -1.3f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        Particle2_Clear();
        Particle2_Spawn(kAbove, 1, 1, 5, row.kind, colour);
        Particle2* p = Particle2_Lists[row.kind];
        // One unit up at -100 units a second: a step of 0.05 covers 5 units, so the path crosses
        // the floor within a single step.
        const float low[3] = {0, 0, 1};
        std::memcpy(p->origin, low, sizeof(low));
        p->velocity[0] = p->velocity[1] = 0;
        p->velocity[2] = -100;
        Step(0.05);
        // Gravity acts before the bounce and takes off 8 * 1.5 * 0.05 * 9.8 = 5.88, giving
        // -105.88. The bounce then adds factor times that speed: a spark leaves at -105.88 +
        // 158.82 = 52.94, a chip at -105.88 + 137.64 = 31.76, half and three tenths of the impact
        // speed.
        const float after_gravity = -100 - 8 * 1.5f * 0.05f * 9.8f;
        EXPECT_NEAR(p->velocity[2], after_gravity + row.factor * after_gravity, 1e-2);
        EXPECT_GE(p->origin[2], 0);
    }

    // Blood comes to rest once it is slower than 0.2.
    Particle2_Clear();
    Particle2_Spawn(kAbove, 1, 1, 5, PARTICLE2_BLOOD, colour);
    Particle2* drop = Particle2_Lists[PARTICLE2_BLOOD];
    // Even without gravity, 0.15 units a second over 0.01 s is 0.0015, enough to reach the floor
    // from here.
    const float near_floor[3] = {0, 0, 0.001f};
    std::memcpy(drop->origin, near_floor, sizeof(near_floor));
    drop->velocity[0] = drop->velocity[1] = 0;
    drop->velocity[2] = -0.15f;
    Step(0.01);
    EXPECT_EQ(drop->stopped, 1);
    const float rest[3] = {drop->origin[0], drop->origin[1], drop->origin[2]};
    // A stopped drop is no longer moved, so its height must be exactly the same.
    Step(0.05);
    EXPECT_EQ(drop->origin[2], rest[2]);
    Particle2_Spawn(kAbove, 1, 1, 5, PARTICLE2_BLOOD, colour);
    // New records go to the head of their list, so this is the drop just spawned.
    Particle2* fast = Particle2_Lists[PARTICLE2_BLOOD];
    std::memcpy(fast->origin, near_floor, sizeof(near_floor));
    fast->velocity[0] = fast->velocity[1] = 0;
    // It reaches the floor as well, but at ten times the resting limit, and so must stay in
    // motion.
    fast->velocity[2] = -2;
    Step(0.01);
    EXPECT_EQ(fast->stopped, 0);
}

TEST_F(particle2, AnEndingFireLeavesOneSmokePuffAndHeadsStay)
{
    const float colour[3] = {1, 0.55f, 0};
    Particle2_Spawn(kAbove, 1, 25, 0.2f, PARTICLE2_FIRE, colour);  // the one that ends
    Particle2* ending = Particle2_Lists[PARTICLE2_FIRE];
    // This newer fire becomes the head of the list. The head is not taken off when it expires, so
    // the ending one has to stand behind it to be removed.
    Particle2_Spawn(kAbove, 1, 25, 10, PARTICLE2_FIRE, colour);
    // Set by hand, so that the step of 0.2 passes the end of this fire but not of the other.
    ending->die = static_cast<float>(client_level.time) + 0.1f;
    Step(0.2);
    EXPECT_EQ(Length(Particle2_Lists[PARTICLE2_FIRE]), 1);
    ASSERT_EQ(Length(Particle2_Lists[PARTICLE2_SMOKE]), 1);
    const Particle2* puff = Particle2_Lists[PARTICLE2_SMOKE];
    EXPECT_GE(puff->size, 2);
    EXPECT_LE(puff->size, 6);
    const float life = puff->die - puff->start;
    EXPECT_GE(life, 1);
    EXPECT_LE(life, 2);
    EXPECT_EQ(puff->colour[0], puff->colour[2]);
    // The remaining fire and the puff.
    EXPECT_EQ(Particle2_LiveCount, 2);

    // Long after everything ended, each list still holds its newest record.
    for (int i = 0; i < 40; ++i) Step(0.5);
    EXPECT_EQ(Length(Particle2_Lists[PARTICLE2_FIRE]), 1);
    EXPECT_EQ(Length(Particle2_Lists[PARTICLE2_SMOKE]), 1);
    EXPECT_LE(Particle2_Lists[PARTICLE2_FIRE]->alpha, 0.2f + 1e-4);
    EXPECT_EQ(Particle2_LiveCount, 2);
}

TEST_F(particle2, SegmentsAreBoundedAndBadSizesReported)
{
    const float colour[3] = {255, 255, 1};
    const float start[3] = {0, 0, 64};
    // One unit over the limit of 120 for short segments; the end at exactly 120 further down is
    // accepted.
    const float far_end[3] = {121, 0, 64};
    Particle2_AddShortSegment(start, far_end, 1, 2, colour);
    Particle2_AddShortSegment(start, start, 1, 2, colour);
    // A segment without length is refused by both functions.
    Particle2_AddSegment(start, start, 1, 2, colour);
    EXPECT_EQ(Particle2_Segments, nullptr);
    // The plain call has no such limit and takes the 121 units.
    Particle2_AddSegment(start, far_end, 1, 250, colour);
    ASSERT_EQ(Length(Particle2_Segments), 1);
    EXPECT_EQ(Particle2_Segments->colour[0], 255);  // kept as passed
    const float near_end[3] = {120, 0, 64};
    Particle2_AddShortSegment(start, near_end, 5, 2, colour);
    EXPECT_EQ(Length(Particle2_Segments), 2);
    EXPECT_EQ(Particle2_LiveCount, 2);
    ConsoleCapture capture;
    // This one step reports a bad particle and takes one of the two segments off, and the live
    // count falls with the list.
    Step(1.5);
    EXPECT_TRUE(capture.contains("bad particle ")) << capture.text();
    EXPECT_EQ(Length(Particle2_Segments), 1);
    EXPECT_EQ(Particle2_LiveCount, 1);
}

TEST_F(particle2, TheFirstUpdateOfANewLevelMeasuresFromTheLevelsStart)
{
    // A long level, then the next one: the client's clock starts again from 0 at the new map,
    // and the first effects of the level are made before its first update. Both systems step
    // them by the level's first second, not by 999 s backwards.
    client_level.time = 1000;
    Particle_Update();
    Particle2_Update();
    client_level.time = 0;
    // The clearing is done with the clock at 0 and only then does the clock go to 1, which makes
    // the first step one second long.
    Particle_ClearAll();
    Particle2_Clear();
    client_level.time = 1;

    Particle* rising = Particle_Alloc();
    ASSERT_NE(rising, nullptr);
    rising->type = ParticleType_Rise;
    rising->alpha = 100;
    rising->size = 10;
    rising->die = 100;
    std::memcpy(rising->org, kOpen, sizeof(rising->org));
    const float colour[3] = {1, 1, 1};
    ASSERT_EQ(Particle2_Spawn(kAbove, 1, 50, 5, PARTICLE2_CHIPS, colour), 1);
    Particle2* chip = Particle2_Lists[PARTICLE2_CHIPS];
    // Copied now, because the update also changes the velocity.
    const float velocity[3] = {chip->velocity[0], chip->velocity[1], chip->velocity[2]};

    Particle_Update();
    Particle2_Update();
    EXPECT_NEAR(rising->size, 8, 1e-3);
    EXPECT_NEAR(rising->alpha, 36, 1e-3);
    // The chip moves by 1.5 times its velocity from before the update, so 10 units a second would
    // carry it 15 units in this one second.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(chip->origin[i], kAbove[i] + 1.5f * velocity[i], 1e-3) << i;
    // Leaves the shared clock at 0 for the tests that follow.
    client_level.time = 0;
}

TEST_F(particle2, ANewMapReturnsEveryRecordInArrayOrder)
{
    // Two kinds are in use, so the records have to come back from more than one list.
    Particle2_SpawnPreset(kAbove, 100, 50, 1, PARTICLE2_SMOKE);
    Particle2_SpawnPreset(kAbove, 100, 50, 1, PARTICLE2_BLOOD);
    Particle2_Clear();
    EXPECT_EQ(Particle2_LiveCount, 0);
    for (int k = 0; k < PARTICLE2_KINDS; ++k) EXPECT_EQ(Particle2_Lists[k], nullptr);
    int i = 0;
    // The free list is rebuilt from the array and not in the order of release, so each record is
    // followed by its neighbour in the pool.
    for (const Particle2* p = Particle2_FreeList; p; p = p->next, ++i) ASSERT_EQ(p, &Particle2_Pool[i]);
    // A full count shows that no record was lost.
    EXPECT_EQ(i, Particle2_PoolSize);
}
