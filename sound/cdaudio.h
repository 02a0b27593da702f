#pragma once
// CD audio.
void CDAudio_Init();
void CDAudio_Frame();
void CDAudio_Shutdown();
