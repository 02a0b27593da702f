#pragma once
// WAD archives.
void W_LoadWadFile(const char* filename);
