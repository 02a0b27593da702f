// One sound frame on the demo map: 128 dynamic sounds and 384 static ones of four looping
// effects, `sound_block` 1 (a world trace per channel), with the mixing of a 60 Hz frame's worth
// of audio. Reported as the share of a 60 Hz frame the update takes; the aim is at most 3 % in
// Release.
#include "client/client.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "models/model.h"
#include "models/texman.h"
#include "platform/audio.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "sound/snd_local.h"
#include "sound/sound.h"
#include "tests/support/engine.h"
#include "tools/lib/bsp.h"
#include "tools/lib/demo.h"
#include "tools/lib/wav.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <ctime>

namespace {

const float kForward[3] = {1, 0, 0};
const float kRight[3] = {0, -1, 0};
const float kUp[3] = {0, 0, 1};
const float kListener[3] = {-200, 0, 48};
uint64_t position = 0;

float Spread(int range) { return static_cast<float>(Platform_Random() % (2 * range) - range); }

void Start()
{
    static bool started = false;
    if (started) return;
    started = true;
    const std::string base = (std::filesystem::temp_directory_path() / "marvolen-sound-frame-bench").string();
    gen::AssetSet set;
    gen::MapDesc desc = gen::Demo_MapDesc();
    set.push_back({"maps/start.bsp", gen::Bsp_Write(gen::Bsp_Build(desc))});
    for (int i = 0; i < 5; ++i) {
        gen::WavDesc w;
        w.rate = 11025;
        w.width = i % 2 ? 2 : 1;
        w.samples = w.width == 1 ? gen::Wav_Ramp8(6000 + 500 * i) : gen::Wav_Ramp16(6000 + 500 * i);
        w.cue = 0;
        set.push_back({"sound/fx" + std::to_string(i) + ".wav", gen::Wav_Build(w)});
    }
    if (!gen::Assets_Write(base + "/kv1", set)) std::abort();
    TestEngine_FileSystem(base);
    Mod_ResetForTests();
    GL_ResetTextureManager();
    for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
    if (!Cvar_Lookup(sound_block.name)) Cvar_RegisterVariable(&sound_block);
    Cvar_SetFloat("sound_block", 1);
    R_MakeNoTexture();
    client_level.worldmodel = Mod_FindAndLoad("maps/start.bsp", 1);
    client_level.viewentity = 1;
    Host_Parameters.memsize = 64 << 20;
    Host_FrameTime = 1.0 / 60;

    Platform_CaptureConfigure(PlatformCaptureConfig{});
    SNDDMA_UseDevice(Platform_CaptureAudioDevice());
    std::fflush(stdout);
    S_InitSystem();
    Platform_SeedRandom(3);
    sfx_t* dynamic = S_RegisterEffect("fx4.wav");
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; ++i) {
        const float at[3] = {Spread(600), Spread(300), 48};
        // Entity channel 0 never replaces, so every sound keeps its own channel.
        S_StartSound(100 + i, 0, dynamic, at, 1.0f, 0.5f);
    }
    sfx_t* loops[4];
    for (int i = 0; i < 4; ++i) loops[i] = S_RegisterEffect(("fx" + std::to_string(i) + ".wav").c_str());
    for (int i = 0; i < 384; ++i) {
        const float at[3] = {Spread(900), Spread(300), 48};
        S_AddStaticSound(loops[i % 4], at, 200, 32);
    }
}

void OneFrame(benchmark::State& state)
{
    Start();
    double cpu = 0;
    for (auto _ : state) {
        timespec before, after;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        position += 2 * 22050 / 60;
        Platform_CaptureSetPosition(position);
        // Dynamic channels end after a few seconds of audio; keep them playing.
        for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i)
            if (channels[i].end - paintedtime < 2000) {
                channels[i].end = paintedtime + 4000;
                channels[i].pos = 0;
            }
        S_Frame(kListener, kForward, kRight, kUp);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        cpu += static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9;
    }
    state.counters["frame_share_%"] = 100.0 * cpu * 60.0 / static_cast<double>(state.iterations());
}
BENCHMARK(OneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
