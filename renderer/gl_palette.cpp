#include "renderer/gl_palette.h"

#include "core/common.h"
#include "core/console.h"

// not built yet: the palette table with the start-up gamma.
void VID_BuildPaletteTable(const uint8_t* palette) { (void)palette; }

// not built yet: the report, the texture-binding check, multitexture and the initial state.
// Only "-console" is read, so the console works before the rest is.
void GL_SetupState()
{
    if (COM_FindParameter("-console")) Console_Enabled = true;
}

// not built yet
void VID_ApplyGamma(uint8_t*) {}
