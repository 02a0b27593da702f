#include "core/host.h"

#include <cstdarg>
#include <cstdio>

Cvar developer = {"developer", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};

// not built yet: the in-error flag, the client disconnect and the dedicated fatal path.
void Host_Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw HostAbort{HostAbort::Kind::Error, text};
}

// not built yet: the client disconnect and the dedicated fatal path.
void Host_EndGame(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw HostAbort{HostAbort::Kind::EndGame, text};
}
