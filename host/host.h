#pragma once
// Host: start-up, frame, recoverable errors and shutdown.
#include "core/cvar.h"
#include "core/sys.h"

#include <string>

// Thrown by Host_Error and Host_EndGame; caught at the frame's catch point.
struct HostAbort {
    enum class Kind { Error, EndGame };
    Kind kind;
    std::string text;
};

extern LaunchParameters Host_Parameters;
extern int Host_MinimumMemory;
extern double Host_RealTime;
extern double Host_OldRealTime;
extern double Host_FrameTime;
extern double Host_Time;
extern int Host_FrameCount;
extern bool Host_Initialized;
extern int Host_HunkLevel;

// Host console variables, registered by Host_RegisterLocal in this order.
extern Cvar show_fps;
extern Cvar max_fps;
extern Cvar host_framerate;
extern Cvar slowmo;
extern Cvar host_speeds;
extern Cvar sys_ticrate;
extern Cvar serverprofile;
extern Cvar fraglimit;
extern Cvar timelimit;
extern Cvar teamplay;
extern Cvar samelevel;
extern Cvar noexit;
extern Cvar skill;
extern Cvar mod_turbo;
extern Cvar developer;
extern Cvar debug_textures_open;
extern Cvar debug_textures_fail;
extern Cvar deathmatch;
extern Cvar coop;
extern Cvar pausable;
extern Cvar temp1;
extern Cvar temp2;

void Host_Init(LaunchParameters* parameters);
void Host_TimedFrame(float time);
void Host_RunFrame(float time);
// 1 when the frame runs, 0 when the pass is skipped by the frame cap.
int Host_PaceFrame(float time);
void Host_RunServerFrame();
void Host_ReadDedicatedInput();

[[noreturn]] void Host_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Host_ShutdownServer(bool crash);
void Host_RemoveClient(bool crash);
void Host_ResetLevelMemory();
void Host_Terminate();
void Host_SaveConfig();

void Host_ClientPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_BroadcastPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_StuffClientText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_ClientRexec(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Host_RegisterLocal();
void Host_SetupClientSlots();

// Tests watch (and may take over) the host's calls into other modules: the recorder gets each
// step's name and returns true when the real call is to be skipped.
using HostStepRecorder = bool (*)(const char* step);
void Host_SetStepRecorder(HostStepRecorder recorder);

// Puts the host back to its state before Host_Init (tests run start-up more than once).
void Host_ResetForTests();
