#include "sound/sound.h"

// not built yet
void S_InitSystem() {}
void S_Frame(const float*, const float*, const float*, const float*) {}
void S_StopDevice() {}
void S_BlockOutput() {}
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
