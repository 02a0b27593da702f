#pragma once
// Console: the engine's text output, its text ring, the log files and the drawing of the
// panel, the notify lines and the edit line.
#include "core/cvar.h"

constexpr int CONSOLE_TEXT_SIZE = 65535;
constexpr int CONSOLE_NOTIFY_LINES = 8;

void Console_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints only while `developer` is not 0.
void Console_DevPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints with the screen's redraw held off.
void Console_PrintNoRedraw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every printed text is also handed to this sink when one is set (tests capture output with it).
using ConsoleSink = void (*)(const char* text);
void Console_SetSink(ConsoleSink sink);

void Console_Initialize();
void Console_ResizeText();
void Console_AddText(const char* text);
void Console_NewLine();
void Console_ResetNotifyTimes();

void Console_OpenDebugLog();
void Console_CloseDebugLog();
void Console_AppendToFile(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Console_DrawPanel(int height, bool draw_edit_line);
void Console_DrawNotifyLines();
void Console_DrawEditLine();

// Set by the video start-up when "-console" is given.
extern bool Console_Enabled;
extern bool Console_Initialized;
extern bool Console_DebugLog;
// Team chat for the chat line (messagemode2, messagemode3).
extern bool Console_TeamChat;

// The text ring and its position.
extern char* Console_Text;
extern int Console_LineWidth;
extern int Console_TotalLines;
extern int Console_CurrentLine;
extern int Console_Column;
extern int Console_BackScroll;
extern int Console_VisibleLines;
extern int Console_NotifyHeight;
extern float Console_NotifyTimes[CONSOLE_NOTIFY_LINES];

// What the console draws with: the 2D drawing module, which lives above the core and is
// registered by the host at start-up, or a recorder in the tests. Until one is registered the
// console draws nothing.
struct ConsoleDrawing {
    void (*backdrop)(int lines);
    void (*glyph)(int x, int y, int code);
    void (*color_text)(int x, int y, const char* text, int count);
    void (*set_color)(float red, float green, float blue, float alpha);
    void (*texture_modulate)(bool modulate);
};
extern ConsoleDrawing Console_Drawing;
// Registers the drawing (every member set); Console_ResetForTests goes back to it.
void Console_SetDrawing(const ConsoleDrawing& drawing);

// What the console asks of the screen and the sound, which live above the core: the host
// registers them at start-up. Until then (and after null) each does nothing.
struct ConsoleHooks {
    void (*local_sound)(const char* name);  // the talk sound of a print marked 1
    void (*hide_loading_plaque)();
    void (*refresh_screen)();  // draws a frame at once
};
// Returns the hooks registered before, so a caller can put them back.
const ConsoleHooks* Console_SetHooks(const ConsoleHooks* hooks);
const ConsoleHooks& Console_Hooks();

// The screen's state that the console and the line editor read and set. The video and the screen
// set them from above; until they do, these are the values of a machine without a screen.
// Size of the console's 2D coordinate space in pixels (640 by 480 until a video mode sets it).
extern int VID_ConsoleWidth;
extern int VID_ConsoleHeight;
// Set while refreshing is disabled (loading, or a long listing printing line by line).
extern int SCR_DisabledForLoading;
// The console is held down (no level running yet).
extern bool SCR_ConsoleForcedUp;

extern Cvar con_notifytime;

// Forgets the ring and every flag (tests start from a clean console).
void Console_ResetForTests();
