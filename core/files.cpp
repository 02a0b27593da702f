// The file system: one search path of folders and pack files, newest first.
//
// Names reach COM_FindFile from maps, game programs and servers, so every name passes the
// shared relative-path check before it is joined to a folder, and '\' is read as '/'.
// Pack names match exactly; folder names match exactly first and then, one path component
// at a time, ignoring case, so data made on case-blind systems still loads.
#include "core/files.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/fileio.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The default text lasts only until the first COM_PushGameDirectory, which sets the variable to
// the full path of the folder it adds. It has no flags, so it is not an archived variable.
Cvar gamedir = Cvar_Declare("gamedir", "kv1");

// Head of a linked list, searched from here on, so the entry pushed last wins. Each entry is
// either a folder (`filename`) or a pack (`pack` not null).
SearchPath* COM_SearchList = nullptr;
// The folder pushed last, which is where COM_WriteFile puts its files.
char COM_GameDirectory[512];
// Holds the text given after "-game", or is empty without that option.
char COM_GameName[256];
// Empty means no cache folder, and COM_FindFile then opens files where it found them.
char COM_CacheDirectory[512];
// Size of the file COM_FindFile found last, or -1 when the last search failed.
int COM_LastFileSize = -1;

// The loading disc is the renderer's; it installs its drawing here. Until then nothing shows.
static void (*show_disc)() = nullptr;

// LoadFile calls the hook just before it reads a file's data. Null turns the drawing off again.
void COM_SetDiscHook(void (*draw)()) { show_disc = draw; }

namespace {

constexpr int PATH_SIZE = 512;  // paths hold at most 511 characters
// The header is the four letters "PACK", then the directory's offset and its length in bytes, each
// a 4-byte little-endian number.
constexpr int PACK_HEADER_SIZE = 12;
// An entry is a 56-byte name followed by the file's position and its length, 4 bytes each.
constexpr int PACK_ENTRY_SIZE = 64;
constexpr int PACK_NAME_SIZE = 56;

// Set by "-proghack": COM_FindFile then passes over the newest search entry when it looks for
// progs.dat.
bool prog_hack = false;
char base_directory[PATH_SIZE];

// Put together byte by byte, so the result does not depend on the machine's byte order or on
// alignment: 10 01 00 00 (hex) gives 0x110, or 272. The shifts are done unsigned, so a set top bit
// is no overflow.
int32_t ReadLittleLong(const unsigned char* bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

// The destination must be a buffer of PATH_SIZE bytes, as the size is not passed. False means the
// text did not fit.
bool CopyPath(char* destination, const char* source)
{
    return COM_CopyStringChecked(destination, PATH_SIZE, source) != 0;
}

// snprintf returns the length the whole path needs, so 511 characters pass and 512 or more are
// reported as false instead of using a cut path.
bool JoinPath(char* destination, const char* folder, const char* name)
{
    int written = snprintf(destination, PATH_SIZE, "%s/%s", folder, name);
    return written >= 0 && written < PATH_SIZE;
}

// '\' becomes '/'; false for names that may not be used under a game folder.
bool CleanName(const char* name, char* clean)
{
    // The copy is changed, never the caller's text. The check comes after the slashes are turned,
    // so "..\x" is judged as "../x".
    if (!name || !CopyPath(clean, name)) return false;
    for (char* c = clean; *c; c++) {
        if (*c == '\\') *c = '/';
    }
    return COM_IsSafeRelativePath(clean) != 0;
}

// Folds only A to Z; bytes above 127 must match exactly. The result does not depend on the locale.
bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The path of name inside folder: the exact spelling when it exists, else the first
// spelling (in sorted listing order) that differs only in case, component by component.
bool FindInFolder(const char* folder, const char* name, char* found)
{
    if (!JoinPath(found, folder, name)) return false;
    // The usual case ends here without listing a folder. The slower search below runs only when
    // the exact spelling is missing.
    if (System_FileExists(found) == 1) return true;

    std::vector<std::string> parts;
    // Splits the name at each '/'. Empty pieces are dropped, so "maps//a.bsp" gives "maps" and
    // "a.bsp".
    for (const char* p = name; *p;) {
        const char* slash = strchr(p, '/');
        size_t length = slash ? static_cast<size_t>(slash - p) : strlen(p);
        if (length) parts.emplace_back(p, length);
        p += length;
        if (*p == '/') p++;
    }
    if (parts.empty()) return false;

    // `path` grows by one component a turn. For "Maps/Start.bsp" the folder is listed for a
    // directory like "Maps", and what is found, say "maps", is then searched for a file like
    // "Start.bsp".
    std::string path = folder;
    for (size_t i = 0; i < parts.size(); i++) {
        bool last = i + 1 == parts.size();
        std::string exact = path + "/" + parts[i];
        // The exact spelling is preferred at each level too. Every component but the last must be
        // a directory, and the last must be a regular file.
        if (last ? Platform_IsRegularFile(exact.c_str()) : Platform_IsDirectory(exact.c_str())) {
            path = exact;
            continue;
        }
        PlatformListKind kind = last ? PlatformListKind::Files : PlatformListKind::Directories;
        bool matched = false;
        for (const std::string& entry : Platform_ListDirectory(path.c_str(), nullptr, kind)) {
            if (SameIgnoringCase(entry, parts[i])) {
                // The spelling on disk is taken over, not the one asked for. The first match is
                // final: if the rest of the name is missing below it, another directory differing
                // only in case is not tried.
                path += "/" + entry;
                matched = true;
                break;
            }
        }
        if (!matched) return false;
    }
    // `found` still holds the exact path that failed above, so callers may use it only when this
    // function returns true.
    if (!CopyPath(found, path.c_str())) return false;
    return System_FileExists(found) == 1;
}

// Compares the full name with case, and the first of two equal entries wins. The pointer goes into
// the pack's own table and lasts as long as the pack.
const PackEntry* FindInPack(const PackFile* pack, const char* name)
{
    for (int i = 0; i < pack->numfiles; i++) {
        if (!strcmp(pack->files[i].name, name)) return &pack->files[i];
    }
    return nullptr;
}

// Entries live on the hunk and are not freed singly. PushFolder never sets `pack`, and readers
// take a null `pack` for a folder, so this relies on the hunk memory being zeroed.
SearchPath* NewSearchPath()
{
    return static_cast<SearchPath*>(Hunk_AllocUnnamed(sizeof(SearchPath)));
}

void PushFolder(const char* folder)
{
    SearchPath* search = NewSearchPath();
    // Checked before the entry is linked, so a path that is too long never gets into the list.
    if (!CopyPath(search->filename, folder)) System_Error("Path too long: %s", folder);
    search->next = COM_SearchList;
    COM_SearchList = search;
}

void PushPack(PackFile* pack)
{
    SearchPath* search = NewSearchPath();
    search->pack = pack;
    search->next = COM_SearchList;
    COM_SearchList = search;
}

// Every "*.<extension>" in the folder, in sorted order; the first that fails to open ends it.
void PushPacksOf(const char* folder, const char* extension)
{
    std::string pattern = std::string("*.") + extension;
    // Each pack is pushed in front of the one before, so with pak0.pak and pak1.pak the second is
    // searched first.
    for (const std::string& entry : Platform_ListDirectory(folder, pattern.c_str(), PlatformListKind::Files)) {
        // Files whose names start with a dot are passed over without ending the series.
        if (entry[0] == '.') continue;
        char path[PATH_SIZE];
        if (!JoinPath(path, folder, entry.c_str())) break;
        // Null comes back only for a file that cannot be opened. A file that opens but is no valid
        // pack is a fatal error inside COM_OpenPackFile.
        PackFile* pack = COM_OpenPackFile(path);
        if (!pack) break;
        PushPack(pack);
    }
}

// "-path" decides by the text after the last '.' of the last path component, so folders
// with dots in their names and "./x.pak" are read correctly.
bool NamesPack(const char* path)
{
    const char* file = COM_FileNameOfPath(path);
    const char* dot = strrchr(file, '.');
    // The ending must be exactly "pak", so "x.PAK" or "x.upak" given to "-path" is added as a
    // folder.
    return dot && !strcmp(dot + 1, "pak");
}

const char* ArgumentAfter(const char* option)
{
    int i = COM_FindParameter(option);
    // Index 0 means the option was not given. An option that is the last argument has nothing
    // after it and also gives null.
    if (i && i < COM_ArgCount - 1) return COM_ArgValues[i + 1];
    return nullptr;
}

// Closes the file of each pack and forgets the list. The entries themselves stay on the hunk, so
// the loop can still follow `next` after closing a handle.
void DropSearchPath()
{
    for (SearchPath* search = COM_SearchList; search; search = search->next) {
        if (search->pack) System_FileClose(search->pack->handle);
    }
    COM_SearchList = nullptr;
}

// Tells a pack's shared handle from one opened for a single file, so that COM_CloseFileHandle
// knows which it may close.
bool HandleBelongsToPack(int handle)
{
    for (SearchPath* search = COM_SearchList; search; search = search->next) {
        if (search->pack && search->pack->handle == handle) return true;
    }
    return false;
}

// The copy of a folder file under the cache directory. Only the part of the found path that
// is a plain relative path is mirrored, so the copy always lands inside the cache folder.
bool CachePathOf(const char* found, char* cache_path)
{
    const char* rest = found;
    // Drops a drive like "C:" and, below, the leading slashes: "C:/games/kv1/a.bsp" is mirrored as
    // "games/kv1/a.bsp" under the cache folder.
    if (rest[0] && rest[1] == ':') rest += 2;
    while (*rest == '/') rest++;
    // What is left must pass the same check as any file name. If it does not, the file is used
    // without a cached copy.
    if (!COM_IsSafeRelativePath(rest)) return false;
    return JoinPath(cache_path, COM_CacheDirectory, rest);
}

// The one loader behind all the COM_LoadFile functions: it finds the file, gets memory from the
// place `target` names, reads the whole file and puts a zero after it. Null means the file was not
// found, was too large or could not be read in full; a bad target or lack of memory is fatal.
unsigned char* LoadFile(const char* name, int target, CacheOwner* owner, unsigned char* buffer, int size)
{
    int handle = -1;
    int length = COM_OpenFileHandle(name, &handle);
    if (length < 0) return nullptr;
    // One byte more than the length is needed below, and INT_MAX + 1 would overflow.
    if (length > INT_MAX - 1) {
        COM_CloseFileHandle(handle);
        Console_Printf("COM_LoadFile: %s is too large\n", name);
        return nullptr;
    }

    char base[256];
    if (!COM_ExtractBaseNameBounded(name, base, sizeof(base))) COM_CopyString(base, "?model?");
    // The base name only labels the hunk or cache block and is cut to 31 characters here.
    base[31] = 0;

    // The extra byte holds the closing zero, so a text file can be read as a string.
    int room = length + 1;
    // Taken before the allocation, so that going back to this mark after a short read releases the
    // block.
    int low_mark = Hunk_GetLowMark();
    unsigned char* data = nullptr;
    switch (target) {
    case LOAD_ZONE: data = static_cast<unsigned char*>(Z_Malloc(room)); break;
    case LOAD_HUNK: data = static_cast<unsigned char*>(Hunk_AllocName(room, base)); break;
    case LOAD_TEMP: data = static_cast<unsigned char*>(Hunk_AllocTemporary(room)); break;
    case LOAD_CACHE:
        if (!owner) {
            // The handle is closed before the fatal error because that error may be caught, and
            // the file would then stay open.
            COM_CloseFileHandle(handle);
            System_Error("COM_LoadFile: bad usehunk");
        }
        data = static_cast<unsigned char*>(Cache_Alloc(owner, room, base));
        break;
    case LOAD_BUFFER:
        // The closing zero counts: a file of 100 bytes needs a buffer of 101. When it is too small
        // or null, temporary hunk memory is used, so callers must work with the returned pointer
        // and not with their buffer.
        if (buffer && size >= room) {
            data = buffer;
        } else {
            target = LOAD_TEMP;
            data = static_cast<unsigned char*>(Hunk_AllocTemporary(room));
        }
        break;
    default:
        COM_CloseFileHandle(handle);
        System_Error("COM_LoadFile: bad usehunk");
    }
    if (!data) {
        COM_CloseFileHandle(handle);
        System_Error("COM_LoadFile: not enough space for %s", name);
    }

    // Written before the read, which fills only the bytes in front of it.
    data[length] = 0;
    if (show_disc) show_disc();
    // The length from the search is the limit. In a pack the handle's file goes on with other
    // entries' data, so reading to the end of the file would be wrong.
    int got = System_FileRead(handle, data, length);
    COM_CloseFileHandle(handle);
    if (got == length) return data;

    // A file that shrank under us, or a pack cut short: nothing partial is handed out.
    Console_Printf("COM_LoadFile: short read on %s\n", name);
    // Gives the memory back the way it was taken. Temporary memory and the caller's buffer need
    // nothing here.
    switch (target) {
    case LOAD_ZONE: Z_Free(data); break;
    case LOAD_HUNK: Hunk_FreeToLowMark(low_mark); break;
    case LOAD_CACHE: Cache_Free(owner); break;
    default: break;
    }
    return nullptr;
}

}  // namespace

const char* COM_BaseDirectory() { return base_directory; }

// Sets the base folder, then the cache folder, then pushes the game folders from oldest to newest.
// The base must come first because the game folders' paths are built from it.
void COM_InitializeFileSystem()
{
    // Registered here, in start-up order; the guards let tests build the search path again.
    if (!Cvar_Lookup(cmdline.name)) Cvar_RegisterVariable(&cmdline);
    // The game folder's variable is set as the search path is built, so it exists first.
    if (!Cvar_Lookup(gamedir.name)) Cvar_RegisterVariable(&gamedir);
    if (!Cmd_IsCommand("path")) Cmd_AddCommand("path", COM_PrintSearchPath_f);

    // The command line wins over the host's setting, and the current folder "." is the last
    // resort.
    const char* base = ArgumentAfter("-basedir");
    if (!base) base = Host_Parameters.basedir ? Host_Parameters.basedir : ".";
    if (!CopyPath(base_directory, base)) System_Error("Path too long: %s", base);
    size_t length = strlen(base_directory);
    // One closing slash is dropped, as the paths below add their own. The length test keeps a base
    // of "/" from becoming empty.
    if (length > 1 && (base_directory[length - 1] == '/' || base_directory[length - 1] == '\\')) {
        base_directory[length - 1] = 0;
    }

    COM_CacheDirectory[0] = 0;
    const char* cache = ArgumentAfter("-cachedir");
    if (cache) {
        // A word starting with '-' after "-cachedir" means no cache at all, even when the host has
        // set one. The host's folder is used only without the option.
        if (cache[0] == '-') cache = nullptr;
    } else {
        cache = Host_Parameters.cachedir;
    }
    if (cache && !CopyPath(COM_CacheDirectory, cache)) System_Error("Path too long: %s", cache);

    COM_GameName[0] = 0;
    // Later pushes are searched first, so "-game" overrides the folders before it and kv1 supplies
    // what no other has.
    COM_PushGameDirectory(COM_FormatTemp("%s/kv1", base_directory));
    COM_PushGameDirectory(COM_FormatTemp("%s/marvolen", base_directory));
    if (COM_FindParameter("-mesal")) COM_PushGameDirectory(COM_FormatTemp("%s/mesal", base_directory));
    if (COM_FindParameter("-sardonyx")) COM_PushGameDirectory(COM_FormatTemp("%s/sardonyx", base_directory));
    if (const char* game = ArgumentAfter("-game")) {
        if (COM_CopyStringChecked(COM_GameName, sizeof(COM_GameName), game) == 0) {
            System_Error("Path too long: %s", game);
        }
        COM_PushGameDirectory(COM_FormatTemp("%s/%s", base_directory, game));
    }

    if (int i = COM_FindParameter("-path")) {
        // "-path" replaces the whole list built above. COM_GameDirectory is not changed, so files
        // are still written to the folder pushed last.
        DropSearchPath();
        for (i++; i < COM_ArgCount; i++) {
            const char* entry = COM_ArgValues[i];
            // The list ends at the next option or '+' command. Its last entry is pushed last and
            // so is searched first.
            if (!entry || entry[0] == '+' || entry[0] == '-') break;
            if (NamesPack(entry)) {
                PackFile* pack = COM_OpenPackFile(entry);
                // A pack named on the command line must exist, whereas PushPacksOf just stops at
                // one it cannot open.
                if (!pack) System_Error("Couldn't load packfile: %s", entry);
                PushPack(pack);
            } else {
                PushFolder(entry);
            }
        }
    }

    prog_hack = COM_FindParameter("-proghack") != 0;
}

// Closes the packs and clears what the searches use, so that COM_InitializeFileSystem can build
// the path again.
void COM_ShutdownFileSystem()
{
    DropSearchPath();
    COM_GameDirectory[0] = 0;
    COM_GameName[0] = 0;
    COM_CacheDirectory[0] = 0;
    COM_LastFileSize = -1;
    prog_hack = false;
}

void COM_PushGameDirectory(const char* folder)
{
    if (!CopyPath(COM_GameDirectory, folder)) System_Error("Path too long: %s", folder);
    // Needs `gamedir` to be registered already, which COM_InitializeFileSystem does before its
    // first push.
    Cvar_Set("gamedir", COM_GameDirectory);
    // The order sets the priority. The loose folder goes in first, then its .pak files, then its
    // .upak files, so a search tries .upak, .pak and last the loose files.
    PushFolder(COM_GameDirectory);
    PushPacksOf(COM_GameDirectory, "pak");
    PushPacksOf(COM_GameDirectory, "upak");
}

// Reads and checks the whole directory once, so that later lookups can use the entries without
// testing them. Returns null if the file cannot be opened; anything wrong inside it is fatal.
PackFile* COM_OpenPackFile(const char* path)
{
    int handle = -1;
    int file_length = System_FileOpenForRead(path, &handle, FileOwner::FileSystem);
    if (file_length < 0) return nullptr;

    // Every failure below closes the pack first: tests and tools catch the fatal error.
    unsigned char header[PACK_HEADER_SIZE];
    // The read is tested first, so after a short read the unfilled header is not compared.
    if (System_FileRead(handle, header, PACK_HEADER_SIZE) != PACK_HEADER_SIZE || memcmp(header, "PACK", 4)) {
        System_FileClose(handle);
        System_Error("%s is not a packfile", path);
    }
    int32_t directory_offset = ReadLittleLong(header + 4);
    int32_t directory_length = ReadLittleLong(header + 8);
    if (directory_offset < 0 || directory_length < 0) {
        System_FileClose(handle);
        System_Error("%s has a bad directory", path);
    }
    // Whole entries only: a directory length of 130 gives 2 entries and the last 2 bytes are
    // ignored.
    int numfiles = directory_length / PACK_ENTRY_SIZE;
    if (numfiles > MAX_FILES_IN_PACK) {
        System_FileClose(handle);
        System_Error("%s has %i files", path, numfiles);
    }
    // Worked out in 64 bits, so that offset plus size cannot wrap round and slip past the
    // comparison with the file's length.
    int64_t directory_bytes = static_cast<int64_t>(numfiles) * PACK_ENTRY_SIZE;
    if (static_cast<int64_t>(directory_offset) + directory_bytes > file_length) {
        System_FileClose(handle);
        System_Error("%s has a bad directory", path);
    }

    std::vector<unsigned char> directory(static_cast<size_t>(directory_bytes));
    System_FileSeek(handle, directory_offset);
    // An empty pack has nothing to read and is accepted with 0 files.
    if (numfiles && System_FileRead(handle, directory.data(), static_cast<int>(directory_bytes)) != directory_bytes) {
        System_FileClose(handle);
        System_Error("%s has a bad directory", path);
    }

    PackEntry* files = static_cast<PackEntry*>(Hunk_AllocName(numfiles * static_cast<int>(sizeof(PackEntry)), "packfile"));
    for (int i = 0; i < numfiles; i++) {
        const unsigned char* raw = directory.data() + static_cast<size_t>(i) * PACK_ENTRY_SIZE;
        int32_t position = ReadLittleLong(raw + PACK_NAME_SIZE);
        int32_t length = ReadLittleLong(raw + PACK_NAME_SIZE + 4);
        // The name must have its zero within the 56 bytes, or the string copy below would run on
        // into the numbers behind it.
        bool terminated = memchr(raw, 0, PACK_NAME_SIZE) != nullptr;
        // Position plus length must end inside the file. COM_FindFile later seeks to the position
        // and reports the length without checking either.
        if (!terminated || position < 0 || length < 0 ||
            static_cast<int64_t>(position) + length > file_length) {
            System_FileClose(handle);
            System_Error("%s has a bad directory", path);
        }
        COM_CopyString(files[i].name, reinterpret_cast<const char*>(raw));
        files[i].position = position;
        files[i].length = length;
    }

    PackFile* pack = static_cast<PackFile*>(Hunk_AllocUnnamed(sizeof(PackFile)));
    // The path is kept because a search that asks for a stream opens the pack a second time by
    // this name.
    if (!CopyPath(pack->filename, path)) {
        System_FileClose(handle);
        System_Error("Path too long: %s", path);
    }
    // The handle stays open for as long as the pack is in the search path; DropSearchPath closes
    // it.
    pack->handle = handle;
    pack->numfiles = numfiles;
    pack->files = files;
    Console_Printf("Added packfile %s (%i files)\n", path, numfiles);
    return pack;
}

// Gives the file's length, or -1 when it is not found, refused or cannot be opened. Exactly one of
// `handle` and `stream` must be given, and both results and COM_LastFileSize are reset first, so a
// failed search leaves no old values behind.
int COM_FindFile(const char* name, int* handle, FILE** stream)
{
    if (handle && stream) System_Error("COM_FindFile: both handle and file set");
    if (!handle && !stream) System_Error("COM_FindFile: neither handle or file set");
    if (handle) *handle = -1;
    if (stream) *stream = nullptr;
    COM_LastFileSize = -1;

    char clean[PATH_SIZE];
    if (!CleanName(name, clean)) {
        if (name) Console_DevPrintf("COM_FindFile: refusing unsafe path %s\n", name);
        return -1;
    }

    SearchPath* search = COM_SearchList;
    // Skips only the first entry of the list, whether that is a pack or a folder, so progs.dat
    // comes from an older one.
    if (prog_hack && search && !strcmp(clean, "progs.dat")) search = search->next;

    char found[PATH_SIZE];
    bool in_folder = false;
    for (; search; search = search->next) {
        if (search->pack) {
            const PackFile* pack = search->pack;
            const PackEntry* entry = FindInPack(pack, clean);
            if (!entry) continue;
            System_PrintDedicated("PackFile: %s : %s\n", pack->filename, clean);
            if (handle) {
                // All files of a pack share this handle and its position. The caller has to read
                // the data before the next search in the same pack moves it.
                System_FileSeek(pack->handle, entry->position);
                *handle = pack->handle;
            } else {
                // A stream gets its own opening of the pack, so its position is separate from the
                // shared handle. It stands at the entry's start but does not end with the entry;
                // the returned length gives the limit.
                FILE* file = Platform_OpenFile(pack->filename, "rb");
                if (!file || fseek(file, entry->position, SEEK_SET) != 0) {
                    if (file) fclose(file);
                    return -1;
                }
                *stream = file;
            }
            COM_LastFileSize = entry->length;
            return entry->length;
        }
        if (FindInFolder(search->filename, clean, found)) {
            in_folder = true;
            break;
        }
    }
    if (!in_folder) return -1;

    if (COM_CacheDirectory[0]) {
        char cache_path[PATH_SIZE];
        if (CachePathOf(found, cache_path)) {
            // The file is copied only when the cache does not have it; a copy already there is
            // used without comparing it.
            if (System_FileExists(cache_path) != 1) COM_CopyWholeFile(found, cache_path);
            // Asked again because the copying may have failed. In that case `found` still names
            // the original, and that is opened.
            if (System_FileExists(cache_path) == 1) COM_CopyString(found, cache_path);
        }
    }

    System_PrintDedicated("FindFile: %s\n", found);
    int opened = -1;
    // Opened this way even when a stream is wanted, since this call supplies the length. The
    // stream branch then closes the handle and opens the path anew.
    int length = System_FileOpenForRead(found, &opened, FileOwner::FileSystem);
    if (length < 0) return -1;
    if (handle) {
        *handle = opened;
    } else {
        System_FileClose(opened);
        *stream = Platform_OpenFile(found, "rb");
        if (!*stream) return -1;
    }
    // Set only after everything has worked, so each earlier failure leaves the -1 from the start.
    COM_LastFileSize = length;
    return length;
}

int COM_OpenFileHandle(const char* name, int* handle) { return COM_FindFile(name, handle, nullptr); }

int COM_OpenFileStream(const char* name, FILE** stream) { return COM_FindFile(name, nullptr, stream); }

void COM_CloseFileHandle(int handle)
{
    // A pack's handle serves every later search in that pack, so closing it with one file would
    // break them all.
    if (HandleBelongsToPack(handle)) return;
    System_FileClose(handle);
}

unsigned char* COM_LoadFile(const char* name, int target) { return LoadFile(name, target, nullptr, nullptr, 0); }
unsigned char* COM_LoadFileToZone(const char* name) { return LoadFile(name, LOAD_ZONE, nullptr, nullptr, 0); }
unsigned char* COM_LoadFileToHunk(const char* name) { return LoadFile(name, LOAD_HUNK, nullptr, nullptr, 0); }
unsigned char* COM_LoadFileToTemp(const char* name) { return LoadFile(name, LOAD_TEMP, nullptr, nullptr, 0); }

// The owner must not be null; LoadFile treats that as a fatal error.
unsigned char* COM_LoadFileToCache(const char* name, CacheOwner* owner)
{
    return LoadFile(name, LOAD_CACHE, owner, nullptr, 0);
}

unsigned char* COM_LoadFileToBuffer(const char* name, unsigned char* buffer, int size)
{
    return LoadFile(name, LOAD_BUFFER, nullptr, buffer, size);
}

// Walks the same list as COM_FindFile but opens nothing, leaves COM_LastFileSize alone and takes
// no notice of "-proghack".
int COM_FileExists(const char* name)
{
    char clean[PATH_SIZE];
    if (!CleanName(name, clean)) return 0;
    char found[PATH_SIZE];
    for (SearchPath* search = COM_SearchList; search; search = search->next) {
        if (search->pack ? FindInPack(search->pack, clean) != nullptr : FindInFolder(search->filename, clean, found)) {
            return 1;
        }
    }
    return 0;
}

// Always writes under COM_GameDirectory, whichever folder or pack an older file of that name was
// found in.
bool COM_WriteFile(const char* name, const void* data, int length)
{
    char clean[PATH_SIZE];
    if (!CleanName(name, clean)) {
        Console_Printf("COM_WriteFile: refusing unsafe path %s\n", name ? name : "");
        return false;
    }
    // A length of 0 is allowed even with null data and makes an empty file.
    if (length < 0 || (length > 0 && !data)) return false;
    char path[PATH_SIZE];
    if (!JoinPath(path, COM_GameDirectory, clean)) {
        Console_Printf("COM_WriteFile: path too long for %s\n", clean);
        return false;
    }
    // The folders must exist first, because the temporary file is created beside the target.
    COM_MakeDirectories(path);
    System_PrintDedicated("COM_WriteFile: %s\n", path);
    return COM_ReplaceFileContents(path, data, length);
}

void COM_MakeDirectories(const char* path)
{
    if (!path) return;
    char partial[PATH_SIZE];
    if (!CopyPath(partial, path)) return;
    // Starts at the second character so that a leading '/' is not taken for a folder with an empty
    // name. The string is cut at each slash in turn: "a/b/c.txt" makes "a" and "a/b", and the part
    // after the last slash is left out.
    for (char* c = partial + 1; *c; c++) {
        if (*c != '/') continue;
        *c = 0;
        // The result is not looked at, as the folder will often exist already. A real failure
        // shows when the file itself is created.
        System_MakeDirectory(partial);
        *c = '/';
    }
}

// The added slash makes the game folder itself count as a folder to create and not as a file name.
void COM_MakeGameDirectory() { COM_MakeDirectories((std::string(COM_GameDirectory) + "/").c_str()); }

// Copies through a replacement file, so a copy that fails halfway never appears under the target's
// name.
bool COM_CopyWholeFile(const char* from, const char* to)
{
    int handle = -1;
    int remaining = System_FileOpenForRead(from, &handle, FileOwner::FileSystem);
    if (remaining < 0) return false;
    COM_MakeDirectories(to);
    ReplaceFile file;
    if (!COM_BeginReplaceFile(to, &file)) {
        System_FileClose(handle);
        return false;
    }
    unsigned char chunk[4096];
    bool ok = true;
    while (ok && remaining > 0) {
        // The last piece is the remainder: 10000 bytes go as 4096, 4096 and 1808.
        int count = remaining < static_cast<int>(sizeof(chunk)) ? remaining : static_cast<int>(sizeof(chunk));
        // A short read ends the loop before anything from that piece is written.
        ok = System_FileRead(handle, chunk, count) == count &&
             fwrite(chunk, 1, static_cast<size_t>(count), file.stream) == static_cast<size_t>(count);
        remaining -= count;
    }
    System_FileClose(handle);
    if (!ok) {
        COM_AbandonReplaceFile(&file);
        return false;
    }
    return COM_CommitReplaceFile(&file);
}

// First step of replacing a file: the caller writes to `stream` and then calls either
// COM_CommitReplaceFile or COM_AbandonReplaceFile. The fields are cleared at once, so after a
// failed start both of these find nothing to do.
bool COM_BeginReplaceFile(const char* path, ReplaceFile* file)
{
    file->stream = nullptr;
    file->path[0] = 0;
    file->temp_path[0] = 0;
    // A link (a config.cfg the player keeps with other settings elsewhere) stays a link: the
    // file it names is the one replaced, where the rename would put a plain file in its place.
    const std::string target = Platform_LinkTarget(path);
    // `path` now points into `target`, so that string has to live until the end of the function.
    if (!target.empty()) path = target.c_str();
    if (!path || !CopyPath(file->path, path)) {
        Console_Printf("Error opening %s: %s\n", path ? path : "", strerror(ENAMETOOLONG));
        return false;
    }
    // The temporary file sits beside the target so the rename never crosses file systems.
    const char* name = COM_FileNameOfPath(path);
    int folder_length = static_cast<int>(name - path);
    // The folder part is copied with its slash: "kv1/config.cfg" gives "kv1/.config.cfg.XXXXXX".
    snprintf(file->temp_path, sizeof(file->temp_path), "%.*s.%s.XXXXXX", folder_length, path, name);
    file->stream = Platform_CreateReplacementFile(file->temp_path, path);
    if (!file->stream) {
        Console_Printf("Error opening %s: %s\n", path, strerror(errno));
        // Cleared so that a later COM_AbandonReplaceFile does not try to remove a file that was
        // never made.
        file->temp_path[0] = 0;
        return false;
    }
    return true;
}

bool COM_CommitReplaceFile(ReplaceFile* file)
{
    if (!file->stream) return false;
    // Catches an earlier write that failed without being noticed. It must be read before the
    // stream is closed.
    bool ok = !ferror(file->stream);
    // The close stands in front of the && so that it happens even when a write has already failed.
    ok = Platform_CloseFileSynced(file->stream) && ok;
    file->stream = nullptr;
    // The target is touched only here, after its new contents were written and closed without
    // error. On any failure the old file stays as it was and the temporary one is removed.
    if (ok) ok = rename(file->temp_path, file->path) == 0;
    if (!ok) {
        Console_Printf("Couldn't write %s: %s\n", file->path, strerror(errno));
        Platform_RemoveFile(file->temp_path);
    }
    file->temp_path[0] = 0;
    return ok;
}

// Closes and removes what is there and clears both fields, so calling it twice, or after a commit,
// does nothing more.
void COM_AbandonReplaceFile(ReplaceFile* file)
{
    if (file->stream) fclose(file->stream);
    file->stream = nullptr;
    if (file->temp_path[0]) Platform_RemoveFile(file->temp_path);
    file->temp_path[0] = 0;
}

bool COM_ReplaceFileContents(const char* path, const void* data, int length)
{
    ReplaceFile file;
    if (!COM_BeginReplaceFile(path, &file)) return false;
    if (length > 0 && fwrite(data, 1, static_cast<size_t>(length), file.stream) != static_cast<size_t>(length)) {
        // Printed before the file is abandoned, as closing and removing it could change errno.
        Console_Printf("Couldn't write %s: %s\n", path, strerror(errno));
        COM_AbandonReplaceFile(&file);
        return false;
    }
    return COM_CommitReplaceFile(&file);
}

// Prints from the head of the list, so the order shown is the order in which the entries are
// searched.
void COM_PrintSearchPath_f()
{
    Console_Printf("Current search path:\n");
    for (SearchPath* search = COM_SearchList; search; search = search->next) {
        if (search->pack) {
            Console_Printf("%s (%i files)\n", search->pack->filename, search->pack->numfiles);
        } else {
            Console_Printf("%s\n", search->filename);
        }
    }
}
