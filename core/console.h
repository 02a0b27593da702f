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

// What the console draws with: the 2D drawing module, or a recorder in the tests.
struct ConsoleDrawing {
    void (*backdrop)(int lines);
    void (*glyph)(int x, int y, int code);
    void (*color_text)(int x, int y, const char* text, int count);
    void (*set_color)(float red, float green, float blue, float alpha);
    void (*texture_modulate)(bool modulate);
};
extern ConsoleDrawing Console_Drawing;

extern Cvar con_notifytime;

// Forgets the ring and every flag (tests start from a clean console).
void Console_ResetForTests();
