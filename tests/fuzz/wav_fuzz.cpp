// WAV sounds: any file fails to load with its message, loads (the whole converted sample is
// then read back, its loop inside it), or ends in the loader's one fatal error.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/zone.h"
#include "platform/audio.h"
#include "sound/snd_local.h"
#include "tests/support/engine.h"
#include "tools/lib/wav.h"

#include <cstdlib>
#include <cstring>

namespace {
sfx_t effect;
}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::WavDesc plain;
    plain.samples = gen::Wav_Ramp8(64);
    gen::WavDesc looped = plain;
    looped.cue = 10;
    looped.loop_length = 20;
    gen::WavDesc wide;
    wide.width = 2;
    wide.channels = 2;
    wide.rate = 22050;
    wide.samples = gen::Wav_Ramp16(48);
    wide.cue = 4;
    wide.extra_before_fmt = {{"junk", gen::Bytes(3, 1)}};
    return {gen::Wav_Build(plain), gen::Wav_Build(looped), gen::Wav_Build(wide)};
}

void FuzzSetUp()
{
    Fuzz_InstallErrorHandler();
    TestEngine_Memory();
    PlatformCaptureConfig config;
    Platform_CaptureConfigure(config);
    SNDDMA_UseDevice(Platform_CaptureAudioDevice());
    S_StartDevice();
    strcpy(effect.name, "fuzz.wav");
}

void FuzzTearDown()
{
    if (effect.cache.data) Cache_Free(&effect.cache);
}

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return;
    // An exact-size copy, so any read past the file's end is caught.
    std::vector<unsigned char> file(data, data + size);
    loadas8bit.value = size & 1 ? 1.0f : 0.0f;
    SoundSample* sc = Wav_LoadSample(&effect, file.data(), static_cast<int>(file.size()));
    if (!sc) return;
    volatile unsigned sum = 0;
    for (int i = 0; i < sc->length * sc->width; ++i) sum = sum + SampleBytes(sc)[i];
    if (sc->loopstart != -1 && (sc->loopstart < 0 || sc->loopstart >= sc->length)) std::abort();
}
#endif
