#pragma once
// Recoverable errors: Host_Error and Host_EndGame abandon the current frame by throwing a
// HostAbort that the frame's catch point takes. Every layer may raise them; what must be torn
// down on the way (the server, the client's connection) is known only to the host, which
// installs the error path at start-up.
#include <string>

struct HostAbort {
    enum class Kind { Error, EndGame };
    Kind kind;
    std::string text;
};

[[noreturn]] void Host_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives the formatted text and must not return: it tears down and throws the HostAbort.
using HostErrorPath = void (*)(HostAbort::Kind kind, const char* text);
// Null puts back the plain path, which prints the text and throws.
void Host_SetErrorPath(HostErrorPath path);
