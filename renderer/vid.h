#pragma once
// Video modes, window and OpenGL context.
// The console's size, VID_ConsoleWidth and VID_ConsoleHeight, is kept in the core's console,
// which reads it; the video start-up sets it from the mode.
#include "core/console.h"

// Kept by the window layer.
extern bool VID_WindowActive;
extern bool VID_WindowMinimised;

void VID_Startup(unsigned char* palette);
void VID_Close();
void VID_ReleaseMouse();
// One SDL event from the message pump (the window procedure).
void VID_HandleEvent(const void* event);
