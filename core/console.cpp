#include "core/console.h"

#include "core/host.h"
#include "core/sys_win.h"

#include <cstdarg>
#include <cstdio>

static ConsoleSink console_sink = nullptr;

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
