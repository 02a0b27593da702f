#include "renderer/gl_screen.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "client/cl_hud.h"
#include "client/menu/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/keys.h"
#include "core/host_state.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_rmain.h"
#include "renderer/vid.h"
#include "server/server.h"
#include "sound/sound.h"
#include "renderer/gl_screenshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


int SCR_DisabledForDrawing = 0;

int SCR_RecalculateView = 0;
int SCR_StatusBarLines = 0;
bool SCR_CopyEverything = false;
int SCR_FullUpdate = 0;
float SCR_ConsoleLines = 0;

ViewDefinition SCR_View;

Cvar scr_fov = Cvar_Declare("fov", "90");
Cvar scr_viewsize = Cvar_Declare("viewsize", "100", CVAR_MASK_ARCHIVE);
Cvar scr_conspeed = Cvar_Declare("scr_conspeed", "900");
Cvar scr_showram = Cvar_Declare("showram", "1");
Cvar scr_showturtle = Cvar_Declare("showturtle", "0");
Cvar scr_showpause = Cvar_Declare("showpause", "1");
Cvar gl_triplebuffer = Cvar_Declare("gl_triplebuffer", "1", CVAR_MASK_ARCHIVE);
Cvar scr_brightness = Cvar_Declare("brightness", "1.0", CVAR_MASK_ARCHIVE);
Cvar scr_dbrightness = Cvar_Declare("dbrightness", "0");

ViewDefinition SCR_IconRect = {};

namespace {

void SizeUp_f()
{
    Cvar_SetFloat("viewsize", scr_viewsize.value + 10);
    SCR_RecalculateView = 1;
}

void SizeDown_f()
{
    Cvar_SetFloat("viewsize", scr_viewsize.value - 10);
    SCR_RecalculateView = 1;
}

}  // namespace

namespace {
Picture* ram_picture = nullptr;
Picture* net_picture = nullptr;
Picture* turtle_picture = nullptr;
bool screen_initialised = false;
}  // namespace

void SCR_Startup()
{
    for (Cvar* cvar : {&scr_fov, &scr_viewsize, &scr_conspeed, &scr_showram, &scr_showturtle, &scr_showpause,
                       &gl_triplebuffer, &scr_brightness, &scr_dbrightness})
        Cvar_RegisterVariable(cvar);
    SCR_RegisterScreenshotCommands();
    Cmd_AddCommand("sizeup", SizeUp_f);
    Cmd_AddCommand("sizedown", SizeDown_f);
    ram_picture = Draw_WadPicture("ram");
    net_picture = Draw_WadPicture("net");
    turtle_picture = Draw_WadPicture("turtle");
    screen_initialised = true;
}

float SCR_VerticalFov(float fov_x, float width, float height)
{
    if (fov_x < 1 || fov_x > 179) System_Error("Bad fov: %f", fov_x);
    const double x = width / std::tan(fov_x / 360.0 * M_PI);
    return static_cast<float>(std::atan(height / x) * 360.0 / M_PI);
}

// A server's fov change sets the value alone, so the text may already be the limit's, which
// Cvar_Set then leaves as it is: the value is put back with it, or it stayed out of range.
static void ClampVariable(Cvar& variable, const char* text, float limit)
{
    Cvar_Set(variable.name, text);
    variable.value = limit;
}

void SCR_SizeView()
{
    SCR_RecalculateView = 0;
    if (scr_viewsize.value < 30) ClampVariable(scr_viewsize, "30", 30);
    if (scr_viewsize.value > 120) ClampVariable(scr_viewsize, "120", 120);
    if (scr_fov.value < 10) ClampVariable(scr_fov, "10", 10);
    if (scr_fov.value > 170) ClampVariable(scr_fov, "170", 170);

    const bool intermission = client_level.intermission != 0;
    const float size = intermission ? 120 : scr_viewsize.value;
    SCR_StatusBarLines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
    const bool full = scr_viewsize.value >= 100 || intermission;
    if (intermission) SCR_StatusBarLines = 0;
    const double percent = full ? 100.0 : scr_viewsize.value;

    // The screen times the percent, then over 100, in double: a float fraction such as 0.65f
    // lies just below 65/100 and cut a whole-pixel width one pixel short.
    const int screen_width = VID_ConsoleWidth, screen_height = VID_ConsoleHeight;
    int width = static_cast<int>(screen_width * percent / 100);
    int height = static_cast<int>(screen_height * percent / 100);
    if (width < 96) {
        // A screen too small for the size: the factor follows the widened view.
        const double factor = width > 0 ? 96.0 / width : 1.0;
        width = 96;
        height = static_cast<int>(screen_height * factor);
    }
    height = std::min(height, screen_height);
    SCR_View.width = width;
    SCR_View.height = height;
    SCR_View.x = (screen_width - width) / 2;
    SCR_View.y = full ? 0 : (screen_height - height) / 2;
    SCR_View.fov_x = scr_fov.value;
    SCR_View.fov_y = SCR_VerticalFov(SCR_View.fov_x, static_cast<float>(width), static_cast<float>(height));
    SCR_IconRect = SCR_View;
}

// ---------------------------------------------------------------------------------------------
// The frame

namespace {

bool drawing_plaque = false;
double disabled_since = 0;
float console_target = 0;
float last_fov = -1, last_viewsize = -1;
FrameRateCounter frame_rate;
int slow_frames = 0;

bool KeysToConsole() { return Keys_Destination == KEYDEST_CONSOLE; }

void SlideConsole()
{
    Console_ResizeText();
    if (drawing_plaque) return;
    // Without a level to show the console covers the screen, and the view code draws nothing.
    SCR_ConsoleForcedUp = !client_level.worldmodel || client_session.signon != CL_SIGNONS;
    if (SCR_ConsoleForcedUp) {
        console_target = SCR_ConsoleLines = static_cast<float>(VID_ConsoleHeight);
    } else {
        console_target = KeysToConsole() ? static_cast<float>(VID_ConsoleHeight / 2) : 0;
    }
    SCR_ConsoleLines = SCR_SlideConsole(SCR_ConsoleLines, console_target, scr_conspeed.value);
    if (SCR_ConsoleLines == console_target) Console_NotifyHeight = 0;
}

void TileAroundView()
{
    const ViewDefinition& v = SCR_View;
    if (v.x > 0) {
        Draw_TileBackground(0, 0, v.x, VID_ConsoleHeight - SCR_StatusBarLines);
        Draw_TileBackground(v.x + v.width, 0, VID_ConsoleWidth - v.x - v.width, VID_ConsoleHeight - SCR_StatusBarLines);
    }
    if (v.y > 0) {
        Draw_TileBackground(v.x, 0, v.width, v.y);
        // A view centred on the whole screen can reach past the status bar's top: then there
        // is no border below it, and a tile of negative height would cover the view's bottom.
        const int below = VID_ConsoleHeight - SCR_StatusBarLines - (v.y + v.height);
        if (below > 0) Draw_TileBackground(v.x, v.y + v.height, v.width, below);
    }
}

void DrawIcons()
{
    if (net_picture && Host_RealTime - client_level.last_received_message >= 0.3 && !client_session.demoplayback)
        Draw_Picture(SCR_IconRect.x + 64, SCR_IconRect.y, net_picture);
    slow_frames = Host_FrameTime >= 0.1 ? slow_frames + 1 : 0;
    if (turtle_picture && scr_showturtle.value != 0 && slow_frames >= 3)
        Draw_Picture(SCR_IconRect.x, SCR_IconRect.y, turtle_picture);
    if (scr_showpause.value != 0 && client_level.paused)
        if (Picture* pause = Draw_CachePic("gfx/pause.lmp"))
            Draw_Picture((VID_ConsoleWidth - pause->width) / 2, (VID_ConsoleHeight - 48 - pause->height) / 2, pause);
}

void DrawConsole()
{
    if (SCR_ConsoleLines > 0) {
        if (Console_Enabled) Console_DrawPanel(static_cast<int>(SCR_ConsoleLines), true);
    } else if (Keys_Destination == KEYDEST_GAME || Keys_Destination == KEYDEST_CHAT ||
               Keys_Destination == KEYDEST_CHAT_CONSOLE) {
        Console_DrawNotifyLines();
    }
}

void DrawFrameRate()
{
    int croak_rate = 0;
    if (SCR_StepFrameRate(&frame_rate, System_TimeSeconds(), client_level.time, fpscroak.value, &croak_rate))
        Console_Printf(" %d FPS, %.0f Croak\n", croak_rate, fpscroak.value);
    if (Cvar_GetValue("show_fps") == 0) return;
    char text[32];
    Draw_ColorText(VID_ConsoleWidth - 104, 0, frame_rate.text, 0);
    snprintf(text, sizeof(text), "%d MFPS", static_cast<int>(frame_rate.average));
    Draw_ColorText(VID_ConsoleWidth - 96, 8, text, 0);
    if (frame_rate.lowest < 1000) {
        snprintf(text, sizeof(text), "%d LFPS", static_cast<int>(frame_rate.lowest));
        Draw_ColorText(VID_ConsoleWidth - 96, 16, text, 0);
        snprintf(text, sizeof(text), "%d HFPS", static_cast<int>(frame_rate.highest));
        Draw_ColorText(VID_ConsoleWidth - 96, 24, text, 0);
    }
}

}  // namespace

float SCR_SlideConsole(float current, float target, float speed)
{
    // A speed that is no step forward (negative, or not a number) leaves the console where it
    // is: stepping by it would slide the console away from its target for good, past the
    // screen and on to a height no int holds.
    if (!(speed > 0)) return current;
    if (current < target) return std::min(current + speed, target);
    if (current > target) return std::max(current - speed, target);
    return current;
}

ScreenOverlay SCR_ChooseOverlay(bool console_full, bool local_server, bool modal, bool plaque, int intermission,
                                bool keys_to_game)
{
    if (console_full && local_server) return ScreenOverlay::LoadingScreen;
    if (modal) return ScreenOverlay::Modal;
    if (plaque) return ScreenOverlay::LoadingScreen;
    if (intermission == 1 && keys_to_game) return ScreenOverlay::Intermission;
    if (intermission == 2 && keys_to_game) return ScreenOverlay::Finale;
    return ScreenOverlay::Game;
}

bool SCR_StepFrameRate(FrameRateCounter* counter, double system_time, double client_time, float croak, int* croak_rate)
{
    if (counter->next_update - client_time > 1) counter->next_update = client_time + 0.1;
    const double elapsed = system_time - counter->previous_time;
    counter->previous_time = system_time;
    // Two readings of one clock tick apart say nothing of the rate: the sample is skipped.
    if (elapsed <= 0) return false;
    const int rate = static_cast<int>(std::min(1.0 / elapsed + 0.5, 99999.0));
    bool croaked = false;
    if (client_time >= counter->next_update) {
        snprintf(counter->text, sizeof(counter->text), "%3i FPS", rate);
        counter->next_update = client_time + 0.1;
        if (rate < croak) {
            *croak_rate = rate;
            croaked = true;
        }
    }
    if (!counter->averaged) counter->average = static_cast<float>(rate);
    else counter->average = (static_cast<float>(rate) + counter->average * counter->count) / (counter->count + 1);
    counter->averaged = true;
    counter->count += 1;
    if (counter->count >= 200 && rate > 0) {
        counter->highest = std::max(counter->highest, static_cast<float>(rate));
        counter->lowest = std::min(counter->lowest, static_cast<float>(rate));
    }
    return croaked;
}

void SCR_RefreshScreen()
{
    // The page count of gl_triplebuffer has no meaning for an SDL window.
    if (SCR_DisabledForLoading) {
        if (Host_RealTime - disabled_since > 60) {
            SCR_DisabledForLoading = 0;
            Console_Printf("load failed.\n");
        } else {
            return;
        }
    }
    if (!screen_initialised || !Console_Initialized || SCR_DisabledForDrawing) return;

    int vx = 0, vy = 0, vw = 0, vh = 0;
    GL_FrameBegin(&vx, &vy, &vw, &vh);
    if (scr_fov.value != last_fov || scr_viewsize.value != last_viewsize) {
        last_fov = scr_fov.value;
        last_viewsize = scr_viewsize.value;
        SCR_RecalculateView = 1;
    }
    if (SCR_RecalculateView) SCR_SizeView();
    SlideConsole();

    View_Render();
    Draw_Set2D();
    TileAroundView();

    const bool console_full = SCR_ConsoleLines >= VID_ConsoleHeight;
    switch (SCR_ChooseOverlay(console_full, server_level.active != 0, SCR_ModalDialogUp, drawing_plaque,
                              client_level.intermission, Keys_Destination == KEYDEST_GAME)) {
    case ScreenOverlay::LoadingScreen: Draw_MapShotFrame(); break;
    case ScreenOverlay::Modal:
        StatusBar_Draw();
        Draw_DimScreen();
        SCR_DrawModalText();
        break;
    case ScreenOverlay::Intermission: StatusBar_DrawIntermission(); break;
    case ScreenOverlay::Finale:
        StatusBar_DrawFinale();
        SCR_CheckCenterMessage();
        break;
    case ScreenOverlay::Game:
        if (Cvar* crosshair = Cvar_Lookup("crosshair"); crosshair && crosshair->value > 0) {
            // An unknown crosshair costs this one frame: nothing more is drawn or shown.
            if (crosshair->value > 10) {
                Cvar_Set("crosshair", "0");
                return;
            }
            Draw_CrosshairPicture(static_cast<int>(crosshair->value - 1));
        }
        DrawIcons();
        SCR_CheckCenterMessage();
        StatusBar_Draw();
        Hud_Draw();
        DrawConsole();
        Menu_Draw();
        break;
    }
    if (Cvar_GetValue("show_fps") != 0 || fpscroak.value != 0) DrawFrameRate();
    View_UpdateShifts();
    GL_FrameEnd();
}

void SCR_ShowLoadingPlaque()
{
    // No frame mixes while the level loads, but the device keeps playing its ring: left as it
    // is, the last fraction of a second would be heard over and over until the level is in.
    S_SilenceAll(true);
    if (client_session.state != CL_STATE_CONNECTED || client_session.signon != CL_SIGNONS) return;
    Console_ResetNotifyTimes();
    SCR_ClearCenterMessage();
    SCR_ConsoleLines = 0;
    drawing_plaque = true;
    SCR_FullUpdate = 0;
    SCR_RefreshScreen();
    drawing_plaque = false;
    SCR_DisabledForLoading = 1;
    disabled_since = Host_RealTime;
}

void SCR_HideLoadingPlaque()
{
    SCR_DisabledForLoading = 0;
    Console_ResetNotifyTimes();
}

const FrameRateCounter& SCR_FrameRate() { return frame_rate; }

void SCR_ResetFrameRateCount() { frame_rate.count = 0; }
