#pragma once
// File primitives that only ever open regular files, and sorted directory listings.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

bool Platform_IsRegularFile(const char* path);
bool Platform_IsDirectory(const char* path);
// Whether anything answers to the name (a file, a folder, or the target of a link).
bool Platform_PathExists(const char* path);
// fopen that refuses anything but a regular file when reading; for writing, refuses an
// existing path that is not a regular file. Null on failure (errno set).
FILE* Platform_OpenFile(const char* path, const char* mode);
// fopen for writing ("w", "wb", "a", "ab") of whatever the name is, a device or a pipe too,
// except that the open never waits: a pipe nothing reads from is refused (errno ENXIO)
// instead of blocking the program until a reader comes. Writes then wait as usual.
FILE* Platform_OpenOutputFile(const char* path, const char* mode);
// Length from fstat, or -1.
int64_t Platform_FileLength(FILE* file);
// Makes every missing folder of `path` (as mkdir -p); true when it exists as a folder.
bool Platform_MakeDirectories(const char* path);

// Makes one folder (its parent must exist); an existing one is left as it is.
void Platform_MakeDirectory(const char* path);

// Writing a file that replaces another: creates a new file from `name_template` (a path
// ending in "XXXXXX", filled in place with the name chosen), with the permissions of the
// regular file at `replaces` when there is one, else the usual ones for a new file; opened
// for writing in binary. Null with errno set when it cannot be made (nothing is left behind).
FILE* Platform_CreateReplacementFile(char* name_template, const char* replaces);
// Flushes, forces the data to the disk and closes; false (errno set) when any step failed.
// The stream is closed either way.
bool Platform_CloseFileSynced(FILE* stream);
// The file a symbolic link at `path` finally names, as an absolute path; empty when the path
// is not a link or the link leads to nothing.
std::string Platform_LinkTarget(const char* path);
// Removes the name; nothing happens when it does not exist.
void Platform_RemoveFile(const char* path);

enum class PlatformListKind { Files, Directories, Both };
// Names in `directory` matching `pattern` ('*' any run, '?' one character; letters match
// either case; null or "" for all), "." and ".." left out, sorted by bytes after folding
// case (ties by raw bytes).
std::vector<std::string> Platform_ListDirectory(const char* directory, const char* pattern,
                                                PlatformListKind kind = PlatformListKind::Files);
// The pattern rule of Platform_ListDirectory.
bool Platform_MatchPattern(const char* pattern, const char* name);
