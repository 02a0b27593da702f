/*
 * Builds the files of a small playable level in memory: a map, models, a sprite, sounds, key
 * bindings and the game program. Demo_Set gathers them, starting from two shared sets, adding the
 * generated files and then putting the assembled program in place of the existing one. The parts
 * are tied together by plain names and numbers: a classname in the map description selects the
 * program function of that name, the program loads models and sounds by the paths given here, and
 * some of its coordinates repeat the map's. A change to one side therefore usually needs the same
 * change on the other.
 */
#include "tools/lib/demo.h"

#include "tools/lib/alias.h"
#include "tools/lib/progs_asm.h"
#include "tools/lib/wad.h"
#include "tools/lib/wav.h"

#include <algorithm>
#include <initializer_list>

namespace gen {

MapTextureDef Demo_SkyTexture()
{
    // The back layer (right half) is a smooth run of colours; the front layer (left half) is a
    // cloud pattern with holes of index 0, through which the back layer shows.
    MapTextureDef sky = Map_Texture("sky4", 256, 128);
    sky.indices.resize(256 * 128);
    const Bytes clouds = Picture_Pattern(128, 128, 7);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t& p = sky.indices[static_cast<std::size_t>(y * 256 + x)];
            if (x >= 128) {
                // Diagonal bands 8 pixels wide in colours 32 to 47. The first pixel gives 32 and
                // the last (127 + 127) >> 3 = 31, % 16 = 15, so 47. The run repeats every 128
                // pixels, so the layer tiles without a seam.
                p = static_cast<std::uint8_t>(32 + ((x - 128 + y) >> 3) % 16);
            } else {
                // Holes are whole 16 × 16 blocks whose block column and row add up to a multiple
                // of 3, such as (0,0), (1,2) and (2,1).
                bool hole = ((x >> 4) + (y >> 4)) % 3 == 0;
                p = hole ? 0 : clouds[static_cast<std::size_t>(y * 128 + x)];
            }
        }
    return sky;
}

namespace {

// Byte coordinates of the models below: a vertex's position is byte × scale + origin.
AliasVertex V(int x, int y, int z, int normal = 0)
{
    // The casts keep the low 8 bits, so coordinates must stay within 0 to 255: 256 would become 0.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(z),
            static_cast<std::uint8_t>(normal)};
}

AliasModel SolidModel(float scale, Vec3 origin, int skin_seed)
{
    AliasModel m;
    m.scale = {scale, scale, scale};
    m.origin = origin;
    m.skin_width = m.skin_height = 16;
    m.skins = {{false, {}, {Picture_Pattern(16, 16, skin_seed)}}};
    return m;
}

void AddTriangles(AliasModel& m, std::initializer_list<std::array<int, 3>> tris)
{
    for (const auto& t3 : tris) {
        AliasTriangle t;
        std::copy(t3.begin(), t3.end(), t.v);
        m.triangles.push_back(t);
    }
}

void AddPose(AliasModel& m, const std::string& name, std::vector<AliasVertex> verts)
{
    // The box starts inside out so that the first vertex sets both corners; an empty list would
    // leave it that way. Every pose of a model must list its vertices in the same order, because
    // the triangles refer to them by position.
    AliasVertex lo = V(255, 255, 255), hi = V(0, 0, 0);
    for (const AliasVertex& v : verts) {
        lo = V(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
        hi = V(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    }
    m.frames.push_back({false, {}, {}, {}, {{lo, hi, name, std::move(verts)}}});
}

}  // namespace

// With scale 0.125 and origin -16, byte 128 is the centre, 0 is -16 and 255 is 15.875. Placed at
// height 24, as the map does, the gem's lowest point is 8 above the floor.
AliasModel Demo_GemModel()
{
    // An octahedron 32 units across; the rotate flag makes the client turn and bob it.
    AliasModel m = SolidModel(0.125f, {-16, -16, -16}, 11);
    m.radius = 16;
    m.size = 8;
    m.flags = 8;
    m.texverts = {{0, 8, 0}, {0, 8, 15}, {0, 0, 8}, {0, 15, 8}, {0, 4, 4}, {0, 12, 12}};
    // Vertex 0 is the top, 1 the bottom and 2 to 5 the middle ring. The bottom faces run the
    // ring's edges the opposite way from the top ones (2,4 becomes 4,2), which keeps the winding
    // the same seen from outside.
    AddTriangles(m, {{0, 2, 4}, {0, 4, 3}, {0, 3, 5}, {0, 5, 2}, {1, 4, 2}, {1, 3, 4}, {1, 5, 3}, {1, 2, 5}});
    AddPose(m, "gem", {V(128, 128, 255), V(128, 128, 0), V(0, 128, 128), V(255, 128, 128), V(128, 0, 128),
                       V(128, 255, 128)});
    return m;
}

AliasModel Demo_FigureModel()
{
    // A pyramid 64 high with an arm that swings round through four frames.
    AliasModel m = SolidModel(0.25f, {-32, -32, 0}, 12);
    m.radius = 48;
    m.size = 16;
    m.texverts = {{0, 0, 15}, {0, 15, 15}, {0, 15, 0}, {0, 0, 0}, {0, 8, 8}, {0, 8, 0}};
    // Four sides meet at the apex, vertex 4; the last two triangles stretch from the apex and the
    // corners 1 and 3 to the arm's tip, vertex 5.
    AddTriangles(m, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {4, 1, 5}, {4, 5, 3}});
    // Only the tip differs between frames: (250, 128, 200) lands at (30.5, 0, 50). The program's
    // figure_think wraps the frame number at 4, so the number of rows here and that limit must
    // change together.
    const int arm[4][3] = {{250, 128, 200}, {128, 250, 230}, {6, 128, 200}, {128, 6, 170}};
    for (int f = 0; f < 4; ++f)
        AddPose(m, "wave" + std::to_string(f + 1),
                {V(64, 64, 0), V(192, 64, 0), V(192, 192, 0), V(64, 192, 0), V(128, 128, 255),
                 V(arm[f][0], arm[f][1], arm[f][2])});
    return m;
}

// The origin of -32 puts the tip just under the entity's own position and the foot 32 below it.
// The torch placed at height 96 thus reaches down to 64, and the program's flame starts 4 above
// the origin.
AliasModel Demo_TorchModel()
{
    // A thin stand 32 high for the torch's flame.
    AliasModel m = SolidModel(0.125f, {-16, -16, -32}, 13);
    m.radius = 32;
    m.size = 4;
    m.texverts = {{0, 0, 0}, {0, 15, 0}, {0, 8, 15}, {0, 4, 8}};
    AddTriangles(m, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 2, 1}});
    AddPose(m, "torch", {V(112, 112, 0), V(144, 112, 0), V(128, 144, 0), V(128, 128, 255)});
    return m;
}

MapDesc Demo_MapDesc()
{
    // Room A: x -384..384; the corridor reaches 64 into both rooms so every hull passes.
    MapDesc desc = Map_BoxRoom(768, 512, 256, 29);
    desc.worldspawn = {{"message", "Marvolen demo"}};
    Map_AddOpen(desc, {320, -64, 0}, {704, 64, 128});     // corridor
    Map_AddOpen(desc, {640, -256, 0}, {1152, 256, 256});  // room B
    Map_AddStep(desc, -320, -200, -220, -100, 16);
    Map_AddStep(desc, -320, -100, -220, 0, 32);
    // The program's ambient water sound at '900 -130 40' sits at the middle of this pool, just
    // under its surface at 48; move both together.
    Map_AddLiquid(desc, {800, -200, 0}, {1000, -60, 48});
    // The crate comes first so that it is edict 3, right after the two client slots of a
    // two-player server: operators can watch it land with "edict 3".
    Map_AddEntity(desc, "misc_crate", {0, 100, 120});
    // The door fills the corridor's cross-section at its middle, x = 512. The program raises it by
    // 112, so the lowest 16 of its 128 units still cover the top of the opening.
    Map_AddDoor(desc, {504, -64, 0}, {520, 64, 128});
    // The effect that trigger_touch starts at '940 120 48' is the exact centre of this box.
    Map_AddTrigger(desc, {880, 60, 0}, {1000, 180, 96}, "trigger_multiple",
                   {{"message", "You found the far room"}});
    // The player's box reaches 24 below its origin, so a height of 25 starts it 1 unit above the
    // floor rather than in it.
    Map_AddEntity(desc, "info_player_start", {-200, 0, 25});
    // An opening in the second room's ceiling onto the sky.
    Map_AddBox(desc, {880, -40, 256}, {1040, 120, 320}, "sky4", kContentsSky);
    // The wall behind the torch flickers with light style 1.
    desc.light_styles.push_back({{640, 250, 0}, {1152, 262, 256}, 1});
    // The definition must carry the same name as the sky box's texture, or that box would get a
    // generated pattern instead of these layers.
    desc.textures.push_back(Demo_SkyTexture());
    // Entities a player notices; they come after the ones above so that their edict numbers
    // stay as they were.
    Map_AddEntity(desc, "misc_gem", {0, 60, 24});
    Map_AddEntity(desc, "misc_figure", {150, -90, 0});
    // The lamp moves at 80 units a second and turns every 4 seconds, so it covers 320 units, from
    // x = -200 to 120, and stays inside the first room.
    Map_AddEntity(desc, "misc_lamp", {-200, -180, 160});
    Map_AddEntity(desc, "misc_torch", {1000, 240, 96});
    return desc;
}

// Source text for the assembler. Spawn functions set up an entity and leave behaviour to the
// functions they store in think and touch. One nextthink value gives one call, so figure_think,
// lamp_think and torch_burn set it again each time to keep going, while door_stop does not and
// ends the movement. The fired field makes the door and the trigger act once, and only for an
// entity whose classname is "player", which PutClientInServer assigns.
const char* Demo_ProgramSource()
{
    // Order matters in several functions. The door's speed of 56 for 2 seconds gives its rise of
    // 112; its timer is based on ltime, the clock of a pushing entity, where the others use time.
    // trigger_multiple clears modelindex after setmodel, which sets it, so the volume keeps its
    // size but is not drawn. misc_torch creates the flame entity and reads its own origin before
    // makestatic, because that call removes the entity. figure_think steps through frames 0 to 3:
    // from 3 the sum is 4, which is stored as 0.
    return R"(; The demo game's rules.
.builtin setorigin 2
.builtin setmodel 3
.builtin setsize 4
.builtin sound 8
.builtin find 18
.builtin precache_sound 19
.builtin precache_model 20
.builtin spawn 14
.builtin lightstyle 35
.builtin particle 48
.builtin makestatic 69
.builtin centerprint 73
.builtin ambientsound 74
.builtin tempentity 116

.field vector pos1
.field vector pos2
.field float fired

.global entity spot
.global entity flame

.func worldspawn
    CALL precache_model, "progs/player.mdl"
    CALL precache_sound, "misc/door.wav"
    CALL precache_sound, "misc/trigger.wav"
    CALL precache_sound, "ambience/water1.wav"
    CALL precache_model, "progs/gem.mdl"
    CALL precache_model, "progs/figure.mdl"
    CALL precache_model, "progs/torch.mdl"
    CALL precache_model, "progs/puff.spr"
    CALL lightstyle, #0, "m"
    CALL lightstyle, #1, "mmnmmommommnonmmonqnmmo"
    CALL ambientsound, '900 -130 40', "ambience/water1.wav", #1, #3
.end

.func info_player_start
.end

; A crate that falls to the floor when the level starts.
.func misc_crate
    ADDRESS self, solid, tmp
    STOREP_F #2, tmp
    ADDRESS self, movetype, tmp1
    STOREP_F #6, tmp1
    CALL setmodel, self, "progs/player.mdl"
    CALL setsize, self, '-8 -8 0', '8 8 16'
    LOAD_V self, origin, vtmp
    CALL setorigin, self, vtmp
.end

.func door_stop
    ADDRESS self, velocity, tmp
    STOREP_V '0 0 0', tmp
.end

.func door_touch
    LOAD_F self, fired, tmp
    IF tmp, @done
    LOAD_S other, classname, tmp1
    NE_S tmp1, "player", tmp2
    IF tmp2, @done
    ADDRESS self, fired, tmp3
    STOREP_F #1, tmp3
    ADDRESS self, velocity, tmp4
    STOREP_V '0 0 56', tmp4
    LOAD_F self, ltime, tmp5
    ADD_F tmp5, #2, tmp6
    ADDRESS self, nextthink, tmp7
    STOREP_F tmp6, tmp7
    ADDRESS self, think, tmp8
    STOREP_FNC door_stop, tmp8
    CALL sound, self, #0, "misc/door.wav", #1, #1
@done:
.end

; A door that slides up when the player walks into it.
.func func_door
    ADDRESS self, solid, tmp
    STOREP_F #4, tmp
    ADDRESS self, movetype, tmp1
    STOREP_F #7, tmp1
    LOAD_S self, model, tmp2
    CALL setmodel, self, tmp2
    LOAD_V self, origin, vtmp
    CALL setorigin, self, vtmp
    ADDRESS self, pos1, tmp3
    STOREP_V vtmp, tmp3
    ADD_V vtmp, '0 0 112', vtmp1
    ADDRESS self, pos2, tmp4
    STOREP_V vtmp1, tmp4
    ADDRESS self, touch, tmp5
    STOREP_FNC door_touch, tmp5
.end


.func trigger_touch
    LOAD_F self, fired, tmp
    IF tmp, @done
    LOAD_S other, classname, tmp1
    NE_S tmp1, "player", tmp2
    IF tmp2, @done
    ADDRESS self, fired, tmp3
    STOREP_F #1, tmp3
    LOAD_S self, message, tmp4
    CALL centerprint, other, tmp4
    CALL sound, other, #0, "misc/trigger.wav", #1, #1
    CALL tempentity, #3, '940 120 48'
@done:
.end

; An item that turns and bobs (its model's flags ask the client to).
.func misc_gem
    CALL setmodel, self, "progs/gem.mdl"
    LOAD_V self, origin, vtmp
    CALL setorigin, self, vtmp
.end

.func figure_think
    LOAD_F self, frame, tmp
    ADD_F tmp, #1, tmp1
    GE tmp1, #4, tmp2
    IFNOT tmp2, @keep
    STORE_F #0, tmp1
@keep:
    ADDRESS self, frame, tmp3
    STOREP_F tmp1, tmp3
    ADD_F time, #0.1, tmp4
    ADDRESS self, nextthink, tmp5
    STOREP_F tmp4, tmp5
.end

; A figure that waves its arm through its four frames.
.func misc_figure
    CALL setmodel, self, "progs/figure.mdl"
    LOAD_V self, origin, vtmp
    CALL setorigin, self, vtmp
    ADDRESS self, think, tmp
    STOREP_FNC figure_think, tmp
    ADD_F time, #0.1, tmp1
    ADDRESS self, nextthink, tmp2
    STOREP_F tmp1, tmp2
.end

.func lamp_think
    LOAD_V self, velocity, vtmp
    MUL_VF vtmp, #-1, vtmp1
    ADDRESS self, velocity, tmp
    STOREP_V vtmp1, tmp
    ADD_F time, #4, tmp1
    ADDRESS self, nextthink, tmp2
    STOREP_F tmp1, tmp2
.end

; A sprite carrying a bright light back and forth across the first room.
.func misc_lamp
    ADDRESS self, movetype, tmp
    STOREP_F #8, tmp
    ADDRESS self, effects, tmp1
    STOREP_F #4, tmp1
    CALL setmodel, self, "progs/puff.spr"
    LOAD_V self, origin, vtmp
    CALL setorigin, self, vtmp
    ADDRESS self, velocity, tmp2
    STOREP_V '80 0 0', tmp2
    ADDRESS self, think, tmp3
    STOREP_FNC lamp_think, tmp3
    ADD_F time, #4, tmp4
    ADDRESS self, nextthink, tmp5
    STOREP_F tmp4, tmp5
.end

.func torch_burn
    LOAD_V self, origin, vtmp
    ADD_V vtmp, '0 0 4', vtmp1
    CALL particle, vtmp1, '0 0 24', #232, #6
    ADD_V vtmp, '0 0 20', vtmp2
    CALL particle, vtmp2, '0 0 32', #8, #2
    ADD_F time, #0.1, tmp
    ADDRESS self, nextthink, tmp1
    STOREP_F tmp, tmp1
.end

; A torch: its stand becomes a static entity, and an unseen entity above it keeps its flame
; and smoke going.
.func misc_torch
    CALL spawn
    STORE_ENT RET, flame
    LOAD_V self, origin, vtmp
    ADD_V vtmp, '0 0 4', vtmp1
    CALL setorigin, flame, vtmp1
    ADDRESS flame, think, tmp
    STOREP_FNC torch_burn, tmp
    ADD_F time, #0.1, tmp1
    ADDRESS flame, nextthink, tmp2
    STOREP_F tmp1, tmp2
    CALL precache_model, "progs/torch.mdl"
    CALL setmodel, self, "progs/torch.mdl"
    CALL setorigin, self, vtmp
    CALL makestatic, self
.end

; An invisible volume that greets the player once.
.func trigger_multiple
    ADDRESS self, solid, tmp
    STOREP_F #1, tmp
    LOAD_S self, model, tmp1
    CALL setmodel, self, tmp1
    ADDRESS self, modelindex, tmp2
    STOREP_F #0, tmp2
    ADDRESS self, touch, tmp3
    STOREP_FNC trigger_touch, tmp3
.end

.func PutClientInServer
    CALL find, world, classname, "info_player_start"
    STORE_ENT RET, spot
    ADDRESS self, classname, tmp
    STOREP_S "player", tmp
    ADDRESS self, solid, tmp1
    STOREP_F #3, tmp1
    ADDRESS self, movetype, tmp2
    STOREP_F #3, tmp2
    ADDRESS self, flags, tmp3
    STOREP_F #8, tmp3
    ADDRESS self, health, tmp4
    STOREP_F #100, tmp4
    ADDRESS self, items, tmp6
    STOREP_F #1, tmp6
    ADDRESS self, weapon, tmp7
    STOREP_F #1, tmp7
    ADDRESS self, ammo_shells, tmp8
    STOREP_F #25, tmp8
    ADDRESS self, currentammo, tmp9
    STOREP_F #25, tmp9
    ADDRESS self, view_ofs, tmp5
    STOREP_V '0 0 22', tmp5
    CALL setmodel, self, "progs/player.mdl"
    CALL setsize, self, '-16 -16 -24', '16 16 32'
    LOAD_V spot, origin, vtmp
    CALL setorigin, self, vtmp
.end

.func StartFrame
.end
.func PlayerPreThink
.end
.func PlayerPostThink
.end
.func ClientKill
.end
.func ClientConnect
.end
.func ClientDisconnect
.end
.func SetNewParms
.end
.func SetChangeParms
.end
)";
}

// The bindings a new player expects: movement on the arrow keys and on WASD, jump, fire, the
// console; and a status bar that shows (the engine draws it fully transparent until
// sbar_alpha is raised). config.cfg, written at quit, holds the player's own after the first run.
const char* const kDemoDefaultConfig =
    "sbar_alpha 1\n"
    "unbindall\n"
    "bind UPARROW +forward\n"
    "bind DOWNARROW +back\n"
    "bind LEFTARROW +left\n"
    "bind RIGHTARROW +right\n"
    "bind w +forward\n"
    "bind s +back\n"
    "bind a +moveleft\n"
    "bind d +moveright\n"
    "bind SPACE +jump\n"
    "bind CTRL +attack\n"
    "bind MOUSE1 +attack\n"
    "bind SHIFT +speed\n"
    "bind ` toggleconsole\n"
    "bind ESCAPE togglemenu\n";

AssetSet Demo_Set()
{
    AssetSet set;
    Assets_BuildSet("base", set);
    AssetSet sounds;
    Assets_BuildSet("sounds", sounds);
    for (AssetFile& f : sounds) set.push_back(std::move(f));

    WavDesc chime;
    // One description serves both sounds: the door's file is built before the samples are
    // replaced, so it holds 2048 samples and the trigger's 1024.
    chime.samples = Wav_Ramp8(2048);
    set.push_back({"sound/misc/door.wav", Wav_Build(chime)});
    chime.samples = Wav_Ramp8(1024);
    set.push_back({"sound/misc/trigger.wav", Wav_Build(chime)});

    WavDesc boom;
    boom.samples = Wav_Square8(4096, boom.rate, 90, 100);
    set.push_back({"sound/weapons/r_exp3.wav", Wav_Build(boom)});
    set.push_back({"progs/gem.mdl", Alias_Build(Demo_GemModel())});
    set.push_back({"progs/figure.mdl", Alias_Build(Demo_FigureModel())});
    set.push_back({"progs/torch.mdl", Alias_Build(Demo_TorchModel())});
    set.push_back({"progs/puff.spr", Sprite_Build(Sprite_Puff())});

    set.push_back({"default.cfg", ToBytes(kDemoDefaultConfig)});
    set.push_back({"maps/start.bsp", Bsp_Write(Bsp_Build(Demo_MapDesc()))});
    const std::vector<uint8_t> program = progbuild::Assemble(Demo_ProgramSource(), "demo.qasm");
    // The program replaces the data of an entry already in the set, which avoids a second file of
    // the same path. If the shared sets held no "progs.dat", the loop would change nothing and the
    // assembled program would be dropped without an error.
    for (AssetFile& f : set) {
        if (f.path == "progs.dat") f.data = Bytes(program.begin(), program.end());
    }
    return set;
}

}  // namespace gen
