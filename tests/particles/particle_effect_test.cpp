/*
 * Exercises the general particle effect, in which a colour and a count decide what is spawned,
 * both through a direct call and through a network message. The plain and the extended form are
 * chosen by mod_extendedparticle, which the set-up switches on and single tests turn off. Results
 * are mostly read in creation order, so an index identifies the loop that made a particle. The
 * remaining checks cover colours outside the palette and a client that has no world loaded.
 */
#include "tests/particles/particle_fixture.h"

#include "client/cl_main.h"
#include "core/message.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

using namespace particle_test;

namespace {

class particle_effect : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        mod_extendedparticle.value = 1;
        Start();
    }
    void TearDown() override
    {
        // The variable is global and some tests set it to 0, so it is put back for whatever runs
        // next.
        mod_extendedparticle.value = 1;
        ParticleTest::TearDown();
    }
    // Oldest first: the order the effects were made in.
    std::vector<Particle*> Made() const
    {
        std::vector<Particle*> list = Active();
        std::reverse(list.begin(), list.end());
        return list;
    }
};

const float kNoDirection[3] = {0, 0, 0};

}  // namespace

TEST_F(particle_effect, TheMessageIsReadInOrderAndRunsTheEffect)
{
    unsigned char bytes[64];
    SizeBuf saved = net_message;
    // Points the global message at a buffer on the stack. The saved copy has to be restored before
    // the test returns, or net_message would refer to memory that is gone.
    net_message = SizeBuf{0, 0, bytes, static_cast<int>(sizeof(bytes)), 0};
    for (float v : {10.0f, -20.0f, 30.0f}) Message_WriteCoord(&net_message, v);
    // Directions travel as sixteenths: 16, -32 and 8 are read as 1, -2 and 0.5, and the particles
    // move at 15 times that.
    for (int c : {16, -32, 8}) Message_WriteChar(&net_message, c);
    Message_WriteByte(&net_message, 255);  // count
    Message_WriteByte(&net_message, 0);    // colour
    // With the extended form off, a count of 255 makes just the 255 drops and no explosion around
    // them.
    mod_extendedparticle.value = 0;
    Message_StartReading();
    Particle_ReadEffectMessage();
    EXPECT_EQ(Message_BadRead, 0);
    const std::vector<Particle*> made = Made();
    ASSERT_EQ(made.size(), 255u);
    EXPECT_EQ(made[0]->org[0], 10);
    EXPECT_EQ(made[0]->org[1], -20);
    EXPECT_EQ(made[0]->vel[0], 15 * 1.0f);
    EXPECT_EQ(made[0]->vel[1], 15 * -2.0f);
    EXPECT_EQ(made[0]->vel[2], 15 * 0.5f);

    // Cut after the direction: the reader flags it and the effect runs with what it read.
    Particle_ClearAll();
    // Nine bytes hold three coordinates of two bytes and three direction chars, so the reads of
    // count and colour run off the end.
    net_message.cursize = 9;
    Message_StartReading();
    Particle_ReadEffectMessage();
    EXPECT_NE(Message_BadRead, 0);
    net_message = saved;
}

TEST_F(particle_effect, Count128MakesSparksInAirAndBubblesInWater)
{
    for (const float* at : {kOpen, kWater}) {
        Particle_ClearAll();
        Particle_RunEffect(at, kNoDirection, 73, 128);
        const std::vector<Particle*> made = Made();
        ASSERT_EQ(made.size(), 128u);
        // Compares addresses, not coordinates, which works because the loop runs over the two
        // arrays themselves.
        const bool water = at == kWater;
        for (const Particle* p : made) {
            EXPECT_EQ(p->type, water ? ParticleType_Bubble : ParticleType_Spark);
            EXPECT_EQ(p->texnum, water ? Particle_Tex.bubble : Particle_Tex.particle);
            EXPECT_EQ(p->color[0], water ? 127 : 255);
            EXPECT_EQ(p->color[1], water ? 127 : 243);
            EXPECT_EQ(p->additive, water ? 0 : 1);
        }
        // The spread grows with the index: the first sits exactly at the point.
        EXPECT_EQ(made[0]->org[0], at[0]);
    }
}

TEST_F(particle_effect, ColourAndCountChooseTheExtras)
{
    // With a count of zero no drops are made, so what this colour adds can be counted alone.
    Particle_RunEffect(kOpen, kNoDirection, 226, 0);
    std::vector<Particle*> made = Made();
    ASSERT_EQ(made.size(), 6u);  // the fire burst alone
    for (const Particle* p : made) EXPECT_EQ(p->die, static_cast<float>(client_level.time) + 20);

    Particle_ClearAll();
    Particle_RunEffect(kOpen, kNoDirection, 20, 255);
    made = Made();
    // 255 drops, green debris (14 + 8), explosion debris (14 + 8), explosion cloud (8 + 64).
    ASSERT_EQ(made.size(), 255u + 22 + 22 + 72);
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(made[i]->type, ParticleType_Blood);
        EXPECT_EQ(made[i]->fade, ParticleFade_GreenTrail);
    }
    // The indices follow the order of spawning. Green debris begins at 255 and its second loop at
    // 269; explosion debris begins at 255 + 22 = 277 and its second loop at 291; the cloud starts
    // at 277 + 22 = 299 and ends the list.
    EXPECT_EQ(made[255]->fade, ParticleFade_BlueTrail);
    EXPECT_EQ(made[255 + 14]->color[1], 250);
    EXPECT_EQ(made[277]->fade, ParticleFade_DebrisTrail);
    EXPECT_EQ(made[277 + 14]->color[0], 40);
    EXPECT_EQ(made[299]->type, ParticleType_SmokeCloud);
    EXPECT_EQ(made.back()->type, ParticleType_FadeGrow);
    // Drops 0 and 1 sit at the origin.
    EXPECT_EQ(std::memcmp(made[0]->org, kOpen, sizeof(float) * 3), 0);
    EXPECT_EQ(std::memcmp(made[1]->org, kOpen, sizeof(float) * 3), 0);

    Particle_ClearAll();
    Particle_RunEffect(kOpen, kNoDirection, 73, 10);
    for (const Particle* p : Made()) {
        EXPECT_EQ(p->fade, ParticleFade_BloodDrip);
        EXPECT_EQ(p->bounce, 1);
    }

    // Repeats the call that made 371 particles above. Without the extended form only the drops
    // remain, alpha blended and with no fade table.
    mod_extendedparticle.value = 0;
    Particle_ClearAll();
    Particle_RunEffect(kOpen, kNoDirection, 20, 255);
    made = Made();
    ASSERT_EQ(made.size(), 255u);
    for (const Particle* p : made) {
        EXPECT_EQ(p->texnum, Particle_Tex.blood);
        EXPECT_EQ(p->additive, 0);
        EXPECT_EQ(p->fade, 0);
    }
}

TEST_F(particle_effect, ColoursFromOutsideStayInThePalette)
{
    // Palette entry i has red i: the drop's red is its index.
    const struct {
        int colour;
        // For example, 1000 AND 255 is 232, so the reds run from 232 to 235. The largest int has a
        // low byte of 255, so its run wraps to 0, 1 and 2.
        int lowest, highest;  // (colour + 0..3) AND 255, as a contiguous run modulo 256
    } rows[] = {{255, 255, 2}, {-7, 249, 252}, {1000, 232, 235},
                // A game program's colour of 1e30 reaches the effect as the largest int.
                {INT_MAX, 255, 2}, {INT_MIN, 0, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.colour);
        Particle_ClearAll();
        Particle_RunEffect(kOpen, kNoDirection, row.colour, 40);
        for (const Particle* p : Active()) {
            const int red = p->color[0];
            // Measures the distance upward from the lowest entry, modulo 256, so that a wrapped
            // run needs no special case: red 1 with lowest 255 gives (1 - 255 + 256) AND 255 = 2.
            const int offset = (red - row.lowest + 256) & 255;
            EXPECT_LE(offset, 3) << red;
        }
    }

    Particle_ClearAll();
    Particle_PaletteExplosion(kOpen, 32, 8);
    std::vector<Particle*> made = Made();
    ASSERT_EQ(made.size(), 384u);
    for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k]->color[0], 32 + k % 8) << k;
    Particle_ClearAll();
    // Ten entries from 250 cross the end of the palette: particles 0 to 5 get 250 to 255, and 6 to
    // 9 get 0 to 3.
    Particle_PaletteExplosion(kOpen, 250, 10);
    made = Made();
    for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(made[k]->color[0], (250 + k % 10) & 255) << k;
    Particle_ClearAll();
    // A length of zero can't serve as a divisor for the colour index; all particles are expected
    // to take the first entry.
    Particle_PaletteExplosion(kOpen, 7, 0);
    for (const Particle* p : Active()) EXPECT_EQ(p->color[0], 7);
}

TEST_F(particle_effect, BeforeTheClientHasAWorldEveryPointIsOpenAir)
{
    client_level.worldmodel = nullptr;
    // The same point gives bubbles once a world is loaded. With none there is nothing to look the
    // contents up in, so sparks are expected and no error.
    EXPECT_EQ(ErrorOf([] { Particle_RunEffect(kWater, kNoDirection, 0, 128); }), "");
    ASSERT_EQ(ActiveCount(), 128);
    EXPECT_EQ(Particle_Active->type, ParticleType_Spark);
}
