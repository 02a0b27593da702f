#pragma once
// Sound core and output.
void S_InitSystem();
void S_Frame(const float origin[3], const float forward[3], const float right[3], const float up[3]);
void S_StopDevice();
void S_BlockOutput();
void S_LocalSound(const char* name);
