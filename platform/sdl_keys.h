#pragma once
// SDL's physical key positions to the engine's key numbers, following the keyboard scan-code
// table of the window layer: the keypad gives the same keys as the cursor block, both
// shift and control keys give SHIFT and CTRL, and keys the table lacks give 0 (no key).

// The key number for an SDL scancode, 0 for none.
int Platform_KeyFromScancode(int scancode);
