// Level spawning, baselines and client attachment.
#include "tests/server/sv_main_harness.h"

#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host_error.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "models/model.h"
#include "net/net.h"
#include "server/sv_phys.h"
#include "tests/support/engine.h"
#include "tools/lib/progs_asm.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using spawn = ServerTest;
using attach = ServerTest;

// The box room of the generated base set with `count` brush submodels beside the world.
gen::MapDesc RoomWithSubmodels(int count)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddEntity(desc, "info_player_start", {0, 0, 24});
    for (int i = 0; i < count; i++) {
        // Sixteen cubes to a row, 30 apart and 8 wide, so none touch: i = 17 stands in the second
        // column and row at -210, -210, and the 255th ends at y = 218.
        const float x = -240.0f + static_cast<float>(i % 16) * 30.0f, y = -240.0f + static_cast<float>(i / 16) * 30.0f;
        gen::Map_AddBrushModel(desc, {x, y, 0}, {x + 8, y + 8, 8}, "box");
    }
    return desc;
}

// For tests that look at the resulting level; those that check the console text call SpawnServer
// under their own capture.
void Spawn(const char* name)
{
    ConsoleCapture quiet;
    SpawnServer(name);
}

// The server's variables and then the renderer's automatic-effect ones, in one run of
// registrations: `cvarlist` and config.cfg show them in this order on every kind of start.
TEST(ServerVariables, RegisteredInTheirOrderWithTheAutomaticEffectsLast)
{
    TestEngine_Memory();
    // Emptied first, so the list holds nothing but what SV_InitServer registers.
    Cvar_ResetForTests();
    SV_InitServer();
    std::vector<std::string> names;
    // The list runs from the newest variable to the oldest, so inserting at the front gives the
    // order of registration.
    for (const Cvar* v = Cvar_First(); v; v = v->next) names.insert(names.begin(), v->name);
    const std::vector<std::string> expected = {
        "sv_maxvelocity", "sv_gravity", "sv_friction", "mod_smartroute", "edgefriction", "sv_stopspeed",
        "sv_maxspeed", "sv_accelerate", "sv_idealpitchscale", "sv_aim", "sv_nostep", "sp_nofarsound", "impaim",
        "sv_stepsize", "sv_skyvalue", "sv_skydim", "sv_skyspeedscale", "sv_skyflattern", "sv_dismin",
        "r_autolava", "r_autohell", "r_autotele", "r_autosnow", "r_autorain", "r_autofogwater", "r_autofogfog",
        "r_autowindx", "r_autowindy", "r_autowindz", "r_autobubbleglobal", "r_autolightday", "r_autozing",
        "r_autobubbles", "r_autofoot", "r_autograss", "r_grassdensity", "r_grasspeed", "sv_connecttimeout"};
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(Cvar_GetString("r_autolava"), "2");
    EXPECT_STREQ(Cvar_GetString("r_grassdensity"), "0.8");
    // The table outlives this test, which has no fixture to restore it; later suites find it empty
    // and register what they need.
    Cvar_ResetForTests();
}

TEST_F(spawn, skill)
{
    // The skill is rounded to the nearest whole number and held within 0 to 3: 2.5 becomes 3, 1.4
    // becomes 1, 0.5 becomes 1 and -1 becomes 0. With mod_turbo set, 5 passes the upper limit
    // unchanged.
    struct Case {
        const char* skill;
        const char* turbo;
        float expected;
    } cases[] = {{"2.5", "0", 3}, {"-1", "0", 0}, {"5", "0", 3}, {"5", "1", 5}, {"1.4", "0", 1}, {"0.5", "0", 1}};
    for (const Case& c : cases) {
        Cvar_Set("skill", c.skill);
        Cvar_Set("mod_turbo", c.turbo);
        Spawn("nomap");  // the skill is settled before the map is looked for
        EXPECT_EQ(skill.value, c.expected) << c.skill << " turbo " << c.turbo;
    }
    // Setting either variable clears the other, so both are set only by writing the value.
    Cvar_Set("coop", "1");
    deathmatch.value = 1;
    Spawn("nomap");
    EXPECT_EQ(deathmatch.value, 0);
}

TEST_F(spawn, skill_coop_globals)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    Cvar_Set("coop", "1");
    // Writing the value skips what Cvar_Set does, so both modes are on when the spawn begins.
    deathmatch.value = 1;
    Spawn("box");
    ASSERT_TRUE(server_level.active);
    // The game program sees the settled pair, with deathmatch already cleared by coop.
    EXPECT_EQ(pr_global_struct->coop, 1);
    EXPECT_EQ(pr_global_struct->deathmatch, 0);
    Cvar_Set("coop", "0");
    Cvar_Set("deathmatch", "3");
    Spawn("box");
    EXPECT_EQ(pr_global_struct->coop, 0);
    // The variable's value itself is passed on, not just the fact that the mode is on.
    EXPECT_EQ(pr_global_struct->deathmatch, 3);
}

TEST_F(spawn, failures_leave_the_level_inactive)
{
    ConsoleCapture capture;
    SpawnServer("nomap");
    // A map that is not found is named without its folder; one that is found but cannot be loaded,
    // as below, is named with its path.
    EXPECT_TRUE(capture.contains("Couldn't spawn server nomap.bsp\n")) << capture.text();
    EXPECT_FALSE(server_level.active);

    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    gen::BspMap v31 = gen::Bsp_Build(gen::Map_BoxRoom(256, 256, 128, 29));
    // A well-formed file but for its version number, so the search succeeds and it is the load
    // that fails.
    v31.version = 31;
    WriteFile("maps/v31.bsp", gen::Bsp_Write(v31));
    Remount();
    capture.clear();
    SpawnServer("v31");
    EXPECT_TRUE(capture.contains("Couldn't spawn server maps/v31.bsp\n")) << capture.text();
    EXPECT_FALSE(server_level.active);

    Spawn("box");
    EXPECT_TRUE(server_level.active);
    EXPECT_STREQ(server_level.name, "box");
}

// A missing map holds no model record: a session that asks for many (typed, or named by save
// games) still loads the next real map, where a full table would make that load fatal.
TEST_F(spawn, missing_maps_take_no_model_records)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    Spawn("box");
    ASSERT_TRUE(server_level.active);
    const int known = Mod_KnownCount();
    // Were each missing name to leave four records, this many would run past MAX_MOD_KNOWN by at
    // least 29.
    for (int i = 0; i < MAX_MOD_KNOWN / 4 + 8; i++) {
        const std::string name = "nomap" + std::to_string(i);
        Spawn(name.c_str());
        ASSERT_FALSE(server_level.active) << name;
    }
    EXPECT_EQ(Mod_KnownCount(), known);

    // The alternative folders are still searched.
    WriteMap("maps/alt2/other.bsp", gen::Map_BoxRoom(256, 256, 128, 29));
    Remount();
    Spawn("other");
    EXPECT_TRUE(server_level.active);
    EXPECT_STREQ(server_level.modelname, "maps/alt2/other.bsp");
    // One record more, for the file that was found; the places searched before it leave none.
    EXPECT_EQ(Mod_KnownCount(), known + 1);
}

TEST_F(spawn, failures_refused_before_the_level_is_touched)
{
    // One character over the limit: 63, tried further down, is still looked for.
    const std::string long_name(64, 'm');
    WriteMap("maps/many.bsp", RoomWithSubmodels(255));  // 256 with the world: one too many
    WriteMap("maps/most.bsp", RoomWithSubmodels(253));  // leaves the last slot to the player model
    Remount();
    // A running level to lose: its name "hand" shows below whether the refused spawn touched it.
    StartLevelWithoutMap();
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        {long_name, "Couldn't spawn server " + long_name + "\nmap name too long\n"},
        {"many", "Couldn't spawn server maps/many.bsp\ntoo many inline models (256, at most 255)\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        SpawnServer(c.name.c_str());
        // Compared whole, so a refusal must not print anything before or after its two lines.
        EXPECT_EQ(capture.text(), c.text);
        EXPECT_TRUE(server_level.active) << "the running level was torn down for " << c.name;
        EXPECT_STREQ(server_level.name, "hand");
    }

    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    Spawn(std::string(63, 'm').c_str());  // the longest name is looked for (and not found)
    // A name of legal length that is not found does end the running level, unlike the two refusals
    // above.
    EXPECT_FALSE(server_level.active);
    Spawn("most");
    ASSERT_TRUE(server_level.active);
    // Slot 0 is empty and slot 1 the map, so submodel n sits in slot n + 1: *253 takes 254, and
    // the player model gets 255, the last one.
    EXPECT_STREQ(server_level.model_precache[254], "*253");
    EXPECT_STREQ(server_level.model_precache[255], "progs/player.mdl");
    Spawn("box");
    EXPECT_TRUE(server_level.active);
}

TEST_F(spawn, fallback)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    gen::MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29);
    gen::Map_AddBrushModel(desc, {0, 0, 0}, {16, 16, 16}, "box");
    WriteMap("maps/alt3/far.bsp", desc);
    Remount();
    Spawn("far");
    ASSERT_TRUE(server_level.active);
    // The slot carries the path where the map was found, not the usual folder; this list is also
    // what clients are sent as model names.
    EXPECT_STREQ(server_level.model_precache[1], "maps/alt3/far.bsp");
    EXPECT_STREQ(server_level.model_precache[2], "*1");
    EXPECT_EQ(server_level.models[1], server_level.worldmodel);
    EXPECT_NE(server_level.models[2], nullptr);
}

TEST_F(spawn, physics_twice)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    DeveloperScope developer;
    ConsoleCapture capture;
    SpawnServer("box");
    ASSERT_TRUE(server_level.active);
    EXPECT_EQ(server_level.state, ss_active);
    // The level starts at 1.0 and spawning runs two frames of 0.1, which is also why StartFrame
    // has counted 2.
    EXPECT_DOUBLE_EQ(server_level.time, 1.2);
    EXPECT_EQ(Global("frames"), 2);
    EXPECT_TRUE(capture.contains("SpawnServer: box\n"));
    EXPECT_TRUE(capture.contains("Server spawned.\n"));
    EXPECT_STREQ(PR_GetString(pr_global_struct->mapname), "box");
}

TEST_F(spawn, world_kept_without_worldspawn)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    std::string program = kServerTestProgram;
    // With worldspawn renamed, the world has no spawn function. Its precache call moves to
    // info_player_start, because writing the baselines is fatal without progs/player.mdl in the
    // list.
    program.replace(program.find(".func worldspawn"), std::strlen(".func worldspawn"), ".func not_worldspawn");
    program.replace(program.find(".func info_player_start"), std::strlen(".func info_player_start"),
                    ".func info_player_start\n    CALL precache_model, \"progs/player.mdl\"");
    WriteProgram(program);
    Remount();
    DeveloperScope developer;
    ConsoleCapture capture;
    SpawnServer("box");
    ASSERT_TRUE(server_level.active);
    EXPECT_TRUE(capture.contains("No spawn function for:\n"));
    Edict* world = EDICT_NUM(0);
    // The world stays in use without its spawn function, keeps the model of the map and still gets
    // the first baseline.
    EXPECT_EQ(world->free, 0);
    EXPECT_EQ(world->v->solid, 4);
    EXPECT_EQ(world->v->modelindex, 1);
    EXPECT_STREQ(PR_GetString(world->v->model), "maps/box.bsp");
    ServerMessageReader m(server_level.signon);
    EXPECT_EQ(m.Byte(), svc_spawnbaseline);
    EXPECT_EQ(m.Short(), 0);
    EXPECT_EQ(m.Byte(), 1);
}

TEST_F(spawn, baselines)
{
    SetMaxClients(2);
    StartLevelWithoutMap();
    server_level.model_precache[2] = "progs/player.mdl";
    server_level.model_precache[3] = "progs/thing.mdl";
    // World 0, players 1 and 2, then 3 to 6 for the cases: the test sets the count itself, as
    // nothing is allocated.
    server_level.num_edicts = 7;
    Edict* world = EDICT_NUM(0);
    world->v->model = PR_SetEngineString(server_level.modelname);
    world->v->modelindex = 1;
    EDICT_NUM(2)->free = 1;  // a player slot never taken: free edicts are skipped everywhere
    Edict* thing = EDICT_NUM(3);
    thing->v->model = PR_SetEngineString("progs/thing.mdl");
    thing->v->modelindex = 3;
    // The frame is sent as one byte: 300 - 256 = 44.
    thing->v->frame = 300;
    thing->v->skin = 2;
    thing->v->origin[0] = 64;
    thing->v->origin[1] = -32.5f;
    // An angle is sent as a byte of 256 steps to the turn: 90 * 256 / 360 = 64.
    thing->v->angles[1] = 90;
    EDICT_NUM(4)->v->model = PR_SetEngineString("progs/thing.mdl");  // model index 0: skipped
    EDICT_NUM(5)->free = 1;
    EDICT_NUM(6)->v->modelindex = 3;
    EDICT_NUM(6)->v->model = PR_SetEngineString("progs/thing.mdl");
    EDICT_NUM(6)->v->frame = 44;

    SV_WriteBaselines();

    // Edicts 2, 4 and 5 are missing from the list; since the reader must be at its end afterwards,
    // a baseline for one of them would fail the test. The player is listed even though the test
    // never set its model fields.
    struct Expected {
        int entity, model, frame, colormap, skin;
        float x, y, yaw_byte;
    } expected[] = {
        {0, 1, 0, 0, 0, 0, 0, 0},
        {1, 2, 0, 1, 0, 0, 0, 0},  // the player: its own colormap and the player model
        {3, 3, 44, 0, 2, 64, -32.5f, 64},
        {6, 3, 44, 0, 0, 0, 0, 0},
    };
    ServerMessageReader m(server_level.signon);
    for (const Expected& e : expected) {
        EXPECT_EQ(m.Byte(), svc_spawnbaseline);
        EXPECT_EQ(m.Short(), e.entity);
        EXPECT_EQ(m.Byte(), e.model) << e.entity;
        EXPECT_EQ(m.Byte(), e.frame) << e.entity;
        EXPECT_EQ(m.Byte(), e.colormap) << e.entity;
        EXPECT_EQ(m.Byte(), e.skin) << e.entity;
        EXPECT_EQ(m.Coord(), e.x);
        // Coordinates and angles alternate, axis by axis, so yaw follows y.
        EXPECT_EQ(m.Byte(), 0);
        EXPECT_EQ(m.Coord(), e.y);
        EXPECT_EQ(m.Byte(), e.yaw_byte);
        EXPECT_EQ(m.Coord(), 0);
        EXPECT_EQ(m.Byte(), 0);
    }
    EXPECT_TRUE(m.done());
    // The baseline holds what the client holds, so the entity's frame 300 differs from it and
    // the next update carries it.
    EXPECT_EQ(thing->baseline.frame, 44);
    EXPECT_NE(PR_FloatToInt(thing->v->frame), thing->baseline.frame);
    EXPECT_EQ(EDICT_NUM(6)->baseline.frame, 44);
}

TEST_F(spawn, player_model)
{
    StartLevelWithoutMap();
    // The hand-built level lists no player model, and the player's baseline looks it up by name.
    EXPECT_EQ(ErrorOf([] { SV_WriteBaselines(); }), "Fatal: SV_ModelIndex: model progs/player.mdl not precached");
    // No name is model 0 and not an error; a name that is given must be in the list.
    EXPECT_EQ(SV_ModelIndex(""), 0);
    EXPECT_EQ(SV_ModelIndex(nullptr), 0);
    EXPECT_EQ(SV_ModelIndex("maps/hand.bsp"), 1);
}

// ---- Client attachment

// Reads the server-information sequence; returns the models and sounds listed.
struct ServerInfo {
    std::string version;
    int protocol = 0, maxclients = 0, gametype = 0;
    std::string title;
    std::vector<std::string> models, sounds;
    int track = -1, loop = -1, view = -1, signon = -1;
};

ServerInfo ReadServerInfo(ServerMessageReader& m)
{
    // Reads in the order the message is written, so one field of the wrong size upsets what comes
    // after it.
    ServerInfo info;
    EXPECT_EQ(m.Byte(), svc_print);
    info.version = m.String();
    EXPECT_EQ(m.Byte(), svc_serverinfo);
    info.protocol = m.Long();
    info.maxclients = m.Byte();
    info.gametype = m.Byte();
    info.title = m.String();
    // An empty string ends a list. It also comes back at the end of a cut-off message, so the loop
    // cannot run on forever.
    for (std::string name = m.String(); !name.empty() && !m.bad(); name = m.String()) info.models.push_back(name);
    for (std::string name = m.String(); !name.empty() && !m.bad(); name = m.String()) info.sounds.push_back(name);
    EXPECT_EQ(m.Byte(), svc_cdtrack);
    info.track = m.Byte();
    info.loop = m.Byte();
    EXPECT_EQ(m.Byte(), svc_setview);
    info.view = m.Short();
    EXPECT_EQ(m.Byte(), svc_signonnum);
    info.signon = m.Byte();
    EXPECT_FALSE(m.bad());
    return info;
}

TEST_F(attach, serverinfo)
{
    SetMaxClients(2);
    StartLevelWithoutMap();
    server_level.model_precache[2] = "progs/player.mdl";
    server_level.sound_precache[1] = "misc/a.wav";
    EDICT_NUM(0)->v->message = PR_SetEngineString("The Hand Room");
    EDICT_NUM(0)->v->sounds = 3;
    Cvar_Set("deathmatch", "1");
    bsocket* connection = QueueConnection("10.0.0.7:26000");

    DeveloperScope developer;
    ConsoleCapture capture;
    // Takes the queued connection, fills the first free slot and writes the server information
    // into that slot's message buffer, where the test reads it.
    Host_CheckForNewClients();
    EXPECT_TRUE(capture.contains("Client 10.0.0.7:26000 connected\n")) << capture.text();

    ClientSlot& slot = server_session.clients[0];
    EXPECT_TRUE(slot.active);
    EXPECT_FALSE(slot.spawned);
    EXPECT_TRUE(slot.send_signon);
    EXPECT_EQ(slot.netconnection, connection);
    EXPECT_EQ(slot.edict, EDICT_NUM(1));
    EXPECT_STREQ(slot.name, "unconnected");
    EXPECT_TRUE(slot.message.allowoverflow);
    EXPECT_EQ(net_activeconnections, 1);
    EXPECT_FALSE(server_session.clients[1].active);

    ServerMessageReader m(slot.message);
    ServerInfo info = ReadServerInfo(m);
    EXPECT_TRUE(m.done());
    EXPECT_EQ(info.version, "\x02\nVERSION 1.09 SERVER (" + std::to_string(pr_crc) + " CRC)\n");
    EXPECT_EQ(info.protocol, 15);
    EXPECT_EQ(info.maxclients, 2);
    EXPECT_EQ(info.gametype, 1);
    EXPECT_EQ(info.title, "The Hand Room");
    // Slot 0 is left out, as its empty name would read as the end of the list.
    EXPECT_EQ(info.models, (std::vector<std::string>{"maps/hand.bsp", "progs/player.mdl"}));
    EXPECT_EQ(info.sounds, (std::vector<std::string>{"misc/a.wav"}));
    // The world's sounds field gives both the track and the loop track.
    EXPECT_EQ(info.track, 3);
    EXPECT_EQ(info.loop, 3);
    // The view entity is the client's own edict, slot number plus 1.
    EXPECT_EQ(info.view, 1);
    EXPECT_EQ(info.signon, 1);

    // A second connection takes the next slot; coop makes the game type 0.
    Cvar_Set("coop", "1");
    QueueConnection("10.0.0.8:26000");
    {
        ConsoleCapture quiet;
        Host_CheckForNewClients();
    }
    EXPECT_EQ(server_session.clients[1].edict, EDICT_NUM(2));
    ServerMessageReader second(server_session.clients[1].message);
    EXPECT_EQ(ReadServerInfo(second).gametype, 0);
}

// A title longer than a client reads whole goes out cut to that length, the lists after it intact.
TEST_F(attach, long_title)
{
    StartLevelWithoutMap();
    const std::string title(3000, 't');
    EDICT_NUM(0)->v->message = PR_SetEngineString(title.c_str());
    QueueConnection("a");
    Host_CheckForNewClients();
    ServerMessageReader m(server_session.clients[0].message);
    ServerInfo info = ReadServerInfo(m);
    // The cut title still ends in a zero byte, or the model list after it would be read as part of
    // the title.
    EXPECT_EQ(info.title, title.substr(0, MESSAGE_STRING_CHARACTERS));
    EXPECT_EQ(info.models, (std::vector<std::string>{"maps/hand.bsp"}));
}

TEST_F(attach, parms)
{
    SetMaxClients(2);
    StartLevelWithoutMap();
    QueueConnection("a");
    Host_CheckForNewClients();
    ClientSlot& slot = server_session.clients[0];
    // parm1 lands in element 0 and parm16 in element 15, so both ends of the copy are checked.
    EXPECT_EQ(slot.spawn_parms[0], 7);
    EXPECT_EQ(slot.spawn_parms[15], 16);

    // A saved game being restored keeps the parameters it put in the slot.
    ClientSlot& restored = server_session.clients[1];
    for (float& parm : restored.spawn_parms) parm = 5;
    // With loadgame set, SetNewParms' values do not reach the slot: they would show as 7 and 16
    // among the fives.
    server_level.loadgame = 1;
    QueueConnection("b");
    Host_CheckForNewClients();
    EXPECT_TRUE(restored.active);
    for (float parm : restored.spawn_parms) EXPECT_EQ(parm, 5);
    server_level.loadgame = 0;

    // Before a level change every player in the game gets SetChangeParms' values; the game's
    // server flags are kept in the session.
    slot.spawned = 1;
    // An inactive slot is passed over and keeps its fives.
    restored.active = 0;
    // The session ends up with a whole number, so 6.5 is kept as 6.
    pr_global_struct->serverflags = 6.5f;
    SV_StoreSpawnParameters();
    EXPECT_EQ(slot.spawn_parms[0], 42);
    EXPECT_EQ(restored.spawn_parms[0], 5);
    EXPECT_EQ(server_session.serverflags, 6);
}

// A game-program error while a newcomer is attached ends the game and removes the client: the
// connection layer's count comes back to nothing, as it was before the newcomer came.
TEST_F(attach, program_error_in_new_parms_keeps_the_connection_count)
{
    std::string source = kServerTestProgram;
    const std::string parms = ".func SetNewParms\n";
    // Function 0 cannot be called, so the program fails at the first step of SetNewParms, after
    // the connection was accepted.
    source.replace(source.find(parms), parms.size(), parms + "    CALL0 $0\n");
    SetMaxClients(2);
    StartLevelWithoutMap(source);
    QueueConnection("a");
    ConsoleCapture quiet;
    // The error leaves by exception, so the clean-up checked below has to be done by the time
    // HostAbort reaches this test.
    EXPECT_THROW(Host_CheckForNewClients(), HostAbort);
    EXPECT_FALSE(server_level.active);
    EXPECT_EQ(net_activeconnections, 0);
}

void Changelevel(const char* line)
{
    // The command reads its arguments from the last split line, so the split must come first.
    Cmd_SplitLine(line);
    Host_ChangelevelCommand_f();
}

TEST_F(attach, changelevel_command)
{
    ConsoleCapture capture;
    Changelevel("changelevel");
    EXPECT_EQ(capture.text(), "changelevel <levelname> : continue game on a new level\n");
    capture.clear();
    // The form is checked before the server state: with no level running, the bare command above
    // got the usage text and this one the refusal.
    Changelevel("changelevel e1m2");
    EXPECT_EQ(capture.text(), "Only the server may changelevel\n");
    EXPECT_FALSE(server_level.active);

    // A level that cannot be found is refused before anything changes: the spawn parameters
    // are not stored and the running level stays.
    SetMaxClients(1);
    StartLevelWithoutMap();
    QueueConnection("a");
    Host_CheckForNewClients();
    capture.clear();
    // This is 7 from SetNewParms; SetChangeParms would put 42 here.
    const float before = server_session.clients[0].spawn_parms[0];
    Changelevel("changelevel nomap");
    EXPECT_EQ(server_session.clients[0].spawn_parms[0], before);
    // SpawnServer on a missing map would end the level, so the command must look for the map
    // before it gets that far.
    EXPECT_TRUE(server_level.active);
    EXPECT_TRUE(capture.contains("Couldn't spawn server nomap.bsp\n")) << capture.text();
}

TEST_F(attach, relevel)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    SetMaxClients(3);
    Spawn("box");
    ASSERT_TRUE(server_level.active);
    bsocket* connections[3];
    // The driver hands these over in queue order, so connection i takes slot i; one check below
    // accepts the three.
    for (int i = 0; i < 3; i++) connections[i] = QueueConnection(("10.0.0." + std::to_string(i + 1)).c_str());
    Host_CheckForNewClients();
    for (int i = 0; i < 3; i++) {
        ClientSlot& slot = server_session.clients[i];
        ASSERT_TRUE(slot.active);
        // Puts the slots in the state of clients already in the game. The first server information
        // must be dropped from the buffer, or it would be read below instead of the new one.
        slot.spawned = 1;
        slot.send_signon = 0;
        slot.message.cursize = 0;
    }

    Spawn("box");
    ASSERT_TRUE(server_level.active);
    for (int i = 0; i < 3; i++) {
        std::vector<std::vector<uint8_t>> sent = SentTo(connections[i]);
        // Exactly one message goes straight to each connection; the new server information waits
        // in the slot's buffer.
        ASSERT_EQ(sent.size(), 1u) << i;
        ServerMessageReader reconnect(sent[0]);
        EXPECT_EQ(reconnect.Byte(), svc_stufftext);
        EXPECT_EQ(reconnect.String(), "reconnect\n");
        ClientSlot& slot = server_session.clients[i];
        EXPECT_FALSE(slot.spawned);
        EXPECT_TRUE(slot.send_signon);
        // Slots and edicts are matched by number in the new level too, so the player in slot i
        // gets edict i + 1 again.
        EXPECT_EQ(slot.edict, EDICT_NUM(i + 1));
        ServerMessageReader m(slot.message);
        ServerInfo info = ReadServerInfo(m);
        EXPECT_EQ(info.view, i + 1);
        EXPECT_EQ(info.models.at(0), "maps/box.bsp");
    }
}

// A recoverable physics error on a server that is not dedicated ends the level, not the host.
using physics_bad_movetype = ServerTest;

TEST_F(physics_bad_movetype, shuts_the_server_down_and_the_host_goes_on)
{
    if (BrushLoaderMissing()) GTEST_SKIP() << "brush maps cannot be loaded yet";
    Spawn("box");
    ASSERT_TRUE(server_level.active);
    ASSERT_NE(client_session.state, CL_STATE_DEDICATED);
    Edict* e = ED_Alloc();
    // A movetype that SV_Physics refuses; the error text repeats the number.
    e->v->movetype = 2;
    {
        ConsoleCapture capture;
        // The prefix marks the recoverable kind of error, where a model missing from the precache
        // list gives "Fatal".
        EXPECT_EQ(ErrorOf([] { SV_Physics(); }), "Host_Error: SV_Physics: bad movetype 2");
        EXPECT_TRUE(capture.contains("Host_Error: SV_Physics: bad movetype 2\n")) << capture.text();
    }
    EXPECT_FALSE(server_level.active);
    // A fresh spawn works in the same process, so the error left nothing behind that blocks it.
    Spawn("box");
    EXPECT_TRUE(server_level.active);
}

}  // namespace
