// Mixer cost: 64 looping channels (half 8-bit, half 16-bit samples) painted at 44,100 Hz into a
// 16-bit stereo capture ring, ten seconds of audio per pass. Reported as the share of one core
// the mixing takes (CPU time / audio time); the aim is at most 1 % in Release.
#include "core/zone.h"
#include "platform/audio.h"
#include "sound/snd_local.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kSpeed = 44100;
constexpr int kSeconds = 10;
constexpr int kChannels = 64;

sfx_t effects[kChannels];

double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    const int heap = 32 * 1024 * 1024;
    Memory_Init(std::calloc(1, heap), heap);
    volume.value = 0.7f;
    PlatformCaptureConfig config;
    config.channels = 2;
    config.samplebits = 16;
    config.speed = kSpeed;
    config.samples = 65536;
    Platform_CaptureConfigure(config);
    SNDDMA_UseDevice(Platform_CaptureAudioDevice());
    S_StartDevice();
    S_BuildScaleTable();
    total_channels = FIRST_STATIC_CHANNEL;
    for (int i = 0; i < kChannels; ++i) {
        int width = i % 2 ? 2 : 1;
        int length = 4000 + 977 * i;  // loops end at different places in the chunks
        auto* sc = static_cast<SoundSample*>(
            Cache_Alloc(&effects[i].cache, static_cast<int>(sizeof(SoundSample)) + length * width, "bench"));
        sc->length = length;
        sc->loopstart = length / 3;
        sc->speed = kSpeed;
        sc->width = width;
        sc->stereo = 0;
        for (int j = 0; j < length * width; ++j) SampleBytes(sc)[j] = static_cast<unsigned char>(j * 37);
        SoundChannel& ch = channels[FIRST_DYNAMIC_CHANNEL + i];
        ch.sfx = &effects[i];
        ch.leftvol = 60 + i * 3;
        ch.rightvol = 250 - i * 3;
        ch.pos = 0;
        ch.end = length;
    }
}

void MixTenSeconds(benchmark::State& state)
{
    Start();
    double cpu = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        double before = CpuSeconds();
        S_MixChannels(paintedtime + kSpeed * kSeconds);
        cpu += CpuSeconds() - before;
        frames += kSpeed * kSeconds;
    }
    state.counters["core_share_%"] = 100.0 * cpu / (static_cast<double>(frames) / kSpeed);
}
BENCHMARK(MixTenSeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
