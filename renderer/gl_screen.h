#pragma once
// Screen refresh.
// SCR_DisabledForLoading and SCR_ConsoleForcedUp are kept in the core's console, which reads
// and sets them too.
#include "core/cvar.h"
#include "core/console.h"

// Draws one frame.
void SCR_RefreshScreen();

// Set while a video mode is being switched: nothing may be drawn.
extern int SCR_DisabledForDrawing;

void SCR_Startup();
void SCR_HideLoadingPlaque();

void SCR_ShowLoadingPlaque();
// Set when the view size must be recomputed before the next frame.
extern int SCR_RecalculateView;
// Lines the status bar takes at the foot of the screen: 0, 24 or 48.
extern int SCR_StatusBarLines;
// Set by an overlay that covers the screen: the whole frame is copied, and the counter of full
// updates is cleared by the overlays that redraw everything.
extern bool SCR_CopyEverything;
extern int SCR_FullUpdate;
// Current height of the console in lines.
extern float SCR_ConsoleLines;

// The view handed to the renderer: the rectangle and fields of view set by the screen layer,
// the origin and angles by the view code.
struct ViewDefinition {
    int x, y, width, height;
    int spare;
    float vieworg[3];
    float viewangles[3];
    float fov_x, fov_y;
};
extern ViewDefinition SCR_View;

// The screen's variables (registered by SCR_Startup).
extern Cvar scr_fov;
extern Cvar scr_viewsize;
// The copy of the view rectangle the small icons are placed by.
extern ViewDefinition SCR_IconRect;

// Recomputes the view rectangle, the status-bar lines and the fields of view.
void SCR_SizeView();
// The vertical field of view for a horizontal one over a width and height; fatal "Bad fov"
// outside 1 to 179.
float SCR_VerticalFov(float fov_x, float width, float height);

// The frame-rate counter's state: the text "%3i FPS", the next update (client time), the
// previous system time, the frame count (from 1), the average and the highest and lowest rate.
struct FrameRateCounter {
    char text[16] = "";
    double next_update = 0;
    double previous_time = 0;
    float count = 1;
    float average = 0;
    float highest = 0;
    float lowest = 1000;
    // Set by the first sample: that rate is the average, as a count set back to 0 makes the
    // next rate the average through the running formula itself.
    bool averaged = false;
};
// One refresh's sample at these clock readings; true (with the rate) when it is below `croak`
// at an update. A reading no later than the previous one is skipped.
bool SCR_StepFrameRate(FrameRateCounter* counter, double system_time, double client_time, float croak, int* croak_rate);
const FrameRateCounter& SCR_FrameRate();
// Each sign-on step starts the counted frames over: the average restarts at the next rate and
// the highest and lowest wait another 200 frames.
void SCR_ResetFrameRateCount();

// The console's next height on its way to the target, `speed` pixels per refresh.
float SCR_SlideConsole(float current, float target, float speed);

// Which overlay case a frame draws (the first that applies).
enum class ScreenOverlay { LoadingScreen, Modal, Intermission, Finale, Game };
ScreenOverlay SCR_ChooseOverlay(bool console_full, bool local_server, bool modal, bool plaque, int intermission,
                                bool keys_to_game);
// The view's brightness and its glare offset (the sun's).
extern Cvar scr_brightness;
extern Cvar scr_dbrightness;
