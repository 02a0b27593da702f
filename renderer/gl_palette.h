#pragma once
// Video modes, window and the palette table.
// The table itself (VID_PaletteTable) sits with the texture manager, which converts through it.
#include "models/texman.h"

#include <cstdint>

// Fills the palette table from a 768-byte palette.
void VID_BuildPaletteTable(const uint8_t* palette);

// Start-up report and the engine's initial OpenGL state, once the context is current.
void GL_SetupState();
// The start-up gamma ("-gamma"), applied to the 768-byte palette in place.
void VID_ApplyGamma(uint8_t* palette);
