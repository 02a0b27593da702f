#pragma once
// Host: start-up, frame, recoverable errors and shutdown.
#include "core/cvar.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "server/sv_host.h"

extern int Host_MinimumMemory;

// The host's own console variables; Host_RegisterLocal registers these and those of
// core/host_state.h in the host's order.
extern Cvar show_fps;
extern Cvar max_fps;
extern Cvar host_framerate;
extern Cvar host_speeds;
extern Cvar serverprofile;
extern Cvar fraglimit;
extern Cvar timelimit;
extern Cvar samelevel;
extern Cvar noexit;
extern Cvar pausable;

// What the core reads of and asks of the modules above it (the client's state, the menu, the
// screen, the console's drawing and sound, the server's level). Host_Init does it first, on
// every start; calling it again changes nothing.
void Host_RegisterCoreHooks();
// What the network and the loaders read of the subsystems above them (the server's slots, the
// menus and screen, the renderer's scripts and sky, the client's world keys). Host_Init does it
// first, on every start, a dedicated server's too; so do programs that use the loaders alone.
void Host_RegisterServiceHooks();
void Host_Init(LaunchParameters* parameters);
void Host_TimedFrame(float time);
void Host_RunFrame(float time);
// 1 when the frame runs, 0 when the pass is skipped by the frame cap.
int Host_PaceFrame(float time);
// How much more time must pass before the frame cap lets the next frame run (0 or less: now).
double Host_TimeToNextFrame();
// Takes the window's waiting events between frames, under the frame's error handling.
void Host_TakeWindowInput();
void Host_RunServerFrame();
void Host_ReadDedicatedInput();
// True when the last read left typed lines waiting for room in the command buffer.
bool Host_DedicatedInputHeldBack();

void Host_Terminate();
void Host_SaveConfig();
// A dedicated server never writes config.cfg, but may find one a client wrote in the same
// folder: the variables it names that no part of the server has are made here, unused, so that
// reading it brings no "Unknown command" for each of them.
void Host_AdoptClientSettings();

void Host_RegisterLocal();
void Host_SetupClientSlots();

// Puts the host back to its state before Host_Init (tests run start-up more than once).
void Host_ResetForTests();
