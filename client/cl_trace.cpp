/*
 * Traces a line segment through trees of clip nodes and finds how much of it is open, where it
 * stops and the plane it hit. CL_TraceAgainstEntity picks a hull, shifts the segment into its
 * frame, lets RunTrace walk the tree and brings a hit back out. CL_TraceWorldAndBrushes does this
 * for the world and then, when asked, for the list that CL_GatherBrushEntities built, so the
 * gathering has to come first. The box hull, the split stack and the last contents are shared
 * between traces, so two must not run at the same time.
 */
#include "client/cl_trace.h"

#include "client/client.h"
#include "core/host_error.h"
#include "models/model.h"
#include "server/world.h"

#include <cmath>
#include <cstring>
#include <vector>

ClientEntity* cl_brush_entities[CL_MAX_BRUSH_ENTITIES];
int cl_num_brush_entities;

namespace {

// One node and one plane for each face of a box. CL_BoxHullForBounds rewrites the distances on
// each call, so a hull it returned is good only until the next call.
ClipNode box_clipnodes[6];
Plane box_planes[6];
Hull box_hull;

// One trace under way: the hull, the result and the whole segment in the hull's frame.
struct TraceContext {
    const Hull* hull;
    TraceResult* result;
    double start[3];
    double end[3];
    double delta[3];
    int contents;
    int depth_left;
};

int last_contents = -1;

double PlaneDistance(const Plane* plane, const double* p)
{
    if (plane->type < 3) return p[plane->type] - plane->dist;
    return plane->normal[0] * p[0] + plane->normal[1] * p[1] + plane->normal[2] * p[2] - plane->dist;
}

bool NodeInHull(const Hull* hull, int num) { return num >= hull->firstclipnode && num <= hull->lastclipnode; }

// A leaf reached: 0 open space, 1 solid.
int ReachLeaf(TraceContext& c, int num)
{
    c.contents = num;
    if (num == CONTENTS_SOLID) {
        // allsolid starts at 1 and the first leaf that is not solid clears it. Near halves are
        // walked first, so solid met while it is still set means the start itself is in solid.
        if (c.result->allsolid) c.result->startsolid = 1;
        return 1;
    }
    c.result->allsolid = 0;
    if (num == CONTENTS_EMPTY)
        c.result->inopen = 1;
    else
        c.result->inwater = 1;
    return 0;
}

// The far side of the node's plane is solid: the impact is on it, 1/32 in front of it.
void RecordImpact(TraceContext& c, const Plane* plane, int side)
{
    double n[3], dist;
    if (side) {
        for (int i = 0; i < 3; ++i) n[i] = -plane->normal[i];
        dist = -plane->dist;
    } else {
        for (int i = 0; i < 3; ++i) n[i] = plane->normal[i];
        dist = plane->dist;
    }
    for (int i = 0; i < 3; ++i) c.result->plane.normal[i] = static_cast<float>(n[i]);
    c.result->plane.dist = static_cast<float>(dist);
    // The fraction is worked out anew from the whole segment, not taken from the split. With a
    // floor at z 0, a start at z 64 and an end at z -64, a is 63.96875 and b is -64.03125, so the
    // fraction is about 0.49976 and the end lands at z 0.03125.
    double cdist = dist + 1.0 / 32.0;
    double a = n[0] * c.start[0] + n[1] * c.start[1] + n[2] * c.start[2] - cdist;
    double b = n[0] * c.end[0] + n[1] * c.end[1] + n[2] * c.end[2] - cdist;
    double fraction = a != b ? a / (a - b) : 0;
    // A start closer than 1/32 to the plane makes a negative, and the trace then stays at its
    // start. The negated test also turns NaN into 0.
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    c.result->fraction = static_cast<float>(fraction);
    for (int i = 0; i < 3; ++i) c.result->endpos[i] = static_cast<float>(c.start[i] + fraction * c.delta[i]);
}

// A node that split the trace: its halves' boundary, and where the far half ends. Points are
// named by number: the trace's start and end, or the cut of a split below on the store (a
// number stays good when the store moves).
struct TraceSplit {
    int num;
    int side;
    bool far_half;  // the near half came back open; the far half is under way
    // midf is the cut as a fraction of the whole trace; p2f and p2 keep the end of the piece that
    // was cut, which the far half needs later.
    double midf, p2f;
    double mid[3];
    int p2;
};

// Negative, so they cannot clash with an index into trace_splits.
constexpr int TRACE_START = -2, TRACE_END = -1;

// Splits on the walk, kept between traces: a map decides how deep its tree is, tens of
// thousands of levels, more than the call stack holds.
std::vector<TraceSplit> trace_splits;

const double* TracePoint(const TraceContext& c, int point)
{
    if (point == TRACE_START) return c.start;
    if (point == TRACE_END) return c.end;
    return trace_splits[static_cast<size_t>(point)].mid;
}

// 0 the trace crossed only open space, 1 it reached solid, 2 an impact was recorded. A node that
// splits a piece sends its near half down first and then, when that came back open, the far half;
// solid beyond the far half puts the impact on the node's plane.
int RecursiveHullTrace(TraceContext& c, int head)
{
    std::vector<TraceSplit>& splits = trace_splits;
    splits.clear();
    int num = head;
    double p1f = 0, p2f = 1;
    int p1 = TRACE_START, p2 = TRACE_END;
    for (;;) {
        int r;
        for (;;) {
            if (num < 0) {
                r = ReachLeaf(c, num);
                break;
            }
            // A node outside the hull or a walk longer than the tree is deep (a cycle) cannot
            // be followed: the trace stops there as blocked.
            if (!NodeInHull(c.hull, num) || --c.depth_left < 0) {
                r = 1;
                break;
            }
            const ClipNode* node = c.hull->clipnodes + num;
            const Plane* plane = c.hull->planes + node->planenum;
            double t1 = PlaneDistance(plane, TracePoint(c, p1));
            double t2 = PlaneDistance(plane, TracePoint(c, p2));
            // A piece wholly on one side moves down without a split; a point exactly on the plane
            // counts as in front.
            if (t1 >= 0 && t2 >= 0) {
                num = node->children[0];
                continue;
            }
            if (t1 < 0 && t2 < 0) {
                num = node->children[1];
                continue;
            }
            TraceSplit split;
            split.num = num;
            split.side = t1 < 0 ? 1 : 0;
            split.far_half = false;
            // The cut comes from the full segment's distances, so rounding in earlier cut points
            // does not add up. Distances of 96 and -32 give 96 / 128 = 0.75, which is then held
            // between p1f and p2f.
            double T1 = PlaneDistance(plane, c.start);
            double T2 = PlaneDistance(plane, c.end);
            double d = T1 != T2 ? T1 / (T1 - T2) : p1f;
            double midf = d < p1f ? p1f : d >= p2f ? p2f : d;
            if (!std::isfinite(midf)) midf = p1f;
            split.midf = midf;
            split.p2f = p2f;
            for (int i = 0; i < 3; ++i) split.mid[i] = c.start[i] + midf * c.delta[i];
            split.p2 = p2;
            splits.push_back(split);
            num = node->children[split.side];
            p2f = midf;
            p2 = static_cast<int>(splits.size()) - 1;
        }
        // Back up to the split the last piece came from.
        for (;;) {
            if (splits.empty()) return r;
            TraceSplit& split = splits.back();
            // The split stays on the stack while its far half is walked, because its mid is that
            // half's start.
            if (!split.far_half && !r) {
                split.far_half = true;
                num = c.hull->clipnodes[split.num].children[split.side ^ 1];
                p1f = split.midf;
                p2f = split.p2f;
                p1 = static_cast<int>(splits.size()) - 1;
                p2 = split.p2;
                break;
            }
            // Solid found in a near half is passed outwards unrecorded until it meets a split
            // whose far half was under way: that plane is the one the trace crossed last. Setting
            // r to 2 keeps the outer splits from recording again. With no such split nothing is
            // recorded and the fraction stays 1.
            if (split.far_half && r == 1) {
                RecordImpact(c, c.hull->planes + c.hull->clipnodes[split.num].planenum, split.side);
                r = 2;
            }
            splits.pop_back();
        }
    }
}

void RunTrace(const Hull* hull, TraceResult* result, const double* start, const double* end)
{
    TraceContext c{};
    c.hull = hull;
    c.result = result;
    for (int i = 0; i < 3; ++i) {
        c.start[i] = start[i];
        c.end[i] = end[i];
        c.delta[i] = end[i] - start[i];
    }
    c.contents = CONTENTS_EMPTY;
    // A proper tree enters each node at most once, so this limit leaves it ample room. The six
    // nodes of the box hull give 8 * 7 + 64 = 120.
    c.depth_left = 8 * (hull->lastclipnode - hull->firstclipnode + 2) + 64;
    if (hull->clipnodes) RecursiveHullTrace(c, hull->firstclipnode);
    last_contents = c.contents;
}

void Rotate(const double* forward, const double* left, const double* up, double* v)
{
    double x = forward[0] * v[0] + forward[1] * v[1] + forward[2] * v[2];
    double y = left[0] * v[0] + left[1] * v[1] + left[2] * v[2];
    double z = up[0] * v[0] + up[1] * v[1] + up[2] * v[2];
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The frame's y axis points left, while the angle vectors give right, hence the sign change.
void FrameVectors(const Vec3 angles, double* forward, double* left, double* up)
{
    double right[3];
    Math_AnglesToVectorsDouble(angles, forward, right, up);
    for (int i = 0; i < 3; ++i) left[i] = -right[i];
}

void ClearResult(TraceResult* result, const Vec3 end)
{
    *result = TraceResult{};
    result->fraction = 1.0f;
    result->allsolid = 1;
    memcpy(result->endpos, end, sizeof(Vec3));
}

bool WorldLoaded()
{
    const Model* world = client_level.worldmodel;
    return world && world->type == mod_brush && world->hulls[0].clipnodes;
}

}  // namespace

// Chains six nodes: at each one the side outside the box is empty and the other leads to the next
// face, so only a point within all six reaches solid. Even nodes hold the upper faces, with empty
// in front; odd nodes hold the lower faces, with empty behind.
void CL_SetupBoxHull()
{
    box_hull.clipnodes = box_clipnodes;
    box_hull.planes = box_planes;
    box_hull.firstclipnode = 0;
    box_hull.lastclipnode = 5;
    for (int i = 0; i < 6; ++i) {
        box_clipnodes[i].planenum = i;
        int side = i & 1;
        box_clipnodes[i].children[side] = CONTENTS_EMPTY;
        box_clipnodes[i].children[side ^ 1] = static_cast<short>(i != 5 ? i + 1 : CONTENTS_SOLID);
        box_planes[i] = Plane{};
        box_planes[i].type = static_cast<uint8_t>(i >> 1);
        box_planes[i].normal[i >> 1] = 1;
    }
}

const Hull* CL_BoxHullForBounds(const Vec3 entity_mins, const Vec3 entity_maxs, const Vec3 mins, const Vec3 maxs)
{
    if (!box_hull.clipnodes) CL_SetupBoxHull();
    // Growing the box by the mover's size lets the mover be traced as a point. An entity from -16
    // to 16 and a mover from -16 to 16 put the planes at 32 and -32.
    for (int axis = 0; axis < 3; ++axis) {
        box_planes[axis * 2].dist = entity_maxs[axis] - mins[axis];
        box_planes[axis * 2 + 1].dist = entity_mins[axis] - maxs[axis];
    }
    return &box_hull;
}

int CL_WorldPointContents(const Vec3 point)
{
    if (WorldLoaded()) return SV_HullPointContents(&client_level.worldmodel->hulls[0], 0, point);
    return SV_WorldPointContents(point);
}

const Hull* CL_HullForSize(const Model* model, const Vec3 origin, const Vec3 mins, const Vec3 maxs, double* offset)
{
    float sizex = maxs[0] - mins[0];
    float sizez = maxs[2] - mins[2];
    const Hull* hull;
    bool fourth = model->hulls[3].clipnodes != nullptr;
    // Width decides first, and height matters only where a fourth hull exists. A mover 32 wide and
    // 56 high takes hull 1; at 32 high it takes hull 3 if the model has one, else hull 1.
    if (sizex < 3)
        hull = &model->hulls[0];
    else if (sizex > 32)
        hull = &model->hulls[2];
    else if (fourth)
        hull = sizez < 54 ? &model->hulls[3] : &model->hulls[1];
    else
        hull = &model->hulls[1];
    // Lines the mover's lower corner up with the corner the hull was built for. With clip_mins z
    // -24 and mins z 0 the offset is origin z - 24, so subtracting it raises the point by 24
    // within the hull.
    for (int i = 0; i < 3; ++i) offset[i] = static_cast<double>(hull->clip_mins[i]) - mins[i] + origin[i];
    return hull;
}

void CL_TraceAgainstEntity(TraceResult* result, ClientEntity* entity, const Model* model, const Vec3 origin,
                           const Vec3 angles, const Vec3 entity_mins, const Vec3 entity_maxs, const Vec3 start,
                           const Vec3 mins, const Vec3 maxs, const Vec3 end)
{
    (void)entity;  // recorded by the caller, which keeps the entity beside the result
    ClearResult(result, end);
    double offset[3];
    const Hull* hull;
    bool brush = model && model->type == mod_brush;
    if (brush) {
        hull = CL_HullForSize(model, origin, mins, maxs, offset);
    } else {
        hull = CL_BoxHullForBounds(entity_mins, entity_maxs, mins, maxs);
        for (int i = 0; i < 3; ++i) offset[i] = origin[i];
    }
    double s[3], e[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = start[i] - offset[i];
        e[i] = end[i] - offset[i];
    }
    // The box hull is never turned. The shift by offset comes before the turn, and after a hit the
    // two are undone in the opposite order.
    bool rotated = brush && (angles[0] || angles[1] || angles[2]);
    if (rotated) {
        double forward[3], left[3], up[3];
        FrameVectors(angles, forward, left, up);
        Rotate(forward, left, up, s);
        Rotate(forward, left, up, e);
    }
    for (int i = 0; i < 3; ++i) result->endpos[i] = static_cast<float>(e[i]);
    RunTrace(hull, result, s, e);

    if (result->fraction < 1 && rotated) {
        // Back out of the entity's frame with the vectors of the negated angles.
        Vec3 back = {-angles[0], -angles[1], -angles[2]};
        double forward[3], left[3], up[3];
        FrameVectors(back, forward, left, up);
        double p[3] = {result->endpos[0], result->endpos[1], result->endpos[2]};
        double n[3] = {result->plane.normal[0], result->plane.normal[1], result->plane.normal[2]};
        Rotate(forward, left, up, p);
        Rotate(forward, left, up, n);
        for (int i = 0; i < 3; ++i) {
            result->endpos[i] = static_cast<float>(p[i]);
            result->plane.normal[i] = static_cast<float>(n[i]);
        }
    }
    for (int i = 0; i < 3; ++i) result->endpos[i] = static_cast<float>(result->endpos[i] + offset[i]);
}

float CL_TraceWorldAndBrushes(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal, bool brushes)
{
    if (!WorldLoaded()) return 1.0f;
    static const Vec3 zero = {0, 0, 0};
    TraceResult result;
    CL_TraceAgainstEntity(&result, nullptr, client_level.worldmodel, zero, zero, zero, zero, start, zero, zero, end);
    memcpy(endpos, result.endpos, sizeof(Vec3));
    memcpy(normal, result.plane.normal, sizeof(Vec3));
    float best = result.fraction;
    if (!brushes) return best;
    for (int i = 0; i < cl_num_brush_entities; ++i) {
        ClientEntity* e = cl_brush_entities[i];
        CL_TraceAgainstEntity(&result, e, e->model, e->origin, e->angles, e->world_mins, e->world_maxs, start, zero,
                              zero, end);
        // For an entity the start lies outside of, only a strictly smaller fraction wins, so on a
        // tie the earlier hit stays.
        if (result.allsolid || result.startsolid || result.fraction < best) {
            best = result.fraction;
            memcpy(endpos, result.endpos, sizeof(Vec3));
            memcpy(normal, result.plane.normal, sizeof(Vec3));
        }
    }
    return best;
}

// Entity 0, the world, is left out because CL_TraceWorldAndBrushes traces it on its own. Once the
// list is full, further entities are dropped silently.
void CL_GatherBrushEntities()
{
    cl_num_brush_entities = 0;
    int count = client_level.num_entities;
    if (count > CL_MAX_ENTITIES) count = CL_MAX_ENTITIES;
    for (int i = 1; i < count && cl_num_brush_entities < CL_MAX_BRUSH_ENTITIES; ++i) {
        ClientEntity* e = &client_entities[i];
        const Model* model = e->model;
        if (!model || model->name[0] != '*' || model->type != mod_brush) continue;
        cl_brush_entities[cl_num_brush_entities++] = e;
        float r = model->radius;
        for (int j = 0; j < 3; ++j) {
            float lo, hi;
            // Pitch or roll can swing the model along any axis, so its radius bounds all three;
            // yaw alone leaves the height as it is. Radius 50 at origin x 100 gives 50 to 150.
            if (e->angles[0] || e->angles[2]) {
                lo = -r;
                hi = r;
            } else if (e->angles[1] && j < 2) {
                lo = -r;
                hi = r;
            } else {
                lo = model->mins[j];
                hi = model->maxs[j];
            }
            e->world_mins[j] = e->origin[j] + lo;
            e->world_maxs[j] = e->origin[j] + hi;
        }
    }
}

int CL_LastTraceContents() { return last_contents; }
