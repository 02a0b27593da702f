#pragma once
// Memory arenas: the hunk (a two-ended stack), the zone (a first-fit heap of small blocks)
// and the cache (evictable data kept in the hunk's free middle).
#include <climits>
#include <cstdint>
#include <optional>

// ---------------------------------------------------------------------------------------------
// Records

constexpr int32_t HUNK_SENTINEL = 0x1df001ed;

struct HunkHeader {
    int32_t sentinel;
    int32_t size;   // whole block, header included; a multiple of 16
    char name[8];   // terminated only when shorter than 8
};
static_assert(sizeof(HunkHeader) == 16);

constexpr int32_t ZONEID = 0x1d4a11;

// Links are byte offsets from the zone's own header rather than pointers, so the header stays
// 24 bytes on a 64-bit machine and every size rule of the zone (the 32-byte block of an empty
// allocation, the 64-byte split threshold) holds unchanged.
struct ZoneBlock {
    int32_t size;   // whole block: header, data and the 4-byte trailer; a multiple of 8
    int32_t tag;    // 0 = free
    int32_t id;     // ZONEID
    uint32_t next;  // offset of the next block in address order
    uint32_t prev;  // offset of the previous block in address order
    int32_t pad;
};
static_assert(sizeof(ZoneBlock) == 24);

struct MemoryZone {
    int32_t size;         // whole zone, this header included
    ZoneBlock blocklist;  // sentinel: size 0, tag 1, never free, begins and ends the ring
    uint32_t rover;       // offset of the block where the next search starts
};
static_assert(sizeof(MemoryZone) == 32);

// The owner of cached data: null when nothing is held or the entry was evicted.
struct CacheOwner {
    void* data;
};

struct CacheBlock {
    int32_t size;  // whole entry, header included; a multiple of 16
    CacheOwner* owner;
    char name[16];
    CacheBlock* prev;  // address-order ring through the cache head
    CacheBlock* next;
    CacheBlock* lru_prev;  // recency ring: head's lru_next is the most recently used
    CacheBlock* lru_next;
};
// The header holds pointers, so its size depends on the machine; code uses this constant.
constexpr int CACHE_HEADER_SIZE = static_cast<int>(sizeof(CacheBlock));
static_assert(CACHE_HEADER_SIZE % 16 == 0);

constexpr int ZONE_DEFAULT_SIZE = 0x100000;

// ---------------------------------------------------------------------------------------------
// Start-up

// Divides the heap block (16-byte aligned) into hunk, cache and zone; reads "-zone".
void Memory_Init(void* base, int size);

// Kilobytes given on the command line ("-zone", "-heapsize") as bytes; empty when the value is
// not positive or the byte count does not fit the arenas' 32-bit sizes.
std::optional<int> Memory_KilobytesToBytes(int kilobytes);

// count * size for sizes read from files, programs or the network: empty when either is negative
// or the product does not fit an int (every arena size is a 32-bit count of bytes).
inline std::optional<int> Memory_CheckedMultiply(long long count, long long size)
{
    long long product;
    if (count < 0 || size < 0 || __builtin_mul_overflow(count, size, &product) || product > INT_MAX)
        return std::nullopt;
    return static_cast<int>(product);
}

// ---------------------------------------------------------------------------------------------
// Zone

// The zone Memory_Init made; Z_Malloc, Z_TagMalloc and Z_Free work on it.
extern MemoryZone* Z_MainZone;

inline ZoneBlock* Z_BlockAt(MemoryZone* zone, uint32_t offset)
{
    return reinterpret_cast<ZoneBlock*>(reinterpret_cast<unsigned char*>(zone) + offset);
}

void* Z_Malloc(int size);               // zeroed, tag 1; fatal when the zone is full
void* Z_TagMalloc(int size, int tag);   // null when nothing fits
void Z_Free(void* pointer);
void Z_CheckHeap();
void Z_ResetZone(MemoryZone* zone, int size);

// ---------------------------------------------------------------------------------------------
// Hunk

void* Hunk_AllocName(int size, const char* name);
void* Hunk_AllocUnnamed(int size);
int Hunk_GetLowMark();
void Hunk_FreeToLowMark(int mark);
int Hunk_GetHighMark();
void Hunk_FreeToHighMark(int mark);
void* Hunk_HighAllocName(int size, const char* name);  // null (with a print) when it does not fit
void* Hunk_AllocTemporary(int size);                   // valid until the next high-end operation
void Hunk_Check();

// ---------------------------------------------------------------------------------------------
// Cache

void* Cache_Alloc(CacheOwner* owner, int size, const char* name);
void* Cache_GetData(CacheOwner* owner);  // also marks the entry most recently used
void Cache_Free(CacheOwner* owner);
void Cache_Initialize();
void Cache_PrintFreeSize();
void Cache_EmptyAll_f();  // the "flush" command
