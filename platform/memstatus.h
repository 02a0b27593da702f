#pragma once
// Memory status of the machine, and the aligned heap block the engine runs in.
#include <cstddef>
#include <cstdint>

struct PlatformMemoryStatus {
    uint64_t available;  // bytes of physical memory free now
    uint64_t total;      // bytes of physical memory
};

PlatformMemoryStatus Platform_GetMemoryStatus();
// Tests set what Platform_GetMemoryStatus reports; null puts the real figures back.
void Platform_SetMemoryStatusOverride(const PlatformMemoryStatus* status);

// A block aligned to `alignment` (a power of two), or null when it cannot be had.
void* Platform_AllocateAligned(size_t size, size_t alignment);
void Platform_FreeAligned(void* block);
