/*
 * Keeps a record of each heap block it hands out, keyed by address, so that blocks still held can
 * be counted and listed. Memkit_Allocate and Memkit_Free keep the map and the byte total in step.
 */
#include "platform/memkit.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {
struct HeldBlock {
    size_t size;
    const char* tag;
    const char* file;
    int line;
    uint64_t serial;
};
}

static std::map<void*, HeldBlock>& Held()
{
    // Built on first use, so it is ready even for an allocation made while other globals are being
    // initialised.
    static std::map<void*, HeldBlock> held;
    return held;
}
static uint64_t next_serial = 0;
static size_t held_bytes = 0;

void* Memkit_Allocate(size_t size, const char* tag, const char* file, int line)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    // Tag and file are kept as pointers, so their text must outlive the block; a string literal or
    // __FILE__ does.
    Held()[block] = HeldBlock{size, tag ? tag : "", file ? file : "?", line, next_serial++};
    held_bytes += size;
    return block;
}

bool Memkit_Free(void* block)
{
    if (!block) return true;
    auto found = Held().find(block);
    if (found == Held().end()) return false;  // not ours: freeing it would corrupt the heap
    held_bytes -= found->second.size;
    Held().erase(found);
    std::free(block);
    return true;
}

size_t Memkit_HeldBlocks() { return Held().size(); }
size_t Memkit_HeldBytes() { return held_bytes; }

std::string Memkit_Report()
{
    // The map of blocks is ordered by address; sorting by serial number restores the order of
    // allocation.
    std::map<uint64_t, const HeldBlock*> by_age;
    for (const auto& [block, record] : Held()) by_age[record.serial] = &record;
    std::string report;
    for (const auto& [serial, record] : by_age) {
        char line[512];
        std::snprintf(line, sizeof line, "%s:%d %s %zu bytes\n", record->file, record->line, record->tag,
                      record->size);
        report += line;
    }
    return report;
}
