#pragma once
// Server start-up, level spawning, client attachment and the broadcast effects. The records and
// the entry points other modules call are declared in server/server.h.
#include "core/cvar.h"
#include "server/server.h"

// Texture numbers of the loading-screen pictures of the level being spawned (0 when none).
extern int SV_LoadingPictureTexture;
extern int SV_LoadingNameTexture;

// Hands the connection layer what it reads of the server (its level, slots and players).
void SV_RegisterNetHooks();

// The server's variables, registered by SV_InitServer.
// Seconds a connection may take from its request to its spawn (0: no limit).
extern Cvar sv_connecttimeout;
extern Cvar sv_maxvelocity, sv_gravity, sv_friction, mod_smartroute, sv_edgefriction, sv_stopspeed;
extern Cvar sv_maxspeed, sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, sp_nofarsound;
extern Cvar impaim, sv_stepsize, sv_skyvalue, sv_skydim, sv_skyspeedscale, sv_skyflattern;
extern Cvar sv_dismin;
