#pragma once
// Video modes, window and OpenGL context; the window's events and keyboard scan codes.
// The console's size, VID_ConsoleWidth and VID_ConsoleHeight, is kept in the core's console,
// which reads it; the video start-up sets it from the mode.
#include "core/console.h"
#include "core/cvar.h"

#include <string>
#include <vector>

struct PlatformDisplayMode;
struct PlatformEvent;

// Kept by the activation logic.
extern bool VID_WindowActive;
extern bool VID_WindowMinimised;

constexpr int VID_MAX_MODES = 30;
constexpr int VID_KIND_WINDOWED = 0;
constexpr int VID_KIND_FULLSCREEN = 2;

// One row of the mode list; row 0 is always the windowed mode.
struct VideoMode {
    int kind;
    int width;
    int height;   // a half-screen row stores half its display width
    int modenum;
    int dib;
    int fullscreen;
    int bpp;
    int halfscreen;
    char modedesc[20];
};

struct VideoModeList {
    VideoMode modes[VID_MAX_MODES];
    int count;
};

// The command-line options that choose a mode.
struct VideoOptions {
    bool window = false;          // "-window"
    bool current = false;         // "-current"
    bool force = false;           // "-force"
    bool noadjustaspect = false;  // "-noadjustaspect"
    int mode = -1;                // "-mode N"
    int width = 0;                // "-width", 0 when not given
    int height = 0;               // "-height"
    int bpp = 0;                  // "-bpp", 0 when not given
    int conwidth = 0;             // "-conwidth"
    int conheight = 0;            // "-conheight"
};
VideoOptions VID_ReadOptions();

// "scripts/startup.txt": its width and bits, when the file was found and holds sound values.
struct StartupResolution {
    bool found = false;
    int width = 0;
    int bits = 0;
};
// False when the text is not two integers, or the width is outside 320..16384, or the bits
// are none of 0, 15, 16, 24 and 32.
bool VID_ParseStartupFile(const char* text, int* width, int* bits);
// The file's exact text for a width and bits.
std::string VID_StartupFileText(int width, int bits);

// Row 0 from the options and the start-up file (at least 320 x 200).
void VID_InitModeList(VideoModeList* list, const VideoOptions& options, const StartupResolution& startup);
// Appends the full-screen rows from the display's settings, then the fixed small sizes the
// display offers; `available` answers for those. Returns whether any row was added.
bool VID_AddFullscreenModes(VideoModeList* list, const std::vector<PlatformDisplayMode>& settings,
                            bool (*available)(int width, int height, int bits), bool noadjustaspect);
// The row to start with; fatal with the engine's texts when none fits. Sets the windowed-only
// and desktop flags; `desktop` is the size that "-current" takes.
struct ModeChoice {
    int mode;
    bool windowed_only;
    bool desktop_mode;
};
ModeChoice VID_ChooseMode(VideoModeList* list, const VideoOptions& options, const StartupResolution& startup,
                          int desktop_width, int desktop_height, int desktop_bits);
// The console size for a mode width: a multiple of 8, at least 320 x 200.
void VID_ChooseConsoleSize(const VideoOptions& options, int mode_width, int* width, int* height);
// Where a window of that size opens on the desktop.
void VID_WindowPosition(int desktop_width, int desktop_height, int width, int height, int* x, int* y);

// The current mode list (after VID_Startup).
const VideoModeList& VID_Modes();
int VID_CurrentMode();
// "Desktop resolution (WxH)", "… fullscreen", "windowed" or "… windowed".
std::string VID_LongDescription(int mode);

void VID_Startup(unsigned char* palette);
void VID_SetMode(int mode, unsigned char* palette);
void VID_Close();
void VID_ReleaseMouse();
// Whether the window holds the mouse (grabbed by the activation logic or at a frame's end).
bool VID_MouseGrabbed();
void VID_Activate(bool active, bool minimised);
// The window's rectangle and centre for the mouse, and the cursor clip.
void VID_UpdateWindowRect();

// The frame's viewport (the window's drawable area) and the end of the frame.
void GL_FrameBegin(int* x, int* y, int* width, int* height);
void GL_FrameEnd();
// Drawing goes to the back buffer again (the frame's error catch point calls it, so an error
// raised while a benchmark drew into the front buffer does not leave it there).
void GL_DrawToBackBuffer();

// The window procedure: one event from the message pump.
void VID_HandleEvent(const PlatformEvent& event);
// The key number of a key message's long parameter (the scan code in bits 16 to 23).
int VID_ScanCodeToKey(long lparam);
void VID_ClearInputStates();

extern Cvar vid_mode;
extern Cvar _windowed_mouse;

// Tests: forget the mode list and the window state (the window itself is closed).
void VID_ResetForTests();
// Tests: what the window's close button does when the answer is yes (the process's orderly
// quit unless replaced).
void VID_SetQuitHandler(void (*quit)());
