#include "tools/lib/demo.h"

#include "tools/lib/progs_asm.h"
#include "tools/lib/wav.h"

namespace gen {

MapDesc Demo_MapDesc()
{
    // Room A: x -384..384; the corridor reaches 64 into both rooms so every hull passes.
    MapDesc desc = Map_BoxRoom(768, 512, 256, 29);
    desc.worldspawn = {{"message", "Marvolen demo"}};
    Map_AddOpen(desc, {320, -64, 0}, {704, 64, 128});     // corridor
    Map_AddOpen(desc, {640, -256, 0}, {1152, 256, 256});  // room B
    Map_AddStep(desc, -320, -200, -220, -100, 16);
    Map_AddStep(desc, -320, -100, -220, 0, 32);
    Map_AddLiquid(desc, {800, -200, 0}, {1000, -60, 48});
    // The crate comes first so that it is edict 3, right after the two client slots of a
    // two-player server: operators can watch it land with "edict 3".
    Map_AddEntity(desc, "misc_crate", {0, 100, 120});
    Map_AddDoor(desc, {504, -64, 0}, {520, 64, 128});
    Map_AddTrigger(desc, {880, 60, 0}, {1000, 180, 96}, "trigger_multiple",
                   {{"message", "You found the far room"}});
    Map_AddEntity(desc, "info_player_start", {-200, 0, 25});
    return desc;
}

const char* Demo_ProgramSource()
{
    return R"(; The demo game's rules.
.builtin setorigin 2
.builtin setmodel 3
.builtin setsize 4
.builtin sound 8
.builtin find 18
.builtin precache_sound 19
.builtin precache_model 20
.builtin centerprint 73

.field vector pos1
.field vector pos2
.field float fired

.global entity spot

.func worldspawn
    CALL precache_model, "progs/player.mdl"
    CALL precache_sound, "misc/door.wav"
    CALL precache_sound, "misc/trigger.wav"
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
@done:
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
// console. config.cfg, written at quit, holds the player's own after the first run.
const char* const kDemoDefaultConfig =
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
    chime.samples = Wav_Ramp8(2048);
    set.push_back({"sound/misc/door.wav", Wav_Build(chime)});
    chime.samples = Wav_Ramp8(1024);
    set.push_back({"sound/misc/trigger.wav", Wav_Build(chime)});

    set.push_back({"default.cfg", ToBytes(kDemoDefaultConfig)});
    set.push_back({"maps/start.bsp", Bsp_Write(Bsp_Build(Demo_MapDesc()))});
    const std::vector<uint8_t> program = progbuild::Assemble(Demo_ProgramSource(), "demo.qasm");
    for (AssetFile& f : set) {
        if (f.path == "progs.dat") f.data = Bytes(program.begin(), program.end());
    }
    return set;
}

}  // namespace gen
