#pragma once
// The game window on SDL2: display modes, one window with an OpenGL compatibility context,
// buffer swaps, the mouse grab and cursor, the quit question, and the window's events turned
// into what the window layer expects (keyboard scan codes of the PC's set 1, button bits,
// wheel steps, activation, moves, close and quit requests).
//
// Test hooks, also usable on engine runs through the environment:
//   MARVOLEN_FAKE_MODES="640x480x16,800x600x24"  the display modes to offer; a full-screen window
//                                                then is a borderless window of the row's size
//                                                and the display itself is never switched
//   MARVOLEN_FAKE_DESKTOP="1024x768x32"          the desktop mode to report
//   MARVOLEN_ANSWER="yes" | "no"                 the answer to every yes/no question, no box shown
//   MARVOLEN_EVENTS="close;key 30 down;wheel -1" events injected at the frame loop's first pump
#include "platform/events.h"

#include <string>
#include <vector>

struct PlatformDisplayMode {
    int width;
    int height;
    int bits;  // 15, 16, 24 or 32 (a four-byte pixel counts as 32)
};

// Null on success, else SDL's reason.
const char* Platform_StartVideo();
void Platform_StopVideo();

// The display's full-screen modes (fake ones when MARVOLEN_FAKE_MODES is set).
std::vector<PlatformDisplayMode> Platform_DisplayModes();
// Whether the display offers exactly this mode (the fixed small sizes are only added then).
bool Platform_DisplayModeAvailable(int width, int height, int bits);
PlatformDisplayMode Platform_DesktopMode();

enum class PlatformWindowKind { Windowed, Fullscreen, DesktopFullscreen };
enum class PlatformWindowResult { Ok, NoPixelFormat, WindowFailed, ContextFailed, MakeCurrentFailed };
// Opens the one game window with a current GL context: 8 bits per colour, no alpha, stencil
// or accumulation bits, double buffered, depth 32 bits falling back to 24 then 16. A
// full-screen window also switches the display to width x height at `bits` (never with fake
// modes). The reason of a failure is left for Platform_VideoError.
PlatformWindowResult Platform_OpenWindow(const char* title, int x, int y, int width, int height,
                                         PlatformWindowKind kind, int bits);
void Platform_CloseWindow();
bool Platform_WindowOpen();
const char* Platform_VideoError();
// The depth bits the context got (0 without a window).
int Platform_DepthBits();
// Whether the window is double buffered; SDL's offscreen driver draws into one buffer.
bool Platform_DoubleBuffered();

void Platform_SwapWindow();
// Swaps done since start (tests read it to see a skipped swap).
unsigned Platform_SwapCount();
void Platform_DrawableSize(int* width, int* height);
void Platform_WindowRect(int* x, int* y, int* width, int* height);
void Platform_MoveWindow(int x, int y);
void Platform_ResizeWindow(int width, int height);
void Platform_RaiseWindow();
void Platform_MinimizeWindow();
void Platform_RestoreWindow();
// Back into full screen after a restore, or to the desktop's mode (off).
void Platform_SetFullscreen(bool on);
void Platform_SetWindowIcon(const unsigned char* rgba32x32);
void* Platform_GLProcAddress(const char* name);
// Whether drawing into the front buffer lands where it can be seen apart from the frame being
// built (false on a single-buffered window); probed once per window.
bool Platform_FrontBufferDrawable();

// The mouse: grabbed (relative motion, kept in the window) or free; the cursor shown or hidden.
void Platform_GrabMouse(bool on);
bool Platform_MouseGrabbed();
void Platform_ShowCursor(bool on);

// Asks a yes/no question in a message box. Without a display, or when no box can be shown,
// the answer is No; nothing ever waits for an answer that cannot come.
enum class PlatformAnswer { Yes, No };
PlatformAnswer Platform_AskYesNo(const char* title, const char* text);
using PlatformAnswerHook = PlatformAnswer (*)(const char* title, const char* text);
void Platform_SetAnswerHook(PlatformAnswerHook hook);  // null: the box (or MARVOLEN_ANSWER)

// Tests: what the next Platform_OpenWindow must refuse. The depth limit is the largest depth
// buffer the display pretends to offer (0 for none of 32, 24, 16).
enum class PlatformVideoFailure { None, Window, Context, DepthAbove };
void Platform_SetVideoFailure(PlatformVideoFailure failure, int depth_limit = 0);
