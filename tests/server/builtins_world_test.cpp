// Builtins on the world and its entities, over a generated box room: boxes and models, traces,
// dropping to the floor, contents, visibility, radius damage, aiming and the entity searches.
#include "server/progs/pr_cmds.h"
#include "tests/server/builtins_harness.h"

#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "models/model.h"
#include "server/sv_main.h"
#include "server/world.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <cmath>
#include <deque>

namespace {

// Most functions pass named globals to one builtin and store RET in rf, rv or re. droptofloor,
// walkmove and findvisibleplayer take no entity argument, so their tests set self first.
// damage_cb, damage_removes and touch_takes_self are not run by the tests directly: the engine
// calls them back from inside a builtin, and they leave their traces in the hit globals and in
// touches.
const char* kWorldProgram = R"(
.global string a
.global float n1
.global float n2
.global vector v1
.global vector v2
.global vector v3
.global entity who
.global entity other_one
.global float rf
.global vector rv
.global entity re
.global float hits
.global entity hit_ent
.global entity hit_inflictor
.global entity hit_attacker
.global float hit_points
.field float classfield
.func setorigin_of
    CALL setorigin, who, v1
.end
.func setsize_of
    CALL setsize, who, v1, v2
.end
.func setmodel_of
    CALL setmodel, who, a
.end
.func precache_model_of
    CALL precache_model, a
.end
.func traceline_of
    CALL traceline, v1, v2, n1, who
.end
.func droptofloor_of
    CALL droptofloor
    STORE_F RET, rf
.end
.func walkmove_of
    CALL walkmove, n1, n2
    STORE_F RET, rf
.end
.func pointcontents_of
    CALL pointcontents, v1
    STORE_F RET, rf
.end
.func cansee_of
    CALL cansee, who, other_one
    STORE_F RET, rf
.end
.func selfcansee_of
    CALL selfcansee, who
    STORE_F RET, rf
.end
.func radiusdamage_of
    CALL radiusdamage, who, other_one, n1, world, n2
    STORE_ENT RET, re
.end
.func damage_cb (entity t, entity i, entity at, float p)
    ADD_F hits, #1, hits
    STORE_ENT t, hit_ent
    STORE_ENT i, hit_inflictor
    STORE_ENT at, hit_attacker
    STORE_F p, hit_points
.end
.func damage_removes (entity t, entity i, entity at, float p)
    CALL remove, t
    CALL spawn
    STORE_ENT RET, hit_ent
.end
.func aim_of
    CALL aim, who, #1000
    STORE_V RET, rv
.end
.func find_of
    CALL find, who, classname, a
    STORE_ENT RET, re
.end
.func find_bad_field
    CALL find, world, $1000000, a
.end
.func findinradius_of
    CALL findinradius, v1, n1
    STORE_ENT RET, re
.end
.func nextentity_of
    CALL nextentity, who
    STORE_ENT RET, re
.end
.func findvisibleplayer_of
    CALL findvisibleplayer
    STORE_ENT RET, re
.end
.func checkbottom_of
    CALL checkbottom, who
    STORE_F RET, rf
.end
.global float touches
.func touch_takes_self
    ADD_F touches, #1, touches
    STORE_ENT world, self
.end
)";

// The x of the second room's centre. That room spans 1000 to 1200 and has no opening to the first,
// so it serves as a place that cannot be seen from there.
constexpr float kSecondRoomX = 1100;

// Builds a small map, writes it to a game tree of its own and loads it through the normal model
// path, then installs it as model 1 and as the world edict. The generated map is kept beside the
// loaded one, so that a test can ask for leaf numbers without using the engine code it is
// checking.
class BuiltinsWorld : public BuiltinsTest {
protected:
    GameTree tree;
    gen::BspMap map;
    Model* world = nullptr;

    void SetUp() override
    {
        gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
        // The step covers x 100 to 200 and y -50 to 50 and is 16 high, less than the step size of
        // 18 that some tests set.
        gen::Map_AddStep(desc, 100, -50, 200, 50, 16);
        // A pool with its surface at z 64, in the corner away from the step.
        gen::Map_AddLiquid(desc, {-250, -250, 0}, {-150, -150, 64});
        gen::Map_AddOpen(desc, {kSecondRoomX - 100, -100, 0}, {kSecondRoomX + 100, 100, 128});
        // Visibility holds just between a place and itself, so the map's visibility data cannot
        // join the two rooms.
        desc.sees = [](int from, int to) { return from == to; };
        map = gen::Bsp_Build(desc);
        // The file has to be in the tree before the model is loaded by name, and the file system
        // has to point at that tree first.
        tree.write("kv1/maps/box.bsp", gen::Bsp_Write(map));
        TestEngine_FileSystem(tree.base());
        // Drops models left by other tests, so that the map's name is loaded from this tree and
        // not found as an older record.
        Mod_ResetForTests();
        BuiltinsTest::SetUp();
        LoadBody(kWorldProgram);
        world = Mod_FindAndLoad("maps/box.bsp", 1);
        ASSERT_NE(world, nullptr);
        server_level.worldmodel = world;
        server_level.models[1] = world;
        server_level.model_precache[0] = "";
        server_level.model_precache[1] = "maps/box.bsp";
        // Must follow the setting of worldmodel, since the area tree is laid out from the world's
        // bounds, and must come before any edict is linked.
        SV_ClearWorld();
        Edict* w = EDICT_NUM(0);
        w->v->solid = SOLID_BSP;
        w->v->movetype = MOVETYPE_PUSH;
        w->v->modelindex = 1;
        SV_LinkEdict(w, false);
        if (!Cvar_Lookup("sv_aim")) Cvar_RegisterVariable(&sv_aim);
        // aim compares this with the cosine of an angle, which cannot pass 1, so 1000 turns aiming
        // off until a test lowers it.
        Cvar_Set("sv_aim", "1000");
    }
    void TearDown() override
    {
        // The models and the file system were set up around the base fixture and go after it, so
        // the server state is taken down while they still exist.
        BuiltinsTest::TearDown();
        Mod_ResetForTests();
        COM_ShutdownFileSystem();
    }
    void SetS(const char* global, const std::string& text)
    {
        texts_.push_back(text);
        SetI(global, PR_NewZoneString(texts_.back().c_str()));
    }
    // A vector global is three floats in a row, so the components are written from the offset of
    // its name.
    void SetV(const char* global, float x, float y, float z)
    {
        float* v = &pr_globals[GlobalOfs(global)].f;
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    // Entity globals hold the program's own form of an edict reference, not a pointer or an edict
    // number, hence the conversion.
    void SetE(const char* global, Edict* e) { SetI(global, EDICT_TO_PROG(e)); }
    // Makes a linked, player-sized edict at the given origin. The bounds run from 24 below the
    // origin to 32 above, so at z 24 it stands on the floor at 0, and its centre is 4 above the
    // origin. Tests that measure from centres place it at z 96 to get 100.
    Edict* Box(float x, float y, float z, float solid = SOLID_BBOX)
    {
        Edict* e = ED_Alloc();
        e->v->solid = solid;
        e->v->origin[0] = x;
        e->v->origin[1] = y;
        e->v->origin[2] = z;
        for (int i = 0; i < 3; i++) {
            e->v->mins[i] = -16;
            e->v->maxs[i] = 16;
            e->v->size[i] = 32;
        }
        e->v->mins[2] = -24;
        e->v->maxs[2] = 32;
        // Linking works out absmin and absmax from the origin and bounds, so it comes last.
        SV_LinkEdict(e, false);
        return e;
    }
    // Runs a function that is expected to stop the program. The error itself has the same text
    // whatever the cause, so the console output, where the cause is printed, is returned for the
    // caller to search.
    std::string ProgramError(const char* function)
    {
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([&] { Run(function); }), "Host_Error: Program error") << function;
        return console.text();
    }
    int LeafAt(float x, float y, float z) { return gen::Bsp_PointLeaf(map, 0, {x, y, z}); }
    // A deque does not move its elements when one is added at the end, so pointers to earlier
    // texts stay good.
    std::deque<std::string> texts_;
};

TEST_F(BuiltinsWorld, OriginSizeAndModelRelinkTheEdict)
{
    Edict* e = Box(0, 0, 64);
    SetE("who", e);
    SetV("v1", 40, 0, 64);
    Run("setorigin_of");
    EXPECT_EQ(e->v->origin[0], 40);
    // Linking widens the bounds by a unit on each side, hence the tolerance of 1.01 around 24 and
    // 56.
    EXPECT_NEAR(e->v->absmin[0], 40 - 16, 1.01);
    EXPECT_NEAR(e->v->absmax[0], 40 + 16, 1.01);
    SetV("v1", -8, -8, -8);
    SetV("v2", 8, 8, 30);
    Run("setsize_of");
    // From -8 to 30 is 38. The top then lies at 64 + 30 = 94, which shows that setsize relinked
    // the edict as well as storing the size.
    EXPECT_EQ(e->v->size[2], 38);
    EXPECT_NEAR(e->v->absmax[2], 64 + 30, 1.01);
    // The y maximum of -9 lies below the minimum of -8; one bad axis is enough for the builtin to
    // stop the program.
    SetV("v2", 8, -9, 30);
    EXPECT_TRUE(Contains(ProgramError("setsize_of"), "backwards mins/maxs"));

    SetS("a", "maps/box.bsp");
    Run("setmodel_of");
    EXPECT_EQ(e->v->modelindex, 1);
    EXPECT_EQ(PR_GetString(e->v->model), std::string("maps/box.bsp"));
    // setmodel replaces the box set above with the model's own bounds.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(e->v->mins[i], world->mins[i]);
        EXPECT_EQ(e->v->maxs[i], world->maxs[i]);
    }
    SetS("a", "progs/none.mdl");
    EXPECT_TRUE(Contains(ProgramError("setmodel_of"), "no precache: progs/none.mdl"));

    // The baselines and statics look the model's name up again at the end of the spawn: a name
    // made in the formed-text buffer, or a zone string freed since, is still the model's.
    SetI("a", PF_SetTempString("maps/box.bsp"));
    Run("setmodel_of");
    // Overwrites the buffer the model's name was passed in. The edict must still read the old
    // name, so it cannot be pointing at that buffer.
    PF_SetTempString("progs/none.mdl");
    EXPECT_EQ(PR_PeekString(e->v->model), std::string("maps/box.bsp"));
    SetS("a", "maps/box.bsp");
    Run("setmodel_of");
    // The same check for a zone string: the one passed to setmodel is freed, and the edict's name
    // must outlast it.
    ASSERT_TRUE(PR_FreeZoneString(I("a")));
    EXPECT_EQ(PR_PeekString(e->v->model), std::string("maps/box.bsp"));
}

TEST_F(BuiltinsWorld, FlameModelsBecomeFireOnlyWhenPrecached)
{
    static Cvar particle_fire = {"gl_particle_fire", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
    if (!Cvar_Lookup("gl_particle_fire")) Cvar_RegisterVariable(&particle_fire);
    Cvar_Set("gl_particle_fire", "1");
    // flame.mdl is slot 2, flame2.mdl slot 3 and fire.mdl slot 4, which are the indexes checked
    // below. The name flame2.mdl would turn into is left out on purpose.
    server_level.model_precache[2] = "progs/flame.mdl";
    server_level.model_precache[3] = "progs/flame2.mdl";
    server_level.model_precache[4] = "progs/fire.mdl";
    Edict* e = Box(0, 0, 64);
    SetE("who", e);
    SetS("a", "progs/flame.mdl");
    Run("setmodel_of");
    EXPECT_EQ(PR_GetString(e->v->model), std::string("progs/fire.mdl"));
    EXPECT_EQ(e->v->modelindex, 4);
    EXPECT_EQ(e->v->size[0], 0);  // no model loaded for it: the zero box
    SetS("a", "progs/flame2.mdl");  // its replacement is not precached
    Run("setmodel_of");
    EXPECT_EQ(PR_GetString(e->v->model), std::string("progs/flame2.mdl"));
    // With the cvar at 0 the same name is no longer replaced, so the index is flame.mdl's own 2
    // and not 4.
    Cvar_Set("gl_particle_fire", "0");
    SetS("a", "progs/flame.mdl");
    Run("setmodel_of");
    EXPECT_EQ(e->v->modelindex, 2);
}

TEST_F(BuiltinsWorld, ModelPrecacheLoadsOnce)
{
    SetS("a", "maps/box.bsp");
    Run("precache_model_of");
    // The map is already in slot 1, so asking for it again must not take a second slot.
    EXPECT_EQ(server_level.model_precache[2], nullptr);
    EXPECT_EQ(server_level.models[1], world);
    // Clears just the server's slot and leaves the model table alone. The builtin fills the first
    // empty slot, which is 1, and must find the existing record by name.
    server_level.model_precache[1] = nullptr;
    server_level.models[1] = nullptr;
    Run("precache_model_of");
    EXPECT_EQ(server_level.models[1], world);  // the model table's record, not a new load
    SetS("a", "../kv1/maps/box.bsp");  // no client takes it: the program stops, not the engine
    EXPECT_TRUE(Contains(ProgramError("precache_model_of"), "PF_Precache_*: bad name ../kv1/maps/box.bsp"));
}

// A server changing level for weeks, each level with models of its own: the names of levels
// gone are given to the new ones, so the model table never fills and ends the server.
TEST_F(BuiltinsWorld, LevelsWithModelsOfTheirOwnNeverFillTheModelTable)
{
    // 24 levels of 100 models make 2400 different names, which fit only if the records of earlier
    // levels are used again.
    for (int level = 0; level < 24; ++level) {
        // Stands in for the level change: the records marked here may be given to new names. The
        // loop below then empties the server's slots from 2 up, leaving the world in slot 1.
        Mod_MarkAllForReload();
        for (int i = 2; i < MAX_MODELS; ++i) {
            server_level.model_precache[i] = nullptr;
            server_level.models[i] = nullptr;
        }
        for (int k = 0; k < 100; ++k) {
            SetS("a", "progs/fx_l" + std::to_string(level) + "_" + std::to_string(k) + ".mdl");
            Run("precache_model_of");
        }
        // The 100 names fill slots 2 to 101, so slot 101 holds the last one. A filled slot whose
        // record has the same name shows that the record was renamed properly.
        ASSERT_NE(server_level.models[101], nullptr) << "level " << level;
        EXPECT_STREQ(server_level.models[101]->name, server_level.model_precache[101]);
    }
    // The world's record must not have been given away during all this.
    EXPECT_EQ(Mod_FindOrAddName("maps/box.bsp"), world);
}

TEST_F(BuiltinsWorld, TracelineFillsTheTraceGlobals)
{
    SetE("who", EDICT_NUM(0));
    SetV("v1", 0, 0, 100);
    SetV("v2", 0, 0, -100);
    SetF("n1", 0);
    // Seeded with edict 1, so that a 0 afterwards shows the builtin wrote the field and did not
    // merely leave it.
    pr_global_struct->trace_ent = EDICT_TO_PROG(EDICT_NUM(1));
    Run("traceline_of");
    const ProgsGlobals* g = pr_global_struct;
    // From z 100 to -100 the line meets the floor at 0, half way along. The plane there faces
    // straight up.
    EXPECT_NEAR(g->trace_fraction, 0.5, 0.01);
    EXPECT_NEAR(g->trace_endpos[2], 0, 0.1);
    EXPECT_EQ(g->trace_plane_normal[2], 1);
    EXPECT_EQ(g->trace_allsolid, 0);
    EXPECT_EQ(g->trace_inopen, 1);
    EXPECT_EQ(g->trace_ent, 0);
    SetV("v2", 0, 0, 150);
    pr_global_struct->trace_ent = EDICT_TO_PROG(EDICT_NUM(1));
    Run("traceline_of");
    EXPECT_EQ(g->trace_fraction, 1);
    EXPECT_EQ(g->trace_ent, 0);  // nothing hit: the world
    // The box reaches from z 176 to 232, across the line from 100 to 250.
    Edict* target = Box(0, 0, 200);
    SetV("v2", 0, 0, 250);
    Run("traceline_of");
    EXPECT_EQ(g->trace_ent, 0);  // passing the world skips every entity the world owns
    // A new edict owns nothing, so passing it skips nothing but itself and the same line now hits
    // the box.
    SetE("who", ED_Alloc());
    Run("traceline_of");
    EXPECT_EQ(g->trace_ent, EDICT_TO_PROG(target));
    // With this flag set the trace tests the map but passes through box entities.
    SetF("n1", 1);  // no monsters
    Run("traceline_of");
    EXPECT_EQ(g->trace_ent, 0);
}

TEST_F(BuiltinsWorld, DropToFloorLandsOrFails)
{
    Edict* e = Box(0, 0, 100);
    pr_global_struct->self = EDICT_TO_PROG(e);
    Run("droptofloor_of");
    EXPECT_EQ(F("rf"), 1);
    // The feet are 24 below the origin, so an origin of 24 means standing on the floor at 0. The
    // fall from 100 is 76, well within the 256 units the builtin looks down.
    EXPECT_NEAR(e->v->origin[2], 24, 0.1);
    EXPECT_TRUE(static_cast<int>(e->v->flags) & FL_ONGROUND);
    EXPECT_EQ(e->v->groundentity, 0);
    Edict* high = Box(0, 0, 240);
    high->v->origin[2] = 2000;  // far above the room: nothing within 256 units
    pr_global_struct->self = EDICT_TO_PROG(high);
    Run("droptofloor_of");
    EXPECT_EQ(F("rf"), 0);
    EXPECT_FALSE(static_cast<int>(high->v->flags) & FL_ONGROUND);
}

TEST_F(BuiltinsWorld, WalkmoveNeedsAMoverFlag)
{
    Edict* e = Box(0, 0, 24);
    pr_global_struct->self = EDICT_TO_PROG(e);
    // Yaw 90 with distance 10 is a move of 10 along y. With no flag for ground, flying or
    // swimming, the call returns 0 and leaves the origin alone.
    SetF("n1", 90);
    SetF("n2", 10);
    Run("walkmove_of");
    EXPECT_EQ(F("rf"), 0);
    EXPECT_EQ(e->v->origin[1], 0);
    EXPECT_EQ(pr_global_struct->self, EDICT_TO_PROG(e));

    // On the ground it steps, and a trigger it walks into cannot take self from the caller.
    const float saved_step = sv_stepsize.value;
    // Set on the record directly and put back at the end, since the cvar is shared with later
    // tests.
    sv_stepsize.value = 18;
    e->v->flags = FL_ONGROUND;
    // The trigger covers y 14 to 46. After the step the mover covers -6 to 26, so the two overlap
    // when the move links it.
    Edict* trigger = Box(0, 30, 24, SOLID_TRIGGER);
    // The touch field holds a function's number, which is its distance from the start of the
    // function table.
    trigger->v->touch = ED_LookupFunction("touch_takes_self") - pr_functions;
    Run("walkmove_of");
    EXPECT_EQ(F("rf"), 1);
    EXPECT_NEAR(e->v->origin[1], 10, 1e-3);
    EXPECT_EQ(F("touches"), 1);
    // The touch function set self to the world; the builtin must put the caller's self back before
    // it returns.
    EXPECT_EQ(pr_global_struct->self, EDICT_TO_PROG(e));
    sv_stepsize.value = saved_step;
}

TEST_F(BuiltinsWorld, CheckBottomOnFloorLedgeAndAir)
{
    const float saved_step = sv_stepsize.value;
    sv_stepsize.value = 18;
    // At x 190 the box covers 174 to 206 and the step ends at 200, so 6 units hang over the edge.
    // The drop there is 16, under the step size of 18, so it still counts as standing. At z 100
    // the feet are 76 above the floor.
    struct Case {
        float x, z, result;
    } cases[] = {{0, 24, 1}, {190, 40, 1}, {0, 100, 0}};  // the floor, over the step's edge, the air
    for (const Case& c : cases) {
        Edict* e = Box(c.x, 0, c.z);
        SetE("who", e);
        Run("checkbottom_of");
        EXPECT_EQ(F("rf"), c.result) << c.x << " " << c.z;
        // Freed so that the next case is not checked against this box.
        ED_Free(e);
    }
    sv_stepsize.value = saved_step;
}

TEST_F(BuiltinsWorld, PointContentsReadsTheWater)
{
    // -1 is empty, -2 solid and -3 water. The last two points are below the floor and inside the
    // step, which is 16 high.
    struct Case {
        float p[3];
        float contents;
    } cases[] = {{{-200, -200, 30}, -3}, {{0, 0, 100}, -1}, {{0, 0, -10}, -2}, {{150, 0, 8}, -2}};
    for (const Case& c : cases) {
        SetV("v1", c.p[0], c.p[1], c.p[2]);
        Run("pointcontents_of");
        EXPECT_EQ(F("rf"), c.contents) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST_F(BuiltinsWorld, CanSeeStopsAtWaterSurfacesAndWalls)
{
    // SOLID_NOT keeps the boxes from blocking each other, so just the map decides. The viewer is
    // above the pool and the swimmer at z 30 is under its surface at 64.
    Edict* viewer = Box(-200, -200, 120, SOLID_NOT);
    Edict* swimmer = Box(-200, -200, 30, SOLID_NOT);
    Edict* open = Box(0, 0, 120, SOLID_NOT);
    Edict* away = Box(kSecondRoomX, 0, 64, SOLID_NOT);
    struct Case {
        Edict *target, *viewer;
        float result;
    } cases[] = {{swimmer, viewer, 0}, {open, viewer, 1}, {viewer, open, 1}, {away, open, 0}};
    for (const Case& c : cases) {
        // The target is the first argument and the viewer the second.
        SetE("who", c.target);
        SetE("other_one", c.viewer);
        Run("cansee_of");
        EXPECT_EQ(F("rf"), c.result) << NUM_FOR_EDICT(c.target) << " from " << NUM_FOR_EDICT(c.viewer);
    }
    // selfcansee takes the viewer from self; the two runs repeat the open and the swimmer cases
    // above and must agree with them.
    pr_global_struct->self = EDICT_TO_PROG(viewer);
    SetE("who", open);
    Run("selfcansee_of");
    EXPECT_EQ(F("rf"), 1);
    SetE("who", swimmer);
    Run("selfcansee_of");
    EXPECT_EQ(F("rf"), 0);
}

TEST_F(BuiltinsWorld, RadiusDamageHitsAndChainsWithinTheRadius)
{
    // With origins at z 96 the box centres are at z 100, level with the inflictor, so the
    // distances are plain horizontal ones: 50, 120, 80 and 200.
    Edict* inflictor = Box(0, 0, 100, SOLID_NOT);
    Edict* near = Box(50, 0, 96);      // centre 50 away
    Edict* shambler = Box(-120, 0, 96);
    shambler->v->classname = PR_SetEngineString("monster_shambler");
    Edict* attacker = Box(0, 80, 96);
    Edict* far = Box(0, -200, 96);     // beyond 140
    pr_global_struct->self = EDICT_TO_PROG(inflictor);
    SetE("who", inflictor);
    SetE("other_one", attacker);
    SetF("n1", 100);
    // The callback is passed as a function number in a float; the builtin calls it once for each
    // edict it damages.
    SetF("n2", static_cast<float>(Function("damage_cb")));
    ConsoleCapture console;
    Run("radiusdamage_of");
    EXPECT_EQ(F("hits"), 3);
    EXPECT_TRUE(console.contains(std::string("T_Damage ") + std::to_string(F("n2")) + "\n"));
    // The last hit was the attacker: 100 - 80 / 2 = 60, halved.
    EXPECT_EQ(EntNum("hit_ent"), NUM_FOR_EDICT(attacker));
    EXPECT_EQ(EntNum("hit_inflictor"), NUM_FOR_EDICT(inflictor));
    EXPECT_EQ(EntNum("hit_attacker"), NUM_FOR_EDICT(attacker));
    EXPECT_EQ(F("hit_points"), 30);
    // The chain: the last found first, ending in the world.
    EXPECT_EQ(EntNum("re"), NUM_FOR_EDICT(attacker));
    EXPECT_EQ(PR_EdictNumber(attacker->v->chain), NUM_FOR_EDICT(shambler));
    EXPECT_EQ(PR_EdictNumber(shambler->v->chain), NUM_FOR_EDICT(near));
    EXPECT_EQ(PR_EdictNumber(near->v->chain), 0);
    (void)far;

    // A shambler takes half: 100 - 120 / 2 = 40, then 20.
    SetF("hits", 0);
    // Making the other two not solid takes them out of the search, so the hit globals are left by
    // the shambler.
    attacker->v->solid = SOLID_NOT;
    near->v->solid = SOLID_NOT;
    Run("radiusdamage_of");
    EXPECT_EQ(F("hits"), 1);
    EXPECT_EQ(EntNum("hit_ent"), NUM_FOR_EDICT(shambler));
    EXPECT_EQ(F("hit_points"), 20);
}

// An edict its damage removed is not in the chain: a spawn in that damage may have taken its
// slot at once, and the newcomer is no edict the damage reached.
TEST_F(BuiltinsWorld, RadiusDamageLeavesARemovedEdictOutOfTheChain)
{
    Edict* inflictor = Box(0, 0, 100, SOLID_NOT);
    Edict* removed = Box(50, 0, 96);
    pr_global_struct->self = EDICT_TO_PROG(inflictor);
    SetE("who", inflictor);
    SetE("other_one", inflictor);
    SetF("n1", 100);
    SetF("n2", static_cast<float>(Function("damage_removes")));
    Run("radiusdamage_of");
    // Checks the ground the next line stands on: if the spawn had taken another slot, an empty
    // chain would not show that the newcomer was kept out.
    ASSERT_EQ(EntNum("hit_ent"), NUM_FOR_EDICT(removed)) << "the spawn takes the removed slot";
    EXPECT_EQ(EntNum("re"), 0);
}

TEST_F(BuiltinsWorld, AimKeepsTheForwardVectorUnlessATargetIsFound)
{
    Edict* shooter = Box(-100, 0, 24);
    SetE("who", shooter);
    pr_global_struct->v_forward[0] = 1;
    pr_global_struct->v_forward[1] = 0;
    pr_global_struct->v_forward[2] = 0;
    Edict* target = Box(100, 40, 64);
    // Marks the target as one that aim may pick.
    target->v->takedamage = 2;
    Run("aim_of");
    EXPECT_EQ(Vec("rv"), (std::array<float, 3>{1, 0, 0}));  // sv_aim 1000 is never reached
    // By origins the target is 200 ahead, 40 to the side and 40 up, a cosine of about 0.96, so a
    // limit of 0.9 accepts it.
    Cvar_Set("sv_aim", "0.9");
    Run("aim_of");
    auto dir = Vec("rv");
    EXPECT_NEAR(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 1, 1e-4);
    // Aim corrects height alone: the target is 40 to the side, yet the direction keeps the y of
    // the forward vector, and the result is brought back to length 1.
    EXPECT_EQ(dir[1], 0);
    EXPECT_GT(dir[2], 0);  // up toward the target's height
    target->v->team = 3;
    shooter->v->team = 3;
    static Cvar* team = Cvar_Lookup("teamplay");
    // The team part runs only if something has registered teamplay. It is set back to 0 since
    // cvars outlive the test.
    if (team) {
        Cvar_Set("teamplay", "1");
        Run("aim_of");
        EXPECT_EQ(Vec("rv"), (std::array<float, 3>{1, 0, 0}));  // teammates are skipped
        Cvar_Set("teamplay", "0");
    }
}

TEST_F(BuiltinsWorld, FindSearchesAndChains)
{
    Edict* a = Box(0, 0, 64);
    Edict* b = Box(30, 0, 64);
    Edict* gone = Box(60, 0, 64);
    for (Edict* e : {a, b, gone}) e->v->classname = PR_SetEngineString("light");
    ED_Free(gone);
    SetS("a", "light");
    // The search starts after the given edict, so starting from the world gives the first match,
    // and passing each result back in walks the rest. The freed edict still carries the class name
    // and must be skipped, which makes the third search end in the world.
    SetE("who", EDICT_NUM(0));
    Run("find_of");
    EXPECT_EQ(EntNum("re"), NUM_FOR_EDICT(a));
    SetE("who", a);
    Run("find_of");
    EXPECT_EQ(EntNum("re"), NUM_FOR_EDICT(b));
    SetE("who", b);
    Run("find_of");
    EXPECT_EQ(EntNum("re"), 0);
    // The offset of 1000000 lies far outside an edict's fields, so the builtin must stop the
    // program before reading there.
    EXPECT_FALSE(ProgramError("find_bad_field").empty());

    SetE("who", a);
    Run("nextentity_of");
    EXPECT_EQ(EntNum("re"), NUM_FOR_EDICT(b));
    SetE("who", b);
    Run("nextentity_of");
    EXPECT_EQ(EntNum("re"), 0);

    // The centres are at z 68, so the distances are 8 for the first box and about 31 for the
    // second, both within 40. As with radius damage, the last found heads the chain and the world
    // ends it.
    SetV("v1", 0, 0, 60);
    SetF("n1", 40);
    Run("findinradius_of");
    EXPECT_EQ(EntNum("re"), NUM_FOR_EDICT(b));
    EXPECT_EQ(PR_EdictNumber(b->v->chain), NUM_FOR_EDICT(a));
    EXPECT_EQ(PR_EdictNumber(a->v->chain), 0);
}

TEST_F(BuiltinsWorld, FindVisiblePlayerChoosesEveryTenthOfASecond)
{
    // The eyes are at z 24 + 22 = 46. The player and the monster must share a leaf at first, and
    // the second room must be another, or the results below would prove nothing.
    ASSERT_EQ(LeafAt(0, 0, 46), LeafAt(20, 0, 46));
    ASSERT_NE(LeafAt(0, 0, 46), LeafAt(kSecondRoomX, 0, 46));
    // With one client, edict 1 is the only player the builtin can choose.
    server_session.maxclients = 1;
    Edict* player = EDICT_NUM(1);
    player->free = 0;
    player->v->health = 100;
    player->v->origin[2] = 24;
    player->v->view_ofs[2] = 22;
    Edict* monster = Box(20, 0, 24);
    monster->v->view_ofs[2] = 22;
    pr_global_struct->self = EDICT_TO_PROG(monster);
    server_level.time = 10;
    Run("findvisibleplayer_of");
    EXPECT_EQ(EntNum("re"), 1);

    // Within 0.1 s the kept row is used even though the player left.
    player->v->origin[0] = kSecondRoomX;
    server_level.time = 10.05;
    Run("findvisibleplayer_of");
    EXPECT_EQ(EntNum("re"), 1);
    // 0.2 s after the first choice the row is made again from the player's new place, and the
    // monster is no longer in it.
    server_level.time = 10.2;
    Run("findvisibleplayer_of");
    EXPECT_EQ(EntNum("re"), 0);

    player->v->origin[0] = 0;
    server_level.time = 10.4;
    // The player is back in sight and the interval has passed, so a result of 0 can come only from
    // the health.
    player->v->health = 0;
    Run("findvisibleplayer_of");
    EXPECT_EQ(EntNum("re"), 0);

    // A level that ran an hour, then the next one: its time starts again at 1, and the choice
    // made an hour into the last one (with that map's row) is not kept for another hour.
    player->v->health = 100;
    server_level.time = 3600;
    Run("findvisibleplayer_of");
    EXPECT_EQ(EntNum("re"), 1);
    PF_ResetProgramState();  // as every level's program load does
    player->v->origin[0] = kSecondRoomX;
    // Measured against a choice made at 3600, a time of 1 looks as if the 0.1 s had not yet
    // passed. Without the reset the old row would still be used and would give the player, who is
    // now in the other room.
    server_level.time = 1.0;
    Run("findvisibleplayer_of");
    EXPECT_EQ(EntNum("re"), 0);
}

}  // namespace
