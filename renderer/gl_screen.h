#pragma once
// Screen refresh.

// Draws one frame.
void SCR_RefreshScreen();

// Set while refreshing is disabled (loading, or a long listing printing line by line).
extern int SCR_DisabledForLoading;

// The console is held down (no level running yet).
extern bool SCR_ConsoleForcedUp;

void SCR_Startup();
void SCR_HideLoadingPlaque();

void SCR_ShowLoadingPlaque();
// Set when the view size must be recomputed before the next frame.
extern int SCR_RecalculateView;
// Frames counted by the frame-rate display since its last reset.
extern int SCR_FrameRateCount;
