#pragma once
// Video modes, window and OpenGL context.

// Width of the console's 2D coordinate space in pixels (640 until a video mode sets it).
extern int VID_ConsoleWidth;
// Kept by the window layer.
extern bool VID_WindowActive;
extern bool VID_WindowMinimised;

void VID_Startup(unsigned char* palette);
void VID_Close();
void VID_ReleaseMouse();
// One SDL event from the message pump (the window procedure).
void VID_HandleEvent(const void* event);

// Height of the console's 2D coordinate space in pixels (480 until a video mode sets it).
extern int VID_ConsoleHeight;
