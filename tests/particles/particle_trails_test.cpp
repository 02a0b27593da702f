/*
 * Checks the trail spawners, which place puffs between two points or between an entity's previous
 * and current origin. The entity carries state between calls: trail_strength uses up a limited
 * trail, trail_phase holds back a second puff at the same clock time, and previous_origin is moved
 * up by a trail. The tests therefore set these fields, or call Place, before what they measure.
 * The world is loaded because the contents at a point decide between smoke, a bubble and nothing.
 */
#include "tests/particles/particle_fixture.h"

#include <cstring>
#include <vector>

using namespace particle_test;

namespace {

class particle_trails : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start();
        std::memset(&entity, 0, sizeof(entity));
    }
    // Trails can overwrite previous_origin, so call this again before a trail whose gap matters.
    void Place(const float origin[3], const float previous[3])
    {
        std::memcpy(entity.origin, origin, sizeof(entity.origin));
        std::memcpy(entity.previous_origin, previous, sizeof(entity.previous_origin));
    }
    int CountType(int type) const
    {
        int n = 0;
        for (const Particle* p : Active()) n += p->type == type;
        return n;
    }
    ClientEntity entity;
};

}  // namespace

TEST_F(particle_trails, AGapGivesALimitedTrailAtMost180PuffsOnePerHundredth)
{
    entity.trail_strength = 9;
    entity.trail_phase = 0;
    int made = 0;
    // 400 frames of 0.01 are 4 seconds, more than twice what 180 puffs need. Nothing calls
    // Particle_Update, so the active count can only grow and the difference is what the frame
    // made.
    for (int frame = 0; frame < 400; ++frame) {
        client_level.time += 0.01;
        const int before = ActiveCount();
        Particle_RingTrail(kOpen, kOpen, &entity);
        Particle_RingTrail(kOpen, kOpen, &entity);  // the same frame: the phase forbids it
        const int now = ActiveCount();
        EXPECT_LE(now - before, 1);
        made += now - before;
    }
    EXPECT_LE(made, 180);
    // A strength of 9 spent over 180 puffs is 0.05 a puff. Rounding in the repeated subtraction
    // may cost one, so 179 also passes.
    EXPECT_GE(made, 179);
    EXPECT_LE(entity.trail_strength, 0.0001f);
    // The last in the list is the oldest, made while the strength was still 9: 9 x 28 = 252.
    EXPECT_EQ(Active().back()->alpha, 9 * 28);
}

TEST_F(particle_trails, FourPointTrailsFillTheGap)
{
    // First frame in view: no previous origin, so the trail starts at the origin.
    const float origin[3] = {10, 20, 64};
    // Only x is zero, and that is enough to count as having no previous origin.
    const float none[3] = {0, 5, 5};
    Place(origin, none);
    Particle_BlackSmokeTrail(&entity, 0);
    ASSERT_EQ(ActiveCount(), 1);
    EXPECT_EQ(Particle_Active->org[0], 10);
    EXPECT_EQ(entity.previous_origin[1], 20);

    // Straight up: black smoke spreads over four puffs, the flame trail makes one.
    const float below[3] = {10, 20, 32};
    Particle_ClearAll();
    Place(origin, below);
    Particle_BlackSmokeTrail(&entity, 0);
    EXPECT_EQ(ActiveCount(), 4);
    // Order of making over the gap from 64 to 32: the origin, the middle 48, then halfway on
    // either side of it, 56 and 40. The far end 32 gets no puff. The list is newest first, hence
    // made[3 - i].
    const float z[4] = {64, 48, 56, 40};
    std::vector<Particle*> made = Active();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(made[3 - i]->org[2], z[i]) << i;
    Particle_ClearAll();
    Particle_FlameTrail(&entity);
    EXPECT_EQ(ActiveCount(), 2);  // one puff: its smoke and its flame
    // Moving in every axis the flame trail spreads too.
    const float diagonal[3] = {5, 15, 60};
    Particle_ClearAll();
    Place(origin, diagonal);
    Particle_FlameTrail(&entity);
    // Four points with a smoke and a flame each.
    EXPECT_EQ(ActiveCount(), 8);
    // The fire trail also restarts from the origin after a jump of more than 10 units.
    Particle_ClearAll();
    Place(origin, diagonal);
    // The steps here are 5, 5 and 4 units, 14 when added up though only about 8.1 in a straight
    // line, and the trail restarts with one puff. The steps of 2, 2 and 2 below give four.
    EXPECT_EQ(Particle_FireTrail(&entity, 0), Particle_Active);
    EXPECT_EQ(ActiveCount(), 1);
    const float near[3] = {8, 18, 62};
    Particle_ClearAll();
    Place(origin, near);
    EXPECT_EQ(Particle_FireTrail(&entity, 0), Particle_Active);
    EXPECT_EQ(ActiveCount(), 4);
    // The middle of 64 and 62 is 63, halfway from there to 62 is 62.5, and the puff sits 4 higher.
    EXPECT_EQ(Particle_Active->org[2], 62.5f + 4);  // the last puff: between the middle and p
}

TEST_F(particle_trails, ContentsDecideBetweenPuffsBubblesAndNothing)
{
    Particle_FlameTrailPuff(kWater);
    ASSERT_EQ(ActiveCount(), 1);
    EXPECT_EQ(Particle_Active->type, ParticleType_Bubble);
    Particle_ClearAll();
    Particle_FlameTrailPuff(kLava);
    Particle_FlameTrailPuff(kSky);
    Particle_BlackSmokePuff(kLava, 0);
    EXPECT_EQ(ActiveCount(), 0);

    entity.trail_strength = 9;
    // The trail moves its start point in place, so it gets a copy it can write to.
    float start[3] = {kWater[0], kWater[1], kWater[2]};
    Particle_SmokeTrail(start, kOpen, &entity);
    EXPECT_EQ(CountType(ParticleType_Bubble), 3);
    Particle_ClearAll();
    float lava[3] = {kLava[0], kLava[1], kLava[2]};
    Particle_SmokeTrail(lava, kOpen, &entity);
    Particle_RingTrail(kSky, kSky, &entity);
    EXPECT_EQ(ActiveCount(), 0);
    // The clock hasn't moved since the ring trail in the sky, so that call, which made nothing,
    // didn't use up the phase.
    Particle_RingTrail(kWater, kWater, &entity);
    ASSERT_EQ(ActiveCount(), 1);
    EXPECT_EQ(Particle_Active->vel[2], 20);
}

TEST_F(particle_trails, SmokeOfEffectType48IsStretched)
{
    entity.trail_strength = 1;
    entity.effect_type = 48;
    for (int i = 0; i < 10; ++i) {
        // Declared inside the loop because the call moves it; each round has to begin at 100
        // again.
        float start[3] = {0, 0, 100};
        const float from[3] = {0, 0, 90};
        Particle_SmokeTrail(start, from, &entity);
        EXPECT_GT(start[2], 100);  // moved along in place
    }
    for (const Particle* p : Active()) {
        EXPECT_EQ(p->type, ParticleType_Dying);
        EXPECT_EQ(p->bounce, 1);
        // The comparisons add up as 0 or 1: exactly one of the three axes holds 60.
        const int stretched = (p->scale[0] == 60) + (p->scale[1] == 60) + (p->scale[2] == 60);
        EXPECT_EQ(stretched, 1);
    }
    entity.trail_strength = 0;
    float start[3] = {0, 0, 100};
    Particle_SmokeTrail(start, kOpen, &entity);
    // Three puffs for each of the ten calls above, and none from the call with no strength left.
    EXPECT_EQ(ActiveCount(), 30);
}

TEST_F(particle_trails, StreaksAndSparksNeedTheirPhaseAndADistance)
{
    Particle_PaletteStreak(kOpen, kOpen, &entity, 63);
    EXPECT_EQ(ActiveCount(), 0);
    const float target[3] = {kOpen[0] + 1, kOpen[1], kOpen[2]};
    // Same clock as the call above: without a distance that one made nothing and left the phase
    // unused.
    Particle_PaletteStreak(kOpen, target, &entity, 63);
    ASSERT_EQ(ActiveCount(), 1);
    EXPECT_EQ(Particle_Active->vel[0], 10);
    EXPECT_EQ(Particle_Active->color[0], 63);
    // The streak has just used the phase, and the side spark shares it, so it has to wait for the
    // clock.
    Particle_PaletteSideSpark(kOpen, target, &entity, 236);  // same frame
    Particle_BloodTrail(kOpen, kOpen, &entity);
    EXPECT_EQ(ActiveCount(), 1);
    client_level.time += 0.02;
    Particle_PaletteSideSpark(kOpen, target, &entity, 236);
    EXPECT_EQ(ActiveCount(), 2);
    // The spark may leave to either side of the line, so only the size of its sideways speed is
    // fixed.
    EXPECT_EQ(std::abs(Particle_Active->vel[1]), 5);
}

TEST_F(particle_trails, APoolEmptiedMidTrailSkipsTheRest)
{
    Start({"-particles", "3"});
    const float origin[3] = {10, 20, 64};
    const float diagonal[3] = {5, 15, 60};
    Place(origin, diagonal);
    Particle_FlameTrail(&entity);
    // The diagonal gap asks for 8 records, as shown further up; the trail makes do with 3.
    EXPECT_EQ(ActiveCount(), 3);
    Particle_ClearAll();
    const float below[3] = {10, 20, 32};
    Place(origin, below);
    Particle_BlackSmokeTrail(&entity, 0);
    EXPECT_EQ(ActiveCount(), 3);
    // Of the order 64, 48, 56, 40 the third puff is the last that found a record.
    EXPECT_EQ(Particle_Active->org[2], 56);
}
