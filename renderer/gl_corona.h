#pragma once
// Coronas and glow halos.

// Empties every corona slot (a new level starts without any).
void Corona_ClearAll();

// Takes a free slot (nothing when none) and fills it with the default texture; colour bytes.
void Corona_Add(const float origin[3], int size, int kind, int alpha, int red, int green, int blue);
// Corona_Add in white.
void Corona_AddWhite(const float origin[3], int size, int kind, int alpha);
