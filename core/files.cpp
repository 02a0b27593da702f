#include "core/files.h"

// not built yet
SearchPath* COM_SearchList = nullptr;
char COM_GameDirectory[512];
char COM_GameName[256];
char COM_CacheDirectory[512];
int COM_LastFileSize = -1;

void COM_InitializeFileSystem() {}
void COM_PushGameDirectory(const char*) {}
PackFile* COM_OpenPackFile(const char*) { return nullptr; }
int COM_FindFile(const char*, int* handle, FILE** stream)
{
    if (handle) *handle = -1;
    if (stream) *stream = nullptr;
    return -1;
}
int COM_OpenFileHandle(const char* name, int* handle) { return COM_FindFile(name, handle, nullptr); }
int COM_OpenFileStream(const char* name, FILE** stream) { return COM_FindFile(name, nullptr, stream); }
void COM_CloseFileHandle(int) {}
unsigned char* COM_LoadFile(const char*, int) { return nullptr; }
unsigned char* COM_LoadFileToZone(const char*) { return nullptr; }
unsigned char* COM_LoadFileToHunk(const char*) { return nullptr; }
unsigned char* COM_LoadFileToTemp(const char*) { return nullptr; }
unsigned char* COM_LoadFileToCache(const char*, CacheOwner*) { return nullptr; }
unsigned char* COM_LoadFileToBuffer(const char*, unsigned char*, int) { return nullptr; }
int COM_FileExists(const char*) { return 0; }
bool COM_WriteFile(const char*, const void*, int) { return false; }
void COM_MakeDirectories(const char*) {}
bool COM_CopyWholeFile(const char*, const char*) { return false; }
bool COM_BeginReplaceFile(const char*, ReplaceFile* file) { if (file) file->stream = nullptr; return false; }
bool COM_CommitReplaceFile(ReplaceFile*) { return false; }
void COM_AbandonReplaceFile(ReplaceFile*) {}
bool COM_ReplaceFileContents(const char*, const void*, int) { return false; }
void COM_PrintSearchPath_f() {}
