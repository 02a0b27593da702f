// The hull walk and the box-against-entities pass against the plain recursive walk they
// replaced, kept here as it was: every field of every trace must come out the same, on
// generated maps with entities and on random hand-made hulls with tilted and shared nodes.
#include "server/world.h"

#include "core/host_error.h"
#include "models/model.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tests/server/progs_harness.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The walk as it was: recursive, with a point-contents lookup before each far half.

namespace reference {

float PlaneDistance(const Plane* plane, const float* p)
{
    if (plane->type < 3) return p[plane->type] - plane->dist;
    return Math_DotProduct(plane->normal, p) - plane->dist;
}

bool NodeInHull(const Hull* hull, int num) { return num >= hull->firstclipnode && num <= hull->lastclipnode; }
int HullWalkLimit(const Hull* hull) { return hull->lastclipnode - hull->firstclipnode + 2; }

long long visits_left = 0;
bool broken = false;

bool EndBroken()
{
    broken = true;
    return false;
}

int HullPointContents(const Hull* hull, int num, const Vec3 point)
{
    int steps = 0;
    const int limit = HullWalkLimit(hull);
    while (num >= 0) {
        if (!NodeInHull(hull, num) || ++steps > limit) Host_Error("SV_HullPointContents: bad node number");
        const ClipNode* node = hull->clipnodes + num;
        num = PlaneDistance(hull->planes + node->planenum, point) >= 0 ? node->children[0] : node->children[1];
    }
    return num;
}

bool Check(const Hull* hull, int num, float p1f, float p2f, const Vec3 p1, const Vec3 p2, TraceResult* trace, int depth)
{
    if (num < 0) {
        if (num != CONTENTS_SOLID) {
            trace->allsolid = 0;
            if (num == CONTENTS_EMPTY) trace->inopen = 1;
            else trace->inwater = 1;
        } else {
            trace->startsolid = 1;
        }
        return true;
    }
    if (!NodeInHull(hull, num) || depth > HullWalkLimit(hull)) Host_Error("SV_RecursiveHullCheck: bad node number");
    if (broken || --visits_left < 0) return EndBroken();

    const ClipNode* node = hull->clipnodes + num;
    const Plane* plane = hull->planes + node->planenum;
    const float t1 = PlaneDistance(plane, p1);
    const float t2 = PlaneDistance(plane, p2);
    if (t1 >= 0 && t2 >= 0) return Check(hull, node->children[0], p1f, p2f, p1, p2, trace, depth + 1);
    if (t1 < 0 && t2 < 0) return Check(hull, node->children[1], p1f, p2f, p1, p2, trace, depth + 1);

    constexpr float DIST_EPSILON = 0.03125f;
    float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
    if (std::isnan(frac)) return EndBroken();
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    Vec3 mid;
    for (int i = 0; i < 3; ++i) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    const int side = t1 < 0;

    if (!Check(hull, node->children[side], p1f, midf, p1, mid, trace, depth + 1)) return false;
    if (HullPointContents(hull, node->children[side ^ 1], mid) != CONTENTS_SOLID)
        return Check(hull, node->children[side ^ 1], midf, p2f, mid, p2, trace, depth + 1);
    if (trace->allsolid) return false;

    if (!side) {
        memcpy(trace->plane.normal, plane->normal, sizeof(Vec3));
        trace->plane.dist = plane->dist;
    } else {
        for (int i = 0; i < 3; ++i) trace->plane.normal[i] = -plane->normal[i];
        trace->plane.dist = -plane->dist;
    }
    while (HullPointContents(hull, hull->firstclipnode, mid) == CONTENTS_SOLID) {
        frac -= 0.1f;
        if (frac < 0) {
            trace->fraction = midf;
            memcpy(trace->endpos, mid, sizeof(Vec3));
            return false;
        }
        midf = p1f + (p2f - p1f) * frac;
        for (int i = 0; i < 3; ++i) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    }
    trace->fraction = midf;
    memcpy(trace->endpos, mid, sizeof(Vec3));
    return false;
}

bool RecursiveHullCheck(const Hull* hull, int num, float p1f, float p2f, const Vec3 p1, const Vec3 p2, TraceResult* trace)
{
    broken = false;
    visits_left = 8LL * HullWalkLimit(hull) + 64;
    bool result = Check(hull, num, p1f, p2f, p1, p2, trace, 0);
    if (broken) {
        broken = false;
        trace->allsolid = 0;
        trace->fraction = p1f;
        memcpy(trace->endpos, p1, sizeof(Vec3));
        result = false;
    }
    return result;
}

TraceResult ClipMoveToEntity(Edict* ent, const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end)
{
    TraceResult trace = {};
    trace.fraction = 1;
    trace.allsolid = 1;
    memcpy(trace.endpos, end, sizeof(Vec3));
    Vec3 offset;
    const Hull* hull = SV_HullForEntity(ent, mins, maxs, offset);
    Vec3 start_l, end_l;
    for (int i = 0; i < 3; ++i) {
        start_l[i] = start[i] - offset[i];
        end_l[i] = end[i] - offset[i];
    }
    EntityFields* v = ent->v;
    const bool rotated = v->solid == SOLID_BSP && (v->angles[0] || v->angles[1] || v->angles[2]);
    auto rotate = [](float* p, const float* forward, const float* right, const float* up) {
        const Vec3 temp = {p[0], p[1], p[2]};
        p[0] = Math_DotProduct(temp, forward);
        p[1] = -Math_DotProduct(temp, right);
        p[2] = Math_DotProduct(temp, up);
    };
    if (rotated) {
        Vec3 forward, right, up;
        Math_AnglesToVectors(v->angles, forward, right, up);
        rotate(start_l, forward, right, up);
        rotate(end_l, forward, right, up);
    }
    RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start_l, end_l, &trace);
    if (rotated && trace.fraction != 1) {
        const Vec3 back = {-v->angles[0], -v->angles[1], -v->angles[2]};
        Vec3 forward, right, up;
        Math_AnglesToVectors(back, forward, right, up);
        rotate(trace.plane.normal, forward, right, up);
        rotate(trace.endpos, forward, right, up);
    }
    if (trace.fraction != 1)
        for (int i = 0; i < 3; ++i) trace.endpos[i] += offset[i];
    if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;
    return trace;
}

struct MoveClip {
    Vec3 boxmins, boxmaxs;
    const float* mins;
    const float* maxs;
    Vec3 mins2, maxs2;
    const float* start;
    const float* end;
    TraceResult trace;
    int type;
    Edict* passedict;
};

bool Overlap(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    for (int i = 0; i < 3; ++i)
        if (amin[i] > bmax[i] || amax[i] < bmin[i]) return false;
    return true;
}

// The walk of the area tree's solid lists, in their order.
void ClipToLinks(AreaNode* node, MoveClip* clip)
{
    if (clip->trace.allsolid) return;
    for (RingLink* l = node->solid_edicts.next; l != &node->solid_edicts; l = l->next) {
        Edict* touch = reinterpret_cast<Edict*>(reinterpret_cast<char*>(l) - offsetof(Edict, area));
        if (touch->v->solid == SOLID_NOT || touch == clip->passedict) continue;
        if (touch->v->solid == SOLID_TRIGGER) Host_Error("Trigger in clipping list");
        if (clip->type == MOVE_NOMONSTERS && touch->v->solid != SOLID_BSP) continue;
        if (!Overlap(clip->boxmins, clip->boxmaxs, touch->v->absmin, touch->v->absmax)) continue;
        if (Edict* pass = clip->passedict) {
            if (pass->v->size[0] && !touch->v->size[0]) continue;
            if (PROG_TO_EDICT(touch->v->owner) == pass) continue;
            if (PROG_TO_EDICT(pass->v->owner) == touch) continue;
            if (pass->v->solid == SOLID_CORPSE && (touch->v->solid == SOLID_SLIDEBOX || touch->v->solid == SOLID_CORPSE))
                continue;
            if (pass->v->solid == SOLID_SLIDEBOX && touch->v->solid == SOLID_CORPSE) continue;
        }
        const bool monster = (PR_FloatToInt(touch->v->flags) & FL_MONSTER) != 0;
        TraceResult trace = ClipMoveToEntity(touch, clip->start, monster ? clip->mins2 : clip->mins,
                                             monster ? clip->maxs2 : clip->maxs, clip->end);
        if (trace.allsolid) {
            clip->trace = trace;
            return;
        }
        if (trace.startsolid || trace.fraction < clip->trace.fraction) {
            const int startsolid = clip->trace.startsolid;
            clip->trace = trace;
            if (startsolid) clip->trace.startsolid = 1;
        }
        if (clip->trace.allsolid) return;
    }
    if (node->axis == -1) return;
    if (clip->boxmaxs[node->axis] > node->dist) ClipToLinks(node->children[0], clip);
    if (clip->boxmins[node->axis] < node->dist) ClipToLinks(node->children[1], clip);
}

TraceResult TraceMove(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type, Edict* passedict)
{
    MoveClip clip = {};
    clip.trace = ClipMoveToEntity(server_level.edicts, start, mins, maxs, end);
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.type = type;
    clip.passedict = passedict;
    for (int i = 0; i < 3; ++i) {
        clip.mins2[i] = type == MOVE_MISSILE ? mins[i] - 15 : mins[i];
        clip.maxs2[i] = type == MOVE_MISSILE ? maxs[i] + 15 : maxs[i];
        clip.boxmins[i] = std::min(start[i], end[i]) + clip.mins2[i] - 1;
        clip.boxmaxs[i] = std::max(start[i], end[i]) + clip.maxs2[i] + 1;
    }
    if (SV_AreaNodeCount() > 0 && !clip.trace.allsolid) ClipToLinks(SV_AreaNodes(), &clip);
    return clip.trace;
}

}  // namespace reference

// ---------------------------------------------------------------------------------------------

std::string Bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    std::ostringstream out;
    out << f << " (0x" << std::hex << u << ")";
    return out.str();
}

// Empty when every field is the same bit for bit, else what differs.
std::string Differences(const TraceResult& got, const TraceResult& want)
{
    std::ostringstream out;
    auto flt = [&](const char* name, float a, float b) {
        if (memcmp(&a, &b, sizeof(float)) != 0) out << name << " " << Bits(a) << " != " << Bits(b) << "; ";
    };
    auto num = [&](const char* name, long long a, long long b) {
        if (a != b) out << name << " " << a << " != " << b << "; ";
    };
    num("allsolid", got.allsolid, want.allsolid);
    num("startsolid", got.startsolid, want.startsolid);
    num("inopen", got.inopen, want.inopen);
    num("inwater", got.inwater, want.inwater);
    flt("fraction", got.fraction, want.fraction);
    for (int i = 0; i < 3; ++i) flt("endpos", got.endpos[i], want.endpos[i]);
    for (int i = 0; i < 3; ++i) flt("normal", got.plane.normal[i], want.plane.normal[i]);
    flt("dist", got.plane.dist, want.plane.dist);
    num("ent", got.ent ? NUM_FOR_EDICT(got.ent) : -1, want.ent ? NUM_FOR_EDICT(want.ent) : -1);
    return out.str();
}

// A trace as a walk starts it: nothing reached yet, the whole move made.
TraceResult Unwalked(const float* end)
{
    TraceResult trace{};
    trace.fraction = 1;
    trace.allsolid = 1;
    memcpy(trace.endpos, end, sizeof(trace.endpos));
    return trace;
}

float Uniform(float lo, float hi) { return lo + (hi - lo) * (Platform_Random() / 32767.0f); }

// One round of moves among linked edicts: of every `kinds`, one is unlinked and two are placed
// anew and linked again; the rest stay where they are.
template <typename Place>
void Relink(const std::vector<Edict*>& ents, int kinds, Place place)
{
    for (Edict* e : ents) {
        const int pick = Platform_Random() % kinds;
        if (pick == 0) {
            SV_UnlinkEdict(e);
        } else if (pick <= 2) {
            place(e);
            SV_LinkEdict(e, false);
        }
    }
}

// Planes for hand-made hulls: every other one tilted, the rest on the three axes in turn.
std::vector<Plane> RandomPlanes(size_t count)
{
    std::vector<Plane> planes(count);
    for (size_t i = 0; i < planes.size(); ++i) {
        Plane& p = planes[i];
        p = Plane{};
        if (i % 2) {
            const float a = Uniform(-1, 1), b = Uniform(-1, 1), c = Uniform(-1, 1);
            const float length = std::sqrt(a * a + b * b + c * c);
            p.normal[0] = a / length;
            p.normal[1] = b / length;
            p.normal[2] = c / length;
            p.type = 3;
        } else {
            p.type = static_cast<uint8_t>((i / 2) % 3);
            p.normal[p.type] = 1;
        }
        p.dist = Uniform(-60, 60);
    }
    return planes;
}

Hull HandHull(std::vector<ClipNode>& nodes, std::vector<Plane>& planes)
{
    Hull hull{};
    hull.clipnodes = nodes.data();
    hull.planes = planes.data();
    hull.firstclipnode = 0;
    hull.lastclipnode = static_cast<int>(nodes.size()) - 1;
    return hull;
}

// A segment through and around a hand-made hull: most across it, every fifth short, the
// seventh with a start that is not a number and the eighth with an end at infinity.
void HandSegment(int n, float* start, float* end)
{
    for (int a = 0; a < 3; ++a) {
        start[a] = Uniform(-100, 100);
        end[a] = n % 5 ? Uniform(-100, 100) : start[a] + Uniform(-2, 2);
    }
    if (n == 7) start[1] = NAN;
    if (n == 8) end[2] = INFINITY;
}

// A tree of `count` nodes on random planes of `planes`: each node after the head hangs in a
// leaf's place of an earlier one, most often of the one just before it, so that there are long
// chains of inner children.
std::vector<ClipNode> RandomTree(int count, size_t planes)
{
    std::vector<ClipNode> nodes(static_cast<size_t>(count));
    auto leaf = [] {
        const int pick = Platform_Random() % 4;
        return static_cast<short>(pick < 2 ? CONTENTS_SOLID : pick == 2 ? CONTENTS_EMPTY : CONTENTS_WATER);
    };
    for (ClipNode& node : nodes) {
        node.planenum = Platform_Random() % static_cast<int>(planes);
        node.children[0] = leaf();
        node.children[1] = leaf();
    }
    for (int i = 1; i < count; ++i) {
        for (;;) {
            const int parent = Platform_Random() % 3 ? i - 1 : Platform_Random() % i;
            const int side = Platform_Random() % 2;
            short& slot = nodes[static_cast<size_t>(parent)].children[side];
            if (slot >= 0) continue;
            slot = static_cast<short>(i);
            break;
        }
    }
    return nodes;
}

class WorldTraceReferenceTest : public ProgsTest {
protected:
    GameTree tree;

    void SetUp() override
    {
        ProgsTest::SetUp();
        TestEngine_FileSystem(tree.base());
        Mod_ResetForTests();
        Load(".global float unused\n");
        Platform_SeedRandom(12345);
    }
    void TraceMaps(int version);
    // The room as the server's world, with no edict but the world and the clients' slots.
    const Model* UseRoom(const std::string& name, const gen::MapDesc& desc)
    {
        tree.write("kv1/maps/" + name + ".bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
        Model* world = Mod_FindAndLoad(("maps/" + name + ".bsp").c_str(), 1);
        if (!world) return nullptr;
        TestEngine_UseWorld(world);
        server_level.num_edicts = server_session.maxclients + 1;
        return world;
    }
    void TearDown() override
    {
        SV_SetWideRuns(true);
        Mod_ResetForTests();
        ProgsTest::TearDown();
    }
};

}  // namespace

void WorldTraceReferenceTest::TraceMaps(int version)
{
    {
        // A room of boxes of every size, a pool, a ledge over it, and six brush models.
        gen::MapDesc desc = gen::Map_BoxRoom(2048, 1536, 512, version);
        for (int i = 0; i < 40; ++i) {
            // On a lattice of 32 units: the map builder's cost grows with the distinct coordinates.
            auto lattice = [](float lo, float hi) { return 32 * std::floor(Uniform(lo, hi) / 32); };
            const float x = lattice(-980, 900), y = lattice(-730, 650), z = lattice(0, 300);
            gen::Map_AddBox(desc, {x, y, z}, {x + lattice(32, 192), y + lattice(32, 192), z + lattice(32, 224)});
        }
        gen::Map_AddLiquid(desc, {-300, -300, 0}, {300, 100, 64});
        gen::Map_AddBox(desc, {-200, -100, 150}, {100, 0, 170});
        const int first_model = static_cast<int>(desc.brush_models.size()) + 1;
        for (int i = 0; i < 6; ++i)
            gen::Map_AddBrushModel(desc, {-16.0f - 10 * i, -24, -8}, {16, 24.0f + 6 * i, 8.0f + 12 * i}, "door");
        const std::string name = "maps/ref" + std::to_string(version) + ".bsp";
        tree.write("kv1/" + name, gen::Bsp_Write(gen::Bsp_Build(desc)));
        Model* world = Mod_FindAndLoad(name.c_str(), 1);
        ASSERT_NE(world, nullptr);
        TestEngine_UseWorld(world);
        for (int i = 0; i < 6; ++i)
            server_level.models[2 + i] = Mod_FindAndLoad(("*" + std::to_string(first_model + i)).c_str(), 1);

        // Brush entities (half of them turned), monsters, boxes, corpses and owned missiles.
        server_level.num_edicts = server_session.maxclients + 1;
        std::vector<Edict*> ents;
        for (int i = 0; i < 90; ++i) {
            Edict* e = ED_Alloc();
            EntityFields* v = e->v;
            const float origin[3] = {Uniform(-1000, 1000), Uniform(-750, 750), Uniform(0, 400)};
            memcpy(v->origin, origin, sizeof(origin));
            float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 40};
            if (i % 6 == 0) {
                const int model = 2 + (i / 6) % 6;
                memcpy(mins, server_level.models[model]->mins, sizeof(mins));
                memcpy(maxs, server_level.models[model]->maxs, sizeof(maxs));
                v->solid = SOLID_BSP;
                v->movetype = MOVETYPE_PUSH;
                v->modelindex = static_cast<float>(model);
                if (i % 12 == 0) {
                    v->angles[0] = Uniform(-30, 30);
                    v->angles[1] = Uniform(0, 360);
                }
            } else if (i % 6 == 1) {
                v->solid = SOLID_SLIDEBOX;
                v->flags = FL_MONSTER;
            } else if (i % 6 == 2) {
                v->solid = SOLID_CORPSE;
                maxs[2] = 0;
            } else if (i % 6 == 3) {
                v->solid = SOLID_BBOX;
                for (int a = 0; a < 3; ++a) mins[a] = maxs[a] = 0;  // a point
                v->owner = EDICT_TO_PROG(ents[static_cast<size_t>(i - 2)]);
            } else {
                v->solid = SOLID_BBOX;
                for (int a = 0; a < 3; ++a) {
                    mins[a] = -Uniform(1, 40);
                    maxs[a] = Uniform(1, 40);
                }
            }
            for (int a = 0; a < 3; ++a) {
                v->mins[a] = mins[a];
                v->maxs[a] = maxs[a];
                v->size[a] = maxs[a] - mins[a];
            }
            SV_LinkEdict(e, false);
            ents.push_back(e);
        }

        static const float boxes[][6] = {{0, 0, 0, 0, 0, 0},      {-16, -16, -24, 16, 16, 32}, {-32, -32, -24, 32, 32, 64},
                                         {-16, -16, -18, 16, 16, 18}, {-4, -4, -4, 4, 4, 4}};
        int compared = 0, hits = 0, starts_solid = 0;
        for (int n = 0; n < 9000; ++n) {
            const float* box = boxes[n % 5];
            float start[3] = {Uniform(-1100, 1100), Uniform(-850, 850), Uniform(-40, 560)};
            float end[3];
            const float reach = n % 3 == 0 ? 2000.0f : n % 3 == 1 ? 300.0f : 20.0f;
            for (int a = 0; a < 3; ++a) end[a] = start[a] + Uniform(-reach, reach);
            if (n >= 6000) {
                // Short moves on and about a lattice of 8 units, which every power-of-two
                // partition of space down to 8 units shares: ends on the same faces, moves
                // along them, moves just across them and moves within one small box.
                for (int a = 0; a < 3; ++a) {
                    const float on = 8 * std::floor(start[a] / 8);
                    const int kind = (n + a) % 4;
                    start[a] = kind == 0 ? on : kind == 1 ? on + Uniform(-0.01f, 0.01f) : start[a];
                    end[a] = (n / 4) % 3 == 0 ? start[a] : (n / 4) % 3 == 1 ? start[a] + Uniform(-9, 9) : on + Uniform(0, 8);
                }
                if (n % 7 == 0) end[n % 3] = 8 * std::floor(end[n % 3] / 8);
                for (const Hull& hull : server_level.worldmodel->hulls) {
                    if (!hull.clipnodes) continue;
                    for (const float* p : {start, end})
                        ASSERT_EQ(SV_HullPointContents(&hull, hull.firstclipnode, p),
                                  reference::HullPointContents(&hull, hull.firstclipnode, p));
                }
            }
            if (n % 17 == 0) memcpy(end, start, sizeof(end));  // a position test
            if (n % 19 == 0) end[0] = start[0];                  // straight up or down a wall
            if (n % 97 == 0) {
                // Ends no plane places, down the large hulls' chains of nodes too.
                end[n % 3] = n % 2 ? INFINITY : -1e30f;
                if (n % 5 == 0) start[(n + 1) % 3] = NAN;
                for (const Hull& hull : server_level.worldmodel->hulls) {
                    if (!hull.clipnodes) continue;
                    for (const float* p : {start, end})
                        ASSERT_EQ(SV_HullPointContents(&hull, hull.firstclipnode, p),
                                  reference::HullPointContents(&hull, hull.firstclipnode, p));
                }
            }
            const int type = (n / 5) % 3;
            Edict* pass = n % 4 == 0 ? ents[static_cast<size_t>(n % ents.size())] : nullptr;
            SV_SetWideRuns(n % 2 == 0);  // both widths of the test down a chain, where there are two
            const TraceResult got = SV_TraceMove(start, box, box + 3, end, type, pass);
            const TraceResult want = reference::TraceMove(start, box, box + 3, end, type, pass);
            const std::string differences = Differences(got, want);
            ASSERT_EQ(differences, "") << "version " << version << " trace " << n << " from " << start[0] << " "
                                       << start[1] << " " << start[2] << " to " << end[0] << " " << end[1] << " "
                                       << end[2] << " box " << n % 5 << " type " << type;
            ++compared;
            hits += want.fraction < 1;
            starts_solid += want.startsolid;
        }
        // The set reaches every way a trace can end.
        EXPECT_GT(hits, compared / 5) << version;
        EXPECT_GT(starts_solid, compared / 50) << version;
        EXPECT_LT(hits, compared) << version;
    }
}

// One map a test: a second map would find the edicts still linked into the first one's tree.
TEST_F(WorldTraceReferenceTest, traces_through_a_generated_map_with_entities_match_the_recursive_walk)
{
    TraceMaps(29);
}

TEST_F(WorldTraceReferenceTest, traces_through_a_version_30_map_with_entities_match_the_recursive_walk)
{
    TraceMaps(30);
}

TEST_F(WorldTraceReferenceTest, crowded_cells_relinked_in_any_order_are_met_as_the_area_walk_meets_them)
{
    // Many small edicts packed into a few cells of the solid grid, moved, unlinked and linked
    // again round after round, so that cells fill past what they keep in place and empty again
    // in every order; moves of every length over and around them.
    gen::MapDesc desc = gen::Map_BoxRoom(1024, 1024, 256, 29);
    gen::Map_AddBox(desc, {-64, -64, 0}, {0, 0, 48});
    const Model* world = UseRoom("crowd", desc);
    ASSERT_NE(world, nullptr);
    std::vector<Edict*> ents;
    auto place = [](Edict* e) {
        EntityFields* v = e->v;
        v->origin[0] = Uniform(-150, 150);
        v->origin[1] = Uniform(-150, 150);
        v->origin[2] = Uniform(0, 120);
        for (int a = 0; a < 3; ++a) {
            v->mins[a] = -Uniform(0, 20);
            v->maxs[a] = Uniform(0, 20);
            v->size[a] = v->maxs[a] - v->mins[a];
        }
    };
    for (int i = 0; i < 60; ++i) {
        Edict* e = ED_Alloc();
        e->v->solid = i % 3 == 0 ? SOLID_SLIDEBOX : SOLID_BBOX;
        if (i % 7 == 0) e->v->flags = FL_MONSTER;
        place(e);
        SV_LinkEdict(e, false);
        ents.push_back(e);
    }
    const float box[6] = {-16, -16, -24, 16, 16, 32};
    int hits = 0;
    for (int round = 0; round < 40; ++round) {
        Relink(ents, 6, place);
        for (int n = 0; n < 60; ++n) {
            float start[3] = {Uniform(-250, 250), Uniform(-250, 250), Uniform(20, 200)};
            const float reach = n % 3 == 0 ? 500.0f : n % 3 == 1 ? 80.0f : 10.0f;
            float end[3];
            for (int a = 0; a < 3; ++a) end[a] = start[a] + Uniform(-reach, reach);
            const int type = n % 3;
            Edict* pass = n % 5 == 0 ? ents[static_cast<size_t>(n % ents.size())] : nullptr;
            const TraceResult got = SV_TraceMove(start, box, box + 3, end, type, pass);
            const TraceResult want = reference::TraceMove(start, box, box + 3, end, type, pass);
            ASSERT_EQ(Differences(got, want), "") << "round " << round << " trace " << n;
            hits += want.ent != nullptr && want.ent != server_level.edicts;
        }
    }
    EXPECT_GT(hits, 40 * 60 / 10);
}

TEST_F(WorldTraceReferenceTest, edicts_along_the_world_edges_are_met_as_the_area_walk_meets_them)
{
    // The first and last rows and columns of the solid grid, where edicts against the walls lie,
    // filled and emptied again while moves along and across them look on.
    gen::MapDesc desc = gen::Map_BoxRoom(1024, 1024, 256, 29);
    const Model* world = UseRoom("edges", desc);
    ASSERT_NE(world, nullptr);
    const float edge = std::max(std::fabs(world->mins[0]), std::fabs(world->maxs[0]));
    auto near_edge = [edge](int pick) {
        const float side = pick % 2 ? 1.0f : -1.0f;
        return side * (edge - Uniform(-10, 110));
    };
    auto place = [&](Edict* e, int pick) {
        EntityFields* v = e->v;
        v->origin[pick % 4 < 2 ? 0 : 1] = near_edge(pick);
        v->origin[pick % 4 < 2 ? 1 : 0] = pick % 3 == 0 ? near_edge(pick / 4) : Uniform(-edge, edge);
        v->origin[2] = Uniform(0, 120);
        for (int a = 0; a < 3; ++a) {
            v->mins[a] = -Uniform(0, 30);
            v->maxs[a] = Uniform(0, 30);
            v->size[a] = v->maxs[a] - v->mins[a];
        }
    };
    std::vector<Edict*> ents;
    for (int i = 0; i < 40; ++i) {
        Edict* e = ED_Alloc();
        e->v->solid = i % 2 ? SOLID_SLIDEBOX : SOLID_BBOX;
        place(e, i);
        SV_LinkEdict(e, false);
        ents.push_back(e);
    }
    const float box[6] = {-16, -16, -24, 16, 16, 32};
    int hits = 0;
    for (int round = 0; round < 30; ++round) {
        Relink(ents, 5, [&place](Edict* e) { place(e, Platform_Random()); });
        for (int n = 0; n < 80; ++n) {
            float start[3], end[3];
            start[n % 2] = near_edge(n / 2);
            start[(n + 1) % 2] = n % 3 == 0 ? near_edge(n / 3) : Uniform(-edge, edge);
            start[2] = Uniform(20, 200);
            const float reach = n % 4 == 0 ? 400.0f : n % 4 == 1 ? 60.0f : 15.0f;
            for (int a = 0; a < 3; ++a) end[a] = start[a] + Uniform(-reach, reach);
            const int type = n % 3;
            const TraceResult got = SV_TraceMove(start, box, box + 3, end, type, nullptr);
            const TraceResult want = reference::TraceMove(start, box, box + 3, end, type, nullptr);
            ASSERT_EQ(Differences(got, want), "") << "round " << round << " trace " << n;
            hits += want.ent != nullptr && want.ent != server_level.edicts;
        }
    }
    EXPECT_GT(hits, 30 * 80 / 20);
}

TEST_F(WorldTraceReferenceTest, box_hulls_of_every_shape_match_the_recursive_walk)
{
    // The hull a box entity is clipped through, walked directly: moves starting inside, ending
    // inside, along and onto its faces, through its edges and corners, on boxes down to none at
    // all, with ends near the float range's limits and ends that are not numbers.
    SV_ClearWorld();
    server_level.num_edicts = server_session.maxclients + 1;
    Edict* e = ED_Alloc();
    e->v->solid = SOLID_BBOX;
    const float lattice = 4;
    int compared = 0, impacts = 0, inside = 0;
    for (int h = 0; h < 300; ++h) {
        for (int a = 0; a < 3; ++a) {
            e->v->mins[a] = h % 10 == 0 ? 0 : -lattice * static_cast<float>(Platform_Random() % 5);
            e->v->maxs[a] = h % 10 == 0 ? 0 : lattice * static_cast<float>(Platform_Random() % 5);
        }
        // Far out, where a cut's margin is below what a coordinate can tell apart, so that cut
        // points fall inside the box and are stepped back.
        const float far = h % 3 == 2 ? 1048576.0f : 0.0f;
        for (int a = 0; a < 3; ++a) {
            e->v->mins[a] += far;
            e->v->maxs[a] += far;
            e->v->origin[a] = h % 4 == 3 ? lattice * static_cast<float>(Platform_Random() % 64 - 32) : 0;
        }
        const float zero[3] = {0, 0, 0};
        Vec3 offset;
        const Hull* hull = SV_HullForEntity(e, zero, zero, offset);
        for (int n = 0; n < 40; ++n) {
            float start[3], end[3];
            for (int a = 0; a < 3; ++a) {
                // Often on the lattice the faces lie on, else anywhere near the box.
                start[a] = n % 3 ? lattice * static_cast<float>(Platform_Random() % 9 - 4) : Uniform(-20, 20);
                end[a] = n % 4 ? lattice * static_cast<float>(Platform_Random() % 9 - 4) : Uniform(-20, 20);
            }
            for (int a = 0; a < 3; ++a) {
                start[a] += far;
                end[a] += far;
            }
            if (n % 7 == 0) end[n % 3] = start[n % 3];
            if (n % 6 == 1) {
                // Into a face and stopping short of the cut's margin past it: the end is stepped back.
                const int a = n % 3;
                start[a] = e->v->maxs[a] + 8;
                end[a] = e->v->maxs[a] - Uniform(0, 0.03f);
            }
            if (n == 37) end[h % 3] = h % 2 ? 9e29f : -2e30f;
            if (n == 38) start[h % 3] = h % 2 ? NAN : INFINITY;
            const float p1f = n % 5 == 0 ? 0.5f : 0.0f;
            TraceResult got = Unwalked(end), want = Unwalked(end);
            SV_RecursiveHullCheck(hull, hull->firstclipnode, p1f, 1, start, end, &got);
            reference::RecursiveHullCheck(hull, hull->firstclipnode, p1f, 1, start, end, &want);
            ASSERT_EQ(Differences(got, want), "") << "box " << h << " trace " << n;
            // The same move through the entity itself, placed elsewhere, by a mover's box.
            static const float movers[][6] = {{0, 0, 0, 0, 0, 0}, {-16, -16, -24, 16, 16, 32}, {-3, -1, 0, 2, 5, 7}};
            const float* mover = movers[(h + n) % 3];
            float start_w[3], end_w[3];
            for (int a = 0; a < 3; ++a) {
                start_w[a] = start[a] + e->v->origin[a];
                end_w[a] = end[a] + e->v->origin[a];
            }
            ASSERT_EQ(Differences(SV_ClipMoveToEntity(e, start_w, mover, mover + 3, end_w),
                                  reference::ClipMoveToEntity(e, start_w, mover, mover + 3, end_w)),
                      "")
                << "box " << h << " entity trace " << n;
            ++compared;
            impacts += want.fraction < 1;
            inside += want.startsolid;
        }
    }
    EXPECT_GT(impacts, compared / 5);
    EXPECT_GT(inside, compared / 20);
}

TEST_F(WorldTraceReferenceTest, random_hand_hulls_with_tilted_and_shared_nodes_match_the_recursive_walk)
{
    // Trees of 40 nodes whose children lead only forward (so there are no loops), many nodes
    // reached from several parents, half the planes tilted; segments through and around them,
    // some with values no plane can place (NaN, infinite).
    int compared = 0, impacts = 0;
    for (int h = 0; h < 60; ++h) {
        const int count = 40;
        std::vector<Plane> planes = RandomPlanes(20);
        std::vector<ClipNode> nodes(count);
        for (int i = 0; i < count; ++i) {
            nodes[static_cast<size_t>(i)].planenum = Platform_Random() % static_cast<int>(planes.size());
            for (int side = 0; side < 2; ++side) {
                const int pick = Platform_Random() % 10;
                short child;
                if (i + 1 < count && pick < 6) child = static_cast<short>(i + 1 + Platform_Random() % std::min(4, count - i - 1));
                else child = static_cast<short>(pick < 8 ? CONTENTS_SOLID : pick == 8 ? CONTENTS_EMPTY : CONTENTS_WATER);
                nodes[static_cast<size_t>(i)].children[side] = child;
            }
        }
        Hull hull = HandHull(nodes, planes);
        for (int n = 0; n < 150; ++n) {
            float start[3], end[3];
            HandSegment(n, start, end);
            const int first = n % 9 == 0 ? Platform_Random() % count : 0;
            const float p1f = n % 4 == 0 ? 0.25f : 0.0f;
            TraceResult got = Unwalked(end), want = Unwalked(end);
            const std::string got_error = ErrorOf([&] { SV_RecursiveHullCheck(&hull, first, p1f, 1, start, end, &got); });
            const std::string want_error =
                ErrorOf([&] { reference::RecursiveHullCheck(&hull, first, p1f, 1, start, end, &want); });
            ASSERT_EQ(got_error, want_error) << "hull " << h << " trace " << n;
            ASSERT_EQ(Differences(got, want), "") << "hull " << h << " trace " << n;
            EXPECT_EQ(SV_HullPointContents(&hull, first, start), reference::HullPointContents(&hull, first, start));
            ++compared;
            impacts += want.fraction < 1;
        }
    }
    EXPECT_GT(impacts, compared / 8);
}


TEST_F(WorldTraceReferenceTest, random_large_trees_of_axial_planes_on_a_lattice_match_the_recursive_walk)
{
    // Axial planes only, on a lattice, ends on it too and many moves along one of its planes:
    // impacts stop on planes above the split they are found at, or, where the lattice is so
    // coarse that rounding moves a point by more than the stop's margin, past them, and the
    // lookups at the impact must still go where a lookup from the head goes.
    std::vector<std::vector<ClipNode>> trees;  // kept: a walk copy is known by its nodes' address
    std::vector<std::vector<Plane>> plane_sets;
    int compared = 0, impacts = 0;
    for (int h = 0; h < 16; ++h) {
        const float step = h % 2 ? 8.0f : 1048576.0f;
        std::vector<Plane>& planes = plane_sets.emplace_back(40);
        for (size_t i = 0; i < planes.size(); ++i) {
            planes[i] = Plane{};
            planes[i].type = static_cast<uint8_t>(i % 3);
            planes[i].normal[i % 3] = 1;
            planes[i].dist = step * static_cast<float>(Platform_Random() % 15 - 7);
        }
        std::vector<ClipNode>& nodes = trees.emplace_back(RandomTree(300, planes.size()));
        Hull hull = HandHull(nodes, planes);
        auto lattice = [step] { return step * 0.5f * static_cast<float>(Platform_Random() % 33 - 16); };
        for (int n = 0; n < 300; ++n) {
            float start[3], end[3];
            for (int a = 0; a < 3; ++a) {
                start[a] = lattice();
                end[a] = lattice();
            }
            if (n % 3) end[n % 3] = start[n % 3];
            TraceResult got = Unwalked(end), want = Unwalked(end);
            SV_RecursiveHullCheck(&hull, 0, 0, 1, start, end, &got);
            reference::RecursiveHullCheck(&hull, 0, 0, 1, start, end, &want);
            ASSERT_EQ(Differences(got, want), "") << "tree " << h << " trace " << n;
            ++compared;
            impacts += want.fraction < 1;
        }
    }
    EXPECT_GT(impacts, compared / 8);
}

TEST_F(WorldTraceReferenceTest, random_large_trees_with_tilted_planes_match_the_recursive_walk)
{
    // Trees large enough to be walked through a renumbered copy with an entry grid: long chains
    // of inner children, planes shared by many nodes, half of them tilted, so that a cut is
    // often followed by a tilted node, an axial one, a leaf or a run; segments through and
    // around them, some with values no plane can place. Through the eight-wide runs and the
    // four-wide ones.
    std::vector<std::vector<ClipNode>> trees;  // kept: a walk copy is known by its nodes' address
    std::vector<std::vector<Plane>> plane_sets;
    int compared = 0, impacts = 0;
    for (int h = 0; h < 24; ++h) {
        SV_SetWideRuns(h % 2 == 0);
        const int count = 300;
        std::vector<Plane>& planes = plane_sets.emplace_back(RandomPlanes(40));
        std::vector<ClipNode>& nodes = trees.emplace_back(RandomTree(count, planes.size()));
        Hull hull = HandHull(nodes, planes);
        for (int n = 0; n < 200; ++n) {
            float start[3], end[3];
            HandSegment(n, start, end);
            if (n % 17 == 3) memcpy(end, start, sizeof(end));
            if (n == 9) end[0] = -3e38f;
            const float p1f = n % 4 == 0 ? 0.25f : 0.0f;
            TraceResult got = Unwalked(end), want = Unwalked(end);
            SV_RecursiveHullCheck(&hull, 0, p1f, 1, start, end, &got);
            reference::RecursiveHullCheck(&hull, 0, p1f, 1, start, end, &want);
            ASSERT_EQ(Differences(got, want), "") << "tree " << h << " trace " << n;
            EXPECT_EQ(SV_HullPointContents(&hull, 0, end), reference::HullPointContents(&hull, 0, end));
            ++compared;
            impacts += want.fraction < 1;
        }
    }
    EXPECT_GT(impacts, compared / 8);
}

TEST_F(WorldTraceReferenceTest, boxes_and_solid_kinds_a_program_writes_without_linking_are_met_as_the_area_walk_meets_them)
{
    // A game program may write an entity's box, its origin or its solid kind straight into its
    // fields without linking it again: the area walk still finds it in the node it was linked
    // into and tests what the fields hold now, so traces must do the same.
    Load(R"(
.global vector newmin
.global vector newmax
.global vector neworigin
.global float newsolid
.func movebox
    ADDRESS self, absmin, tmp
    STOREP_V newmin, tmp
    ADDRESS self, absmax, tmp1
    STOREP_V newmax, tmp1
    ADDRESS self, origin, tmp2
    STOREP_V neworigin, tmp2
.end
.func setsolid
    ADDRESS self, solid, tmp
    STOREP_F newsolid, tmp
.end
.global pointer keptmin
.global pointer keptmax
.global pointer keptorigin
.func keep
    ADDRESS self, absmin, keptmin
    ADDRESS self, absmax, keptmax
    ADDRESS self, origin, keptorigin
.end
.func writekept
    STOREP_V newmin, keptmin
    STOREP_V newmax, keptmax
    STOREP_V neworigin, keptorigin
.end
)");
    gen::MapDesc desc = gen::Map_BoxRoom(1024, 1024, 256, 29);
    const Model* world = UseRoom("written", desc);
    ASSERT_NE(world, nullptr);
    auto spawn = [](float x, float y, int solid, float z = 64) {
        Edict* e = ED_Alloc();
        EntityFields* v = e->v;
        v->solid = static_cast<float>(solid);
        v->origin[0] = x;
        v->origin[1] = y;
        v->origin[2] = z;
        for (int a = 0; a < 3; ++a) {
            v->mins[a] = -16;
            v->maxs[a] = 16;
            v->size[a] = 32;
        }
        SV_LinkEdict(e, false);
        return e;
    };
    auto write_vector = [this](const char* name, float x, float y, float z) {
        const int ofs = GlobalOfs(name);
        pr_globals[ofs].f = x;
        pr_globals[ofs + 1].f = y;
        pr_globals[ofs + 2].f = z;
    };
    auto move_box = [&](Edict* e, float x, float y) {
        write_vector("newmin", x - 16, y - 16, 48);
        write_vector("newmax", x + 16, y + 16, 80);
        write_vector("neworigin", x, y, 64);
        pr_global_struct->self = EDICT_TO_PROG(e);
        Run("movebox");
    };
    // Traces over the whole room and across it, each compared with the walk, error texts too.
    auto compare = [&](const char* what) {
        const float box[6] = {-8, -8, -8, 8, 8, 8};
        static const float aims[][2] = {{0, 0}, {300, 300}, {-300, 300}, {300, -300}, {-300, -300}};
        for (int n = 0; n < 400; ++n) {
            float start[3] = {Uniform(-450, 450), Uniform(-450, 450), Uniform(40, 90)};
            const float reach = n % 2 ? 60.0f : 900.0f;
            float end[3] = {start[0] + Uniform(-reach, reach), start[1] + Uniform(-reach, reach), Uniform(40, 90)};
            if (n < 50) {
                // Short moves across each place an entity was linked at or written to.
                const float* aim = aims[n % 5];
                start[0] = aim[0] + Uniform(-40, 40);
                start[1] = aim[1] - 40;
                end[0] = aim[0] + Uniform(-40, 40);
                end[1] = aim[1] + 40;
            }
            TraceResult got{}, want{};
            const std::string got_error = ErrorOf([&] { got = SV_TraceMove(start, box, box + 3, end, n % 3, nullptr); });
            const std::string want_error =
                ErrorOf([&] { want = reference::TraceMove(start, box, box + 3, end, n % 3, nullptr); });
            ASSERT_EQ(got_error, want_error) << what << " trace " << n;
            ASSERT_EQ(Differences(got, want), "") << what << " trace " << n;
        }
    };
    // On the root's split, so every walk meets it; and one deep in a corner node.
    Edict* central = spawn(0, 0, SOLID_BBOX);
    Edict* cornered = spawn(300, 300, SOLID_SLIDEBOX);
    spawn(-300, 300, SOLID_BBOX);
    // Enough others overhead that short moves look only at the cells they cross.
    for (int i = 0; i < 40; ++i) spawn(-400.0f + 20 * i, 400, SOLID_BBOX, 200);
    compare("as linked");

    move_box(central, 300, -300);    // met wherever it now is
    move_box(cornered, -300, -300);  // met only by moves that reach its corner
    compare("boxes written");

    SetF("newsolid", SOLID_TRIGGER);
    pr_global_struct->self = EDICT_TO_PROG(central);
    Run("setsolid");
    compare("made a trigger");  // every walk meets it, so every trace fails

    SV_LinkEdict(central, false);
    SV_LinkEdict(cornered, false);
    compare("linked again");

    // A pointer is a value the program may keep: one taken before the entity was linked again
    // writes the same fields later, and the walk meets the box where they now put it.
    pr_global_struct->self = EDICT_TO_PROG(cornered);
    Run("keep");
    SV_LinkEdict(cornered, false);
    write_vector("newmin", 300 - 16, -300 - 16, 48);
    write_vector("newmax", 300 + 16, -300 + 16, 80);
    write_vector("neworigin", 300, -300, 64);
    Run("writekept");
    compare("written through kept pointers");

    // At the edict limit a live entity can be taken for a new one: its fields are cleared where
    // it stays linked, and the new entity's own are filled in without a link (as entity text does).
    while (server_level.num_edicts < MAX_EDICTS) ED_Alloc();
    cornered->v->effects = 16;
    ASSERT_EQ(ED_Alloc(), cornered);
    compare("taken at the limit");
    cornered->v->solid = SOLID_BBOX;
    for (int a = 0; a < 3; ++a) {
        cornered->v->absmin[a] = (a == 2 ? 64.0f : -300.0f) - 16;
        cornered->v->absmax[a] = (a == 2 ? 64.0f : -300.0f) + 16;
    }
    compare("filled in at the limit");
}
