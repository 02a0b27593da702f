/*
 * Generates whole sets of game files in memory, each file being a path with its bytes. A caller
 * picks a set by name and Assets_BuildSet merges it into the caller's list, so several sets can be
 * layered; the list is then written to a folder or packed into one archive. The static set
 * functions share the palette, the picture archive and the texture archive, which are built anew
 * by each set that includes them. The contents are patterns from fixed seeds or plain fills, so
 * the order in which pictures are added can matter.
 */
#include "tools/lib/assets.h"

#include "tools/lib/alias.h"
#include "tools/lib/bsp.h"
#include "tools/lib/demo.h"
#include "tools/lib/images.h"
#include "tools/lib/pak.h"
#include "tools/lib/progs_asm.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"
#include "tools/lib/wav.h"

#include <cstdio>

namespace gen {

// Runs from top to bottom, so a setting in config.cfg overrides one in default.cfg, and
// autoexec.cfg overrides both.
const char* const kBaseStartupScript = "exec default.cfg\nexec config.cfg\nexec autoexec.cfg\nstuffcmds\n";

namespace {

// The seed is the number of lumps already in the list. The first picture, disc, gets 1 because
// conchars stands before it. Inserting a lump therefore changes the seed of every picture added
// after it.
void Pic(std::vector<WadLump>& lumps, const std::string& name, int w, int h)
{
    lumps.push_back({name, kWadPicture, Picture_Build(w, h, Picture_Pattern(w, h, static_cast<int>(lumps.size())))});
}

// The format must contain exactly one conversion for an int. Results longer than 63 characters are
// cut.
std::string Format(const char* fmt, int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, i);
    return buf;
}

}  // namespace

// Three sets include this archive. New pictures are best added at the end, as the seeds given by
// Pic follow the order of the calls.
Bytes Assets_GfxWad()
{
    std::vector<WadLump> lumps;
    lumps.push_back({"conchars", kWadRaw, Conchars_Build()});
    Pic(lumps, "disc", 24, 24);
    Pic(lumps, "backtile", 64, 64);
    for (const char* n : {"ram", "net", "turtle"}) Pic(lumps, n, 32, 32);
    for (int i = 0; i < 10; ++i) {
        Pic(lumps, Format("num_%i", i), 24, 24);
        Pic(lumps, Format("anum_%i", i), 24, 24);
    }
    for (const char* n : {"num_minus", "anum_minus", "num_colon", "num_slash"})
        Pic(lumps, n, 24, 24);
    static const char* const weapons[] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng",
                                          "laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    // Each of the 12 weapons gets seven pictures: inv_, inv2_ and inva1_ to inva5_.
    for (const char* wpn : weapons) {
        // The name is turned into a string first, since comparing two character pointers would
        // compare addresses and not text. The lightng pictures are twice as wide as the others.
        int width = std::string(wpn) == "lightng" ? 48 : 24;
        Pic(lumps, std::string("inv_") + wpn, width, 16);
        Pic(lumps, std::string("inv2_") + wpn, width, 16);
        for (int f = 1; f <= 5; ++f)
            Pic(lumps, Format("inva%i_", f) + wpn, width, 16);
    }
    for (const char* n : {"sb_shells", "sb_nails", "sb_rocket", "sb_cells", "sb_armor1", "sb_armor2", "sb_armor3",
                          "sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad", "sb_wsuit", "sb_eshld",
                          "r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma", "r_shield1", "r_agrav1",
                          "r_ammolava", "r_ammomulti", "r_ammoplasma"})
        Pic(lumps, n, 24, 24);
    for (int i = 1; i <= 4; ++i)
        Pic(lumps, Format("sb_sigil%i", i), 8, 16);
    for (int i = 1; i <= 5; ++i) {
        Pic(lumps, Format("face%i", i), 24, 24);
        Pic(lumps, Format("face_p%i", i), 24, 24);
    }
    for (const char* n : {"face_invis", "face_invul2", "face_inv2", "face_quad", "r_teambord"})
        Pic(lumps, n, 24, 24);
    for (const char* n : {"sbar", "ibar", "scorebar", "r_invbar1", "r_invbar2"})
        Pic(lumps, n, 320, 24);
    return Wad_Build("WAD2", lumps);
}

// Holds the textures that the version 30 box map refers to by name. MapSet stores it in the
// texture folder, ImageSet at the top level.
Bytes Assets_TextureWad()
{
    const Bytes& pal = Palette_Default();
    std::vector<WadLump> lumps;
    auto tex = [&](const std::string& name, int w, int h, int seed) {
        Bytes px = Picture_Pattern(w, h, seed);
        // A leading brace marks a texture with holes. Every third pixel becomes 255, and as 32 is
        // not a multiple of 3, the holes move one column to the right with each row.
        if (name[0] == '{')
            for (std::size_t i = 0; i < px.size(); i += 3)
                px[i] = 255;  // holes
        lumps.push_back({name, kWadMiptex, Miptex_Build(name, w, h, px, true, &pal)});
    };
    tex("wadwall", 64, 64, 11);
    tex("{fence", 32, 32, 12);
    tex("wadfloor", 32, 32, 13);
    return Wad_Build("WAD3", lumps);
}

// Describes one room for both map versions, so most of its contents are the same in each. Version
// 30 differs in its wall texture and in the additions at the end.
MapDesc Assets_BoxMapDesc(int version)
{
    MapDesc s = Map_BoxRoom(512, 384, 256, version, {version == 30 ? "wadwall" : "wall", "floor", "ceiling"});
    Map_AddStep(s, 64, -64, 128, 64, 16);
    Map_AddStep(s, 128, -64, 192, 64, 32);
    Map_AddBox(s, {-200, 100, 96}, {-100, 192, 112}, "ledge");
    Map_AddLiquid(s, {-256, -192, 0}, {-128, -64, 48});
    Map_AddDoor(s, {-16, 160, 0}, {16, 192, 128}, {{"angle", "90"}});
    Map_AddEntity(s, "info_player_start", {0, 0, 24});
    if (version == 30) {
        Map_AddBox(s, {-64, -190, 0}, {-60, -100, 64}, "{fence");
        // The key names the archive from Assets_TextureWad, which contains both wadwall and
        // {fence. Renaming a texture means changing it there and here.
        s.worldspawn.push_back({"wad", "x.wad"});
        s.textures.push_back(Map_Texture("wadwall", 64, 64, false));
    }
    return s;
}

static AssetSet MapSet()
{
    AssetSet set;
    // The built map is kept in a variable because two files come from it: the map and its separate
    // light file, which have to belong to the same build.
    BspMap box29 = Bsp_Build(Assets_BoxMapDesc(29));
    set.push_back({"maps/box29.bsp", Bsp_Write(box29)});
    set.push_back({"maps/box29.lit", box29.lit});
    set.push_back({"maps/box30.bsp", Bsp_Write(Bsp_Build(Assets_BoxMapDesc(30)))});
    // Where the "wad" key of box30 finds it: the texture folder.
    set.push_back({"textures/x.wad", Assets_TextureWad()});
    return set;
}

// The three alias generations all use the .mdl extension; what tells them apart is the magic in
// the first four bytes.
static AssetSet ModelSet()
{
    AssetSet set;
    set.push_back({"progs/tri.mdl", Alias_Build(Alias_Triangle())});
    set.push_back({"progs/quad2.mdl", Alias2_Build(Alias2_Quad())});
    set.push_back({"progs/gun.mdl", Alias3_Build(Alias3_Gun())});
    // Names both meshes of Alias3_Gun, so the mesh names here must follow the ones given there.
    set.push_back({"progs/gun_default.skin",
                   ToBytes(Alias3_SkinFile({{"barrel", "progs/gun_barrel.tga"}, {"stock", "progs/gun_stock.tga"}}))});
    // Covers the partial case: one line for the barrel, none for the stock, and one for a mesh the
    // model does not have.
    set.push_back({"progs/gun_red.skin",
                   ToBytes(Alias3_SkinFile({{"barrel", "progs/gun_red.tga"}, {"nosuchmesh", "progs/gun_red.tga"}}))});
    set.push_back({"progs/puff.spr", Sprite_Build(Sprite_Puff())});
    return set;
}

// The lump pictures of the menus, the intermission and the finale: each one solid colour of its
// own (palette index 16 and up, in list order), so a frame read back shows which was drawn.
static void AddMenuPictures(AssetSet& set)
{
    struct Lump {
        std::string name;
        int width, height;
    };
    std::vector<Lump> lumps = {
        {"bplaque", 32, 144}, {"ttl_main", 96, 24}, {"mainmenu", 240, 112}, {"ttl_sgl", 128, 24},
        {"sp_menu", 232, 64}, {"p_load", 96, 24},  {"p_save", 96, 24},     {"box_tl", 8, 8},
        {"box_ml", 8, 8},     {"box_bl", 8, 8},    {"box_tm", 16, 8},      {"box_mm", 16, 8},
        {"box_mm2", 16, 8},   {"box_bm", 16, 8},   {"box_tr", 8, 8},       {"box_mr", 8, 8},
        {"box_br", 8, 8},     {"ttl_cstm", 128, 24}, {"p_option", 128, 24}, {"p_multi", 128, 24},
        {"mp_menu", 232, 64}, {"bigbox", 72, 72},  {"menuplyr", 48, 56},   {"dim_ipx", 232, 18},
        {"dim_tcp", 232, 18}, {"ranking", 120, 24}, {"complete", 192, 24}, {"inter", 160, 152},
        {"finale", 288, 24},  {"pause", 128, 24},
    };
    for (int i = 1; i <= 6; ++i) lumps.push_back({Format("menudot%i", i), 16, 16});
    for (int i = 0; i <= 5; ++i) lumps.push_back({Format("help%i", i), 320, 200});
    for (int i = 1; i <= 4; ++i) lumps.push_back({Format("netmen%i", i), 232, 18});
    for (const char* mech : {"mech3", "spider3", "fallen3", "harv3", "zepe3", "herc3", "mamu3", "heav3"})
        lumps.push_back({std::string("mech/") + mech, 64, 64});
    // The colours depend on the order of the list, so inserting a picture shifts the colour of all
    // later ones.
    int colour = 16;
    for (const Lump& lump : lumps) {
        Bytes pixels(static_cast<std::size_t>(lump.width * lump.height), static_cast<std::uint8_t>(colour));
        // Going from 254 back to 16 keeps index 255 out. The 54 pictures use 16 to 69; colours
        // would repeat only beyond 239 pictures.
        colour = colour == 254 ? 16 : colour + 1;
        set.push_back({"gfx/" + lump.name + ".lmp", Picture_Build(lump.width, lump.height, pixels)});
    }
}

// The colour map is built from the same palette that goes into the set, so the two agree.
static AssetSet BaseSet()
{
    const Bytes& pal = Palette_Default();
    AssetSet set;
    set.push_back({"brume.rc", ToBytes(kBaseStartupScript)});
    set.push_back({"gfx.wad", Assets_GfxWad()});
    set.push_back({"gfx/palette.lmp", pal});
    set.push_back({"gfx/colormap.lmp", Colormap_Build(pal)});
    set.push_back({"gfx/conback.lmp", Conback_Build()});
    AddMenuPictures(set);
    std::vector<std::uint8_t> progs = progbuild::MinimalProgram();
    set.push_back({"progs.dat", Bytes(progs.begin(), progs.end())});
    // The small emitter mesh stands in for the player here and for the bolt and beam models below,
    // so all six files have the same contents.
    set.push_back({"progs/player.mdl", Alias_Build(Alias_Emitter())});
    // The client loads the lightning bolts at start-up, and two beam models when a beam names them.
    for (const char* bolt : {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl", "progs/beam.mdl", "progs/star2.mdl"})
        set.push_back({bolt, Alias_Build(Alias_Emitter())});
    MapDesc box = Map_BoxRoom(512, 512, 256, 29);
    Map_AddEntity(box, "info_player_start", {0, 0, 24});
    set.push_back({"maps/box.bsp", Bsp_Write(Bsp_Build(box))});
    // A tossed point that falls from z 100 onto the floor at z 0.
    MapDesc tossbox = Map_BoxRoom(512, 512, 256, 29);
    Map_AddEntity(tossbox, "test_toss", {0, 0, 100}, {{"movetype", "6"}});
    set.push_back({"maps/tossbox.bsp", Bsp_Write(Bsp_Build(tossbox))});
    return set;
}

// Sixteen bands from top to bottom, in indices 16 to 31. With y * 16 / 200 in whole numbers they
// are 13 and 12 rows high by turns: row 12 still gives 16, row 13 gives 17, and row 199 gives 31.
Bytes Assets_ConbackBands()
{
    Bytes px(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) px[static_cast<std::size_t>(y) * 320 + x] = static_cast<std::uint8_t>(16 + y * 16 / 200);
    return Picture_Build(320, 200, px);
}

// Index 255 fills the left 16 columns and the bottom 8 rows, which leaves a block of 254 that is
// 32 wide and 48 high in the upper right.
Bytes Assets_PlayerPicture()
{
    Bytes px(48 * 56, 254);
    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 48; ++x)
            if (x < 16 || y >= 48) px[static_cast<std::size_t>(y) * 48 + x] = 255;
    return Picture_Build(48, 56, px);
}

// Has several paths in common with the base set. Added after it, this set replaces the palette,
// colour map, picture archive, console background, pause picture and menuplyr.
static AssetSet Base2dSet()
{
    const Bytes pal = Palette_Base2d();
    AssetSet set;
    set.push_back({"gfx/palette.lmp", pal});
    set.push_back({"gfx/colormap.lmp", Colormap_Build(pal)});
    set.push_back({"gfx.wad", Assets_GfxWad()});
    set.push_back({"gfx/conback.lmp", Assets_ConbackBands()});
    set.push_back({"gfx/pause.lmp", Picture_Build(128, 24, Picture_Pattern(128, 24, 2))});
    set.push_back({"gfx/menuplyr.lmp", Assets_PlayerPicture()});
    set.push_back({"gfx/loading.lmp", Picture_Build(144, 24, Picture_Pattern(144, 24, 3))});
    // The next two files share a base name but differ in size, 1 × 1 against 256 × 64, so the size
    // alone shows which one is in use.
    set.push_back({"pics/one.lmp", Picture_Build(1, 1, {7})});
    set.push_back({"pics/one.tga", Tga_Build(Image_Pattern(256, 64, 4))});
    set.push_back({"pics/two.lmp", Picture_Build(64, 32, Picture_Pattern(64, 32, 5))});
    Bytes short_lump = Picture_Build(64, 64, Bytes(64 * 64, 1));
    // The picture still declares 64 × 64, but 20 bytes cannot hold its 4096 pixels. This gives a
    // file that ends too early.
    short_lump.resize(20);
    set.push_back({"pics/short.lmp", short_lump});
    // A negative width with no pixel data, for the case of an impossible size.
    set.push_back({"pics/negative.lmp", Picture_Build(-4, 2, {})});
    RgbaImage red{16, 16, Bytes(16 * 16 * 4, 0)};
    // The image starts as all zeros, so setting the first and fourth byte of each pixel gives
    // opaque red.
    for (std::size_t i = 0; i < red.rgba.size(); i += 4) {
        red.rgba[i] = 255;
        red.rgba[i + 3] = 255;
    }
    set.push_back({"crosshairs/red16.tga", Tga_Build(red)});
    // The entry for 3 names the red image added just above, without its extension.
    set.push_back({"scripts/crosshair.txt",
                   ToBytes("1 { set alpha 0.5 }\n"
                           "3 { file crosshairs/red16 set xsize 16 set ysize 16 }\n"
                           "a { set alpha 1 }\n")});
    return set;
}

static AssetSet ImageSet()
{
    const Bytes& pal = Palette_Default();
    AssetSet set;
    RgbaImage pattern = Image_Pattern(13, 7, 1, true);
    // Types 2 and 10 are uncompressed and run-length encoded true colour. With both depths this
    // makes four files of the same picture, such as textures/tga10_32.tga. Format takes a single
    // number, hence the two calls for each name.
    for (int type : {2, 10})
        for (int bits : {24, 32}) {
            TgaOptions o;
            o.type = type;
            o.bits = bits;
            set.push_back({Format("textures/tga%i", type) + Format("_%i.tga", bits), Tga_Build(pattern, o)});
        }
    // The same name as TGA and PNG, but from different seeds, so the pixels show which of them was
    // read.
    set.push_back({"textures/wall.tga", Tga_Build(Image_Pattern(16, 16, 2))});
    set.push_back({"textures/wall.png", Png_Build(Image_Pattern(16, 16, 3), PngKind::Rgba)});
    set.push_back({"textures/#water1.pcx", Pcx_Build(16, 16, Picture_Pattern(16, 16, 4), pal)});
    set.push_back({"textures/classic_player.png", Png_Build(Image_Pattern(32, 16, 5), PngKind::Rgb)});
    // One source picture for all five PNG kinds, so what they decode to can be compared with a
    // single original.
    RgbaImage small = Image_Pattern(9, 7, 6, true);
    set.push_back({"textures/png_rgba.png", Png_Build(small, PngKind::Rgba)});
    set.push_back({"textures/png_rgb.png", Png_Build(small, PngKind::Rgb)});
    set.push_back({"textures/png_grey.png", Png_Build(small, PngKind::Grey)});
    set.push_back({"textures/png_palette.png", Png_Build(small, PngKind::PaletteTrns)});
    set.push_back({"textures/png_16bit.png", Png_Build(small, PngKind::Rgba16)});
    RgbaImage smooth = Image_Pattern(16, 16, 0);
    set.push_back({"textures/jpeg_rgb.jpg", Jpeg_Build(smooth, JpegKind::Rgb)});
    set.push_back({"textures/jpeg_cmyk.jpg", Jpeg_Build(smooth, JpegKind::Cmyk)});
    set.push_back({"gfx/palette.lmp", pal});
    set.push_back({"gfx/colormap.lmp", Colormap_Build(pal)});
    set.push_back({"gfx.wad", Assets_GfxWad()});
    set.push_back({"x.wad", Assets_TextureWad()});
    // An archive inside the set. It repeats the palette path, which thus exists both as a loose
    // file and as a packed one.
    set.push_back({"images.pak", Pak_Build({{"textures/packed.tga", Tga_Build(Image_Pattern(8, 8, 7))},
                                            {"gfx/palette.lmp", pal}})});
    return set;
}

static AssetSet SoundSet()
{
    AssetSet set;
    WavDesc once;
    once.samples = Wav_Ramp8(256);
    set.push_back({"sound/test/once8.wav", Wav_Build(once)});
    WavDesc loop;
    loop.width = 2;
    loop.rate = 22050;
    loop.samples = Wav_Ramp16(512);
    loop.cue = 100;
    set.push_back({"sound/test/loop16.wav", Wav_Build(loop)});
    // A copy of the looped sound, so the two files differ only in the loop length. The loop runs
    // from 100 to 300, within the 512 samples.
    WavDesc marked = loop;
    marked.loop_length = 200;
    set.push_back({"sound/test/mark16.wav", Wav_Build(marked)});
    // The names the sound start-up registers and the menus play.
    WavDesc ambient;
    ambient.samples = Wav_Ramp8(1024);
    // Zero is a real loop start: the ambient sounds repeat from their first sample.
    ambient.cue = 0;
    set.push_back({"sound/ambience/water1.wav", Wav_Build(ambient)});
    set.push_back({"sound/ambience/wind2.wav", Wav_Build(ambient)});
    for (int i = 1; i <= 3; ++i)
        set.push_back({Format("sound/misc/menu%i.wav", i), Wav_Build(once)});
    return set;
}

// These names must match the comparisons in Assets_BuildSet; a new set has to be added in both
// places.
std::vector<std::string> Assets_SetNames() { return {"base", "base2d", "images", "maps", "models", "sounds", "demo"}; }

// Adds to what the caller already holds and does not clear it. An unknown name returns false
// before the list is touched.
bool Assets_BuildSet(const std::string& name, AssetSet& out)
{
    AssetSet add;
    if (name == "base")
        add = BaseSet();
    else if (name == "base2d")
        add = Base2dSet();
    else if (name == "images")
        add = ImageSet();
    else if (name == "maps")
        add = MapSet();
    else if (name == "models")
        add = ModelSet();
    else if (name == "sounds")
        add = SoundSet();
    else if (name == "demo")
        add = Demo_Set();
    else
        return false;
    // A later set's file replaces an earlier one of the same path.
    for (AssetFile& f : add) {
        bool replaced = false;
        for (AssetFile& old : out)
            if (old.path == f.path) {
                // The file keeps its old position in the list. The data is copied and not moved,
                // because the scan goes on and could meet the same path again.
                old.data = f.data;
                replaced = true;
            }
        if (!replaced)
            out.push_back(std::move(f));
    }
    return true;
}

// Stops at the first file that cannot be written; those before it stay on disk. The failing path
// is reported only if the caller passed a string, which is left alone on success. An empty set
// succeeds.
bool Assets_Write(const std::string& folder, const AssetSet& set, std::string* failed)
{
    for (const AssetFile& f : set) {
        std::string path = folder + "/" + f.path;
        if (!WriteFile(path, f.data)) {
            if (failed)
                *failed = path;
            return false;
        }
    }
    return true;
}

// The archive keeps the order and the paths of the set.
Bytes Assets_Pack(const AssetSet& set)
{
    std::vector<PakFile> files;
    for (const AssetFile& f : set)
        files.push_back({f.path, f.data});
    return Pak_Build(files);
}

}  // namespace gen
