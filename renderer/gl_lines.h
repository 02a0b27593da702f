#pragma once
// Untextured lines in one solid colour.

// Colour components 0..1; texturing is off for the line and on again after it.
void R_DrawColouredLine(const float a[3], const float b[3], float red, float green, float blue);
