/*
 * Reports the machine's memory from sysinfo, or figures set by a test, and hands out aligned heap
 * blocks.
 */
#include "platform/memstatus.h"

#include <cstdlib>
#include <sys/sysinfo.h>

static bool override_active = false;
static PlatformMemoryStatus override_status{};

PlatformMemoryStatus Platform_GetMemoryStatus()
{
    if (override_active) return override_status;
    struct sysinfo info{};
    if (sysinfo(&info) != 0) return {0, 0};
    // The counts are in multiples of this unit; widening them to 64 bits first keeps the product
    // from overflowing.
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    return {(static_cast<uint64_t>(info.freeram) + info.bufferram) * unit, static_cast<uint64_t>(info.totalram) * unit};
}

void Platform_SetMemoryStatusOverride(const PlatformMemoryStatus* status)
{
    override_active = status != nullptr;
    if (status) override_status = *status;
}

void* Platform_AllocateAligned(size_t size, size_t alignment)
{
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
    // is refused.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    // posix_memalign accepts nothing smaller than a pointer's size.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size ? size : 1) != 0) return nullptr;
    return block;
}

void Platform_FreeAligned(void* block) { std::free(block); }
