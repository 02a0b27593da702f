#pragma once
// Video modes, window and the palette table.
// The table itself (VID_PaletteTable) sits with the texture manager, which converts through it.
#include "models/texman.h"

#include <cstdint>

// Fills the palette table from a 768-byte palette.
void VID_BuildPaletteTable(const uint8_t* palette);
