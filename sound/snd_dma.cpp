#include "sound/sound.h"

// not built yet
void S_InitSystem() {}
void S_Frame(const float*, const float*, const float*, const float*) {}
void S_StopDevice() {}
void S_BlockOutput() {}
void S_LocalSound(const char*) {}
