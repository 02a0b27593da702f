#pragma once
// Coronas and glow halos.

// Empties every corona slot (a new level starts without any).
void Corona_ClearAll();
