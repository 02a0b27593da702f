#include "models/wad.h"

// not built yet
void W_LoadWadFile(const char*) {}
