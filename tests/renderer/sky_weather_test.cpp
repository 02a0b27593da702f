// What sky vertices emit: the rates of rain, snow and daylight shafts from the switches and the
// sky texture's name, and lightning whose thunder plays only when all its sounds are known.
#include "renderer/gl_sky.h"

#include "client/client.h"
#include "core/cvar.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "sound/sound.h"
#include "tests/particles/particle_fixture.h"
#include "tests/sound/sound_fixture.h"

#include <cmath>

using namespace particle_test;

namespace {

// Sky vertices are passed straight to Sky_VertexWeather, and its effects are counted in the shared
// pools it fills: particles by type, coronas in use and sound channels. The weather variables are
// global, so both fixtures turn the four of them off before and after a test, which then raises
// the one it needs. Switch registers a variable first when the lookup by name does not find it.
// Particle rates depend on chance and are checked within a tolerance, while the lightning switch
// is set so high that each vertex strikes.
void Switch(Cvar& variable, float value)
{
    if (!Cvar_Lookup(variable.name)) Cvar_RegisterVariable(&variable);
    Cvar_SetFloat(variable.name, value);
}

void AllWeatherOff()
{
    for (Cvar* v : {&r_autorain, &r_autosnow, &r_autolightday, &r_autozing}) Switch(*v, 0);
}

// Counts over the whole corona pool, so an exact total needs Corona_ClearAll beforehand, as
// sky_thunder does.
int CoronasInUse()
{
    int count = 0;
    for (const Corona& c : coronas) count += c.inuse != 0;
    return count;
}

class sky_weather : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start();
        AllWeatherOff();
    }
    // The weather is turned off before the base class takes its own set-up down, the reverse of
    // the order in SetUp.
    void TearDown() override
    {
        AllWeatherOff();
        ParticleTest::TearDown();
    }
};

}  // namespace

TEST_F(sky_weather, RatesFromTheSwitchesAndTheTextureName)
{
    const struct {
        const char* what;
        Cvar* variable;
        float value;
        // Points to the texture flag the case sets; null when a variable or nothing at all drives
        // the rate.
        int BrushTexture::*flag;
        int type;
        double percent;
    } cases[] = {
        {"skyrain texture, r_autorain 0", nullptr, 0, &BrushTexture::skyrain, ParticleType_Rain, 9},
        {"r_autorain 3", &r_autorain, 3, nullptr, ParticleType_Rain, 12},
        {"skysnow texture", nullptr, 0, &BrushTexture::skysnow, ParticleType_Snow, 1},
        {"r_autosnow 4", &r_autosnow, 4, nullptr, ParticleType_Snow, 5},
        {"skylight texture", nullptr, 0, &BrushTexture::skylight, ParticleType_Mist, 2},
        {"plain sky", nullptr, 0, nullptr, ParticleType_Rain, 0},
    };
    // At 12 percent, 3000 visits should give 360 particles, and the tolerance of 1.2 points allows
    // 36 either way.
    constexpr int kVisits = 3000;
    const float vertex[3] = {kSky[0], kSky[1], kSky[2]};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Variables and particles are cleared for each case, because what the last one left would
        // be added to this count.
        AllWeatherOff();
        Particle_ClearAll();
        BrushTexture texture{};
        if (c.flag) texture.*c.flag = 1;
        if (c.variable) Switch(*c.variable, c.value);
        for (int i = 0; i < kVisits; i++) Sky_VertexWeather(vertex, &texture);
        int spawned = 0;
        for (const Particle* p : Active()) spawned += p->type == c.type;
        // Each live particle must be of the expected type, so a case that also emits some other
        // kind fails even when its rate fits.
        EXPECT_EQ(spawned, ActiveCount());
        EXPECT_NEAR(spawned * 100.0 / kVisits, c.percent, 1.2);
    }
}

class sky_thunder : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        S_StopDevice();
        memset(&client_level, 0, sizeof(client_level));
        client_level.viewentity = 1;
        // A fixed seed makes the sounds that depend on chance come out the same on each run.
        Platform_SeedRandom(3);
        {
            ConsoleCapture quiet;
            S_InitSystem();
        }
        // Without a started sound system the channel counts would say nothing, so the test stops
        // here.
        ASSERT_TRUE(snd_started);
        const float zero[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
        // Puts the listener at the origin, facing along x. The vertex used below is then about 143
        // units away.
        S_Frame(zero, forward, right, up);
        AllWeatherOff();
        // Both chances pass at every vertex.
        Switch(r_autozing, 300000);
        Corona_ClearAll();
    }
    void TearDown() override
    {
        AllWeatherOff();
        Corona_ClearAll();
        S_ForgetEffectsForTests();
        memset(&client_level, 0, sizeof(client_level));
        SoundTest::TearDown();
    }
    // Counts the dynamic channels that hold a sound for entity -1, the number under which the
    // lightning plays. Static channels are left out.
    static int ThunderChannels()
    {
        int count = 0;
        for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i)
            count += channels[i].entnum == -1 && channels[i].sfx != nullptr;
        return count;
    }
};

TEST_F(sky_thunder, ThunderOnlyWhenAllThreeSoundsAreKnown)
{
    const char* const names[3] = {"weapons/lhit.wav", "weapons/lstart.wav", "ambience/thunder1.wav"};
    gen::WavDesc wav;
    wav.rate = 11025;
    wav.width = 2;
    wav.samples = gen::Wav_Square16(2000, 11025, 441, 4000);
    for (const char* name : names) WriteSound(name, gen::Wav_Build(wav));
    const float vertex[3] = {64, 0, 128};

    // Two of the three known: the flash and the bolts, no sound.
    S_FindName(names[0]);
    // Writing the files is not enough: a sound counts as known once S_FindName has been called for
    // it. The third name is held back until the silent strike has been checked.
    S_FindName(names[1]);
    Sky_VertexWeather(vertex, nullptr);
    EXPECT_EQ(CoronasInUse(), 1);
    EXPECT_EQ(ThunderChannels(), 0);

    S_FindName(names[2]);
    for (int i = 0; i < 8; i++) Sky_VertexWeather(vertex, nullptr);
    // One flash from the silent strike and eight from the loop.
    EXPECT_EQ(CoronasInUse(), 9);
    // The thunder on channel 2 every time; the other two by chance.
    int thunder = 0;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i)
        thunder += channels[i].entnum == -1 && channels[i].entchannel == 2 && channels[i].sfx == S_FindName(names[2]);
    // At least one, not eight: a later sound for the same entity and channel can take the place of
    // the earlier one.
    EXPECT_GE(thunder, 1);
    // More channels than the thunder alone takes, so at least one of the other two sounds was
    // started too.
    EXPECT_GT(ThunderChannels(), thunder);
}
