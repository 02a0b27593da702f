#include "renderer/gl_corona.h"

// not built yet
void Corona_ClearAll() {}

// not built yet
void Corona_Add(const float*, int, int, int, int, int, int) {}
void Corona_AddWhite(const float*, int, int, int) {}
