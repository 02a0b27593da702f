#pragma once
// The audio output device: a ring of interleaved samples that the device plays for ever, and the
// count of samples it has played. Two back ends: one SDL2 audio device whose callback drains the
// ring on SDL's audio thread, and a capture output that only holds the ring in memory, its
// position moved by a test or by the clock (the simulated output).
#include <cstdint>

// What a started device gives the mixer.
struct PlatformAudioRing {
    int channels = 0;    // 1 or 2
    int samplebits = 0;  // 8 or 16
    int speed = 0;       // frames per second
    int samples = 0;     // the ring's size in single samples (both channels counted); a power of two
    unsigned char* buffer = nullptr;
};

struct PlatformAudioDevice {
    const char* name;
    // Opens the device asking for `speed` frames per second; on failure false, with one line of
    // reason in Platform_AudioError().
    bool (*start)(int speed, PlatformAudioRing* ring);
    // Samples played since start, both channels counted; it never goes back.
    uint64_t (*position)();
    void (*stop)();
    // The ring is written only between these: the SDL device reads it on its own thread.
    void (*lock)();
    void (*unlock)();
};

const PlatformAudioDevice* Platform_SdlAudioDevice();
const PlatformAudioDevice* Platform_CaptureAudioDevice();
const char* Platform_AudioError();

// The SDL device's ring: 65,536 bytes of 16-bit stereo.
constexpr int PLATFORM_AUDIO_RING_BYTES = 0x10000;

// The capture output's format, read by its start. With follow_clock the position advances with
// Platform_ReadCounter at the ring's speed from the moment of the start; else it moves only
// through Platform_CaptureSetPosition. A null buffer makes the capture output own one.
struct PlatformCaptureConfig {
    int channels = 2;
    int samplebits = 16;
    int speed = 22050;
    int samples = 32768;
    bool follow_clock = false;
    unsigned char* buffer = nullptr;
};
void Platform_CaptureConfigure(const PlatformCaptureConfig& config);
void Platform_CaptureSetPosition(uint64_t samples);
// Whether the capture output is started (tests check a stop).
bool Platform_CaptureRunning();
