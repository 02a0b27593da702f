#include "platform/memkit.h"
// not built yet
void* Memkit_Allocate(size_t, const char*, const char*, int) { return nullptr; }
void Memkit_Free(void*) {}
size_t Memkit_HeldBlocks() { return 0; }
size_t Memkit_HeldBytes() { return 0; }
std::string Memkit_Report() { return ""; }
