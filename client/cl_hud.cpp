#include "client/cl_hud.h"

// not built yet
void Hud_ParseShowPicture(int) {}
void Hud_ParseShowPictureEx(int) {}
void Hud_ParseHidePicture() {}
void Hud_ParseMovePicture() {}
void Hud_ParseChangePicture() {}
void Hud_Clear() {}
