/*
 * Chooses a video mode, opens the window with its OpenGL context, and from then on keeps the mouse
 * grab, the sound and the display mode in step with the window's focus. Start-up merges the
 * command line with a saved resolution file, builds a table of modes, picks a row and sets it; the
 * GL state can be prepared only after that, as the context comes with the window. Window events
 * then pass through one handler, which updates the focus and minimised flags and activates or
 * deactivates the game. The end of each frame swaps the buffers and corrects the mouse grab for
 * whoever has the keys.
 */
#include "renderer/vid.h"
#include "renderer/gl_draw.h"

#include "client/cl_main.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/sys.h"
#include "models/texman.h"
#include "renderer/gl_texupload.h"
#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/sdl.h"
#include "platform/textnum.h"
#include "platform/video.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_screen.h"
#include "sound/sound.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

bool VID_WindowActive = true;
bool VID_WindowMinimised = false;

// VID_SetMode writes the current row number here, and RegisterOnce takes this variable's presence
// as the sign that everything is registered.
Cvar vid_mode = Cvar_Declare("vid_mode", "0");
static Cvar vid_wait = Cvar_Declare("vid_wait", "0");
static Cvar vid_nopageflip = Cvar_Declare("vid_nopageflip", "0", CVAR_MASK_ARCHIVE);
static Cvar _vid_wait_override = Cvar_Declare("_vid_wait_override", "0", CVAR_MASK_ARCHIVE);
static Cvar _vid_default_mode = Cvar_Declare("_vid_default_mode", "0", CVAR_MASK_ARCHIVE);
static Cvar _vid_default_mode_win = Cvar_Declare("_vid_default_mode_win", "3", CVAR_MASK_ARCHIVE);
static Cvar vid_config_x = Cvar_Declare("vid_config_x", "800", CVAR_MASK_ARCHIVE);
static Cvar vid_config_y = Cvar_Declare("vid_config_y", "600", CVAR_MASK_ARCHIVE);
static Cvar vid_stretch_by_2 = Cvar_Declare("vid_stretch_by_2", "1", CVAR_MASK_ARCHIVE);
// When not 0, a window may hold the mouse while the game has the keys. A full screen grabs it at
// the mode set whatever this says.
Cvar _windowed_mouse = Cvar_Declare("_windowed_mouse", "1", CVAR_MASK_ARCHIVE);

namespace {

constexpr int MODE_STATE_WINDOWED = 0;
constexpr int MODE_STATE_FULLSCREEN = 2;
constexpr int MODE_STATE_UNINIT = 3;

constexpr const char* kStartupFile = "scripts/startup.txt";

// Row 0 is the windowed mode and the rows from 1 up are full-screen ones. Searches and listings of
// full-screen modes therefore start at 1.
VideoModeList mode_list = {};
int mode_state = MODE_STATE_UNINIT;
int current_mode = 0;
// These two are fixed by the choice made at start-up. The first decides which mode numbers
// VID_SetMode accepts; the second means that the desktop's resolution is kept and never switched.
bool windowed_only = false;
bool desktop_mode = false;
// Set when losing the focus gave up a switched display mode, so that the next activation knows it
// has to take the mode back.
bool display_left = false;
bool mouse_grabbed = false;
bool frame_grab = false;  // the grab was made at the end of a frame
// Kept apart from VID_WindowActive, because a restored window may become active only if it also
// has the focus.
bool window_focused = true;
int window_x = 0, window_y = 0, window_width = 0, window_height = 0;
void (*quit_handler)() = nullptr;

// The program's icon: a light disc on a dark square, made here so no file is needed.
void MakeIcon(unsigned char* rgba)
{
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            unsigned char* p = rgba + (y * 32 + x) * 4;
            // Coordinates are doubled so that the centre can lie between pixels 15 and 16: x = 15
            // gives -1 and x = 16 gives 1. The limit of 26 is thus a radius of 13 pixels.
            const int dx = x * 2 - 31, dy = y * 2 - 31;
            const bool inside = dx * dx + dy * dy < 26 * 26;
            p[0] = inside ? 200 : 30;
            p[1] = inside ? 170 : 30;
            p[2] = inside ? 90 : 40;
            p[3] = 255;
        }
}

// Grab and Release change the pointer and the flag together. Going round them would leave
// GL_FrameEnd acting on a wrong idea of who holds the mouse.
void Grab()
{
    Input_GrabMouse();
    Input_HideCursor();
    mouse_grabbed = true;
}

void Release()
{
    Input_ReleaseMouse();
    Input_ShowCursor();
    mouse_grabbed = false;
}

// The fallback is returned both when the parameter is absent and when it is the last word on the
// command line with no value after it.
int ArgumentAfter(const char* name, int fallback)
{
    const int i = COM_FindParameter(name);
    if (i == 0 || i + 1 >= COM_ArgCount) return fallback;
    return Platform_TextToInt(COM_ArgValues[i + 1]);
}

// The height that goes with a width when none is given; a width from the command line may be
// any int, so the product is taken in 64 bits.
int ThreeQuartersOf(int width) { return static_cast<int>(static_cast<int64_t>(width) * 3 / 4); }

// A size too large to print whole is cut to the description's field.
void Describe(VideoMode& row, const std::string& text)
{
    const size_t length = std::min(text.size(), sizeof(row.modedesc) - 1);
    memcpy(row.modedesc, text.data(), length);
    row.modedesc[length] = 0;
}

// Row 0 is not compared, so a full-screen mode of the window's size is still added.
bool SameRow(const VideoModeList& list, int width, int height, int bits)
{
    for (int i = 1; i < list.count; ++i)
        if (list.modes[i].width == width && list.modes[i].height == height && list.modes[i].bpp == bits) return true;
    return false;
}

// Appends without checking for room; callers must first see that count is below VID_MAX_MODES.
void AddRow(VideoModeList* list, int width, int height, int bits, bool halfscreen)
{
    VideoMode& row = list->modes[list->count++];
    row = {};
    row.kind = VID_KIND_FULLSCREEN;
    row.width = width;
    row.height = height;
    row.dib = 1;
    row.fullscreen = 1;
    row.bpp = bits;
    row.halfscreen = halfscreen ? 1 : 0;
    Describe(row, std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits));
}

// Adds one display setting; a setting more than twice as wide as it is high stands for two
// screens side by side, and is kept as one of them unless told otherwise.
bool AddSetting(VideoModeList* list, int width, int height, int bits, bool noadjustaspect)
{
    if (list->count >= VID_MAX_MODES) return false;
    bool half = false;
    // A 2560x1024 setting becomes a 1280x1024 half-screen row, while 1920x1080 stays whole, as
    // 1920 is not above 2160. Halving comes before the duplicate test, so the halved row is
    // dropped if a true 1280x1024 of that depth is already listed.
    if (!noadjustaspect && width > height * 2) {
        width /= 2;
        half = true;
    }
    if (SameRow(*list, width, height, bits)) return false;
    AddRow(list, width, height, bits, half);
    return true;
}

// Leaves found false when the file is absent or rejected, and callers then fall back to the
// command line and the defaults.
void ReadStartupFile(StartupResolution* startup)
{
    *startup = {};
    unsigned char* data = COM_LoadFileToTemp(kStartupFile);
    if (!data) return;
    int width = 0, bits = 0;
    if (!VID_ParseStartupFile(reinterpret_cast<const char*>(data), &width, &bits)) {
        // A damaged or hand-edited file must not open a window nobody can use.
        Console_Printf("%s is not a width of 320 to 16384 and bits of 0, 15, 16, 24 or 32: ignored\n", kStartupFile);
        return;
    }
    startup->found = true;
    startup->width = width;
    startup->bits = bits;
}

// Reads one signed decimal number after optional white space and moves p past it. On failure p may
// already have moved, but value is untouched.
bool ReadInteger(const char*& p, int* value)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const char* start = p;
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    // At most nine characters, sign included, are accepted. The largest is 999999999, which fits
    // an int, so the conversion cannot overflow.
    if (p - start > 9) return false;
    *value = Platform_TextToInt(start);
    return true;
}

// Shrinks the console to the window but not below 320x200, so a 1024x768 console in an 800x600
// window becomes 800x600.
void ConsoleToWindow(int width, int height)
{
    if (VID_ConsoleWidth > width) VID_ConsoleWidth = width;
    if (VID_ConsoleHeight > height) VID_ConsoleHeight = height;
    // The window is never smaller than the console's own minimum.
    VID_ConsoleWidth = std::max(VID_ConsoleWidth, 320);
    VID_ConsoleHeight = std::max(VID_ConsoleHeight, 200);
}

void OpenWindow(const char* title, int x, int y, int width, int height, PlatformWindowKind kind, int bits)
{
    // The failure cases have no break: they rely on System_Error not returning. The platform's own
    // error text goes to stderr first, before the general message ends the program.
    switch (Platform_OpenWindow(title, x, y, width, height, kind, bits)) {
    case PlatformWindowResult::Ok: break;
    case PlatformWindowResult::WindowFailed:
        fprintf(stderr, "%s\n", Platform_VideoError());
        System_Error("Couldn't create DIB window");
    case PlatformWindowResult::NoPixelFormat:
        fprintf(stderr, "%s\n", Platform_VideoError());
        Platform_ShowErrorBox("Error", "ChoosePixelFormat failed");
        System_Error("Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are 65535 color mode, "
                     "and try running -window.");
    case PlatformWindowResult::ContextFailed:
        fprintf(stderr, "%s\n", Platform_VideoError());
        System_Error("Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are 65535 color mode, "
                     "and try running -window.");
    case PlatformWindowResult::MakeCurrentFailed:
        fprintf(stderr, "%s\n", Platform_VideoError());
        System_Error("wglMakeCurrent failed");
    }
    static unsigned char icon[32 * 32 * 4];
    MakeIcon(icon);
    Platform_SetWindowIcon(icon);
    // The first frame is black.
    Platform_SwapWindow();
}

void WindowedSetup(const VideoMode& row)
{
    mode_state = MODE_STATE_WINDOWED;
    const PlatformDisplayMode desktop = Platform_DesktopMode();
    int x = 0, y = 0;
    VID_WindowPosition(desktop.width, desktop.height, row.width, row.height, &x, &y);
    OpenWindow("UlvBrume", x, y, row.width, row.height, PlatformWindowKind::Windowed, 0);
    ConsoleToWindow(row.width, row.height);
}

void FullscreenSetup(const VideoMode& row)
{
    // A half-screen row's display is twice its width; in desktop mode the row holds the
    // desktop's own size, and the display is left as it is.
    const int display_width = row.halfscreen && !desktop_mode ? row.width * 2 : row.width;
    mode_state = MODE_STATE_FULLSCREEN;
    OpenWindow("Marvolen", 0, 0, display_width, row.height,
               desktop_mode ? PlatformWindowKind::DesktopFullscreen : PlatformWindowKind::Fullscreen, row.bpp);
    // The console is fitted to the row and not to the display, so on a half-screen row it stays as
    // wide as one of the two screens.
    ConsoleToWindow(row.width, row.height);
    Platform_MoveWindow(0, 0);
}

// Gives an empty text for a number outside the table. With with_desktop set, every full-screen row
// is named by the desktop resolution while that mode is in use, because VID_ChooseMode changes the
// size of row 1 but not its stored description.
std::string Describe(int mode, bool with_desktop)
{
    if (mode < 0 || mode >= mode_list.count) return "";
    const VideoMode& row = mode_list.modes[mode];
    char text[64];
    if (row.kind == VID_KIND_FULLSCREEN) {
        if (with_desktop && desktop_mode)
            snprintf(text, sizeof(text), "Desktop resolution (%dx%d)", row.width, row.height);
        else
            snprintf(text, sizeof(text), "%s fullscreen", row.modedesc);
    } else if (mode_state != MODE_STATE_WINDOWED) {
        // The window's size is given only while a window is in use.
        snprintf(text, sizeof(text), "windowed");
    } else {
        snprintf(text, sizeof(text), "%s windowed", row.modedesc);
    }
    return text;
}

void DescribeCurrentMode_f() { Console_Printf("%s\n", VID_LongDescription(current_mode).c_str()); }

// The count includes the windowed row, which vid_describemodes leaves out: with 12 full-screen
// rows this prints 13 and the list runs from 1 to 12.
void NumModes_f()
{
    if (mode_list.count == 1)
        Console_Printf("%d video mode is available\n", mode_list.count);
    else
        Console_Printf("%d video modes are available\n", mode_list.count);
}

void DescribeMode_f()
{
    const int mode = Platform_TextToInt(Cmd_Argument(1));
    if (mode < 0 || mode >= mode_list.count) {
        Console_Printf("vid_describemode: bad mode %d\n", mode);
        return;
    }
    Console_Printf("%s\n", Describe(mode, false).c_str());
}

void DescribeModes_f()
{
    for (int i = 1; i < mode_list.count; ++i) Console_Printf("%2d: %s\n", i, Describe(i, false).c_str());
}

// Writes the current row in the form that ReadStartupFile takes back. The windowed row has a depth
// of 0, which VID_ChooseMode reads as a wish for a window, so that choice also survives a restart.
// The height is not saved.
void SaveCurrentMode_f()
{
    char folder[600];
    snprintf(folder, sizeof(folder), "%s/scripts", COM_GameDirectory);
    char path[640];
    snprintf(path, sizeof(path), "%s/scripts/startup.txt", COM_GameDirectory);
    const VideoMode& row = mode_list.modes[current_mode];
    const std::string text = VID_StartupFileText(row.width, row.bpp);
    // A settings command must not end the game: an unwritable folder only says so.
    if (!Platform_MakeDirectories(folder) ||
        !COM_ReplaceFileContents(path, text.data(), static_cast<int>(text.size())))
        Console_Printf("Could not write startup-resolution file, check diskspace or user-rights\n");
}

void RegisterOnce()
{
    // A second start-up in the same run must not register the variables and commands again.
    if (Cvar_Lookup("vid_mode")) return;
    for (Cvar* cvar : {&vid_mode, &vid_wait, &vid_nopageflip, &_vid_wait_override, &_vid_default_mode,
                       &_vid_default_mode_win, &vid_config_x, &vid_config_y, &vid_stretch_by_2, &_windowed_mouse})
        Cvar_RegisterVariable(cvar);
    Cmd_AddCommand("vid_nummodes", NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", DescribeModes_f);
    Cmd_AddCommand("vid_savecurrentmode", SaveCurrentMode_f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Modes

VideoOptions VID_ReadOptions()
{
    VideoOptions options;
    options.window = COM_FindParameter("-window") != 0;
    options.current = COM_FindParameter("-current") != 0;
    options.force = COM_FindParameter("-force") != 0;
    options.noadjustaspect = COM_FindParameter("-noadjustaspect") != 0;
    // -1 means that no mode was asked for. A -mode without a number counts as 0, which is not a
    // full-screen row.
    options.mode = COM_FindParameter("-mode") ? ArgumentAfter("-mode", 0) : -1;
    options.width = ArgumentAfter("-width", 0);
    options.height = ArgumentAfter("-height", 0);
    options.bpp = ArgumentAfter("-bpp", 0);
    options.conwidth = ArgumentAfter("-conwidth", 0);
    options.conheight = ArgumentAfter("-conheight", 0);
    return options;
}

// Takes the first two numbers and ignores what follows, so the note that VID_StartupFileText adds
// does no harm: "1024", "32" gives 1024 and 32. The outputs are written only when both numbers
// pass.
bool VID_ParseStartupFile(const char* text, int* width, int* bits)
{
    const char* p = text;
    int w = 0, b = 0;
    if (!ReadInteger(p, &w) || !ReadInteger(p, &b)) return false;
    if (w < 320 || w > 16384) return false;
    if (b != 0 && b != 15 && b != 16 && b != 24 && b != 32) return false;
    *width = w;
    *bits = b;
    return true;
}

std::string VID_StartupFileText(int width, int bits)
{
    char text[128];
    snprintf(text, sizeof(text), "%i\n%i\n// file generated by Brume, do not modify", width, bits);
    return text;
}

// Starts the table afresh with the windowed row. The command line beats the startup file, which
// beats 640; a missing height is three quarters of the width, so -width 1024 alone gives 1024x768.
// The row's depth stays 0.
void VID_InitModeList(VideoModeList* list, const VideoOptions& options, const StartupResolution& startup)
{
    *list = {};
    VideoMode& row = list->modes[0];
    row.kind = VID_KIND_WINDOWED;
    // A window narrower or lower than the console's minimum would leave the 2D layout nothing
    // to divide by.
    row.width = std::max(options.width > 0 ? options.width : startup.found ? startup.width : 640, 320);
    row.height = std::max(options.height > 0 ? options.height : ThreeQuartersOf(row.width), 200);
    row.dib = 1;
    Describe(row, std::to_string(row.width) + "x" + std::to_string(row.height));
    list->count = 1;
}

// Adds the display's reported settings first and then probes a few small sizes that may not have
// been reported. The order matters, since VID_ChooseMode takes the first matching row: when only a
// width is given, the setting listed first decides the height. Returns whether any row was added.
bool VID_AddFullscreenModes(VideoModeList* list, const std::vector<PlatformDisplayMode>& settings,
                            bool (*available)(int width, int height, int bits), bool noadjustaspect)
{
    const int before = list->count;
    for (const PlatformDisplayMode& setting : settings) {
        if (list->count >= VID_MAX_MODES) break;
        // Palette depths are left out, and so are sizes above 10000.
        if (setting.bits < 15 || setting.width > 10000 || setting.height > 10000) continue;
        AddSetting(list, setting.width, setting.height, setting.bits, noadjustaspect);
    }
    static const int kSizes[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    for (int bits : {16, 32, 24})
        for (const auto& size : kSizes)
            if (list->count < VID_MAX_MODES && available(size[0], size[1], bits))
                AddSetting(list, size[0], size[1], bits, noadjustaspect);
    return list->count > before;
}

// Tries the wishes in a fixed order: a window, then -mode, then -current, and last a search by
// width, depth and height. A startup file with a depth of 0 asks for a window and so wins even
// over -mode. When nothing fits, the program ends with an error.
ModeChoice VID_ChooseMode(VideoModeList* list, const VideoOptions& options, const StartupResolution& startup,
                          int desktop_width, int desktop_height, int desktop_bits)
{
    int wanted_bits = 32;
    bool bits_given = false;
    if (startup.found) {
        wanted_bits = startup.bits;
        bits_given = true;
    }
    if (options.window || (startup.found && wanted_bits == 0)) {
        // A desktop depth of 0 does not count as a palette display and is let through.
        if (desktop_bits != 0 && desktop_bits < 15) System_Error("Can't run in non-RGB mode");
        return {0, true, false};
    }
    if (list->count <= 1) System_Error("No RGB fullscreen modes available");
    // The number is handed on unchecked; VID_SetMode ends the program if it is not a full-screen
    // row.
    if (options.mode >= 0) return {options.mode, false, false};
    if (options.current) {
        // Row 1 is overwritten with the desktop's size and keeps its old depth, description and
        // half-screen flag, so other code has to test desktop_mode before trusting those.
        list->modes[1].width = desktop_width;
        list->modes[1].height = desktop_height;
        return {1, false, true};
    }
    int width = options.width > 0 ? options.width : startup.found ? startup.width : 640;
    // With no depth given, the search begins at 15 and goes on to 16, 32 and 24. A depth from -bpp
    // or the startup file is tried alone.
    int bits = 15;
    bits_given = false;
    if (options.bpp > 0) {
        bits = options.bpp;
        bits_given = true;
    } else if (startup.found) {
        bits = startup.bits;
        bits_given = true;
    }
    int height = options.height;
    // Adds the requested size without asking the display whether it has it. A width of 300 with no
    // height is raised to 320x240.
    if (options.force && list->count < VID_MAX_MODES) {
        const int forced_width = std::max(width, 320);
        const int forced_height = std::max(height > 0 ? height : ThreeQuartersOf(forced_width), 200);
        if (!SameRow(*list, forced_width, forced_height, bits)) AddRow(list, forced_width, forced_height, bits, false);
        // The search looks for the row just forced, at the size it was raised to.
        width = forced_width;
        if (height > 0) height = forced_height;
    }
    for (;;) {
        for (int i = 1; i < list->count; ++i) {
            const VideoMode& row = list->modes[i];
            // Without a requested height, the first row with the right width and depth is taken.
            if (row.width == width && row.bpp == bits && (height <= 0 || row.height == height))
                return {i, false, false};
        }
        if (bits_given) break;
        if (bits == 15) bits = 16;
        else if (bits == 16) bits = 32;
        else if (bits == 32) bits = 24;
        else break;
    }
    System_Error("Specified video mode not available");
}

// The width is cut to a multiple of 8 before the minimum is applied: 1366 becomes 1360, with a
// height of 1020, while 100 becomes 96 and is then raised to 320.
void VID_ChooseConsoleSize(const VideoOptions& options, int mode_width, int* width, int* height)
{
    int w = options.conwidth > 0 ? options.conwidth : mode_width;
    w &= ~7;
    w = std::max(w, 320);
    int h = options.conheight > 0 ? options.conheight : ThreeQuartersOf(w);
    h = std::max(h, 200);
    *width = w;
    *height = h;
}

void VID_WindowPosition(int desktop_width, int desktop_height, int width, int height, int* x, int* y)
{
    int left = (desktop_width - width) / 2;
    int top = (desktop_height - height) / 2;
    // On a very wide desktop the centre may be the seam between two screens, so the window moves
    // left. For 640x480 on 3840x1080, left is 1600 and top 300; 1600 exceeds 600, so left becomes
    // 800.
    if (left > top * 2) left /= 2;
    *x = std::max(left, 0);
    *y = std::max(top, 0);
}

const VideoModeList& VID_Modes() { return mode_list; }
int VID_CurrentMode() { return current_mode; }
std::string VID_LongDescription(int mode) { return Describe(mode, true); }

// ---------------------------------------------------------------------------------------------
// Start-up, mode set and close

void VID_Startup(unsigned char* palette)
{
    RegisterOnce();
    if (const char* reason = Platform_StartVideo()) System_Error("Couldn't start video: %s", reason);

    StartupResolution startup;
    ReadStartupFile(&startup);
    const VideoOptions options = VID_ReadOptions();
    VID_InitModeList(&mode_list, options, startup);
    if (!VID_AddFullscreenModes(&mode_list, Platform_DisplayModes(), Platform_DisplayModeAvailable,
                                options.noadjustaspect))
        Console_Printf("No fullscreen DIB modes found\n");

    const PlatformDisplayMode desktop = Platform_DesktopMode();
    const ModeChoice choice = VID_ChooseMode(&mode_list, options, startup, desktop.width, desktop.height, desktop.bits);
    // Both flags must be in place before VID_SetMode, which checks the mode number and sizes the
    // window by them.
    windowed_only = choice.windowed_only;
    desktop_mode = choice.desktop_mode;
    // A number from -mode may lie outside the table, so the windowed row's width stands in until
    // VID_SetMode rejects it.
    const int chosen_width = choice.mode >= 0 && choice.mode < mode_list.count ? mode_list.modes[choice.mode].width
                                                                                : mode_list.modes[0].width;
    // Chosen before the mode is set, because opening the window then trims these sizes to fit.
    VID_ChooseConsoleSize(options, chosen_width, &VID_ConsoleWidth, &VID_ConsoleHeight);

    VID_ApplyGamma(palette);
    VID_BuildPaletteTable(palette);
    VID_SetMode(choice.mode, palette);

    // The context came with the window; it is current now.
    GL_SetupState();
    GL_UseTextureUpload();
}

void VID_SetMode(int mode, unsigned char* palette)
{
    // In windowed-only running just row 0 is valid; otherwise row 0 is refused and only
    // full-screen rows pass.
    if (windowed_only ? mode != 0 : (mode < 1 || mode >= mode_list.count)) System_Error("Bad video mode\n");
    const VideoMode& row = mode_list.modes[mode];

    SCR_DisabledForDrawing = 1;
    if (row.kind == VID_KIND_FULLSCREEN) {
        FullscreenSetup(row);
        Grab();
    } else if (row.kind == VID_KIND_WINDOWED) {
        // The mouse is let go before the new window opens, but taken only once that window exists.
        if (_windowed_mouse.value == 0 || Keys_Destination != KEYDEST_GAME) {
            Release();
            WindowedSetup(row);
        } else {
            WindowedSetup(row);
            Grab();
        }
    } else {
        System_Error("VID_SetMode: Bad mode type in modelist");
    }
    VID_UpdateWindowRect();

    SCR_DisabledForDrawing = 0;
    Platform_RaiseWindow();
    if (palette) VID_BuildPaletteTable(palette);
    // Set before the events are drained, because an activation among them may look up the current
    // row to restore the display.
    current_mode = mode;
    Cvar_SetFloat("vid_mode", static_cast<float>(mode));
    PlatformEvent event;
    while (Platform_PollWindowEvent(&event)) VID_HandleEvent(event);
    Platform_SleepMilliseconds(100);
    Platform_RaiseWindow();
    // Clears keys and buttons after the switch, so none stays held from before it.
    VID_ClearInputStates();
    if (desktop_mode && row.kind == VID_KIND_FULLSCREEN)
        Console_PrintNoRedraw("Video mode Desktop resolution (%dx%d) initialized.\n", row.width, row.height);
    else
        Console_PrintNoRedraw("Video mode %s initialized.\n", row.modedesc);
    if (palette) VID_BuildPaletteTable(palette);
    SCR_RecalculateView = 1;
}

// The mouse is given back while the window still exists. Texture uploads are detached at the end,
// as the context they used has gone with the window.
void VID_Close()
{
    if (mouse_grabbed) Release();
    Platform_CloseWindow();
    Platform_StopVideo();
    display_left = false;
    mode_state = MODE_STATE_UNINIT;
    GL_SetTextureBackend(nullptr);
}

void VID_ReleaseMouse()
{
    // Only the fatal path calls this, before its message: nothing of the window may keep the
    // mouse or a changed display mode while the message waits, so the window goes too.
    if (mouse_grabbed) Release();
    // Done whatever the flag says, so the pointer comes back even if the flag and the platform
    // disagree.
    Platform_GrabMouse(false);
    Platform_ShowCursor(true);
    Platform_CloseWindow();
}

bool VID_MouseGrabbed() { return mouse_grabbed; }

// Sound and mouse follow the activity. In a switched full screen, losing it also gives the desktop
// its own mode back and notes this in display_left, so calling this twice while inactive does not
// lose the note.
void VID_Activate(bool active, bool minimised)
{
    VID_WindowActive = active;
    VID_WindowMinimised = minimised;
    if (!active) {
        S_BlockOutput();
        if (mode_state == MODE_STATE_FULLSCREEN) {
            Release();
            if (!desktop_mode) {
                Platform_SetFullscreen(false);
                display_left = true;
            }
        } else if (mode_state == MODE_STATE_WINDOWED && _windowed_mouse.value != 0) {
            Release();
        }
        return;
    }
    S_UnblockOutput();
    if (mode_state == MODE_STATE_FULLSCREEN) {
        Grab();
        if (display_left) {
            const VideoMode& row = mode_list.modes[current_mode];
            Platform_SetFullscreen(true);
            Platform_RestoreWindow();
            Platform_MoveWindow(0, 0);
            // display_left is never set in desktop mode, so here the half-screen flag can be used
            // without testing for that mode.
            Platform_ResizeWindow(row.halfscreen ? row.width * 2 : row.width, row.height);
            display_left = false;
        }
    } else if (mode_state == MODE_STATE_WINDOWED && _windowed_mouse.value != 0 && Keys_Destination == KEYDEST_GAME) {
        Grab();
    }
}

void VID_UpdateWindowRect()
{
    Platform_WindowRect(&window_x, &window_y, &window_width, &window_height);
    Input_SetWindowRect(window_x, window_y, window_width, window_height);
    Input_ClipCursorToWindow();
}

// ---------------------------------------------------------------------------------------------
// Frames

void GL_FrameBegin(int* x, int* y, int* width, int* height)
{
    *x = *y = 0;
    // The real drawable: a display that cannot switch modes keeps its own size.
    Platform_DrawableSize(width, height);
}

void GL_DrawToBackBuffer()
{
    // A single-buffered context has no back buffer, and selecting it would be an OpenGL error.
    if (Platform_WindowOpen() && Platform_DoubleBuffered()) glDrawBuffer(GL_BACK);
}

void GL_FrameEnd()
{
    // Glyphs still waiting in the batch belong to this frame and must be drawn before the swap.
    Draw_FlushGlyphs();
    if (!System_SkipSwap) Platform_SwapWindow();
    // In full screen with mousehud at 0 the grab is left as the mode set or the activation made
    // it.
    if (mode_state == MODE_STATE_FULLSCREEN && mousehud.value == 0) return;
    if (_windowed_mouse.value != 0) {
        // Taken back in a window too, whatever mousehud says: the console or a menu let it go,
        // and nothing else would take it again until the window lost and regained the focus.
        if (Keys_Destination == KEYDEST_GAME && !mouse_grabbed && VID_WindowActive) {
            Grab();
            // Remembers that the grab was made here, so that turning _windowed_mouse off can undo
            // it even in full screen.
            frame_grab = true;
        } else if (mouse_grabbed && Keys_Destination != KEYDEST_GAME) {
            Release();
            frame_grab = false;
        }
    } else if (frame_grab || (mouse_grabbed && mode_state == MODE_STATE_WINDOWED)) {
        // Off, a window keeps no mouse, whoever took it: the mode set and a regained focus take
        // it while the game has the keys, and nothing would let it go again. A full screen keeps
        // the grab of its mode set.
        Release();
        frame_grab = false;
    }
}

// ---------------------------------------------------------------------------------------------
// The window procedure

namespace {

// Key numbers by keyboard scan code; 0 is no key.
constexpr unsigned char kScanToKey[128] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 127, 9,      // 0
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13,  133, 'a', 's',   // 16
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 134, '\\', 'z', 'x', 'c', 'v',  // 32
    'b', 'n', 'm', ',', '.', '/', 134, '*', 132, 32,  0,   135, 136, 137, 138, 139,   // 48
    140, 141, 142, 143, 144, 255, 0,   151, 128, 150, '-', 130, '5', 131, '+', 152,   // 64
    129, 149, 147, 148, 0,   0,   0,   145, 146, 0,   0,   0,   0,   0,   0,   0,     // 80
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,     // 96
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,     // 112
};

void Quit()
{
    if (quit_handler) quit_handler();
    else System_Exit();
}

}  // namespace

int VID_ScanCodeToKey(long lparam)
{
    // The scan code sits in bits 16 to 23, the layout of a Windows key message; VID_HandleEvent
    // shifts its code up by 16 to match. Codes above 127 lie outside the table and give 0, meaning
    // no key.
    const int code = static_cast<int>((lparam >> 16) & 255);
    if (code > 127) return 0;
    const int key = kScanToKey[code];
    if (key == 0) Console_DevPrintf("key 0x%02x has no translation\n", code);
    return key;
}

void VID_ClearInputStates()
{
    // A key held while the focus goes away may never report its release here. Sending a release
    // for each key lets held actions end before the states are reset.
    for (int key = 0; key < 256; ++key) Keys_HandleEvent(key, false);
    Keys_ResetStates();
    Input_ClearMouseState();
}

void VID_HandleEvent(const PlatformEvent& event)
{
    switch (event.type) {
    case PlatformEventType::Key: {
        const int key = VID_ScanCodeToKey(static_cast<long>(event.scancode) << 16);
        if (key) Keys_HandleEvent(key, event.down);
        break;
    }
    case PlatformEventType::Buttons: Input_MouseButtons(event.buttons); break;
    case PlatformEventType::Wheel: {
        const int key = event.wheel > 0 ? KEY_MWHEELUP : KEY_MWHEELDOWN;
        // The wheel has no release of its own, so each event is sent as a press and a release at
        // once.
        Keys_HandleEvent(key, true);
        Keys_HandleEvent(key, false);
        break;
    }
    // SDL tells of the focus and of minimising apart, in either order (a minimise comes at
    // once, the focus it takes away a moment later): each event changes only its own half, and
    // the window is active while it has the focus and is not minimised.
    case PlatformEventType::FocusGained:
        window_focused = true;
        // If the window is still minimised, the focus alone does not activate it; the Restored
        // event does so later, finding window_focused already true.
        VID_Activate(!VID_WindowMinimised, VID_WindowMinimised);
        VID_ClearInputStates();
        break;
    case PlatformEventType::Restored:
        VID_Activate(window_focused, false);
        VID_ClearInputStates();
        break;
    case PlatformEventType::FocusLost:
        window_focused = false;
        VID_Activate(false, VID_WindowMinimised);
        VID_ClearInputStates();
        // Comes after the deactivation, which has by then released the mouse and left any switched
        // display mode.
        if (mode_state == MODE_STATE_FULLSCREEN) Platform_MinimizeWindow();
        break;
    case PlatformEventType::Minimised:
        VID_Activate(false, true);
        VID_ClearInputStates();
        break;
    case PlatformEventType::Moved:
        VID_UpdateWindowRect();
        // The event's position replaces the one just queried, while the queried size is kept, and
        // the input code is told again.
        window_x = event.x;
        window_y = event.y;
        Input_SetWindowRect(window_x, window_y, window_width, window_height);
        break;
    case PlatformEventType::Close:
        if (Platform_AskYesNo("Confirm Exit", "Are you sure you want to quit?") == PlatformAnswer::Yes) Quit();
        break;
    case PlatformEventType::Quit:
        // SIGINT or SIGTERM: an orderly quit, no question that nobody may be there to answer.
        Quit();
        break;
    }
}

// Puts the mode, focus and mouse state back to their start-up values, so that one test does not
// see the window of another.
void VID_ResetForTests()
{
    Platform_CloseWindow();
    mode_list = {};
    mode_state = MODE_STATE_UNINIT;
    current_mode = 0;
    windowed_only = desktop_mode = display_left = mouse_grabbed = frame_grab = false;
    window_focused = true;
    VID_WindowActive = true;
    VID_WindowMinimised = false;
    VID_ConsoleWidth = 640;
    VID_ConsoleHeight = 480;
}

// With no handler set, or after passing null, quitting goes straight to System_Exit.
void VID_SetQuitHandler(void (*quit)()) { quit_handler = quit; }
