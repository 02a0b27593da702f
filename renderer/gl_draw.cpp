#include "renderer/gl_draw.h"

// not built yet
void Draw_ShowDisc() {}
void Draw_Setup() {}
Picture* Draw_CachePic(const char*) { return nullptr; }
void Draw_ConsoleBackdrop(int) {}
void Draw_Glyph(int, int, int) {}
void Draw_ColorText(int, int, const char*, int) {}
void Draw_SetColor(float, float, float, float) {}
void Draw_SetTextureModulate(bool) {}

// not built yet
Picture* Draw_WadPicture(const char*) { return nullptr; }
void Draw_Picture(int, int, Picture*) {}
void Draw_PictureAlpha(int, int, Picture*, float) {}
void Draw_FillColor(int, int, int, int, int) {}
void Draw_DimScreen() {}
void Draw_PlayerPreview(int, int, Picture*, const unsigned char*) {}
void Draw_AltText(int, int, const char*, int) {}
void Draw_ScaledText(int, int, const char*, int, int) {}
void Draw_BeginPoints() {}
void Draw_Point(int, int, float, float, float) {}
void Draw_EndPoints() {}
void Draw_StretchPicture(int, int, int, int, Picture*, float, float, float, float) {}
// not built yet
int SCR_AskYesNo(const char*) { return 0; }

// not built yet
void SCR_ShowCenterMessage(const char*) {}
void SCR_ClearCenterMessage() {}

// not built yet
void Draw_Set2D() {}

// not built yet
void Draw_TileBackground(int, int, int, int) {}

// not built yet
void Draw_CrosshairPicture(int) {}

// not built yet
void Draw_MapShotFrame() {}

// not built yet
void SCR_DrawModalText() {}

// not built yet
void SCR_CheckCenterMessage() {}

// not built yet: set by the modal box.
bool SCR_ModalDialogUp = false;
