#pragma once
// OpenGL set-up and the start-up report; the palette table and the start-up gamma.
// The table itself (VID_PaletteTable) sits with the texture manager, which converts through it.
#include "models/texman.h"

#include <cstdint>

// Fills the palette table from a 768-byte palette: red in the low byte, alpha 255, entry 255
// transparent black.
void VID_BuildPaletteTable(const uint8_t* palette);

// Start-up report and the engine's initial OpenGL state, once the context is current.
void GL_SetupState();
// The start-up gamma ("-gamma"), applied to the 768-byte palette in place.
void VID_ApplyGamma(uint8_t* palette);
// The gamma of one palette byte.
uint8_t VID_GammaByte(int value, float gamma);

// Multitexturing as found by GL_SetupState; read by the world surfaces.
extern bool GL_MultitextureAvailable;
extern unsigned GL_TextureUnit0;
extern unsigned GL_TextureUnit1;
using GlMultiTexCoord2f = void (*)(unsigned unit, float s, float t);
using GlSelectTexture = void (*)(unsigned unit);
extern GlMultiTexCoord2f GL_MultiTexCoord2f;
extern GlSelectTexture GL_SelectTexture;

enum class MultitextureKind { None, Arb, Sgis };
// Which multitexture extension a GL extension string offers (names are whole tokens).
MultitextureKind GL_DetectMultitexture(const char* extensions);
// Whether the blank-separated list holds the name as a whole token.
bool GL_HasExtension(const char* extensions, const char* name);
// MHz from a time-stamp difference over a counter difference at a frequency; 0 when a
// difference is 0 (the speed is then not reported).
int GL_CpuSpeedMHz(uint64_t timestamp_ticks, uint64_t counter_frequency, uint64_t counter_ticks);
