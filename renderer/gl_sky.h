#pragma once
// Sky, sky boxes and sky weather.

// Builds the two sky layers from a 256 x 128 image (1 byte a pixel: palette indices; 4: RGBA).
void Sky_InitLayers(const unsigned char* pixels, int bytes_per_pixel);
// Sets the sky box by name; an empty name clears it.
void Sky_SetBox(const char* name);
// Puts the sky-box script back at its start.
void Sky_ResetScript();
// The name of the sky box in use ("" when none).
const char* Sky_CurrentBoxName();
