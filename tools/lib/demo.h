#pragma once
// The demo game: two rooms joined by a corridor with a door on a pusher, steps, water, a
// trigger that greets the player, a crate that falls to the floor, and the game program that
// gives them their behaviour, written in the assembler's text form.
#include "tools/lib/assets.h"

#include <string>

namespace gen {

// maps/start.bsp.
MapDesc Demo_MapDesc();
// The game program's source (progs.dat is assembled from it).
const char* Demo_ProgramSource();
// The whole game folder: the base set with the demo program, maps/start.bsp and the sounds.
AssetSet Demo_Set();

}  // namespace gen
