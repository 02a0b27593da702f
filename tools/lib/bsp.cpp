/*
 * Turns a MapDesc, a room with axis-aligned boxes in it, into a BSP map, and writes, reads,
 * lengthens and queries such maps. The Map_ helpers fill the description; Bsp_Build gives it to a
 * MapBuilder, which cuts space into grid cells along the box sides, splits the grid into trees,
 * and derives faces, edges, light and visibility from them. The world is built first, because its
 * leaf numbers and head node are counted from the start of shared arrays. Bsp_Write and Bsp_Read
 * share one record layout, so a change to one needs the same change in the other.
 */
#include "tools/lib/bsp.h"

#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>

namespace gen {

// Hulls are numbered from 1 here, so the table index is hull - 1. Hull 0 and numbers out of range
// give a box of no size, which is a point. A version other than 30 takes the version-29 table,
// whose third box equals its first.
HullBox Bsp_HullBox(int version, int hull)
{
    static const HullBox v29[3] = {
        {{-16, -16, -24}, {16, 16, 32}}, {{-32, -32, -24}, {32, 32, 64}}, {{-16, -16, -24}, {16, 16, 32}}};
    static const HullBox v30[3] = {
        {{-16, -16, -36}, {16, 16, 36}}, {{-32, -32, -32}, {32, 32, 32}}, {{-16, -16, -18}, {16, 16, 18}}};
    if (hull < 1 || hull > 3)
        return {{0, 0, 0}, {0, 0, 0}};
    return version == 30 ? v30[hull - 1] : v29[hull - 1];
}

// ---- map descriptions ----

MapDesc Map_BoxRoom(float width, float depth, float height, int version, const std::vector<std::string>& textures)
{
    MapDesc s;
    s.version = version;
    // The room is centred on the origin in x and y, but its floor lies at z 0: a width of 512 runs
    // from -256 to 256, a height of 256 from 0 to 256. Texture names come in the order wall,
    // floor, ceiling, and a missing one keeps the default of MapDesc.
    s.room_mins = {-width / 2, -depth / 2, 0};
    s.room_maxs = {width / 2, depth / 2, height};
    if (textures.size() > 0)
        s.wall_texture = textures[0];
    if (textures.size() > 1)
        s.floor_texture = textures[1];
    if (textures.size() > 2)
        s.ceiling_texture = textures[2];
    return s;
}

// The order of calls matters: where boxes overlap, the one added last decides the contents and the
// texture.
void Map_AddBox(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& texture, int contents)
{
    desc.boxes.push_back({mins, maxs, contents, texture});
}

// Carves empty space out of what was added before it, and may reach past the room into the solid
// outside. The walls it exposes there take the room's own textures, because the background has no
// box as its source.
void Map_AddOpen(MapDesc& desc, Vec3 mins, Vec3 maxs)
{
    desc.boxes.push_back({mins, maxs, kContentsEmpty, ""});
}

// The height is measured from the room's floor, not from z 0, so a step stays on the floor when
// room_mins is changed.
void Map_AddStep(MapDesc& desc, float x0, float y0, float x1, float y1, float height, const std::string& texture)
{
    Map_AddBox(desc, {x0, y0, desc.room_mins[2]}, {x1, y1, desc.room_mins[2] + height}, texture);
}

void Map_AddLiquid(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& texture, int contents)
{
    Map_AddBox(desc, mins, maxs, texture, contents);
}

// The number returned counts from 1, since model 0 is the world. It is the n of the "*n" that an
// entity uses to name its model, so brush models must not be reordered afterwards.
int Map_AddBrushModel(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& texture)
{
    desc.brush_models.push_back({{{mins, maxs, kContentsSolid, texture}}});
    return static_cast<int>(desc.brush_models.size());
}

// Adds the model first, because its number goes into the "model" key. The caller's keys follow
// classname and model and are not checked against them, so a key given twice appears twice in the
// entity text.
int Map_AddBrushEntity(MapDesc& desc, const std::string& classname, Vec3 mins, Vec3 maxs, const std::string& texture,
                       const std::vector<MapKey>& keys)
{
    int n = Map_AddBrushModel(desc, mins, maxs, texture);
    MapEntity e;
    e.keys.push_back({"classname", classname});
    std::string model = "*";
    model += std::to_string(n);
    e.keys.push_back({"model", model});
    e.keys.insert(e.keys.end(), keys.begin(), keys.end());
    desc.entities.push_back(e);
    return n;
}

int Map_AddDoor(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::vector<MapKey>& keys)
{
    return Map_AddBrushEntity(desc, "func_door", mins, maxs, "door", keys);
}

int Map_AddPlatform(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::vector<MapKey>& keys)
{
    return Map_AddBrushEntity(desc, "func_plat", mins, maxs, "plat", keys);
}

int Map_AddTrigger(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& classname, const std::vector<MapKey>& keys)
{
    return Map_AddBrushEntity(desc, classname, mins, maxs, "trigger", keys);
}

// Whole numbers go through %d because %g keeps six significant digits: 1234567 would come out as
// 1.23457e+06. The limit of 1e9 keeps the cast inside the range of int.
static std::string Number(float v)
{
    char buf[32];
    if (v == std::floor(v) && std::fabs(v) < 1e9f)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    else
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

void Map_AddEntity(MapDesc& desc, const std::string& classname, Vec3 origin, const std::vector<MapKey>& keys)
{
    MapEntity e;
    e.keys.push_back({"classname", classname});
    e.keys.push_back({"origin", Number(origin[0]) + " " + Number(origin[1]) + " " + Number(origin[2])});
    e.keys.insert(e.keys.end(), keys.begin(), keys.end());
    desc.entities.push_back(e);
}

// Worldspawn is written first, ahead of the entities, which keep the order in which they were
// added. Its class name comes from here, so desc.worldspawn holds just the further keys.
std::string Map_EntityText(const MapDesc& desc)
{
    std::string t = "{\n\"classname\" \"worldspawn\"\n";
    for (const MapKey& k : desc.worldspawn)
        t += "\"" + k.key + "\" \"" + k.value + "\"\n";
    t += "}\n";
    for (const MapEntity& e : desc.entities) {
        t += "{\n";
        for (const MapKey& k : e.keys)
            t += "\"" + k.key + "\" \"" + k.value + "\"\n";
        t += "}\n";
    }
    return t;
}

// ---- the builder ----

namespace {

// Bounds the outermost grid cells, which have no coordinate on their outer side.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Region {
    double mins[3], maxs[3];
    int contents;
    int source;  // index into the texture names of the scene, or -1 for the background
};

// Space as a background contents with boxes over it (a later box wins).
struct Scene {
    // The contents of space that no region covers: solid for the world, empty for a brush model.
    int background;
    std::vector<Region> regions;
    // Indexed by Region::source, not by the region's own position: the world's first region is the
    // room, which has no entry here, so the two numberings differ by one.
    std::vector<std::string> region_textures;
};

// Space cut at each region side. An axis with m different coordinates has m + 1 cells, the first
// and last of them without end. A single box from 0 to 64 gives the coordinates 0 and 64 and three
// cells: below 0, 0 to 64, and above 64.
struct Grid {
    std::vector<double> c[3];
    int n[3] = {1, 1, 1};
    std::vector<int> contents, source;

    double lo(int a, int i) const { return i == 0 ? -kInf : c[a][i - 1]; }
    double hi(int a, int i) const { return i == static_cast<int>(c[a].size()) ? kInf : c[a][i]; }
    // A point strictly inside cell i, used to ask what fills the cell. The endless outer cells
    // answer with a point one unit beyond the last coordinate, so coordinates 0 and 64 give -1, 32
    // and 65. An axis without coordinates is one cell, and 0 will do.
    double mid(int a, int i) const
    {
        const std::vector<double>& v = c[a];
        if (v.empty())
            return 0;
        if (i == 0)
            return v.front() - 1;
        if (i == static_cast<int>(v.size()))
            return v.back() + 1;
        return (v[i - 1] + v[i]) / 2;
    }
    // x runs fastest, then y, then z. Contents and source share this numbering.
    std::size_t index(int i, int j, int k) const { return (static_cast<std::size_t>(k) * n[1] + j) * n[0] + i; }

    // Counts of each contents value over boxes of cells, so a region's uniformity is one look-up.
    std::map<int, std::vector<int>> prefix;
    // The table has one more entry than cells on each axis. The entries with an index of 0 stay
    // zero, so the sums need no test at the border.
    std::size_t pindex(int i, int j, int k) const
    {
        return (static_cast<std::size_t>(k) * (n[1] + 1) + j) * (n[0] + 1) + i;
    }
    // Entry (i, j, k) counts the cells below i, j and k that hold the value. It is built from its
    // already finished neighbours by adding the three single steps back, taking off the three
    // double ones and adding the triple one. It reads contents, so it must run again if they
    // change.
    void build_prefix()
    {
        for (int c : contents)
            prefix.emplace(c, std::vector<int>());
        for (auto& [value, p] : prefix) {
            p.assign(static_cast<std::size_t>(n[0] + 1) * (n[1] + 1) * (n[2] + 1), 0);
            for (int k = 1; k <= n[2]; ++k)
                for (int j = 1; j <= n[1]; ++j)
                    for (int i = 1; i <= n[0]; ++i)
                        p[pindex(i, j, k)] = (contents[index(i - 1, j - 1, k - 1)] == value) + p[pindex(i - 1, j, k)] +
                                             p[pindex(i, j - 1, k)] + p[pindex(i, j, k - 1)] - p[pindex(i - 1, j - 1, k)] -
                                             p[pindex(i - 1, j, k - 1)] - p[pindex(i, j - 1, k - 1)] +
                                             p[pindex(i - 1, j - 1, k - 1)];
        }
    }
    // Counts over the half-open range from lo up to, but not including, hi, with eight look-ups
    // whatever the size. The value must occur somewhere in the grid, otherwise at() throws;
    // uniform() keeps to this by asking for a value it has just read from a cell.
    long count(int value, const int lo[3], const int hi[3]) const
    {
        const std::vector<int>& p = prefix.at(value);
        return static_cast<long>(p[pindex(hi[0], hi[1], hi[2])]) - p[pindex(lo[0], hi[1], hi[2])] -
               p[pindex(hi[0], lo[1], hi[2])] - p[pindex(hi[0], hi[1], lo[2])] + p[pindex(lo[0], lo[1], hi[2])] +
               p[pindex(lo[0], hi[1], lo[2])] + p[pindex(hi[0], lo[1], lo[2])] - p[pindex(lo[0], lo[1], lo[2])];
    }
};

Grid MakeGrid(const Scene& scene)
{
    Grid g;
    for (int a = 0; a < 3; ++a) {
        std::vector<double>& v = g.c[a];
        for (const Region& r : scene.regions) {
            v.push_back(r.mins[a]);
            v.push_back(r.maxs[a]);
        }
        std::sort(v.begin(), v.end());
        // Sides that share a coordinate must give one cut. A repeated coordinate would make a cell
        // of no width, whose middle lies on a side and so inside no region.
        v.erase(std::unique(v.begin(), v.end()), v.end());
        g.n[a] = static_cast<int>(v.size()) + 1;
    }
    g.contents.assign(static_cast<std::size_t>(g.n[0]) * g.n[1] * g.n[2], scene.background);
    g.source.assign(g.contents.size(), -1);
    for (int k = 0; k < g.n[2]; ++k)
        for (int j = 0; j < g.n[1]; ++j)
            for (int i = 0; i < g.n[0]; ++i) {
                // One point decides for the whole cell, because no region side passes through the
                // inside of a cell.
                double p[3] = {g.mid(0, i), g.mid(1, j), g.mid(2, k)};
                // There is no early exit: the loop goes through all regions so that the last one
                // holding the point wins.
                for (std::size_t r = 0; r < scene.regions.size(); ++r) {
                    const Region& reg = scene.regions[r];
                    bool inside = true;
                    for (int a = 0; a < 3; ++a)
                        inside = inside && p[a] > reg.mins[a] && p[a] < reg.maxs[a];
                    if (inside) {
                        g.contents[g.index(i, j, k)] = reg.contents;
                        g.source[g.index(i, j, k)] = reg.source;
                    }
                }
            }
    // Has to come after the cells are filled, as the counts are taken from them.
    g.build_prefix();
    return g;
}

// child[0] is the side at or above dist, child[1] the side below. A child of -1 means terminal 0
// and -3 means terminal 2, which leaves 0 and up for nodes.
struct TreeNode {
    int axis;
    double dist;
    int child[2];  // local node, or -1 - terminal
};

// A block of cells with the same contents, where a branch of the tree ends. lo is included and hi
// is not.
struct Terminal {
    int contents;
    int lo[3], hi[3];
};

struct Tree {
    std::vector<TreeNode> nodes;
    std::vector<Terminal> terminals;
    int root = 0;  // local node, or -1 - terminal
};

// Splits a grid into a tree until each end holds one kind of contents. The grid is held by
// reference and must outlive the builder, and build() moves the tree out, so a builder serves for
// one call.
class TreeBuilder {
public:
    explicit TreeBuilder(const Grid& g) : g_(g) {}

    Tree build()
    {
        int lo[3] = {0, 0, 0}, hi[3] = {g_.n[0], g_.n[1], g_.n[2]};
        tree_.root = node(lo, hi);
        return std::move(tree_);
    }

private:
    // Takes the contents of the first cell and compares their count with the size of the block.
    // The contents are set even when the answer is false, but then describe that one cell only.
    bool uniform(const int lo[3], const int hi[3], int& contents) const
    {
        contents = g_.contents[g_.index(lo[0], lo[1], lo[2])];
        return g_.count(contents, lo, hi) == cells(lo, hi);
    }

    static long cells(const int lo[3], const int hi[3])
    {
        return static_cast<long>(hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    }

    // Returns a node number, or a terminal as -1 - index. A mixed block has at least two cells, so
    // there is a place to split it, and each split leaves both sides at least one cell, which ends
    // the recursion.
    int node(const int lo[3], const int hi[3])
    {
        int contents;
        if (uniform(lo, hi, contents)) {
            Terminal t{contents, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
            tree_.terminals.push_back(t);
            return -1 - static_cast<int>(tree_.terminals.size() - 1);
        }
        // Prefer the split that leaves the fewest mixed sides, then the fewest mixed cells;
        // the first such (x, y, z, then lowest coordinate) wins.
        int best_axis = -1, best_s = 0;
        long best_score = 0;
        for (int a = 0; a < 3; ++a)
            for (int s = lo[a] + 1; s < hi[a]; ++s) {
                int blo[3] = {lo[0], lo[1], lo[2]}, bhi[3] = {hi[0], hi[1], hi[2]};
                int flo[3] = {lo[0], lo[1], lo[2]}, fhi[3] = {hi[0], hi[1], hi[2]};
                // Cell s becomes the first of the front side: the back covers lo up to s, the
                // front s up to hi.
                bhi[a] = s;
                flo[a] = s;
                int dummy;
                bool bu = uniform(blo, bhi, dummy), fu = uniform(flo, fhi, dummy);
                // The factor of a million puts the number of mixed sides ahead of the number of
                // mixed cells. One uniform side beside a mixed one of 12 cells scores 1000012,
                // which beats two mixed sides at over 2000000.
                long score = ((bu ? 0 : 1) + (fu ? 0 : 1)) * 1000000L + (bu ? 0 : cells(blo, bhi)) + (fu ? 0 : cells(flo, fhi));
                if (best_axis < 0 || score < best_score) {
                    best_axis = a;
                    best_s = s;
                    best_score = score;
                }
            }
        // The node takes its number before its children are built, so the root, when it is a node,
        // is number 0. The recursion can move the vector's storage, so the children are filled in
        // by index afterwards and not through a kept reference.
        int index = static_cast<int>(tree_.nodes.size());
        // Coordinate s - 1 is the lower side of cell s, where the two halves meet.
        tree_.nodes.push_back({best_axis, g_.c[best_axis][best_s - 1], {0, 0}});
        int flo[3] = {lo[0], lo[1], lo[2]}, bhi[3] = {hi[0], hi[1], hi[2]};
        flo[best_axis] = best_s;
        bhi[best_axis] = best_s;
        int front = node(flo, hi);
        int back = node(lo, bhi);
        tree_.nodes[index].child[0] = front;
        tree_.nodes[index].child[1] = back;
        return index;
    }

    const Grid& g_;
    Tree tree_;
};

// Follows a point down a tree; the path is the list of nodes visited.
int Descend(const Tree& t, const double p[3], std::vector<int>* path = nullptr)
{
    int n = t.root;
    while (n >= 0) {
        if (path)
            path->push_back(n);
        const TreeNode& node = t.nodes[n];
        // A point on the plane goes to the front, the same rule as in Bsp_PointLeaf and
        // Bsp_ClipContents.
        n = p[node.axis] >= node.dist ? node.child[0] : node.child[1];
    }
    return -1 - n;
}

// Returns the ends of the pieces, both outer ends included. From -300 to 300 gives -300, -256, 0,
// 256 and 300. A span of 256 or less comes back as just lo and hi, even when it crosses a multiple
// of 256.
std::vector<double> Cuts(double lo, double hi)
{
    std::vector<double> out = {lo};
    if (hi - lo > 256)
        for (double c = std::floor(lo / 256) * 256 + 256; c < hi; c += 256)
            if (c > lo)
                out.push_back(c);
    out.push_back(hi);
    return out;
}

// Faces with these textures get no light samples and the texinfo flag 1. The name alone decides,
// whatever the contents of the box.
bool IsSpecial(const std::string& texture)
{
    return !texture.empty() && (texture[0] == '*' || texture.compare(0, 3, "sky") == 0);
}

// Limits the value first, since converting a double outside the range of the type is undefined.
// The cast drops a fraction, so callers round outwards with floor or ceil beforehand.
std::int16_t ClampShort(double v)
{
    if (v < -32768)
        return -32768;
    if (v > 32767)
        return 32767;
    return static_cast<std::int16_t>(v);
}

// Holds the map while it grows. Planes, textures, vertices and edges are shared by all models,
// while each model's nodes, clip nodes and faces lie in one run. build() moves the map out, so a
// builder serves for one call, and the description must outlive it.
class MapBuilder {
public:
    explicit MapBuilder(const MapDesc& desc) : desc_(desc) {}

    BspMap build();

private:
    // What one model needs between the steps of build(): Hull0 fills the grid, the tree and
    // terminal_leaf, and Faces reads them.
    struct ModelWork {
        Scene scene0;
        double bounds_min[3], bounds_max[3];
        Grid grid;
        Tree tree;
        // Added to a local node number of the tree to get its number in the map.
        int node_base = 0;
        std::vector<int> terminal_leaf;  // hull-0 terminal -> leaf number
        int first_face = 0, face_count = 0;
        // Entry 0 is a number in the map's nodes, entries 1 to 3 are numbers in its clip nodes.
        int head[4] = {0, 0, 0, 0};
        // Counts the leaves this model added to the map. The shared solid leaf 0 is not among
        // them.
        int leaf_count = 0;
    };

    // A rectangle before it becomes a BspFace. The node, side, texture and leaf must agree for two
    // of them to be joined.
    struct FaceWork {
        int node;      // global node
        int axis;
        double dist;
        bool facing_positive;
        double u[2], v[2];  // the rectangle on the other two axes (in axis order)
        std::string texture;
        int leaf;
    };

    // Returns the number of an axis plane, adding it on first use. Normals point along the
    // positive axis, so a face looking the other way uses the same plane with side 1. Distances
    // are compared exactly, which works because they are copied from the grid's coordinates and
    // not computed anew.
    int plane(int axis, double dist)
    {
        auto key = std::make_pair(axis, dist);
        auto it = planes_.find(key);
        if (it != planes_.end())
            return it->second;
        BspPlane p{{0, 0, 0}, static_cast<float>(dist), axis};
        p.normal[axis] = 1;
        map_.planes.push_back(p);
        int index = static_cast<int>(map_.planes.size() - 1);
        planes_[key] = index;
        return index;
    }

    // Finds a texture by its exact name, or adds one with default size and pixels on first use.
    // build() puts the described textures in first, so they keep their numbers and are not
    // replaced by defaults.
    int texture(const std::string& name)
    {
        for (std::size_t i = 0; i < map_.textures.size(); ++i)
            if (map_.textures[i].name == name)
                return static_cast<int>(i);
        map_.textures.push_back(MakeTexture(name, nullptr));
        return static_cast<int>(map_.textures.size() - 1);
    }

    BspTexture MakeTexture(const std::string& name, const MapTextureDef* def) const
    {
        BspTexture t;
        t.name = name;
        bool sky = name.compare(0, 3, "sky") == 0;
        t.width = def ? def->width : sky ? 256 : 64;
        t.height = def ? def->height : sky ? 128 : 64;
        t.with_pixels = def ? def->with_pixels : true;
        // The name chooses the pattern, so a texture looks the same in each build. For "ab" the
        // seed is 97 * 31 + 98 = 3105, and 3105 % 97 = 1. The arithmetic is unsigned so that long
        // names may wrap.
        unsigned seed = 0;
        for (char c : name)
            seed = seed * 31u + static_cast<unsigned char>(c);
        // Given pixels win over the pattern. Without given pixels and with with_pixels off, the
        // indices stay empty.
        if (def && !def->indices.empty())
            t.indices = def->indices;
        else if (t.with_pixels)
            t.indices = Picture_Pattern(t.width, t.height, static_cast<int>(seed % 97), def && def->fullbright);
        return t;
    }

    void HullTree(const std::vector<Region>& regions, bool world, int hull, ModelWork& m);
    static std::vector<FaceWork> MergeFaces(std::vector<FaceWork> faces);
    void Hull0(ModelWork& m, bool world);
    void Faces(ModelWork& m, bool world, std::vector<FaceWork>& out);

    const MapDesc& desc_;
    BspMap map_;
    // Finds a plane's number from its axis and distance; it must stay in step with map_.planes.
    std::map<std::pair<int, double>, int> planes_;
};

// Builds one clip hull from the regions of hull 0 and appends it to the map's clip nodes. Regions
// are copied in the loop, so the originals are still there for the next hull. Their order is kept,
// and with it the rule that a later box wins.
void MapBuilder::HullTree(const std::vector<Region>& regions, bool world, int hull, ModelWork& m)
{
    // A box's centre can go where the hull box fits: open space shrinks by the hull box and
    // solid grows by it. Sky stops movement like a wall; liquids do not.
    HullBox box = Bsp_HullBox(desc_.version, hull);
    Scene s;
    s.background = world ? kContentsSolid : kContentsEmpty;
    for (Region r : regions) {
        if (r.contents == kContentsEmpty) {
            for (int a = 0; a < 3; ++a) {
                // For version 29 and hull 1, a room from z 0 to 256 shrinks to 24 to 224: the box
                // reaches 24 below its centre and 32 above it.
                r.mins[a] -= box.mins[a];
                r.maxs[a] -= box.maxs[a];
            }
            // The space is too small for the hull box, so its centre fits nowhere in it. Kept with
            // its sides swapped, the region would still add needless cuts to the grid.
            if (r.mins[0] >= r.maxs[0] || r.mins[1] >= r.maxs[1] || r.mins[2] >= r.maxs[2])
                continue;
        } else if (r.contents == kContentsSolid || r.contents == kContentsSky) {
            for (int a = 0; a < 3; ++a) {
                // The offsets change places against the empty case. With the same hull, a step
                // from z 0 to 16 grows to -32 to 40, the heights at which the box's centre would
                // make it touch the step.
                r.mins[a] -= box.maxs[a];
                r.maxs[a] -= box.mins[a];
            }
            r.contents = kContentsSolid;
        } else {
            // A liquid is left out altogether, so what lies under it in the region order shows
            // through.
            continue;
        }
        s.regions.push_back(r);
    }
    Grid g = MakeGrid(s);
    Tree t = TreeBuilder(g).build();
    int base = static_cast<int>(map_.clipnodes.size());
    // Clip nodes have no leaves: a branch ends in the contents value itself. These values are
    // below zero, which tells them from node numbers.
    auto child = [&](int c) { return c >= 0 ? base + c : t.terminals[-1 - c].contents; };
    if (t.root < 0) {
        // One region only: a single node whose two sides agree.
        int c = child(t.root);
        // Reached, for instance, when the room was too small for the hull and only solid is left.
        // The head must still be a node number, and as both sides agree the choice of plane makes
        // no difference.
        map_.clipnodes.push_back({plane(2, 0), {c, c}});
    } else {
        for (const TreeNode& n : t.nodes)
            map_.clipnodes.push_back({plane(n.axis, n.dist), {child(n.child[0]), child(n.child[1])}});
    }
    m.head[hull] = base;
}

// Builds the tree used for drawing: leaves for the terminals first, then the nodes, which refer to
// those leaf numbers. Nodes are appended in the order of the tree, so adding node_base turns a
// local number into a number in the map.
void MapBuilder::Hull0(ModelWork& m, bool world)
{
    m.grid = MakeGrid(m.scene0);
    m.tree = TreeBuilder(m.grid).build();
    m.node_base = static_cast<int>(map_.nodes.size());

    // The empty terminals of a brush model all share one leaf, which covers the bounds of the
    // whole model. In the world each non-solid terminal gets a leaf of its own.
    int shared_empty = -1;
    m.terminal_leaf.resize(m.tree.terminals.size());
    for (std::size_t i = 0; i < m.tree.terminals.size(); ++i) {
        const Terminal& t = m.tree.terminals[i];
        if (t.contents == kContentsSolid) {
            m.terminal_leaf[i] = 0;
            continue;
        }
        if (!world && shared_empty >= 0) {
            m.terminal_leaf[i] = shared_empty;
            continue;
        }
        BspLeaf leaf{};
        leaf.contents = t.contents;
        leaf.vis_offset = -1;
        for (int a = 0; a < 3; ++a) {
            // Cells at the edge of the grid have no end, so the model's bounds cut them off. t.hi
            // is not included in the block, so its last cell is t.hi - 1.
            double lo = world ? std::max(m.grid.lo(a, t.lo[a]), m.bounds_min[a]) : m.bounds_min[a];
            double hi = world ? std::min(m.grid.hi(a, t.hi[a] - 1), m.bounds_max[a]) : m.bounds_max[a];
            leaf.mins[a] = ClampShort(std::floor(lo));
            leaf.maxs[a] = ClampShort(std::ceil(hi));
        }
        map_.leaves.push_back(leaf);
        m.terminal_leaf[i] = static_cast<int>(map_.leaves.size() - 1);
        ++m.leaf_count;
        if (!world)
            shared_empty = m.terminal_leaf[i];
    }

    // Nodes point to a leaf as -1 - leaf, so -1 is the solid leaf 0. This number is not the
    // terminal's, which must first go through terminal_leaf.
    auto child = [&](int c) { return c >= 0 ? m.node_base + c : -1 - m.terminal_leaf[-1 - c]; };
    // Node bounds: the region each node covers, clipped to the model's bounds.
    std::vector<std::array<double, 6>> bounds(m.tree.nodes.size());
    // Passes the box down the tree: the front child starts at the plane and the back child ends
    // there. A number below zero is a terminal and has no node to note bounds for.
    std::function<void(int, std::array<double, 6>)> walk = [&](int n, std::array<double, 6> b) {
        if (n < 0)
            return;
        bounds[n] = b;
        const TreeNode& node = m.tree.nodes[n];
        std::array<double, 6> front = b, back = b;
        front[node.axis] = std::max(b[node.axis], node.dist);
        back[3 + node.axis] = std::min(b[3 + node.axis], node.dist);
        walk(node.child[0], front);
        walk(node.child[1], back);
    };
    walk(m.tree.root, {m.bounds_min[0], m.bounds_min[1], m.bounds_min[2], m.bounds_max[0], m.bounds_max[1], m.bounds_max[2]});
    // The tree is a lone terminal, as for a brush model without boxes. The model still needs a
    // head node, so one is made whose two children are the same leaf.
    if (m.tree.root < 0) {
        int c = child(m.tree.root);
        BspNode n{};
        n.plane = plane(2, 0);
        n.children[0] = n.children[1] = c;
        for (int a = 0; a < 3; ++a) {
            n.mins[a] = ClampShort(std::floor(m.bounds_min[a]));
            n.maxs[a] = ClampShort(std::ceil(m.bounds_max[a]));
        }
        map_.nodes.push_back(n);
    }
    for (std::size_t i = 0; i < m.tree.nodes.size(); ++i) {
        const TreeNode& tn = m.tree.nodes[i];
        BspNode n{};
        n.plane = plane(tn.axis, tn.dist);
        n.children[0] = child(tn.child[0]);
        n.children[1] = child(tn.child[1]);
        for (int a = 0; a < 3; ++a) {
            n.mins[a] = ClampShort(std::floor(bounds[i][a]));
            n.maxs[a] = ClampShort(std::ceil(bounds[i][3 + a]));
        }
        map_.nodes.push_back(n);
    }
    m.head[0] = m.node_base;
}

// Looks at each pair of neighbouring cells along each axis and puts a face where their contents
// differ, one for each side that is not solid. Water below air so gets two faces, one seen from
// above and one from below. Needs the tree and the leaves that Hull0 made.
void MapBuilder::Faces(ModelWork& m, bool world, std::vector<FaceWork>& out)
{
    const Grid& g = m.grid;
    for (int a = 0; a < 3; ++a) {
        // The other two axes in rising order: 1 and 2 for x, 0 and 2 for y, 0 and 1 for z. build()
        // derives them in the same way to place the corners.
        int b = a == 0 ? 1 : 0, d = a == 2 ? 1 : 2;
        for (int k = 0; k < g.n[2]; ++k)
            for (int j = 0; j < g.n[1]; ++j)
                for (int i = 0; i < g.n[0]; ++i) {
                    int cell[3] = {i, j, k};
                    if (cell[a] + 1 >= g.n[a])
                        continue;
                    int next[3] = {i, j, k};
                    ++next[a];
                    std::size_t lo_cell = g.index(cell[0], cell[1], cell[2]);
                    std::size_t hi_cell = g.index(next[0], next[1], next[2]);
                    int c_lo = g.contents[lo_cell], c_hi = g.contents[hi_cell];
                    if (c_lo == c_hi)
                        continue;
                    double p_lo[3] = {g.mid(0, cell[0]), g.mid(1, cell[1]), g.mid(2, cell[2])};
                    double p_hi[3] = {g.mid(0, next[0]), g.mid(1, next[1]), g.mid(2, next[2])};
                    std::vector<int> path_lo, path_hi;
                    // Both cell centres go down the tree. They end in different terminals, since
                    // their contents differ, so the last node the paths share is the one that
                    // parts them.
                    int t_lo = Descend(m.tree, p_lo, &path_lo), t_hi = Descend(m.tree, p_hi, &path_hi);
                    std::size_t common = 0;
                    while (common < path_lo.size() && common < path_hi.size() && path_lo[common] == path_hi[common])
                        ++common;
                    if (common == 0)
                        throw std::logic_error("face without a dividing node");
                    // The face is listed under this node, and the check below makes sure that the
                    // node's plane is the one the face lies on.
                    int split = path_lo[common - 1];
                    double dist = g.c[a][cell[a]];
                    if (m.tree.nodes[split].axis != a || m.tree.nodes[split].dist != dist)
                        throw std::logic_error("face off its node's plane");
                    double u[2] = {g.lo(b, cell[b]), g.hi(b, cell[b])};
                    double v[2] = {g.lo(d, cell[d]), g.hi(d, cell[d])};
                    // Contents can change only at the side of a region, and regions have finite
                    // sides, so endless faces are not expected here.
                    if (!std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(v[0]) || !std::isfinite(v[1]))
                        throw std::logic_error("face of infinite size");
                    // Picks the texture of the box that filled the cell. Background cells and the
                    // room itself have no box and use the room's textures: on the z axis a face
                    // looking up is a floor and one looking down a ceiling. A brush model's
                    // background has no texture.
                    auto tex_of = [&](std::size_t cell_index, bool facing_positive) -> std::string {
                        int src = g.source[cell_index];
                        if (src >= 0)
                            return m.scene0.region_textures[src];
                        if (!world)
                            return "";
                        if (a == 2)
                            return facing_positive ? desc_.floor_texture : desc_.ceiling_texture;
                        return desc_.wall_texture;
                    };
                    // A face looks into each non-solid side; its texture is that of what lies
                    // behind it, or of the liquid in front when only empty space lies behind.
                    for (int side = 0; side < 2; ++side) {
                        bool facing_positive = side == 0;  // looking into the high cell
                        int front = facing_positive ? c_hi : c_lo, behind = facing_positive ? c_lo : c_hi;
                        // Nobody looks out of solid, so no face is made on that side. Two solid
                        // boxes side by side never get this far, because their contents are equal.
                        if (front == kContentsSolid)
                            continue;
                        std::size_t behind_cell = facing_positive ? lo_cell : hi_cell;
                        std::size_t front_cell = facing_positive ? hi_cell : lo_cell;
                        // Inside a sky volume every face is sky, so no wall shows through it.
                        std::string tex = behind != kContentsEmpty && front != kContentsSky
                                              ? tex_of(behind_cell, facing_positive)
                                              : tex_of(front_cell, facing_positive);
                        if (tex.empty())
                            continue;
                        // The face belongs to the leaf it is seen from, which is the one on its
                        // front side.
                        int terminal = facing_positive ? t_hi : t_lo;
                        // Cut where the texture space crosses a multiple of 256, so that no lit
                        // face needs more than 18 light samples across; a face no more than 256
                        // across is left whole (its extent stays within 272).
                        std::vector<double> us = Cuts(u[0], u[1]), vs = Cuts(v[0], v[1]);
                        for (std::size_t iu = 0; iu + 1 < us.size(); ++iu)
                            for (std::size_t iv = 0; iv + 1 < vs.size(); ++iv)
                                out.push_back({m.node_base + split, a, dist, facing_positive, {us[iu], us[iu + 1]},
                                               {vs[iv], vs[iv + 1]}, tex, m.terminal_leaf[terminal]});
                    }
                }
    }
}

// Joins neighbouring faces of one node, side, texture and leaf into larger rectangles, first
// along u and then along v, as long as the result stays within the lightmap limit.
std::vector<MapBuilder::FaceWork> MapBuilder::MergeFaces(std::vector<FaceWork> faces)
{
    // Spans of 0 to 128 and 128 to 256 may join. Joining 0 to 256 with 256 to 320 would give 320
    // and is refused, which keeps the cuts made in Faces.
    auto fits = [](double lo, double hi) { return hi - lo <= 256 || std::floor(lo / 256) == std::ceil(hi / 256) - 1; };
    // Groups in the order they first appear, so the result does not depend on anything else.
    std::map<std::tuple<int, int, double, bool, std::string, int>, std::size_t> group_of;
    std::vector<std::vector<FaceWork>> groups;
    for (FaceWork& f : faces) {
        // The leaf is part of the key because a face is listed in one leaf only; joined across two
        // leaves, it would be missing from one of them.
        auto key = std::make_tuple(f.node, f.axis, f.dist, f.facing_positive, f.texture, f.leaf);
        auto it = group_of.find(key);
        if (it == group_of.end()) {
            it = group_of.emplace(key, groups.size()).first;
            groups.emplace_back();
        }
        groups[it->second].push_back(std::move(f));
    }
    std::vector<FaceWork> out;
    for (std::vector<FaceWork>& g : groups) {
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 joins along u (equal v ranges), pass 1 along v (equal u ranges).
            auto along = [pass](FaceWork& f) { return pass == 0 ? f.u : f.v; };
            auto across = [pass](FaceWork& f) { return pass == 0 ? f.v : f.u; };
            // Sorting by the range across and then by the start along puts pieces that can be
            // joined next to each other, so looking at the last joined one is enough. The second
            // pass needs its own order and sorts again.
            std::sort(g.begin(), g.end(), [&](FaceWork& x, FaceWork& y) {
                return std::make_tuple(across(x)[0], across(x)[1], along(x)[0]) <
                       std::make_tuple(across(y)[0], across(y)[1], along(y)[0]);
            });
            std::vector<FaceWork> joined;
            for (FaceWork& f : g) {
                if (!joined.empty()) {
                    FaceWork& last = joined.back();
                    // Joins only when the ranges across are equal and one piece ends exactly where
                    // the next begins, so the result is still a rectangle. The comparison can be
                    // exact, as both values come from the same grid coordinate or cut.
                    if (across(last)[0] == across(f)[0] && across(last)[1] == across(f)[1] &&
                        along(last)[1] == along(f)[0] && fits(along(last)[0], along(f)[1])) {
                        along(last)[1] = along(f)[1];
                        continue;
                    }
                }
                joined.push_back(std::move(f));
            }
            g = std::move(joined);
        }
        for (FaceWork& f : g)
            out.push_back(std::move(f));
    }
    return out;
}

// Bytes other than zero are copied, and a run of zeros becomes a 0 and its length: 5 0 0 0 1 turns
// into 5 0 3 1. Zeros at the end are written as well, so unpacking gives the full row.
// Bsp_LeafVisibility undoes this.
Bytes CompressRow(const Bytes& row)
{
    Bytes out;
    for (std::size_t i = 0; i < row.size();) {
        if (row[i]) {
            out.push_back(row[i++]);
            continue;
        }
        std::size_t run = 0;
        // The length must fit one byte, so 300 zeros become two runs, of 255 and 45.
        while (i < row.size() && row[i] == 0 && run < 255) {
            ++run;
            ++i;
        }
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(run));
    }
    return out;
}

// Runs in a fixed order: scenes, trees and faces of all models, then the records for faces with
// edges and light, then the face lists of the leaves, visibility and the models. Each step uses
// numbers given out by the one before. Throws std::logic_error when a checked limit is passed.
BspMap MapBuilder::build()
{
    map_.version = desc_.version;
    map_.entities = Map_EntityText(desc_);
    // Put in before any face asks for a texture, so that a name used on a box finds its
    // description and not a default.
    for (const MapTextureDef& def : desc_.textures)
        map_.textures.push_back(MakeTexture(def.name, &def));

    // Leaf 0: the shared solid outside.
    BspLeaf outside{};
    outside.contents = kContentsSolid;
    outside.vis_offset = -1;
    map_.leaves.push_back(outside);

    // Entry 0 is the world and entry i + 1 is brush model i, the order of the "*n" numbers.
    std::vector<ModelWork> models(1 + desc_.brush_models.size());
    // The world: solid all round, the room's inside empty, then its boxes.
    {
        ModelWork& w = models[0];
        w.scene0.background = kContentsSolid;
        Region room{};
        for (int a = 0; a < 3; ++a) {
            room.mins[a] = desc_.room_mins[a];
            room.maxs[a] = desc_.room_maxs[a];
            // The world's bounds reach 16 units past the room, so a room side at -256 gives -272.
            // Leaves and nodes at the edge are clipped to this.
            w.bounds_min[a] = desc_.room_mins[a] - 16;
            w.bounds_max[a] = desc_.room_maxs[a] + 16;
        }
        room.contents = kContentsEmpty;
        room.source = -1;
        w.scene0.regions.push_back(room);
        for (const MapBox& b : desc_.boxes) {
            Region r{};
            for (int a = 0; a < 3; ++a) {
                r.mins[a] = b.mins[a];
                r.maxs[a] = b.maxs[a];
            }
            r.contents = b.contents;
            r.source = static_cast<int>(w.scene0.region_textures.size());
            w.scene0.region_textures.push_back(b.texture);
            w.scene0.regions.push_back(r);
            // Boxes that are not solid can open space outside the room, so the bounds grow with
            // them. Solid ones cannot, as the outside is solid already.
            if (b.contents != kContentsSolid)
                for (int a = 0; a < 3; ++a) {
                    w.bounds_min[a] = std::min(w.bounds_min[a], static_cast<double>(b.mins[a]) - 16);
                    w.bounds_max[a] = std::max(w.bounds_max[a], static_cast<double>(b.maxs[a]) + 16);
                }
        }
    }
    for (std::size_t i = 0; i < desc_.brush_models.size(); ++i) {
        ModelWork& m = models[i + 1];
        m.scene0.background = kContentsEmpty;
        for (int a = 0; a < 3; ++a) {
            // Starts with the bounds inside out, so the first box sets both ends.
            m.bounds_min[a] = kInf;
            m.bounds_max[a] = -kInf;
        }
        for (const MapBox& b : desc_.brush_models[i].boxes) {
            Region r{};
            for (int a = 0; a < 3; ++a) {
                r.mins[a] = b.mins[a];
                r.maxs[a] = b.maxs[a];
                m.bounds_min[a] = std::min(m.bounds_min[a], r.mins[a]);
                m.bounds_max[a] = std::max(m.bounds_max[a], r.maxs[a]);
            }
            r.contents = kContentsSolid;
            r.source = static_cast<int>(m.scene0.region_textures.size());
            m.scene0.region_textures.push_back(b.texture);
            m.scene0.regions.push_back(r);
        }
        // Without boxes the bounds would remain infinite; a model of no size at the origin takes
        // their place.
        if (m.scene0.regions.empty())
            for (int a = 0; a < 3; ++a)
                m.bounds_min[a] = m.bounds_max[a] = 0;
    }

    // Trees: each model's hull 0, then its clip hulls 1 to 3.
    std::vector<FaceWork> faces;
    for (std::size_t i = 0; i < models.size(); ++i) {
        ModelWork& m = models[i];
        bool world = i == 0;
        // Must come before Faces, which reads the grid, the tree and the leaf numbers made here.
        Hull0(m, world);
        for (int hull = 1; hull <= 3; ++hull)
            HullTree(m.scene0.regions, world, hull, m);
        std::vector<FaceWork> mf;
        Faces(m, world, mf);
        mf = MergeFaces(std::move(mf));
        // A node names its faces by first number and count, so they must lie side by side. The
        // stable sort keeps the order within a node, so that the same description gives the same
        // map.
        std::stable_sort(mf.begin(), mf.end(), [](const FaceWork& x, const FaceWork& y) { return x.node < y.node; });
        m.first_face = static_cast<int>(faces.size());
        m.face_count = static_cast<int>(mf.size());
        faces.insert(faces.end(), mf.begin(), mf.end());
    }
    // Checked before the numbers are narrowed: nodes and clip nodes store children as signed
    // 16-bit values, where node numbers end at 32767, and face numbers are unsigned 16-bit.
    if (map_.nodes.size() > 32767 || map_.clipnodes.size() > 32767 || faces.size() > 65535 || map_.leaves.size() > 32767)
        throw std::logic_error("map too large for its fields");

    // Faces, their edges, texture infos and light.
    std::map<std::array<float, 3>, int> vertex_index;
    std::map<std::pair<int, int>, int> edge_index;
    std::map<std::tuple<int, int, int>, int> texinfo_index;
    map_.edges.push_back({0, 0});  // edge 0 cannot be used backwards, so it stays unused
    // Has one list for each leaf, so it can be made only now that the leaves of all models exist.
    std::vector<std::vector<int>> leaf_faces(map_.leaves.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const FaceWork& fw = faces[f];
        BspNode& node = map_.nodes[fw.node];
        // The first face seen for a node is its lowest number, as the faces were sorted by node.
        if (node.face_count == 0)
            node.first_face = static_cast<std::uint16_t>(f);
        ++node.face_count;

        int a = fw.axis, b = a == 0 ? 1 : 0, d = a == 2 ? 1 : 2;
        std::array<std::array<double, 3>, 4> corners;
        // Goes once round the rectangle, so that corners 0 and 2 are opposite; the normal and the
        // centre for the light styles rely on that.
        double uv[4][2] = {{fw.u[0], fw.v[0]}, {fw.u[1], fw.v[0]}, {fw.u[1], fw.v[1]}, {fw.u[0], fw.v[1]}};
        for (int c = 0; c < 4; ++c) {
            corners[c][a] = fw.dist;
            corners[c][b] = uv[c][0];
            corners[c][d] = uv[c][1];
        }
        // Clockwise seen from the front: the winding's normal points away from the viewer.
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = corners[1][k] - corners[0][k];
            e2[k] = corners[2][k] - corners[0][k];
        }
        // The part of the winding's normal along the face's axis. For a z face the corners run x
        // first and then y, which gives a positive value; a floor looks up, so its corners are
        // reversed, and a ceiling's stay as they are.
        double cross_a = e1[(a + 1) % 3] * e2[(a + 2) % 3] - e1[(a + 2) % 3] * e2[(a + 1) % 3];
        double facing = fw.facing_positive ? 1 : -1;
        if (cross_a * facing > 0)
            std::reverse(corners.begin(), corners.end());

        BspFace face{};
        face.plane = plane(a, fw.dist);
        face.side = fw.facing_positive ? 0 : 1;
        face.first_edge = static_cast<int>(map_.surfedges.size());
        face.edge_count = 4;
        int vi[4];
        for (int c = 0; c < 4; ++c) {
            // Corners with equal coordinates share one vertex, across faces and models, and this
            // is what lets neighbours share edges.
            std::array<float, 3> v = {static_cast<float>(corners[c][0]), static_cast<float>(corners[c][1]),
                                      static_cast<float>(corners[c][2])};
            auto it = vertex_index.find(v);
            if (it == vertex_index.end()) {
                map_.vertices.push_back(v);
                it = vertex_index.emplace(v, static_cast<int>(map_.vertices.size() - 1)).first;
            }
            vi[c] = it->second;
        }
        for (int c = 0; c < 4; ++c) {
            // If a neighbour has already made this edge the other way round, it is used with a
            // minus sign: edge 7 from a to b serves as -7 for b to a.
            int v0 = vi[c], v1 = vi[(c + 1) % 4];
            auto back = edge_index.find({v1, v0});
            if (back != edge_index.end()) {
                map_.surfedges.push_back(-back->second);
                continue;
            }
            auto fwd = edge_index.find({v0, v1});
            if (fwd == edge_index.end()) {
                map_.edges.push_back({static_cast<std::uint16_t>(v0), static_cast<std::uint16_t>(v1)});
                fwd = edge_index.emplace(std::make_pair(v0, v1), static_cast<int>(map_.edges.size() - 1)).first;
            }
            map_.surfedges.push_back(fwd->second);
        }
        if (map_.vertices.size() > 65535 || map_.edges.size() > 65535)
            throw std::logic_error("map too large for its fields");

        // Without textures each texinfo names texture 0, and build() clears the table at its end.
        // special still goes by the name in the description.
        int tex = desc_.no_textures ? 0 : texture(fw.texture);
        bool special = IsSpecial(fw.texture);
        // The texture vectors depend on the axis alone, so axis, texture and the special flag are
        // enough for faces to share a record.
        auto key = std::make_tuple(a, tex, special ? 1 : 0);
        auto ti = texinfo_index.find(key);
        if (ti == texinfo_index.end()) {
            BspTexinfo info{};
            // Axis-aligned texture axes: floors and ceilings s = x, t = -y; walls s along the
            // wall, t = -z.
            if (a == 2) {
                info.vecs[0][0] = 1;
                info.vecs[1][1] = -1;
            } else if (a == 0) {
                info.vecs[0][1] = 1;
                info.vecs[1][2] = -1;
            } else {
                info.vecs[0][0] = 1;
                info.vecs[1][2] = -1;
            }
            info.miptex = tex;
            info.flags = special ? 1 : 0;
            map_.texinfo.push_back(info);
            ti = texinfo_index.emplace(key, static_cast<int>(map_.texinfo.size() - 1)).first;
        }
        face.texinfo = ti->second;
        const BspTexinfo& info = map_.texinfo[face.texinfo];
        std::array<int, 2> extents{};
        for (int axis = 0; axis < 2; ++axis) {
            double lo = kInf, hi = -kInf;
            for (int c = 0; c < 4; ++c) {
                double s = corners[c][0] * info.vecs[axis][0] + corners[c][1] * info.vecs[axis][1] +
                           corners[c][2] * info.vecs[axis][2] + info.vecs[axis][3];
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
            // Light samples sit on a grid of 16 units in texture space, so the range is widened to
            // whole steps: 8 to 40 becomes 0 to 48, an extent of 48.
            int bmin = static_cast<int>(std::floor(lo / 16)), bmax = static_cast<int>(std::ceil(hi / 16));
            extents[axis] = (bmax - bmin) * 16;
        }
        map_.face_extents.push_back(extents);
        if (special) {
            // 255 marks an unused style slot. With all four unused and an offset of -1 the face
            // has no light.
            for (std::uint8_t& s : face.styles)
                s = 255;
            face.light_offset = -1;
        } else {
            // A face 256 across that is off the grid still fits: 8 to 264 widens to 0 to 272,
            // which makes 18 samples.
            if (extents[0] > 272 || extents[1] > 272)
                throw std::logic_error("face extents above the lightmap limit");
            face.styles[0] = 0;
            face.styles[1] = face.styles[2] = face.styles[3] = 255;
            // The first style whose box holds the centre of the face wins, with the borders
            // counted as inside. The others are not looked at, so their order in the description
            // matters.
            for (const MapLightStyle& ls : desc_.light_styles) {
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    double centre = (corners[0][k] + corners[2][k]) / 2;
                    inside = inside && centre >= ls.mins[k] && centre <= ls.maxs[k];
                }
                if (inside) {
                    face.styles[0] = static_cast<std::uint8_t>(ls.style);
                    break;
                }
            }
            // There is a sample at both ends of the range, hence the one extra: an extent of 48
            // has 4 samples.
            int sw = (extents[0] >> 4) + 1, th = (extents[1] >> 4) + 1;
            // Counts bytes, not samples, so it has to be read before this face's light is added.
            // Version 30 uses three bytes for a sample and version 29 one.
            face.light_offset = static_cast<int>(map_.lighting.size());
            for (int t = 0; t < th; ++t)
                for (int s = 0; s < sw; ++s) {
                    // Gives a diagonal pattern in place of flat light, so a swapped or shifted
                    // sample shows. With a light of 200 the values along a row are 200, 192, 184,
                    // 176 and then 200 again.
                    int level = std::clamp(desc_.light - ((s + t) & 3) * 8, 0, 255);
                    if (desc_.version == 30) {
                        for (int c = 0; c < 3; ++c)
                            map_.lighting.push_back(static_cast<std::uint8_t>(std::clamp(
                                static_cast<int>(level * desc_.lit_colour[c]), 0, 255)));
                    } else {
                        map_.lighting.push_back(static_cast<std::uint8_t>(level));
                    }
                }
        }
        map_.faces.push_back(face);
        leaf_faces[fw.leaf].push_back(static_cast<int>(f));
    }

    // The lists of the leaves are written one after another, so a first index and a count describe
    // each. Leaf 0 stays empty, since no face looks into solid.
    for (std::size_t l = 0; l < map_.leaves.size(); ++l) {
        map_.leaves[l].first_mark = static_cast<std::uint16_t>(map_.marksurfaces.size());
        map_.leaves[l].mark_count = static_cast<std::uint16_t>(leaf_faces[l].size());
        for (int f : leaf_faces[l])
            map_.marksurfaces.push_back(static_cast<std::uint16_t>(f));
    }

    // Visibility: one row per world leaf; equal rows are stored once.
    int world_leafs = models[0].leaf_count;
    if (!desc_.no_visibility && world_leafs > 0) {
        std::map<std::string, int> rows;
        for (int l = 1; l <= world_leafs; ++l) {
            Bytes row(static_cast<std::size_t>(world_leafs + 7) / 8, 0);
            // Without a sees function each leaf sees all others. Leaf m has bit m - 1, as leaf 0
            // has none: leaf 10 is bit 1 of byte 1.
            for (int m = 1; m <= world_leafs; ++m)
                if (!desc_.sees || desc_.sees(l, m))
                    row[(m - 1) >> 3] |= static_cast<std::uint8_t>(1 << ((m - 1) & 7));
            Bytes packed = CompressRow(row);
            // The packed bytes serve as the key, and zeros among them count because the string is
            // built from a range.
            std::string key(packed.begin(), packed.end());
            auto it = rows.find(key);
            if (it == rows.end()) {
                it = rows.emplace(key, static_cast<int>(map_.visibility.size())).first;
                map_.visibility.insert(map_.visibility.end(), packed.begin(), packed.end());
            }
            map_.leaves[l].vis_offset = it->second;
        }
    }

    for (std::size_t i = 0; i < models.size(); ++i) {
        const ModelWork& m = models[i];
        BspModel out{};
        for (int a = 0; a < 3; ++a) {
            out.mins[a] = static_cast<float>(m.bounds_min[a]);
            out.maxs[a] = static_cast<float>(m.bounds_max[a]);
        }
        for (int h = 0; h < 4; ++h)
            out.head[h] = m.head[h];
        out.vis_leafs = m.leaf_count;
        out.first_face = m.first_face;
        out.face_count = m.face_count;
        map_.models.push_back(out);
    }

    // Version 29 light has one byte for a sample, so the colour goes into separate data with three
    // bytes for each light byte, in the same order. A face's place in it follows from its light
    // offset times three.
    if (desc_.version == 29 && !map_.lighting.empty()) {
        ByteWriter lit;
        lit.text("BLIT");
        lit.u32(1);
        for (std::uint8_t v : map_.lighting)
            for (int c = 0; c < 3; ++c)
                lit.u8(static_cast<std::uint32_t>(std::clamp(static_cast<int>(v * desc_.lit_colour[c]), 0, 255)));
        map_.lit = lit.take();
    }
    // Left until now because the table is used while the faces are made. The texinfos keep their
    // texture number 0.
    if (desc_.no_textures)
        map_.textures.clear();
    return std::move(map_);
}

}  // namespace

// The description is only borrowed for the length of the call. A map too large for its fields ends
// in std::logic_error.
BspMap Bsp_Build(const MapDesc& desc) { return MapBuilder(desc).build(); }

// ---- writing and reading ----

Bytes Bsp_Write(const BspMap& m)
{
    ByteWriter w;
    w.i32(m.version);
    // Leaves room for the directory, an offset and a length for each lump. They are filled in as
    // the lumps are written.
    w.zeros(8 * kLumpCount);
    // Lump n has its offset at 4 + 8n and its length at 8 + 8n, counted from the start of the
    // file. The padding goes in before the offset is taken, so it belongs to no lump, and the
    // length is that of the data alone. As each entry is found by number, lumps may be written in
    // another order.
    auto lump = [&](int n, const Bytes& data) {
        w.align(4);
        w.patch_u32(4 + 8 * n, static_cast<std::uint32_t>(w.size()));
        w.patch_u32(8 + 8 * n, static_cast<std::uint32_t>(data.size()));
        w.bytes(data);
    };
    ByteWriter l;
    auto take = [&]() { return l.take(); };

    Bytes text(m.entities.begin(), m.entities.end());
    // The closing zero is part of the lump and counts in its length.
    text.push_back(0);
    lump(kLumpEntities, text);

    l = ByteWriter();
    for (const BspPlane& p : m.planes) {
        for (float v : p.normal)
            l.f32(v);
        l.f32(p.dist);
        l.i32(p.type);
    }
    lump(kLumpPlanes, take());

    l = ByteWriter();
    // The lump starts with the count and a table of offsets, which are measured from the start of
    // the lump and not of the file. They are patched in once each texture's place is known.
    // Without textures the lump is empty and has no count either.
    if (!m.textures.empty()) {
        l.i32(static_cast<std::int32_t>(m.textures.size()));
        l.zeros(4 * m.textures.size());
        const Bytes& pal = Palette_Default();
        for (std::size_t i = 0; i < m.textures.size(); ++i) {
            l.align(4);
            l.patch_u32(4 + 4 * i, static_cast<std::uint32_t>(l.size()));
            const BspTexture& t = m.textures[i];
            // Only version 30 textures with pixels of their own carry a palette.
            l.bytes(Miptex_Build(t.name, t.width, t.height, t.indices, t.with_pixels,
                                 m.version == 30 && t.with_pixels ? &pal : nullptr));
        }
    }
    lump(kLumpTextures, take());

    l = ByteWriter();
    for (const Vec3& v : m.vertices)
        for (float c : v)
            l.f32(c);
    lump(kLumpVertices, take());

    lump(kLumpVisibility, m.visibility);

    l = ByteWriter();
    for (const BspNode& n : m.nodes) {
        l.i32(n.plane);
        // Children are narrowed to 16 bits here, the reason why build() and the chain functions
        // limit the number of nodes.
        l.i16(n.children[0]);
        l.i16(n.children[1]);
        for (auto v : n.mins)
            l.i16(v);
        for (auto v : n.maxs)
            l.i16(v);
        l.u16(n.first_face);
        l.u16(n.face_count);
    }
    lump(kLumpNodes, take());

    l = ByteWriter();
    for (const BspTexinfo& t : m.texinfo) {
        for (const auto& vec : t.vecs)
            for (float v : vec)
                l.f32(v);
        l.i32(t.miptex);
        l.i32(t.flags);
    }
    lump(kLumpTexinfo, take());

    l = ByteWriter();
    for (const BspFace& f : m.faces) {
        l.i16(f.plane);
        l.i16(f.side);
        l.i32(f.first_edge);
        l.i16(f.edge_count);
        l.i16(f.texinfo);
        for (auto s : f.styles)
            l.u8(s);
        l.i32(f.light_offset);
    }
    lump(kLumpFaces, take());

    lump(kLumpLighting, m.lighting);

    l = ByteWriter();
    for (const BspClipNode& c : m.clipnodes) {
        l.i32(c.plane);
        l.i16(c.children[0]);
        l.i16(c.children[1]);
    }
    lump(kLumpClipNodes, take());

    l = ByteWriter();
    for (const BspLeaf& f : m.leaves) {
        l.i32(f.contents);
        l.i32(f.vis_offset);
        for (auto v : f.mins)
            l.i16(v);
        for (auto v : f.maxs)
            l.i16(v);
        l.u16(f.first_mark);
        l.u16(f.mark_count);
        for (auto a : f.ambient)
            l.u8(a);
    }
    lump(kLumpLeaves, take());

    l = ByteWriter();
    for (auto s : m.marksurfaces)
        l.u16(s);
    lump(kLumpMarkSurfaces, take());

    l = ByteWriter();
    for (const auto& e : m.edges) {
        l.u16(e[0]);
        l.u16(e[1]);
    }
    lump(kLumpEdges, take());

    l = ByteWriter();
    for (auto s : m.surfedges)
        l.i32(s);
    lump(kLumpSurfEdges, take());

    l = ByteWriter();
    for (const BspModel& md : m.models) {
        for (float v : md.mins)
            l.f32(v);
        for (float v : md.maxs)
            l.f32(v);
        for (float v : md.origin)
            l.f32(v);
        for (int h : md.head)
            l.i32(h);
        l.i32(md.vis_leafs);
        l.i32(md.first_face);
        l.i32(md.face_count);
    }
    lump(kLumpModels, take());
    return w.take();
}

std::uint32_t Bsp_LumpOffset(const Bytes& file, int lump) { return GetU32(file, 4 + 8 * lump); }
std::uint32_t Bsp_LumpLength(const Bytes& file, int lump) { return GetU32(file, 8 + 8 * lump); }

// Fills m from a file image and returns false with a reason when something does not fit. After a
// short header m is untouched; after a later failure it holds what was read so far. Lump ranges,
// record sizes and texture data are checked, while numbers that point from one lump into another
// are kept as read.
bool Bsp_Read(const Bytes& f, BspMap& m, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (f.size() < kBspHeaderSize)
        return fail("short header");
    m = BspMap();
    m.version = GetI32(f, 0);
    // Bytes in one record of each lump, by lump number. 1 stands for lumps without fixed records,
    // which any length fits. The sizes must match what Bsp_Write puts out.
    static const std::size_t record[kLumpCount] = {1, 20, 1, 12, 1, 24, 40, 20, 1, 8, 28, 2, 4, 4, 64};
    std::uint32_t ofs[kLumpCount], len[kLumpCount];
    for (int n = 0; n < kLumpCount; ++n) {
        ofs[n] = Bsp_LumpOffset(f, n);
        len[n] = Bsp_LumpLength(f, n);
        // Added in 64 bits, so that a large offset and length cannot wrap round to a small sum.
        if (static_cast<std::uint64_t>(ofs[n]) + len[n] > f.size())
            return fail("lump " + std::to_string(n) + " out of range");
        if (len[n] % record[n])
            return fail("lump " + std::to_string(n) + " not whole records");
    }
    auto count = [&](int n) { return len[n] / record[n]; };
    if (len[kLumpEntities])
        m.entities = GetString(f, ofs[kLumpEntities], len[kLumpEntities]);
    for (std::uint32_t i = 0; i < count(kLumpPlanes); ++i) {
        std::size_t p = ofs[kLumpPlanes] + 20 * i;
        m.planes.push_back({{GetF32(f, p), GetF32(f, p + 4), GetF32(f, p + 8)}, GetF32(f, p + 12), GetI32(f, p + 16)});
    }
    if (len[kLumpTextures] >= 4) {
        std::size_t base = ofs[kLumpTextures];
        std::int32_t n = GetI32(f, base);
        if (n < 0 || static_cast<std::uint64_t>(n) * 4 + 4 > len[kLumpTextures])
            return fail("texture count out of range");
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t o = GetI32(f, base + 4 + 4 * i);
            // A negative offset marks a missing texture. An empty entry takes its place, so the
            // textures after it keep the numbers the texinfos use.
            if (o < 0) {
                m.textures.push_back({"", 0, 0, false, {}});
                continue;
            }
            std::size_t t = base + o;
            // 40 bytes are the texture header: a name of 16, width and height, and four pixel
            // offsets. A first offset of 0 means the pixels are not in the map.
            if (static_cast<std::uint64_t>(o) + 40 > len[kLumpTextures])
                return fail("miptex out of range");
            BspTexture tex{GetString(f, t, 16), GetI32(f, t + 16), GetI32(f, t + 20), GetU32(f, t + 24) != 0, {}};
            if (tex.with_pixels) {
                // Only the full-size picture is read, not the smaller ones. The product is taken
                // in 64 bits, and the sizes are tested for below zero before it is relied on.
                std::uint64_t px = static_cast<std::uint64_t>(tex.width) * static_cast<std::uint32_t>(tex.height);
                std::uint32_t p0 = GetU32(f, t + 24);
                if (tex.width < 0 || tex.height < 0 || p0 + px > len[kLumpTextures] - static_cast<std::uint32_t>(o))
                    return fail("miptex pixels out of range");
                tex.indices.assign(f.begin() + static_cast<std::ptrdiff_t>(t + p0),
                                   f.begin() + static_cast<std::ptrdiff_t>(t + p0 + px));
            }
            m.textures.push_back(tex);
        }
    }
    for (std::uint32_t i = 0; i < count(kLumpVertices); ++i) {
        std::size_t p = ofs[kLumpVertices] + 12 * i;
        m.vertices.push_back({GetF32(f, p), GetF32(f, p + 4), GetF32(f, p + 8)});
    }
    m.visibility.assign(f.begin() + ofs[kLumpVisibility], f.begin() + ofs[kLumpVisibility] + len[kLumpVisibility]);
    for (std::uint32_t i = 0; i < count(kLumpNodes); ++i) {
        std::size_t p = ofs[kLumpNodes] + 24 * i;
        BspNode n{};
        n.plane = GetI32(f, p);
        // Read as signed, since a child below zero is a leaf and not a node.
        n.children[0] = GetI16(f, p + 4);
        n.children[1] = GetI16(f, p + 6);
        for (int a = 0; a < 3; ++a) {
            n.mins[a] = GetI16(f, p + 8 + 2 * a);
            n.maxs[a] = GetI16(f, p + 14 + 2 * a);
        }
        n.first_face = GetU16(f, p + 20);
        n.face_count = GetU16(f, p + 22);
        m.nodes.push_back(n);
    }
    for (std::uint32_t i = 0; i < count(kLumpTexinfo); ++i) {
        std::size_t p = ofs[kLumpTexinfo] + 40 * i;
        BspTexinfo t{};
        for (int k = 0; k < 8; ++k)
            t.vecs[k / 4][k % 4] = GetF32(f, p + 4 * k);
        t.miptex = GetI32(f, p + 32);
        t.flags = GetI32(f, p + 36);
        m.texinfo.push_back(t);
    }
    for (std::uint32_t i = 0; i < count(kLumpFaces); ++i) {
        std::size_t p = ofs[kLumpFaces] + 20 * i;
        BspFace face{};
        face.plane = GetI16(f, p);
        face.side = GetI16(f, p + 2);
        face.first_edge = GetI32(f, p + 4);
        face.edge_count = GetI16(f, p + 8);
        face.texinfo = GetI16(f, p + 10);
        for (int k = 0; k < 4; ++k)
            face.styles[k] = f[p + 12 + k];
        face.light_offset = GetI32(f, p + 16);
        m.faces.push_back(face);
    }
    m.lighting.assign(f.begin() + ofs[kLumpLighting], f.begin() + ofs[kLumpLighting] + len[kLumpLighting]);
    for (std::uint32_t i = 0; i < count(kLumpClipNodes); ++i) {
        std::size_t p = ofs[kLumpClipNodes] + 8 * i;
        m.clipnodes.push_back({GetI32(f, p), {GetI16(f, p + 4), GetI16(f, p + 6)}});
    }
    for (std::uint32_t i = 0; i < count(kLumpLeaves); ++i) {
        std::size_t p = ofs[kLumpLeaves] + 28 * i;
        BspLeaf l{};
        l.contents = GetI32(f, p);
        l.vis_offset = GetI32(f, p + 4);
        for (int a = 0; a < 3; ++a) {
            l.mins[a] = GetI16(f, p + 8 + 2 * a);
            l.maxs[a] = GetI16(f, p + 14 + 2 * a);
        }
        l.first_mark = GetU16(f, p + 20);
        l.mark_count = GetU16(f, p + 22);
        for (int k = 0; k < 4; ++k)
            l.ambient[k] = f[p + 24 + k];
        m.leaves.push_back(l);
    }
    for (std::uint32_t i = 0; i < count(kLumpMarkSurfaces); ++i)
        m.marksurfaces.push_back(GetU16(f, ofs[kLumpMarkSurfaces] + 2 * i));
    for (std::uint32_t i = 0; i < count(kLumpEdges); ++i)
        m.edges.push_back({GetU16(f, ofs[kLumpEdges] + 4 * i), GetU16(f, ofs[kLumpEdges] + 4 * i + 2)});
    for (std::uint32_t i = 0; i < count(kLumpSurfEdges); ++i)
        m.surfedges.push_back(GetI32(f, ofs[kLumpSurfEdges] + 4 * i));
    for (std::uint32_t i = 0; i < count(kLumpModels); ++i) {
        std::size_t p = ofs[kLumpModels] + 64 * i;
        BspModel md{};
        for (int a = 0; a < 3; ++a) {
            md.mins[a] = GetF32(f, p + 4 * a);
            md.maxs[a] = GetF32(f, p + 12 + 4 * a);
            md.origin[a] = GetF32(f, p + 24 + 4 * a);
        }
        for (int h = 0; h < 4; ++h)
            md.head[h] = GetI32(f, p + 36 + 4 * h);
        md.vis_leafs = GetI32(f, p + 52);
        md.first_face = GetI32(f, p + 56);
        md.face_count = GetI32(f, p + 60);
        m.models.push_back(md);
    }
    return true;
}

namespace {

// The plane of a chain level, shared with the level before when they are the same.
int ChainPlane(BspMap& map, const BspPlane& plane, int previous)
{
    // Only the level just before is compared, so a plane that comes back after a different one is
    // stored again. A previous number below zero means that there is no level before this one.
    if (previous >= 0) {
        const BspPlane& last = map.planes[static_cast<std::size_t>(previous)];
        if (last.normal == plane.normal && last.dist == plane.dist && last.type == plane.type) return previous;
    }
    map.planes.push_back(plane);
    return static_cast<int>(map.planes.size()) - 1;
}

}  // namespace

// Puts a chain of nodes ahead of the world's tree, so that a walk from node 0 goes down all levels
// first. At each level chain_side leads on and the other side ends in off_leaf. With length 3 and
// no forks, nodes 0, 1 and 2 follow each other and 2 leads to the old node 0, now number 3. The
// world's head must be node 0, as Bsp_Build makes it.
void Bsp_ChainNodes(BspMap& map, int length, const std::function<BspPlane(int level)>& plane, int chain_side,
                    bool forks, int off_leaf)
{
    const int per_level = forks ? 2 : 1;
    const int added = length * per_level;
    if (length < 1 || map.nodes.empty() || map.models.empty() ||
        static_cast<long long>(added) + static_cast<long long>(map.nodes.size()) > kMaxChainNodes)
        throw std::logic_error("node chain does not fit child numbers");
    const BspNode head = map.nodes[0];
    // The old nodes move up by the length of the chain, so links between them must follow. Links
    // below zero name leaves, which do not move.
    for (BspNode& node : map.nodes)
        for (int& child : node.children)
            if (child >= 0) child += added;
    // Model 0 is left out on purpose: its head stays 0, which is now the first node of the chain.
    for (std::size_t i = 1; i < map.models.size(); ++i) map.models[i].head[0] += added;
    std::vector<BspNode> chain(static_cast<std::size_t>(added));
    int plane_number = -1;
    const int off = -1 - off_leaf;
    for (int level = 0; level < length; ++level) {
        plane_number = ChainPlane(map, plane(level), plane_number);
        BspNode& node = chain[static_cast<std::size_t>(level)];
        // The new nodes take the old head's bounds, copied below, and have no faces of their own.
        node = BspNode{plane_number, {off, off}, {}, {}, 0, 0};
        std::copy(std::begin(head.mins), std::end(head.mins), node.mins);
        std::copy(std::begin(head.maxs), std::end(head.maxs), node.maxs);
        node.children[chain_side] = level + 1 < length ? level + 1 : added;
        // The off side goes through one more node before it reaches the leaf. The fork has the
        // plane and bounds of its level, both its children are the leaf, and it sits after the
        // whole chain: with length 3, level 1 has its fork at node 4.
        if (forks) {
            BspNode& fork = chain[static_cast<std::size_t>(length + level)];
            fork = node;
            fork.children[0] = fork.children[1] = off;
            node.children[chain_side ^ 1] = length + level;
        }
    }
    // Comes last, as the steps above still count in the old positions. Putting the chain in front
    // is what gives its nodes the numbers from 0 used in their links.
    map.nodes.insert(map.nodes.begin(), chain.begin(), chain.end());
}

// Does for one clip hull of the world what Bsp_ChainNodes does for the drawing tree. The off side
// ends in a contents value in place of a leaf, and there are no bounds to copy. Only the world's
// head for this hull is led through the chain.
void Bsp_ChainClipNodes(BspMap& map, int hull, int length, const std::function<BspPlane(int level)>& plane,
                        int chain_side, int off)
{
    if (length < 1 || hull < 1 || hull > 3 || map.models.empty() ||
        static_cast<long long>(length) + static_cast<long long>(map.clipnodes.size()) > kMaxChainNodes)
        throw std::logic_error("clip node chain does not fit child numbers");
    // Read before the heads are moved, since the last level below works out the new place from the
    // old number.
    const int old_head = map.models[0].head[hull];
    for (BspClipNode& node : map.clipnodes)
        for (int& child : node.children)
            if (child >= 0) child += length;
    // Hulls 1 to 3 of all models share one array of clip nodes, so all these heads move. A head
    // below zero is a contents value and stays.
    for (BspModel& model : map.models)
        for (int h = 1; h < 4; ++h)
            if (model.head[h] >= 0) model.head[h] += length;
    std::vector<BspClipNode> chain(static_cast<std::size_t>(length));
    int plane_number = -1;
    for (int level = 0; level < length; ++level) {
        plane_number = ChainPlane(map, plane(level), plane_number);
        BspClipNode& node = chain[static_cast<std::size_t>(level)];
        node = BspClipNode{plane_number, {off, off}};
        // The last level leads to the old head at its new place, or straight to the contents when
        // the old head was a value below zero.
        node.children[chain_side] = level + 1 < length ? level + 1 : old_head >= 0 ? old_head + length : old_head;
    }
    map.clipnodes.insert(map.clipnodes.begin(), chain.begin(), chain.end());
    map.models[0].head[hull] = 0;
}

// Returns the leaf that holds the point, 0 being solid, or -1 when a node or plane number is out
// of range or the walk does not end.
int Bsp_PointLeaf(const BspMap& map, int head_node, Vec3 p)
{
    int n = head_node;
    // A walk that visits no node twice takes at most as many steps as there are nodes. More than
    // that means the links run in a circle.
    for (std::size_t steps = 0; n >= 0; ++steps) {
        if (static_cast<std::size_t>(n) >= map.nodes.size() || steps > map.nodes.size())
            return -1;
        const BspNode& node = map.nodes[n];
        if (node.plane < 0 || static_cast<std::size_t>(node.plane) >= map.planes.size())
            return -1;
        const BspPlane& pl = map.planes[node.plane];
        // Types 0 to 2 are planes along an axis, where one coordinate is enough; others need the
        // full product with the normal.
        float d = pl.type < 3 ? p[pl.type] : p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2];
        n = d < pl.dist ? node.children[1] : node.children[0];
    }
    return -1 - n;
}

// The same walk through clip nodes, but its end is the contents value itself, not a leaf number.
// Real contents are below zero, so 0 is free to report a broken tree. A head already below zero is
// returned as it is.
int Bsp_ClipContents(const BspMap& map, int head, Vec3 p)
{
    int n = head;
    for (std::size_t steps = 0; n >= 0; ++steps) {
        if (static_cast<std::size_t>(n) >= map.clipnodes.size() || steps > map.clipnodes.size())
            return 0;
        const BspClipNode& node = map.clipnodes[n];
        if (node.plane < 0 || static_cast<std::size_t>(node.plane) >= map.planes.size())
            return 0;
        const BspPlane& pl = map.planes[node.plane];
        float d = pl.type < 3 ? p[pl.type] : p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2];
        n = d < pl.dist ? node.children[1] : node.children[0];
    }
    return n;
}

// Unpacks the row of one leaf, with bit m - 1 standing for leaf m. A leaf without a stored row,
// the solid leaf, a number out of range or a map without visibility gives all ones, so everything
// counts as seen.
Bytes Bsp_LeafVisibility(const BspMap& map, int leaf)
{
    int leafs = map.models.empty() ? 0 : map.models[0].vis_leafs;
    std::size_t row = static_cast<std::size_t>(leafs + 7) / 8;
    Bytes out(row, 0xff);
    if (leaf <= 0 || static_cast<std::size_t>(leaf) >= map.leaves.size() || map.leaves[leaf].vis_offset < 0 ||
        map.visibility.empty())
        return out;
    std::size_t in = static_cast<std::size_t>(map.leaves[leaf].vis_offset), o = 0;
    // The row starts as zeros, so a packed run of zeros only has to move the position forward.
    std::fill(out.begin(), out.end(), 0);
    while (o < row && in < map.visibility.size()) {
        std::uint8_t b = map.visibility[in++];
        if (b) {
            out[o++] = b;
            continue;
        }
        if (in >= map.visibility.size())
            break;
        std::size_t run = map.visibility[in++];
        // A run may claim more zeros than the row has left; it is cut at the end, so the position
        // stays within the row. If the data stops early, the rest of the row remains zero.
        o = std::min(row, o + run);
    }
    return out;
}

}  // namespace gen
