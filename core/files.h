#pragma once
#include "core/cvar.h"
// File system: the search path of game folders and pack files, finding and loading whole
// files, writing files into the game directory, and the cache-directory mirror.
#include <cstdio>

struct CacheOwner;

// One entry of a pack directory.
struct PackEntry {
    char name[256];
    int position;  // byte offset of the data in the pack
    int length;    // bytes
};

// An opened pack file; it stays open on its handle for the whole run.
struct PackFile {
    char filename[512];
    int handle;
    int numfiles;
    PackEntry* files;
};

// One entry of the search path: a folder (pack null) or an opened pack (filename empty).
struct SearchPath {
    char filename[512];
    PackFile* pack;
    SearchPath* next;
};

constexpr int MAX_FILES_IN_PACK = 2048;

// Where COM_LoadFile puts the data.
enum LoadTarget {
    LOAD_ZONE = 0,
    LOAD_HUNK = 1,
    LOAD_TEMP = 2,
    LOAD_CACHE = 3,
    LOAD_BUFFER = 4,
};

extern SearchPath* COM_SearchList;   // head is searched first
extern char COM_GameDirectory[512];  // the folder pushed last; files are written here
extern char COM_GameName[256];       // the argument of "-game", empty when none
// The folder the game folders are found in ("-basedir", else the working directory).
const char* COM_BaseDirectory();
extern char COM_CacheDirectory[512]; // empty when not used
extern int COM_LastFileSize;         // size of the file found last, -1 when not found

// The game folder last pushed on the search path.
extern Cvar gamedir;

// Registers `cmdline`, `gamedir` and `path`, then builds the search path from the command line. Called by
// COM_Initialize, which sets `cmdline` afterwards.
void COM_InitializeFileSystem();
void COM_PushGameDirectory(const char* folder);
// Closes the packs and forgets the search path (for tests that build it more than once).
void COM_ShutdownFileSystem();
// Null when the file is absent; a damaged pack is fatal.
PackFile* COM_OpenPackFile(const char* path);

// Returns the length or -1; exactly one of handle and stream is given. Names that fail
// COM_IsSafeRelativePath are not found.
int COM_FindFile(const char* name, int* handle, FILE** stream);
int COM_OpenFileHandle(const char* name, int* handle);
int COM_OpenFileStream(const char* name, FILE** stream);
// Closes a handle from COM_OpenFileHandle unless it belongs to an open pack.
void COM_CloseFileHandle(int handle);

// The data followed by one zero byte (COM_LastFileSize holds the length), or null when the
// file is missing or could not be read whole.
unsigned char* COM_LoadFile(const char* name, int target);
// What COM_LoadFile shows while it reads (the loading disc); null for nothing.
void COM_SetDiscHook(void (*draw)());
unsigned char* COM_LoadFileToZone(const char* name);
unsigned char* COM_LoadFileToHunk(const char* name);
unsigned char* COM_LoadFileToTemp(const char* name);
unsigned char* COM_LoadFileToCache(const char* name, CacheOwner* owner);
// Into the caller's buffer when it holds length + 1 bytes, else into the temporary block.
unsigned char* COM_LoadFileToBuffer(const char* name, unsigned char* buffer, int size);

// 1 when the name is in any pack directory or any search folder, else 0.
int COM_FileExists(const char* name);

// Writes into the game directory, replacing an older file only once the new one is whole.
// Unsafe names are refused. Returns true on success.
bool COM_WriteFile(const char* name, const void* data, int length);
// Creates every folder on the way to the last '/' of the path.
void COM_MakeDirectories(const char* path);
// Creates the game directory and the folders on the way to it: a fresh install holds only the
// data folder, and a file the game writes there would otherwise fail to open.
void COM_MakeGameDirectory();
bool COM_CopyWholeFile(const char* from, const char* to);

// Replacing a user's file (config.cfg, save games, settings files): write everything to a
// temporary file beside it, then rename it over the old file. The old file stays as it was
// when anything fails.
struct ReplaceFile {
    FILE* stream;
    char path[512];
    char temp_path[528];
};
// Opens the temporary file; false (and a console message) when it cannot be created.
bool COM_BeginReplaceFile(const char* path, ReplaceFile* file);
// Flushes, closes and renames; false when any write failed (the old file is kept).
bool COM_CommitReplaceFile(ReplaceFile* file);
// Closes and removes the temporary file.
void COM_AbandonReplaceFile(ReplaceFile* file);
// The whole of data as the new content of path.
bool COM_ReplaceFileContents(const char* path, const void* data, int length);

// Console command `path`.
void COM_PrintSearchPath_f();
