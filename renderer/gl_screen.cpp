#include "renderer/gl_screen.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "renderer/gl_screenshot.h"

#include <algorithm>
#include <cmath>

// not built yet
void SCR_RefreshScreen() {}
void SCR_HideLoadingPlaque() {}

int SCR_DisabledForDrawing = 0;

// not built yet
void SCR_ShowLoadingPlaque() {}
int SCR_RecalculateView = 0;
int SCR_FrameRateCount = 0;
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

// not built yet: the three pictures; the variables and commands are registered.
void SCR_Startup()
{
    for (Cvar* cvar : {&scr_fov, &scr_viewsize, &scr_conspeed, &scr_showram, &scr_showturtle, &scr_showpause,
                       &gl_triplebuffer, &scr_brightness, &scr_dbrightness})
        Cvar_RegisterVariable(cvar);
    SCR_RegisterScreenshotCommands();
    Cmd_AddCommand("sizeup", SizeUp_f);
    Cmd_AddCommand("sizedown", SizeDown_f);
}

float SCR_VerticalFov(float fov_x, float width, float height)
{
    if (fov_x < 1 || fov_x > 179) System_Error("Bad fov: %f", fov_x);
    const double x = width / std::tan(fov_x / 360.0 * M_PI);
    return static_cast<float>(std::atan(height / x) * 360.0 / M_PI);
}

void SCR_SizeView()
{
    SCR_RecalculateView = 0;
    if (scr_viewsize.value < 30) Cvar_Set("viewsize", "30");
    if (scr_viewsize.value > 120) Cvar_Set("viewsize", "120");
    if (scr_fov.value < 10) Cvar_Set("fov", "10");
    if (scr_fov.value > 170) Cvar_Set("fov", "170");

    const bool intermission = client_level.intermission != 0;
    const float size = intermission ? 120 : scr_viewsize.value;
    SCR_StatusBarLines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
    const bool full = scr_viewsize.value >= 100 || intermission;
    if (intermission) SCR_StatusBarLines = 0;
    float factor = full ? 1.0f : scr_viewsize.value / 100.0f;

    const int screen_width = VID_ConsoleWidth, screen_height = VID_ConsoleHeight;
    int width = static_cast<int>(screen_width * factor);
    if (width < 96) {
        // A screen too small for the size: the factor follows the widened view.
        factor = width > 0 ? 96.0f / static_cast<float>(width) : 1.0f;
        width = 96;
    }
    int height = std::min(static_cast<int>(screen_height * factor), screen_height);
    SCR_View.width = width;
    SCR_View.height = height;
    SCR_View.x = (screen_width - width) / 2;
    SCR_View.y = full ? 0 : (screen_height - height) / 2;
    SCR_View.fov_x = scr_fov.value;
    SCR_View.fov_y = SCR_VerticalFov(SCR_View.fov_x, static_cast<float>(width), static_cast<float>(height));
    SCR_IconRect = SCR_View;
}
