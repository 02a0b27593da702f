#include "renderer/gl_screen.h"

// not built yet
void SCR_RefreshScreen() {}

// not built yet: the screen refresh reads it.
int SCR_DisabledForLoading = 0;
