#pragma once
// WAD archives: "gfx.wad" (WAD2, the 2D pictures) and WAD3 texture archives of version-30 maps.
#include <cstddef>
#include <cstdint>

struct WadLumpEntry {
    int32_t filepos;
    int32_t disksize;
    int32_t size;
    char type;
    char compression;
    char pad1, pad2;
    char name[16];
};
static_assert(sizeof(WadLumpEntry) == 32);

constexpr int W_MaxTextureLumps = 16384;

// Lowers 'A'..'Z', keeps at most 16 characters and zeroes the rest of the 16 bytes.
void W_CleanLumpName(const char* in, char out[16]);

void W_LoadWadFile(const char* path);
WadLumpEntry* W_GetLumpinfo(const char* name);
void* W_GetLumpData(const char* name);

// Enters the archive's lumps in the texture index. When the index is full, the slots of
// archives that no archive list of the current level entered are given back first.
void W_LoadTextureWadFile(const char* path, int report);
// A new level: the archives entered so far belong to past levels.
void W_BeginLevel();
// RGBA pixels from the system heap (Image_Free), or null; sets Image_LastWidth/Height.
unsigned char* W_GetTexture(const char* name);
// Converts a WAD3 texture lump held in memory; null when its offsets do not fit the length.
unsigned char* W_ConvertMiptex(const uint8_t* lump, size_t length);

// Forgets the loaded gfx.wad and closes every texture archive (tests start afresh with it).
void W_Reset();
