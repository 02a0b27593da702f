#pragma once
// System layer: entry point, fatal error path, dedicated console output, file handles.
#include <cstdarg>
#include <cstdio>

// Ends the process with status 1 after showing the text. Tests replace the final step
// with a handler that throws, so fatal paths can be checked without ending the test run.
[[noreturn]] void System_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A handler receives the formatted text and must not return (tests throw from it).
using SystemErrorHandler = void (*)(const char* text);
void System_SetErrorHandler(SystemErrorHandler handler);

void System_PrintDedicated(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Set when "-dedicated" is among the arguments.
extern bool System_Dedicated;

int System_Main(int argc, char** argv);

// File-handle table: 256 slots over buffered streams; handles are 1 to 255. Every call checks
// its handle (in range, slot open) and does nothing, or returns 0 / -1, for a bad one.
// Who opened a slot; the game program's file builtins may only touch their own slots.
enum class FileOwner { Other = 0, FileSystem = 1, GameProgram = 2 };

constexpr int MAX_FILE_HANDLES = 256;

// The first empty slot from 1 to 255; fatal "out of handles" when all are taken.
int System_FindFreeHandle();
// Returns the file's length and sets handle, or -1 with handle -1 when it cannot be opened
// (only regular files are opened). No free slot counts as a failure.
int System_FileOpenForRead(const char* path, int* handle, FileOwner owner = FileOwner::Other);
// Fatal "Error opening %s: %s" when the file cannot be created.
int System_FileOpenForWrite(const char* path, FileOwner owner = FileOwner::Other);
// The same, but -1 (nothing printed) when the file cannot be created or no slot is free.
int System_FileTryOpenForWrite(const char* path, FileOwner owner = FileOwner::Other);
void System_FileClose(int handle);
void System_FileSeek(int handle, int position);
int System_FileRead(int handle, void* destination, int count);
int System_FileWrite(int handle, const void* source, int count);
// 1 when path is a regular file that can be opened for reading, else -1.
int System_FileExists(const char* path);
void System_MakeDirectory(const char* path);
int System_StreamLength(FILE* stream);
// True when handle is an open slot (and, unless owner is null, opened by *owner).
bool System_FileHandleValid(int handle, const FileOwner* owner = nullptr);
// The owner of an open slot (Other for a bad handle).
FileOwner System_FileHandleOwner(int handle);
