#pragma once
// CD audio: the level's music played by the drive itself, the `cd` command, and `bgmvolume`
// as the music's switch.
#include <cstdint>

struct PlatformCdDevice;

// 0 when the drive was opened, -1 otherwise (dedicated, "-nocdaudio", no drive).
int CDAudio_Init();
void CDAudio_Frame();
void CDAudio_Shutdown();
// Plays logical track `track` once; looping only changes the word "info" prints.
void CDAudio_PlayTrack(uint8_t track, bool looping);
void CDAudio_StopTrack();
void CDAudio_PauseTrack();
void CDAudio_ResumeTrack();
int CDAudio_ReadDiscInfo();
// True when the door opened.
bool CDAudio_OpenDoor();
void CDAudio_ShutDoor();

// Tests choose the drive; null goes back to the one the environment names.
void CDAudio_UseDevice(const PlatformCdDevice* device);
void CDAudio_ResetForTests();
