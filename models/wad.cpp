#include "models/wad.h"

#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "models/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Wad_Long(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int32_t Wad_SignedLong(const uint8_t* p) { return static_cast<int32_t>(Wad_Long(p)); }

void Wad_StoreLong(uint8_t* p, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// gfx.wad, whole in the hunk.
uint8_t* wad_base = nullptr;
// An aligned copy of the directory: the file may place it at any offset.
std::vector<WadLumpEntry> wad_lumps;

// A WAD3 archive: in use while any slot of the index refers to it. Its file is open while the
// archive is in use, except that only the newest archives keep theirs open (below); the file
// of another is opened again when one of its textures is read.
struct TextureArchive {
    std::string name;
    FILE* stream = nullptr;
    long base = 0;  // where the archive starts inside its file (a pack keeps it at an offset)
    long length = 0;  // the archive's size: no lump reaches past it
    int slots = 0;
    int level = 0;  // the level that last entered it
    bool InUse() const { return stream || slots > 0; }
};

struct TextureLumpSlot {
    char name[16];
    int archive;  // index into texture_archives
    int32_t filepos;
    int32_t disksize;
};

std::vector<TextureArchive> texture_archives;
std::vector<TextureLumpSlot> texture_slots;  // the used slots, in index order
int texture_level = 0;

// Every level may name archives of its own and the index keeps their lumps for good, so over a
// long run their files would use up what the process may open (1,024 on many systems), and
// maps, saves and every later archive would then fail to open. The files of the archives
// entered longest ago are closed beyond this many; the one given is kept open.
constexpr int kMaxOpenTextureArchives = 64;

void CloseOldestArchives(int keep)
{
    for (;;) {
        int open = 0, oldest = -1;
        for (int i = 0; i < static_cast<int>(texture_archives.size()); ++i) {
            const TextureArchive& a = texture_archives[static_cast<size_t>(i)];
            if (!a.stream) continue;
            ++open;
            if (i != keep && (oldest < 0 || a.level < texture_archives[static_cast<size_t>(oldest)].level)) oldest = i;
        }
        if (open <= kMaxOpenTextureArchives || oldest < 0) return;
        fclose(texture_archives[static_cast<size_t>(oldest)].stream);
        texture_archives[static_cast<size_t>(oldest)].stream = nullptr;
    }
}

// Opens again the file of an archive in use whose file was closed; false when it is gone or is
// no longer the archive the index read.
bool ReopenArchive(TextureArchive& archive)
{
    if (archive.stream) return true;
    FILE* stream = nullptr;
    const int found = COM_OpenFileStream(archive.name.c_str(), &stream);
    if (found < 0 || !stream) return false;
    if (found != archive.length) {
        fclose(stream);
        return false;
    }
    archive.stream = stream;
    archive.base = ftell(stream);
    return true;
}

// A full index gives back the slots of archives that only past levels entered, so that a long
// run of levels with archives of their own still finds each level's textures. False when
// there were none.
bool GiveBackPastArchives()
{
    const size_t before = texture_slots.size();
    std::erase_if(texture_slots, [](const TextureLumpSlot& slot) {
        TextureArchive& archive = texture_archives[static_cast<size_t>(slot.archive)];
        if (archive.level == texture_level) return false;
        --archive.slots;
        return true;
    });
    return texture_slots.size() < before;
}

}  // namespace

void W_CleanLumpName(const char* in, char out[16])
{
    int i = 0;
    for (; i < 16 && in[i]; ++i) {
        char c = in[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        out[i] = c;
    }
    for (; i < 16; ++i) out[i] = 0;
}

void W_LoadWadFile(const char* path)
{
    uint8_t* base = static_cast<uint8_t*>(COM_LoadFileToHunk(path));
    if (!base) System_Error("W_LoadWadFile: couldn't load %s", path);
    const long long length = COM_LastFileSize;
    if (length < 12 || memcmp(base, "WAD2", 4) != 0) System_Error("Wad file %s doesn't have WAD2 id\n", path);

    const int32_t numlumps = Wad_SignedLong(base + 4);
    const int32_t infotableofs = Wad_SignedLong(base + 8);
    if (numlumps < 0 || infotableofs < 12 ||
        static_cast<long long>(infotableofs) + static_cast<long long>(numlumps) * 32 > length)
        System_Error("Wad file %s is damaged (lump %s)", path, "directory");

    std::vector<WadLumpEntry> lumps(static_cast<size_t>(numlumps));
    for (int i = 0; i < numlumps; ++i) {
        const uint8_t* entry = base + infotableofs + static_cast<long long>(i) * 32;
        WadLumpEntry& lump = lumps[static_cast<size_t>(i)];
        char clean[16];
        W_CleanLumpName(reinterpret_cast<const char*>(entry + 16), clean);
        memcpy(lump.name, clean, 16);
        lump.type = static_cast<char>(entry[12]);
        lump.compression = static_cast<char>(entry[13]);
        char shown[17] = {};
        memcpy(shown, clean, 16);
        const int32_t filepos = Wad_SignedLong(entry);
        const int32_t disksize = Wad_SignedLong(entry + 4);
        if (filepos < 0 || disksize < 0 || static_cast<long long>(filepos) + disksize > length)
            System_Error("Wad file %s is damaged (lump %s)", path, shown);
        if (lump.type == 'B') {
            const int32_t width = disksize >= 8 ? Wad_SignedLong(base + filepos) : -1;
            const int32_t height = disksize >= 8 ? Wad_SignedLong(base + filepos + 4) : -1;
            if (width < 0 || height < 0 || 8 + static_cast<long long>(width) * height > disksize)
                System_Error("Wad file %s is damaged (lump %s)", path, shown);
            Wad_StoreLong(base + filepos, width);
            Wad_StoreLong(base + filepos + 4, height);
        }
        lump.filepos = filepos;
        lump.disksize = disksize;
        lump.size = Wad_SignedLong(entry + 8);
    }
    wad_base = base;
    wad_lumps = std::move(lumps);
}

WadLumpEntry* W_GetLumpinfo(const char* name)
{
    char clean[16];
    W_CleanLumpName(name, clean);
    for (WadLumpEntry& lump : wad_lumps) {
        if (strncmp(clean, lump.name, 16) == 0) return &lump;
    }
    System_Error("W_GetLumpinfo: %s not found", name);
}

void* W_GetLumpData(const char* name)
{
    WadLumpEntry* lump = W_GetLumpinfo(name);
    return wad_base + lump->filepos;
}

void W_LoadTextureWadFile(const char* path, int report)
{
    // One open file per archive, however many maps name it: a second map re-enters its lumps
    // from the file already open.
    int archive = -1;
    for (size_t i = 0; i < texture_archives.size(); ++i) {
        if (texture_archives[i].InUse() && texture_archives[i].name == path && ReopenArchive(texture_archives[i])) {
            archive = static_cast<int>(i);
            break;
        }
    }
    FILE* stream = nullptr;
    long base = 0;
    long length = 0;
    if (archive >= 0) {
        stream = texture_archives[static_cast<size_t>(archive)].stream;
        base = texture_archives[static_cast<size_t>(archive)].base;
        length = texture_archives[static_cast<size_t>(archive)].length;
        fseek(stream, base, SEEK_SET);
    } else {
        const int found = COM_OpenFileStream(path, &stream);
        if (found < 0 || !stream) {
            if (report) Console_Printf("W_LoadTextureWadFile: couldn't find %s\n", path);
            return;
        }
        base = ftell(stream);
        length = found;
    }
    const bool reused = archive >= 0;
    auto give_up = [&]() {
        if (!reused) fclose(stream);
    };

    uint8_t header[12];
    if (fread(header, 1, 12, stream) != 12) {
        Console_Printf("W_LoadTextureWadFile: unable to read wad header");
        give_up();
        return;
    }
    if (memcmp(header, "WAD3", 4) != 0)
        Console_Printf("W_LoadTextureWadFile: Wad file %s doesn't have WAD3 id\n", path);
    const int32_t numlumps = Wad_SignedLong(header + 4);
    const int32_t infotableofs = Wad_SignedLong(header + 8);
    if (numlumps < 1 || numlumps > W_MaxTextureLumps) {
        Console_Printf("W_LoadTextureWadFile: invalid number of lumps (%i)\n", numlumps);
        give_up();
        return;
    }
    if (infotableofs < 0 || infotableofs > length || fseek(stream, base + infotableofs, SEEK_SET) != 0) {
        Console_Printf("W_LoadTextureWadFile: unable to seek to lump table");
        give_up();
        return;
    }
    // The system heap: the temporary hunk block may still hold the map being loaded.
    if (static_cast<long long>(numlumps) * 32 > length - infotableofs) {
        Console_Printf("W_LoadTextureWadFile: unable to read lump table");
        give_up();
        return;
    }
    std::vector<uint8_t> table(static_cast<size_t>(numlumps) * 32);
    if (fread(table.data(), 1, table.size(), stream) != table.size()) {
        Console_Printf("W_LoadTextureWadFile: unable to read lump table");
        give_up();
        return;
    }

    if (!reused) {
        for (size_t i = 0; i < texture_archives.size() && archive < 0; ++i) {
            if (!texture_archives[i].InUse()) archive = static_cast<int>(i);
        }
        if (archive < 0) {
            archive = static_cast<int>(texture_archives.size());
            texture_archives.emplace_back();
        }
        TextureArchive& entry = texture_archives[static_cast<size_t>(archive)];
        entry.name = path;
        entry.stream = stream;
        entry.base = base;
        entry.length = length;
        entry.slots = 0;
    }
    texture_archives[static_cast<size_t>(archive)].level = texture_level;

    for (int i = 0; i < numlumps; ++i) {
        const uint8_t* raw = table.data() + static_cast<size_t>(i) * 32;
        char clean[16];
        W_CleanLumpName(reinterpret_cast<const char*>(raw + 16), clean);
        // A nameless lump would fill a slot that still reads as empty: no name finds it.
        if (!clean[0]) continue;
        TextureLumpSlot* slot = nullptr;
        for (TextureLumpSlot& existing : texture_slots) {
            if (strncmp(existing.name, clean, 16) == 0) {
                slot = &existing;
                break;
            }
        }
        if (slot) {
            // The counts are settled after the loop, so an archive never closes under its own entry.
            --texture_archives[static_cast<size_t>(slot->archive)].slots;
        } else {
            if (texture_slots.size() >= static_cast<size_t>(W_MaxTextureLumps) && !GiveBackPastArchives()) break;
            texture_slots.emplace_back();
            slot = &texture_slots.back();
        }
        memcpy(slot->name, clean, 16);
        slot->archive = archive;
        slot->filepos = Wad_SignedLong(raw);
        slot->disksize = Wad_SignedLong(raw + 4);
        ++texture_archives[static_cast<size_t>(archive)].slots;
    }
    // Archives whose every lump was replaced are closed.
    for (TextureArchive& a : texture_archives) {
        if (a.stream && a.slots <= 0) {
            fclose(a.stream);
            a.stream = nullptr;
            a.slots = 0;
        }
    }
    CloseOldestArchives(archive);
}

unsigned char* W_ConvertMiptex(const uint8_t* lump, size_t length)
{
    if (length < 40) return nullptr;
    const int32_t width = Wad_SignedLong(lump + 16);
    const int32_t height = Wad_SignedLong(lump + 20);
    const int32_t offset = Wad_SignedLong(lump + 24);
    if (width <= 0 || height <= 0 || width > Image_MaxDimension || height > Image_MaxDimension || offset < 0)
        return nullptr;
    const long long pixels = static_cast<long long>(width) * height;
    const long long palette = offset + pixels * 85 / 64 + 2;
    if (offset + pixels > static_cast<long long>(length) || palette + 768 > static_cast<long long>(length))
        return nullptr;

    const bool fence = lump[0] == '{';
    auto* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(pixels) * 4));
    if (!out) return nullptr;
    const uint8_t* source = lump + offset;
    const uint8_t* colours = lump + palette;
    for (long long i = 0; i < pixels; ++i) {
        const uint8_t index = source[i];
        unsigned char* p = out + i * 4;
        if (fence && index == 255) {
            p[0] = p[1] = p[2] = p[3] = 0;
        } else {
            p[0] = colours[index * 3];
            p[1] = colours[index * 3 + 1];
            p[2] = colours[index * 3 + 2];
            p[3] = 255;
        }
    }
    Image_LastWidth = width;
    Image_LastHeight = height;
    return out;
}

unsigned char* W_GetTexture(const char* name)
{
    char clean[16];
    W_CleanLumpName(name, clean);
    for (const TextureLumpSlot& slot : texture_slots) {
        if (strncmp(slot.name, clean, 16) != 0) continue;
        TextureArchive& archive = texture_archives[static_cast<size_t>(slot.archive)];
        // A directory may claim any size: only what the archive holds is ever allocated.
        const bool inside = slot.filepos >= 0 && slot.disksize > 0 &&
                            static_cast<long long>(slot.filepos) + slot.disksize <= archive.length;
        std::vector<uint8_t> lump(inside ? static_cast<size_t>(slot.disksize) : 0);
        unsigned char* image = nullptr;
        if (inside && ReopenArchive(archive)) CloseOldestArchives(slot.archive);
        if (inside && archive.stream &&
            fseek(archive.stream, archive.base + slot.filepos, SEEK_SET) == 0 &&
            fread(lump.data(), 1, lump.size(), archive.stream) == lump.size()) {
            image = W_ConvertMiptex(lump.data(), lump.size());
        }
        if (!image) Console_Printf("W_GetTexture: corrupt WAD3 file");
        return image;
    }
    Image_LastWidth = 0;
    Image_LastHeight = 0;
    return nullptr;
}

void W_Reset()
{
    wad_base = nullptr;
    wad_lumps.clear();
    for (TextureArchive& archive : texture_archives) {
        if (archive.stream) fclose(archive.stream);
    }
    texture_archives.clear();
    texture_slots.clear();
    texture_level = 0;
}

void W_BeginLevel() { ++texture_level; }
