#pragma once
// 2D drawing: pictures, text, the loading disc.

// Draws the loading disc into the front buffer while a file loads.
void Draw_ShowDisc();

void Draw_Setup();
