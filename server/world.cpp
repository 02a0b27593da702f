#include "server/world.h"

#include "client/cl_trace.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/sys.h"
#include "models/model.h"
#include "server/progs/progs.h"
#include "server/server.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// The box hull: six planes around a box, rewritten for every entity it stands for.

ClipNode box_clipnodes[6];
Plane box_planes[6];
Hull box_hull;

void SV_InitBoxHull()
{
    box_hull.clipnodes = box_clipnodes;
    box_hull.planes = box_planes;
    box_hull.firstclipnode = 0;
    box_hull.lastclipnode = 5;
    for (int i = 0; i < 6; ++i) {
        box_clipnodes[i].planenum = i;
        const int side = i & 1;
        box_clipnodes[i].children[side] = -1;  // empty
        box_clipnodes[i].children[side ^ 1] = static_cast<short>(i != 5 ? i + 1 : -2);
        box_planes[i] = Plane{};
        box_planes[i].type = static_cast<uint8_t>(i >> 1);
        box_planes[i].normal[i >> 1] = 1;
    }
}

const Hull* SV_HullForBox(const Vec3 mins, const Vec3 maxs)
{
    box_planes[0].dist = maxs[0];
    box_planes[1].dist = mins[0];
    box_planes[2].dist = maxs[1];
    box_planes[3].dist = mins[1];
    box_planes[4].dist = maxs[2];
    box_planes[5].dist = mins[2];
    return &box_hull;
}

// The box hull of an entity that is no brush model, for a mover of the box mins..maxs: its own
// box grown by the mover's, about its origin.
const Hull* EntityBoxHull(const EntityFields* v, const Vec3 mins, const Vec3 maxs)
{
    Vec3 hullmins, hullmaxs;
    for (int i = 0; i < 3; ++i) {
        hullmins[i] = v->mins[i] - maxs[i];
        hullmaxs[i] = v->maxs[i] - mins[i];
    }
    return SV_HullForBox(hullmins, hullmaxs);
}

// ---------------------------------------------------------------------------------------------
// The area tree

AreaNode area_nodes[AREA_NODES];
int num_area_nodes = 0;
// Each node's parent (-1 for the root) and which child of it the node is.
int area_parent[AREA_NODES];
int area_side[AREA_NODES];

Edict* EdictOfArea(RingLink* link)
{
    return reinterpret_cast<Edict*>(reinterpret_cast<char*>(link) - offsetof(Edict, area));
}

AreaNode* SV_CreateAreaNode(int depth, const Vec3 mins, const Vec3 maxs)
{
    AreaNode* node = &area_nodes[num_area_nodes++];
    area_parent[node - area_nodes] = -1;
    area_side[node - area_nodes] = 0;
    COM_RingClear(&node->trigger_edicts);
    COM_RingClear(&node->solid_edicts);
    if (depth == AREA_DEPTH) {
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    Vec3 size = {maxs[0] - mins[0], maxs[1] - mins[1], maxs[2] - mins[2]};
    node->axis = size[0] > size[1] ? 0 : 1;
    node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
    Vec3 mins1 = {mins[0], mins[1], mins[2]};
    Vec3 maxs1 = {maxs[0], maxs[1], maxs[2]};
    Vec3 mins2 = {mins[0], mins[1], mins[2]};
    Vec3 maxs2 = {maxs[0], maxs[1], maxs[2]};
    maxs1[node->axis] = mins2[node->axis] = node->dist;
    // The first child holds the upper half.
    node->children[0] = SV_CreateAreaNode(depth + 1, mins2, maxs2);
    node->children[1] = SV_CreateAreaNode(depth + 1, mins1, maxs1);
    for (int side = 0; side < 2; ++side) {
        const ptrdiff_t child = node->children[side] - area_nodes;
        area_parent[child] = static_cast<int>(node - area_nodes);
        area_side[child] = side;
    }
    return node;
}

// A box with a coordinate that is not a number lies nowhere and meets no box: else an edict
// placed at such an origin would be met by every trace and every touch in the level, and
// would hand its own NaN to the end position of whatever ran into it.
bool BoxesOverlap(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
    for (int i = 0; i < 3; ++i) {
        if (!(amin[i] <= bmax[i] && amax[i] >= bmin[i])) return false;
    }
    return true;
}

// Touch functions may unlink, free or relink any trigger of the ring, the next one included,
// so the ring is read into a list first. Each entry is tested only when its turn comes: an
// earlier touch may have moved the edict onto it (a teleporter's destination) or away.
// `frees`: the edict's count of frees when the walk began. A touch that removes it may spawn
// another into its slot at once (early in a level); the walk touches nothing more for either.
void SV_TouchLinks(Edict* ent, AreaNode* node, unsigned frees)
{
    // Each trigger with its count of frees: one an earlier touch removed may have had its slot
    // taken by a spawn at once, and that newcomer was not in the ring when the walk began.
    std::vector<std::pair<Edict*, unsigned>> candidates;
    for (RingLink* l = node->trigger_edicts.next; l != &node->trigger_edicts; l = l->next) {
        Edict* touch = EdictOfArea(l);
        if (touch != ent) candidates.emplace_back(touch, touch->frees);
    }
    for (const auto& [touch, touch_frees] : candidates) {
        if (ent->frees != frees) return;
        if (touch->frees != touch_frees) continue;
        if (touch->free || !touch->v->touch || touch->v->solid != SOLID_TRIGGER) continue;
        if (!BoxesOverlap(ent->v->absmin, ent->v->absmax, touch->v->absmin, touch->v->absmax)) continue;
        const int old_self = pr_global_struct->self;
        const int old_other = pr_global_struct->other;
        pr_global_struct->self = EDICT_TO_PROG(touch);
        pr_global_struct->other = EDICT_TO_PROG(ent);
        pr_global_struct->time = static_cast<float>(server_level.time);
        PR_ExecuteProgram(touch->v->touch);
        pr_global_struct->self = old_self;
        pr_global_struct->other = old_other;
    }
    if (node->axis == -1) return;
    if (ent->frees != frees) return;
    if (ent->v->absmax[node->axis] > node->dist) SV_TouchLinks(ent, node->children[0], frees);
    if (ent->v->absmin[node->axis] < node->dist) SV_TouchLinks(ent, node->children[1], frees);
}

void SV_FindTouchedLeafs(Edict* ent, ModelNodeBase* node, const Model* world)
{
    if (node->contents == CONTENTS_SOLID) return;
    if (node->contents < 0) {
        if (ent->num_leafs == MAX_ENT_LEAFS) return;
        const auto* leaf = static_cast<const ModelLeaf*>(node);
        ent->leafnums[ent->num_leafs++] = static_cast<short>(leaf - world->leafs - 1);
        return;
    }
    const auto* split = static_cast<const ModelNode*>(node);
    const Plane* plane = split->plane;
    int sides;
    if (plane->type < 3) {
        if (plane->dist <= ent->v->absmin[plane->type]) sides = 1;
        else if (plane->dist >= ent->v->absmax[plane->type]) sides = 2;
        else sides = 3;
    } else {
        sides = BoxOnPlaneSide(ent->v->absmin, ent->v->absmax, plane);
    }
    if (sides & 1) SV_FindTouchedLeafs(ent, split->children[0], world);
    if (sides & 2) SV_FindTouchedLeafs(ent, split->children[1], world);
}

// ---------------------------------------------------------------------------------------------
// Hulls

float PlaneDistance(const Plane* plane, const float* p)
{
    if (plane->type < 3) return p[plane->type] - plane->dist;
    return Math_DotProduct(plane->normal, p) - plane->dist;
}

bool NodeInHull(const Hull* hull, int num) { return num >= hull->firstclipnode && num <= hull->lastclipnode; }

// A walk longer than the hull has clip nodes has gone round a cycle.
int HullWalkLimit(const Hull* hull) { return hull->lastclipnode - hull->firstclipnode + 2; }

constexpr float DIST_EPSILON = 0.03125f;

// ---------------------------------------------------------------------------------------------
// Walk copies of large hulls. A hull as loaded numbers its nodes in whatever order its file
// gives, so each step down the tree waits on the node before it to learn where the next one
// lies. A walk copy renumbers the nodes reachable from the head depth first, a node's inner
// child (the one that is not a leaf) straight after it, and keeps each plane's distance and
// kind beside its node: a walk down a chain of splits then reads memory in order. Results are
// the same as through the hull itself: the planes and the order of the tests are unchanged.
// Only hulls that are trees with every node inside the hull's range get a copy (no walk through
// them can fail, so a copy's walks count no steps); others, and small ones, are walked as they
// are.

struct WalkNode {
    float dist;
    int16_t children[2];  // walk copy numbers, or contents when negative
    uint8_t type;
    uint8_t inner;  // the side whose child is the next node, 2 for neither
};
// Twelve bytes a node, so that more of a large hull stays near at hand; a copy has at most
// this many nodes, and its planes' numbers are kept beside it.
constexpr size_t WALK_COPY_MAX_NODES = 32767;

// The entry grid of a walk copy. Most lookups and many traces stay within a small part of the
// world, yet each of them starts at the head and goes down through every split above the part it
// is in, 60 levels and more in a large map, each step waiting on the last. The grid cuts the
// hull's range into cells (closed boxes) and keeps, for each, the deepest node that every point
// of the cell reaches from the head without being placed on two sides: below that node's
// ancestors there is nothing a walk within the cell could do but go the same way. A lookup at a
// point of one cell, or a trace with both ends in one cell, starts there, with its count of
// steps and its depth as if it had come down from the head. An axial plane places a whole cell
// exactly by its nearest corner (the subtraction is monotonic); a tilted one only with a margin
// far above what rounding the dot product can move, else the cell stops above it.
struct GridEntry3 {
    int node;   // walk copy number, or contents when negative
    int depth;  // of that node below the head
};

struct NodeRegion {
    float lo[3], hi[3];
};

struct EntryGrid {
    bool built = false;
    int cells[3] = {0, 0, 0};
    float lo[3] = {0, 0, 0};
    float per_unit[3] = {0, 0, 0};     // cells per unit, a power of two
    std::vector<float> edges[3];       // cells[a] + 1 edges, exact multiples of the cell size
    std::vector<GridEntry3> entries;   // x fastest
};

struct WalkCopy {
    const ClipNode* clipnodes = nullptr;
    const Plane* planes = nullptr;
    int first = 0, last = -1;
    unsigned loads = 0;  // the model loader's count when it was made
    bool usable = false;
    std::vector<WalkNode> nodes;
    std::vector<int> planenums;
    EntryGrid grid;
    // The nodes again, four kinds of value in four rows, for the run down a chain below: the
    // plane's distance, its axis (3 for a tilted plane), and whether the inner child is the
    // front or the back one (all bits set, or none). Padded past the end with nodes that stop it.
    std::vector<float> run_dist;
    std::vector<int32_t> run_axis, run_front, run_back;
    // The same for the eight-wide run, where the processor has it: which coordinate of the
    // segment's low or high corner a node's test reads (its axis, plus 4 when the inner child
    // is the back one, which is also when it passes on the back side; 3 for a node that ends a
    // run).
    std::vector<uint8_t> wide_pick;
    // Where the points lie whose lookup from the head comes to each node: lo <= p < hi on every
    // axis, the planes above it being axial (p - dist >= 0 is p >= dist between finite values).
    // A lookup at such a point may start at the node; a lo that is not a number marks a node
    // below a tilted plane or a distance that is not finite, where no point is taken to lie.
    std::vector<NodeRegion> regions;
};

constexpr int WALK_COPY_MIN_NODES = 64;
constexpr int RUN_WIDTH = 4;
constexpr int WIDE_RUN_WIDTH = 8;
constexpr int WALK_COPIES = 32;
WalkCopy walk_copies[WALK_COPIES];
int next_walk_copy = 0;

// Cells along each axis: about 16 a node in all, at most 64 an axis; small trees get none (a
// walk through them is short, and a brush model's hulls would only crowd the copies out).
constexpr int GRID_CELLS_MAX = 64;
constexpr size_t GRID_MIN_NODES = 256;

// Which side of a node every point of the box [bmin, bmax] is on: 0 front, 1 back, -1 not one.
int BoxSide(const WalkNode& node, const Plane& plane, const float* bmin, const float* bmax)
{
    if (node.type < 3) {
        // The same subtraction and comparisons as the walk's, at the box's nearest corner.
        if (bmin[node.type] - node.dist >= 0) return 0;
        if (bmax[node.type] - node.dist < 0) return 1;
        return -1;
    }
    double low = -static_cast<double>(plane.dist), high = low, scale = std::fabs(static_cast<double>(plane.dist));
    for (int a = 0; a < 3; ++a) {
        const double n = plane.normal[a];
        const double l = n * bmin[a], h = n * bmax[a];
        low += std::min(l, h);
        high += std::max(l, h);
        scale += std::max(std::fabs(l), std::fabs(h));
    }
    const double margin = 0.125 + 1e-5 * scale;
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(margin)) return -1;
    if (low > margin) return 0;
    if (high < -margin) return 1;
    return -1;
}

void FillEntryGrid(const WalkCopy& copy, EntryGrid& grid, int num, int depth, const int* c0, const int* c1)
{
    float bmin[3], bmax[3];
    for (int a = 0; a < 3; ++a) {
        bmin[a] = grid.edges[a][static_cast<size_t>(c0[a])];
        bmax[a] = grid.edges[a][static_cast<size_t>(c1[a])];
    }
    while (num >= 0) {
        const WalkNode& node = copy.nodes[static_cast<size_t>(num)];
        const int side = BoxSide(node, copy.planes[copy.planenums[static_cast<size_t>(num)]], bmin, bmax);
        if (side < 0) break;
        num = node.children[side];
        ++depth;
    }
    int split = 0;
    for (int a = 1; a < 3; ++a)
        if (c1[a] - c0[a] > c1[split] - c0[split]) split = a;
    if (num >= 0 && c1[split] - c0[split] > 1) {
        // The node parts this range: its halves may each go further down.
        int mid0[3] = {c0[0], c0[1], c0[2]}, mid1[3] = {c1[0], c1[1], c1[2]};
        mid0[split] = mid1[split] = (c0[split] + c1[split]) / 2;
        FillEntryGrid(copy, grid, num, depth, c0, mid1);
        FillEntryGrid(copy, grid, num, depth, mid0, c1);
        return;
    }
    for (int z = c0[2]; z < c1[2]; ++z)
        for (int y = c0[1]; y < c1[1]; ++y)
            for (int x = c0[0]; x < c1[0]; ++x)
                grid.entries[static_cast<size_t>((z * grid.cells[1] + y) * grid.cells[0] + x)] = {num, depth};
}

void MakeEntryGrid(WalkCopy& copy)
{
    EntryGrid& grid = copy.grid;
    grid = EntryGrid{};
    if (copy.nodes.size() < GRID_MIN_NODES) return;
    const int most = std::min(GRID_CELLS_MAX, static_cast<int>(std::cbrt(16.0 * static_cast<double>(copy.nodes.size()))));
    // The range of the axial planes: outside it no axial split is left to make.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const WalkNode& node : copy.nodes) {
        if (node.type >= 3) continue;
        if (!std::isfinite(node.dist)) return;
        lo[node.type] = std::min(lo[node.type], node.dist);
        hi[node.type] = std::max(hi[node.type], node.dist);
    }
    for (int a = 0; a < 3; ++a) {
        if (lo[a] > hi[a]) lo[a] = hi[a] = 0;
        // A power of two for the cell size keeps every edge exact and a point's cell one multiply.
        int exponent;
        std::frexp(std::max((static_cast<double>(hi[a]) - lo[a]) / most, 1e-3), &exponent);
        const double size = std::ldexp(1.0, exponent);
        const double first = std::floor(lo[a] / size) * size;
        int cells = static_cast<int>(std::floor(hi[a] / size) - std::floor(lo[a] / size)) + 1;
        cells = std::min(cells, most);
        grid.cells[a] = cells;
        grid.lo[a] = static_cast<float>(first);
        grid.per_unit[a] = static_cast<float>(1.0 / size);
        grid.edges[a].resize(static_cast<size_t>(cells) + 1);
        for (int k = 0; k <= cells; ++k) grid.edges[a][static_cast<size_t>(k)] = static_cast<float>(first + k * size);
    }
    grid.entries.resize(static_cast<size_t>(grid.cells[0]) * grid.cells[1] * grid.cells[2]);
    const int c0[3] = {0, 0, 0};
    FillEntryGrid(copy, grid, 0, 0, c0, grid.cells);
    grid.built = true;
}

// The cell holding both points (one point given twice for a lookup), or -1 where none does
// (outside, or not a number), tested an axis at a time, so that two points far apart are told
// so before any edge is read. Rounding may place a point one cell off: the edges decide.
int GridCellOfBoth(const EntryGrid& grid, const float* p1, const float* p2)
{
    int index = 0;
    for (int a = 2; a >= 0; --a) {
        const float f1 = (p1[a] - grid.lo[a]) * grid.per_unit[a];
        const float f2 = (p2[a] - grid.lo[a]) * grid.per_unit[a];
        const float cells = static_cast<float>(grid.cells[a]);
        if (!(f1 >= 0 && f1 < cells && f2 >= 0 && f2 < cells)) return -1;
        const int k = static_cast<int>(f1);
        if (static_cast<int>(f2) != k) return -1;
        const float low = grid.edges[a][static_cast<size_t>(k)], high = grid.edges[a][static_cast<size_t>(k) + 1];
        if (!(p1[a] >= low && p1[a] <= high && p2[a] >= low && p2[a] <= high)) return -1;
        index = index * grid.cells[a] + k;
    }
    return index;
}

void MakeWalkCopy(const Hull* hull, WalkCopy& copy)
{
    copy.clipnodes = hull->clipnodes;
    copy.planes = hull->planes;
    copy.first = hull->firstclipnode;
    copy.last = hull->lastclipnode;
    copy.loads = Mod_BrushLoadCount();
    copy.usable = false;
    copy.nodes.clear();
    const int count = hull->lastclipnode - hull->firstclipnode + 1;
    std::vector<int> renumbered(static_cast<size_t>(count), -1);
    std::vector<int> order;  // old numbers in their new order
    std::vector<int> stack = {hull->firstclipnode};
    while (!stack.empty()) {
        const int num = stack.back();
        stack.pop_back();
        if (!NodeInHull(hull, num)) return;
        int& slot = renumbered[static_cast<size_t>(num - hull->firstclipnode)];
        if (slot >= 0) return;  // reached twice: not a tree
        slot = static_cast<int>(order.size());
        order.push_back(num);
        const ClipNode& node = hull->clipnodes[num];
        // The child taken next gets the next number: the inner one, or the front one of two.
        const int first_child = node.children[0] >= 0 ? 0 : 1;
        if (node.children[first_child ^ 1] >= 0) stack.push_back(node.children[first_child ^ 1]);
        if (node.children[first_child] >= 0) stack.push_back(node.children[first_child]);
    }
    if (order.size() > WALK_COPY_MAX_NODES) return;
    copy.nodes.resize(order.size());
    copy.planenums.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const ClipNode& node = hull->clipnodes[order[i]];
        const Plane& plane = hull->planes[node.planenum];
        WalkNode& out = copy.nodes[i];
        out.dist = plane.dist;
        out.type = plane.type;
        copy.planenums[i] = node.planenum;
        for (int side = 0; side < 2; ++side) {
            const int child = node.children[side];
            out.children[side] =
                static_cast<int16_t>(child < 0 ? child : renumbered[static_cast<size_t>(child - hull->firstclipnode)]);
        }
        out.inner = out.children[0] == static_cast<int>(i) + 1 ? 0 : out.children[1] == static_cast<int>(i) + 1 ? 1 : 2;
    }
    const size_t padded = order.size() + WIDE_RUN_WIDTH;
    copy.run_dist.assign(padded, 0);
    copy.run_axis.assign(padded, 3);
    copy.run_front.assign(padded, 0);
    copy.run_back.assign(padded, 0);
    copy.wide_pick.assign(padded, 3);
    for (size_t i = 0; i < order.size(); ++i) {
        const WalkNode& node = copy.nodes[i];
        copy.run_dist[i] = node.dist;
        copy.run_axis[i] = node.type < 3 ? node.type : 3;
        const bool axial = node.type < 3;
        copy.run_front[i] = axial && node.inner == 0 ? -1 : 0;
        copy.run_back[i] = axial && node.inner == 1 ? -1 : 0;
        if (axial && node.inner <= 1 && !std::isnan(node.dist))
            copy.wide_pick[i] = static_cast<uint8_t>(node.type + 4 * node.inner);
    }
    copy.regions.assign(order.size(), NodeRegion{{-INFINITY, -INFINITY, -INFINITY}, {INFINITY, INFINITY, INFINITY}});
    for (size_t i = 0; i < order.size(); ++i) {
        const WalkNode& node = copy.nodes[i];
        const NodeRegion& region = copy.regions[i];
        const bool placed = node.type < 3 && std::isfinite(node.dist) && !std::isnan(region.lo[0]);
        for (int side = 0; side < 2; ++side) {
            if (node.children[side] < 0) continue;
            NodeRegion& below = copy.regions[static_cast<size_t>(node.children[side])];
            below = region;
            if (!placed) below.lo[0] = NAN;
            else if (side == 0) below.lo[node.type] = std::max(below.lo[node.type], node.dist);
            else below.hi[node.type] = std::min(below.hi[node.type], node.dist);
        }
    }
    copy.usable = true;
    MakeEntryGrid(copy);
}

// The walk copy of a hull, or null for a hull walked as it is.
const WalkCopy* WalkCopyOf(const Hull* hull)
{
    // A head below 0 is the contents of the whole hull, not a node: there is nothing to copy.
    if (!hull->clipnodes || hull->firstclipnode < 0 ||
        hull->lastclipnode - hull->firstclipnode + 1 < WALK_COPY_MIN_NODES)
        return nullptr;
    const unsigned loads = Mod_BrushLoadCount();
    auto made_from = [hull, loads](const WalkCopy& copy) {
        return copy.clipnodes == hull->clipnodes && copy.planes == hull->planes && copy.first == hull->firstclipnode &&
               copy.last == hull->lastclipnode && copy.loads == loads;
    };
    // Most traces in a row go through the same hull: the world's for the player's size.
    static WalkCopy* last = nullptr;
    if (last && made_from(*last)) return last->usable ? last : nullptr;
    for (WalkCopy& copy : walk_copies) {
        if (made_from(copy)) {
            last = &copy;
            return copy.usable ? &copy : nullptr;
        }
    }
    WalkCopy& copy = walk_copies[next_walk_copy];
    next_walk_copy = (next_walk_copy + 1) % WALK_COPIES;
    MakeWalkCopy(hull, copy);
    last = &copy;
    return copy.usable ? &copy : nullptr;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WORLD_WIDE_RUNS 1
bool wide_runs = __builtin_cpu_supports("avx2");

// The run down a chain below, eight nodes at a time. Between finite ends a node passes on its
// front side exactly when the lower of the two coordinates on its axis does, and on its back
// side exactly when the higher one does, the subtraction being monotonic: each node reads one
// coordinate of the segment's two corners. Returns -1 where an end is not finite; the caller
// then makes the usual test. The ends come as four places each, the fourth set aside, so that a
// segment's points are read whole.
__attribute__((target("avx2"))) int WideRunOf(const WalkCopy* copy, int num, __m128 a, __m128 b)
{
    const __m128 nan = _mm_set1_ps(NAN);
    a = _mm_blend_ps(a, nan, 8);
    b = _mm_blend_ps(b, nan, 8);
    const __m128 zero4 = _mm_setzero_ps();
    const __m128 finite = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(a, a), zero4), _mm_cmpeq_ps(_mm_sub_ps(b, b), zero4));
    if ((_mm_movemask_ps(finite) & 7) != 7) return -1;
    // Lanes 3 and 7 hold a value no test passes, for the nodes that end a run.
    const __m256 corners = _mm256_set_m128(_mm_max_ps(a, b), _mm_min_ps(a, b));
    const __m256 zero = _mm256_setzero_ps();
    const float* dist = copy->run_dist.data();
    const uint8_t* pick = copy->wide_pick.data();
    int passed = 0;
    for (;;) {
        const int i = num + passed;
        const __m256i picks = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pick + i)));
        const __m256 c = _mm256_permutevar8x32_ps(corners, picks);
        const __m256 ge = _mm256_cmp_ps(_mm256_sub_ps(c, _mm256_loadu_ps(dist + i)), zero, _CMP_GE_OQ);
        // The pick's bit 2, moved to the sign, turns a back node's test around.
        const __m256 on = _mm256_xor_ps(ge, _mm256_castsi256_ps(_mm256_slli_epi32(picks, 29)));
        const int mask = _mm256_movemask_ps(on);
        if (mask != 0xFF) return passed + __builtin_ctz(~static_cast<unsigned>(mask));
        passed += WIDE_RUN_WIDTH;
    }
}

__attribute__((target("avx2"))) int WideRun(const WalkCopy* copy, int num, const float* p1, const float* p2)
{
    return WideRunOf(copy, num, _mm_setr_ps(p1[0], p1[1], p1[2], 0), _mm_setr_ps(p2[0], p2[1], p2[2], 0));
}
#endif

// A point of a segment and its fraction of the whole move, in the fourth place. A cut point is
// made by the same multiply and add on all four at once: each place is rounded as the single
// value would be.
typedef float SegmentPoint __attribute__((vector_size(16)));

// The two ways of reading a hull's nodes, for the walk and the lookups below.
struct HullNodes {
    static constexpr bool kTree = false;
    const Hull* hull;
    int Head() const { return hull->firstclipnode; }
    bool InHull(int num) const { return NodeInHull(hull, num); }
    int Child(int num, int side) const { return hull->clipnodes[num].children[side]; }
    int ChildRead(int num, int side) const { return Child(num, side); }
    const Plane* PlaneOf(int num) const { return hull->planes + hull->clipnodes[num].planenum; }
    float Distance(int num, const float* p) const { return PlaneDistance(PlaneOf(num), p); }
    int Entry(const float*, int* depth) const
    {
        *depth = 0;
        return Head();
    }
    int Entry(const float*, const float*, int* depth) const
    {
        *depth = 0;
        return Head();
    }
};

struct CopyNodes {
    static constexpr bool kTree = true;
    const Hull* hull;
    const WalkNode* nodes;
    const WalkCopy* copy;
    CopyNodes(const Hull* h, const WalkCopy* c) : hull(h), nodes(c->nodes.data()), copy(c) {}
    int Head() const { return 0; }
    bool InHull(int) const { return true; }
    int Child(int num, int side) const
    {
        // A jump the processor can take ahead of the node's read: the next node is most often
        // the one after this.
        if (__builtin_expect(side == nodes[num].inner, 1)) return num + 1;
        return nodes[num].children[side];
    }
    int ChildRead(int num, int side) const { return nodes[num].children[side]; }
    bool AxialPlane(int num, int* axis, float* dist) const
    {
        const WalkNode& node = nodes[num];
        *axis = node.type;
        *dist = node.dist;
        return node.type < 3;
    }
    const Plane* PlaneOf(int num) const { return hull->planes + copy->planenums[static_cast<size_t>(num)]; }
    float Distance(int num, const float* p) const
    {
        const WalkNode& node = nodes[num];
        if (node.type < 3) return p[node.type] - node.dist;
        return PlaneDistance(PlaneOf(num), p);
    }
    // Where a lookup at the point, or a walk of a segment from p1 to p2, may start.
    int Entry(const float* p, int* depth) const { return Entry(p, p, depth); }
    int Entry(const float* p1, const float* p2, int* depth) const
    {
        const EntryGrid& grid = copy->grid;
        if (grid.built) {
            const int cell = GridCellOfBoth(grid, p1, p2);
            if (cell >= 0) {
                const GridEntry3& entry = grid.entries[static_cast<size_t>(cell)];
                *depth = entry.depth;
                return entry.node;
            }
        }
        *depth = 0;
        return 0;
    }
    // How many nodes from `num` on both ends of the segment pass straight through to the next
    // one, the inner child. Most steps down a large hull do, one chained node after another;
    // here they are tested four at a time, by the same subtraction and the same two tests of
    // its sign as a single step makes, so a node is passed exactly when a step would go on to
    // the next. A tilted plane, or a node whose next is not its child, ends the run.
    int Run(int num, const float* p1, const float* p2) const
    {
#if defined(WORLD_WIDE_RUNS)
        if (wide_runs) {
            const int passed = WideRun(copy, num, p1, p2);
            if (passed >= 0) return passed;
        }
#endif
        return NarrowRun(num, p1, p2);
    }
    int RunSegment(int num, const SegmentPoint& p1, const SegmentPoint& p2) const
    {
        return Run(num, reinterpret_cast<const float*>(&p1), reinterpret_cast<const float*>(&p2));
    }
    int NarrowRun(int num, const float* p1, const float* p2) const
    {
#if defined(__SSE2__)
        const __m128i axis_x = _mm_setzero_si128(), axis_y = _mm_set1_epi32(1), axis_z = _mm_set1_epi32(2);
        const __m128 x1 = _mm_set1_ps(p1[0]), y1 = _mm_set1_ps(p1[1]), z1 = _mm_set1_ps(p1[2]);
        const __m128 x2 = _mm_set1_ps(p2[0]), y2 = _mm_set1_ps(p2[1]), z2 = _mm_set1_ps(p2[2]);
        const __m128 zero = _mm_setzero_ps();
        const float* dist = copy->run_dist.data();
        const int32_t* axis = copy->run_axis.data();
        const int32_t* front = copy->run_front.data();
        const int32_t* back = copy->run_back.data();
        int passed = 0;
        for (;;) {
            const int i = num + passed;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(axis + i));
            const __m128 on_x = _mm_castsi128_ps(_mm_cmpeq_epi32(a, axis_x));
            const __m128 on_y = _mm_castsi128_ps(_mm_cmpeq_epi32(a, axis_y));
            const __m128 on_z = _mm_castsi128_ps(_mm_cmpeq_epi32(a, axis_z));
            // The point's coordinate on each plane's axis, its bits as they are.
            const __m128 c1 = _mm_or_ps(_mm_or_ps(_mm_and_ps(on_x, x1), _mm_and_ps(on_y, y1)), _mm_and_ps(on_z, z1));
            const __m128 c2 = _mm_or_ps(_mm_or_ps(_mm_and_ps(on_x, x2), _mm_and_ps(on_y, y2)), _mm_and_ps(on_z, z2));
            const __m128 d = _mm_loadu_ps(dist + i);
            const __m128 t1 = _mm_sub_ps(c1, d), t2 = _mm_sub_ps(c2, d);
            // Ordered comparisons: a distance that is not a number is on neither side.
            const __m128 both_front = _mm_and_ps(_mm_cmpge_ps(t1, zero), _mm_cmpge_ps(t2, zero));
            const __m128 both_back = _mm_and_ps(_mm_cmplt_ps(t1, zero), _mm_cmplt_ps(t2, zero));
            const __m128 on = _mm_or_ps(_mm_and_ps(both_front, _mm_loadu_ps(reinterpret_cast<const float*>(front + i))),
                                        _mm_and_ps(both_back, _mm_loadu_ps(reinterpret_cast<const float*>(back + i))));
            const int mask = _mm_movemask_ps(on);
            if (mask != 0xF) return passed + __builtin_ctz(~mask);
            passed += RUN_WIDTH;
        }
#else
        int passed = 0;
        for (;;) {
            const int i = num + passed;
            const WalkNode& node = nodes[i];
            if (node.type >= 3 || node.inner > 1) return passed;
            const float t1 = p1[node.type] - node.dist, t2 = p2[node.type] - node.dist;
            const bool on = node.inner == 0 ? t1 >= 0 && t2 >= 0 : t1 < 0 && t2 < 0;
            if (!on) return passed;
            ++passed;
        }
#endif
    }
};

#if defined(WORLD_WIDE_RUNS)
// The walk copy read by a walk built for the eight-wide run, which it then takes in line.
struct WideCopyNodes : CopyNodes {
    using CopyNodes::CopyNodes;
    __attribute__((target("avx2"))) int Run(int num, const float* p1, const float* p2) const
    {
        const int passed = WideRun(copy, num, p1, p2);
        return passed >= 0 ? passed : NarrowRun(num, p1, p2);
    }
    // The same for a segment's two points, read whole.
    __attribute__((target("avx2"))) int RunSegment(int num, const SegmentPoint& p1, const SegmentPoint& p2) const
    {
        const int passed = WideRunOf(copy, num, reinterpret_cast<__m128>(p1), reinterpret_cast<__m128>(p2));
        return passed >= 0 ? passed
                           : NarrowRun(num, reinterpret_cast<const float*>(&p1), reinterpret_cast<const float*>(&p2));
    }
};
#endif

SegmentPoint CutPoint(SegmentPoint p1, SegmentPoint p2, float frac) { return p1 + frac * (p2 - p1); }

// Both ends of a piece on one side of a node, the start's side (`side`, t1 < 0). Two numbers are
// on one side exactly when the second is below zero as the first is, a zero of either sign being
// on the front; one that is not a number is on neither side. So the test is one compare against
// the start's side, which takes no branch of its own, and one for numbers, which is never taken.
inline bool OneSide(float t1, float t2, int side)
{
    return !std::isunordered(t1, t2) && side == static_cast<int>(t2 < 0);
}

// A split whose near half is being walked: what the far half and an impact on its plane need.
struct PendingHalf {
    SegmentPoint p1, mid, p2;
    int node;  // the split node: its plane is looked up only for an impact
    int far_child;
    int side;   // 1 when the segment starts behind the plane
    int depth;  // of the split node
    float frac;
};

// Traces never start another trace, so one store of pending splits serves them all and only grows.
std::vector<PendingHalf> pending_halves;

// `steps`: how many nodes above `num` the lookup has already gone through.
template <typename Nodes>
int PointContentsFrom(const Nodes& nodes, int num, const Vec3 point, int steps = 0)
{
    const int limit = HullWalkLimit(nodes.hull);
    while (num >= 0) {
        if constexpr (Nodes::kTree) {
            num += nodes.Run(num, point, point);  // a tree within its range: no node is bad
        } else {
            if (!nodes.InHull(num) || ++steps > limit) Host_Error("SV_HullPointContents: bad node number");
        }
        num = nodes.Child(num, !(nodes.Distance(num, point) >= 0));
    }
    return num;
}

template <typename Nodes>
int PointContentsAt(const Nodes& nodes, const Vec3 point)
{
    int depth;
    const int num = nodes.Entry(point, &depth);
    return PointContentsFrom(nodes, num, point, depth);
}

// The far side of a split is solid: the impact lies on the split's plane, faced toward the
// start, and the end point steps back toward the start until it is out of solid, by the lookup
// `solid_at`.
template <typename SolidAt>
void RecordImpactBy(SolidAt solid_at, const PendingHalf& half, const Plane* plane, TraceResult* trace)
{
    if (trace->allsolid) return;  // never got out of the solid area
    if (!half.side) {
        memcpy(trace->plane.normal, plane->normal, sizeof(Vec3));
        trace->plane.dist = plane->dist;
    } else {
        for (int i = 0; i < 3; ++i) trace->plane.normal[i] = -plane->normal[i];
        trace->plane.dist = -plane->dist;
    }
    float frac = half.frac;
    SegmentPoint mid = half.mid;
    while (solid_at(reinterpret_cast<const float*>(&mid))) {
        frac -= 0.1f;
        if (frac < 0) {
            trace->fraction = mid[3];
            memcpy(trace->endpos, &mid, sizeof(Vec3));
            Console_DevPrintf("backup past 0\n");
            return;
        }
        mid = CutPoint(half.p1, half.p2, frac);
    }
    trace->fraction = mid[3];
    memcpy(trace->endpos, &mid, sizeof(Vec3));
}

// The contents at a point, by a lookup that starts at `num` where the point is one whose lookup
// from the head comes there, which an impact's point close to the split's plane nearly always is.
template <typename Nodes>
int PointContentsNear(const Nodes& nodes, int num, const float* p)
{
    const NodeRegion& region = nodes.copy->regions[static_cast<size_t>(num)];
    if (p[0] >= region.lo[0] && p[0] < region.hi[0] && p[1] >= region.lo[1] && p[1] < region.hi[1] &&
        p[2] >= region.lo[2] && p[2] < region.hi[2])
        return PointContentsFrom(nodes, num, p);
    return PointContentsAt(nodes, p);
}

template <typename Nodes>
void RecordImpact(const Nodes& nodes, const PendingHalf& half, TraceResult* trace)
{
    if constexpr (Nodes::kTree) {
        RecordImpactBy([&nodes, &half](const float* p) { return PointContentsNear(nodes, half.node, p) == CONTENTS_SOLID; },
                       half, nodes.PlaneOf(half.node), trace);
    } else {
        RecordImpactBy([&nodes](const float* p) { return PointContentsAt(nodes, p) == CONTENTS_SOLID; }, half,
                       nodes.PlaneOf(half.node), trace);
    }
}

// The segment is cut at every plane it crosses and the pieces are walked front to back. A
// piece that ends in a leaf marks what it passed through; the first piece that meets solid
// past a split ends the trace with the impact on that split's plane. Returns true when the
// whole segment was walked without an impact.
//
// Before the far half of a split is walked, the contents at the split point on that side
// decide whether it is an impact. The walk of the far half starts down the very path that
// lookup takes (its start is the split point), so the lookup is made by that walk itself:
// walked on trust, and undone when it reaches solid or anything out of the ordinary, in which
// case the plain lookup is made and the walk taken again as usual.
//
// `depth`: how many nodes above `num` the walk is taken to have passed without a split.
template <typename Nodes>
bool HullWalk(const Nodes& nodes, int num, int depth, float p1f, float p2f, const Vec3 start, const Vec3 end,
              TraceResult* trace)
{
    const int limit = HullWalkLimit(nodes.hull);
    // A tree visits each node at most once; values that make every plane straddle (NaN or
    // infinite distances) would otherwise take both sides of every node.
    long long visits_left = 8LL * limit + 64 - depth;

    const float start_f = p1f;
    SegmentPoint p1 = {start[0], start[1], start[2], p1f};
    SegmentPoint p2 = {end[0], end[1], end[2], p2f};
    const float* const p1c = reinterpret_cast<const float*>(&p1);
    const float* const p2c = reinterpret_cast<const float*>(&p2);
    // The pending splits lie at ever greater depths on the way down, so there are never more
    // of them than levels.
    const size_t most_pending = static_cast<size_t>(std::max(limit, 0)) + 1;
    if (pending_halves.size() < most_pending) pending_halves.resize(most_pending);
    PendingHalf* const halves = pending_halves.data();
    size_t pending = 0;

    // While on trust: the split whose far half is being tried, and what to put back. The tried
    // split stays in its place on the store, the splits its walk cuts going above it, so that
    // taking it up copies nothing.
    bool trusting = false;
    size_t tried_mark = 0;
    long long tried_visits = 0;

    auto end_blocked = [&] {
        // Blocked where it began: nothing past the start can be trusted.
        trace->allsolid = 0;
        trace->fraction = start_f;
        memcpy(trace->endpos, start, sizeof(Vec3));
        return false;
    };

    bool in_chain = false;
    for (;;) {
        while (num >= 0) {
            if constexpr (Nodes::kTree) {
                // A walk copy is a tree within its range: no node is bad, and no walk goes
                // deeper than there are nodes or comes near its count of visits. Runs start
                // where a step has just gone on down a chain: after a split or a turn off the
                // chain the next node is as likely to part the segment as not.
                if (in_chain) {
                    const int passed = nodes.RunSegment(num, p1, p2);
                    num += passed;
                    depth += passed;
                }
            } else {
                const bool usable = nodes.InHull(num) && depth <= limit;
                if (!usable || visits_left <= 0) {
                    if (trusting) goto untrust;
                    if (!usable) Host_Error("SV_RecursiveHullCheck: bad node number");
                    return end_blocked();
                }
                --visits_left;
            }
            float t1 = nodes.Distance(num, p1c);
            float t2 = nodes.Distance(num, p2c);
            ++depth;
            int side = t1 < 0;
            if (OneSide(t1, t2, side)) {
                const int next = nodes.Child(num, side);
                in_chain = next == num + 1;
                num = next;
                continue;
            }
        cut:  // a walk copy's walk comes back here from the cut below
            __attribute__((unused));
            in_chain = false;
            float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
            if (std::isnan(frac)) {
                if (trusting) goto untrust;
                return end_blocked();
            }
            // No cut lies past the far end: the two ends are on two sides, so the numerator is
            // never larger than the divisor, nor made so by rounding (each is rounded from a
            // value on its side of t1); only a cut before the start is held back.
            if (frac < 0) frac = 0;
            PendingHalf& half = halves[pending++];
            half.node = num;
            half.far_child = nodes.ChildRead(num, side ^ 1);
            half.side = side;
            if constexpr (!Nodes::kTree) half.depth = depth;  // a copy's walks count no steps
            half.frac = frac;
            half.p1 = p1;
            half.p2 = p2;
            half.mid = CutPoint(p1, p2, frac);
            // The near child is read, not guessed: the next node's test waits on the cut point
            // anyway, and which side the start is on is as likely one as the other.
            const int near = nodes.ChildRead(num, side);
            if constexpr (Nodes::kTree) {
                int axis;
                float dist;
                if (near >= 0 && nodes.AxialPlane(near, &axis, &dist)) {
                    // The next node's test, made here. The cut point's distance on its axis
                    // comes by the very operations that make that coordinate of the point
                    // (p1 + frac * (p2 - p1)), so that the test need not wait for the whole
                    // point. Going on straight from the cut passes over what the loop asks of a
                    // node reached otherwise, and the test has a branch of its own: down a long
                    // segment, the node after a cut is parted again far more often than others.
                    t2 = (p1c[axis] + frac * (p2c[axis] - p1c[axis])) - dist;
                    p2 = half.mid;
                    num = near;
                    t1 = p1c[axis] - dist;
                    ++depth;
                    side = t1 < 0;
                    if (!OneSide(t1, t2, side)) goto cut;
                    const int next = nodes.Child(num, side);
                    in_chain = next == num + 1;
                    num = next;
                    continue;
                }
            }
            p2 = half.mid;
            num = near;
        }

        if (trusting) {
            trusting = false;
            if (num == CONTENTS_SOLID) {
                RecordImpact(nodes, halves[tried_mark], trace);
                return false;
            }
            // The tried split is done with. Where its walk left splits above it, it stays as
            // one whose far half is this very leaf: taken up, it only marks the trace as this
            // leaf has already, and ends at once.
            if (pending == tried_mark + 1) pending = tried_mark;
            else halves[tried_mark].far_child = num;
        }
        if (num != CONTENTS_SOLID) {
            trace->allsolid = 0;
            if (num == CONTENTS_EMPTY) trace->inopen = 1;
            else trace->inwater = 1;
        } else {
            trace->startsolid = 1;
        }

        if (pending == 0) return true;
        tried_mark = pending - 1;
        trusting = true;
        tried_visits = visits_left;
        goto walk_far;

    untrust:
        trusting = false;
        visits_left = tried_visits;
        if (PointContentsFrom(nodes, halves[tried_mark].far_child, reinterpret_cast<const float*>(&halves[tried_mark].mid)) ==
            CONTENTS_SOLID) {
            RecordImpact(nodes, halves[tried_mark], trace);
            return false;
        }
        // Walked as usual: off the store, before its walk cuts anything.
        pending = tried_mark;

    walk_far:
        {
            const PendingHalf& tried = halves[tried_mark];
            num = tried.far_child;
            if constexpr (!Nodes::kTree) depth = tried.depth;
            p1 = tried.mid;
            p2 = tried.p2;
        }
    }
}

#if defined(WORLD_WIDE_RUNS)
// The walk through a walk copy built for the processors with the eight-wide run, so that the run
// is taken in line. The same operations in the same order: only their encoding differs (nothing
// here lets the compiler fuse a multiply and an add).
__attribute__((target("avx2"), flatten)) bool WideHullWalk(const WideCopyNodes& nodes, int num, int depth, float p1f,
                                                           float p2f, const Vec3 start, const Vec3 end,
                                                           TraceResult* trace)
{
    return HullWalk(nodes, num, depth, p1f, p2f, start, end, trace);
}
#endif

// The walk through the box hull, for ends and bounds well inside the float range, so that no
// cut can overflow or fail: the same distances, cuts, tests and marks, in the same order, as
// the walk of its six nodes, without reading them. Each node has an empty side, the outside of
// its face, and an inner side that leads on to the next node, and after the last into the
// solid. So a far half is either an empty leaf, which only marks the trace when it is reached,
// or the rest of the chain, walked on trust.
bool BoxWalkable(float p1f, float p2f, const Vec3 start, const Vec3 end)
{
    constexpr float most = 1e30f;
    bool ok = std::fabs(p1f) < most && std::fabs(p2f) < most;
    for (int i = 0; i < 3; ++i) ok = ok && std::fabs(start[i]) < most && std::fabs(end[i]) < most;
    for (const Plane& plane : box_planes) ok = ok && std::fabs(plane.dist) < most;
    return ok;
}

// Whether the point is inside all six faces, as the lookup down the six nodes finds it.
bool BoxPointSolid(const float* p)
{
    for (int i = 0; i < 6; ++i) {
        const bool front = p[i >> 1] - box_planes[i].dist >= 0;
        if (front != static_cast<bool>(i & 1)) return false;  // the empty side
    }
    return true;
}

bool BoxHullWalk(float p1f, float p2f, const Vec3 start, const Vec3 end, TraceResult* trace)
{
    SegmentPoint a = {start[0], start[1], start[2], p1f};
    SegmentPoint b = {end[0], end[1], end[2], p2f};
    bool trusting = false;
    PendingHalf tried{};
    const Plane* tried_plane = nullptr;
    bool empty_waiting = false;  // an empty far half is left for after the near one
    auto reach_empty = [trace] {
        trace->allsolid = 0;
        trace->inopen = 1;
    };
    for (int i = 0; i < 6; ++i) {
        const Plane* plane = &box_planes[i];
        const int empty_side = i & 1;
        const float t1 = a[i >> 1] - plane->dist;
        const float t2 = b[i >> 1] - plane->dist;
        if ((t1 >= 0 && t2 >= 0) || (t1 < 0 && t2 < 0)) {
            if ((t1 < 0) != empty_side) continue;  // both on the inner side
            reach_empty();
            return true;
        }
        float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
        if (frac < 0) frac = 0;  // and never past 1, as in the walk above
        const int side = t1 < 0;
        const SegmentPoint mid = CutPoint(a, b, frac);
        if (side == empty_side) {
            // The near half is the empty leaf, reached at once; the rest is walked on trust.
            reach_empty();
            tried.p1 = a;
            tried.mid = mid;
            tried.p2 = b;
            tried_plane = plane;
            tried.side = side;
            tried.frac = frac;
            trusting = true;
            a = mid;
        } else {
            empty_waiting = true;
            b = mid;
        }
    }
    if (trusting) {
        // The far half's first leaf is the solid: the impact on the tried split's plane.
        RecordImpactBy(BoxPointSolid, tried, tried_plane, trace);
        return false;
    }
    trace->startsolid = 1;
    if (empty_waiting) reach_empty();
    return true;
}

struct MoveClip {
    Vec3 boxmins, boxmaxs;  // covering the whole move
    const float* mins;
    const float* maxs;
    Vec3 mins2, maxs2;  // against monsters
    const float* start;
    const float* end;
    TraceResult trace;
    int type;
    Edict* passedict;
};

bool ClipToEdict(Edict* touch, MoveClip* clip);

void SV_ClipToLinks(AreaNode* node, MoveClip* clip)
{
    if (clip->trace.allsolid) return;
    for (RingLink* l = node->solid_edicts.next; l != &node->solid_edicts; l = l->next) {
        if (!ClipToEdict(EdictOfArea(l), clip)) return;
    }
    if (node->axis == -1) return;
    if (clip->boxmaxs[node->axis] > node->dist) SV_ClipToLinks(node->children[0], clip);
    if (clip->boxmins[node->axis] < node->dist) SV_ClipToLinks(node->children[1], clip);
}

Edict* WorldEdict() { return server_level.edicts; }

// ---------------------------------------------------------------------------------------------
// The solid grid: a finer index of the area tree's solid lists for traces. Every edict linked
// into a solid list is entered in the cells of a grid over the world that its box covers (the
// largest, and boxes that are not finite, in one list of their own), with the area node it went
// to and the number of its link. A trace takes the edicts of the cells its move covers whose
// boxes touch the move, and clips them ordered by area node and then by link: the order in which
// the walk of the area tree meets them, since the tree's nodes are numbered in the walk's order
// and each list keeps the order of linking. Edicts whose boxes miss the move are passed over by
// the walk as well.
//
// That holds while an edict's box and solid kind are those it was linked by. A game program can
// write them without linking again; such an edict is taken out of the cells into a list of its
// own until its next link, and a trace takes it wherever the walk would reach its area node.

constexpr int GRID_SIZE = 24;        // cells along x and y
constexpr int GRID_MAX_COVER = 16;   // cells an edict may take before it goes to the large list

struct GridEntry {
    bool linked = false;
    bool large = false;
    bool written = false;  // its box or solid kind may differ from the ones it was linked by
    uint8_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint64_t order = 0;  // area node in the top byte, then the link number
    int entered_at = -1;  // place in grid_entered
};

GridEntry grid_entries[MAX_EDICTS];
// An edict in a cell: its box as it was linked, the box its cells were chosen by, so that the
// edicts a move's box misses are passed over without reading them; and the first cell of its
// range, so that a move covering several of its cells takes it from one of them only.
struct CellEntry {
    float absmin[3], absmax[3];
    uint16_t number;
    uint8_t x0, y0;
};

// A cell keeps its first entries in place, the rest in a list of its own. Those in place keep
// their boxes one row an axis, so that one compare tests a bound of all of them.
constexpr uint32_t CELL_INLINE = 4;
struct alignas(64) GridCellList {
    float lo[3][CELL_INLINE];
    float hi[3][CELL_INLINE];
    uint16_t number[CELL_INLINE];
    uint8_t x0[CELL_INLINE], y0[CELL_INLINE];
    uint32_t count;
};

GridCellList grid_cells[GRID_SIZE * GRID_SIZE];
// One bit a cell, set while the cell holds an edict: a move's rows are read from these, so that
// the cells it covers that are empty are passed over without reading them.
uint32_t grid_row_filled[GRID_SIZE];
static_assert(GRID_SIZE <= 32);
std::vector<CellEntry> grid_more[GRID_SIZE * GRID_SIZE];  // entries past the first ones
std::vector<uint16_t> grid_large;
std::vector<uint16_t> grid_written;
std::vector<uint16_t> grid_entered;  // every edict entered, in no order
float grid_origin[2] = {0, 0};
float grid_scale[2] = {0, 0};  // cells per unit
uint64_t grid_links = 0;
int grid_count = 0;  // edicts entered
std::vector<std::pair<uint64_t, uint16_t>> grid_found;

void GridReset(const Vec3 mins, const Vec3 maxs)
{
    for (GridCellList& cell : grid_cells) cell = GridCellList{};
    for (uint32_t& row : grid_row_filled) row = 0;
    for (std::vector<CellEntry>& more : grid_more) more.clear();
    grid_large.clear();
    grid_written.clear();
    grid_entered.clear();
    for (GridEntry& entry : grid_entries) entry = GridEntry{};
    for (int axis = 0; axis < 2; ++axis) {
        grid_origin[axis] = mins[axis];
        const float extent = maxs[axis] - mins[axis];
        grid_scale[axis] = extent > 0 ? GRID_SIZE / extent : 0;
    }
    grid_links = 0;
    grid_count = 0;
}

int GridCell(float value, int axis)
{
    const float cell = (value - grid_origin[axis]) * grid_scale[axis];
    if (!(cell >= 0)) return 0;
    if (cell >= GRID_SIZE) return GRID_SIZE - 1;
    return static_cast<int>(cell);
}

bool FiniteBox(const float* mins, const float* maxs)
{
    return std::isfinite(mins[0]) && std::isfinite(mins[1]) && std::isfinite(maxs[0]) && std::isfinite(maxs[1]);
}

int GridNumber(const Edict* ent)
{
    const ptrdiff_t n = ent - server_level.edicts;
    return n >= 0 && n < MAX_EDICTS ? static_cast<int>(n) : -1;
}

CellEntry CellEntryAt(int cell, uint32_t i)
{
    if (i >= CELL_INLINE) return grid_more[cell][i - CELL_INLINE];
    const GridCellList& list = grid_cells[cell];
    CellEntry entry;
    for (int a = 0; a < 3; ++a) {
        entry.absmin[a] = list.lo[a][i];
        entry.absmax[a] = list.hi[a][i];
    }
    entry.number = list.number[i];
    entry.x0 = list.x0[i];
    entry.y0 = list.y0[i];
    return entry;
}

void CellSetEntry(int cell, uint32_t i, const CellEntry& entry)
{
    if (i >= CELL_INLINE) {
        grid_more[cell][i - CELL_INLINE] = entry;
        return;
    }
    GridCellList& list = grid_cells[cell];
    for (int a = 0; a < 3; ++a) {
        list.lo[a][i] = entry.absmin[a];
        list.hi[a][i] = entry.absmax[a];
    }
    list.number[i] = entry.number;
    list.x0[i] = entry.x0;
    list.y0[i] = entry.y0;
}

void CellAdd(int cell, const CellEntry& entry)
{
    GridCellList& list = grid_cells[cell];
    if (list.count < CELL_INLINE) CellSetEntry(cell, list.count, entry);
    else grid_more[cell].push_back(entry);
    ++list.count;
    grid_row_filled[cell / GRID_SIZE] |= 1u << (cell % GRID_SIZE);
}

void CellRemove(int cell, int number)
{
    GridCellList& list = grid_cells[cell];
    for (uint32_t i = 0; i < list.count; ++i) {
        if (CellEntryAt(cell, i).number != number) continue;
        CellSetEntry(cell, i, CellEntryAt(cell, list.count - 1));
        if (--list.count >= CELL_INLINE) grid_more[cell].pop_back();
        if (list.count == 0) grid_row_filled[cell / GRID_SIZE] &= ~(1u << (cell % GRID_SIZE));
        return;
    }
}

// Which of a cell's entries in place a move takes, one bit each: those there, in the move's
// box (the same ordered compares as BoxesOverlap: a bound that is not a number meets nothing),
// and met first in this cell of the move's.
unsigned CellTakes(const GridCellList& list, const MoveClip* clip, int x, int y, bool first_column, bool first_row)
{
    const uint32_t count = list.count;
    unsigned take = count >= CELL_INLINE ? (1u << CELL_INLINE) - 1 : (1u << count) - 1;
#if defined(__SSE2__)
    __m128 met = _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(clip->boxmins[0]), _mm_load_ps(list.hi[0])),
                            _mm_cmpge_ps(_mm_set1_ps(clip->boxmaxs[0]), _mm_load_ps(list.lo[0])));
    for (int a = 1; a < 3; ++a)
        met = _mm_and_ps(met, _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(clip->boxmins[a]), _mm_load_ps(list.hi[a])),
                                         _mm_cmpge_ps(_mm_set1_ps(clip->boxmaxs[a]), _mm_load_ps(list.lo[a]))));
    take &= static_cast<unsigned>(_mm_movemask_ps(met));
    uint32_t x0s, y0s;
    memcpy(&x0s, list.x0, sizeof(x0s));
    memcpy(&y0s, list.y0, sizeof(y0s));
    if (!first_column)
        take &= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_cvtsi32_si128(static_cast<int>(x0s)),
                                                                       _mm_set1_epi8(static_cast<char>(x))))) & 0xF;
    if (!first_row)
        take &= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_cvtsi32_si128(static_cast<int>(y0s)),
                                                                       _mm_set1_epi8(static_cast<char>(y))))) & 0xF;
#else
    for (uint32_t i = 0; i < CELL_INLINE; ++i) {
        bool met = (first_column || list.x0[i] == x) && (first_row || list.y0[i] == y);
        for (int a = 0; a < 3; ++a) met = met && clip->boxmins[a] <= list.hi[a][i] && clip->boxmaxs[a] >= list.lo[a][i];
        if (!met) take &= ~(1u << i);
    }
#endif
    return take;
}

void GridRemoveFrom(std::vector<uint16_t>& list, int number)
{
    auto it = std::find(list.begin(), list.end(), static_cast<uint16_t>(number));
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

// Out of the cells or the large list, still entered.
void GridTakeOut(int number)
{
    const GridEntry& entry = grid_entries[number];
    if (entry.written) {
        GridRemoveFrom(grid_written, number);
    } else if (entry.large) {
        GridRemoveFrom(grid_large, number);
    } else {
        for (int y = entry.y0; y <= entry.y1; ++y)
            for (int x = entry.x0; x <= entry.x1; ++x) CellRemove(y * GRID_SIZE + x, number);
    }
}

void GridRemove(const Edict* ent)
{
    const int number = GridNumber(ent);
    if (number < 0 || !grid_entries[number].linked) return;
    GridEntry& entry = grid_entries[number];
    GridTakeOut(number);
    const uint16_t last = grid_entered.back();
    grid_entered[static_cast<size_t>(entry.entered_at)] = last;
    grid_entries[last].entered_at = entry.entered_at;
    grid_entered.pop_back();
    entry = GridEntry{};
    --grid_count;
}

void GridInsert(const Edict* ent, int node)
{
    const int number = GridNumber(ent);
    if (number < 0) return;
    // An entry left from edicts that were replaced without a new world goes first.
    GridRemove(ent);
    GridEntry& entry = grid_entries[number];
    const EntityFields* v = ent->v;
    entry.linked = true;
    entry.entered_at = static_cast<int>(grid_entered.size());
    grid_entered.push_back(static_cast<uint16_t>(number));
    ++grid_count;
    entry.order = (static_cast<uint64_t>(node) << 56) | (++grid_links & ((uint64_t{1} << 56) - 1));
    const int x0 = GridCell(v->absmin[0], 0), x1 = GridCell(v->absmax[0], 0);
    const int y0 = GridCell(v->absmin[1], 1), y1 = GridCell(v->absmax[1], 1);
    entry.large = !FiniteBox(v->absmin, v->absmax) || x1 < x0 || y1 < y0 ||
                  (x1 - x0 + 1) * (y1 - y0 + 1) > GRID_MAX_COVER;
    if (entry.large) {
        grid_large.push_back(static_cast<uint16_t>(number));
        return;
    }
    entry.x0 = static_cast<uint8_t>(x0);
    entry.x1 = static_cast<uint8_t>(x1);
    entry.y0 = static_cast<uint8_t>(y0);
    entry.y1 = static_cast<uint8_t>(y1);
    CellEntry cell_entry;
    for (int i = 0; i < 3; ++i) {
        cell_entry.absmin[i] = v->absmin[i];
        cell_entry.absmax[i] = v->absmax[i];
    }
    cell_entry.number = static_cast<uint16_t>(number);
    cell_entry.x0 = entry.x0;
    cell_entry.y0 = entry.y0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) CellAdd(y * GRID_SIZE + x, cell_entry);
}

// What SV_ClipToLinks does for one edict of a list; false when the trace is done.
bool ClipToEdict(Edict* touch, MoveClip* clip)
{
    if (touch->v->solid == SOLID_NOT) return true;
    if (touch == clip->passedict) return true;
    if (touch->v->solid == SOLID_TRIGGER) Host_Error("Trigger in clipping list");
    if (clip->type == MOVE_NOMONSTERS && touch->v->solid != SOLID_BSP) return true;
    if (!BoxesOverlap(clip->boxmins, clip->boxmaxs, touch->v->absmin, touch->v->absmax)) return true;

    if (Edict* pass = clip->passedict) {
        if (pass->v->size[0] && !touch->v->size[0]) return true;  // points never interact
        if (PROG_TO_EDICT(touch->v->owner) == pass) return true;  // don't clip against own missiles
        if (PROG_TO_EDICT(pass->v->owner) == touch) return true;  // don't clip against owner
        if (pass->v->solid == SOLID_CORPSE && (touch->v->solid == SOLID_SLIDEBOX || touch->v->solid == SOLID_CORPSE))
            return true;
        if (pass->v->solid == SOLID_SLIDEBOX && touch->v->solid == SOLID_CORPSE) return true;
    }

    const bool monster = (Math_FloatToInt(touch->v->flags) & FL_MONSTER) != 0;
    TraceResult trace = SV_ClipMoveToEntity(touch, clip->start, monster ? clip->mins2 : clip->mins,
                                            monster ? clip->maxs2 : clip->maxs, clip->end);
    if (trace.allsolid) {
        clip->trace = trace;
        return false;
    }
    if (trace.startsolid || trace.fraction < clip->trace.fraction) {
        const int startsolid = clip->trace.startsolid;
        clip->trace = trace;
        if (startsolid) clip->trace.startsolid = 1;
    }
    return !clip->trace.allsolid;
}

// Whether the walk of the area tree for the move goes into the node.
bool AreaWalkReaches(int node, const MoveClip* clip)
{
    for (int child = node, parent; (parent = area_parent[child]) >= 0; child = parent) {
        const AreaNode& split = area_nodes[parent];
        if (area_side[child] == 0 ? !(clip->boxmaxs[split.axis] > split.dist) : !(clip->boxmins[split.axis] < split.dist))
            return false;
    }
    return true;
}

void GridConsider(int number, const MoveClip* clip)
{
    const Edict* touch = server_level.edicts + number;
    if (!touch->area.prev) return;  // in no list of the tree, so met by no walk
    const GridEntry& entry = grid_entries[number];
    if (entry.written) {
        // Every edict of a node the walk reaches is tested there, its solid kind first.
        if (AreaWalkReaches(static_cast<int>(entry.order >> 56), clip)) grid_found.push_back({entry.order, static_cast<uint16_t>(number)});
        return;
    }
    if (!BoxesOverlap(clip->boxmins, clip->boxmaxs, touch->v->absmin, touch->v->absmax)) return;
    grid_found.push_back({grid_entries[number].order, static_cast<uint16_t>(number)});
}

void SV_ClipToGrid(MoveClip* clip)
{
    // Every edict of the tree's solid lists is entered: with none there is nothing to clip.
    if (grid_count == 0) return;
    // The walk of a move that is not finite goes its own way down the tree. A move that
    // crosses more cells than there are edicts looks at every edict instead. All three find
    // the same edicts in the same order.
    if (!FiniteBox(clip->boxmins, clip->boxmaxs)) {
        SV_ClipToLinks(area_nodes, clip);
        return;
    }
    grid_found.clear();
    int x0 = GridCell(clip->boxmins[0], 0), x1 = GridCell(clip->boxmaxs[0], 0);
    int y0 = GridCell(clip->boxmins[1], 1), y1 = GridCell(clip->boxmaxs[1], 1);
    // A moving box whose mins lie above its maxs still meets every edict that spans it from
    // one corner to the other, and those are entered in every cell between the two.
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > grid_count) {
        for (uint16_t number : grid_entered) GridConsider(number, clip);
    } else {
        for (uint16_t number : grid_large) GridConsider(number, clip);
        for (uint16_t number : grid_written) GridConsider(number, clip);
        // Each edict once: from the first cell of the move's that it is entered in.
        static uint16_t met[MAX_EDICTS];
        int found = 0;
        const uint32_t columns = (~0u >> (31 - (x1 - x0))) << x0;
        for (int y = y0; y <= y1; ++y) {
            const bool first_row = y == y0;
            for (uint32_t filled = grid_row_filled[y] & columns; filled; filled &= filled - 1) {
                const int x = __builtin_ctz(filled);
                const int cell = y * GRID_SIZE + x;
                const GridCellList& list = grid_cells[cell];
                const bool first_column = x == x0;
                for (unsigned take = CellTakes(list, clip, x, y, first_column, first_row); take; take &= take - 1)
                    met[found++] = list.number[__builtin_ctz(take)];
                if (__builtin_expect(list.count > CELL_INLINE, 0)) {
                    for (const CellEntry& entry : grid_more[cell]) {
                        if ((first_column | (entry.x0 == x)) & (first_row | (entry.y0 == y)) &&
                            BoxesOverlap(clip->boxmins, clip->boxmaxs, entry.absmin, entry.absmax))
                            met[found++] = entry.number;
                    }
                }
            }
        }
        // The edicts and their fields lie far apart in memory: their reads are started for
        // all of them before the first is looked at.
        for (int i = 0; i < found; ++i) {
            const Edict* touch = server_level.edicts + met[i];
            __builtin_prefetch(&touch->area);
            __builtin_prefetch(&touch->v);
            __builtin_prefetch(reinterpret_cast<const char*>(pr_edict_fields) + static_cast<size_t>(met[i]) * pr_edict_stride);
        }
        for (int i = 0; i < found; ++i) GridConsider(met[i], clip);
    }
    if (grid_found.size() > 1) std::sort(grid_found.begin(), grid_found.end());
    for (const auto& [order, number] : grid_found) {
        if (!ClipToEdict(server_level.edicts + number, clip)) return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void SV_ClearWorld()
{
    SV_InitBoxHull();
    CL_SetupBoxHull();
    memset(area_nodes, 0, sizeof(area_nodes));
    num_area_nodes = 0;
    const Model* world = server_level.worldmodel;
    Vec3 mins = {0, 0, 0};
    Vec3 maxs = {0, 0, 0};
    if (world) {
        memcpy(mins, world->mins, sizeof(Vec3));
        memcpy(maxs, world->maxs, sizeof(Vec3));
    }
    SV_CreateAreaNode(0, mins, maxs);
    GridReset(mins, maxs);
}

AreaNode* SV_AreaNodes() { return area_nodes; }

int SV_AreaNodeCount() { return num_area_nodes; }

void SV_EdictFieldsAddressed(const Edict* e)
{
    const int number = GridNumber(e);
    if (number < 0 || !grid_entries[number].linked || grid_entries[number].written) return;
    GridTakeOut(number);
    grid_entries[number].written = true;
    grid_written.push_back(static_cast<uint16_t>(number));
}

void SV_UnlinkEdict(Edict* e)
{
    if (!e->area.prev) return;  // not linked in anywhere
    GridRemove(e);
    COM_RingRemove(&e->area);
    e->area.prev = e->area.next = nullptr;
}

void SV_LinkEdictToAreas(Edict* ent, bool touch_triggers)
{
    if (ent->area.prev) SV_UnlinkEdict(ent);
    if (ent == WorldEdict() || ent->free) return;

    EntityFields* v = ent->v;
    if (v->solid == SOLID_BSP && (v->angles[0] || v->angles[1] || v->angles[2])) {
        // A rotated brush entity: a cube that holds it at any angle.
        const float mins2 = v->mins[0] * v->mins[0] + v->mins[1] * v->mins[1] + v->mins[2] * v->mins[2];
        const float maxs2 = v->maxs[0] * v->maxs[0] + v->maxs[1] * v->maxs[1] + v->maxs[2] * v->maxs[2];
        const float r = std::sqrt(std::max(mins2, maxs2));
        for (int i = 0; i < 3; ++i) {
            v->absmin[i] = v->origin[i] - r;
            v->absmax[i] = v->origin[i] + r;
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            v->absmin[i] = v->origin[i] + v->mins[i];
            v->absmax[i] = v->origin[i] + v->maxs[i];
        }
    }
    if (PR_FloatToInt(v->flags) & FL_ITEM) {
        // Items are touched a little beyond their box.
        v->absmin[0] -= 15;
        v->absmin[1] -= 15;
        v->absmax[0] += 15;
        v->absmax[1] += 15;
    }

    ent->num_leafs = 0;
    if (v->modelindex && server_level.worldmodel && server_level.worldmodel->nodes)
        SV_FindTouchedLeafs(ent, server_level.worldmodel->nodes, server_level.worldmodel);

    if (v->solid == SOLID_NOT || num_area_nodes == 0) return;

    AreaNode* node = area_nodes;
    while (node->axis != -1) {
        if (v->absmin[node->axis] > node->dist) node = node->children[0];
        else if (v->absmax[node->axis] < node->dist) node = node->children[1];
        else break;
    }
    COM_RingInsertBefore(&ent->area, v->solid == SOLID_TRIGGER ? &node->trigger_edicts : &node->solid_edicts);
    if (v->solid != SOLID_TRIGGER) GridInsert(ent, static_cast<int>(node - area_nodes));

    if (touch_triggers) SV_TouchLinks(ent, area_nodes, ent->frees);
}

int SV_HullPointContents(const Hull* hull, int num, const Vec3 point)
{
    if (num == hull->firstclipnode)
        if (const WalkCopy* copy = WalkCopyOf(hull)) return PointContentsAt(CopyNodes(hull, copy), point);
    return PointContentsFrom(HullNodes{hull}, num, point);
}

void SV_SetWideRuns(bool on)
{
#if defined(WORLD_WIDE_RUNS)
    wide_runs = on && __builtin_cpu_supports("avx2");
#else
    (void)on;
#endif
}

int SV_WorldPointContents(const Vec3 point)
{
    const Model* world = server_level.worldmodel;
    if (!world || !world->hulls[0].clipnodes) return CONTENTS_EMPTY;
    return SV_HullPointContents(&world->hulls[0], 0, point);
}

bool SV_RecursiveHullCheck(const Hull* hull, int num, float p1f, float p2f, const Vec3 p1, const Vec3 p2,
                           TraceResult* trace)
{
    if (num == hull->firstclipnode)
        if (const WalkCopy* copy = WalkCopyOf(hull)) {
            int depth;
#if defined(WORLD_WIDE_RUNS)
            if (wide_runs) {
                const WideCopyNodes nodes(hull, copy);
                const int entry = nodes.Entry(p1, p2, &depth);
                return WideHullWalk(nodes, entry, depth, p1f, p2f, p1, p2, trace);
            }
#endif
            const CopyNodes nodes(hull, copy);
            const int entry = nodes.Entry(p1, p2, &depth);
            return HullWalk(nodes, entry, depth, p1f, p2f, p1, p2, trace);
        }
    if (hull == &box_hull && num == 0 && BoxWalkable(p1f, p2f, p1, p2)) return BoxHullWalk(p1f, p2f, p1, p2, trace);
    return HullWalk(HullNodes{hull}, num, 0, p1f, p2f, p1, p2, trace);
}

int SV_ModelIndexFromFloat(float value)
{
    if (!(value >= 0 && value < MAX_MODELS)) return -1;
    const int index = static_cast<int>(value);
    return static_cast<float>(index) == value ? index : -1;
}

const Hull* SV_HullForEntity(Edict* ent, const Vec3 mins, const Vec3 maxs, float* offset)
{
    EntityFields* v = ent->v;
    if (v->solid == SOLID_BSP) {
        if (v->movetype != MOVETYPE_PUSH) System_Error("SOLID_BSP with a non bsp model");
        const int index = SV_ModelIndexFromFloat(v->modelindex);
        const Model* model = index >= 0 ? server_level.models[index] : nullptr;
        // A file of the wrong version is entered as a brush record without hulls: no model to clip against.
        if (!model || model->type != mod_brush || model->numvertexes == -1)
            System_Error("MOVETYPE_PUSH with a non bsp model");

        const float size = maxs[0] - mins[0];
        const Hull* hull;
        if (size < 3) hull = &model->hulls[0];
        else if (size > 32) hull = &model->hulls[2];
        else if (maxs[2] - mins[2] >= 33) hull = &model->hulls[1];
        else hull = &model->hulls[3];
        for (int i = 0; i < 3; ++i) offset[i] = hull->clip_mins[i] - mins[i] + v->origin[i];
        return hull;
    }
    memcpy(offset, v->origin, sizeof(Vec3));
    return EntityBoxHull(v, mins, maxs);
}

namespace {

// An entity whose place is not a number lies nowhere, even while the box it was linked by is
// still a number (the program wrote its origin or size without linking it again): a move
// meets nothing of it, where the walk in its frame would hand that NaN to the end of the move.
bool PlacedNowhere(const Vec3 offset)
{
    return !std::isfinite(offset[0]) || !std::isfinite(offset[1]) || !std::isfinite(offset[2]);
}

void MeetNothing(TraceResult* trace)
{
    trace->allsolid = 0;
    trace->inopen = 1;
}

}  // namespace

TraceResult SV_ClipMoveToEntity(Edict* ent, const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end)
{
    TraceResult trace = {};
    trace.fraction = 1;
    trace.allsolid = 1;
    memcpy(trace.endpos, end, sizeof(Vec3));

    EntityFields* v = ent->v;
    if (v->solid != SOLID_BSP) {
        // Most entities met are boxes: their box hull is walked here at once, as the hull
        // SV_HullForEntity gives and SV_RecursiveHullCheck's walk of it would, without the
        // steps that only brush models need.
        EntityBoxHull(v, mins, maxs);
        Vec3 offset, start_l, end_l;
        for (int i = 0; i < 3; ++i) {
            offset[i] = v->origin[i];
            start_l[i] = start[i] - offset[i];
            end_l[i] = end[i] - offset[i];
        }
        if (PlacedNowhere(offset)) {
            MeetNothing(&trace);
            return trace;
        }
        if (BoxWalkable(0, 1, start_l, end_l)) BoxHullWalk(0, 1, start_l, end_l, &trace);
        else HullWalk(HullNodes{&box_hull}, 0, 0, 0, 1, start_l, end_l, &trace);
        if (trace.fraction != 1)
            for (int i = 0; i < 3; ++i) trace.endpos[i] += offset[i];
        if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;
        return trace;
    }

    Vec3 offset;
    const Hull* hull = SV_HullForEntity(ent, mins, maxs, offset);
    if (PlacedNowhere(offset)) {
        MeetNothing(&trace);
        return trace;
    }
    Vec3 start_l, end_l;
    for (int i = 0; i < 3; ++i) {
        start_l[i] = start[i] - offset[i];
        end_l[i] = end[i] - offset[i];
    }

    const bool rotated = v->angles[0] || v->angles[1] || v->angles[2];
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

    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start_l, end_l, &trace);

    // Angles that are not numbers give no frame: the walk in it could place neither end and
    // stopped at the start, which is where the move stays in the world's frame too.
    bool frame_lost = false;
    if (rotated && trace.fraction != 1) {
        const Vec3 back = {-v->angles[0], -v->angles[1], -v->angles[2]};
        Vec3 forward, right, up;
        Math_AnglesToVectors(back, forward, right, up);
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(forward[i]) || !std::isfinite(right[i]) || !std::isfinite(up[i])) frame_lost = true;
        if (!frame_lost) {
            rotate(trace.plane.normal, forward, right, up);
            rotate(trace.endpos, forward, right, up);
        }
    }
    if (frame_lost) {
        memcpy(trace.endpos, start, sizeof(Vec3));
    } else if (trace.fraction != 1) {
        for (int i = 0; i < 3; ++i) trace.endpos[i] += offset[i];
    }
    if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;
    return trace;
}

TraceResult SV_TraceMove(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type,
                         Edict* passedict)
{
    const TraceResult world = SV_ClipMoveToEntity(WorldEdict(), start, mins, maxs, end);
    // With no edict linked solid there is nothing more to clip against (every one of the area
    // tree's solid lists is entered in the grid): the move's bounds are not made at all.
    if (num_area_nodes <= 0 || world.allsolid || grid_count == 0) return world;
    // Every field is set below: a cleared copy first would cost a block store each trace.
    MoveClip clip;
    clip.trace = world;
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.type = type;
    clip.passedict = passedict;
    for (int i = 0; i < 3; ++i) {
        if (type == MOVE_MISSILE) {
            clip.mins2[i] = mins[i] - 15;
            clip.maxs2[i] = maxs[i] + 15;
        } else {
            clip.mins2[i] = mins[i];
            clip.maxs2[i] = maxs[i];
        }
        clip.boxmins[i] = std::min(start[i], end[i]) + clip.mins2[i] - 1;
        clip.boxmaxs[i] = std::max(start[i], end[i]) + clip.maxs2[i] + 1;
    }
    SV_ClipToGrid(&clip);
    return clip.trace;
}

Edict* SV_TestEntityPosition(Edict* ent)
{
    const TraceResult trace = SV_TraceMove(ent->v->origin, ent->v->mins, ent->v->maxs, ent->v->origin, MOVE_NORMAL, ent);
    return trace.startsolid ? WorldEdict() : nullptr;
}
