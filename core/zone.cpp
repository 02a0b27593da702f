/*
 * Divides one block of memory supplied by the caller among three allocators. The hunk grows inward
 * from both ends, cache entries sit in the gap between them, and the zone is a block at the hunk's
 * low end with its own ring of blocks. The two hunk used counts are the shared state: the cache
 * takes its bounds from them. A hunk allocation first moves its count, then moves or drops the
 * cache entries in the way, and only then clears the new block. Memory_Init has to run before any
 * allocation, as it sets the base, links the cache rings and creates the zone.
 */
#include "core/zone.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"

#include <cstddef>
#include <cstring>

// Sizes are worked out in 64 bits: a count times a record size from a file can reach any int,
// and a wrapped block size would pass the room test and move the arena ends backwards.
using Size64 = long long;

// The mask works only when multiple is a power of two. RoundUp(45, 16) is 60 with its low four
// bits cleared, which is 48.
static Size64 RoundUp(Size64 value, Size64 multiple) { return (value + multiple - 1) & ~(multiple - 1); }

// Marks may be taken and returned before Memory_Init has given the hunk a base.
static void ZeroBytes(void* start, Size64 count)
{
    // A zero count must skip memset, which may not be given a null pointer even for no bytes.
    if (count > 0) memset(start, 0, static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------------------------
// Hunk state

static unsigned char* hunk_base = nullptr;
static int hunk_size = 0;
// Counted in bytes up from the base; the high count runs down from the end. Their sum must not
// pass hunk_size.
static int hunk_low_used = 0;
static int hunk_high_used = 0;
static bool hunk_temp_active = false;
// The high count to go back to when the temporary block ends; it has meaning only while
// hunk_temp_active is set.
static int hunk_temp_mark = 0;

// Cached entries count as free here, because a growing hunk end may move or drop them.
static int Hunk_FreeSpace() { return hunk_size - hunk_low_used - hunk_high_used; }

static void Cache_EvictBelow(int new_low_used);
static void Cache_EvictAbove(int new_high_used);

// ---------------------------------------------------------------------------------------------
// Zone

constexpr int ZONE_MIN_FRAGMENT = 64;
// A link holding this offset leads back to the sentinel, so a block whose next equals it is the
// last one in the zone.
constexpr uint32_t ZONE_SENTINEL_OFFSET = offsetof(MemoryZone, blocklist);
constexpr int ZONE_TRAILER_SIZE = 4;

MemoryZone* Z_MainZone = nullptr;

static uint32_t Z_OffsetOf(const MemoryZone* zone, const ZoneBlock* block)
{
    return static_cast<uint32_t>(reinterpret_cast<const unsigned char*>(block) -
                                 reinterpret_cast<const unsigned char*>(zone));
}

static ZoneBlock* Z_Next(MemoryZone* zone, const ZoneBlock* block) { return Z_BlockAt(zone, block->next); }
static ZoneBlock* Z_Prev(MemoryZone* zone, const ZoneBlock* block) { return Z_BlockAt(zone, block->prev); }

// Makes the zone a ring of two: the sentinel and one free block covering everything after the zone
// header. For the default size that block has 1048576 - 32 = 1048544 bytes. Any blocks handed out
// earlier are forgotten.
void Z_ResetZone(MemoryZone* zone, int size)
{
    ZoneBlock* first = Z_BlockAt(zone, sizeof(MemoryZone));
    zone->size = size;
    zone->blocklist.next = zone->blocklist.prev = sizeof(MemoryZone);
    zone->blocklist.tag = 1;  // in use, so it is never merged
    zone->blocklist.id = 0;
    zone->blocklist.size = 0;
    zone->blocklist.pad = 0;
    zone->rover = sizeof(MemoryZone);

    first->size = size - static_cast<int>(sizeof(MemoryZone));
    first->tag = 0;
    first->id = ZONEID;
    first->next = first->prev = ZONE_SENTINEL_OFFSET;
    first->pad = 0;
}

void* Z_TagMalloc(int size, int tag)
{
    if (!tag) System_Error("Z_TagMalloc: tried to use a 0 tag");
    MemoryZone* zone = Z_MainZone;
    if (!zone || size < 0) return nullptr;

    // Room for header, data and trailer: a request of 10 bytes needs 10 + 24 + 4 = 38, rounded up
    // to 40.
    Size64 wanted = RoundUp(Size64(size) + Size64(sizeof(ZoneBlock)) + ZONE_TRAILER_SIZE, 8);
    // This also bounds the value, so the cast to int below cannot lose anything.
    if (wanted > zone->size) return nullptr;
    int block_size = static_cast<int>(wanted);

    // First fit from the rover: `base` is the candidate, `rover` walks; a block in use makes its
    // successor the next candidate.
    ZoneBlock* base = Z_BlockAt(zone, zone->rover);
    ZoneBlock* rover = base;
    // The block just behind the rover is the last to be looked at. It can still be chosen, because
    // the loop condition judges base before this stop test runs again.
    ZoneBlock* start = Z_Prev(zone, base);
    do {
        if (rover == start) return nullptr;
        if (rover->tag) base = rover = Z_Next(zone, rover);
        else rover = Z_Next(zone, rover);
    } while (base->tag || base->size < block_size);

    int extra = base->size - block_size;
    // A remainder of 64 bytes or less stays inside the block, so base->size may exceed the size
    // asked for. With 100 bytes left over, a new free block is split off.
    if (extra > ZONE_MIN_FRAGMENT) {
        ZoneBlock* fresh = reinterpret_cast<ZoneBlock*>(reinterpret_cast<unsigned char*>(base) + block_size);
        fresh->size = extra;
        fresh->tag = 0;
        fresh->id = ZONEID;
        fresh->pad = 0;
        fresh->prev = Z_OffsetOf(zone, base);
        fresh->next = base->next;
        // The old successor is reached through fresh->next, so that link has to be copied from
        // base before base->next is overwritten.
        Z_Next(zone, fresh)->prev = Z_OffsetOf(zone, fresh);
        base->next = Z_OffsetOf(zone, fresh);
        base->size = block_size;
    }

    base->tag = tag;
    base->id = ZONEID;
    // The next search starts behind this block instead of walking again over the blocks before it.
    zone->rover = base->next;
    int32_t trailer = ZONEID;
    // The trailer fills the last 4 bytes of the whole block. For 10 bytes of data in a 40-byte
    // block, the data ends at offset 34 and the trailer starts at 36.
    memcpy(reinterpret_cast<unsigned char*>(base) + base->size - ZONE_TRAILER_SIZE, &trailer, sizeof(trailer));
    return reinterpret_cast<unsigned char*>(base) + sizeof(ZoneBlock);
}

void* Z_Malloc(int size)
{
    // This walks the whole ring, so the cost of each call grows with the number of blocks, and
    // earlier damage is reported before the links are used.
    Z_CheckHeap();
    void* data = Z_TagMalloc(size, 1);
    // A negative size also arrives here as null, so the memset below never sees one.
    if (!data) System_Error("Z_Malloc: failed on allocation of %i bytes", size);
    memset(data, 0, static_cast<size_t>(size));
    return data;
}

// The block header in front of a pointer, or null when the pointer cannot be a zone block's data:
// outside the zone's blocks or off the 8-byte grid they lie on. Only then is the header read.
static ZoneBlock* Z_HeaderOf(MemoryZone* zone, void* pointer)
{
    if (!zone) return nullptr;
    auto* zone_bytes = reinterpret_cast<unsigned char*>(zone);
    auto* bytes = static_cast<unsigned char*>(pointer);
    // The lowest possible data address is 32 + 24 = 56 bytes into the zone, behind the zone header
    // and the first block header.
    auto first_data = reinterpret_cast<uintptr_t>(zone_bytes) + sizeof(MemoryZone) + sizeof(ZoneBlock);
    auto zone_end = reinterpret_cast<uintptr_t>(zone_bytes) + static_cast<uintptr_t>(zone->size);
    auto address = reinterpret_cast<uintptr_t>(bytes);
    if (address < first_data || address + ZONE_TRAILER_SIZE > zone_end) return nullptr;
    if ((address - first_data) % 8 != 0) return nullptr;
    return reinterpret_cast<ZoneBlock*>(bytes - sizeof(ZoneBlock));
}

void Z_Free(void* pointer)
{
    if (!pointer) System_Error("Z_Free: NULL pointer");
    MemoryZone* zone = Z_MainZone;
    ZoneBlock* block = Z_HeaderOf(zone, pointer);
    // A pointer that fails the checks is only reported and left alone, while freeing a block twice
    // is fatal.
    if (!block || block->id != ZONEID) {
        Console_DevPrintf("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    if (block->tag == 0) System_Error("Z_Free: freed a freed pointer");

    block->tag = 0;
    // Merging with both neighbours keeps two free blocks from ever lying side by side. The
    // sentinel is tagged as in use, so a merge cannot wrap round the ends of the zone.
    ZoneBlock* other = Z_Prev(zone, block);
    if (!other->tag) {
        other->size += block->size;
        other->next = block->next;
        Z_Next(zone, other)->prev = Z_OffsetOf(zone, other);
        // The absorbed header is no longer a block, so a rover left on it would start the next
        // search in the middle of free space.
        if (zone->rover == Z_OffsetOf(zone, block)) zone->rover = Z_OffsetOf(zone, other);
        // From here the merged block stands for the freed one, so the next step can extend it
        // further: free blocks of 40 and 100 around a freed 40 end as one block of 180.
        block = other;
    }
    other = Z_Next(zone, block);
    if (!other->tag) {
        block->size += other->size;
        block->next = other->next;
        Z_Next(zone, block)->prev = Z_OffsetOf(zone, block);
        if (zone->rover == Z_OffsetOf(zone, other)) zone->rover = Z_OffsetOf(zone, block);
    }
}

void Z_CheckHeap()
{
    MemoryZone* zone = Z_MainZone;
    if (!zone) return;
    const Size64 zone_size = zone->size;
    for (ZoneBlock* block = Z_BlockAt(zone, zone->blocklist.next);; block = Z_Next(zone, block)) {
        if (block->next == ZONE_SENTINEL_OFFSET) break;
        // Offsets are compared before the next header is read, so a trashed link or size is
        // reported rather than followed out of the zone.
        Size64 end = Size64(Z_OffsetOf(zone, block)) + block->size;
        // Blocks must touch: one at offset 32 with size 40 must have 72 as its next. The last test
        // makes sure a whole header fits there before it is read.
        if (block->size <= 0 || end != Size64(block->next) || end + Size64(sizeof(ZoneBlock)) > zone_size)
            System_Error("Z_CheckHeap: block size does not touch the next block\n");
        ZoneBlock* next = Z_Next(zone, block);
        if (Z_Prev(zone, next) != block)
            System_Error("Z_CheckHeap: next block doesn't have proper back link\n");
        // Z_Free merges free neighbours, so a pair of them means that a tag or link was
        // overwritten.
        if (!block->tag && !next->tag)
            System_Error("Z_CheckHeap: two consecutive free blocks\n");
    }
}

// ---------------------------------------------------------------------------------------------
// Hunk

void Hunk_Check()
{
    // Only the low end is walked, from the base up to the low count. Each header's size leads to
    // the next header.
    int offset = 0;
    while (offset < hunk_low_used) {
        if (hunk_low_used - offset < static_cast<int>(sizeof(HunkHeader)))
            System_Error("Hunk_Check: bad size");
        auto* header = reinterpret_cast<HunkHeader*>(hunk_base + offset);
        if (header->sentinel != HUNK_SENTINEL) System_Error("Hunk_Check: trahsed sentinal");
        // The lower limit of 16 also keeps the walk moving, since a size of 0 would loop forever.
        if (header->size < 16 || Size64(offset) + header->size > hunk_size) System_Error("Hunk_Check: bad size");
        offset += header->size;
    }
}

static void Hunk_FillHeader(HunkHeader* header, int size, const char* name)
{
    header->sentinel = HUNK_SENTINEL;
    header->size = size;
    // Cut at 8 characters; the block is zeroed, so a shorter name stays terminated.
    size_t length = strnlen(name, sizeof(header->name));
    memcpy(header->name, name, length);
}

void* Hunk_AllocName(int size, const char* name)
{
    if (size < 0) System_Error("Hunk_AllocName: bad size: %i", size);
    // A request of 20 bytes takes 32 + 16 = 48. Sizes that are multiples of 16 keep each block as
    // well aligned as the base.
    Size64 block_size = RoundUp(size, 16) + Size64(sizeof(HunkHeader));
    if (Hunk_FreeSpace() < block_size) System_Error("Hunk_AllocName: failed on %lli bytes", block_size);

    auto* header = reinterpret_cast<HunkHeader*>(hunk_base + hunk_low_used);
    // The count is raised before the eviction so that the cache looks for new places above the new
    // block. Clearing comes last, because until then the range may hold cached data that is still
    // to be copied out.
    hunk_low_used += static_cast<int>(block_size);
    Cache_EvictBelow(hunk_low_used);
    ZeroBytes(header, block_size);
    Hunk_FillHeader(header, static_cast<int>(block_size), name);
    return header + 1;
}

void* Hunk_AllocUnnamed(int size) { return Hunk_AllocName(size, "unknown"); }

int Hunk_GetLowMark() { return hunk_low_used; }

void Hunk_FreeToLowMark(int mark)
{
    if (mark < 0 || mark > hunk_low_used) System_Error("Hunk_FreeToLowMark: bad mark %i", mark);
    // Released bytes are cleared before the cache can place entries there.
    ZeroBytes(hunk_base + mark, hunk_low_used - mark);
    hunk_low_used = mark;
}

static void Hunk_EndTemporary()
{
    if (!hunk_temp_active) return;
    // The flag is dropped first because Hunk_FreeToHighMark calls this function again; left set,
    // the two would call each other without end.
    hunk_temp_active = false;
    Hunk_FreeToHighMark(hunk_temp_mark);
}

int Hunk_GetHighMark()
{
    // The temporary block is released first, so a mark never includes it. Merely asking for the
    // mark therefore invalidates temporary data.
    Hunk_EndTemporary();
    return hunk_high_used;
}

void Hunk_FreeToHighMark(int mark)
{
    Hunk_EndTemporary();
    if (mark < 0 || mark > hunk_high_used) System_Error("Hunk_FreeToHighMark: bad mark %i", mark);
    // The newest high blocks lie lowest. With a hunk of 1000 bytes, 300 used and a mark of 100,
    // the bytes from 700 up to 900 are cleared.
    ZeroBytes(hunk_base + hunk_size - hunk_high_used, hunk_high_used - mark);
    hunk_high_used = mark;
}

// The high end for a size already known not to be negative.
static void* Hunk_HighAlloc64(Size64 size, const char* name)
{
    Hunk_EndTemporary();
    Size64 block_size = RoundUp(size, 16) + Size64(sizeof(HunkHeader));
    // Unlike the low end, a lack of room is not fatal here, so callers must check for null.
    if (Hunk_FreeSpace() < block_size) {
        Console_Printf("Hunk_HighAlloc: failed on %lli bytes\n", block_size);
        return nullptr;
    }
    hunk_high_used += static_cast<int>(block_size);
    Cache_EvictAbove(hunk_high_used);
    auto* header = reinterpret_cast<HunkHeader*>(hunk_base + hunk_size - hunk_high_used);
    ZeroBytes(header, block_size);
    Hunk_FillHeader(header, static_cast<int>(block_size), name);
    return header + 1;
}

void* Hunk_HighAllocName(int size, const char* name)
{
    if (size < 0) System_Error("Hunk_HighAllocName: bad size: %i", size);
    return Hunk_HighAlloc64(size, name);
}

void* Hunk_AllocTemporary(int size)
{
    if (size < 0) System_Error("Hunk_HighAllocName: bad size: %i", size);
    Hunk_EndTemporary();
    hunk_temp_mark = Hunk_GetHighMark();
    void* data = Hunk_HighAlloc64(RoundUp(size, 16), "temp");
    // Set only after the allocation, which itself ends any active temporary block. If the
    // allocation failed, the saved mark equals the current count and ending it later releases
    // nothing.
    hunk_temp_active = true;
    return data;
}

// ---------------------------------------------------------------------------------------------
// Cache

static CacheBlock cache_head;

static unsigned char* Cache_Bytes(CacheBlock* block) { return reinterpret_cast<unsigned char*>(block); }
static unsigned char* Cache_End(CacheBlock* block) { return Cache_Bytes(block) + block->size; }
// Cache entries belong between this address and Cache_Top. Both follow the hunk counts, so they
// move as soon as a count changes.
static unsigned char* Cache_Bottom() { return hunk_base + hunk_low_used; }
static unsigned char* Cache_Top() { return hunk_base + hunk_size - hunk_high_used; }

static void Cache_UnlinkLRU(CacheBlock* block)
{
    // Null links mean that the entry is not in the recency ring; unlinking resets them to null so
    // that Cache_MakeLRU accepts the entry again.
    if (!block->lru_next || !block->lru_prev) System_Error("Cache_UnlinkLRU: NULL link");
    block->lru_next->lru_prev = block->lru_prev;
    block->lru_prev->lru_next = block->lru_next;
    block->lru_prev = block->lru_next = nullptr;
}

static void Cache_MakeLRU(CacheBlock* block)
{
    if (block->lru_next || block->lru_prev) System_Error("Cache_MakeLRU: active link");
    cache_head.lru_next->lru_prev = block;
    block->lru_next = cache_head.lru_next;
    block->lru_prev = &cache_head;
    cache_head.lru_next = block;
}

static CacheBlock* Cache_Place(unsigned char* where, int size, CacheBlock* before)
{
    auto* block = reinterpret_cast<CacheBlock*>(where);
    // Only the header is cleared, which gives Cache_MakeLRU the null links it insists on. The data
    // keeps whatever bytes were there before.
    memset(block, 0, CACHE_HEADER_SIZE);
    block->size = size;
    block->next = before;
    block->prev = before->prev;
    before->prev->next = block;
    before->prev = block;
    Cache_MakeLRU(block);
    return block;
}

// A place for an entry of `size` bytes between the two ends of the hunk, in the first gap (in
// address order) that holds it. With `skip_bottom` the gap below the first entry is not used, so an
// entry in the way of a growing low end is not put back there.
static CacheBlock* Cache_TryAlloc(int size, bool skip_bottom)
{
    // With no entries the whole middle is one gap, so a size that does not fit can never be met by
    // evicting and is fatal.
    if (!skip_bottom && cache_head.prev == &cache_head) {
        if (Hunk_FreeSpace() < size) System_Error("Cache_TryAlloc: %i is greater then free hunk", size);
        return Cache_Place(Cache_Bottom(), size, &cache_head);
    }

    // While an arena end grows, a place found here may still lie in its way; the eviction loops
    // look again and move such an entry on, or drop it.
    unsigned char* candidate = Cache_Bottom();
    for (CacheBlock* block = cache_head.next; block != &cache_head; block = block->next) {
        if (!skip_bottom || block != cache_head.next) {
            // The gap runs from the end of the previous entry, or the bottom, to the start of this
            // one. The difference is signed, so it turns negative and fails when the hunk has
            // grown past this entry.
            if (Cache_Bytes(block) - candidate >= size) return Cache_Place(candidate, size, block);
        }
        candidate = Cache_End(block);
    }
    if (Cache_Top() - candidate >= size) return Cache_Place(candidate, size, &cache_head);
    return nullptr;
}

void Cache_Free(CacheOwner* owner)
{
    if (!owner->data) System_Error("Cache_Free: not allocated");
    // The data starts right behind its header, so stepping back one CacheBlock finds it.
    CacheBlock* block = static_cast<CacheBlock*>(owner->data) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->next = block->prev = nullptr;
    // Clearing the owner's pointer is how the owner learns that its data is gone.
    owner->data = nullptr;
    Cache_UnlinkLRU(block);
}

static void Cache_Relocate(CacheBlock* block)
{
    // The old entry stays linked during the search, so the new place cannot overlap it.
    CacheBlock* fresh = Cache_TryAlloc(block->size, true);
    if (!fresh) {
        // No other gap is large enough, so the entry is dropped and its owner has to load the data
        // again.
        Cache_Free(block->owner);
        return;
    }
    memmove(fresh + 1, block + 1, static_cast<size_t>(block->size - CACHE_HEADER_SIZE));
    fresh->owner = block->owner;
    memcpy(fresh->name, block->name, sizeof(fresh->name));
    // Freeing the old entry sets the owner's pointer to null, so the new address must be stored
    // afterwards. A moved entry also ends up as the most recently used one, and data pointers
    // copied earlier are stale.
    Cache_Free(block->owner);
    fresh->owner->data = fresh + 1;
}

static void Cache_EvictBelow(int new_low_used)
{
    // Entries lie in address order, so only the first one needs testing; once it lies clear of the
    // new low end, the rest do too.
    while (cache_head.next != &cache_head && Cache_Bytes(cache_head.next) < hunk_base + new_low_used)
        Cache_Relocate(cache_head.next);
}

static void Cache_EvictAbove(int new_high_used)
{
    CacheBlock* moved = nullptr;
    while (cache_head.prev != &cache_head && Cache_End(cache_head.prev) > hunk_base + hunk_size - new_high_used) {
        CacheBlock* last = cache_head.prev;
        // moved is only compared and never followed, because the block it points at has already
        // been freed. An entry found at that same address is dropped instead of being moved again.
        if (last == moved) {
            Cache_Free(last->owner);
        } else {
            Cache_Relocate(last);
            moved = last;
        }
    }
}

void Cache_EmptyAll_f()
{
    while (cache_head.next != &cache_head) Cache_Free(cache_head.next->owner);
}

void Cache_PrintFreeSize()
{
    Console_DevPrintf("%4.1f megabyte data cache\n", Hunk_FreeSpace() / static_cast<float>(1024 * 1024));
}

void* Cache_GetData(CacheOwner* owner)
{
    // Null means never loaded or evicted since. Owners should ask here before each use rather than
    // keep the pointer across allocations.
    if (!owner->data) return nullptr;
    CacheBlock* block = static_cast<CacheBlock*>(owner->data) - 1;
    // Unlinking and linking again moves the entry to the front of the recency ring, which puts it
    // last in line for eviction.
    Cache_UnlinkLRU(block);
    Cache_MakeLRU(block);
    return owner->data;
}

void* Cache_Alloc(CacheOwner* owner, int size, const char* name)
{
    if (owner->data) System_Error("Cache_Alloc: allready allocated");
    if (size <= 0) System_Error("Cache_Alloc: size %i", size);
    // On a 64-bit machine the header takes 64 bytes, so 100 bytes of data need 164, rounded up to
    // 176.
    Size64 entry_size = RoundUp(Size64(size) + CACHE_HEADER_SIZE, 16);
    // An entry size past the int range cannot be placed or reported as a size; anything smaller
    // that still outgrows the hunk empties the cache and ends in the placement's own message.
    if (entry_size > INT_MAX) System_Error("Cache_Alloc: out of memory");

    for (;;) {
        // Evicts one entry at a time, least recently used first, until a single gap is large
        // enough. Several may have to go, since freed space helps only where it is contiguous.
        CacheBlock* block = Cache_TryAlloc(static_cast<int>(entry_size), false);
        if (block) {
            // At most 15 characters are copied into the zeroed header, so the name stays
            // terminated.
            memcpy(block->name, name, strnlen(name, sizeof(block->name) - 1));
            block->owner = owner;
            owner->data = block + 1;
            break;
        }
        if (cache_head.lru_prev == &cache_head) System_Error("Cache_Alloc: out of memory");
        Cache_Free(cache_head.lru_prev->owner);
    }
    return Cache_GetData(owner);
}

void Cache_Initialize()
{
    // A head that points at itself is an empty ring; the loops above stop on meeting the head
    // again.
    cache_head.next = cache_head.prev = &cache_head;
    cache_head.lru_next = cache_head.lru_prev = &cache_head;
    Cmd_AddCommand("flush", Cache_EmptyAll_f);
}

// ---------------------------------------------------------------------------------------------
// Start-up

std::optional<int> Memory_KilobytesToBytes(int kilobytes)
{
    if (kilobytes <= 0) return std::nullopt;
    // 2097151 is the largest value that fits; one more gives 2147483648 bytes, past INT_MAX, and
    // an empty result.
    return Memory_CheckedMultiply(kilobytes, 1024);
}

void Memory_Init(void* base, int size)
{
    hunk_base = static_cast<unsigned char*>(base);
    hunk_size = size;
    hunk_low_used = 0;
    hunk_high_used = 0;
    hunk_temp_active = false;
    hunk_temp_mark = 0;
    Z_MainZone = nullptr;

    // Must come before the first hunk allocation, which looks through the cache ring for entries
    // in its way and would follow null links.
    Cache_Initialize();

    int zone_size = ZONE_DEFAULT_SIZE;
    int index = COM_FindParameter("-zone");
    if (index) {
        // The value has to follow the switch: with three arguments, "-zone" at index 1 reads index
        // 2, while "-zone" at index 2 is fatal.
        if (index >= COM_ArgCount - 1) System_Error("Memory_Init: you must specify a size in KB after -zone");
        const char* text = COM_ArgValues[index + 1];
        std::optional<int> bytes = Memory_KilobytesToBytes(COM_ParseInt(text));
        if (!bytes) System_Error("Memory_Init: bad -zone size %s", text);
        zone_size = *bytes;
    }
    // The zone lies in the first low hunk block, so freeing to a low mark taken before this point
    // would wipe it.
    Z_MainZone = static_cast<MemoryZone*>(Hunk_AllocName(zone_size, "zone"));
    Z_ResetZone(Z_MainZone, zone_size);
}
