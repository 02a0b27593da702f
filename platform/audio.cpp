/*
 * Offers two sound outputs behind the same table of functions, each built on a ring of samples
 * that the caller fills. With SDL, a callback on SDL's thread copies the ring to the device and
 * advances an atomic byte count, from which the play position is worked out. With capture nothing
 * here reads the ring, and the position is either set from outside or computed from the clock.
 * Start fills in the ring's description, so it must succeed before the caller touches the ring.
 */
#include "platform/audio.h"

#include "platform/clock.h"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

static char audio_error[256];

// Keeps its own copy, cut to 255 characters, so the message outlasts later SDL calls that change
// SDL's error text.
static void SetError(const char* text)
{
    snprintf(audio_error, sizeof(audio_error), "%s", text ? text : "");
}

const char* Platform_AudioError() { return audio_error; }

// ---------------------------------------------------------------------------------------------
// SDL2: one device whose callback copies the ring out at the play position.

namespace {

SDL_AudioDeviceID sdl_device = 0;
unsigned char sdl_ring[PLATFORM_AUDIO_RING_BYTES];
// Bytes played since start. Written only by the callback (SDL's audio thread); read by the game
// thread, so atomic.
std::atomic<uint64_t> sdl_played_bytes{0};

// Copies in runs because a request may cross the ring's end. With 65,000 bytes played and 2,048
// wanted, the first run takes the last 536 bytes, the offset wraps to 0 and the second run takes
// 1,512. The mask works only while the ring's size is a power of two.
void SDLCALL SdlFill(void*, Uint8* stream, int len)
{
    uint64_t played = sdl_played_bytes.load(std::memory_order_relaxed);
    int offset = static_cast<int>(played & (PLATFORM_AUDIO_RING_BYTES - 1));
    int done = 0;
    while (done < len) {
        int run = PLATFORM_AUDIO_RING_BYTES - offset;
        if (run > len - done) run = len - done;
        memcpy(stream + done, sdl_ring + offset, static_cast<size_t>(run));
        done += run;
        offset = (offset + run) & (PLATFORM_AUDIO_RING_BYTES - 1);
    }
    // Stored after the copy, and never wrapped to the ring's size, so the position keeps growing.
    // The release pairs with the acquire in SdlPosition.
    sdl_played_bytes.store(played + static_cast<uint64_t>(len), std::memory_order_release);
}

bool SdlStart(int speed, PlatformAudioRing* ring)
{
    if (sdl_device) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SetError(SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = speed;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = SdlFill;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware takes, so the ring's format holds.
    sdl_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!sdl_device) {
        SetError(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // A newly opened device is paused, so the ring and the count can be reset without the lock.
    // Unpausing has to stay last.
    memset(sdl_ring, 0, sizeof(sdl_ring));
    sdl_played_bytes.store(0);
    ring->channels = 2;
    ring->samplebits = 16;
    ring->speed = speed;
    ring->samples = PLATFORM_AUDIO_RING_BYTES / 2;
    ring->buffer = sdl_ring;
    SDL_PauseAudioDevice(sdl_device, 0);
    return true;
}

// Two bytes make a sample and both channels count: 88,200 bytes are 44,100 samples, one second at
// 22,050 frames per second.
uint64_t SdlPosition() { return sdl_played_bytes.load(std::memory_order_acquire) / 2; }

void SdlStop()
{
    if (!sdl_device) return;
    SDL_CloseAudioDevice(sdl_device);
    sdl_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlLock()
{
    if (sdl_device) SDL_LockAudioDevice(sdl_device);
}

void SdlUnlock()
{
    if (sdl_device) SDL_UnlockAudioDevice(sdl_device);
}

const PlatformAudioDevice sdl_audio = {"sdl", SdlStart, SdlPosition, SdlStop, SdlLock, SdlUnlock};

// ---------------------------------------------------------------------------------------------
// Capture: the ring in memory, read by nobody but the tests.

PlatformCaptureConfig capture_config;
std::vector<unsigned char> capture_owned;
bool capture_running = false;
uint64_t capture_position = 0;
uint64_t capture_start_counter = 0;
int capture_channels = 2;
int capture_speed = 22050;

// Ignores the requested speed and reports the configured one, so the caller must go by the ring's
// fields.
bool CaptureStart(int, PlatformAudioRing* ring)
{
    const PlatformCaptureConfig& c = capture_config;
    // A power of two shares no bit with the number below it: 32,768 & 32,767 is 0, while 3,000 &
    // 2,999 is not.
    bool power_of_two = c.samples > 0 && (c.samples & (c.samples - 1)) == 0;
    if ((c.channels != 1 && c.channels != 2) || (c.samplebits != 8 && c.samplebits != 16) || c.speed <= 0 ||
        !power_of_two) {
        SetError("capture output: unsupported format");
        return false;
    }
    unsigned char* buffer = c.buffer;
    if (!buffer) {
        // The vector keeps ownership and a stop does not free it, but another start may move it,
        // which makes an earlier ring pointer stale.
        capture_owned.assign(static_cast<size_t>(c.samples) * static_cast<size_t>(c.samplebits / 8), 0);
        buffer = capture_owned.data();
    }
    ring->channels = c.channels;
    ring->samplebits = c.samplebits;
    ring->speed = c.speed;
    ring->samples = c.samples;
    ring->buffer = buffer;
    capture_channels = c.channels;
    capture_speed = c.speed;
    capture_position = 0;
    capture_start_counter = Platform_ReadCounter();
    capture_running = true;
    return true;
}

uint64_t CapturePosition()
{
    if (!capture_config.follow_clock) return capture_position;
    // The product with the speed needs 128 bits: at 22,050 it would outgrow 64 after about ten
    // days. Half a second gives 11,025 whole frames, or 22,050 samples in stereo, so the position
    // stays on a frame border.
    unsigned __int128 elapsed = Platform_ReadCounter() - capture_start_counter;
    uint64_t frames = static_cast<uint64_t>(elapsed * static_cast<unsigned>(capture_speed) / PLATFORM_COUNTER_FREQUENCY);
    return frames * static_cast<uint64_t>(capture_channels);
}

void CaptureStop() { capture_running = false; }
void CaptureNothing() {}

const PlatformAudioDevice capture_audio = {"capture", CaptureStart, CapturePosition, CaptureStop, CaptureNothing,
                                           CaptureNothing};

}  // namespace

const PlatformAudioDevice* Platform_SdlAudioDevice() { return &sdl_audio; }
const PlatformAudioDevice* Platform_CaptureAudioDevice() { return &capture_audio; }

void Platform_CaptureConfigure(const PlatformCaptureConfig& config) { capture_config = config; }
void Platform_CaptureSetPosition(uint64_t samples) { capture_position = samples; }
bool Platform_CaptureRunning() { return capture_running; }
