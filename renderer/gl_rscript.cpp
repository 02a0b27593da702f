#include "renderer/gl_rscript.h"

// not built yet
int RScript_Find(const char*) { return 0; }
int MScript_ApplyByName(const char*, Model*) { return 0; }
