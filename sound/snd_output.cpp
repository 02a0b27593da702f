// Sound output: the descriptor of the device's ring, the play position, start and stop.
// One SDL2 device stands in for both of the old drivers, so "-wavonly", "-primarysound" and
// "-snoforceformat" choose nothing, and blocking the output has nothing to stop.
#include "core/common.h"
#include "core/console.h"
#include "core/zone.h"
#include "platform/audio.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

namespace {

constexpr int DEFAULT_SPEED = 22050;
constexpr int MIN_SPEED = 8000;
constexpr int MAX_SPEED = 96000;
constexpr int SIMULATED_RING_BYTES = 0x10000;

DmaDescriptor sn;
const PlatformAudioDevice* chosen_device = nullptr;  // null: SDL
const PlatformAudioDevice* active_device = nullptr;
bool first_start = true;

void FillDescriptor(DmaDescriptor* d, const PlatformAudioRing& ring)
{
    *d = DmaDescriptor{};
    d->gamealive = 1;
    d->soundalive = 1;
    d->splitbuffer = 0;
    d->channels = ring.channels;
    d->samples = ring.samples;
    d->submission_chunk = 1;
    d->samplepos = 0;
    d->samplebits = ring.samplebits;
    d->speed = ring.speed;
    d->buffer = ring.buffer;
}

}  // namespace

int SNDDMA_WantedSpeed()
{
    int i = COM_FindParameter("-sndspeed");
    if (!i) return DEFAULT_SPEED;
    if (i + 1 >= COM_ArgCount || !COM_ArgValues[i + 1]) {
        Console_Printf("-sndspeed needs a rate; using %i\n", DEFAULT_SPEED);
        return DEFAULT_SPEED;
    }
    const char* text = COM_ArgValues[i + 1];
    long long value = 0;
    bool digits = *text != 0;
    for (const char* p = text; *p && digits; ++p) {
        digits = *p >= '0' && *p <= '9';
        if (digits && value <= MAX_SPEED) value = value * 10 + (*p - '0');
    }
    if (!digits || value < MIN_SPEED || value > MAX_SPEED) {
        Console_Printf("-sndspeed %s is not a rate from %i to %i; using %i\n", text, MIN_SPEED, MAX_SPEED,
                       DEFAULT_SPEED);
        return DEFAULT_SPEED;
    }
    return static_cast<int>(value);
}

void SNDDMA_UseDevice(const PlatformAudioDevice* device) { chosen_device = device; }

int SNDDMA_Start()
{
    const PlatformAudioDevice* device = chosen_device ? chosen_device : Platform_SdlAudioDevice();
    PlatformAudioRing ring;
    if (!device->start(SNDDMA_WantedSpeed(), &ring)) {
        // No box and no retry: the game runs on without sound.
        Console_Printf("Sound output failed to start: %s\n", Platform_AudioError());
        first_start = false;
        return 0;
    }
    FillDescriptor(&sn, ring);
    shm = &sn;
    active_device = device;
    if (first_start) Console_Printf("Sound output initialized\n");
    first_start = false;
    return 1;
}

int SNDDMA_ReadPosition()
{
    if (!active_device || !shm || shm->samples <= 0) return 0;
    return static_cast<int>(active_device->position() & static_cast<uint64_t>(shm->samples - 1));
}

void SNDDMA_SubmitBlocks() {}

void SNDDMA_Release()
{
    if (active_device) active_device->stop();
    active_device = nullptr;
}

void SNDDMA_Stop() { SNDDMA_Release(); }

void SNDDMA_LockRing()
{
    if (active_device) active_device->lock();
}

void SNDDMA_UnlockRing()
{
    if (active_device) active_device->unlock();
}

void S_StartDevice()
{
    if (snd_simulated) {
        // The simulated output plays nothing: its ring lives in the hunk and its position follows
        // the clock, so the mixer runs at the pace a real device would take.
        auto* d = static_cast<DmaDescriptor*>(Hunk_AllocName(sizeof(DmaDescriptor), "shm"));
        auto* buffer = static_cast<unsigned char*>(Hunk_AllocName(SIMULATED_RING_BYTES, "shmbuf"));
        PlatformCaptureConfig config;
        config.channels = 2;
        config.samplebits = 16;
        config.speed = DEFAULT_SPEED;
        config.samples = SIMULATED_RING_BYTES / 2;
        config.follow_clock = true;
        config.buffer = buffer;
        Platform_CaptureConfigure(config);
        const PlatformAudioDevice* device = Platform_CaptureAudioDevice();
        PlatformAudioRing ring;
        snd_started = device->start(DEFAULT_SPEED, &ring);
        if (!snd_started) return;
        FillDescriptor(d, ring);
        shm = d;
        active_device = device;
        return;
    }
    snd_started = SNDDMA_Start() != 0;
}

void S_StopDevice()
{
    if (!snd_started) return;
    snd_started = false;
    if (shm) shm->gamealive = 0;
    shm = nullptr;
    SNDDMA_Stop();
}

void S_BlockOutput() {}
void S_UnblockOutput() {}
