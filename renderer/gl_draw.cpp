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
void SCR_ShowCenterMessage(const char*) {}
void SCR_ClearCenterMessage() {}
