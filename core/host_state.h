#pragma once
// What the host keeps that every layer reads: the launch parameters, its clocks, and the
// variables of the game's mode. The host sets them (and registers the variables, in its own
// order, at start-up); the layers below only read them.
#include "core/cvar.h"
#include "core/sys.h"

extern LaunchParameters Host_Parameters;
extern double Host_RealTime;
extern double Host_OldRealTime;
extern double Host_FrameTime;
extern double Host_Time;
extern int Host_FrameCount;
extern bool Host_Initialized;
// The hunk's low mark after start-up: freeing to it drops the level and keeps the engine.
extern int Host_HunkLevel;

extern Cvar slowmo;
extern Cvar sys_ticrate;
extern Cvar teamplay;
extern Cvar skill;
extern Cvar mod_turbo;
extern Cvar developer;
extern Cvar debug_textures_open;
extern Cvar debug_textures_fail;
extern Cvar deathmatch;
extern Cvar coop;
extern Cvar temp1;
extern Cvar temp2;
