// Alias models and sprites walked by their formats: the header fields and records read back
// equal the builder's inputs.
#include "tools/lib/alias.h"

#include <gtest/gtest.h>

using namespace gen;

namespace {

// Reads a first-generation file the way its loader does and gives back the records.
struct Kvpo {
    // The counts are copied from the header and the vectors are filled while walking the records,
    // so a test can compare what the header claims with what the file holds.
    int skins = 0, width = 0, height = 0, verts = 0, tris = 0, frames = 0;
    std::vector<int> skin_images;        // images per skin (1 for a single skin)
    std::vector<float> first_interval;   // per frame: the group's first interval, 0 for singles
    std::vector<int> frame_poses;
    std::vector<std::string> pose_names;
    std::size_t end = 0;
};

// Walks the file with one cursor, p, because skins and frames vary in size and nothing in the
// header points to them. The vectors are appended to, so k must start out fresh. Returns false on
// a wrong tag or version, before anything in k is set.
bool ReadKvpo(const Bytes& f, Kvpo& k)
{
    if (GetString(f, 0, 4) != "KVPO" || GetI32(f, 4) != 6)
        return false;
    k.skins = GetI32(f, 48);
    k.width = GetI32(f, 52);
    k.height = GetI32(f, 56);
    k.verts = GetI32(f, 60);
    k.tris = GetI32(f, 64);
    k.frames = GetI32(f, 68);
    // A skin image takes one byte per pixel, so 8 by 8 gives 64 bytes. The cast makes the product
    // a size_t before it joins the offsets.
    std::size_t p = kAliasHeaderSize, img = static_cast<std::size_t>(k.width) * k.height;
    for (int s = 0; s < k.skins; ++s) {
        if (GetI32(f, p) == 0) {
            k.skin_images.push_back(1);
            p += 4 + img;
        } else {
            int n = GetI32(f, p + 4);
            k.skin_images.push_back(n);
            // A skin group is a type word, a count, n float intervals and then n images, so three
            // images advance p by 8 + 12 + 3 * img.
            p += 8 + 4 * n + n * img;
        }
    }
    // Steps over 12 bytes per texture vertex and 16 per triangle. With 3 vertices and 1 triangle
    // that is 52 bytes, from 152 to 204 in the emitter file.
    p += 12 * k.verts + 16 * k.tris;
    // A pose is two 4-byte bounds, a 16-byte name and 4 bytes per vertex, so three vertices make
    // 36 bytes.
    std::size_t pose_size = 24 + 4 * static_cast<std::size_t>(k.verts);
    for (int fr = 0; fr < k.frames; ++fr) {
        if (GetI32(f, p) == 0) {
            k.frame_poses.push_back(1);
            // Single frames push a 0 so that first_interval keeps the same indices as frame_poses.
            k.first_interval.push_back(0);
            // The name lies 12 bytes in: the 4-byte type word and then the 8 bytes of bounds.
            k.pose_names.push_back(GetString(f, p + 12, 16));
            p += 4 + pose_size;
        } else {
            int n = GetI32(f, p + 4);
            k.frame_poses.push_back(n);
            // A frame group opens with type, count and 8 bytes of bounds, which puts its intervals
            // at p + 16. The poses follow the n intervals and carry no type word of their own.
            k.first_interval.push_back(GetF32(f, p + 16));
            std::size_t q = p + 16 + 4 * n;
            for (int i = 0; i < n; ++i)
                k.pose_names.push_back(GetString(f, q + i * pose_size + 8, 16));
            p = q + n * pose_size;
        }
    }
    // Equals the file size only if every record had the size assumed above.
    k.end = p;
    return true;
}

}  // namespace

TEST(builders_models, EmitterMeshIsTheBuiltInFile)
{
    Bytes f = Alias_Build(Alias_Emitter());
    // 84 header + 68 skin + 36 texture vertices + 16 triangle + 40 frame = 244.
    ASSERT_EQ(f.size(), 244u);
    EXPECT_EQ(GetString(f, 0, 4), "KVPO");
    EXPECT_EQ(GetI32(f, 4), 6);
    EXPECT_FLOAT_EQ(GetF32(f, 8), 0.002353f);
    EXPECT_FLOAT_EQ(GetF32(f, 28), 0.1976f);
    EXPECT_FLOAT_EQ(GetF32(f, 32), 0.6164f);
    const int counts[] = {1, 8, 8, 3, 1, 1, 1, 0};  // skins, w, h, verts, tris, frames, sync, flags
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GetI32(f, 48 + 4 * i), counts[i]) << i;
    EXPECT_FLOAT_EQ(GetF32(f, 80), 0.04563f);
    EXPECT_EQ(GetI32(f, 84), 0);
    EXPECT_EQ(Bytes(f.begin() + 88, f.begin() + 152), Bytes(64, 0));
    const int texverts[] = {0, 5, 4, 0, 5, 1, 0, 5, 2};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(GetI32(f, 152 + 4 * i), texverts[i]);
    const int tri[] = {0, 2, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetI32(f, 188 + 4 * i), tri[i]);
    EXPECT_EQ(GetI32(f, 204), 0);
    // The bounds agree with the three vertices checked below: each of the first three bytes runs
    // from 0 to 255 across them.
    EXPECT_EQ(Bytes(f.begin() + 208, f.begin() + 216), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(GetString(f, 216, 16), "skin");
    EXPECT_EQ(Bytes(f.begin() + 232, f.end()), (Bytes{0, 0, 255, 24, 255, 191, 255, 24, 255, 255, 0, 24}));
}

TEST(builders_models, FirstGenerationSkinAndFrameGroups)
{
    AliasModel m = Alias_Tetra();
    Bytes f = Alias_Build(m);
    Kvpo k;
    ASSERT_TRUE(ReadKvpo(f, k));
    EXPECT_EQ(k.end, f.size());
    EXPECT_EQ(k.verts, 4);
    EXPECT_EQ(k.tris, 4);
    // One single skin, then a group of three images.
    EXPECT_EQ(k.skin_images, (std::vector<int>{1, 3}));
    EXPECT_EQ(k.frame_poses, (std::vector<int>{1, 1, 4}));
    // Index 2 is the running group, after two single frames.
    EXPECT_FLOAT_EQ(k.first_interval[2], 0.1f);
    EXPECT_EQ(k.pose_names, (std::vector<std::string>{"stand1", "stand2", "run1", "run2", "run3", "run4"}));
    // Header counts can be set apart from the records, for the loader's limit checks.
    m.frame_count = 2048;
    EXPECT_EQ(GetI32(Alias_Build(m), 68), 2048);
    Kvpo one;
    ASSERT_TRUE(ReadKvpo(Alias_Build(Alias_Triangle()), one));
    EXPECT_EQ(one.tris, 1);
    EXPECT_EQ(one.frames, 1);
}

TEST(builders_models, SecondGenerationOffsetsAndCommands)
{
    Alias2Model m = Alias2_Quad();
    Bytes f = Alias2_Build(m);
    ASSERT_EQ(GetString(f, 0, 4), "KVP2");
    EXPECT_EQ(GetI32(f, 4), 8);
    std::uint32_t end = GetU32(f, 64);
    EXPECT_EQ(end, f.size());
    // The five offsets at 44 to 60 lead to the skins, texture coordinates, triangles, frames and
    // commands, and each must fall inside the file.
    for (int i = 0; i < 5; ++i) {
        std::uint32_t o = GetU32(f, 44 + 4 * i);
        EXPECT_GE(o, 1u);
        EXPECT_LT(o, end);
    }
    // 24 bytes of scale and translation plus a 16-byte name make the 40, and four vertices of 4
    // bytes bring the frame to 56.
    EXPECT_EQ(GetU32(f, 16), 40u + 4 * 4) << "frame size";
    EXPECT_EQ(GetU32(f, 20), 2u);
    EXPECT_EQ(GetU32(f, 24), 4u);
    EXPECT_EQ(GetU32(f, 32), 2u);
    EXPECT_EQ(GetU32(f, 40), 2u);
    // Skin names sit in 64-byte slots, so + 64 reads the second.
    EXPECT_EQ(GetString(f, GetU32(f, 44) + 64, 64), "progs/quad2_b.pcx");
    std::uint32_t tri = GetU32(f, 52) + 12;  // second triangle
    // The vertex indices are 16 bits wide, so + 4 is the triangle's third corner.
    EXPECT_EQ(GetU16(f, tri + 4), 3);
    std::uint32_t frame = GetU32(f, 56) + GetU32(f, 16);  // second frame
    EXPECT_FLOAT_EQ(GetF32(f, frame), 0.5f);
    EXPECT_EQ(GetString(f, frame + 24, 16), "raised");
    EXPECT_EQ(f[frame + 40 + 2], 16);
    std::uint32_t cmd = GetU32(f, 60);
    // Counted in 4-byte words: the fan's length, four vertices of three words and the closing
    // zero, 14 in all.
    EXPECT_EQ(GetU32(f, 36), 1u + 4 * 3 + 1);
    EXPECT_EQ(GetI32(f, cmd), -4) << "a fan of four";
    EXPECT_FLOAT_EQ(GetF32(f, cmd + 4 + 12 + 0), 1.0f);
    // Each command vertex is two floats and an index, so this is the index of the fourth.
    EXPECT_EQ(GetI32(f, cmd + 4 + 12 * 3 + 8), 3);
    EXPECT_EQ(GetI32(f, end - 4), 0);
    Bytes t = Alias2_Build(Alias2_Triangle());
    EXPECT_EQ(GetU32(t, 20), 0u);
    EXPECT_EQ(GetU32(t, 32), 1u);
    EXPECT_EQ(GetU32(t, 40), 1u);
    EXPECT_EQ(GetU32(t, 64), t.size());
}

TEST(builders_models, ThirdGenerationMeshesAndSkinFiles)
{
    Alias3Model m = Alias3_Gun();
    Bytes f = Alias3_Build(m);
    ASSERT_EQ(GetString(f, 0, 4), "KVP3");
    EXPECT_EQ(GetI32(f, 4), 15);
    EXPECT_EQ(GetString(f, 8, 64), "gun");
    EXPECT_EQ(GetU32(f, 76), 2u);
    EXPECT_EQ(GetU32(f, 84), 2u);
    EXPECT_EQ(GetU32(f, 92), kAlias3HeaderSize);
    EXPECT_EQ(GetU32(f, 104), f.size());
    EXPECT_FLOAT_EQ(GetF32(f, kAlias3HeaderSize + 12), 24.0f) << "frame 0 maxs x";
    EXPECT_EQ(GetU32(f, 96), kAlias3HeaderSize + 2 * 56);
    // Frames and tags come first: 2 * 56 + 2 * 112 puts the first mesh 336 bytes past the header.
    std::size_t mesh = GetU32(f, 100);
    EXPECT_EQ(mesh, GetU32(f, 96) + 2 * 112) << "one tag per frame";
    const char* names[] = {"barrel", "stock"};
    const char* shaders[] = {"models/gun_barrel.tga", "gun_stock.tga"};
    // Offsets inside a mesh count from its own start, and the value at + 104 is its length, which
    // leads to the next mesh.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetString(f, mesh + 4, 64), names[i]);
        EXPECT_EQ(GetU32(f, mesh + 72), 2u);
        EXPECT_EQ(GetU32(f, mesh + 76), 1u);
        EXPECT_EQ(GetU32(f, mesh + 80), 4u);
        EXPECT_EQ(GetU32(f, mesh + 84), 2u);
        EXPECT_EQ(GetString(f, mesh + GetU32(f, mesh + 92), 64), shaders[i]);
        EXPECT_EQ(GetI32(f, mesh + GetU32(f, mesh + 88) + 4), 1) << "first triangle's second vertex";
        // Vertices take 8 bytes and each frame has four, so frame 1 starts 32 bytes in and its
        // second vertex 8 later.
        std::size_t verts = mesh + GetU32(f, mesh + 100);
        // Frame 1 of the barrel is shifted 2 units back: vertex 1 at x = (1536 - 128) / 64.
        EXPECT_EQ(GetI16(f, verts + 8 * 4 + 8), i == 0 ? 1536 - 128 : -128);
        std::size_t end = GetU32(f, mesh + 104);
        EXPECT_EQ(end, GetU32(f, mesh + 100) + 2 * 4 * 8);
        mesh += end;
    }
    EXPECT_EQ(mesh, f.size());
    m.meshes[1].shaders.push_back({"second.tga", 1});
    // The second mesh is found with the first one's length from the old f, which still holds
    // because only meshes[1] changed.
    EXPECT_EQ(GetU32(Alias3_Build(m), GetU32(Alias3_Build(m), 100) + GetU32(f, GetU32(f, 100) + 104) + 76), 2u);
    EXPECT_EQ(Alias3_SkinFile({{"barrel", "progs/red_barrel.tga"}, {"stock", "progs/red_stock.tga"}}),
              "barrel,progs/red_barrel.tga\r\nstock,progs/red_stock.tga\r\n");
}

TEST(builders_models, SpriteFramesAndGroups)
{
    SpriteModel m = Sprite_Puff();
    Bytes f = Sprite_Build(m);
    ASSERT_EQ(GetString(f, 0, 4), "KVSP");
    EXPECT_EQ(GetI32(f, 4), 1);
    EXPECT_EQ(GetI32(f, 8), 2);
    EXPECT_FLOAT_EQ(GetF32(f, 12), 12.0f);
    // The header carries the largest width and height among the frames, here both from the group:
    // 24 by 8 and 8 by 24.
    EXPECT_EQ(GetI32(f, 16), 24);
    EXPECT_EQ(GetI32(f, 20), 24);
    EXPECT_EQ(GetI32(f, 24), 2);
    std::size_t p = kSpriteHeaderSize;
    EXPECT_EQ(GetI32(f, p), 0);
    EXPECT_EQ(GetI32(f, p + 4), -8);
    EXPECT_EQ(GetI32(f, p + 8), 8);
    EXPECT_EQ(f[p + 20], 255);
    // Type word, 16 bytes of origin and size, then 16 * 16 pixels: 276 bytes to the next entry.
    p += 4 + 16 + 16 * 16;
    EXPECT_NE(GetI32(f, p), 0);
    ASSERT_EQ(GetI32(f, p + 4), 3);
    EXPECT_FLOAT_EQ(GetF32(f, p + 8), 0.1f);
    EXPECT_FLOAT_EQ(GetF32(f, p + 16), 0.3f);
    p += 8 + 12;
    const int sizes[3][2] = {{16, 16}, {24, 8}, {8, 24}};
    // Frames inside a group have no type word, so width and height are at + 8 and + 12 and the
    // step is 16 plus the pixels.
    for (auto s : sizes) {
        EXPECT_EQ(GetI32(f, p + 8), s[0]);
        EXPECT_EQ(GetI32(f, p + 12), s[1]);
        p += 16 + s[0] * s[1];
    }
    EXPECT_EQ(p, f.size());
    // Five single frames.
    SpriteModel five;
    for (int i = 0; i < 5; ++i)
        five.entries.push_back({false, {}, {Sprite_Frame(8, 8, i)}});
    EXPECT_EQ(GetI32(Sprite_Build(five), 24), 5);
}
