#pragma once
// A level for the physics suites: a world and brush models made of convex brushes (boxes and
// sloped blocks) turned straight into clip hulls, a game program whose functions record what
// ran, client slots, and helpers to spawn and step edicts.
#include "models/model.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/server/progs_harness.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace physics_test {

using V3 = std::array<float, 3>;

// Convex brushes, each the set of points behind all of its planes, made into the four hulls
// of a brush model: hull 0 as given, hulls 1 to 3 grown by their boxes.
class BrushSet {
public:
    void Box(V3 mins, V3 maxs, int contents = CONTENTS_SOLID);
    // A box whose top is replaced by the plane through `point` with the (unnormalised) normal.
    void SlopedBox(V3 mins, V3 maxs, V3 normal, V3 point, int contents = CONTENTS_SOLID);
    // Fills the model's hulls and bounds (the brushes must outlive the model's use).
    void Build(Model* model, V3 mins, V3 maxs);

private:
    struct Face {
        V3 normal;
        float dist;
    };
    struct Brush {
        std::vector<Face> faces;
        int contents;
    };
    std::vector<Brush> brushes_;
    std::vector<ClipNode> nodes_[MAX_MAP_HULLS];
    std::vector<Plane> planes_[MAX_MAP_HULLS];
};

class PhysicsTest : public ProgsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the recording program (plus `extra` source) and starts a level with `clients` slots.
    void StartLevel(int clients = 1, const std::string& extra = "");
    // Builds the world's hulls from `world` and clears the area tree.
    void FinishWorld();
    // A brush model "*n" in server_level.models[n + 1]; the edict is spawned at `origin`.
    Edict* SpawnPusher(BrushSet& brushes, V3 mins, V3 maxs, V3 origin, float solid = SOLID_BSP);

    Edict* Spawn(int movetype, int solid, V3 origin, V3 mins, V3 maxs, const char* classname = "test_toss");
    Edict* SpawnPlayerBox(int movetype, V3 origin);  // the player-sized box
    Edict* Client(int n);                            // client slot n's edict (1-based)
    void SetSlotActive(int n, bool active);

    void Frame(int count = 1);  // SV_Physics
    V3 Origin(const Edict* e) const { return {e->v->origin[0], e->v->origin[1], e->v->origin[2]}; }
    V3 Velocity(const Edict* e) const { return {e->v->velocity[0], e->v->velocity[1], e->v->velocity[2]}; }
    void SetV(float* to, V3 v) { to[0] = v[0], to[1] = v[1], to[2] = v[2]; }

    BrushSet world_brushes;
    Model world_model{};
    std::vector<std::unique_ptr<Model>> brush_models_;
    ClientSlot slots_[MAX_SCOREBOARD]{};
    float saved_cvars_[5] = {};
};

// Words of the recording program.
const char* const kRecorder = R"(
.builtin remove 1
.field float gravity
.global float think_calls
.global float think_time
.global float touch_calls
.global entity touch_self
.global entity touch_other
.global float trigger_calls
.global float blocked_calls
.global entity blocked_self
.global entity blocked_other
.global float order
.global float start_calls
.func StartFrame
    ADD_F start_calls, #1, start_calls
.end
.func PlayerPreThink
    MUL_F order, #10, order
    ADD_F order, #1, order
.end
.func PlayerPostThink
    MUL_F order, #10, order
    ADD_F order, #4, order
.end
.func player_think
    MUL_F order, #10, order
    ADD_F order, #2, order
.end
.func trigger_touch
    ADD_F trigger_calls, #1, trigger_calls
    MUL_F order, #10, order
    ADD_F order, #3, order
.end
.func think_count
    ADD_F think_calls, #1, think_calls
    STORE_F time, think_time
.end
.func think_remove
    ADD_F think_calls, #1, think_calls
    CALL remove, self
.end
.func touch_count
    ADD_F touch_calls, #1, touch_calls
    STORE_ENT self, touch_self
    STORE_ENT other, touch_other
.end
.func blocked_count
    ADD_F blocked_calls, #1, blocked_calls
    STORE_ENT self, blocked_self
    STORE_ENT other, blocked_other
.end
)";

}  // namespace physics_test
