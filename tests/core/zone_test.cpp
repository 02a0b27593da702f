/*
 * Checks the engine's memory arenas, which share one heap: the hunk grows from both ends, the
 * cache lives in the room between them, and the zone is a block list inside a hunk allocation. A
 * test that uses the arenas first lays out fresh ones, then compares addresses, marks and headers
 * with sizes worked out by hand. Fatal errors arrive as exceptions, so their exact texts can be
 * compared and the arena inspected afterwards. Blocks are filled with known bytes to show that
 * moving, merging and evicting neither damages live data nor leaves old data in new blocks.
 */
#include "core/zone.h"

#include "core/cmd.h"
#include "core/common.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Must stay a multiple of 16: the exact-fit tests take the space left over as a size that needs no
// rounding.
constexpr int kHeapSize = 2 * 1024 * 1024;

// Lays out fresh arenas for a test. Heap blocks are kept until the program ends: the "flush"
// command registered by the first Memory_Init keeps its record in that hunk, and the command
// list must never point into freed memory.
unsigned char* FreshArenas(const std::vector<const char*>& args = {""}, int heap_size = kHeapSize)
{
    static std::vector<std::unique_ptr<std::max_align_t[]>> heaps;
    // Allocated as max_align_t so that the base suits any header placed on it.
    heaps.emplace_back(new std::max_align_t[heap_size / sizeof(std::max_align_t)]);
    auto* base = reinterpret_cast<unsigned char*>(heaps.back().get());
    memset(base, 0xcd, static_cast<size_t>(heap_size));  // so zeroing is visible
    COM_SetArguments(static_cast<int>(args.size()), args.data());
    Memory_Init(base, heap_size);
    return base;
}

// Runs the action and returns the text of the FatalError it throws. The fallback text makes a
// missing error show up as a readable mismatch. The throw leaves the arena as it was at that
// moment, which is what lets tests check that a refused call changed nothing.
template <typename Action> std::string FatalOf(Action action)
{
    try {
        action();
    } catch (const FatalError& error) {
        return error.text;
    }
    return "(no fatal error)";
}

struct BlockView {
    int size;
    int tag;
    // Lets whole block lists be compared with one EXPECT_EQ.
    bool operator==(const BlockView&) const = default;
};

// The zone's blocks in address order.
std::vector<BlockView> ZoneBlocks()
{
    std::vector<BlockView> blocks;
    MemoryZone* zone = Z_MainZone;
    // Links are offsets from the start of the zone, and the list is a ring: the walk is over when
    // it gets back to the offset of the list head inside MemoryZone.
    for (uint32_t offset = zone->blocklist.next; offset != offsetof(MemoryZone, blocklist);) {
        ZoneBlock* block = Z_BlockAt(zone, offset);
        blocks.push_back({block->size, block->tag});
        offset = block->next;
    }
    return blocks;
}

// The header lies directly in front of the data, so this holds only for pointers the zone handed
// out.
ZoneBlock* HeaderOf(void* data) { return reinterpret_cast<ZoneBlock*>(static_cast<unsigned char*>(data) - sizeof(ZoneBlock)); }

// True for a length of 0, which the random test relies on for empty blocks.
bool AllBytes(const void* data, int length, unsigned char value)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < length; i++)
        if (bytes[i] != value) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Zone

TEST(Zone, BlockSizesAndTheSplitThreshold)
{
    FreshArenas();
    struct Case {
        int request;
        int free_block;  // size of the zone's one free block before the allocation
        std::vector<BlockView> after;
    };
    // A block is a 24-byte header, the request and a 4-byte trailer, rounded up to 8: 24 + 5 + 4 =
    // 33 gives 40, while 0 and 1 both give 32. What is left over becomes a free block only when it
    // is larger than 64 bytes.
    const Case cases[] = {
        {0, 1024, {{32, 1}, {992, 0}}},  // header, trailer, rounded to 8
        {1, 1024, {{32, 1}, {992, 0}}},
        {5, 1024, {{40, 1}, {984, 0}}},
        {0, 32 + 64, {{96, 1}}},          // a 64-byte rest stays inside the allocation
        {0, 32 + 72, {{32, 1}, {72, 0}}},  // 72 is split off
        {0, 32, {{32, 1}}},
    };
    for (const Case& c : cases) {
        // Sized so that the free block behind the zone header is exactly free_block bytes.
        Z_ResetZone(Z_MainZone, static_cast<int>(sizeof(MemoryZone)) + c.free_block);
        void* data = Z_Malloc(c.request);
        EXPECT_EQ(ZoneBlocks(), c.after) << "request " << c.request << " from " << c.free_block;
        EXPECT_EQ(HeaderOf(data)->id, ZONEID);
        int32_t trailer;
        // The trailer is the last four bytes of the block as allocated, not of the request: with
        // the 64-byte rest kept inside, it sits at offset 92 of 96. memcpy reads it without
        // casting the byte pointer to an int pointer.
        memcpy(&trailer, reinterpret_cast<unsigned char*>(HeaderOf(data)) + HeaderOf(data)->size - 4, 4);
        EXPECT_EQ(trailer, ZONEID);
        Z_CheckHeap();
    }
    // One byte less than the smallest block of 32.
    Z_ResetZone(Z_MainZone, static_cast<int>(sizeof(MemoryZone)) + 31);
    EXPECT_EQ(Z_TagMalloc(0, 1), nullptr);  // nothing fits: null, zone unchanged
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{31, 0}}));
}

TEST(Zone, MemoryComesBackZeroedAndTagged)
{
    FreshArenas();
    auto* first = static_cast<unsigned char*>(Z_Malloc(200));
    EXPECT_TRUE(AllBytes(first, 200, 0));
    // Freeing merges this block with the free rest and the rover returns to it, so the next
    // request gets these dirty bytes again and has to clear them.
    memset(first, 0xab, 200);
    Z_Free(first);
    auto* again = static_cast<unsigned char*>(Z_Malloc(200));
    EXPECT_TRUE(AllBytes(again, 200, 0));
    void* tagged = Z_TagMalloc(16, 7);
    EXPECT_EQ(HeaderOf(tagged)->tag, 7);
    EXPECT_EQ(HeaderOf(again)->tag, 1);
    // Tag 0 is what marks a block as free, so no allocation may carry it.
    EXPECT_EQ(FatalOf([] { Z_TagMalloc(16, 0); }), "Z_TagMalloc: tried to use a 0 tag");
}

TEST(Zone, FreeingMergesNeighboursAndMovesTheRover)
{
    FreshArenas();
    Z_ResetZone(Z_MainZone, 32 + 4096);
    void* a = Z_Malloc(40);  // 72-byte blocks
    void* b = Z_Malloc(40);
    void* c = Z_Malloc(40);
    void* d = Z_Malloc(40);
    // The first block starts right behind the zone header.
    const uint32_t offset_a = sizeof(MemoryZone);
    // The rover stands on the free rest: 32 + 4 * 72 = 320.
    EXPECT_EQ(Z_MainZone->rover, offset_a + 4 * 72);

    // Both neighbours are still in use, so b stays a free block of its own until a is freed.
    Z_Free(b);
    Z_Free(a);  // absorbs b, which lies behind it
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{144, 0}, {72, 1}, {72, 1}, {4096 - 288, 0}}));
    // 144 + 72 = 216; d still separates this from the free rest.
    Z_Free(c);  // absorbed by the free block in front of it
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{216, 0}, {72, 1}, {4096 - 288, 0}}));
    Z_CheckHeap();

    // The rover sits on the block behind d; freeing d merges all three into one and the rover
    // follows the survivor.
    Z_Free(d);
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{4096, 0}}));
    EXPECT_EQ(Z_MainZone->rover, offset_a);
    Z_CheckHeap();
}

TEST(Zone, FreeErrors)
{
    FreshArenas();
    void* data = Z_Malloc(24);
    Z_Free(data);
    // As the zone's first block it absorbed the rest instead of being absorbed, so its own header
    // is still in place and shows it as free.
    EXPECT_EQ(FatalOf([&] { Z_Free(data); }), "Z_Free: freed a freed pointer");
    EXPECT_EQ(FatalOf([] { Z_Free(nullptr); }), "Z_Free: NULL pointer");

    // Pointers that are no zone block: on the stack, inside a block, off the 8-byte grid. They
    // are left alone with a developer print; the zone does not change.
    void* live = Z_Malloc(64);
    // The stranger 32 bytes in would have its header within these bytes; as zeros they cannot pass
    // for a ZONEID.
    memset(live, 0, 64);
    // Large enough that the supposed header in front of element 8 is still inside the array, and
    // zero for the same reason.
    int on_stack[16] = {};
    void* strangers[] = {&on_stack[8], static_cast<unsigned char*>(live) + 32, static_cast<unsigned char*>(live) + 3};
    std::vector<BlockView> before = ZoneBlocks();
    for (void* stranger : strangers) {
        {
            DeveloperScope developer_on(1.0f);
            ConsoleCapture capture;
            Z_Free(stranger);
            EXPECT_EQ(capture.text(), "Z_Free: freed a pointer without ZONEID\n");
        }
        {
            // Same call outside the developer scope: the pointer is ignored just the same, but
            // silently.
            ConsoleCapture capture;
            Z_Free(stranger);
            EXPECT_EQ(capture.text(), "");
        }
    }
    EXPECT_EQ(ZoneBlocks(), before);
    Z_CheckHeap();
}

TEST(Zone, CheckHeapFindsBrokenBlocks)
{
    struct Case {
        const char* what;
        // A plain function pointer, which lambdas without captures convert to. It breaks one field
        // of two neighbouring blocks.
        void (*trash)(ZoneBlock* first, ZoneBlock* second);
        const char* text;
    };
    const Case cases[] = {
        {"size", [](ZoneBlock* first, ZoneBlock*) { first->size += 8; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"size zero", [](ZoneBlock* first, ZoneBlock*) { first->size = 0; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"link out of the zone", [](ZoneBlock* first, ZoneBlock*) { first->next = 0x7ffffff0; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"back link", [](ZoneBlock*, ZoneBlock* second) { second->prev += 8; },
         "Z_CheckHeap: next block doesn't have proper back link\n"},
        {"two free", [](ZoneBlock*, ZoneBlock* second) { second->tag = 0; },
         "Z_CheckHeap: two consecutive free blocks\n"},
    };
    // Each Z_Malloc(8) takes 24 + 8 + 4 rounded up to 40 bytes, which gives [first][second][free
    // rest]. Adding 8 makes first claim 48 bytes while second starts at 40; clearing second's tag
    // puts two free blocks side by side.
    for (const Case& c : cases) {
        // Needed for each case, since the one before leaves its zone broken.
        FreshArenas();
        Z_ResetZone(Z_MainZone, 32 + 1024);
        void* first = Z_Malloc(8);
        Z_Malloc(8);
        Z_Free(Z_Malloc(8));  // leave the free rest behind an allocated block
        // Found through first's size, so this has to come before the size is trashed.
        void* second = static_cast<unsigned char*>(first) + HeaderOf(first)->size;
        c.trash(HeaderOf(first), HeaderOf(second));
        EXPECT_EQ(FatalOf(Z_CheckHeap), c.text) << c.what;
        EXPECT_EQ(FatalOf([] { Z_Malloc(8); }), c.text) << c.what << " (Z_Malloc checks first)";
    }
}

TEST(Zone, FullZoneIsFatalForZMalloc)
{
    FreshArenas();
    // The 100 bytes take a block of 128 and leave 128 free, too little for the 232 that a request
    // of 200 needs.
    Z_ResetZone(Z_MainZone, 32 + 256);
    Z_Malloc(100);
    EXPECT_EQ(FatalOf([] { Z_Malloc(200); }), "Z_Malloc: failed on allocation of 200 bytes");
    // The same shortage through Z_TagMalloc is a null result, not an error.
    EXPECT_EQ(Z_TagMalloc(200, 1), nullptr);
    Z_CheckHeap();
}

TEST(ZoneStress, RandomAllocationsKeepTheZoneWhole)
{
    FreshArenas();
    struct Live {
        int size;
        unsigned char fill;
    };
    // What the zone should hold, keyed by data address: the size asked for and the byte it was
    // filled with.
    std::map<unsigned char*, Live> live;
    // A fixed seed, so that a failing step number can be reproduced.
    std::mt19937 random(12345);
    auto verify = [](unsigned char* data, const Live& block) { return AllBytes(data, block.size, block.fill); };

    for (int step = 0; step < 100000; step++) {
        // With nothing live there is nothing to free, and at 400 blocks only freeing is allowed,
        // so the zone is not simply filled up. In between it is an even chance.
        bool allocate = live.empty() || (live.size() < 400 && random() % 2 == 0);
        if (allocate) {
            // Mostly small, sometimes large, sizes straddling the rounding and split limits.
            int size = random() % 8 == 0 ? static_cast<int>(random() % 8000) : static_cast<int>(random() % 100);
            // Three in four go through Z_Malloc with tag 1, the others take a tag from 2 to 6.
            auto* data = static_cast<unsigned char*>(random() % 4 ? Z_Malloc(size) : Z_TagMalloc(size, 2 + random() % 5));
            ASSERT_NE(data, nullptr) << "step " << step;
            // Zeroed memory is asked only of tag 1 blocks; those made by Z_TagMalloc may hold old
            // bytes.
            ASSERT_TRUE(AllBytes(data, size, 0) || HeaderOf(data)->tag != 1) << "step " << step;
            // An address already in the map would mean that a live block was handed out twice.
            ASSERT_EQ(live.count(data), 0u) << "step " << step;
            auto fill = static_cast<unsigned char>(random());
            memset(data, fill, static_cast<size_t>(size));
            live[data] = {size, fill};
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            // Checked just before the free, while the contents still count: a wrong byte here
            // means that another block's allocation, fill or merge reached into this one.
            ASSERT_TRUE(verify(it->first, it->second)) << "step " << step;
            Z_Free(it->first);
            live.erase(it);
        }
        Z_CheckHeap();
        // The costly look at all live blocks runs 20 times in the 100000 steps; the list itself is
        // checked after every one.
        if (step % 5000 == 0) {
            for (auto& [data, block] : live) ASSERT_TRUE(verify(data, block)) << "step " << step;
        }
    }
    for (auto& [data, block] : live) {
        ASSERT_TRUE(verify(data, block));
        Z_Free(data);
    }
    // Whatever the order of the frees, merging has to end in a single block covering all but the
    // 32-byte zone header.
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{ZONE_DEFAULT_SIZE - 32, 0}}));
}

// ---------------------------------------------------------------------------------------------
// Hunk

TEST(Hunk, BlocksAreRoundedAndNamed)
{
    unsigned char* base = FreshArenas();
    struct Case {
        int size;
        const char* name;
        // A 16-byte header plus the size rounded up to 16, so 17 bytes need 32 + 16 = 48.
        int block;
        // All eight bytes are compared: a shorter name must be padded with zeros, while one of
        // eight or more has no terminating zero.
        const char stored[8];
    };
    const Case cases[] = {
        {0, "-HOST_HUNKLEVEL-", 16, {'-', 'H', 'O', 'S', 'T', '_', 'H', 'U'}},  // header only, name cut
        {1, "model", 32, "model"},
        {16, "abcdefgh", 32, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        {17, "x", 48, "x"},
    };
    for (const Case& c : cases) {
        // The mark is the offset where the next block's header will start.
        int mark = Hunk_GetLowMark();
        auto* data = static_cast<unsigned char*>(Hunk_AllocName(c.size, c.name));
        EXPECT_EQ(data, base + mark + 16) << c.name;
        EXPECT_EQ(Hunk_GetLowMark(), mark + c.block) << c.name;
        auto* header = reinterpret_cast<HunkHeader*>(base + mark);
        EXPECT_EQ(header->sentinel, HUNK_SENTINEL);
        EXPECT_EQ(header->size, c.block);
        EXPECT_EQ(memcmp(header->name, c.stored, 8), 0) << c.name;
        // Covers the rounding as well as the bytes asked for; the arena was filled with 0xcd, so
        // zeros here were written by the allocation.
        EXPECT_TRUE(AllBytes(data, c.block - 16, 0)) << c.name;
    }
    // One HunkHeader back from the data is the block's own header.
    auto* unnamed = static_cast<HunkHeader*>(Hunk_AllocUnnamed(4)) - 1;
    EXPECT_STREQ(unnamed->name, "unknown");
    Hunk_Check();
    EXPECT_EQ(FatalOf([] { Hunk_AllocName(-1, "x"); }), "Hunk_AllocName: bad size: -1");
}

TEST(Hunk, FreeToLowMarkZeroesAndChecksTheMark)
{
    FreshArenas();
    int mark = Hunk_GetLowMark();
    auto* data = static_cast<unsigned char*>(Hunk_AllocName(100, "level"));
    memset(data, 0x5a, 100);
    Hunk_FreeToLowMark(mark);
    EXPECT_EQ(Hunk_GetLowMark(), mark);
    // 100 rounds up to 112, and with the header 128 bytes were given back; the header is cleared
    // too.
    EXPECT_TRUE(AllBytes(data - 16, 128, 0));

    Hunk_AllocName(100, "level");
    int low = Hunk_GetLowMark();
    // One mark above what is in use and one below the start: both are refused and the low end
    // stays put.
    for (int bad : {low + 16, -1}) {
        EXPECT_EQ(FatalOf([&] { Hunk_FreeToLowMark(bad); }), "Hunk_FreeToLowMark: bad mark " + std::to_string(bad));
        EXPECT_EQ(Hunk_GetLowMark(), low);
    }
}

TEST(Hunk, FullHunkIsFatal)
{
    FreshArenas();
    // A multiple of 16, so free_space - 15 rounds up to free_space and the header takes it 16
    // bytes over. 16 less than free_space fits to the byte.
    int free_space = kHeapSize - Hunk_GetLowMark() - Hunk_GetHighMark();
    int low = Hunk_GetLowMark();
    EXPECT_EQ(FatalOf([&] { Hunk_AllocName(free_space - 15, "big"); }),
              "Hunk_AllocName: failed on " + std::to_string(free_space + 16) + " bytes");
    EXPECT_EQ(Hunk_GetLowMark(), low);
    Hunk_AllocName(free_space - 16, "exact");
    // The low end has met the top of the heap, with nothing allocated at the high end.
    EXPECT_EQ(Hunk_GetLowMark(), kHeapSize);
}

TEST(Hunk, CheckFindsTrashedHeaders)
{
    struct Case {
        void (*trash)(HunkHeader* header);
        const char* text;
    };
    // The second case has a size below that of the 16-byte header itself, the third reaches past
    // the end of the heap.
    const Case cases[] = {
        {[](HunkHeader* h) { h->sentinel ^= 1; }, "Hunk_Check: trahsed sentinal"},
        {[](HunkHeader* h) { h->size = 8; }, "Hunk_Check: bad size"},
        {[](HunkHeader* h) { h->size = kHeapSize; }, "Hunk_Check: bad size"},
    };
    for (const Case& c : cases) {
        FreshArenas();
        Hunk_AllocName(32, "first");
        // The middle block is the one trashed, so the check has to get past a good header to find
        // it.
        auto* second = static_cast<HunkHeader*>(Hunk_AllocName(32, "second")) - 1;
        Hunk_AllocName(32, "third");
        // Passing here shows that the later error comes from the trashing alone.
        Hunk_Check();
        c.trash(second);
        EXPECT_EQ(FatalOf(Hunk_Check), c.text);
    }
}

TEST(HunkHigh, TemporaryBlocksReplaceEachOther)
{
    unsigned char* base = FreshArenas();
    // 0 in a fresh arena. The mark counts bytes from the top of the heap downwards.
    int high = Hunk_GetHighMark();
    auto* first = static_cast<unsigned char*>(Hunk_AllocTemporary(1000));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, base + kHeapSize - high - 1024 + 16);  // 1000 -> 1008, and the header
    auto* first_header = reinterpret_cast<HunkHeader*>(first) - 1;
    EXPECT_EQ(first_header->size, 1024);
    EXPECT_STREQ(first_header->name, "temp");
    // The second block lands on the same bytes and has to clear them.
    memset(first, 0x77, 1000);

    auto* second = static_cast<unsigned char*>(Hunk_AllocTemporary(1000));
    EXPECT_EQ(second, first);  // the first was released before the second was made
    EXPECT_TRUE(AllBytes(second, 1000, 0));

    // Any high-end operation ends the temporary block.
    EXPECT_EQ(Hunk_GetHighMark(), high);
    auto* named = static_cast<unsigned char*>(Hunk_HighAllocName(100, "sound"));
    // 100 rounds up to 112, plus the header is 128, measured from the very top since the temporary
    // block is gone.
    EXPECT_EQ(named, base + kHeapSize - 128 + 16);
    EXPECT_EQ(Hunk_GetHighMark(), 128);
}

TEST(HunkHigh, FailedAllocationPrintsAndChangesNothing)
{
    FreshArenas();
    Hunk_AllocTemporary(64);
    int low = Hunk_GetLowMark();
    // The temporary block is not subtracted, because the calls below release it before they look
    // for room.
    int free_space = kHeapSize - low;
    ConsoleCapture capture;
    EXPECT_EQ(Hunk_HighAllocName(free_space, "huge"), nullptr);
    // The header makes it free_space + 16, so even a request for exactly the free space fails.
    EXPECT_EQ(capture.text(), "Hunk_HighAlloc: failed on " + std::to_string(free_space + 16) + " bytes\n");
    EXPECT_EQ(Hunk_GetLowMark(), low);
    // The temporary block stays released although the allocation that ended it failed.
    EXPECT_EQ(Hunk_GetHighMark(), 0);
    capture.clear();
    EXPECT_EQ(Hunk_AllocTemporary(free_space), nullptr);
    EXPECT_TRUE(capture.contains("Hunk_HighAlloc: failed on"));
    // Succeeds only if the two failures took nothing, as it needs every free byte.
    EXPECT_NE(Hunk_HighAllocName(free_space - 16, "fits"), nullptr);
    // A negative size is fatal, unlike one that is merely too large.
    EXPECT_EQ(FatalOf([] { Hunk_HighAllocName(-4, "x"); }), "Hunk_HighAllocName: bad size: -4");
}

TEST(HunkHigh, FreeToHighMarkZeroesAndChecksTheMark)
{
    unsigned char* base = FreshArenas();
    auto* data = static_cast<unsigned char*>(Hunk_HighAllocName(48, "a"));
    // Taken between the two blocks: 48 + 16 = 64, so freeing to it releases b and keeps a.
    int mark = Hunk_GetHighMark();
    auto* more = static_cast<unsigned char*>(Hunk_HighAllocName(48, "b"));
    memset(data, 0x11, 48);
    memset(more, 0x22, 48);
    Hunk_FreeToHighMark(mark);
    EXPECT_EQ(Hunk_GetHighMark(), mark);
    // The 64 bytes of b, header included, lie below those of a because the high end grows
    // downwards.
    EXPECT_TRUE(AllBytes(base + kHeapSize - 128, 64, 0));
    EXPECT_TRUE(AllBytes(data, 48, 0x11));
    for (int bad : {mark + 16, -1})
        EXPECT_EQ(FatalOf([&] { Hunk_FreeToHighMark(bad); }), "Hunk_FreeToHighMark: bad mark " + std::to_string(bad));
}

// ---------------------------------------------------------------------------------------------
// Cache

namespace {

// Room one cache entry takes: the data and its header, rounded up to 16.
int EntrySize(int data) { return (data + CACHE_HEADER_SIZE + 15) & ~15; }

// Fills the low hunk so that exactly `bytes` stay free between the ends.
void LeaveFree(int bytes)
{
    // The last 16 are the filler's own header. `bytes` has to be a multiple of 16, or the filler
    // is rounded up and leaves less.
    int filler = kHeapSize - Hunk_GetLowMark() - Hunk_GetHighMark() - bytes - 16;
    // Ends only this helper, not the test that called it.
    ASSERT_GE(filler, 0);
    Hunk_AllocName(filler, "filler");
}

void Fill(CacheOwner& owner, int size, unsigned char value) { memset(owner.data, value, static_cast<size_t>(size)); }
// False for an entry that was evicted, so a lost entry fails the check instead of being read
// through null.
bool Holds(const CacheOwner& owner, int size, unsigned char value) { return owner.data && AllBytes(owner.data, size, value); }

}  // namespace

TEST(Cache, EvictsTheLeastRecentlyUsedFirst)
{
    FreshArenas();
    constexpr int kData = 1000;
    // Exactly three entries fit, so a fourth has to push one out.
    LeaveFree(3 * EntrySize(kData));
    CacheOwner a{}, b{}, c{}, d{}, e{};
    unsigned char* bottom = nullptr;
    {
        void* data = Cache_Alloc(&a, kData, "a");
        // The lowest address of the cache, kept as a plain pointer because a.data becomes null
        // later on.
        bottom = static_cast<unsigned char*>(data) - CACHE_HEADER_SIZE;
    }
    Cache_Alloc(&b, kData, "b");
    Cache_Alloc(&c, kData, "c");
    Fill(a, kData, 1);
    Fill(b, kData, 2);
    Fill(c, kData, 3);
    // Entries are placed one after the other from the bottom up.
    EXPECT_EQ(static_cast<unsigned char*>(b.data), bottom + EntrySize(kData) + CACHE_HEADER_SIZE);

    EXPECT_EQ(Cache_GetData(&a), a.data);  // a becomes the most recent; b is now the oldest
    // No gap is left, so the oldest entry goes. That is b, thanks to the access to a just before.
    Cache_Alloc(&d, kData, "d");
    EXPECT_EQ(b.data, nullptr);
    EXPECT_TRUE(Holds(a, kData, 1));
    EXPECT_TRUE(Holds(c, kData, 3));
    EXPECT_EQ(static_cast<unsigned char*>(d.data), bottom + EntrySize(kData) + CACHE_HEADER_SIZE);  // into b's gap

    // [a][d][c], c touched last: an entry of two entries' room frees a, then d, and fits below c.
    Cache_GetData(&c);
    // With its header this entry takes precisely the room of two.
    Cache_Alloc(&e, 2 * EntrySize(kData) - CACHE_HEADER_SIZE, "e");
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_TRUE(Holds(c, kData, 3));
    EXPECT_EQ(static_cast<unsigned char*>(e.data), bottom + CACHE_HEADER_SIZE);
    // An evicted entry reads as null; it is up to the owner to load it again.
    EXPECT_EQ(Cache_GetData(&b), nullptr);

    DeveloperScope developer_on(1.0f);
    ConsoleCapture capture;
    Cache_PrintFreeSize();
    EXPECT_EQ(capture.text(), " 0.0 megabyte data cache\n");
}

TEST(Cache, GrowingLowHunkMovesOrDropsEntries)
{
    FreshArenas();
    constexpr int kData = 2000;
    const int entry = EntrySize(kData);
    // Four slots for two entries: the upper two are where covered entries can move.
    LeaveFree(4 * entry);
    CacheOwner a{}, b{};
    Cache_Alloc(&a, kData, "first");
    Cache_Alloc(&b, kData, "second");
    Fill(a, kData, 0xa1);
    Fill(b, kData, 0xb2);
    // Needed for the comparison, since a move rewrites the owner's pointer.
    void* old_a = a.data;

    // The new low block covers a; a moves above b, intact, and its owner follows.
    auto* block = static_cast<unsigned char*>(Hunk_AllocName(entry - 16, "grow"));
    EXPECT_NE(a.data, old_a);
    EXPECT_TRUE(Holds(a, kData, 0xa1));
    EXPECT_TRUE(Holds(b, kData, 0xb2));
    EXPECT_GT(static_cast<unsigned char*>(a.data), static_cast<unsigned char*>(b.data));
    // The block lies where a's bytes were, so it must be cleared after a has been copied out.
    EXPECT_TRUE(AllBytes(block, entry - 16, 0));

    // [grow][b][a][ ]: the next block covers b, which moves to the top.
    Hunk_AllocName(entry - 16, "grow");
    // The room used is the last free slot; a stays where the first move put it.
    EXPECT_TRUE(Holds(b, kData, 0xb2));
    EXPECT_GT(static_cast<unsigned char*>(b.data), static_cast<unsigned char*>(a.data));
    // [grow][grow][a][b]: covering a leaves no room anywhere, so a is dropped.
    Hunk_AllocName(entry - 16, "grow");
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(Cache_GetData(&a), nullptr);
    // Dropping a must not disturb b, which lies just above it.
    EXPECT_TRUE(Holds(b, kData, 0xb2));
    Hunk_Check();
}

TEST(Cache, MovedEntriesNeverLandInsideTheGrowingBlock)
{
    FreshArenas();
    constexpr int kData = 1000;
    const int entry = EntrySize(kData);
    LeaveFree(6 * entry);
    CacheOwner a{}, gap{}, c{};
    Cache_Alloc(&a, kData, "a");
    // Two entries' room including the header; freeing it leaves a hole that c keeps apart from the
    // free top.
    Cache_Alloc(&gap, 2 * entry - CACHE_HEADER_SIZE, "gap");
    Cache_Alloc(&c, kData, "c");
    Cache_Free(&gap);  // [a][ two entries free ][c][ two entries free ]
    Fill(a, kData, 0x1a);
    Fill(c, kData, 0x1c);

    // The low end grows over a and half of the gap behind it. The gap's remaining room still holds
    // a: a goes there, above the new block, and neither overwrites the other.
    int grow = entry + entry / 2;
    // Already a multiple of 16, so the hunk adds no rounding and the block ends exactly at
    // block_end.
    grow &= ~15;
    auto* block = static_cast<unsigned char*>(Hunk_AllocName(grow - 16, "grow"));
    // From the data back over the 16-byte header, then on by the whole block.
    unsigned char* block_end = block - 16 + grow;
    ASSERT_TRUE(a.data);
    // Measured from a's header, the first byte the entry owns.
    EXPECT_GE(static_cast<unsigned char*>(a.data) - CACHE_HEADER_SIZE, block_end);
    // Below c shows that the gap was used, not the free room at the top.
    EXPECT_LT(static_cast<unsigned char*>(a.data), static_cast<unsigned char*>(c.data));
    // Writes the whole new block before the contents are looked at: any overlap would spoil a.
    memset(block, 0xee, static_cast<size_t>(grow - 16));
    EXPECT_TRUE(Holds(a, kData, 0x1a));
    EXPECT_TRUE(Holds(c, kData, 0x1c));
}

TEST(Cache, GrowingHighHunkMovesOrDropsEntries)
{
    FreshArenas();
    constexpr int kData = 1000;
    const int entry = EntrySize(kData);
    LeaveFree(6 * entry);
    CacheOwner a{}, gap{}, c{}, d{};
    Cache_Alloc(&a, kData, "a");
    Cache_Alloc(&gap, 2 * entry - CACHE_HEADER_SIZE, "gap");
    Cache_Alloc(&c, kData, "c");
    // Together with gap this fills all six slots, so each entry's place is known.
    Cache_Alloc(&d, 2 * entry - CACHE_HEADER_SIZE, "d");
    Cache_Free(&gap);
    // c keeps its place in the fourth slot, since freeing its neighbours does not move it.
    Cache_Free(&d);  // [a][ 2 free ][c][ 2 free ]
    Fill(a, kData, 0x2a);
    Fill(c, kData, 0x2c);

    // The high end takes the top three entries' room: c moves down into the gap behind a.
    auto* block = static_cast<unsigned char*>(Hunk_HighAllocName(3 * entry - 16, "sound"));
    // c could also have been dropped, so stop before its address is used.
    ASSERT_TRUE(c.data);
    EXPECT_EQ(static_cast<unsigned char*>(c.data), static_cast<unsigned char*>(a.data) + entry);
    // The end of c's data against the start of the high block's header.
    EXPECT_LE(static_cast<unsigned char*>(c.data) + kData, block - 16);
    EXPECT_TRUE(Holds(c, kData, 0x2c));
    EXPECT_TRUE(Holds(a, kData, 0x2a));
}

TEST(Cache, EntriesMovedDownNeverLandInsideTheHighBlock)
{
    FreshArenas();
    constexpr int kData = 1000;
    const int entry = EntrySize(kData);
    // Four slots, all taken, so the only room after the free below is the gap itself.
    LeaveFree(4 * entry);
    CacheOwner a{}, b{}, gap{}, c{};
    Cache_Alloc(&a, kData, "a");
    Cache_Alloc(&b, kData, "b");
    Cache_Alloc(&gap, kData, "gap");
    Cache_Alloc(&c, kData, "c");
    Cache_Free(&gap);  // [a][b][ free ][c]
    Fill(a, kData, 0x3a);
    Fill(b, kData, 0x3b);

    // The high block covers c and half of the gap: the gap's rest is too small, so c is dropped
    // rather than put where the high block now lies.
    int grow = (entry + entry / 2) & ~15;
    auto* block = static_cast<unsigned char*>(Hunk_HighAllocName(grow - 16, "sound"));
    // One and a half entries from the top leave half an entry of the gap, and c needs a whole one.
    EXPECT_EQ(c.data, nullptr);
    // Overwrites the high block's room to show that a and b lie clear of it.
    memset(block, 0xee, static_cast<size_t>(grow - 16));
    EXPECT_TRUE(Holds(a, kData, 0x3a));
    EXPECT_TRUE(Holds(b, kData, 0x3b));
}

TEST(Cache, FlushEmptiesEverything)
{
    FreshArenas();
    CacheOwner owners[5] = {};
    for (CacheOwner& owner : owners) Cache_Alloc(&owner, 300, "entry");
    // Saved now, since the flush sets the owner's pointer to null.
    void* first = owners[0].data;
    // Leaves a gap in the middle and an owner that is already empty when the flush comes.
    Cache_Free(&owners[2]);
    Cmd_ExecuteLine("flush", CMD_SOURCE_LOCAL);
    for (CacheOwner& owner : owners) EXPECT_EQ(owner.data, nullptr);
    CacheOwner fresh{};
    EXPECT_EQ(Cache_Alloc(&fresh, 300, "again"), first);  // an empty cache starts at the bottom again
}

TEST(Cache, Errors)
{
    FreshArenas();
    // Static, so that the lambdas can use them without a capture.
    static CacheOwner owner{}, other{};
    // Statics keep their values if the test runs again in one process, while the arena is new each
    // time.
    owner = other = {};
    Cache_Alloc(&owner, 64, "x");
    EXPECT_EQ(FatalOf([] { Cache_Alloc(&owner, 64, "x"); }), "Cache_Alloc: allready allocated");
    Cache_Free(&owner);
    EXPECT_EQ(FatalOf([] { Cache_Free(&owner); }), "Cache_Free: not allocated");
    EXPECT_EQ(FatalOf([] { Cache_Alloc(&owner, 0, "x"); }), "Cache_Alloc: size 0");
    EXPECT_EQ(FatalOf([] { Cache_Alloc(&owner, -3, "x"); }), "Cache_Alloc: size -3");
    int free_space = kHeapSize - Hunk_GetLowMark() - Hunk_GetHighMark();
    // The free space as data size plus the entry's header is more than there is, even with the
    // cache empty.
    EXPECT_EQ(FatalOf([&] { Cache_Alloc(&owner, free_space, "x"); }),
              "Cache_TryAlloc: " + std::to_string(EntrySize(free_space)) + " is greater then free hunk");
    // Bigger than the whole heap: the entries in the way are freed and the placement says why.
    Cache_Alloc(&owner, 64, "x");
    EXPECT_EQ(FatalOf([] { Cache_Alloc(&other, kHeapSize, "x"); }),
              "Cache_TryAlloc: " + std::to_string(EntrySize(kHeapSize)) + " is greater then free hunk");
    // Entries are evicted before the allocation gives up, so the failed call still costs this
    // owner its data.
    EXPECT_EQ(owner.data, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Sizes near the int limit, and the zone option

TEST(ArenaLimits, HugeSizesFailWithTheArenaTexts)
{
    FreshArenas();
    int low = Hunk_GetLowMark();
    // INT_MAX - 8 rounds up to 2147483648, and the header makes 2147483664. That is past the int
    // range, so the sum has to be formed in a wider type for the text to be right.
    EXPECT_EQ(FatalOf([] { Hunk_AllocName(INT_MAX - 8, "huge"); }), "Hunk_AllocName: failed on 2147483664 bytes");
    // INT_MAX rounds up to the same multiple of 16, hence the same number.
    EXPECT_EQ(FatalOf([] { Hunk_AllocName(INT_MAX, "huge"); }), "Hunk_AllocName: failed on 2147483664 bytes");
    EXPECT_EQ(Hunk_GetLowMark(), low);
    {
        ConsoleCapture capture;
        EXPECT_EQ(Hunk_HighAllocName(INT_MAX, "huge"), nullptr);
        EXPECT_EQ(Hunk_AllocTemporary(INT_MAX), nullptr);
        EXPECT_EQ(capture.text(), "Hunk_HighAlloc: failed on 2147483664 bytes\nHunk_HighAlloc: failed on 2147483664 bytes\n");
    }
    EXPECT_EQ(Hunk_GetHighMark(), 0);
    Hunk_Check();

    void* small = Z_Malloc(10);
    EXPECT_EQ(FatalOf([] { Z_Malloc(INT_MAX); }), "Z_Malloc: failed on allocation of 2147483647 bytes");
    // The 24-byte header and 4-byte trailer bring this to 2147483648, one more than an int holds.
    // The text still names the size asked for.
    EXPECT_EQ(FatalOf([] { Z_Malloc(INT_MAX - 27); }), "Z_Malloc: failed on allocation of 2147483620 bytes");
    // 24 - 20 + 4 would come to a small positive block size, so the negative request itself has to
    // be refused.
    EXPECT_EQ(Z_TagMalloc(-20, 1), nullptr);
    Z_CheckHeap();
    Z_Free(small);
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{ZONE_DEFAULT_SIZE - 32, 0}}));

    static CacheOwner kept{}, owner{};
    kept = owner = {};
    Cache_Alloc(&kept, 100, "kept");
    memset(kept.data, 0x3c, 100);
    // Adding the header already passes INT_MAX.
    EXPECT_EQ(FatalOf([] { Cache_Alloc(&owner, INT_MAX, "huge"); }), "Cache_Alloc: out of memory");
    // Here the sum is exactly INT_MAX and it is the rounding up to 16 that goes over.
    EXPECT_EQ(FatalOf([] { Cache_Alloc(&owner, INT_MAX - CACHE_HEADER_SIZE, "huge"); }), "Cache_Alloc: out of memory");
    EXPECT_EQ(owner.data, nullptr);
    // These sizes are refused before anything is evicted, unlike the request for kHeapSize in the
    // test above.
    EXPECT_TRUE(Holds(kept, 100, 0x3c));
}

TEST(ArenaLimits, SizeHelpers)
{
    // 65536 * 32767 = 2147418112 still fits in an int.
    const std::pair<long long, long long> products[] = {{0, 5}, {3, 4}, {65536, 32767}, {INT_MAX, 1}};
    for (auto [a, b] : products) EXPECT_EQ(Memory_CheckedMultiply(a, b), std::optional<int>(int(a * b)));
    // 65536 * 32768 is 2^31, one too many. Negative factors are refused, the LLONG_MAX pair would
    // overflow even 64 bits, and 2^40 is out of range before any multiplying.
    const std::pair<long long, long long> refused[] = {{65536, 32768}, {-1, 4}, {4, -1}, {INT_MAX, 2},
                                                       {LLONG_MAX, LLONG_MAX}, {1LL << 40, 1}};
    for (auto [a, b] : refused) EXPECT_EQ(Memory_CheckedMultiply(a, b), std::nullopt) << a << " x " << b;

    EXPECT_EQ(Memory_KilobytesToBytes(1), 1024);
    // The largest count that fits: 2097151 * 1024 = 2147482624, while one more kilobyte gives
    // 2^31.
    EXPECT_EQ(Memory_KilobytesToBytes(2097151), 2097151 * 1024);
    for (int bad : {0, -5, 2097152, INT_MAX}) EXPECT_EQ(Memory_KilobytesToBytes(bad), std::nullopt) << bad;
}

TEST(ArenaLimits, ZoneOption)
{
    FreshArenas({"", "-zone", "64"});
    // The option counts kilobytes: 64 * 1024 = 65536, zone header included.
    EXPECT_EQ(Z_MainZone->size, 65536);
    EXPECT_EQ(ZoneBlocks(), (std::vector<BlockView>{{65536 - 32, 0}}));
    // The zone is itself a named hunk block, so a hunk header lies in front of it.
    auto* zone_header = reinterpret_cast<HunkHeader*>(Z_MainZone) - 1;
    EXPECT_STREQ(zone_header->name, "zone");

    // The last size is valid as a number, so it passes the option check and fails only in the
    // hunk: 4096 * 1024 + 16 = 4194320.
    const std::pair<std::vector<const char*>, std::string> fatal[] = {
        {{"", "-zone"}, "Memory_Init: you must specify a size in KB after -zone"},
        {{"", "-dedicated", "-zone"}, "Memory_Init: you must specify a size in KB after -zone"},
        {{"", "-zone", "-5"}, "Memory_Init: bad -zone size -5"},
        {{"", "-zone", "0"}, "Memory_Init: bad -zone size 0"},
        {{"", "-zone", "many"}, "Memory_Init: bad -zone size many"},
        {{"", "-zone", "4194304"}, "Memory_Init: bad -zone size 4194304"},  // 4 GiB
        {{"", "-zone", "4096"}, "Hunk_AllocName: failed on 4194320 bytes"},  // more than the heap
    };
    // Laying out the arena is the action here, because the option is read inside Memory_Init.
    for (const auto& [args, text] : fatal) EXPECT_EQ(FatalOf([&] { FreshArenas(args); }), text);
}
