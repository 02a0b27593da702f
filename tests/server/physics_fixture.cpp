/*
 * Turns lists of convex brushes into clip hulls and sets up a small level around them for physics
 * tests. A test calls StartLevel first, which loads the game program, ties client slots to
 * entities and builds the world; it then spawns entities and runs frames. After a change to
 * world_brushes, FinishWorld must run before anything traces against the world. The hulls point
 * into vectors held by their BrushSet, so a set must outlive the models built from it.
 */
#include "tests/server/physics_fixture.h"

#include "host/host.h"
#include "renderer/gl_rmain.h"
#include "server/sv_main.h"
#include "server/sv_phys.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <cmath>
#include <cstring>

namespace physics_test {

// Stores six outward faces in the order +x, -x, +y, -y, +z, -z; SlopedBox relies on that order. A
// face at mins has a negated normal, so its distance is negated too.
void BrushSet::Box(V3 mins, V3 maxs, int contents)
{
    Brush b;
    b.contents = contents;
    for (int a = 0; a < 3; ++a) {
        V3 n{0, 0, 0};
        n[a] = 1;
        b.faces.push_back({n, maxs[a]});
        n[a] = -1;
        b.faces.push_back({n, -mins[a]});
    }
    brushes_.push_back(b);
}

// Tilts the top of a plain box: face 4 is +z, and its plane is replaced by one through point. The
// normal may have any length but zero, as it is divided by its length.
void BrushSet::SlopedBox(V3 mins, V3 maxs, V3 normal, V3 point, int contents)
{
    Box(mins, maxs, contents);
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (float& c : normal) c /= length;
    Face& top = brushes_.back().faces[4];
    top.normal = normal;
    top.dist = normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2];
}

// Brush after brush: in front of any plane of a brush the point is outside it and the walk goes
// on to the next brush; behind all of them it takes the brush's contents.
void BrushSet::Build(Model* model, V3 mins, V3 maxs)
{
    model->type = mod_brush;
    for (int a = 0; a < 3; ++a) {
        model->mins[a] = mins[a];
        model->maxs[a] = maxs[a];
    }
    for (int h = 0; h < MAX_MAP_HULLS; ++h) {
        const gen::HullBox box = gen::Bsp_HullBox(29, h);
        std::vector<ClipNode>& nodes = nodes_[h];
        std::vector<Plane>& planes = planes_[h];
        nodes.clear();
        planes.clear();
        for (size_t b = 0; b < brushes_.size(); ++b) {
            const Brush& brush = brushes_[b];
            for (size_t f = 0; f < brush.faces.size(); ++f) {
                const Face& face = brush.faces[f];
                Plane p{};
                // Traces move a point, so each face is pushed out by the box corner that meets it
                // first. With a floor top at 0 and a box reaching 24 below its origin, grow is 1 *
                // -24 and the plane lies at 24, where the origin stops.
                float grow = 0;
                for (int a = 0; a < 3; ++a) {
                    p.normal[a] = face.normal[a];
                    grow += face.normal[a] * (face.normal[a] > 0 ? box.mins[a] : box.maxs[a]);
                }
                p.dist = face.dist - grow;
                // Types 0 to 2 let a trace read one coordinate instead of a dot product, which is
                // right only for a normal of exactly +1; a -1 normal keeps type 3.
                p.type = 3;
                for (int a = 0; a < 3; ++a)
                    if (face.normal[a] == 1) p.type = static_cast<uint8_t>(a);
                planes.push_back(p);
                const bool last_face = f + 1 == brush.faces.size();
                // Index of the next brush's first node: for face 2 of the first six-sided brush, 2
                // + 6 - 2 = 6. Where brushes overlap, the one added first decides the contents.
                const int next_brush = b + 1 == brushes_.size() ? CONTENTS_EMPTY : static_cast<int>(nodes.size() + brush.faces.size() - f);
                ClipNode node{};
                node.planenum = static_cast<int>(planes.size()) - 1;
                node.children[0] = static_cast<short>(next_brush);
                node.children[1] = static_cast<short>(last_face ? brush.contents : static_cast<int>(nodes.size()) + 1);
                nodes.push_back(node);
            }
        }
        // With no brushes the hull still needs a node to start from, so both sides of this one are
        // empty space.
        if (nodes.empty()) {
            planes.push_back(Plane{});
            nodes.push_back(ClipNode{0, {CONTENTS_EMPTY, CONTENTS_EMPTY}});
        }
        Hull& hull = model->hulls[h];
        hull = Hull{};
        // Set only once the vectors have stopped growing, since growth can move their storage.
        // Building the same set again invalidates these pointers in a model built earlier.
        hull.clipnodes = nodes.data();
        hull.planes = planes.data();
        hull.firstclipnode = 0;
        hull.lastclipnode = static_cast<int>(nodes.size()) - 1;
        for (int a = 0; a < 3; ++a) {
            hull.clip_mins[a] = box.mins[a];
            hull.clip_maxs[a] = box.maxs[a];
        }
    }
}

void PhysicsTest::SetUp()
{
    ProgsTest::SetUp();
    // Values are saved by position, so TearDown must list the same cvars in the same order.
    Cvar* cvars[] = {&sv_gravity, &sv_maxvelocity, &sv_stepsize, &sv_nostep, &extra_fx};
    for (int i = 0; i < 5; ++i) saved_cvars_[i] = cvars[i]->value;
    sv_gravity.value = 800;
    sv_maxvelocity.value = 2000;
    sv_stepsize.value = 18;
    sv_nostep.value = 0;
    extra_fx.value = 0;
    Host_FrameTime = 0.1;
}

void PhysicsTest::TearDown()
{
    Cvar* cvars[] = {&sv_gravity, &sv_maxvelocity, &sv_stepsize, &sv_nostep, &extra_fx};
    for (int i = 0; i < 5; ++i) cvars[i]->value = saved_cvars_[i];
    // The slots and pusher models belong to the fixture, so the server's globals must not keep
    // pointing at them after the test.
    server_level.worldmodel = nullptr;
    memset(server_level.models, 0, sizeof(server_level.models));
    server_session.clients = nullptr;
    server_session.maxclients = 1;
    ProgsTest::TearDown();
}

void PhysicsTest::StartLevel(int clients, const std::string& extra)
{
    server_session.maxclients = clients;
    server_session.clients = slots_;
    Load(std::string(kRecorder) + extra);
    pr_builtins[1] = [] { ED_Free(G_EDICT(OFS_PARM0)); };
    // Client n uses slot n - 1 and entity n, because entity 0 is the world.
    for (int n = 1; n <= clients; ++n) {
        slots_[n - 1] = ClientSlot{};
        slots_[n - 1].active = 1;
        slots_[n - 1].edict = EDICT_NUM(n);
        Edict* e = EDICT_NUM(n);
        e->v->classname = ED_NewString("player");
    }
    server_level.datagram = SizeBuf{0, 0, server_level.datagram_buf, MAX_DATAGRAM, 0};
    server_level.sound_precache[0] = "";
    FinishWorld();
}

void PhysicsTest::FinishWorld()
{
    world_brushes.Build(&world_model, {-4096, -4096, -4096}, {4096, 4096, 4096});
    TestEngine_UseWorld(&world_model);
}

Edict* PhysicsTest::SpawnPusher(BrushSet& brushes, V3 mins, V3 maxs, V3 origin, float solid)
{
    brush_models_.push_back(std::make_unique<Model>());
    Model* model = brush_models_.back().get();
    brushes.Build(model, mins, maxs);
    // The model was already added, so the first pusher gets index 2; index 1 is the world's by
    // convention.
    const int index = static_cast<int>(brush_models_.size()) + 1;
    server_level.models[index] = model;
    Edict* e = Spawn(MOVETYPE_PUSH, static_cast<int>(solid), origin, mins, maxs, "func_door");
    e->v->modelindex = static_cast<float>(index);
    // Spawn linked the entity before it had a model index, so it is linked again.
    SV_LinkEdict(e, false);
    return e;
}

Edict* PhysicsTest::Spawn(int movetype, int solid, V3 origin, V3 mins, V3 maxs, const char* classname)
{
    Edict* e = ED_Alloc();
    e->v->movetype = static_cast<float>(movetype);
    e->v->solid = static_cast<float>(solid);
    SetV(e->v->origin, origin);
    SetV(e->v->oldorigin, origin);
    SetV(e->v->mins, mins);
    SetV(e->v->maxs, maxs);
    for (int a = 0; a < 3; ++a) e->v->size[a] = maxs[a] - mins[a];
    e->v->classname = ED_NewString(classname);
    // Linking comes last because it works out the absolute bounds from the origin, mins and maxs
    // set above.
    SV_LinkEdict(e, false);
    return e;
}

Edict* PhysicsTest::SpawnPlayerBox(int movetype, V3 origin)
{
    return Spawn(movetype, SOLID_SLIDEBOX, origin, {-16, -16, -24}, {16, 16, 32}, "monster");
}

// Gives the client's entity a player's box but neither places nor links it; that is left to the
// caller.
Edict* PhysicsTest::Client(int n)
{
    Edict* e = EDICT_NUM(n);
    e->v->solid = SOLID_SLIDEBOX;
    SetV(e->v->mins, {-16, -16, -24});
    SetV(e->v->maxs, {16, 16, 32});
    SetV(e->v->size, {32, 32, 56});
    SetV(e->v->view_ofs, {0, 0, 22});
    return e;
}

void PhysicsTest::SetSlotActive(int n, bool active) { slots_[n - 1].active = active; }

// Each pass advances Host_FrameTime, 0.1 seconds from SetUp, so 20 frames make 2 seconds.
void PhysicsTest::Frame(int count)
{
    for (int i = 0; i < count; ++i) SV_Physics();
}

}  // namespace physics_test
