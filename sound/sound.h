#pragma once
// Sound core and output.
void S_InitSystem();
void S_Frame(const float origin[3], const float forward[3], const float right[3], const float up[3]);
void S_StopDevice();
void S_BlockOutput();
void S_LocalSound(const char* name);

struct sfx_t;

// not built yet: the sound calls of the client.
void S_SilenceAll();
void S_ClearBuffer();
sfx_t* S_RegisterEffect(const char* name);
void S_TouchEffect(const char* name);
void S_PrecacheStartHook();
void S_PrecacheDoneHook();
void S_StartSound(int entnum, int entchannel, sfx_t* sfx, const float origin[3], float volume, float attenuation);
void S_StopEntitySound(int entnum, int entchannel);
void S_AddStaticSound(sfx_t* sfx, const float origin[3], float volume, float attenuation);
