#include "platform/random.h"
// not built yet
int Platform_Random() { return 0; }
void Platform_SeedRandom(unsigned int) {}
