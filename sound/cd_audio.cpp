#include "sound/cdaudio.h"

// not built yet
void CDAudio_Init() {}
void CDAudio_Frame() {}
void CDAudio_Shutdown() {}

// not built yet
void CDAudio_Play(int, bool) {}
