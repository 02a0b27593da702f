#include "platform/memstatus.h"
// not built yet
PlatformMemoryStatus Platform_GetMemoryStatus() { return {0, 0}; }
void Platform_SetMemoryStatusOverride(const PlatformMemoryStatus*) {}
void* Platform_AllocateAligned(size_t, size_t) { return nullptr; }
void Platform_FreeAligned(void*) {}
