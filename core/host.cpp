/*
 * Holds the host's console variables and shared clocks, and turns a recoverable error into a C++
 * exception. Host_Error and Host_EndGame format a printf-style message into a local buffer and
 * throw it as a HostAbort, so neither returns to its caller and the calls between throw and catch
 * are unwound. The kind it carries lets the catcher tell an error from an ended game.
 */
#include "core/host.h"

#include <cstdarg>
#include <cstdio>

Cvar show_fps = {"show_fps", const_cast<char*>("0"), 1, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar max_fps = {"max_fps", const_cast<char*>("80"), 1, 0, 0, nullptr, 0, 80.0f, nullptr};
Cvar host_framerate = {"host_framerate", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar slowmo = {"slowmo", const_cast<char*>("1.0"), 0, 0, 0, nullptr, 0, 1.0f, nullptr};
Cvar host_speeds = {"host_speeds", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar sys_ticrate = {"sys_ticrate", const_cast<char*>("0.05"), 0, 0, 0, nullptr, 0, 0.05f, nullptr};
Cvar serverprofile = {"serverprofile", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar fraglimit = {"fraglimit", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar timelimit = {"timelimit", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar teamplay = {"teamplay", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar samelevel = {"samelevel", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar noexit = {"noexit", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar skill = {"skill", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 1.0f, nullptr};
Cvar mod_turbo = {"mod_turbo", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar developer = {"developer", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar debug_textures_open = {"debug_textures_open", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar debug_textures_fail = {"debug_textures_fail", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar deathmatch = {"deathmatch", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar coop = {"coop", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar pausable = {"pausable", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 1.0f, nullptr};
Cvar temp1 = {"temp1", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar temp2 = {"temp2", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};

// not built yet: the in-error flag, the client disconnect and the dedicated fatal path.
void Host_Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Stores at most 1023 characters and a closing zero, so a longer message is cut short.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The exception's std::string copies the text, so it outlives the local buffer. va_end has to
    // come first because nothing after the throw runs.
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
    // Leaving by exception keeps the [[noreturn]] promise; a path that fell off the end would
    // break it.
    throw HostAbort{HostAbort::Kind::EndGame, text};
}

// not built yet: the rest of the host.
LaunchParameters Host_Parameters;
int Host_MinimumMemory;
double Host_RealTime;
double Host_OldRealTime;
double Host_FrameTime;
// Starts at 1, while the clocks above start at zero by static initialization.
double Host_Time = 1.0;
int Host_FrameCount;
bool Host_Initialized;
int Host_HunkLevel;
void Host_Init(LaunchParameters*) {}
void Host_TimedFrame(float) {}
void Host_RunFrame(float) {}
int Host_PaceFrame(float) { return 0; }
void Host_RunServerFrame() {}
void Host_ReadDedicatedInput() {}
void Host_ShutdownServer(bool) {}
void Host_RemoveClient(bool) {}
void Host_ResetLevelMemory() {}
void Host_Terminate() {}
void Host_SaveConfig() {}
void Host_ClientPrint(const char*, ...) {}
void Host_BroadcastPrint(const char*, ...) {}
void Host_StuffClientText(const char*, ...) {}
void Host_ClientRexec(const char*, ...) {}
void Host_RegisterLocal() {}
void Host_SetupClientSlots() {}
void Host_ResetForTests() {}
