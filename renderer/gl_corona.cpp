#include "renderer/gl_corona.h"

// not built yet
void Corona_ClearAll() {}
