#include "renderer/gl_screen.h"

// not built yet
void SCR_RefreshScreen() {}
