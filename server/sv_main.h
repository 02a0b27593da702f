#pragma once
// Server start-up, level spawning, client attachment and the broadcast effects. The records and
// the entry points other modules call are declared in server/server.h.
#include "core/cvar.h"
#include "server/server.h"

// Texture numbers of the loading-screen pictures of the level being spawned (0 when none).
extern int SV_LoadingPictureTexture;
extern int SV_LoadingNameTexture;

// The server's variables, registered by SV_InitServer.
extern Cvar sv_maxvelocity, sv_gravity, sv_friction, mod_smartroute, sv_edgefriction, sv_stopspeed;
extern Cvar sv_maxspeed, sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, sp_nofarsound;
extern Cvar impaim, sv_stepsize, sv_skyvalue, sv_skydim, sv_skyspeedscale, sv_skyflattern;
extern Cvar sv_dismin, r_autolava, r_autohell, r_autotele, r_autosnow, r_autorain;
extern Cvar r_autofogwater, r_autofogfog, r_autowindx, r_autowindy, r_autowindz, r_autobubbleglobal;
extern Cvar r_autolightday, r_autozing, r_autobubbles, r_autofoot, r_autograss, r_grassdensity;
extern Cvar r_grasspeed;
