#pragma once
// Brush maps (versions 29 and 30) built from axis-aligned boxes: a room whose outside is solid,
// boxes inside it (steps, ledges, pillars, liquid volumes), and brush submodels (*1, *2, ...)
// for doors, platforms and triggers. The builder makes hull 0 from a node tree whose planes
// cut the boxes out, the clip hulls 1 to 3 from the same boxes grown by each hull's box, the
// faces on the boundaries (wound clockwise seen from the front, no texture extent above 272),
// texture infos, lightmaps, visibility rows, submodels and the entity text.
#include "tools/lib/bytes.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace gen {

using Vec3 = std::array<float, 3>;

constexpr int kContentsEmpty = -1;
constexpr int kContentsSolid = -2;
constexpr int kContentsWater = -3;
constexpr int kContentsSlime = -4;
constexpr int kContentsLava = -5;
constexpr int kContentsSky = -6;

enum BspLump {
    kLumpEntities, kLumpPlanes, kLumpTextures, kLumpVertices, kLumpVisibility, kLumpNodes, kLumpTexinfo,
    kLumpFaces, kLumpLighting, kLumpClipNodes, kLumpLeaves, kLumpMarkSurfaces, kLumpEdges, kLumpSurfEdges,
    kLumpModels, kLumpCount
};
constexpr std::size_t kBspHeaderSize = 4 + 8 * kLumpCount;

// The hull boxes of each version (hulls 1 to 3), as the loader assigns them.
struct HullBox {
    Vec3 mins, maxs;
};
HullBox Bsp_HullBox(int version, int hull);

struct MapBox {
    Vec3 mins, maxs;
    int contents = kContentsSolid;
    std::string texture = "box";
};

struct MapBrushModel {
    std::vector<MapBox> boxes;  // solid boxes
};

struct MapKey {
    std::string key, value;
};

struct MapEntity {
    std::vector<MapKey> keys;
};

struct MapTextureDef {
    std::string name;
    int width = 64, height = 64;
    bool with_pixels = true;   // false: mip offsets 0 (version 30 then looks in the WAD3 archives)
    bool fullbright = false;   // pixels include indices of the fullbright range
    Bytes indices;             // explicit pixels (width × height); else a pattern
};

inline MapTextureDef Map_Texture(const std::string& name, int width = 64, int height = 64, bool with_pixels = true)
{
    MapTextureDef t;
    t.name = name;
    t.width = width;
    t.height = height;
    t.with_pixels = with_pixels;
    return t;
}

// Lit faces whose centre lies inside the box take the light style instead of style 0.
struct MapLightStyle {
    Vec3 mins, maxs;
    int style;
};

struct MapDesc {
    int version = 29;
    Vec3 room_mins{-256, -256, 0}, room_maxs{256, 256, 256};
    std::string wall_texture = "wall", floor_texture = "floor", ceiling_texture = "ceiling";
    std::vector<MapBox> boxes;                 // a later box wins where boxes meet
    std::vector<MapBrushModel> brush_models;   // *1, *2, ...
    std::vector<MapKey> worldspawn = {{"message", "Test"}};
    std::vector<MapEntity> entities;           // after the world's block
    // Textures written first, in this order; others follow as faces use them, 64 × 64 (names
    // beginning "sky": 256 × 128) with a pattern of pixels.
    std::vector<MapTextureDef> textures;
    bool no_textures = false;                  // an empty texture lump
    int light = 200;                           // light level of lit faces
    Vec3 lit_colour{1.0f, 0.75f, 0.5f};        // light colour: the ".lit" file (29), the light lump (30)
    std::vector<MapLightStyle> light_styles;   // the first box holding a face's centre wins
    bool no_visibility = false;                // an empty visibility lump (every leaf sees all)
    // Custom visibility between world leaves (numbers from 1); default: all leaves see each other.
    std::function<bool(int from, int to)> sees;
};

// A room W wide (x), D deep (y) and H high (z), centred on x = y = 0 with its floor at z = 0.
// textures: wall, floor, ceiling (missing ones keep the defaults).
MapDesc Map_BoxRoom(float width, float depth, float height, int version, const std::vector<std::string>& textures = {});
void Map_AddBox(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& texture = "box", int contents = kContentsSolid);
// Further open space (another room, a corridor, a doorway), cut out of the solid around the
// room; its faces take the room's wall, floor and ceiling textures. The clip hulls shrink
// open boxes one by one, so a corridor must reach into the spaces it joins by at least the
// largest hull's size (64) to stay passable for every hull.
void Map_AddOpen(MapDesc& desc, Vec3 mins, Vec3 maxs);
// A step standing on the floor: x0..x1, y0..y1, from the floor up to `height`.
void Map_AddStep(MapDesc& desc, float x0, float y0, float x1, float y1, float height, const std::string& texture = "step");
void Map_AddLiquid(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& texture = "*water1", int contents = kContentsWater);
// Adds a brush submodel and returns its number n (the model "*n").
int Map_AddBrushModel(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& texture);
// A door (func_door) or any brush entity: a submodel plus an entity naming it.
int Map_AddBrushEntity(MapDesc& desc, const std::string& classname, Vec3 mins, Vec3 maxs, const std::string& texture,
                       const std::vector<MapKey>& keys = {});
int Map_AddDoor(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::vector<MapKey>& keys = {});
int Map_AddPlatform(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::vector<MapKey>& keys = {});
int Map_AddTrigger(MapDesc& desc, Vec3 mins, Vec3 maxs, const std::string& classname = "trigger_multiple",
                   const std::vector<MapKey>& keys = {});
void Map_AddEntity(MapDesc& desc, const std::string& classname, Vec3 origin, const std::vector<MapKey>& keys = {});
// The entity lump's text (without its terminating zero).
std::string Map_EntityText(const MapDesc& desc);

// The file's records, as they are written.
struct BspPlane {
    Vec3 normal;
    float dist;
    int type;
};
struct BspTexture {
    std::string name;
    int width, height;
    bool with_pixels;
    Bytes indices;
};
struct BspNode {
    int plane;
    int children[2];  // node number, or -1 - leaf number
    std::int16_t mins[3], maxs[3];
    std::uint16_t first_face, face_count;
};
struct BspTexinfo {
    float vecs[2][4];
    int miptex;
    int flags;
};
struct BspFace {
    int plane, side, first_edge, edge_count, texinfo;
    std::uint8_t styles[4];
    int light_offset;
};
struct BspClipNode {
    int plane;
    int children[2];  // clip node number, or contents when negative
};
struct BspLeaf {
    int contents, vis_offset;
    std::int16_t mins[3], maxs[3];
    std::uint16_t first_mark, mark_count;
    std::uint8_t ambient[4];
};
struct BspModel {
    Vec3 mins, maxs, origin;
    int head[4];
    int vis_leafs, first_face, face_count;
};

struct BspMap {
    int version = 29;
    std::string entities;  // written with a terminating zero
    std::vector<BspPlane> planes;
    std::vector<BspTexture> textures;
    std::vector<Vec3> vertices;
    Bytes visibility;
    std::vector<BspNode> nodes;
    std::vector<BspTexinfo> texinfo;
    std::vector<BspFace> faces;
    Bytes lighting;  // one byte per sample (29) or three (30)
    std::vector<BspClipNode> clipnodes;
    std::vector<BspLeaf> leaves;
    std::vector<std::uint16_t> marksurfaces;
    std::vector<std::array<std::uint16_t, 2>> edges;
    std::vector<std::int32_t> surfedges;
    std::vector<BspModel> models;
    Bytes lit;  // the ".lit" file for version 29 ("BLIT", 1, three bytes per sample); empty for 30
    // Texture extents of each face (s, t), as the loader computes them.
    std::vector<std::array<int, 2>> face_extents;
};

// Builds the map. Throws std::logic_error when a lit face would exceed the lightmap limit or a
// count would not fit its field (a mistake in the description, not in a loader).
BspMap Bsp_Build(const MapDesc& desc);
// The file bytes of a map (also of one changed by a test).
Bytes Bsp_Write(const BspMap& map);
// Reads a file back into records; false (with a reason) when a lump is out of range or not a
// whole number of records.
bool Bsp_Read(const Bytes& file, BspMap& out, std::string* error = nullptr);
// Offset and length of a lump in a file, for byte-level mutations.
std::uint32_t Bsp_LumpOffset(const Bytes& file, int lump);
std::uint32_t Bsp_LumpLength(const Bytes& file, int lump);

// The most nodes (or clip nodes) child numbers can reach: they are 16-bit, 0 to 32,767.
constexpr int kMaxChainNodes = 32768;

// A chain of `length` nodes put above the world's node tree, the deepest shape a file can give
// a tree: node i splits on `plane(i)`, its `chain_side` child is the next node of the chain (the
// last one's, the world's old head), its other child the leaf `off_leaf`, or with `forks` a node
// on the same plane with that leaf on both sides (the chain then takes two nodes a level). The
// chain takes the first node numbers and the world's head stays node 0; the old nodes and every
// submodel's head move down past it. Each node's box is the old head's. Throws std::logic_error
// when the nodes would not fit the child numbers.
void Bsp_ChainNodes(BspMap& map, int length, const std::function<BspPlane(int level)>& plane, int chain_side,
                    bool forks = false, int off_leaf = 0);
// The same for the clip nodes of one of the world's hulls (1 to 3): the off child is the contents
// `off`; the chain takes the first clip node numbers, the old ones and every hull's heads move
// down past it.
void Bsp_ChainClipNodes(BspMap& map, int hull, int length, const std::function<BspPlane(int level)>& plane,
                        int chain_side, int off = kContentsSolid);

// Walks the hull-0 nodes from a head node to the leaf holding a point (a distance equal to the
// plane's goes to the front child); returns the leaf number.
int Bsp_PointLeaf(const BspMap& map, int head_node, Vec3 point);
// Walks a clip hull from a head clip node; returns the contents.
int Bsp_ClipContents(const BspMap& map, int head_clipnode, Vec3 point);
// Decompresses a leaf's visibility row (world leaf count from the world model).
Bytes Bsp_LeafVisibility(const BspMap& map, int leaf);

}  // namespace gen
