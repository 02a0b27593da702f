#include "renderer/gl_screen.h"

bool SCR_ConsoleForcedUp = false;

// not built yet
void SCR_Startup() {}
void SCR_RefreshScreen() {}
void SCR_HideLoadingPlaque() {}

// not built yet: the screen refresh reads it.
int SCR_DisabledForLoading = 0;

// not built yet
void SCR_ShowLoadingPlaque() {}
int SCR_RecalculateView = 0;
int SCR_FrameRateCount = 0;
