/*
 * Gives each sound test a running capture device with known settings, and builds the effects and
 * channels it plays. SetUp prepares files, cvars, volume and the scale table before StartCapture,
 * which restarts the device and sets the paint clock to 0. MadeSample takes its rate from shm and
 * Play its end time from paintedtime, so both rely on a started capture. TearDown frees cached
 * samples and clears the channels before the fixture's effects go away.
 */
#include "tests/sound/sound_fixture.h"

#include "core/cvar.h"
#include "core/zone.h"
#include "tests/support/engine.h"

#include <cstring>

void SoundTest::SetUp()
{
    TestEngine_FileSystem(tree.base());
    // Cvars stay registered when a test ends, so later tests in the same process find them and
    // skip this.
    if (!Cvar_Lookup("volume")) Cvar_RegisterVariable(&volume);
    if (!Cvar_Lookup("loadas8bit")) Cvar_RegisterVariable(&loadas8bit);
    SetVolume(1.0f);
    Cvar_SetFloat("loadas8bit", 0);
    S_BuildScaleTable();
    StartCapture();
}

void SoundTest::TearDown()
{
    S_SetChunkObserver(nullptr);
    for (sfx_t& s : effects)
        if (s.cache.data) Cache_Free(&s.cache);
    // Channels outlive the fixture but point into its effects, so none may stay set.
    for (SoundChannel& ch : channels) ch = SoundChannel{};
    S_StopDevice();
    SNDDMA_UseDevice(nullptr);
    snd_simulated = false;
}

void SoundTest::StartCapture(int channel_count, int bits, int speed, int samples)
{
    S_StopDevice();
    PlatformCaptureConfig config;
    config.channels = channel_count;
    config.samplebits = bits;
    config.speed = speed;
    config.samples = samples;
    Platform_CaptureConfigure(config);
    SNDDMA_UseDevice(Platform_CaptureAudioDevice());
    S_StartDevice();
    ASSERT_TRUE(snd_started);
    paintedtime = 0;
    soundtime = 0;
    total_channels = FIRST_STATIC_CHANNEL;
    // Silence the ring as the core would before the first mix.
    memset(shm->buffer, bits == 8 ? 128 : 0, static_cast<size_t>(samples) * static_cast<size_t>(bits / 8));
}

sfx_t* SoundTest::Effect(const std::string& name)
{
    // A deque keeps its elements in place as it grows at the end, so pointers handed out earlier
    // stay valid.
    sfx_t& s = effects.emplace_back();
    memset(&s, 0, sizeof(s));
    strncpy(s.name, name.c_str(), sizeof(s.name) - 1);
    return &s;
}

void SoundTest::WriteSound(const std::string& name, const gen::Bytes& wav)
{
    tree.write("kv1/sound/" + name, wav);
}

sfx_t* SoundTest::MadeSample(const std::string& name, int width, const std::vector<int>& values, int loopstart)
{
    sfx_t* s = Effect(name);
    int size = static_cast<int>(sizeof(SoundSample)) + static_cast<int>(values.size()) * width;
    auto* sc = static_cast<SoundSample*>(Cache_Alloc(&s->cache, size, s->name));
    sc->length = static_cast<int>(values.size());
    sc->loopstart = loopstart;
    sc->speed = shm->speed;
    sc->width = width;
    sc->stereo = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // Width 1 keeps only the low byte: 200 would read back as -56.
        if (width == 1)
            SampleBytes(sc)[i] = static_cast<unsigned char>(static_cast<signed char>(values[i]));
        else
            reinterpret_cast<int16_t*>(SampleBytes(sc))[i] = static_cast<int16_t>(values[i]);
    }
    return s;
}

SoundChannel* SoundTest::Play(int index, sfx_t* sfx, int left, int right)
{
    SoundChannel* ch = &channels[index];
    *ch = SoundChannel{};
    ch->sfx = sfx;
    ch->leftvol = left;
    ch->rightvol = right;
    ch->pos = 0;
    auto* sc = static_cast<SoundSample*>(Cache_GetData(&sfx->cache));
    // With paintedtime 0 and 100 frames the channel ends at 100; without cached data it ends at
    // the current paint time.
    ch->end = paintedtime + (sc ? sc->length : 0);
    return ch;
}

void SoundTest::SetVolume(float value) { Cvar_SetFloat("volume", value); }

int SoundTest::Ring16(int index) const { return reinterpret_cast<const int16_t*>(shm->buffer)[index]; }
int SoundTest::Ring8(int index) const { return shm->buffer[index]; }
