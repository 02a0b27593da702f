/*
 * Calls the weather and mist spawners directly and checks the records they leave: how many, where,
 * and of which type. Where a spawner leaves work to the update, the test moves the client clock
 * and runs one update to see the rest happen. Results are read from the active list, which is
 * newest first.
 */
#include "tests/particles/particle_fixture.h"

#include <functional>

using namespace particle_test;

namespace {

class particle_weather : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start();
    }
};

}  // namespace

TEST_F(particle_weather, BoxSpawnersFillAPlaneTenUnitsBelowTheTop)
{
    const struct {
        const char* name;
        void (*run)(const float*, const float*, int);
        int type;
    } rows[] = {
        {"BoxSnowfall", Particle_BoxSnowfall, ParticleType_Snow},
        {"BoxSnowFlurry", Particle_BoxSnowFlurry, ParticleType_Snow},
        {"BoxEmbers", Particle_BoxEmbers, ParticleType_Snow},
        {"BoxSteam", Particle_BoxSteam, ParticleType_Snow},
        {"BoxBlackSmoke", Particle_BoxBlackSmoke, ParticleType_Snow},
        {"BoxRain", Particle_BoxRain, ParticleType_Rain},
    };
    const float lo[3] = {-100, -50, 0}, hi[3] = {100, 50, 200};
    // With no width or depth there is no range to pick a position from, so the records must land
    // exactly on x = 30 and y = -20. The height still follows the top: 120 - 10 = 110.
    const float flat_lo[3] = {30, -20, 0}, flat_hi[3] = {30, -20, 120};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Particle_ClearAll();
        row.run(lo, hi, 40);
        ASSERT_EQ(ActiveCount(), 40);
        for (const Particle* p : Active()) {
            EXPECT_EQ(p->org[2], 190);
            EXPECT_GE(p->org[0], lo[0]);
            EXPECT_LT(p->org[0], hi[0]);
            EXPECT_GE(p->org[1], lo[1]);
            EXPECT_LT(p->org[1], hi[1]);
            EXPECT_EQ(p->type, row.type);
        }
        Particle_ClearAll();
        row.run(flat_lo, flat_hi, 10);
        for (const Particle* p : Active()) {
            EXPECT_EQ(p->org[0], 30);
            EXPECT_EQ(p->org[1], -20);
            EXPECT_EQ(p->org[2], 110);
        }
        Particle_ClearAll();
        row.run(lo, hi, -3);  // a count from the network
        EXPECT_EQ(ActiveCount(), 0);
    }
}

TEST_F(particle_weather, BubblesRiseOnlyInWater)
{
    for (auto spawner : {Particle_WaterBubble, Particle_WaterBlood}) {
        Particle_ClearAll();
        for (const float* at : {kOpen, kSlime, kLava, kSky}) spawner(at);
        EXPECT_EQ(ActiveCount(), 0);
        spawner(kWater);
        ASSERT_EQ(ActiveCount(), 1);
        EXPECT_EQ(Particle_Active->type, ParticleType_Bubble);
    }
    // Reads the record left by the last pass of the loop, so Particle_WaterBlood has to stay last
    // in the list.
    EXPECT_EQ(Particle_Active->texnum, Particle_Tex.blood);
}

TEST_F(particle_weather, RaindropsOfSizeZeroGoAtTheNextUpdate)
{
    for (int i = 0; i < 60; ++i) Particle_RainDrop(kOpen);
    int visible = 0;
    for (const Particle* p : Active()) {
        EXPECT_TRUE(p->size == 0 || p->size == 1);
        visible += p->size > 0;
    }
    // The size is picked by chance, so the test asks only that sixty drops include both kinds.
    EXPECT_GT(visible, 0);
    EXPECT_LT(visible, 60);
    // One millisecond is enough for an update to release the empty drops, and too short for the
    // visible ones to fade or travel far.
    client_level.time += 0.001;
    Particle_Update();
    EXPECT_EQ(ActiveCount(), visible);
}

TEST_F(particle_weather, FlakesShaftsAndMist)
{
    for (int i = 0; i < 8; ++i) Particle_FaintLightShaft(kOpen, 0);
    for (const Particle* p : Active()) {
        EXPECT_EQ(p->org[0], kOpen[0]);
        EXPECT_EQ(p->org[1], kOpen[1]);
        EXPECT_EQ(p->org[2], kOpen[2] - 1);
        EXPECT_LE(p->alpha, 3);
    }

    // The snowflake sets only its fall; the drift comes from its type at the first think.
    Particle_ClearAll();
    // Marks the free records first, so that a field the spawner leaves alone can be told from one
    // it sets.
    PoisonFreeRecords();
    Particle_SnowFlake(kOpen);
    ASSERT_EQ(ActiveCount(), 1);
    Particle* flake = Particle_Active;
    EXPECT_TRUE(IsPoison(flake->vel[0]));
    EXPECT_LE(flake->vel[2], 0);
    // Makes the think due at once; otherwise the short step below might not reach it.
    flake->think = 0;
    client_level.time += 0.01;
    Particle_Update();
    EXPECT_GE(flake->vel[0], -16);
    EXPECT_LE(flake->vel[0], 15);

    Particle_ClearAll();
    Particle_TintedFogPatch(kWater, 10, 20, 30, 50);
    Particle_DarkMistPuff(kWater);
    Particle_WhiteMistPuff(kWater);
    Particle_RedMistPuff(kWater);
    const std::vector<Particle*> mist = Active();
    ASSERT_EQ(mist.size(), 4u);
    // The fog patch was spawned first, so it is last in the list, and the red puff spawned last is
    // at index 0.
    EXPECT_EQ(mist[3]->type, ParticleType_FogPatch);
    EXPECT_EQ(mist[3]->color[2], 30);
    EXPECT_EQ(mist[3]->scale[0], mist[3]->scale[1]);
    for (const Particle* p : mist) EXPECT_EQ(p->org[2], kWater[2] + 1);
    EXPECT_EQ(mist[0]->additive, 1);
}
