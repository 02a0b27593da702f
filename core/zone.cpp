#include "core/zone.h"

// not built yet: every body below returns the neutral value.
void Memory_Init(void*, int) {}
std::optional<int> Memory_KilobytesToBytes(int) { return std::nullopt; }
void* Z_Malloc(int) { return nullptr; }
void* Z_TagMalloc(int, int) { return nullptr; }
void Z_Free(void*) {}
void Z_CheckHeap() {}
void Z_ResetZone(MemoryZone*, int) {}
void* Hunk_AllocName(int, const char*) { return nullptr; }
void* Hunk_AllocUnnamed(int) { return nullptr; }
int Hunk_GetLowMark() { return 0; }
void Hunk_FreeToLowMark(int) {}
int Hunk_GetHighMark() { return 0; }
void Hunk_FreeToHighMark(int) {}
void* Hunk_HighAllocName(int, const char*) { return nullptr; }
void* Hunk_AllocTemporary(int) { return nullptr; }
void Hunk_Check() {}
void* Cache_Alloc(CacheOwner*, int, const char*) { return nullptr; }
void* Cache_GetData(CacheOwner*) { return nullptr; }
void Cache_Free(CacheOwner*) {}
void Cache_Initialize() {}
void Cache_PrintFreeSize() {}
void Cache_EmptyAll_f() {}
