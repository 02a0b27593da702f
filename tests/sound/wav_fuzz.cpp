// libFuzzer target over the WAV loader, built only by tests/sound/wav_fuzz.sh (never into the
// test program): any file either fails to load with its message, loads (the whole converted
// sample is then read back), or ends in the loader's one fatal error; it never reads outside.
#ifdef MARVOLEN_FUZZ
#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/audio.h"
#include "sound/snd_local.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct Refused {
    std::string text;
};
[[noreturn]] void ThrowRefused(const char* text) { throw Refused{text}; }
sfx_t effect;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        System_SetErrorHandler(ThrowRefused);
        static const char* no_arguments[] = {""};
        COM_SetArguments(1, no_arguments);
        Memory_Init(std::calloc(1, 64 << 20), 64 << 20);
        PlatformCaptureConfig config;
        Platform_CaptureConfigure(config);
        SNDDMA_UseDevice(Platform_CaptureAudioDevice());
        S_StartDevice();
        strcpy(effect.name, "fuzz.wav");
        return true;
    }();
    (void)ready;
    if (size > 1 << 20) return 0;
    // An exact-size copy, so any read past the file's end is caught.
    std::vector<unsigned char> file(data, data + size);
    loadas8bit.value = size & 1 ? 1.0f : 0.0f;
    try {
        SoundSample* sc = Wav_LoadSample(&effect, file.data(), static_cast<int>(file.size()));
        if (sc) {
            unsigned sum = 0;
            for (int i = 0; i < sc->length * sc->width; ++i) sum += SampleBytes(sc)[i];
            if (sc->loopstart != -1 && (sc->loopstart < 0 || sc->loopstart >= sc->length)) std::abort();
            (void)sum;
        }
    } catch (const Refused&) {
    }
    if (effect.cache.data) Cache_Free(&effect.cache);
    return 0;
}
#endif
