#include "core/sys_win.h"

// not built yet
int System_FindFreeHandle() { return -1; }
int System_FileOpenForRead(const char*, int* handle, FileOwner) { if (handle) *handle = -1; return -1; }
int System_FileOpenForWrite(const char*, FileOwner) { return -1; }
int System_FileTryOpenForWrite(const char*, FileOwner) { return -1; }
void System_FileClose(int) {}
void System_FileSeek(int, int) {}
int System_FileRead(int, void*, int) { return 0; }
int System_FileWrite(int, const void*, int) { return 0; }
int System_FileExists(const char*) { return -1; }
void System_MakeDirectory(const char*) {}
int System_StreamLength(FILE*) { return 0; }
bool System_FileHandleValid(int, const FileOwner*) { return false; }
FileOwner System_FileHandleOwner(int) { return FileOwner::Other; }
