/*
 * Tests the particles given off by an entity, such as flames, flies, glow and smoke, along with a
 * few point effects and the table of vertex normals. The fixture's one entity sits at kOpen, and
 * its trail_phase carries timing from one call to the next. Tests therefore move client_level.time
 * between calls and reset the phase where they need a fresh start.
 */
#include "tests/particles/particle_fixture.h"

#include "models/anorms.h"
#include "platform/random.h"

#include <cmath>
#include <cstring>

using namespace particle_test;

namespace {

class particle_entity : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start();
        // The whole entity is zeroed before the origin goes in, so its frame and trail_phase start
        // at 0.
        std::memset(&entity, 0, sizeof(entity));
        std::memcpy(entity.origin, kOpen, sizeof(entity.origin));
    }
    ClientEntity entity;
};

}  // namespace

TEST_F(particle_entity, TheVertexNormalsAre162DistinctUnitVectors)
{
    const float* first = Mod_VertexNormal(0);
    EXPECT_NEAR(first[0], -0.525731, 1e-6);
    EXPECT_NEAR(first[1], 0, 1e-6);
    EXPECT_NEAR(first[2], 0.850651, 1e-6);
    for (int i = 0; i < NUM_VERTEX_NORMALS; ++i) {
        const float* n = Mod_VertexNormal(i);
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-5) << i;
        // Comparing only with earlier normals covers each pair once. The sum of the absolute
        // differences must exceed 0.1, which rules out near copies as well as exact ones.
        for (int j = 0; j < i; ++j) {
            const float* m = Mod_VertexNormal(j);
            EXPECT_GT(std::fabs(n[0] - m[0]) + std::fabs(n[1] - m[1]) + std::fabs(n[2] - m[2]), 0.1) << i << " " << j;
        }
    }
}

TEST_F(particle_entity, LimitedSpawnersMakeOneParticlePerHundredth)
{
    for (auto spawner : {Particle_EntityFlame, Particle_EntityBlueFlame, Particle_FallingFire, Particle_FallingSmoke}) {
        Particle_ClearAll();
        // A phase of 0 lies far behind the clock, so the first call spawns and sets the phase to
        // 0.01 past the present. The second call, at the same instant, finds the phase still ahead
        // and makes nothing.
        entity.trail_phase = 0;
        spawner(&entity, 0);
        spawner(&entity, 0);
        EXPECT_EQ(ActiveCount(), 1);
        EXPECT_NEAR(entity.trail_phase, client_level.time + 0.01, 1e-5);
        // A phase far ahead is pulled back, so the spawner waits one step, not five seconds.
        entity.trail_phase = static_cast<float>(client_level.time) + 5;
        spawner(&entity, 0);
        EXPECT_EQ(ActiveCount(), 1);
        EXPECT_NEAR(entity.trail_phase, client_level.time + 0.01, 1e-5);
        // Moving 0.02 gets past the phase just set at 0.01 ahead, so exactly one more particle is
        // due.
        client_level.time += 0.02;
        spawner(&entity, 0);
        EXPECT_EQ(ActiveCount(), 2);
        client_level.time += 0.02;
    }
    Particle_ClearAll();
    entity.trail_phase = 0;
    // Frame 1 with a second argument of 1 takes another branch of the flame: 2 units lower, size
    // 30 and rising fast.
    entity.frame = 1;
    Particle_EntityFlame(&entity, 1);
    ASSERT_EQ(ActiveCount(), 1);
    EXPECT_EQ(Particle_Active->org[2], kOpen[2] - 2);
    EXPECT_EQ(Particle_Active->size, 30);
    EXPECT_EQ(Particle_Active->type, ParticleType_RiseFast);
}

TEST_F(particle_entity, TheFlySwarmFollowsItsMinuteCycle)
{
    // The first call finds a phase of 0 and only opens a cycle, setting its end to 100 + 60 = 160
    // and showing no flies. The rows below share that phase, so their order matters: ten seconds
    // in there are 4 flies, at twenty 16, and just before the end none.
    client_level.time = 100;
    Particle_EntityFlies(&entity);
    EXPECT_EQ(entity.trail_phase, 160);
    EXPECT_EQ(ActiveCount(), 0);
    const struct {
        double at;
        int flies;
    } rows[] = {{110, 4}, {120, 16}, {125, 14}, {159.5, 0},
                // The clock is any finite float a server sends, and it may jump back: past the int
                // range a new cycle begins, and a cycle begun after the clock shows no flies.
                {3e9, 0}, {1e30, 0}, {100, 0}, {-3e9, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at);
        Particle_ClearAll();
        client_level.time = row.at;
        Particle_EntityFlies(&entity);
        EXPECT_EQ(ActiveCount(), row.flies);
        for (const Particle* p : Active()) {
            EXPECT_EQ(p->type, ParticleType_Static);
            EXPECT_TRUE(p->texnum == Particle_Tex.fly[0] || p->texnum == Particle_Tex.fly[1]);
            // Runs only for rows that have flies, so the tolerance is never applied to the huge
            // clock values, where a float is far too coarse for it.
            EXPECT_NEAR(p->die, row.at + 0.01, 1e-4);
        }
    }
}

TEST_F(particle_entity, FieldsMake128ParticlesThatLastAFrame)
{
    Particle_EntityGlowField(&entity);
    ASSERT_EQ(ActiveCount(), 128);
    for (const Particle* p : Active()) {
        EXPECT_NEAR(p->die, client_level.time + 0.01, 1e-4);
        const float dx = p->org[0] - kOpen[0], dy = p->org[1] - kOpen[1], dz = p->org[2] - kOpen[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The field is a shell 64 units from the entity, give or take 16, and the 1e-3 allows for
        // rounding.
        EXPECT_GE(d, 48 - 1e-3);
        EXPECT_LE(d, 80 + 1e-3);
    }
    Particle_ClearAll();
    Particle_EntitySmokeField(&entity);
    ASSERT_EQ(ActiveCount(), 128);
    for (const Particle* p : Active()) {
        EXPECT_NEAR(p->die, client_level.time + 0.1, 1e-4);
        EXPECT_EQ(p->additive, 0);
    }
}

TEST_F(particle_entity, FountainsAndSmokes)
{
    bool none = false, some = false;
    // The number made is random and may be zero. Going through 64 fixed seeds shows both outcomes,
    // and the same way on each run.
    for (int seed = 0; seed < 64; ++seed) {
        Platform_SeedRandom(static_cast<unsigned>(seed));
        Particle_ClearAll();
        Particle_PuffFountainSmall(kOpen);
        const int n = ActiveCount();
        EXPECT_LE(n, 16);
        none |= n == 0;
        some |= n > 0;
    }
    EXPECT_TRUE(none);
    EXPECT_TRUE(some);
    Particle_ClearAll();
    Particle_PuffFountainLarge(kOpen);
    EXPECT_EQ(ActiveCount(), 16);
    for (const Particle* p : Active()) EXPECT_EQ(p->size, 45);

    Particle_ClearAll();
    Particle_DriftSmokeThin(&entity);
    Particle_DriftSmokeSmall(&entity);
    Particle_DriftSmokeThick(&entity);
    Particle_EntityFlameSmall(&entity, 0);
    // Has to be the last spawner called, because the checks on style and org2 read the newest
    // particle. The count of 8 is the total for all five calls.
    Particle_ZingCrackle(kOpen);
    EXPECT_EQ(ActiveCount(), 8);
    EXPECT_EQ(Particle_Active->style, 1);
    EXPECT_EQ(Particle_Active->org2[2], kOpen[2]);
}
