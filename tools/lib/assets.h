#pragma once
// Named sets of generated game data, built in memory and written to a folder or a pack.
#include "tools/lib/bsp.h"
#include "tools/lib/bytes.h"

#include <string>
#include <vector>

namespace gen {

struct AssetFile {
    std::string path;  // relative, '/'-separated
    Bytes data;
};
using AssetSet = std::vector<AssetFile>;

// The start-up script of the base set: the three configuration files, then the command line.
extern const char* const kBaseStartupScript;

// "base": what the engine needs to start: brume.rc, gfx.wad (the console characters, the
// start-up pictures and the status-bar pictures), gfx/palette.lmp, gfx/colormap.lmp,
// gfx/conback.lmp, the lump pictures of the menus, intermission and finale (each one solid
// colour), progs.dat (the assembler's minimal program: worldspawn precaches the
// player model), progs/player.mdl, maps/box.bsp (a room with a player start) and
// maps/tossbox.bsp (a room with a tossed point, class "test_toss", at z 100).
// "images": TGA, PCX, PNG and JPEG files, palette, colormap, gfx.wad, x.wad and a pack.
// "maps": maps/box29.bsp with maps/box29.lit, maps/box30.bsp (both with the door *1), x.wad.
// "models": progs/tri.mdl (first generation), progs/quad2.mdl (second), progs/gun.mdl (third)
// with progs/gun_default.skin and progs/gun_red.skin, progs/puff.spr.
// "sounds": sound/test/*.wav, played once, looped from a cue, and looped with a length; the
// two ambient sounds (sound/ambience/water1.wav, wind2.wav) and sound/misc/menu1..3.wav.
// "base2d": what the 2D drawing reads: the palette with 251 red, 252 green, 253 blue and 254
// white, the colormap, gfx.wad, the banded gfx/conback.lmp, gfx/pause.lmp, gfx/menuplyr.lmp,
// gfx/loading.lmp; pics/one.lmp (1 x 1) with pics/one.tga (256 x 64), pics/two.lmp (64 x 32),
// pics/short.lmp (claims 64 x 64 in 20 bytes), pics/negative.lmp; scripts/crosshair.txt (entries
// 1 and 3, the second with crosshairs/red16.tga, and a block named "a").
// "demo": the demo game (tools/lib/demo.h): the base set with the demo's program, the sounds,
// and maps/start.bsp.
std::vector<std::string> Assets_SetNames();
bool Assets_BuildSet(const std::string& name, AssetSet& out);

Bytes Assets_GfxWad();
// gfx/conback.lmp of the 2D set: 320 x 200, one palette ramp in 16 bands of 12.5 rows, so a
// stretched background reads back the same colour anywhere inside a band.
Bytes Assets_ConbackBands();
// gfx/menuplyr.lmp of the 2D set: 48 x 56 of index 254 with index-255 (transparent) holes in
// the left 16 columns and the bottom 8 rows.
Bytes Assets_PlayerPicture();
// The box room of the map set: a step, a ledge, water, a door (*1) and a player start; the
// version-30 room names "x.wad", takes "wadwall" from it (no pixels in the map) and has a
// "{fence" box with its own pixels and palette.
MapDesc Assets_BoxMapDesc(int version);
// The WAD3 archive "x.wad" of the image and map sets.
Bytes Assets_TextureWad();

// Writes every file under the folder (made when missing). On failure names the file.
bool Assets_Write(const std::string& folder, const AssetSet& set, std::string* failed = nullptr);
// The set as one pack file, in the set's order.
Bytes Assets_Pack(const AssetSet& set);

}  // namespace gen
