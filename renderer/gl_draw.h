#pragma once
// 2D drawing: pictures, text, the loading disc.

// Draws the loading disc into the front buffer while a file loads.
void Draw_ShowDisc();

void Draw_Setup();

struct Picture;
// The picture of a lump file, loaded once and kept.
Picture* Draw_CachePic(const char* path);

// The console background and version line for a console `lines` high.
void Draw_ConsoleBackdrop(int lines);
// One 8 x 8 character; nothing for a blank or above the screen.
void Draw_Glyph(int x, int y, int code);
// Text with colour codes; a count of 0 draws the whole text.
void Draw_ColorText(int x, int y, const char* text, int count);
// The colour that following drawing is multiplied with.
void Draw_SetColor(float red, float green, float blue, float alpha);
// Texture environment: modulate (colour applies) or replace (the resting state).
void Draw_SetTextureModulate(bool modulate);

// A centred message (centre print, finale, cut scene).
void SCR_ShowCenterMessage(const char* text);
// Ends the centred message at once (a new level starts without one).
void SCR_ClearCenterMessage();
