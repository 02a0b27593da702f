#include "core/console.h"

#include "core/host.h"
#include "core/sys_win.h"

#include <cstdarg>
#include <cstdio>

static ConsoleSink console_sink = nullptr;

bool Console_Enabled;
bool Console_Initialized;
bool Console_DebugLog;
bool Console_TeamChat;
char* Console_Text;
int Console_LineWidth;
int Console_TotalLines;
int Console_CurrentLine;
int Console_Column;
int Console_BackScroll;
int Console_VisibleLines;
int Console_NotifyHeight;
float Console_NotifyTimes[CONSOLE_NOTIFY_LINES];
int Console_PixelWidth;
Cvar con_notifytime = {"con_notifytime", const_cast<char*>("3"), 0, 0, 0, nullptr, 0, 3.0f, nullptr};

// not built yet
void Console_Initialize() {}
void Console_ResizeText() {}
void Console_AddText(const char*) {}
void Console_NewLine() {}
void Console_ResetNotifyTimes() {}
void Console_OpenDebugLog() {}
void Console_CloseDebugLog() {}
void Console_AppendToFile(const char*, const char*, ...) {}
void Console_DrawPanel(int, bool) {}
void Console_DrawNotifyLines() {}
void Console_DrawEditLine() {}
void Console_ResetForTests() {}

void Console_SetSink(ConsoleSink sink) { console_sink = sink; }

static void Console_Emit(const char* text)
{
    System_PrintDedicated("%s", text);
    if (console_sink) console_sink(text);
    // not built yet: debug log, text ring and notify lines.
}

void Console_Printf(const char* format, ...)
{
    char text[16384];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Console_Emit(text);
}

void Console_DevPrintf(const char* format, ...)
{
    if (developer.value == 0.0f) return;
    char text[16384];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Console_Emit(text);
}

void Console_PrintNoRedraw(const char* format, ...)
{
    char text[16384];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Console_Emit(text);
}
