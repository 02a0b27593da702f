#pragma once
// The records the sound module's parts share: effects, samples, channels, the output ring's
// descriptor and the times, for the core, the WAV loader, the mixer and the output.
#include "core/cvar.h"
#include "core/zone.h"

struct PlatformAudioDevice;

constexpr int MAX_SFX = 4096;
constexpr int MAX_QPATH_SOUND = 256;    // an effect's name field
constexpr int SOUND_NAME_LIMIT = 254;   // longest name S_FindName accepts
constexpr int SOUND_PATH_SIZE = 260;    // "sound/" and the name, as the loader reads it
constexpr int SOUND_AMBIENTS = 4;  // one channel per leaf ambient level
constexpr int MAX_DYNAMIC_CHANNELS = 128;
constexpr int MAX_CHANNELS = 516;
constexpr int FIRST_DYNAMIC_CHANNEL = SOUND_AMBIENTS;
constexpr int FIRST_STATIC_CHANNEL = SOUND_AMBIENTS + MAX_DYNAMIC_CHANNELS;  // 132
constexpr int PAINTBUFFER_SIZE = 2048;

struct sfx_t {
    char name[MAX_QPATH_SOUND];
    CacheOwner cache;
};

// A sample at the output rate, in one cache block: the header, then `length` signed values of
// `width` bytes each.
struct SoundSample {
    int length;
    int loopstart;  // -1 when the sound plays once
    int speed;
    int width;
    int stereo;
    unsigned char data[4];
};
constexpr int SOUND_SAMPLE_HEADER = 20;
static_assert(sizeof(SoundSample) == 24);
// The samples, reached from the block's start: the array member only names where they begin.
inline unsigned char* SampleBytes(SoundSample* sc) { return reinterpret_cast<unsigned char*>(sc) + SOUND_SAMPLE_HEADER; }

struct SoundChannel {
    sfx_t* sfx;          // null when silent
    int leftvol;
    int rightvol;
    int end;             // paint time at which the effect ends
    int pos;             // next sample to mix
    int entnum;
    int entchannel;
    float origin[3];
    float dist_mult;
    int master_vol;      // 0..255
};

struct DmaDescriptor {
    int gamealive;
    int soundalive;
    int splitbuffer;
    int channels;
    int samples;           // ring size in single samples, both channels counted
    int submission_chunk;
    int samplepos;
    int samplebits;
    int speed;
    unsigned char* buffer;
};

struct WavInfo {
    int rate;
    int width;
    int channels;
    int loopstart;
    int samples;
    int dataofs;
};

// Core state (snd_dma.cpp).
extern SoundChannel channels[MAX_CHANNELS];
extern int total_channels;
extern int paintedtime;
extern int soundtime;
extern DmaDescriptor* shm;
extern bool snd_initialized;
extern bool snd_started;
extern bool snd_simulated;
extern Cvar volume;
extern Cvar loadas8bit;
extern Cvar nosound;

// Core (snd_dma.cpp).
SoundChannel* S_AllocChannel(int entnum, int entchannel);
void S_SpatializeChannel(SoundChannel* ch);
void S_FadeAmbience();
void S_ReadSoundTime();
void S_MixAhead();
// Frees every cached sample of the table and forgets the table (tests start the core again).
void S_ForgetEffectsForTests();

// Output (snd_output.cpp).
int SNDDMA_Start();
int SNDDMA_ReadPosition();
void SNDDMA_SubmitBlocks();
void SNDDMA_Stop();
void SNDDMA_Release();
// The mixer writes the ring only between these.
void SNDDMA_LockRing();
void SNDDMA_UnlockRing();
// The speed asked of the device: "-sndspeed" when it gives 8000..96000, else 22050.
int SNDDMA_WantedSpeed();
// Tests put the capture output in place of SDL; null goes back to SDL.
void SNDDMA_UseDevice(const PlatformAudioDevice* device);
void S_StartDevice();
void S_StopDevice();
void S_UnblockOutput();

// WAV loading and the sample cache (snd_wav.cpp).
// The file an effect is read from, "sound/" and its name; false, and said, when the name is too
// long for it.
bool S_EffectPath(const char* name, char (&path)[SOUND_PATH_SIZE]);
SoundSample* S_LoadEffectData(sfx_t* sfx);
// Parses a loaded file and keeps its converted sample in the effect's cache entry.
SoundSample* Wav_LoadSample(sfx_t* sfx, const unsigned char* data, int length);
WavInfo Wav_ParseInfo(const char* name, const unsigned char* data, int length);
void Wav_Resample(sfx_t* sfx, int rate, int width, const unsigned char* data);
// The largest stored sample the loader accepts, in bytes.
constexpr long long SOUND_SAMPLE_MAX_BYTES = 0x2000000;

// Mixer (snd_mix.cpp).
void S_BuildScaleTable();
void S_MixChannels(int endtime);
void S_MixChannel8(SoundChannel* ch, SoundSample* sc, int count, int paintofs);
void S_MixChannel16(SoundChannel* ch, SoundSample* sc, int count, int paintofs);
void S_TransferPaintBuffer(int endtime);
void S_TransferStereo16(int endtime);
// Sees every chunk the mixer paints (tests): its first and end paint times.
using SoundChunkObserver = void (*)(int start, int end);
void S_SetChunkObserver(SoundChunkObserver observer);
