/*
 * Runs the particle update on hand-built records and checks speed, alpha, size, releases, bounces,
 * and the records that fades, rain and fog add. A test makes a record, moves the client clock and
 * updates in one step, then reads the record back through the pointer it kept. The update works
 * from the time elapsed on the client clock, so the clock has to move before the call. Records
 * live in a fixed pool, so a released one can still be read. The pool, the clock and the cvars are
 * globals, so loops over a table clear the pool before each row.
 */
#include "tests/particles/particle_fixture.h"

#include "renderer/gl_autofx.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace particle_test;

namespace {

class particle_update : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start({"-particles", "200"});
    }
    void TearDown() override
    {
        // The cvars are globals and would keep their values. Left set, fog would add records and
        // wind would move them in whichever test runs next.
        for (Cvar* v : {&r_autofogfog, &r_autowindx, &r_autowindy, &r_autowindz}) v->value = 0;
        ParticleTest::TearDown();
    }
    // One plain record: still, long-lived, drawn from a texture no rule swaps.
    Particle* Make(int type, const float at[3], float alpha = 100, float size = 10)
    {
        Particle* p = Particle_Alloc();
        p->type = type;
        p->alpha = alpha;
        p->size = size;
        // This and the think time lie 100 s ahead, so steps of 0.1 s neither expire the record nor
        // reach its think. A test of expiry sets die back to the current time.
        p->die = static_cast<float>(client_level.time) + 100;
        p->think = static_cast<float>(client_level.time) + 100;
        p->bounce = 0;
        p->texnum = Particle_Tex.bparticle;
        p->additive = 0;
        std::memcpy(p->org, at, sizeof(p->org));
        // For a homing record org2 is the target, so with these defaults it has already arrived. A
        // test that wants it in flight moves org2 away.
        std::memcpy(p->org2, at, sizeof(p->org2));
        for (float* v : {p->vel, p->vel2}) v[0] = v[1] = v[2] = 0;
        return p;
    }
    void Step(double dt)
    {
        client_level.time += dt;
        Particle_Update();
    }
    bool IsActive(const Particle* p) const
    {
        for (Particle* q = Particle_Active; q; q = q->next)
            if (q == p) return true;
        return false;
    }
};

}  // namespace

TEST_F(particle_update, TwoUpdatesAtOneClientTimeChangeNothing)
{
    r_autofogfog.value = 2;
    Make(ParticleType_Spark, kOpen)->vel[0] = 30;
    Make(ParticleType_Dying, kOpen);
    Step(0.1);
    // Copies the whole pool, free records included, so the byte comparison also catches changed
    // list links and writes to records not in use.
    std::vector<Particle> before(Particle_Pool, Particle_Pool + Particle_PoolSize);
    const int active = ActiveCount();
    Particle_Update();
    EXPECT_EQ(ActiveCount(), active);
    EXPECT_EQ(std::memcmp(before.data(), Particle_Pool, before.size() * sizeof(Particle)), 0);
}

TEST_F(particle_update, EachTypeAppliesItsRatesOverOneStep)
{
    // Each figure is a change from the starting speed 0, alpha 100 and size 10. Gravity 800 over
    // 0.1 s is 80, so -40 is half of it, -10 an eighth and -4 a twentieth. An alpha of -12.8 means
    // 128 a second, and the -60 of Dying takes 100 down to 40.
    const struct {
        int type;
        float vel_z, alpha, size;  // changes over 0.1 s with gravity 800
    } rows[] = {
        {ParticleType_Static, 0, 0, 0},         {ParticleType_FadeGrow, 0, -25.6f, 1.6f},
        {ParticleType_Spark, -40, -12.8f, -0.2f}, {ParticleType_SlowDrop, -4, -12.8f, 0},
        {ParticleType_Blood, -40, -12.8f, 0},   {ParticleType_Snow, 0, 0, 0},
        {ParticleType_Rain, -10, 0, 0},         {ParticleType_Puff, 0, -25.6f, 1.6f},
        {ParticleType_FallingPuff, -4, -38.4f, 0}, {ParticleType_SlowFall, -4, -12.8f, 0},
        {ParticleType_FastFade, 0, -25.6f, 0},  {ParticleType_Flash, 0, -25.6f, 1.6f},
        {ParticleType_Rise, 1.6f, -6.4f, -0.2f}, {ParticleType_RiseFast, 4, -6.4f, -0.4f},
        {ParticleType_SmokeCloud, 0, 0, 0},     {ParticleType_FadeOut, 0, -12.8f, 0.4f},
        {ParticleType_Ring, 0, -6.4f, 12.8f},   {ParticleType_DriftSmoke, 0, 0, 0},
        {ParticleType_LingerSmoke, 0, 0, 0},    {ParticleType_Dying, 0, -60, 0},
        {ParticleType_Mist, 0, 0.2f, 0.4f},     {ParticleType_Homing, 0, -1.6f, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        Particle_ClearAll();
        Particle* p = Make(row.type, kOpen);
        // Without this the record would count as arrived and turn Dying, and its alpha would fall
        // by a different amount.
        p->org2[0] += 100;  // a homing target far away
        Step(0.1);
        ASSERT_TRUE(IsActive(p));
        EXPECT_NEAR(p->vel[2], row.vel_z, 1e-3);
        EXPECT_NEAR(p->alpha, 100 + row.alpha, 1e-3);
        EXPECT_NEAR(p->size, 10 + row.size, 1e-3);
        EXPECT_EQ(p->contents, CONTENTS_EMPTY);
    }
}

TEST_F(particle_update, ExpiryAndHomingTurnParticlesDying)
{
    Particle* late = Make(ParticleType_Static, kOpen);
    late->die = static_cast<float>(client_level.time);
    late->texnum = Particle_Tex.smoke[0];
    Particle* home = Make(ParticleType_Homing, kOpen);
    home->org2[0] += 4;  // within 5 units
    Step(0.1);
    EXPECT_EQ(late->type, ParticleType_Dying);
    EXPECT_EQ(late->texnum, Particle_Tex.smoke[1]);
    EXPECT_NEAR(late->die, client_level.time + 0.3, 1e-4);
    // Two losses land in the one step: 100 - 0.8 is 99.2, and 0.4 of that is 39.68. The factor
    // matches the Dying row of the rate table, where 100 fell to 40.
    EXPECT_NEAR(late->alpha, (100 - 0.8) * 0.4, 1e-3);
    EXPECT_EQ(home->type, ParticleType_Dying);
    // Past its life a dying record fades to nothing and is released, a static one too.
    for (int i = 0; i < 40; ++i) Step(0.1);
    EXPECT_FALSE(IsActive(late));
}

TEST_F(particle_update, ReleasesByContentsAlphaAndSize)
{
    // Has to be made first: the allocation check near the end relies on it being the oldest
    // record.
    Particle* bubble_air = Make(ParticleType_Bubble, kOpen);
    Particle* bubble_water = Make(ParticleType_Bubble, kWater);
    Particle* spark_water = Make(ParticleType_Spark, kWater);
    Particle* spark_air = Make(ParticleType_Spark, kOpen);
    Particle* in_sky = Make(ParticleType_FastFade, kSky);
    in_sky->bounce = 1;
    // FadeGrow takes 25.6 alpha in this step, so 20 ends at -5.6 and the record goes.
    Particle* faded = Make(ParticleType_FadeGrow, kOpen, 20);
    // A spark shrinks by 0.2 in the step, so 0.1 ends below zero while its alpha is still 87.2.
    Particle* shrunk = Make(ParticleType_Spark, kOpen, 100, 0.1f);
    Particle* solid = Make(ParticleType_FastFade, kSolid);
    Particle* puff_slime = Make(ParticleType_Puff, kSlime);
    Step(0.1);
    EXPECT_FALSE(IsActive(bubble_air));
    EXPECT_TRUE(IsActive(bubble_water));
    EXPECT_FALSE(IsActive(spark_water));
    EXPECT_TRUE(IsActive(spark_air));
    EXPECT_FALSE(IsActive(in_sky));
    EXPECT_FALSE(IsActive(faded));
    EXPECT_FALSE(IsActive(shrunk));
    EXPECT_FALSE(IsActive(solid));
    EXPECT_FALSE(IsActive(puff_slime));
    EXPECT_EQ(bubble_water->contents, CONTENTS_WATER);
    // The walk goes newest first, so the oldest was released last and is handed out next.
    EXPECT_EQ(Particle_Alloc(), bubble_air);
    // A static record is never released, even in the sky.
    Particle* static_sky = Make(ParticleType_Static, kSky);
    Step(0.1);
    EXPECT_TRUE(IsActive(static_sky));
}

TEST_F(particle_update, RainEndingInSolidLeavesDustThenGoes)
{
    Particle* rain = Make(ParticleType_Rain, kSolid);
    Step(0.1);
    EXPECT_FALSE(IsActive(rain));
    const std::vector<Particle*> dust = Active();
    // The rain is gone from the list, while the dust added by the same update is still there when
    // it ends.
    ASSERT_EQ(dust.size(), 8u);
    for (const Particle* d : dust) {
        EXPECT_EQ(d->type, ParticleType_SmokeCloud);
        EXPECT_EQ(d->bounce, 1);
        EXPECT_EQ(d->color[0], 120);
    }
}

TEST_F(particle_update, BouncersReflectSlideAndStopOnTheFloor)
{
    const float above[3] = {0, 0, 5};
    Particle* mirror = Make(ParticleType_Static, above);
    mirror->vel[2] = -100;
    // The factor scales the speed taken out along the surface normal: -100 + 1.5 * 100 = 50, so
    // the record leaves the floor at half speed. With the factor 1 used below, the result is 0 and
    // the speed along the floor stays.
    mirror->bounce = 1.5f;
    const float beside[3] = {40, 0, 5};
    Particle* slide = Make(ParticleType_Static, beside);
    slide->vel[0] = 50;
    slide->vel[2] = -100;
    slide->bounce = 1;
    // At speed -1 the step covers 0.1 units, from 0.04 down to -0.06, so even this slow record
    // crosses the floor at z = 0.
    const float skimming[3] = {-40, 0, 0.04f};
    Particle* slow = Make(ParticleType_FastFade, skimming);
    slow->vel[2] = -1;
    slow->bounce = 1;
    Step(0.1);

    ASSERT_TRUE(IsActive(mirror));
    EXPECT_NEAR(mirror->vel[2], 50, 1e-3);
    EXPECT_GT(mirror->org[2], 0);
    EXPECT_LT(mirror->org[2], 0.1);
    EXPECT_EQ(mirror->bounce, 1.5f);
    ASSERT_TRUE(IsActive(slide));
    EXPECT_NEAR(slide->vel[2], 0, 1e-3);
    EXPECT_EQ(slide->vel[0], 50);
    // The slow one comes to rest (no speed, no bounce); it rests where its move took it, in the
    // floor's leaf, so the same update releases it.
    EXPECT_EQ(slow->bounce, 0);
    EXPECT_EQ(slow->vel[2], 0);
    EXPECT_FALSE(IsActive(slow));

    Step(0.1);
    EXPECT_EQ(mirror->contents, CONTENTS_EMPTY);
    EXPECT_GT(mirror->org[2], 4);
}

TEST_F(particle_update, TheTraceFindsTheFloorAndItsNormal)
{
    float start[3] = {0, 0, 10};
    const float end[3] = {0, 0, -10};
    float impact[3], normal[3];
    ASSERT_EQ(Particle_TraceLine(0, start, end, impact, normal), 1);
    // The trace stops 1/32 short of the plane, on the side it came from, so the impact point is
    // not inside the solid.
    EXPECT_NEAR(impact[2], 0.03125, 1e-4);
    EXPECT_EQ(normal[2], 1);
    float up[3] = {0, 0, 10};
    const float higher[3] = {0, 0, 100};
    EXPECT_EQ(Particle_TraceLine(0, up, higher, impact, normal), 0);
    // Into the wall at x = 200 from the room.
    float side[3] = {150, 0, 64};
    const float through[3] = {250, 0, 64};
    ASSERT_EQ(Particle_TraceLine(0, side, through, impact, normal), 1);
    EXPECT_EQ(normal[0], -1);
    EXPECT_NEAR(impact[0], 200 - 0.03125, 1e-3);
}

// A map's planes can each cut what is left of a long trace, as many levels deep as child numbers
// reach: the trace comes back up from the deepest cut with its impact.
TEST_F(particle_update, TraceThroughTheLongestChainOfCuts)
{
    gen::BspMap map = gen::Bsp_Build(gen::Map_BoxRoom(512, 512, 256, 29));
    const int length = gen::kMaxChainNodes - static_cast<int>(map.nodes.size());
    // 1/16 apart, more than the 1/32 each cut stops short of its plane; solid in front.
    const auto cut = [](int level) { return gen::BspPlane{{1, 0, 0}, 100.0f - static_cast<float>(level) / 16, 0}; };
    // Level 0 cuts at x = 100 and leaves a part that ends at 99.96875. Level 1 lies at 99.9375,
    // still inside that part, so it cuts again, and so on down. With planes less than 1/32 apart
    // the next one would be missed and the cuts would not nest.
    gen::Bsp_ChainNodes(map, length, cut, 1);
    tree.write("kv1/maps/cuts.bsp", gen::Bsp_Write(map));
    client_level.worldmodel = Mod_FindAndLoad("maps/cuts.bsp", 1);
    ASSERT_NE(client_level.worldmodel, nullptr);
    // The start has to lie behind the plane of every level. Solid is in front of each, so the
    // first solid on the way belongs to the deepest cut, and that cut gives the impact.
    float start[3] = {-3000, 0, 64};
    const float end[3] = {200, 0, 64};
    float impact[3], normal[3];
    ASSERT_EQ(Particle_TraceLine(0, start, end, impact, normal), 1);
    EXPECT_NEAR(impact[0], cut(length - 1).dist - 0.03125f, 1e-2);
    EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{-1, 0, 0}));
}

TEST_F(particle_update, FadeModesLeaveTheirSteps)
{
    const struct {
        int fade;
        int step_type;
    } rows[] = {{ParticleFade_EmberTrail, ParticleType_Ring}, {ParticleFade_BloodDrip, ParticleType_SlowFall},
                {ParticleFade_GreenTrail, ParticleType_Rise}, {ParticleFade_BlueTrail, ParticleType_RiseFast},
                {ParticleFade_DebrisTrail, ParticleType_FadeGrow}, {ParticleFade_Flame, ParticleType_Rise}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fade);
        Particle_ClearAll();
        Particle* p = Make(ParticleType_Static, kOpen, 200);
        p->fade = static_cast<uint8_t>(row.fade);
        Step(0.1);
        const std::vector<Particle*> all = Active();
        ASSERT_EQ(all.size(), 2u);
        // The list is newest first, so the step made by the update comes ahead of the record that
        // left it.
        EXPECT_EQ(all[1], p);
        EXPECT_EQ(all[0]->type, row.step_type);
        if (row.fade == ParticleFade_Flame) {
            EXPECT_EQ(p->texnum, Particle_Tex.particle);
            EXPECT_EQ(all[0]->size, 6);
            EXPECT_EQ(all[0]->org[2], p->org[2] + 4);
        }
        if (row.fade == ParticleFade_EmberTrail) {
            // The fade takes 12.8 from the alpha, and the step gets 0.3 of the rest, cut to a
            // whole number: 187.2 * 0.3 = 56.16, so 56.
            EXPECT_EQ(all[0]->alpha, static_cast<int>((200 - 12.8f) * 0.3f));
        }
    }
}

TEST_F(particle_update, FadeStepsAfterTheServerClockJumps)
{
    // The clock is any finite float a server sends: one update across a jump of 1e10 s takes a
    // fading particle's alpha far past the int range, and its step's alpha must still be made.
    const int fades[] = {ParticleFade_EmberTrail, ParticleFade_BloodDrip, ParticleFade_DebrisTrail};
    for (int fade : fades) {
        SCOPED_TRACE(fade);
        for (int repeat = 0; repeat < 8; ++repeat) {
            Particle_ClearAll();
            Particle* p = Make(ParticleType_Static, kOpen, 200);
            p->fade = static_cast<uint8_t>(fade);
            // The clock is not put back between repeats, so it climbs by 1e10 each time. Near 1e10
            // neighbouring floats are 1024 apart, so the 100 s that Make adds to die is lost in
            // rounding; the step ends past die either way.
            Step(1e10);
            for (const Particle* q : Active())
                if (q != p) {
                    EXPECT_LE(q->alpha, 100);
                }
        }
    }
    client_level.time = 0;
}

TEST_F(particle_update, AutomaticFogAndWind)
{
    r_autofogfog.value = 2;
    Step(0.1);
    std::vector<Particle*> fog = Active();
    ASSERT_EQ(fog.size(), 6u);
    for (const Particle* p : fog) {
        EXPECT_GE(p->org[2], -1060);
        EXPECT_LE(p->org[2], -800);
        EXPECT_GE(p->org[0], -4000 - 32);
        EXPECT_LE(p->org[0], 4000 + 31);
    }
    Step(0.1);
    EXPECT_EQ(ActiveCount(), 12);
    r_autofogfog.value = 1;
    Particle_ClearAll();
    Step(0.1);
    for (const Particle* p : Active()) EXPECT_EQ(p->org[2], -4000);

    r_autofogfog.value = 0;
    Particle_ClearAll();
    r_autowindx.value = 1;
    r_autowindy.value = 2;
    r_autowindz.value = 3;
    Particle* p = Make(ParticleType_Static, kOpen);
    Step(0.5);
    // The record has no speed of its own, so the shift is the wind's alone. Over 0.5 s it equals
    // the cvar on each axis: 1, 2 and 3 units.
    EXPECT_EQ(p->org[0], kOpen[0] + 1);
    EXPECT_EQ(p->org[1], kOpen[1] + 2);
    EXPECT_EQ(p->org[2], kOpen[2] + 3);
}

TEST_F(particle_update, AnExhaustedPoolKeepsBothListsWhole)
{
    Particle_ClearAll();
    for (int frame = 0; frame < 1000; ++frame) {
        const float point[3] = {static_cast<float>(frame % 200) - 100, 0, 32};
        Particle_DustPuff(point);
        Particle_GreenGlowSpark(point);
        Particle_FlameSpark(point, 3, 6);
        Particle_EmberTrailStep(point, 200);
        if (Particle* p = Particle_Alloc()) {
            p->fade = static_cast<uint8_t>(frame % 18);
            // The shift walks through 25 single-bit types while fade walks through 18 values. The
            // two counts share no factor, so a pair comes round again only after 450 frames.
            p->type = 1 << (frame % 25);
            p->alpha = 200;
            p->size = 3;
            p->die = static_cast<float>(client_level.time) + 2;
            p->bounce = frame % 3 ? 0 : 1.2f;
        }
        Step(0.05);
    }
    // A record belongs to exactly one list; one that was lost, or linked into both, would upset
    // this sum.
    EXPECT_EQ(ActiveCount() + FreeCount(), Particle_PoolSize);
    // Checks the back links on a forward walk, so an unlink that mended only one direction shows
    // up here.
    for (Particle* p = Particle_Active; p; p = p->next)
        if (p->next) {
            ASSERT_EQ(p->next->prev, p);
        }
    EXPECT_EQ(Particle_Active ? Particle_Active->prev : nullptr, nullptr);
}
