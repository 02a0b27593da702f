#include "renderer/gl_palette.h"

// not built yet: the palette table with the start-up gamma.
void VID_BuildPaletteTable(const uint8_t* palette) { (void)palette; }
