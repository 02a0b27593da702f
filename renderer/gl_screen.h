#pragma once
// Screen refresh.

// Draws one frame.
void SCR_RefreshScreen();

// Set while refreshing is disabled (loading, or a long listing printing line by line).
extern int SCR_DisabledForLoading;
