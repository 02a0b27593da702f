// Third-generation alias models: meshes, shader images, ".skin" files, frame and skin choice.
#include "models/alias3.h"

#include "core/zone.h"
#include "models/model.h"
#include "models/texman.h"
#include "tests/models/alias_support.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"
#include "tools/lib/images.h"

#include <gtest/gtest.h>

#include <cstring>

using gen::Bytes;

namespace {

// The model's bytes go from memory straight to the loader, while the tree holds the files it looks
// up itself: shader images and ".skin" files. A test therefore writes its skin files to the tree
// before it calls Load.
class Alias3Model : public ::testing::Test {
protected:
    void SetUp() override
    {
        AliasTestSetUp();
        // The path length is the third argument, and the four lengths differ (20, 19, 17 and 16),
        // so no two images are built from the same value.
        for (const char* image : {"progs/gun_barrel.tga", "progs/gun_stock.tga", "progs/gun_red.tga", "progs/gun_lf.tga"})
            tree.write(std::string("kv1/") + image, gen::Tga_Build(gen::Image_Pattern(2, 2, static_cast<int>(strlen(image)))));
    }
    void TearDown() override { AliasTestTearDown(); }

    // Returns a pointer into the cache, or null when the model has no entry there. It holds only
    // until the next load, because TestModel frees the previous entry and clears the one shared
    // record.
    const B3Header* Load(const Bytes& file)
    {
        TestEngine_FileSystem(tree.base());
        // Set before the loader runs, so a test can still look at the record after the load was
        // refused by an exception.
        loaded = &TestModel("progs/gun.mdl");
        Mod_LoadB3AliasModel(loaded, file.data(), static_cast<int>(file.size()));
        return static_cast<const B3Header*>(Cache_GetData(&loaded->cache));
    }
    std::string Outcome(const Bytes& file)
    {
        return LoadOutcome([&] { Load(file); });
    }

    GameTree tree;
    Model* loaded = nullptr;
};

// Goes from mesh to mesh with B3_NextMesh. The pointers lead into the header's own block, so they
// are of no use once that cache entry is freed or moved.
std::vector<const B3Mesh*> Meshes(const B3Header* h)
{
    std::vector<const B3Mesh*> meshes;
    const B3Mesh* mesh = B3_FirstMesh(h);
    for (int m = 0; m < h->num_meshes; ++m, mesh = B3_NextMesh(mesh)) meshes.push_back(mesh);
    return meshes;
}

}  // namespace

TEST_F(Alias3Model, WithoutSkinFilesEachMeshHasItsShaderImage)
{
    ConsoleCapture quiet;
    const Bytes file = gen::Alias3_Build(gen::Alias3_Gun());
    const B3Header* h = Load(file);
    ASSERT_NE(h, nullptr);
    const Model& model = *loaded;
    EXPECT_EQ(model.type, mod_kvp3);
    EXPECT_EQ(model.kvp3version, 15);
    EXPECT_EQ(model.numframes, 2);
    EXPECT_FLOAT_EQ(model.mins[0], -8);
    EXPECT_FLOAT_EQ(model.maxs[0], 24);
    const std::vector<const B3Mesh*> meshes = Meshes(h);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_STREQ(meshes[0]->name, "barrel");
    for (const B3Mesh* mesh : meshes) EXPECT_EQ(mesh->num_shaders, 1);
    // Neither shader image is found by its own name: both are by "progs/" and the file part.
    EXPECT_EQ(B3_MeshSkins(h, meshes[0])[0], TextureNamed("progs/gun_barrel.tga"));
    EXPECT_EQ(B3_MeshSkins(h, meshes[1])[0], TextureNamed("progs/gun_stock.tga"));
    // TextureNamed gives 0 for an unknown name, so two missing textures would compare equal above;
    // a number over 0 rules that out.
    EXPECT_GT(B3_MeshSkins(h, meshes[0])[0], 0);
    EXPECT_GT(B3_MeshSkins(h, meshes[1])[0], 0);
    // Positions in 1/64 units become floats after the file's bytes; frame 1 is shifted by -2.
    EXPECT_GE(meshes[1]->ofs_shaders, static_cast<int>(file.size()));
    // Each mesh has one skin here, so its row is a single 4-byte texture number and the positions
    // follow directly.
    EXPECT_EQ(meshes[1]->ofs_verts, meshes[1]->ofs_shaders + 4);
    // Three floats make a vertex, so index 3 is the x of the second vertex: 1536 / 64 = 24, the
    // same as maxs[0].
    EXPECT_FLOAT_EQ(B3_MeshPositions(h, meshes[0], 0)[3], 1536 / 64.0f);
    EXPECT_FLOAT_EQ(B3_MeshPositions(h, meshes[0], 1)[0], -2.0f);
    EXPECT_FLOAT_EQ(B3_MeshPositions(h, meshes[1], 1)[4], -4.0f);
    EXPECT_EQ(B3_MeshTriangles(meshes[0])[5], 2);
    EXPECT_FLOAT_EQ(B3_MeshTexCoords(meshes[0])[2], 1.0f);
}

// Each skin file adds one entry to the row of every mesh. The shader image adds none of its own
// once there are skin files; it only fills the entry of a mesh that a file leaves out.
TEST_F(Alias3Model, SkinFilesGiveFurtherSkinsDefaultFirst)
{
    tree.write("kv1/progs/gun_default.skin",
               gen::Alias3_SkinFile({{"barrel", "progs/gun_barrel.tga"}, {"stock", "progs/gun_stock.tga"}}));
    // This file says nothing of "stock" and names a mesh the model lacks. The first leaves that
    // mesh its shader image, and the second must not disturb the load.
    tree.write("kv1/progs/gun_a.skin", gen::Alias3_SkinFile({{"barrel", "progs/gun_red.tga"}, {"nosuchmesh", "progs/gun_red.tga"}}));
    // Line feeds only, and a path without an extension: nothing of it is lost.
    tree.write("kv1/progs/gun_lf.skin", std::string("stock,progs/gun_lf\nbarrel,\n,progs/gun_red.tga\nnocomma\n"));
    ConsoleCapture capture;
    DeveloperScope developer_on;
    const B3Header* h = Load(gen::Alias3_Build(gen::Alias3_Gun()));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(capture.contains("Found 3 skins files...\n"));
    const std::vector<const B3Mesh*> meshes = Meshes(h);
    ASSERT_EQ(meshes[0]->num_shaders, 3);
    const int* barrel = B3_MeshSkins(h, meshes[0]);
    const int* stock = B3_MeshSkins(h, meshes[1]);
    EXPECT_EQ(barrel[0], TextureNamed("progs/gun_barrel.tga"));
    EXPECT_EQ(stock[0], TextureNamed("progs/gun_stock.tga"));
    EXPECT_EQ(barrel[1], TextureNamed("progs/gun_red.tga"));
    EXPECT_GT(barrel[1], 0);
    EXPECT_EQ(stock[1], TextureNamed("progs/gun_stock.tga"));  // the shader image stays
    // The line "barrel," has an empty path and is not used, so skin 2 falls back to the shader
    // image.
    EXPECT_EQ(barrel[2], TextureNamed("progs/gun_barrel.tga"));
    // The texture keeps the name as the skin file spells it, although the image on disk is
    // gun_lf.tga.
    EXPECT_EQ(stock[2], TextureNamed("progs/gun_lf"));
    EXPECT_GT(stock[2], 0);
}

// The line is split at its first comma, so "x,a,b" gives the path "a,b", and a carriage return at
// the end is dropped. A line without a comma, or with nothing after it, is not used.
TEST_F(Alias3Model, SkinLineSplitting)
{
    struct Case {
        const char* line;
        bool used;
        const char* mesh;
        const char* path;
    };
    const Case cases[] = {
        {"barrel,progs/a.tga\r", true, "barrel", "progs/a.tga"},
        {"barrel,progs/a", true, "barrel", "progs/a"},
        {"x,a", true, "x", "a"},
        {"x,a,b", true, "x", "a,b"},
        {"x,", false, "", ""},
        {"x,\r", false, "", ""},
        {"nocomma", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string mesh, path;
        EXPECT_EQ(Mod_SplitSkinLine(c.line, mesh, path), c.used) << c.line;
        // Only a used line has its two outputs compared; what a rejected line leaves in them is
        // not fixed here.
        if (c.used) {
            EXPECT_EQ(mesh, c.mesh);
            EXPECT_EQ(path, c.path);
        }
    }
}

TEST_F(Alias3Model, ListingStopsAtTheMaximumInSortedOrder)
{
    // Creates gun_t down to gun_a, the reverse of the expected order, so the order of creation
    // cannot pass for sorting. Of the 20 names the first 16 are a to p.
    for (int i = 0; i < 20; ++i) tree.write("kv1/progs/gun_" + std::string(1, static_cast<char>('t' - i)) + ".skin", "");
    tree.write("kv1/progs/.gun_hidden.skin", "");
    tree.write("kv1/progs/other.skin", "");
    TestEngine_FileSystem(tree.base());
    std::vector<std::string> names;
    EXPECT_EQ(Mod_ListSkinFiles("progs/gun*.skin", names, 16, 0), 16);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[0], "progs/gun_a.skin");
    EXPECT_EQ(names[15], "progs/gun_p.skin");
    // With 1 as the last argument the names come back with the game directory in front. The vector
    // still holds 16 names from the call before, so names[0] also shows that old contents are
    // replaced.
    EXPECT_EQ(Mod_ListSkinFiles("progs/gun*.skin", names, 2, 1), 2);
    EXPECT_EQ(names[0], tree.game() + "/progs/gun_a.skin");
}

// Damage to the file gives a recoverable host error, but a shader count other than 1 is fatal. The
// "good" row shows that the unchanged model loads, so each refusal is due to its one change.
TEST_F(Alias3Model, RefusedFiles)
{
    const std::string invalid = "host: progs/gun.mdl is not a valid model";
    struct Case {
        const char* what;
        std::function<void(gen::Alias3Model&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"good", [](gen::Alias3Model&) {}, ""},
        {"shader count 2", [](gen::Alias3Model& m) { m.meshes[0].shaders.push_back({"x", 1}); },
         "fatal: Unexpected number of skins (2) in barrel"},
        {"no frames", [](gen::Alias3Model& m) { m.frames.clear(); }, invalid},
        {"mesh with fewer frames", [](gen::Alias3Model& m) { m.meshes[1].frames.pop_back(); }, invalid},
        {"triangle index 4 of 4", [](gen::Alias3Model& m) { m.meshes[1].triangles[1][2] = 4; }, invalid},
        {"negative triangle index", [](gen::Alias3Model& m) { m.meshes[0].triangles[0][0] = -1; }, invalid},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        gen::Alias3Model m = gen::Alias3_Gun();
        c.change(m);
        EXPECT_EQ(Outcome(gen::Alias3_Build(m)), c.expected) << c.what;
    }
    const Bytes good = gen::Alias3_Build(gen::Alias3_Gun());
    // The cuts leave an empty file, one byte less than the 108-byte header, an end inside the
    // second frame record (bytes 164 to 219), and a file short of its last byte.
    for (size_t cut : {size_t{0}, size_t{107}, size_t{200}, good.size() - 1})
        EXPECT_EQ(Outcome(gen::Truncated(good, cut)), invalid) << cut;
    Bytes huge = good;
    // The mesh starts at 108 + 112 + 224 = 444 and its vertex count is at 524. Two 4-byte texture
    // coordinates for each of 0x10000000 vertices make 0x80000000 bytes, more than a signed 32-bit
    // size can hold.
    gen::SetI32(huge, 108 + 56 * 2 + 112 * 2 + 80, 0x10000000);  // the first mesh's vertex count
    EXPECT_EQ(Outcome(huge), invalid);
    // TestModel had set needload to 0, so this 1 comes from the refused load.
    EXPECT_EQ(loaded->needload, 1);
}

TEST_F(Alias3Model, DamagedFilesNeverReadOutside)
{
    TestEngine_FileSystem(tree.base());
    const Bytes good = gen::Alias3_Build(gen::Alias3_Gun());
    SweepDamagedFiles(good, [](const std::vector<uint8_t>& file) {
        Model& model = TestModel("progs/gun.mdl");
        Mod_LoadB3AliasModel(&model, file.data(), static_cast<int>(file.size()));
    });
    // The first mesh's header words too.
    std::vector<uint8_t> mesh_words(good.begin(), good.end());
    // SweepDamagedFiles overwrites only words 1 to 47, which end at byte 191, well before the mesh
    // header at 444. These 27 words are that header's 108 bytes.
    for (size_t w = 0; w < 27; ++w) {
        for (uint32_t value : {0u, 0xffffffffu, 0x7fffffffu, 3u}) {
            std::vector<uint8_t> variant = mesh_words;
            memcpy(variant.data() + 108 + 56 * 2 + 112 * 2 + w * 4, &value, 4);
            LoadOutcome([&] {
                Model& model = TestModel("progs/gun.mdl");
                Mod_LoadB3AliasModel(&model, variant.data(), static_cast<int>(variant.size()));
            });
        }
    }
}

TEST_F(Alias3Model, WordsTheLoaderRewritesAreNeverReadAsTriangles)
{
    // One mesh of 1,000 vertices whose triangle list is made to start on its own header's
    // offset words: as the file has them they all name vertices, but the loader rewrites the
    // shader and position offsets in its copy, where the drawing reads the triangles.
    gen::Alias3Model m = gen::Alias3_Gun();
    // Without tags and with a single frame, the mesh header directly follows one 56-byte frame
    // record, at 164.
    m.tags.clear();
    m.frames.resize(1);
    gen::Alias3Mesh& mesh = m.meshes[0];
    mesh.triangles = {{0, 1, 2}};
    mesh.texcoords.assign(1000, {0, 0});
    mesh.frames.assign(1, std::vector<std::array<std::int16_t, 3>>(1000, {0, 0, 0}));
    m.meshes.resize(1);
    Bytes file = gen::Alias3_Build(m);
    const size_t header = 108 + 56;  // the mesh's header
    // Both offsets must be below the vertex count. Otherwise the plain range check on indices
    // would refuse the file, and the test would show nothing about rewritten words.
    ASSERT_LT(gen::GetU32(file, header + 92), 1000u);  // shaders
    ASSERT_LT(gen::GetU32(file, header + 96), 1000u);  // texture coordinates
    // The list now starts at byte 88 of the mesh header, so the triangle's three indices are the
    // words at 88, 92 and 96: the value 88 itself and the two offsets checked above.
    gen::SetI32(file, header + 88, 88);
    ConsoleCapture quiet;
    EXPECT_EQ(Outcome(file), "host: progs/gun.mdl is not a valid model");
    EXPECT_EQ(loaded->needload, 1);
    EXPECT_EQ(Cache_GetData(&loaded->cache), nullptr);
}

// Frames are held to the range: 9 of 2 gives 1 and -3 gives 0. A skin outside the range gives the
// last one in all these rows, even when negative: -4 of 3 gives 2.
TEST_F(Alias3Model, FrameAndSkinChoice)
{
    struct Case {
        int frame, numframes, skin, numskins, outframe, outskin;
    };
    const Case cases[] = {
        {9, 2, 5, 2, 1, 1},
        {1, 2, 0, 2, 1, 0},
        {2, 2, -1, 2, 1, 1},
        {-3, 2, -4, 3, 0, 2},
        {0, 2, 7, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // No row expects -9, so an output that is never written fails the comparison.
        int frame = -9, skin = -9;
        R_B3FrameAndSkin(c.frame, c.numframes, c.skin, c.numskins, &frame, &skin);
        EXPECT_EQ(frame, c.outframe) << c.frame;
        EXPECT_EQ(skin, c.outskin) << c.skin;
    }
}

// A skin file is read into the hunk's temporary block. With the cache full, the model's own new
// entry is in that block's way and is dropped: the loader must stop there rather than go on
// reading mesh headers and writing skin rows through the entry it no longer has, whose bytes
// are now the skin file's (here a mesh name "AB" and a skin-row offset a gigabyte away).
TEST_F(Alias3Model, SkinFileThatTakesTheModelsRoomLeavesItWithoutData)
{
    ConsoleCapture quiet;
    std::string text;
    // The length 4 is needed because the literal contains a zero byte. Read as a little-endian
    // word the bytes are 0x40004241, the far offset, and 4096 repeats make the file larger than
    // the model's entry.
    for (int i = 0; i < 4096; ++i) text += std::string("AB\0\x40", 4);
    text += "\nAB,progs/gun_red.tga\r\n";
    tree.write("kv1/progs/gun_a.skin", text);
    const Bytes file = gen::Alias3_Build(gen::Alias3_Gun());
    const B3Header* roomy = Load(file);
    ASSERT_NE(roomy, nullptr);
    // The cache block's own header lies directly before the data, so one step back from the
    // model's header reaches the entry's size.
    const int entry = (static_cast<const CacheBlock*>(static_cast<const void*>(roomy)) - 1)->size;
    Cache_EmptyAll_f();

    // The text and its closing zero, rounded up to 16, plus 16 more: 16407 bytes of text give
    // 16416 + 16 = 16432.
    const int temp_block = static_cast<int>((text.size() + 1 + 15) & ~size_t{15}) + 16;
    ASSERT_GT(temp_block, entry);
    const int free_space = TestEngine_HeapSize() - Hunk_GetLowMark() - Hunk_GetHighMark();
    // Leaves only temp_block and 16 bytes free. The model's entry is smaller and fits at first,
    // but it cannot stay once the skin file needs the room.
    Hunk_AllocName(free_space - temp_block - 16, "filler");
    Mod_LoadB3AliasModel(loaded, file.data(), static_cast<int>(file.size()));
    EXPECT_EQ(Cache_GetData(&loaded->cache), nullptr);

    // With room for both the same file loads whole.
    EXPECT_NE(Load(file), nullptr);
}
