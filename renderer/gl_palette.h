#pragma once
// Video modes, window and the palette table.
#include <cstdint>

// 256 RGBA words, red in the low byte; entry 255 is transparent black.
extern uint32_t VID_PaletteTable[256];

// Fills the palette table from a 768-byte palette.
void VID_BuildPaletteTable(const uint8_t* palette);
