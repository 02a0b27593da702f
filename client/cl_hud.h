#pragma once
// HUD pictures sent by the server. The readers consume every byte of their message so that the
// stream stays in step whatever the table holds.

void Hud_ParseShowPicture(int anchor);
void Hud_ParseShowPictureEx(int anchor);
void Hud_ParseHidePicture();
void Hud_ParseMovePicture();
void Hud_ParseChangePicture();
void Hud_Clear();
// `loadhud <hudfile> <org> <px> <py>`: a lasting picture in the first free slot.
void Hud_LoadHud_f();

// A text drawn by the next HUD pass only, placed by the size of the menu dot.
void Hud_AddOneShotText(int x, int y, int anchor, float value, const char* text);
