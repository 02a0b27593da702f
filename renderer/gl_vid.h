#pragma once
// Video modes, window and OpenGL context.

// Width of the console's 2D coordinate space in pixels (640 until a video mode sets it).
extern int VID_ConsoleWidth;
