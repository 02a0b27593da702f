#pragma once
// Host: start-up, frame, recoverable errors and shutdown.
#include "core/cvar.h"

#include <string>

// Thrown by Host_Error and Host_EndGame; caught at the frame's catch point.
struct HostAbort {
    enum class Kind { Error, EndGame };
    Kind kind;
    std::string text;
};

[[noreturn]] void Host_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char* format, ...) __attribute__((format(printf, 1, 2)));

extern Cvar developer;
