#pragma once
// Screen refresh.

// Draws one frame.
void SCR_RefreshScreen();
