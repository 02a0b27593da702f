#include "renderer/gl_screen.h"

// not built yet
void SCR_Startup() {}
void SCR_RefreshScreen() {}
void SCR_HideLoadingPlaque() {}

int SCR_DisabledForDrawing = 0;

// not built yet
void SCR_ShowLoadingPlaque() {}
int SCR_RecalculateView = 0;
int SCR_FrameRateCount = 0;
int SCR_StatusBarLines = 0;
bool SCR_CopyEverything = false;
int SCR_FullUpdate = 0;
float SCR_ConsoleLines = 0;

ViewDefinition SCR_View;
