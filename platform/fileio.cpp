#include "platform/fileio.h"
// not built yet
bool Platform_IsRegularFile(const char*) { return false; }
bool Platform_IsDirectory(const char*) { return false; }
FILE* Platform_OpenFile(const char*, const char*) { return nullptr; }
int64_t Platform_FileLength(FILE*) { return -1; }
bool Platform_MakeDirectories(const char*) { return false; }
std::vector<std::string> Platform_ListDirectory(const char*, const char*, PlatformListKind) { return {}; }
bool Platform_MatchPattern(const char*, const char*) { return false; }
