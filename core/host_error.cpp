/*
 * Formats an error message and unwinds the frame with a HostAbort. Host_Error and Host_EndGame
 * differ only in the Kind they hand to Raise, which calls the installed path.
 */
#include "core/host_error.h"

#include "core/console.h"

#include <cstdarg>
#include <cstdio>

[[noreturn]] static void PlainErrorPath(HostAbort::Kind kind, const char* text)
{
    if (kind == HostAbort::Kind::Error) Console_Printf("Host_Error: %s\n", text);
    else Console_DevPrintf("Host_EndGame: %s\n", text);
    // The exception's std::string copies the text, which sits in the raising function's stack
    // buffer.
    throw HostAbort{kind, text};
}

static HostErrorPath host_error_path = PlainErrorPath;

void Host_SetErrorPath(HostErrorPath path) { host_error_path = path ? path : PlainErrorPath; }

[[noreturn]] static void Raise(HostAbort::Kind kind, const char* text)
{
    host_error_path(kind, text);
    // An installed path that returns would leave the caller running past its error.
    throw HostAbort{kind, text};
}

void Host_Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    // Closed before Raise, which leaves by throwing and would skip a later va_end.
    va_end(args);
    Raise(HostAbort::Kind::Error, text);
}

void Host_EndGame(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Raise(HostAbort::Kind::EndGame, text);
}
