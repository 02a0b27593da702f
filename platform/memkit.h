#pragma once
// Memory-supervision kit: heap blocks tagged with where they were taken, and a report of
// the blocks still held.
#include <cstddef>
#include <string>

void* Memkit_Allocate(size_t size, const char* tag, const char* file, int line);
// True when the block was one of ours (null counts); anything else is left alone.
bool Memkit_Free(void* block);
#define MEMKIT_ALLOCATE(size, tag) Memkit_Allocate((size), (tag), __FILE__, __LINE__)

size_t Memkit_HeldBlocks();
size_t Memkit_HeldBytes();
// One line per held block, oldest first: "file:line tag size bytes\n"; "" when none.
std::string Memkit_Report();
