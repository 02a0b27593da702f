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
