#pragma once
// Variables of the automatic effects the renderer and the particles add to a level: lava,
// teleporters, rain, snow, fog, wind, bubbles, footprints and grass.
#include "core/cvar.h"

extern Cvar r_autolava, r_autohell, r_autotele, r_autosnow, r_autorain, r_autofogwater, r_autofogfog;
extern Cvar r_autowindx, r_autowindy, r_autowindz, r_autobubbleglobal, r_autolightday, r_autozing;
extern Cvar r_autobubbles, r_autofoot, r_autograss, r_grassdensity, r_grasspeed;

// Registers them, in this order. The server's start-up asks for it right after its own
// variables, so that a dedicated server, which never starts the renderer, keeps them too: map
// settings files and game programs set them there as well.
void R_RegisterAutoEffectVariables();
