#pragma once
// Alias models of the three generations (KVPO, KVP2, KVP3 with ".skin" files) and sprites
// (KVSP). Each model is described record by record and written exactly so; header counts
// follow the records unless a test sets them to something else.
#include "tools/lib/bsp.h"
#include "tools/lib/bytes.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace gen {

// ---- first generation ----

struct AliasVertex {
    std::uint8_t x = 0, y = 0, z = 0, normal = 0;
};

struct AliasSkin {
    bool group = false;
    std::vector<float> intervals;  // groups only
    std::vector<Bytes> images;     // one for a single skin
};

struct AliasTexVert {
    int on_seam = 0, s = 0, t = 0;
};

struct AliasTriangle {
    int faces_front = 1;
    int v[3] = {0, 0, 0};
};

struct AliasPose {
    AliasVertex box_min, box_max;
    std::string name;
    std::vector<AliasVertex> verts;
};

struct AliasFrame {
    bool group = false;
    AliasVertex box_min, box_max;  // groups only (a single frame uses its pose's)
    std::vector<float> intervals;  // groups only
    std::vector<AliasPose> poses;  // one for a single frame
};

struct AliasModel {
    int version = 6;
    Vec3 scale{1, 1, 1}, origin{0, 0, 0};
    float radius = 1;
    Vec3 eye{0, 0, 0};
    int skin_width = 8, skin_height = 8;
    int sync_type = 0, flags = 0;
    float size = 1;
    std::vector<AliasSkin> skins;
    std::vector<AliasTexVert> texverts;
    std::vector<AliasTriangle> triangles;
    std::vector<AliasFrame> frames;
    // Header counts; -1 takes the number of records.
    int skin_count = -1, vertex_count = -1, triangle_count = -1, frame_count = -1;
};

constexpr std::size_t kAliasHeaderSize = 84;

Bytes Alias_Build(const AliasModel& model);
// The built-in emitter mesh as a file: 244 bytes, also the smallest usable player model.
AliasModel Alias_Emitter();
// One triangle, one 8 × 8 skin, one frame.
AliasModel Alias_Triangle();
// 4 vertices, 4 triangles; frames: two single frames and a group of 4 poses (interval 0.1);
// skins: one single skin and a group of 3 images.
AliasModel Alias_Tetra();

// A cube 32 units on a side standing on its origin (x, y from -16 to 16, z from 0 to 32), four
// vertices to a face so that each face keeps one normal index (0 as built). Frames: "low" and
// "high", the second 64 units tall. One 64 × 64 skin: rows 0..15 run through the top-colour
// range 16..31, rows 16..31 through the bottom range 96..111 (four columns per index), the rest
// is index kCubeSkinIndex, which every face but the top (the top range) and the bottom (the
// bottom range) shows. Pixel (0, 0) is 255 so that the skin is never flood-filled.
constexpr int kCubeSkinIndex = 180;
AliasModel Alias_Cube();

// ---- second generation ----

struct Alias2Triangle {
    std::uint16_t v[3] = {0, 0, 0};
    std::uint16_t t[3] = {0, 0, 0};
};

struct Alias2Frame {
    Vec3 scale{1, 1, 1}, translate{0, 0, 0};
    std::string name;
    std::vector<AliasVertex> verts;
};

struct Alias2CommandVertex {
    float s = 0, t = 0;
    int vertex = 0;
};

struct Alias2Command {
    bool fan = false;
    std::vector<Alias2CommandVertex> verts;
};

struct Alias2Model {
    int version = 8;
    int skin_width = 8, skin_height = 8;
    std::vector<std::string> skins;  // 64-byte image names
    std::vector<std::array<std::int16_t, 2>> texcoords;
    std::vector<Alias2Triangle> triangles;
    std::vector<Alias2Frame> frames;  // every frame has vertex-count vertices
    std::vector<Alias2Command> commands;
    int vertex_count = -1;  // -1: the first frame's vertex count
};

constexpr std::size_t kAlias2HeaderSize = 68;

Bytes Alias2_Build(const Alias2Model& model);
// One triangle, one frame, no skins.
Alias2Model Alias2_Triangle();
// A quad of 2 triangles, 2 frames, 2 skin names ("progs/quad2_a.tga", "progs/quad2_b.pcx").
Alias2Model Alias2_Quad();

// The cube of Alias_Cube in the second generation: the same frames, one skin image name.
Alias2Model Alias2_Cube(const std::string& skin);

// ---- third generation ----

struct Alias3Frame {
    Vec3 mins{0, 0, 0}, maxs{0, 0, 0}, origin{0, 0, 0};
    float radius = 0;
    std::string name;
};

struct Alias3Mesh {
    std::string magic = "KVP3";
    std::string name;
    int flags = 0;
    std::vector<std::pair<std::string, int>> shaders = {{"", 0}};  // image name, index
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::array<float, 2>> texcoords;            // one per vertex
    std::vector<std::vector<std::array<std::int16_t, 3>>> frames;  // per frame, per vertex, 1/64 units
};

struct Alias3Model {
    int version = 15;
    std::string name;
    int flags = 0;
    std::vector<Alias3Frame> frames;
    std::vector<std::string> tags;  // names; one record per tag per frame
    std::vector<Alias3Mesh> meshes;
    int skin_count = 0;
};

constexpr std::size_t kAlias3HeaderSize = 108;
constexpr std::size_t kAlias3MeshHeaderSize = 108;

Bytes Alias3_Build(const Alias3Model& model);
// Two meshes ("barrel", "stock"), two frames, shaders "gun_barrel.tga" and "gun_stock.tga".
Alias3Model Alias3_Gun();
// A ".skin" file: "mesh,image" lines. Lines end in CR LF: the reader drops the one character
// before each line feed (or before the end of the text).
std::string Alias3_SkinFile(const std::vector<std::pair<std::string, std::string>>& lines);

// ---- sprites ----

struct SpriteFrame {
    int origin_x = 0, origin_y = 0, width = 0, height = 0;
    Bytes pixels;
};

struct SpriteEntry {
    bool group = false;
    std::vector<float> intervals;  // groups: cumulative end times
    std::vector<SpriteFrame> frames;  // one for a single frame
};

struct SpriteModel {
    int version = 1;
    int type = 2;  // 3 = oriented by the entity's angles; others face the viewer
    float radius = 0;
    int max_width = -1, max_height = -1;  // -1: the largest frame's
    float beam_length = 0;
    int sync_type = 0;
    std::vector<SpriteEntry> entries;
    int frame_count = -1;  // -1: the number of entries
};

constexpr std::size_t kSpriteHeaderSize = 36;

Bytes Sprite_Build(const SpriteModel& model);
SpriteFrame Sprite_Frame(int width, int height, int seed);
// One single frame and a group of three with intervals 0.1, 0.2, 0.3.
SpriteModel Sprite_Puff();

}  // namespace gen
