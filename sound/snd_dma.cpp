#include "sound/snd_local.h"
#include "sound/sound.h"

SoundChannel channels[MAX_CHANNELS];
int total_channels = 0;
int paintedtime = 0;
int soundtime = 0;
DmaDescriptor* shm = nullptr;
bool snd_initialized = false;
bool snd_started = false;
bool snd_simulated = false;
Cvar nosound = {"nosound", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};

// not built yet
void S_InitSystem() {}
void S_Frame(const float*, const float*, const float*, const float*) {}
void S_LocalSound(const char*) {}

// not built yet
void S_SilenceAll() {}
void S_ClearBuffer() {}
sfx_t* S_RegisterEffect(const char*) { return nullptr; }
void S_TouchEffect(const char*) {}
void S_PrecacheStartHook() {}
void S_PrecacheDoneHook() {}
void S_StartSound(int, int, sfx_t*, const float*, float, float) {}
void S_StopEntitySound(int, int) {}
void S_AddStaticSound(sfx_t*, const float*, float, float) {}
