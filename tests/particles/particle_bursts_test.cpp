/*
 * Spawns particle bursts at a point in open air and a point in water, then inspects the records
 * left in the active list: how many there are, their type and texture, and the fields they carry.
 * The set-up starts the particle system, so a test can spawn straight away and read the results
 * through Active() or Particle_Active. Tests that count more than one burst clear the pool in
 * between, because the count covers everything alive. Expiry and growth are driven by hand, by
 * moving client_level.time and then calling Particle_Update.
 */
#include "tests/particles/particle_fixture.h"

#include "platform/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace particle_test;

namespace {

class particle_bursts : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start();
    }
    // Adds the comparison itself, which is 0 or 1, for each live particle, so an empty pool gives
    // 0.
    int CountType(int type) const
    {
        int n = 0;
        for (const Particle* p : Active()) n += p->type == type;
        return n;
    }
};

const float kUp[3] = {0, 0, 50};

}  // namespace

TEST_F(particle_bursts, EachBurstMakesItsCountAndTurnsSparksIntoBubblesInWater)
{
    // Each row holds the total expected at kOpen, the total at kWater, and how many of the water
    // ones are bubbles. TintedExplosion makes 320 in both places, and in water 256 of them are
    // bubbles while 64 keep another type. ImpactSparks makes 11 in the open but 10 in water, all
    // bubbles. The lambdas fix the extra arguments so that one signature fits all the rows.
    const struct {
        const char* name;
        std::function<void(const float*)> run;
        int open, water, water_bubbles;
    } rows[] = {
        {"TintedExplosion", Particle_TintedExplosion, 320, 320, 256},
        {"SparkShower", Particle_SparkShower, 232, 232, 0},
        {"TrailingExplosion", Particle_TrailingExplosion, 80, 80, 16},
        {"SmokeSparkBurst", Particle_SmokeSparkBurst, 320, 320, 256},
        {"ExplosionDebris", Particle_ExplosionDebris, 22, 22, 0},
        {"GreenExplosionDebris", Particle_GreenExplosionDebris, 22, 22, 0},
        {"SmokeCloud", Particle_SmokeCloud, 1, 1, 0},
        {"DebrisChunk", Particle_DebrisChunk, 1, 0, 0},
        {"ExplosionCloud", Particle_ExplosionCloud, 72, 72, 64},
        {"PaletteExplosion", [](const float* p) { Particle_PaletteExplosion(p, 32, 8); }, 384, 384, 384},
        {"ImpactSparks", [](const float* p) { Particle_ImpactSparks(p, kUp); }, 11, 10, 10},
        {"SparkSpray", [](const float* p) { Particle_SparkSpray(p, kUp); }, 124, 123, 123},
        {"FlameSpray", [](const float* p) { Particle_FlameSpray(p, kUp); }, 24, 24, 0},
        {"BoltCubeBurst", Particle_BoltCubeBurst, 512, 512, 0},
        {"DustPuff", Particle_DustPuff, 8, 8, 0},
        {"GlowImplosion", Particle_GlowImplosion, 16, 16, 0},
        {"FocusImplosionGlow", Particle_FocusImplosionGlow, 16, 16, 0},
        {"FocusImplosion", Particle_FocusImplosion, 32, 32, 0},
        {"FocusFlash", Particle_FocusFlash, 16, 16, 0},
        {"FocusBurst", Particle_FocusBurst, 16, 16, 0},
        {"FocusFlicker", Particle_FocusFlicker, 32, 32, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Particle_ClearAll();
        row.run(kOpen);
        EXPECT_EQ(ActiveCount(), row.open);
        EXPECT_EQ(CountType(ParticleType_Bubble), 0);
        Particle_ClearAll();
        row.run(kWater);
        EXPECT_EQ(ActiveCount(), row.water);
        EXPECT_EQ(CountType(ParticleType_Bubble), row.water_bubbles);
        for (const Particle* p : Active())
            if (p->type == ParticleType_Bubble) {
                EXPECT_EQ(p->texnum, Particle_Tex.bubble);
            }
    }
    // The shower keeps its type under water and only changes its texture.
    Particle_ClearAll();
    // Needs its own run, since the table expects 0 bubbles by type here and the loop above looks
    // at textures only on records of bubble type.
    Particle_SparkShower(kWater);
    for (const Particle* p : Active()) EXPECT_EQ(p->texnum, Particle_Tex.bubble);
}

TEST_F(particle_bursts, TheLavaGridAndTheCustomBurst)
{
    Particle_LavaBurst(kOpen);
    const int lava = ActiveCount();
    // Steps of 4 over 16 units give 4 points a side, so 4 * 4 = 16 at the fewest. Steps of 1 give
    // 16 a side, so 256 at the most.
    EXPECT_GE(lava, 16);  // steps of at most 4 over 16 units, in both directions
    EXPECT_LE(lava, 256);
    for (const Particle* p : Active()) {
        EXPECT_EQ(p->fade, ParticleFade_Flame);
        // The upward speed has a floor that rises with height: a particle 10 units above the point
        // must have at least 2 * 10 + 128 = 148. The 1e-3 absorbs float rounding.
        EXPECT_GE(p->vel[2], 2 * (p->org[2] - kOpen[2]) + 128 - 1e-3);
    }

    Particle_ClearAll();
    // Picked to cover the conversion to a byte: 300 is held at 255, -5 at 0, and 127.9 loses its
    // fraction and becomes 127.
    const float colour[3] = {300, -5, 127.9f};
    const float velocity[3] = {1, 2, 3};
    // A count of zero must make nothing, and the pool stays empty for the count of five that
    // follows.
    Particle_CustomBurst(kOpen, colour, velocity, 0, Particle_Tex.money, 1, 4, 2, 0);
    EXPECT_EQ(ActiveCount(), 0);
    Particle_CustomBurst(kOpen, colour, velocity, 5, Particle_Tex.money, 1, 4, 2, 0);
    ASSERT_EQ(ActiveCount(), 5);
    const Particle* p = Particle_Active;
    EXPECT_EQ(p->texnum, Particle_Tex.money);
    EXPECT_EQ(p->color[0], 255);
    EXPECT_EQ(p->color[1], 0);
    EXPECT_EQ(p->color[2], 127);
    // The clock is cast to float before the addition so that both sides round alike and can be
    // compared exactly.
    EXPECT_EQ(p->die, static_cast<float>(client_level.time) + 2);
    EXPECT_EQ(p->vel[2], 3);
}

TEST_F(particle_bursts, AFirstLoopThatEmptiesThePoolSkipsTheSecond)
{
    // Starts again with a pool of ten, fewer than either burst below wants. All ten records then
    // carry the type of the first loop, which shows that the second loop got none.
    Start({"-particles", "10"});
    Particle_ExplosionDebris(kOpen);
    EXPECT_EQ(CountType(ParticleType_Spark), 10);
    Particle_ClearAll();
    Particle_TintedExplosion(kOpen);
    EXPECT_EQ(CountType(ParticleType_Flash), 10);
    Particle_ClearAll();
    Particle_Alloc()->type = ParticleType_Static;
    // Together with the record above this takes all ten, so the burst finds nothing free. The
    // count staying at 10 shows that it neither added a particle nor failed.
    for (int i = 0; i < 9; ++i) Particle_Alloc();
    Particle_ImpactSparks(kOpen, kUp);  // no room even for the puff
    EXPECT_EQ(ActiveCount(), 10);
}

TEST_F(particle_bursts, TheGlowImplosionsFirstTenStartAtThePointAndDieAtOnce)
{
    Particle_GlowImplosion(kOpen);
    std::vector<Particle*> made = Active();
    // Active() lists the newest first. Reversing it makes index i the i-th particle spawned, which
    // the checks on the first ten depend on.
    std::reverse(made.begin(), made.end());
    ASSERT_EQ(made.size(), 16u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::memcmp(made[i]->org, kOpen, sizeof(kOpen)), 0) << i;
    client_level.time += 0.05;
    Particle_Update();
    // The pointers were taken before the update and are read again here: an expired particle is
    // first marked as dying in its own record.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(made[i]->type, ParticleType_Dying) << i;
}

TEST_F(particle_bursts, IntensityScalesTheFireBurstAndTheRings)
{
    // The sizes are those a burst may use at that intensity. They don't simply scale: 40 gives
    // 400, 600 and 280, not forty times 15, 20 and 12, and 0 still gives 5. The zero row must stay
    // last, because the spread check after the loop reads the particles it leaves behind.
    const struct {
        float x;
        std::vector<float> sizes;
    } rows[] = {{1, {15, 20, 12}}, {40, {400, 600, 280}}, {0, {5}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        Particle_ClearAll();
        // One burst makes six particles, so ten make the 60 asserted below and give the random
        // choices room to vary.
        for (int n = 0; n < 10; ++n) Particle_FireBurst(kOpen, row.x);
        ASSERT_EQ(ActiveCount(), 60);
        for (const Particle* p : Active()) {
            EXPECT_NE(std::find(row.sizes.begin(), row.sizes.end(), p->size), row.sizes.end()) << p->size;
            EXPECT_TRUE(p->vel[2] == 100 || p->vel[2] == 92);
            if (row.x == 0) {
                EXPECT_TRUE(p->vel[0] == 0 || p->vel[0] == 1);
                EXPECT_GE(p->org[0] - kOpen[0], -63);
                EXPECT_LE(p->org[0] - kOpen[0], 64);
            }
        }
    }
    // With no intensity the running spread still wanders.
    bool spread = false;
    for (const Particle* p : Active()) spread |= p->org[0] != kOpen[0];
    EXPECT_TRUE(spread);

    Particle_ClearAll();
    Particle_ExpandingRing(kOpen, 7);
    ASSERT_EQ(ActiveCount(), 1);
    Particle* ring = Particle_Active;
    EXPECT_EQ(ring->size, 7);
    client_level.time += 0.5;
    Particle_Update();
    // Half a second adds 64 to the size, a growth of 128 a second from the starting 7.
    EXPECT_NEAR(ring->size, 7 + 64, 1e-3);
}

TEST_F(particle_bursts, AnIntensityPastTheIntRangeStillMakesItsBurst)
{
    const struct {
        void (*spawn)(const float*, float);
        int count;
    } spawners[] = {{Particle_FireBurst, 6},    {Particle_LavaEmber, 1}, {Particle_BlackSmokeBurst, 1},
                    {Particle_FireballBurst, 6}, {Particle_ShockRing, 6}, {Particle_ExpandingRing, 1}};
    // All three lie outside a 32-bit int, whose limit is about 2.1e9. Converting such a float
    // straight to int is undefined in C++, so the spawners have to cope with it before any integer
    // arithmetic.
    for (float x : {1e30f, -1e30f, 3e9f}) {
        for (const auto& s : spawners) {
            SCOPED_TRACE(testing::Message() << x << " " << s.count);
            Particle_ClearAll();
            s.spawn(kOpen, x);
            ASSERT_EQ(ActiveCount(), s.count);
            // The running spreads keep their masks: every particle stays near the point.
            for (const Particle* p : Active()) EXPECT_LE(std::fabs(p->org[0] - kOpen[0]), 64);
        }
    }
}

TEST_F(particle_bursts, SpawnersSetTheirFieldsAndOneSeedGivesOnePool)
{
    // The entity is built afresh inside the lambda, so the second run can't inherit anything the
    // first one wrote to it.
    auto run = [] {
        ClientEntity entity{};
        entity.origin[2] = 64;
        Particle_TintedExplosion(kOpen);
        Particle_ImpactSparks(kWater, kUp);
        Particle_BoxBurst(&entity);
        Particle_FocusBurst(kOpen);
        Particle_FireballBurst(kOpen, 2);
        Particle_LavaEmber(kOpen, 1);
        Particle_RunEffect(kOpen, kUp, 73, 20);
    };
    // Poison goes in before spawning, so a field that a spawner forgets to set still shows the
    // marker. The integer fields use -777 for the same purpose.
    PoisonFreeRecords();
    Platform_SeedRandom(99);
    run();
    std::vector<Particle> first;
    for (const Particle* p : Active()) {
        for (float f : {p->die, p->alpha, p->size, p->bounce, p->org[0], p->org[2], p->vel[1]})
            EXPECT_FALSE(IsPoison(f));
        EXPECT_NE(p->texnum, -777);
        EXPECT_NE(p->type, -777);
        EXPECT_NE(p->additive, -777);
        // Copied by value, because the pool is cleared and its records reused for the second run.
        first.push_back(*p);
    }
    // Fields no table lists keep what the record held.
    for (const Particle* p : Active()) EXPECT_TRUE(IsPoison(p->vel2[0]));

    Particle_ClearAll();
    // The poison must be laid again. The comparison below covers whole records, including fields
    // that no spawner sets, and those match only if both runs began with the same contents.
    PoisonFreeRecords();
    Platform_SeedRandom(99);
    run();
    std::vector<Particle*> again = Active();
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        Particle a = first[i], b = *again[i];
        // The links are addresses that depend on which records the free list handed out, not on
        // what was spawned, so they are blanked before comparing bytes.
        a.next = a.prev = b.next = b.prev = nullptr;
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(Particle)), 0) << i;
    }
}
