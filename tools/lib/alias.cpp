/*
 * Holds ready-made model and sprite descriptions and turns such descriptions into the bytes of
 * their files. Each build function walks its description once, front to back, and appends every
 * field to a ByteWriter, so the order of the statements is the file layout. The first generation
 * and the sprites are plain streams without offsets; the second and third compute the section
 * offsets first, and these hold only while the record sizes in the sums match what the loops
 * write. The sample functions return descriptions, which a caller may alter before building. The
 * second-generation cube is converted from the first-generation one.
 */
#include "tools/lib/alias.h"

#include "tools/lib/wad.h"

#include <algorithm>

namespace gen {

static void Vec(ByteWriter& w, const Vec3& v)
{
    for (float c : v)
        w.f32(c);
}

// Four bytes in a fixed order, shared by the first and second generation; the 4 in the frame size
// of Alias2_Build depends on it.
static void Vert(ByteWriter& w, const AliasVertex& v)
{
    w.u8(v.x);
    w.u8(v.y);
    w.u8(v.z);
    w.u8(v.normal);
}

// Only a negative value asks for the real count. Zero is an override like any other, so a header
// can be made to disagree with its records: given 5 with one record writes 5, given -1 writes 1.
static int Count(int given, std::size_t records) { return given >= 0 ? given : static_cast<int>(records); }

// The loops below follow the vectors and not the header counts, so overriding a count changes the
// header alone and leaves the records as they are.
Bytes Alias_Build(const AliasModel& m)
{
    ByteWriter w;
    w.text("KVPO");
    w.i32(m.version);
    Vec(w, m.scale);
    Vec(w, m.origin);
    w.f32(m.radius);
    Vec(w, m.eye);
    w.i32(Count(m.skin_count, m.skins.size()));
    w.i32(m.skin_width);
    w.i32(m.skin_height);
    // This is the only vertex count in the file, and it comes from the texture vertices. Each pose
    // must therefore carry as many vertices as there are texverts.
    w.i32(Count(m.vertex_count, m.texverts.size()));
    w.i32(Count(m.triangle_count, m.triangles.size()));
    w.i32(Count(m.frame_count, m.frames.size()));
    w.i32(m.sync_type);
    w.i32(m.flags);
    w.f32(m.size);
    for (const AliasSkin& s : m.skins) {
        if (!s.group) {
            w.i32(0);
            // A single skin writes its first image and ignores further ones. With no image at all,
            // only the type word 0 goes out.
            if (!s.images.empty())
                w.bytes(s.images[0]);
            continue;
        }
        w.i32(1);
        w.i32(static_cast<std::int32_t>(s.images.size()));
        // The number of intervals is not written anywhere; the image count above stands for both
        // lists. Give one interval per image, or the pixels that follow start at the wrong place.
        for (float t : s.intervals)
            w.f32(t);
        for (const Bytes& img : s.images)
            w.bytes(img);
    }
    for (const AliasTexVert& t : m.texverts) {
        w.i32(t.on_seam);
        w.i32(t.s);
        w.i32(t.t);
    }
    for (const AliasTriangle& t : m.triangles) {
        w.i32(t.faces_front);
        for (int v : t.v)
            w.i32(v);
    }
    // Shared by single frames and groups, so a pose has the same layout in both. The vertices go
    // out without a count of their own.
    auto pose = [&](const AliasPose& p) {
        Vert(w, p.box_min);
        Vert(w, p.box_max);
        w.fixed(p.name, 16);
        for (const AliasVertex& v : p.verts)
            Vert(w, v);
    };
    for (const AliasFrame& f : m.frames) {
        if (!f.group) {
            w.i32(0);
            if (!f.poses.empty())
                pose(f.poses[0]);
            continue;
        }
        w.i32(1);
        w.i32(static_cast<std::int32_t>(f.poses.size()));
        // A group has a box of its own ahead of the intervals, in addition to the box each pose
        // writes. A single frame has only the pose's box.
        Vert(w, f.box_min);
        Vert(w, f.box_max);
        for (float t : f.intervals)
            w.f32(t);
        for (const AliasPose& p : f.poses)
            pose(p);
    }
    return w.take();
}

// The size adds up as 84 for the header, 4 + 64 for the skin, 3 * 12 for the texture vertices, 16
// for the triangle and 4 + 24 + 12 for the frame: 244 bytes. Adding a vertex or enlarging the skin
// changes that total.
AliasModel Alias_Emitter()
{
    AliasModel m;
    m.scale = {0.002353f, 0.001569f, 0.000401f};
    m.origin = {-0.5f, -0.2f, 0.1976f};
    m.radius = 0.6164f;
    m.skin_width = m.skin_height = 8;
    m.sync_type = 1;
    m.size = 0.04563f;
    m.skins = {{false, {}, {Bytes(64, 0)}}};
    m.texverts = {{0, 5, 4}, {0, 5, 1}, {0, 5, 2}};
    AliasTriangle t;
    t.faces_front = 0;
    t.v[0] = 2;
    t.v[1] = 1;
    t.v[2] = 0;
    m.triangles = {t};
    AliasPose p{{0, 0, 0, 0}, {255, 255, 255, 0}, "skin", {{0, 0, 255, 24}, {255, 191, 255, 24}, {255, 255, 0, 24}}};
    m.frames = {{false, {}, {}, {}, {p}}};
    return m;
}

// A position is byte * scale + origin, so 128 becomes 128 * 0.25 - 16 = 16 and the triangle spans
// -16 to 16 in x and y. The third texture vertex is the one marked as on the seam.
AliasModel Alias_Triangle()
{
    AliasModel m;
    m.scale = {0.25f, 0.25f, 0.25f};
    m.origin = {-16, -16, -16};
    m.radius = 24;
    m.skin_width = m.skin_height = 8;
    m.size = 2;
    m.skins = {{false, {}, {Picture_Pattern(8, 8, 1)}}};
    m.texverts = {{0, 0, 0}, {0, 7, 0}, {1, 0, 7}};
    AliasTriangle t;
    t.v[0] = 0;
    t.v[1] = 1;
    t.v[2] = 2;
    m.triangles = {t};
    AliasPose p{{0, 0, 0, 0}, {128, 128, 64, 0}, "tri1", {{0, 0, 0, 1}, {128, 0, 0, 2}, {0, 128, 64, 3}}};
    m.frames = {{false, {}, {}, {}, {p}}};
    return m;
}

AliasModel Alias_Tetra()
{
    AliasModel m;
    m.scale = {0.5f, 0.5f, 0.5f};
    m.origin = {-32, -32, 0};
    m.radius = 50;
    m.skin_width = 16;
    m.skin_height = 8;
    m.size = 4;
    m.flags = 0;
    m.skins.push_back({false, {}, {Picture_Pattern(16, 8, 2)}});
    // The group has three intervals for its three images, as the writer needs. Each image has its
    // own seed.
    m.skins.push_back({true, {0.1f, 0.2f, 0.3f}, {Picture_Pattern(16, 8, 3), Picture_Pattern(16, 8, 4), Picture_Pattern(16, 8, 5)}});
    m.texverts = {{0, 0, 0}, {0, 15, 0}, {1, 8, 7}, {0, 4, 4}};
    // Each row leaves out one of the four vertices: 3, 1, 2 and 0 in turn. Together they close the
    // solid.
    int tris[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    for (auto& t3 : tris) {
        AliasTriangle t;
        // The vertex indices are a plain array, which cannot be assigned, hence the copy.
        std::copy(t3, t3 + 3, t.v);
        m.triangles.push_back(t);
    }
    // Only the box top and the apex depend on lift; the three base vertices stay put. A lift of 10
    // raises the apex from 100 to 110, which is 5 units at scale 0.5. The casts are needed because
    // 100 + lift is an int, which braces refuse to narrow to a byte.
    auto pose = [](const char* name, std::uint8_t lift) {
        return AliasPose{{0, 0, 0, 0},
                         {128, 128, static_cast<std::uint8_t>(100 + lift), 0},
                         name,
                         {{0, 0, 0, 1}, {128, 0, 0, 2}, {64, 128, 0, 3}, {64, 64, static_cast<std::uint8_t>(100 + lift), 4}}};
    };
    m.frames.push_back({false, {}, {}, {}, {pose("stand1", 0)}});
    m.frames.push_back({false, {}, {}, {}, {pose("stand2", 10)}});
    AliasFrame g;
    g.group = true;
    g.box_min = {0, 0, 0, 0};
    // The top of 140 covers the highest pose of the group, run4, whose apex is at 100 + 30 = 130.
    g.box_max = {128, 128, 140, 0};
    g.intervals = {0.1f, 0.2f, 0.3f, 0.4f};
    // Makes run1 to run4 with lifts 0, 10, 20 and 30. The temporary string lives until the whole
    // statement ends, and the pose has copied the name by then.
    for (int i = 0; i < 4; ++i)
        g.poses.push_back(pose(("run" + std::to_string(i + 1)).c_str(), static_cast<std::uint8_t>(i * 10)));
    m.frames.push_back(g);
    return m;
}

namespace {

// The cube's faces: four corners each (byte coordinates at scale 0.5), and the skin rows their
// texture coordinates cover.
struct CubeFace {
    std::array<std::array<int, 3>, 4> corners;
    int t0, t1;
};

// Only the upper corners move with top; the order of faces and corners is the same for any value.
// Alias_Cube relies on this, since its triangles index the vertices of all frames by position.
// Seen from outside, the corners of each face run clockwise, and a changed face must keep that
// winding to match the others.
std::vector<CubeFace> CubeFaces(int top)
{
    const int l = 0, h = 64;
    return {
        {{{{l, l, l}, {l, h, l}, {l, h, top}, {l, l, top}}}, 32, 63},          // -x
        {{{{h, l, l}, {h, l, top}, {h, h, top}, {h, h, l}}}, 32, 63},          // +x
        {{{{l, l, l}, {l, l, top}, {h, l, top}, {h, l, l}}}, 32, 63},          // -y
        {{{{l, h, l}, {h, h, l}, {h, h, top}, {l, h, top}}}, 32, 63},          // +y
        {{{{l, l, top}, {l, h, top}, {h, h, top}, {h, l, top}}}, 0, 15},       // top
        {{{{l, l, l}, {h, l, l}, {h, h, l}, {l, h, l}}}, 16, 31},              // bottom
    };
}

// Dividing x by 4 gives steps 0 to 15 across the 64 columns. Pixel (63, 20), for example, becomes
// 96 + 15 = 111. Rows 32 to 63 keep the fill value.
Bytes CubeSkin()
{
    Bytes skin(64 * 64, static_cast<std::uint8_t>(kCubeSkinIndex));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            skin[y * 64 + x] = static_cast<std::uint8_t>((y < 16 ? 16 : 96) + x / 4);
    // Must come after the loop, which would otherwise set this pixel to 16.
    skin[0] = 255;
    return skin;
}

}  // namespace

// Vertices and texture vertices are paired one to one: corner k of face n is number 4n + k in both
// lists. That makes 24 vertices and 12 triangles, and it works because both loops walk the faces
// in the same order.
AliasModel Alias_Cube()
{
    AliasModel m;
    m.scale = {0.5f, 0.5f, 0.5f};
    m.origin = {-16, -16, 0};
    m.radius = 40;
    m.skin_width = m.skin_height = 64;
    m.skins = {{false, {}, {CubeSkin()}}};
    const std::vector<CubeFace> faces = CubeFaces(64);
    for (const CubeFace& f : faces) {
        // The texture vertices stored so far give the number of the face's first vertex, so this
        // has to be read before the four are added.
        const int base = static_cast<int>(m.texverts.size());
        // The columns run from 1 to 62, so no corner lands on pixel (0, 0) with its 255. The first
        // two corners take the upper row of the band, the last two the lower one.
        m.texverts.push_back({0, 1, f.t0});
        m.texverts.push_back({0, 62, f.t0});
        m.texverts.push_back({0, 62, f.t1});
        m.texverts.push_back({0, 1, f.t1});
        // The face is split along the diagonal from its first to its third corner. For the second
        // face, base is 4 and the triangles are 4, 5, 6 and 4, 6, 7.
        m.triangles.push_back({1, {base, base + 1, base + 2}});
        m.triangles.push_back({1, {base, base + 2, base + 3}});
    }
    // At scale 0.5 these tops are 32 and 64 units high. Both fit in a byte.
    for (int top : {64, 128}) {
        AliasPose pose{{0, 0, 0, 0}, {64, 64, static_cast<std::uint8_t>(top), 0}, top == 64 ? "low" : "high", {}};
        for (const CubeFace& f : CubeFaces(top))
            for (const auto& c : f.corners)
                pose.verts.push_back({static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                      static_cast<std::uint8_t>(c[2]), 0});
        m.frames.push_back({false, {}, {}, {}, {pose}});
    }
    return m;
}

// ---- second generation ----

Alias2Model Alias2_Cube(const std::string& skin)
{
    // Everything but the skin name is taken from the first-generation cube, so a change there
    // carries over to this model.
    const AliasModel first = Alias_Cube();
    Alias2Model m;
    m.skin_width = m.skin_height = 64;
    m.skins = {skin};
    for (const AliasTexVert& t : first.texverts)
        m.texcoords.push_back({static_cast<std::int16_t>(t.s), static_cast<std::int16_t>(t.t)});
    for (const AliasTriangle& t : first.triangles) {
        Alias2Triangle tri;
        // The first generation uses one index for both position and texture, so the two index
        // lists here are equal.
        for (int k = 0; k < 3; ++k)
            tri.v[k] = tri.t[k] = static_cast<std::uint16_t>(t.v[k]);
        m.triangles.push_back(tri);
    }
    // Scale and origin belong to the whole model in the first generation but to each frame in the
    // second, so they are repeated. Reading poses[0] is sound because Alias_Cube makes single
    // frames with one pose each.
    for (const AliasFrame& f : first.frames)
        m.frames.push_back({first.scale, first.origin, f.poses[0].name, f.poses[0].verts});
    // One fan of four corners per face.
    for (int face = 0; face < 6; ++face) {
        Alias2Command run{true, {}};
        for (int k = 0; k < 4; ++k) {
            // Follows the numbering of Alias_Cube: corner 3 of face 2 is vertex 11.
            const int v = face * 4 + k;
            // The half moves the coordinate to the middle of the pixel before it is scaled to
            // 0..1: column 62 becomes 62.5 / 64, about 0.977.
            run.verts.push_back({(first.texverts[v].s + 0.5f) / 64, (first.texverts[v].t + 0.5f) / 64, v});
        }
        m.commands.push_back(run);
    }
    return m;
}

// Sizes and offsets are worked out before anything is written, as the header comes first. The
// sections must then be written in the order in which the offsets were summed.
Bytes Alias2_Build(const Alias2Model& m)
{
    // An explicit count wins, even 0; otherwise the first frame decides, and a model without
    // frames gets 0.
    int verts = m.vertex_count >= 0 ? m.vertex_count : m.frames.empty() ? 0 : static_cast<int>(m.frames[0].verts.size());
    // The 40 bytes are scale and translation at 12 each and the 16-byte name. The cube's 24
    // vertices make 40 + 96 = 136.
    std::size_t frame_size = 40 + 4 * static_cast<std::size_t>(verts);
    // Counted in 4-byte words, starting at 1 for the closing zero. Each command adds one word for
    // its count and three per vertex, so the cube has 1 + 6 * 13 = 79.
    std::size_t command_words = 1;
    for (const Alias2Command& c : m.commands)
        command_words += 1 + 3 * c.verts.size();
    // Each section starts where the one before it ends, and an empty section shares its offset
    // with the next. Alias2_Triangle has no skins and gets 68, 68, 80, 92 and 144, with the end at
    // 188.
    std::size_t skins = kAlias2HeaderSize;
    std::size_t texcoords = skins + 64 * m.skins.size();
    std::size_t triangles = texcoords + 4 * m.texcoords.size();
    std::size_t frames = triangles + 12 * m.triangles.size();
    std::size_t commands = frames + frame_size * m.frames.size();
    std::size_t end = commands + 4 * command_words;

    ByteWriter w;
    w.text("KVP2");
    w.i32(m.version);
    w.i32(m.skin_width);
    w.i32(m.skin_height);
    w.u32(static_cast<std::uint32_t>(frame_size));
    w.u32(static_cast<std::uint32_t>(m.skins.size()));
    w.i32(verts);
    w.u32(static_cast<std::uint32_t>(m.texcoords.size()));
    w.u32(static_cast<std::uint32_t>(m.triangles.size()));
    w.u32(static_cast<std::uint32_t>(command_words));
    w.u32(static_cast<std::uint32_t>(m.frames.size()));
    for (std::size_t o : {skins, texcoords, triangles, frames, commands, end})
        w.u32(static_cast<std::uint32_t>(o));
    for (const std::string& s : m.skins)
        w.fixed(s, 64);
    for (const auto& t : m.texcoords) {
        w.i16(t[0]);
        w.i16(t[1]);
    }
    for (const Alias2Triangle& t : m.triangles) {
        for (auto v : t.v)
            w.u16(v);
        for (auto v : t.t)
            w.u16(v);
    }
    for (const Alias2Frame& f : m.frames) {
        Vec(w, f.scale);
        Vec(w, f.translate);
        w.fixed(f.name, 16);
        // Every frame must fill exactly frame_size bytes. A frame with too few vertices is padded
        // with zero vertices, and one with too many is cut.
        for (int i = 0; i < verts; ++i)
            Vert(w, i < static_cast<int>(f.verts.size()) ? f.verts[i] : AliasVertex{});
    }
    for (const Alias2Command& c : m.commands) {
        int n = static_cast<int>(c.verts.size());
        // The sign tells the two kinds apart: a fan of four writes -4, a strip of four writes 4. A
        // command needs at least one vertex, since a count of 0 ends the list.
        w.i32(c.fan ? -n : n);
        for (const Alias2CommandVertex& v : c.verts) {
            w.f32(v.s);
            w.f32(v.t);
            w.i32(v.vertex);
        }
    }
    w.i32(0);
    return w.take();
}

Alias2Model Alias2_Triangle()
{
    Alias2Model m;
    // These coordinates are in pixels of the 8 × 8 skin, while the commands below use 0 to 1.
    m.texcoords = {{{0, 0}}, {{7, 0}}, {{0, 7}}};
    Alias2Triangle t;
    t.v[0] = 0, t.v[1] = 1, t.v[2] = 2;
    t.t[0] = 0, t.t[1] = 1, t.t[2] = 2;
    m.triangles = {t};
    m.frames = {{{1, 1, 1}, {-8, -8, 0}, "frame1", {{0, 0, 0, 1}, {16, 0, 0, 2}, {0, 16, 8, 3}}}};
    m.commands = {{false, {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}}}};
    return m;
}

Alias2Model Alias2_Quad()
{
    Alias2Model m;
    m.skin_width = 16;
    m.skin_height = 16;
    m.skins = {"progs/quad2_a.tga", "progs/quad2_b.pcx"};
    m.texcoords = {{{0, 0}}, {{15, 0}}, {{15, 15}}, {{0, 15}}};
    Alias2Triangle a, b;
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2, a.t[0] = 0, a.t[1] = 1, a.t[2] = 2;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3, b.t[0] = 0, b.t[1] = 2, b.t[2] = 3;
    m.triangles = {a, b};
    std::vector<AliasVertex> verts = {{0, 0, 0, 1}, {32, 0, 0, 2}, {32, 32, 0, 3}, {0, 32, 0, 4}};
    m.frames.push_back({{0.5f, 0.5f, 1}, {-8, -8, 0}, "flat", verts});
    // The first frame holds its own copy of the vertices, so raising them here affects only the
    // second frame.
    for (AliasVertex& v : verts)
        v.z = 16;
    m.frames.push_back({{0.5f, 0.5f, 1}, {-8, -8, 0}, "raised", verts});
    // The fan visits the corners in order around vertex 0 and so covers the same two triangles as
    // the list above.
    m.commands = {{true, {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {0, 1, 3}}}};
    return m;
}

// ---- third generation ----

Bytes Alias3_Build(const Alias3Model& m)
{
    // File offsets come first. A frame record is 36 + 4 + 16 = 56 bytes, a tag record 64 + 12 + 36
    // = 112. For Alias3_Gun this gives 108, 220 and 444.
    std::size_t frames_ofs = kAlias3HeaderSize;
    std::size_t tags_ofs = frames_ofs + 56 * m.frames.size();
    std::size_t meshes_ofs = tags_ofs + 112 * m.tags.size() * m.frames.size();
    // The meshes are built into a writer of their own, because the file header needs their total
    // size for its end offset.
    ByteWriter meshes;
    for (const Alias3Mesh& mesh : m.meshes) {
        // The texture coordinates set the vertex count of the mesh, whatever the length of its
        // frames.
        std::size_t verts = mesh.texcoords.size();
        // These offsets count from the start of the mesh and not of the file, so a mesh has the
        // same bytes wherever it stands. The barrel of Alias3_Gun gets 108, 176, 200 and 232, and
        // ends at 296.
        std::size_t shaders = kAlias3MeshHeaderSize;
        std::size_t tris = shaders + 68 * mesh.shaders.size();
        std::size_t tcs = tris + 12 * mesh.triangles.size();
        std::size_t vs = tcs + 8 * verts;
        std::size_t end = vs + 8 * verts * mesh.frames.size();
        ByteWriter w;
        w.fixed(mesh.magic, 4);
        w.fixed(mesh.name, 64);
        w.i32(mesh.flags);
        w.u32(static_cast<std::uint32_t>(mesh.frames.size()));
        w.u32(static_cast<std::uint32_t>(mesh.shaders.size()));
        w.u32(static_cast<std::uint32_t>(verts));
        w.u32(static_cast<std::uint32_t>(mesh.triangles.size()));
        // The header lists the triangles before the shaders, although the shaders come first in
        // the data.
        for (std::size_t o : {tris, shaders, tcs, vs, end})
            w.u32(static_cast<std::uint32_t>(o));
        for (const auto& s : mesh.shaders) {
            w.fixed(s.first, 64);
            w.i32(s.second);
        }
        for (const auto& t : mesh.triangles)
            for (int v : t)
                w.i32(v);
        for (const auto& t : mesh.texcoords) {
            w.f32(t[0]);
            w.f32(t[1]);
        }
        for (const auto& frame : mesh.frames)
            for (std::size_t i = 0; i < verts; ++i) {
                // A frame with too few vertices is filled up with zeros, so that the end offset
                // stays right.
                std::array<std::int16_t, 3> v = i < frame.size() ? frame[i] : std::array<std::int16_t, 3>{0, 0, 0};
                for (auto c : v)
                    w.i16(c);
                w.u16(0);  // packed normal, not read
            }
        meshes.bytes(w.data());
    }
    std::size_t end = meshes_ofs + meshes.size();

    ByteWriter w;
    w.text("KVP3");
    w.i32(m.version);
    w.fixed(m.name, 64);
    w.i32(m.flags);
    w.u32(static_cast<std::uint32_t>(m.frames.size()));
    w.u32(static_cast<std::uint32_t>(m.tags.size()));
    w.u32(static_cast<std::uint32_t>(m.meshes.size()));
    w.i32(m.skin_count);
    for (std::size_t o : {frames_ofs, tags_ofs, meshes_ofs, end})
        w.u32(static_cast<std::uint32_t>(o));
    for (const Alias3Frame& f : m.frames) {
        Vec(w, f.mins);
        Vec(w, f.maxs);
        Vec(w, f.origin);
        w.f32(f.radius);
        w.fixed(f.name, 16);
    }
    // Tags are grouped by frame: all tags of the first frame, then all of the second. Each has a
    // zero origin and an identity matrix, so no tag moves between frames.
    for (std::size_t f = 0; f < m.frames.size(); ++f)
        for (const std::string& tag : m.tags) {
            w.fixed(tag, 64);
            Vec(w, {0, 0, 0});
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    w.f32(r == c ? 1.0f : 0.0f);
        }
    w.bytes(meshes.data());
    return w.take();
}

Alias3Model Alias3_Gun()
{
    Alias3Model m;
    m.name = "gun";
    m.frames = {{{-8, -4, -4}, {24, 4, 4}, {0, 0, 0}, 25, "fire1"}, {{-10, -4, -4}, {22, 4, 4}, {0, 0, 0}, 24, "fire2"}};
    m.tags = {"tag_flash"};
    // Four corners of a flat rectangle at z 0: bit 0 of i picks the x side, bit 1 the y side. In
    // 1/64 units, x1 = 1536 with shift -128 gives 1408, or 22 units, which agrees with the upper
    // bound of the second frame.
    auto box = [](std::int16_t x0, std::int16_t x1, std::int16_t shift) {
        std::vector<std::array<std::int16_t, 3>> v;
        for (int i = 0; i < 4; ++i)
            v.push_back({static_cast<std::int16_t>((i & 1 ? x1 : x0) + shift), static_cast<std::int16_t>(i & 2 ? 256 : -256), 0});
        return v;
    };
    Alias3Mesh barrel;
    barrel.name = "barrel";
    barrel.shaders = {{"models/gun_barrel.tga", 0}};
    barrel.triangles = {{0, 1, 3}, {0, 3, 2}};
    barrel.texcoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    barrel.frames = {box(0, 1536, 0), box(0, 1536, -128)};
    // Copying the barrel keeps its triangles and texture coordinates; only the name, shader and
    // frames are replaced.
    Alias3Mesh stock = barrel;
    stock.name = "stock";
    stock.shaders = {{"gun_stock.tga", 0}};
    stock.frames = {box(-512, 0, 0), box(-512, 0, -128)};
    m.meshes = {barrel, stock};
    return m;
}

// The last line is terminated like the others, and an empty list gives an empty string.
std::string Alias3_SkinFile(const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l.first + "," + l.second + "\r\n";
    return out;
}

// ---- sprites ----

Bytes Sprite_Build(const SpriteModel& m)
{
    // Width and height are settled separately, so they may come from different frames: Sprite_Puff
    // gets 24 from its 24 × 8 frame and 24 from its 8 × 24 one.
    int max_w = m.max_width, max_h = m.max_height;
    for (const SpriteEntry& e : m.entries)
        for (const SpriteFrame& f : e.frames) {
            if (m.max_width < 0)
                max_w = std::max(max_w, f.width);
            if (m.max_height < 0)
                max_h = std::max(max_h, f.height);
        }
    ByteWriter w;
    w.text("KVSP");
    w.i32(m.version);
    w.i32(m.type);
    w.f32(m.radius);
    // Without any frame the maximum would still be -1, so 0 is written instead.
    w.i32(std::max(max_w, 0));
    w.i32(std::max(max_h, 0));
    // A group counts as one entry however many frames it holds, so Sprite_Puff writes 2.
    w.i32(Count(m.frame_count, m.entries.size()));
    w.f32(m.beam_length);
    w.i32(m.sync_type);
    // The pixels go out as given, without a check against width * height, so they must match.
    auto frame = [&](const SpriteFrame& f) {
        w.i32(f.origin_x);
        w.i32(f.origin_y);
        w.i32(f.width);
        w.i32(f.height);
        w.bytes(f.pixels);
    };
    for (const SpriteEntry& e : m.entries) {
        if (!e.group) {
            w.i32(0);
            if (!e.frames.empty())
                frame(e.frames[0]);
            continue;
        }
        w.i32(1);
        w.i32(static_cast<std::int32_t>(e.frames.size()));
        for (float t : e.intervals)
            w.f32(t);
        for (const SpriteFrame& f : e.frames)
            frame(f);
    }
    return w.take();
}

// Both sizes must be at least 1, since the first pixel is overwritten. The origin is the upper
// left corner relative to the centre: a 24 × 8 frame gets (-12, 4).
SpriteFrame Sprite_Frame(int width, int height, int seed)
{
    Bytes px = Picture_Pattern(width, height, seed);
    px[0] = 255;  // a transparent corner
    return {-width / 2, height / 2, width, height, px};
}

SpriteModel Sprite_Puff()
{
    SpriteModel m;
    m.radius = 12;
    m.entries.push_back({false, {}, {Sprite_Frame(16, 16, 1)}});
    m.entries.push_back({true, {0.1f, 0.2f, 0.3f}, {Sprite_Frame(16, 16, 2), Sprite_Frame(24, 8, 3), Sprite_Frame(8, 24, 4)}});
    return m;
}

}  // namespace gen
