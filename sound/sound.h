#pragma once
// Sound core: effects, channels, spatialisation, the frame and the console's sound commands.
#include "core/cvar.h"

struct sfx_t;

void S_InitSystem();
void S_StartDevice();
void S_StopDevice();
void S_BlockOutput();
void S_UnblockOutput();

// The effect of that name, added to the table when new (fatal for a null or too long name, or a
// full table).
sfx_t* S_FindName(const char* name);
// The effect, its sample loaded when `precache` is set; null while sound is off.
sfx_t* S_RegisterEffect(const char* name);
void S_TouchEffect(const char* name);
// Whether a name is in the table, and how many more names it takes (the client refuses a level
// whose new sound names do not fit); records of past levels that nothing plays count as room.
bool S_EffectKnown(const char* name);
int S_EffectRoom();
// A new level's sound list follows: what the levels before it asked for may be given back.
void S_StartLevelEffects();
void S_PrecacheStartHook();
void S_PrecacheDoneHook();

// Volume 0..1; attenuation 0 (heard alike everywhere) upwards.
void S_StartSound(int entnum, int entchannel, sfx_t* sfx, const float origin[3], float volume, float attenuation);
void S_StopEntitySound(int entnum, int entchannel);
// Volume and attenuation 0..255 as the server sends them.
void S_AddStaticSound(sfx_t* sfx, const float origin[3], float volume, float attenuation);
// Stops every channel and forgets the static sounds; with clear also silences the ring.
void S_SilenceAll(bool clear = false);
void S_ClearBuffer();
void S_Frame(const float origin[3], const float forward[3], const float right[3], const float up[3]);
void S_ExtraMix();
void S_LocalSound(const char* name);

// The CD's music switch and the options menu read these.
extern Cvar volume;
extern Cvar bgmvolume;
