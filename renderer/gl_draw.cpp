#include "renderer/gl_draw.h"

// not built yet
void Draw_ShowDisc() {}
void Draw_Setup() {}
