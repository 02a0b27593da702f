#include "client/sbar.h"

// not built yet
void StatusBar_Init() {}
