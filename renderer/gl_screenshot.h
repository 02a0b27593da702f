#pragma once
// Screenshots: numbered TGA and PNG files of the window in the game directory's "shots" folder,
// the four-way cube screenshot and the quarter turn it uses.
#include <cstdint>
#include <string>
#include <vector>

// The window's pixels as RGB rows, bottom row first, with no padding between rows.
struct FrameCapture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
FrameCapture SCR_CaptureFrame();

// The first of "<folder>/marvolen_000.<extension>" to 999 that does not exist, or -1.
int SCR_FirstFreeShot(const std::string& folder, const char* extension);
// The file bytes of a TGA screenshot: an 18-byte header and BGR rows bottom first.
std::vector<uint8_t> SCR_TgaBytes(const FrameCapture& frame);
// Writes a PNG screenshot; false (and no file left) when anything fails.
bool SCR_WritePng(const char* path, const FrameCapture& frame);

void SCR_ScreenShot_f();
void SCR_ScreenShotPNG_f();
void SCR_CubeScreenShot_f();
void SCR_Rotate90_f();
// Registers the screenshot commands (the screen's start-up).
void SCR_RegisterScreenshotCommands();
