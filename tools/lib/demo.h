#pragma once
// The demo game: two rooms joined by a corridor with a door on a pusher, steps, a pool of
// water with its ambient sound, an opening onto the sky, a wall that flickers by a light style,
// a trigger that greets the player with a message, a sound and an explosion, a crate that falls
// to the floor, an item that turns and bobs, a figure that waves through its frames, a sprite
// that carries a light across the first room, a torch (a static entity) with its flame and
// smoke, and the game program that gives them their behaviour, written in the assembler's
// text form.
#include "tools/lib/alias.h"
#include "tools/lib/assets.h"

#include <string>

namespace gen {

// maps/start.bsp.
MapDesc Demo_MapDesc();
// Its sky: 256 × 128, the front layer on the left with holes of index 0, the back on the right.
MapTextureDef Demo_SkyTexture();
// progs/gem.mdl (one frame, the rotate flag), progs/figure.mdl (four frames), progs/torch.mdl.
AliasModel Demo_GemModel();
AliasModel Demo_FigureModel();
AliasModel Demo_TorchModel();
// The game program's source (progs.dat is assembled from it).
const char* Demo_ProgramSource();
// The whole game folder: the base set with the demo program, maps/start.bsp and the sounds.
AssetSet Demo_Set();

}  // namespace gen
