#include "platform/textnum.h"
// not built yet
double Platform_TextToDouble(const char* text, const char** end) { if (end) *end = text; return 0; }
float Platform_TextToFloat(const char*) { return 0; }
int Platform_TextToInt(const char*) { return 0; }
