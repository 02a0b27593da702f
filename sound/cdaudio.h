#pragma once
// CD audio.
void CDAudio_Init();
void CDAudio_Frame();
void CDAudio_Shutdown();
void CDAudio_Play(int track, bool looping);
