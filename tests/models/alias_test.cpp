// First- and second-generation alias models: loading, skins, strips and fans, poses and frames.
#include "models/alias.h"

#include "core/zone.h"
#include "models/model.h"
#include "models/texman.h"
#include "tests/models/alias_support.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"
#include "tools/lib/images.h"
#include "tools/lib/wad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

using gen::Bytes;

namespace {

// Generated alias models are loaded from memory, and the headers, command lists, textures, poses
// and error texts that come out are compared with values worked out by hand. The fixture sets the
// engine up before a test body and tears it down after, because loads leave state in the model
// record, its cache and the texture table. A typical test changes a generated description, builds
// its bytes, passes them to a load helper and reads the cached header through accessors. Tests of
// refusals use the outcome helpers instead, which turn a failed load into text. The blending tests
// carry their own state object from call to call, so the order of those calls and their times
// matters.
class AliasModel : public ::testing::Test {
protected:
    void SetUp() override { AliasTestSetUp(); }
    void TearDown() override { AliasTestTearDown(); }
};
// The empty subclass gives the second-generation tests a suite name of their own while they share
// the set-up and teardown.
class Alias2Model : public AliasModel {};

// The loader returns nothing here; its result is picked up from the model's cache entry. The
// header therefore belongs to the cache, not to the caller, and callers check it for null before
// reading it.
const AliasHeader* LoadAlias(Model& model, const Bytes& file)
{
    Mod_LoadAliasModel(&model, file.data(), static_cast<int>(file.size()));
    return static_cast<const AliasHeader*>(Cache_GetData(&model.cache));
}

// Gives "" for a load that succeeds, otherwise the error text with "host: " or "fatal: " in front.
// The default name matters, since the expected messages in the tests spell out progs/tri.mdl.
std::string AliasOutcome(const Bytes& file, const char* name = "progs/tri.mdl")
{
    Model& model = TestModel(name);
    return LoadOutcome([&] { LoadAlias(model, file); });
}

float FloatAt(const int* word)
{
    float value;
    // The command list is an array of ints in which texture coordinates are stored as float bits.
    // Copying the bytes reads them back without breaking the language's aliasing rules, which a
    // pointer cast would do.
    memcpy(&value, word, 4);
    return value;
}

// The triangles the command runs draw, as vertex numbers, each rotated to start at its
// smallest vertex so that winding is kept but the starting corner does not matter.
std::multiset<std::array<int, 3>> DrawnTriangles(const std::vector<int>& commands, const std::vector<int>& order)
{
    // A multiset keeps duplicates, so a triangle drawn twice differs from one drawn once.
    std::multiset<std::array<int, 3>> drawn;
    // Two cursors move together: c counts words in the command list, o counts vertices in the
    // order list, which holds the vertex numbers that the commands themselves leave out.
    size_t c = 0, o = 0;
    // Rotating keeps the cyclic order: {5, 2, 3} becomes {2, 3, 5}, while the opposite winding {5,
    // 3, 2} becomes {2, 5, 3} and stays distinct.
    auto canonical = [](std::array<int, 3> t) {
        while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
        return t;
    };
    // A run is a count followed by two words for each vertex; a count of 0 ends the list. The sign
    // picks the shape, negative for a fan and positive for a strip, and the magnitude is the
    // number of vertices.
    while (commands[c] != 0) {
        const int count = commands[c++];
        const int n = std::abs(count);
        std::vector<int> v(order.begin() + o, order.begin() + o + n);
        for (int i = 0; i + 2 < n; ++i) {
            // In a fan the first vertex is shared by each triangle: a count of -5 gives (0,1,2),
            // (0,2,3) and (0,3,4).
            if (count < 0)
                drawn.insert(canonical({v[0], v[i + 1], v[i + 2]}));
            else if (i & 1)
                drawn.insert(canonical({v[i + 1], v[i], v[i + 2]}));
            else
                drawn.insert(canonical({v[i], v[i + 1], v[i + 2]}));
        }
        // The count was already consumed by c++ above, so only the s and t words are left to skip.
        c += 2 * n;
        o += n;
    }
    return drawn;
}

}  // namespace

TEST_F(AliasModel, SingleTriangleIsOneFanAndTheBoxIsScaledBytes)
{
    Model& model = TestModel("progs/tri.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(gen::Alias_Triangle()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(model.type, mod_alias);
    EXPECT_EQ(model.subtype, 1);
    EXPECT_EQ(model.numframes, 1);
    EXPECT_EQ(h->numposes, 1);
    EXPECT_EQ(h->poseverts, 3);
    const int* cmd = Alias_Commands(h);
    // Minus three is a fan of three vertices, the smallest run there can be.
    EXPECT_EQ(cmd[0], -3);
    // Coordinates point at texel centres and are divided by the skin size. On this 8-texel skin,
    // texel 0 gives 0.5 / 8 = 0.0625 and texel 7 gives 7.5 / 8 = 0.9375.
    const float st[3][2] = {{0.5f / 8, 0.5f / 8}, {7.5f / 8, 0.5f / 8}, {0.5f / 8, 7.5f / 8}};
    for (int v = 0; v < 3; ++v) {
        EXPECT_FLOAT_EQ(FloatAt(cmd + 1 + v * 2), st[v][0]);
        EXPECT_FLOAT_EQ(FloatAt(cmd + 2 + v * 2), st[v][1]);
    }
    // One count word plus three pairs fill words 0 to 6, so the terminator must be word 7.
    EXPECT_EQ(cmd[7], 0);
    const float mins[3] = {-16, -16, -16}, maxs[3] = {16, 16, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(model.mins[k], mins[k]);
        EXPECT_FLOAT_EQ(model.maxs[k], maxs[k]);
    }
    EXPECT_STREQ(Alias_FrameDescs(h)[0].name, "tri1");
    EXPECT_EQ(Alias_Poses(h)[1].v[0], 128);  // pose data follows the command order
    EXPECT_FLOAT_EQ(h->size, 2.0f / 11);
}

TEST_F(AliasModel, FrameNamesKeepAllTheirSixteenCharacters)
{
    // The file's name fields are 16 bytes with no room for an end: a name may fill them.
    gen::AliasModel m = gen::Alias_Tetra();
    // This name and the one for frame 2 are exactly 16 characters long, so the built file holds no
    // zero byte at the end of either.
    m.frames[0].poses[0].name = "deathknightatk10";
    m.frames[2].poses[0].name = "runningfastpose1";
    Model& model = TestModel("progs/tetra.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(m));
    ASSERT_NE(h, nullptr);
    // The string comparison reads up to a terminating zero, so passing needs a 17th byte in the
    // loaded header that is zero. A copy into a 16-byte field would run on into whatever follows
    // it.
    EXPECT_STREQ(Alias_FrameDescs(h)[0].name, "deathknightatk10");
    // The short name between the two full ones shows that neither neighbour spilled into this
    // entry or shifted it.
    EXPECT_STREQ(Alias_FrameDescs(h)[1].name, "stand2");
    EXPECT_STREQ(Alias_FrameDescs(h)[2].name, "runningfastpose1");
}

TEST_F(AliasModel, EmitterMeshLoadsWithoutFullbrightMask)
{
    Model& model = TestModel("progs/fx_glow.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(gen::Alias_Emitter()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Alias_Commands(h)[0], -3);
    // Texture number 0 stands for no texture: this skin produces no separate fullbright mask.
    EXPECT_EQ(h->fb_texturenum[0][0], 0);
    EXPECT_EQ(model.synctype, 1);
}

TEST_F(AliasModel, StripsAndFansCoverEveryTriangleOnceWithItsWinding)
{
    // A grid of 5 x 4 squares, two triangles each, some facing backwards.
    std::vector<AliasTexVertex> texverts;
    // The 30 vertices are numbered row by row, six to a row, and 3 texels apart, so s reaches 15
    // and t reaches 12 inside the 16 x 16 skin. Only the left column lies on the seam.
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x <= 5; ++x) texverts.push_back({x == 0, x * 3, y * 3});
    std::vector<AliasTriangle> triangles;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // The corners follow from the row stride of 6. For x = 1, y = 2 they are a = 13, b =
            // 14, c = 19 and d = 20, and both triangles run along the diagonal a-d with the same
            // winding.
            const int a = y * 6 + x, b = a + 1, c = a + 6, d = a + 7;
            // Rows 0 and 1 face front and rows 2 and 3 face back, 20 triangles each. The change of
            // facing lies across edges the two halves share, which tempts a strip builder to join
            // triangles that need different seam coordinates.
            const int front = y < 2;
            triangles.push_back({front, {a, b, d}});
            triangles.push_back({front, {a, d, c}});
        }
    std::vector<int> commands, order;
    Mod_BuildAliasStrips(texverts, triangles, 16, 16, commands, order);

    std::multiset<std::array<int, 3>> expected;
    for (const AliasTriangle& t : triangles) {
        // The same rotation as in DrawnTriangles has to be applied here, or equal triangles with
        // different starting corners would compare as different.
        std::array<int, 3> v = {t.vertindex[0], t.vertindex[1], t.vertindex[2]};
        while (v[0] > v[1] || v[0] > v[2]) v = {v[1], v[2], v[0]};
        expected.insert(v);
    }
    // Comparing whole multisets catches a missing triangle, a repeated one and a flipped one in a
    // single check.
    EXPECT_EQ(DrawnTriangles(commands, order), expected);

    // Counts are run length + 2; a backward run shifts seam vertices by half the width.
    size_t c = 0, o = 0, runs = 0;
    while (commands[c] != 0) {
        const int n = std::abs(commands[c]);
        EXPECT_GE(n, 3);
        for (int i = 0; i < n; ++i) {
            const AliasTexVertex& tv = texverts[order[o + i]];
            const float s = FloatAt(&commands[c + 1 + i * 2]);
            // For a seam vertex with s = 0 the plain value is 0.5 / 16 = 0.03125 and the shifted
            // one is 8.5 / 16 = 0.53125. Vertices off the seam must have the plain value. The
            // comparison is exact, so the loader has to arrive at the same float.
            const float plain = (tv.s + 0.5f) / 16;
            EXPECT_TRUE(s == plain || (tv.onseam && s == (tv.s + 8 + 0.5f) / 16));
        }
        c += 1 + 2 * n;
        o += n;
        ++runs;
    }
    // The two lists must end together: leftover entries in the order list would be vertices that
    // no command draws.
    EXPECT_EQ(o, order.size());
    // There are 40 triangles, and a builder that gave each its own run would reach 40 runs, so the
    // bound has to be strict.
    EXPECT_LT(runs, triangles.size());  // runs join triangles
}

TEST_F(AliasModel, SkinGroupSlotsNamesAndFullbrightMasks)
{
    gen::AliasModel m = gen::Alias_Triangle();
    Bytes bright = gen::Picture_Pattern(8, 8, 1);
    // A single pixel of value 230 is what separates this image from the plain patterns. Masks are
    // expected below just for the images that contain it.
    bright[10] = 230;
    // Skin 0 is a single image and skin 1 a group of three, with the bright image last, so that a
    // mask attached to the wrong slot of the group would be noticed.
    m.skins = {{false, {}, {bright}},
               {true, {0.1f, 0.2f, 0.3f},
                {gen::Picture_Pattern(8, 8, 2), gen::Picture_Pattern(8, 8, 3), bright}}};
    Model& model = TestModel("progs/tri.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(m));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->skinsource, 0);
    // A skin always has four slots, and a single image fills them all, so drawing can pick a slot
    // by time without asking whether the skin is a group.
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(h->gl_texturenum[0][slot], TextureNamed("progs/tri_0"));
        EXPECT_EQ(h->fb_texturenum[0][slot], TextureNamed("fbrm_progs/tri_0"));
    }
    EXPECT_NE(TextureNamed("fbrm_progs/tri_0"), 0);
    EXPECT_NE(TextureNamed("fbrm_progs/tri.mdl_1_2"), 0);
    // Images of a group are named with the model's extension, the skin number and the image
    // number, whereas the single skin's texture drops the extension.
    EXPECT_EQ(h->gl_texturenum[1][0], TextureNamed("progs/tri.mdl_1_0"));
    EXPECT_EQ(h->gl_texturenum[1][1], TextureNamed("progs/tri.mdl_1_1"));
    EXPECT_EQ(h->gl_texturenum[1][2], TextureNamed("progs/tri.mdl_1_2"));
    // Three images have to fill four slots, so the last slot starts over: 3 % 3 = 0 is the first
    // image again, and its mask entry follows suit further down.
    EXPECT_EQ(h->gl_texturenum[1][3], h->gl_texturenum[1][0]);
    EXPECT_EQ(h->fb_texturenum[1][0], 0);
    EXPECT_EQ(h->fb_texturenum[1][2], TextureNamed("fbrm_progs/tri.mdl_1_2"));
    EXPECT_EQ(h->fb_texturenum[1][3], 0);
    // The first image of every skin stays in the block for recolouring.
    EXPECT_EQ(Alias_SkinPixels(h, 1)[5], gen::Picture_Pattern(8, 8, 2)[5]);
}

TEST_F(AliasModel, ExternalImageReplacesASingleSkin)
{
    GameTree tree;
    tree.write("kv1/textures/tri_0.tga", gen::Tga_Build(gen::Image_Pattern(4, 4, 1)));
    // The engine's file system has to be pointed at the tree before the load, because the loader
    // looks for a replacement image while it handles the skin.
    TestEngine_FileSystem(tree.base());
    Model& model = TestModel("progs/tri.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(gen::Alias_Triangle()));
    ASSERT_NE(h, nullptr);
    // A value of 1 records that the skin came from outside the model; the test with built-in skins
    // expects 0.
    EXPECT_EQ(h->skinsource, 1);
    const int external = TextureNamed("progs/tri_0");
    ASSERT_NE(external, 0);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(h->gl_texturenum[0][slot], external);
    // Checking the whole table, not just the skin in use, would reveal a one-byte-per-pixel
    // texture left behind by the built-in skin.
    for (const TextureEntry& entry : GL_TextureEntries()) EXPECT_EQ(entry.bytesperpixel, 4);
}

TEST_F(AliasModel, FloodFill)
{
    // Top-left 255 (already transparent): untouched.
    Bytes skin(16, 7);
    skin[0] = 255;
    Bytes copy = skin;
    Mod_FloodFillSkin(copy.data(), 4, 4);
    EXPECT_EQ(copy, skin);

    // A uniform background of 9 around an inner colour 40: the background takes the fill value
    // (0 with this palette), the inner pixels stay.
    skin.assign(25, 9);
    // Index 12 is the centre of the 5 x 5 image (row 2, column 2) and 13 is the pixel to its
    // right, so background surrounds both on every side.
    skin[12] = 40;
    skin[13] = 41;
    Mod_FloodFillSkin(skin.data(), 5, 5);
    for (int i = 0; i < 25; ++i) {
        if (i == 12 || i == 13)
            continue;
        // The check also accepts 40 and 41 in background pixels, since a pixel next to the inner
        // shape may take its colour and not the fill value. What must be gone is the old
        // background, 9.
        EXPECT_TRUE(skin[i] == 0 || skin[i] == 40 || skin[i] == 41) << i;
    }
    EXPECT_EQ(skin[12], 40);
    EXPECT_EQ(skin[13], 41);
    EXPECT_EQ(skin[0], 0);
}

TEST_F(AliasModel, LimitsAtTheirBoundaries)
{
    struct Case {
        const char* what;
        std::function<void(gen::AliasModel&)> change;
        std::string expected;  // "" loads
    };
    // Returns a change that repeats the first frame count times; a count of 0 leaves no frames.
    auto frames = [](int count) {
        return [count](gen::AliasModel& m) {
            // The copy is needed: vector::assign must not be given a reference to an element of
            // the vector it is about to overwrite.
            const gen::AliasFrame frame = m.frames[0];
            m.frames.assign(count, frame);
        };
    };
    // The message prints the refused value and the range. For the header counts below, the upper
    // number is itself refused: a height of 1023 loads and 1024 does not.
    const std::string value = "host: model progs/tri.mdl has an invalid VALUE ";
    const Case cases[] = {
        {"height 1023", [](gen::AliasModel& m) { m.skin_height = 1023; m.skins[0].images[0].resize(8 * 1023, 3); }, ""},
        {"height 1024", [](gen::AliasModel& m) { m.skin_height = 1024; m.skins[0].images[0].resize(8 * 1024, 3); },
         value + "(1024 exceeds 1 - 1024)\n"},
        {"height 0", [](gen::AliasModel& m) { m.skin_height = 0; }, value + "(0 exceeds 1 - 1024)\n"},
        {"width 0", [](gen::AliasModel& m) { m.skin_width = 0; }, value + "(0 exceeds 1 - 1073741824)\n"},
        {"frames 2047", frames(2047), ""},
        {"frames 2048", frames(2048), value + "(2048 exceeds 1 - 2048)\n"},
        {"frames 0", frames(0), value + "(0 exceeds 1 - 2048)\n"},
        {"vertices 4096", [](gen::AliasModel& m) { m.vertex_count = 4096; }, value + "(4096 exceeds 0 - 4096)\n"},
        {"triangles 8192", [](gen::AliasModel& m) { m.triangle_count = 8192; }, value + "(8192 exceeds 0 - 8192)\n"},
        {"skins 1025", [](gen::AliasModel& m) { m.skin_count = 1025; },
         "fatal: Mod_LoadAliasModel: Invalid # of skins: 1025\n"},
        {"skins 0", [](gen::AliasModel& m) { m.skin_count = 0; }, "fatal: Mod_LoadAliasModel: Invalid # of skins: 0\n"},
        {"vertex index 3 of 3", [](gen::AliasModel& m) { m.triangles[0].v[1] = 3; },
         "host: model progs/tri.mdl has invalid vertex indices"},
        {"vertex index -1", [](gen::AliasModel& m) { m.triangles[0].v[2] = -1; },
         "host: model progs/tri.mdl has invalid vertex indices"},
        {"skin group of 0", [](gen::AliasModel& m) { m.skins[0] = {true, {}, {}}; }, value + "(0 exceeds 1 - 1024)\n"},
        {"frame group of 0",
         [](gen::AliasModel& m) { m.frames[0] = {true, {}, {}, {}, {}}; }, value + "(0 exceeds 1 - 2048)\n"},
        {"version 7", [](gen::AliasModel& m) { m.version = 7; }, "host: progs/tri.mdl has wrong version number (7 should be 6)"},
    };
    for (const Case& c : cases) {
        // Each case starts from a freshly generated triangle, so one case's damage can't hide or
        // cause the result of the next.
        gen::AliasModel m = gen::Alias_Triangle();
        c.change(m);
        Model& model = TestModel("progs/tri.mdl");
        EXPECT_EQ(LoadOutcome([&] { LoadAlias(model, gen::Alias_Build(m)); }), c.expected) << c.what;
        // Only "host:" errors are followed by this check. They abandon the current operation while
        // the program goes on, so the record must still be marked as not loaded.
        if (!c.expected.empty() && c.expected.rfind("host:", 0) == 0) {
            EXPECT_EQ(model.needload, 1) << c.what << ": the record is loaded again on its next request";
        }
    }
}

TEST_F(AliasModel, PosesBeyondTheLimitAndTruncatedFilesAreRefused)
{
    gen::AliasModel m = gen::Alias_Tetra();
    // Builds a group of the wanted size by repeating one pose of the tetra's third frame. It reads
    // m.frames when called, so it relies on that frame still being the original group.
    auto group = [&](int poses) {
        gen::AliasFrame g = m.frames[2];
        g.intervals.assign(poses, 0.1f);
        g.poses.assign(poses, m.frames[2].poses[0]);
        return g;
    };
    // Taken before m.frames is replaced. The two group calls on the next line also run before the
    // assignment takes place, so they still see the old frame 2.
    const gen::AliasFrame single = m.frames[0];
    m.frames = {group(1000), group(1047), single};
    // 1000 + 1047 + 1 poses come to exactly 2,048 and load: the pose total may reach the printed
    // upper bound, unlike the frame count. One more single frame makes 2,049.
    EXPECT_EQ(AliasOutcome(gen::Alias_Build(m)), "");  // 2,048 poses
    m.frames.push_back(single);
    const std::string expected = "host: model progs/tri.mdl has an invalid VALUE (2049 exceeds 1 - 2048)\n";
    EXPECT_EQ(AliasOutcome(gen::Alias_Build(m)), expected);

    const Bytes good = gen::Alias_Build(gen::Alias_Tetra());
    // The cuts cover an empty file, one byte less than the 84-byte header, a cut shortly after the
    // header and the loss of just the final byte.
    for (size_t cut : {size_t{0}, size_t{83}, size_t{100}, good.size() - 1})
        EXPECT_EQ(AliasOutcome(gen::Truncated(good, cut)), "host: model progs/tri.mdl is truncated") << cut;
    // The uncut bytes load, so the refusals above come from the cuts and not from the model.
    EXPECT_EQ(AliasOutcome(good), "");
}

TEST_F(AliasModel, DamagedFilesNeverReadOutside)
{
    SweepDamagedFiles(gen::Alias_Build(gen::Alias_Tetra()), [](const std::vector<uint8_t>& file) {
        Model& model = TestModel("progs/tetra.mdl");
        Mod_LoadAliasModel(&model, file.data(), static_cast<int>(file.size()));
    });
}

TEST_F(AliasModel, PoseChoiceAndBlending)
{
    Model& model = TestModel("progs/tetra.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(gen::Alias_Tetra()));
    ASSERT_NE(h, nullptr);
    // Frames 0 and 1 have one pose each and frame 2 is a group of four, so the group occupies
    // poses 2 to 5.
    ASSERT_EQ(h->numposes, 6);
    float interval = 0;
    EXPECT_EQ(R_AliasPoseForFrame(h, 1, 5.0, &interval), 1);
    EXPECT_FLOAT_EQ(interval, 0.1f);
    // The non-zero times fall well inside an interval, so rounding in the division can't change
    // the result. At 0.25 the step is 2, giving pose 4; at 0.45 it is 4, which wraps to pose 2.
    for (double t : {0.0, 0.05, 0.15, 0.25, 0.35, 0.45, 1.23}) {
        EXPECT_EQ(R_AliasPoseForFrame(h, 2, t, &interval), 2 + static_cast<int>(t / 0.1) % 4) << t;
        EXPECT_FLOAT_EQ(interval, 0.1f);
    }
    // A server or a demo may give any time, before 0 too: the group's poses run on backwards,
    // never before the group's first.
    for (double t : {-0.05, -0.15, -0.35, -1.23, -1e12}) {
        // Converting a double outside the int range is undefined, so -1e13 is first clamped to the
        // lowest int. C++ remainders keep the sign, which is why 4 is added: at -0.15 the step is
        // -1, and 2 + (-1 + 4) % 4 gives pose 5.
        const int step = static_cast<int>(std::max(t / 0.1, -2147483648.0)) % 4;
        EXPECT_EQ(R_AliasPoseForFrame(h, 2, t, &interval), 2 + (step + 4) % 4) << t;
    }
    {
        ConsoleCapture capture;
        // The message is a developer one, so developer output is switched on for this block.
        DeveloperScope developer_on;
        // Both the frame just past the last one and a negative frame fall back to pose 0.
        EXPECT_EQ(R_AliasPoseForFrame(h, 3, 0, &interval), 0);
        EXPECT_EQ(R_AliasPoseForFrame(h, -1, 0, &interval), 0);
        EXPECT_TRUE(capture.contains("GL_DrawAliasBlendedFrame: no such frame 3\n"));
    }

    // The same pose on consecutive frames blends towards 1 and stays there.
    AliasLerpState state{};
    // The first call merely records the pose and its start time, 10.0. At 10.05 half of the 0.1
    // second interval has passed, giving 0.5; at 10.2 the ratio would be 2 and is held at 1.
    EXPECT_EQ(R_AliasBlendPose(&state, &model, 2, 0.1f, 10.0, 1, false), 0);
    EXPECT_NEAR(R_AliasBlendPose(&state, &model, 2, 0.1f, 10.05, 1, false), 0.5f, 1e-4);
    EXPECT_EQ(R_AliasBlendPose(&state, &model, 2, 0.1f, 10.2, 1, false), 1);
    EXPECT_EQ(R_AliasBlendPose(&state, &model, 2, 0.1f, 11.0, 1, false), 1);
    // A new pose restarts the blend at 0 and moves the old pose into the previous slot, so drawing
    // goes from 2 to 3 without a jump.
    EXPECT_EQ(R_AliasBlendPose(&state, &model, 3, 0.1f, 11.0, 1, false), 0);
    EXPECT_EQ(state.previouspose, 2);
    EXPECT_EQ(state.currentpose, 3);
    // Only 0.01 of 0.1 seconds has passed, which would give 0.1, but the paused flag asks for the
    // finished pose.
    EXPECT_EQ(R_AliasBlendPose(&state, &model, 3, 0.1f, 11.01, 1, true), 1);  // paused

    // A new model never blends from a pose of the old one.
    Model other{};
    // Both poses become the new model's. Keeping the old pose 3 would index another model's pose
    // data.
    EXPECT_EQ(R_AliasBlendPose(&state, &other, 0, 0.1f, 12.0, 1, false), 0);
    EXPECT_EQ(state.previouspose, 0);
    EXPECT_EQ(state.currentpose, 0);
    EXPECT_EQ(state.model, &other);
}

TEST_F(AliasModel, GroupIntervalOfZeroNeverDivides)
{
    gen::AliasModel m = gen::Alias_Tetra();
    m.frames[2].intervals = {0, 0, 0, 0};
    Model& model = TestModel("progs/tetra.mdl");
    const AliasHeader* h = LoadAlias(model, gen::Alias_Build(m));
    ASSERT_NE(h, nullptr);
    float interval = 0;
    // An interval of 0 is replaced by 0.1 seconds, so 0.25 selects step 2 of the group: 2 + 2 = 4.
    EXPECT_EQ(R_AliasPoseForFrame(h, 2, 0.25, &interval), 4);
    EXPECT_FLOAT_EQ(interval, 0.1f);
    AliasLerpState state{};
    // The blend applies the same replacement on its own, because its interval is an argument and
    // may be 0 whatever the pose choice returned. The first call starts the clock at 1.0 and the
    // second measures 0.05 / 0.1.
    R_AliasBlendPose(&state, &model, 4, 0, 1.0, 1, false);
    EXPECT_NEAR(R_AliasBlendPose(&state, &model, 4, 0, 1.05, 1, false), 0.5f, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Second generation

namespace {

const B2AliasHeader* LoadB2(Model& model, const Bytes& file)
{
    Mod_LoadB2AliasModel(&model, file.data(), static_cast<int>(file.size()));
    return static_cast<const B2AliasHeader*>(Cache_GetData(&model.cache));
}

// Second-generation counterpart of AliasOutcome. The name is fixed because the expected error
// texts contain it.
std::string B2Outcome(const Bytes& file)
{
    Model& model = TestModel("progs/quad2.mdl");
    return LoadOutcome([&] { LoadB2(model, file); });
}

}  // namespace

TEST_F(Alias2Model, LoadsQuadWithTruncatedBounds)
{
    gen::Alias2Model m = gen::Alias2_Quad();
    // Only the second frame is moved, so the expected bounds depend on merging both frames and not
    // on the first alone.
    m.frames[1].translate = {-8.6f, -8.6f, 0.7f};
    Model& model = TestModel("progs/quad2.mdl");
    const B2AliasHeader* h = LoadB2(model, gen::Alias2_Build(m));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(model.type, mod_alias);
    EXPECT_EQ(model.subtype, 2);
    EXPECT_EQ(model.synctype, 1);
    EXPECT_EQ(model.flags, 0);
    EXPECT_EQ(model.numframes, 2);
    // x: 0..32 × 0.5 - 8 and -8.6 → -8.6..8; z: 0 .. 16 + 0.7
    const float mins[3] = {-8, -8, 0}, maxs[3] = {8, 8, 16};
    // The bounds are whole numbers cut towards zero: -8.6 becomes -8, not -9, and 16.7 becomes 16.
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(model.mins[k], mins[k]) << k;
        EXPECT_FLOAT_EQ(model.maxs[k], maxs[k]) << k;
    }
    EXPECT_STREQ(B2_Frame(h, 1)->name, "raised");
    EXPECT_EQ(B2_FrameVerts(B2_Frame(h, 1))[2].v[2], 16);
    const int* cmds = reinterpret_cast<const int*>(B2_At(h, h->ofs_glcmds));
    // A command here has three words for each vertex: s, t and the vertex number. After the count
    // of -4, word 3 is the first vertex number and word 1 + 3 * 4 = 13 is the terminator.
    EXPECT_EQ(cmds[0], -4);
    EXPECT_EQ(cmds[3], 0);
    EXPECT_EQ(cmds[1 + 3 * 4], 0);
}

TEST_F(Alias2Model, SkinFallbackChain)
{
    GameTree tree;
    tree.write("kv1/progs/quad2_a.tga", gen::Tga_Build(gen::Image_Pattern(2, 2, 1)));
    TestEngine_FileSystem(tree.base());
    gen::Alias2Model m = gen::Alias2_Quad();
    // The first skin exists in the tree and the second doesn't, so one load shows both the direct
    // hit and the fallback.
    m.skins = {"progs/quad2_a.tga", "progs/missing.tga"};
    ConsoleCapture capture;
    const B2AliasHeader* h = LoadB2(TestModel("progs/quad2.mdl"), gen::Alias2_Build(m));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->gl_texturenum[0], TextureNamed("progs/quad2_a.tga"));
    EXPECT_NE(h->gl_texturenum[0], 0);
    EXPECT_EQ(h->gl_texturenum[1], 0);  // nothing found for the model either
    EXPECT_TRUE(capture.contains("'progs/missing' external texture not found\n"));

    // Then "<model>.pcx", which the image search looks up by the name before its first dot.
    tree.write("kv1/progs/quad2.pcx", gen::Pcx_Build(2, 2, Bytes(4, 5), Bytes(768, 9)));
    // The search paths are set up again now that the tree holds the new file, and the model is
    // then loaded afresh; the header from the first load is not used after this.
    TestEngine_FileSystem(tree.base());
    h = LoadB2(TestModel("progs/quad2.mdl"), gen::Alias2_Build(m));
    EXPECT_EQ(h->gl_texturenum[1], TextureNamed("progs/quad2.mdl.pcx"));
    EXPECT_NE(h->gl_texturenum[1], 0);
}

TEST_F(Alias2Model, ValidationIsFatal)
{
    const Bytes good = gen::Alias2_Build(gen::Alias2_Quad());
    const std::string invalid = "fatal: progs/quad2.mdl is not a valid model";
    const std::string indices = "fatal: progs/quad2.mdl has invalid vertex indices";
    // Copies the good file and overwrites one 32-bit word. Header offsets used below are 4
    // version, 16 frame size, 20 skins, 24 vertices, 32 triangles, 36 command words, 40 frames, 52
    // triangle offset, 56 frame offset, 60 command offset and 64 end.
    auto with = [&](size_t offset, int32_t value) {
        Bytes b = good;
        gen::SetI32(b, offset, value);
        return b;
    };
    const int32_t end = static_cast<int32_t>(good.size());
    // Positions inside the command and triangle data are read from the built file, so the cases
    // keep working if the generator lays the sections out differently.
    const int32_t cmds = static_cast<int32_t>(gen::GetU32(good, 60));
    const int32_t tris = static_cast<int32_t>(gen::GetU32(good, 52));
    struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    };
    Bytes skins33 = good;
    gen::SetI32(skins33, 20, 33);
    gen::Alias2Model no_skins = gen::Alias2_Quad();
    no_skins.skins.clear();
    Bytes far = with(64, 4296636);
    // The limits sit one step past what fits. A frame needs 40 bytes plus 4 for each of 4
    // vertices, so 55 is one short. The first vertex number follows the count, s and t, at cmds +
    // 12, and 4 is out of range for vertices 0 to 3. A fan of 40 would need 121 words. Thirteen
    // words hold the count and four vertices but not the closing 0. In a triangle, byte 2 starts
    // the second vertex number and byte 8 the second texture coordinate number.
    const Case cases[] = {
        {"good", good, ""},
        {"no skins", gen::Alias2_Build(no_skins), ""},
        {"version 9", with(4, 9), "fatal: progs/quad2.mdl has wrong version number (9 should be 8)"},
        {"end 4296636", far, invalid},
        {"end past the file", with(64, end + 4), invalid},
        {"end negative", with(64, -5000), invalid},
        {"skins 33", skins33, "fatal: progs/quad2.mdl has invalid number of skins: 33"},
        {"skins -1", with(20, -1), "fatal: progs/quad2.mdl has invalid number of skins: -1"},
        {"triangles 0", with(32, 0), "fatal: progs/quad2.mdl has invalid number of triangles: 0"},
        {"triangles 4097", with(32, 4097), "fatal: progs/quad2.mdl has invalid number of triangles: 4097"},
        {"vertices 2049", with(24, 2049), "fatal: progs/quad2.mdl has invalid number of vertices: 2049"},
        {"frames 1025", with(40, 1025), "fatal: progs/quad2.mdl has invalid number of frames: 1025"},
        {"frames offset 0", with(56, 0), invalid},
        {"commands offset at the end", with(60, end), invalid},
        {"frames past the end", with(40, 1000), invalid},
        {"frame size too small", with(16, 40 + 4 * 4 - 1), invalid},
        {"command vertex 4", with(cmds + 4 + 8, 4), indices},
        {"run past the words", with(cmds, -40), invalid},
        {"no terminator", with(36, 1 + 3 * 4), invalid},
        {"triangle vertex", [&] { Bytes b = good; gen::SetU16(b, tris + 2, 4); return b; }(), indices},
        {"triangle texture coordinate", [&] { Bytes b = good; gen::SetU16(b, tris + 8, 4); return b; }(), indices},
    };
    for (const Case& c : cases) EXPECT_EQ(B2Outcome(c.file), c.expected) << c.what;
}

TEST_F(Alias2Model, CommandsAreCheckedAsTheDrawingReadsThem)
{
    // The command list laid over the first frame's name and vertices: a fan of one vertex
    // (count -1 in the name's last four bytes), vertex 2, then the end. The loader ends each
    // frame's name in its copy, which turned that count into a run of 16,777,215 vertices for
    // the drawing to read.
    gen::Alias2Model m = gen::Alias2_Quad();
    // The explicit lengths keep the zero bytes, which a plain C string would drop. The name is 12
    // + 4 = 16 bytes, and its last four read as the int -1. Zeroing the final byte turns them into
    // 0x00ffffff.
    m.frames[0].name = std::string("flat\0\0\0\0\0\0\0\0", 12) + std::string(4, '\xff');
    // Vertex records are four bytes, so on the overlaid list vertices 0 and 1 serve as s and t,
    // vertex 2 reads as the little-endian int 2, the vertex number, and vertex 3 as the
    // terminator.
    m.frames[0].verts[2] = {2, 0, 0, 0};
    m.frames[0].verts[3] = {0, 0, 0, 0};
    Bytes file = gen::Alias2_Build(m);
    // A frame begins with 24 bytes of scale and translation and then the 16-byte name, so offset
    // 36 is where the name's last four bytes start.
    gen::SetI32(file, 60, gen::GetI32(file, 56) + 36);
    EXPECT_EQ(B2Outcome(file), "fatal: progs/quad2.mdl is not a valid model");
    // The same list beside the frames loads.
    gen::Alias2Model apart = gen::Alias2_Quad();
    // The same name bytes are harmless when the command list has its own place, which shows that
    // the overlap is refused and not the name.
    apart.frames[0].name = m.frames[0].name;
    EXPECT_EQ(B2Outcome(gen::Alias2_Build(apart)), "");
}

TEST_F(Alias2Model, DamagedFilesNeverReadOutside)
{
    SweepDamagedFiles(gen::Alias2_Build(gen::Alias2_Quad()), [](const std::vector<uint8_t>& file) {
        Model& model = TestModel("progs/quad2.mdl");
        Mod_LoadB2AliasModel(&model, file.data(), static_cast<int>(file.size()));
    });
}

TEST_F(Alias2Model, InterpolationState)
{
    Model a{}, b{};
    B2LerpState one{}, two{};
    // The frame is passed by address because the function may rewrite it, so the test sets it
    // again before most calls.
    int frame = 3;
    EXPECT_EQ(R_B2AliasFrameBlend(&one, &a, 5, &frame, 1.0), 0);  // first sight of the model
    frame = 3;
    // Frames take 0.1 seconds here: 0.05 after the first sight gives 0.5, and at 1.5 the blend is
    // held at 1.
    EXPECT_NEAR(R_B2AliasFrameBlend(&one, &a, 5, &frame, 1.05), 0.5f, 1e-4);
    frame = 3;
    EXPECT_EQ(R_B2AliasFrameBlend(&one, &a, 5, &frame, 1.5), 1);
    frame = 4;
    // A new frame restarts the blend at the current time, 1.5, and the frame shown before becomes
    // the one blended from.
    EXPECT_EQ(R_B2AliasFrameBlend(&one, &a, 5, &frame, 1.5), 0);
    EXPECT_EQ(one.previousframe, 3);
    EXPECT_EQ(one.currentframe, 4);
    // Another entity keeps its own state.
    frame = 1;
    EXPECT_EQ(R_B2AliasFrameBlend(&two, &a, 5, &frame, 1.5), 0);
    frame = 4;
    // The blend is 0.02 / 0.1 = 0.2, measured from state one's own start at 1.5; the call with
    // state two in between must not have moved it.
    EXPECT_NEAR(R_B2AliasFrameBlend(&one, &a, 5, &frame, 1.52), 0.2f, 1e-4);
    // A client time that steps back starts the frame again there: the blend stays in 0..1.
    frame = 4;
    EXPECT_EQ(R_B2AliasFrameBlend(&one, &a, 5, &frame, 0.5), 0);
    frame = 4;
    EXPECT_NEAR(R_B2AliasFrameBlend(&one, &a, 5, &frame, 0.55), 0.5f, 1e-4);
    // A model change restarts at 0 with both frames the new one.
    frame = 2;
    EXPECT_EQ(R_B2AliasFrameBlend(&one, &b, 5, &frame, 1.6), 0);
    EXPECT_EQ(one.previousframe, 2);
    EXPECT_EQ(one.currentframe, 2);
    // A frame out of range draws frame 0.
    ConsoleCapture capture;
    DeveloperScope developer_on;
    frame = 7;
    // With 5 passed as the frame count, frame 4 was accepted above and 7 is not. The blend value
    // is ignored here; what matters is that the caller's variable becomes 0, so that later reads
    // of the frame stay in range.
    R_B2AliasFrameBlend(&one, &b, 5, &frame, 1.7);
    EXPECT_EQ(frame, 0);
    EXPECT_TRUE(capture.contains("R_SetupB2AliasFrame: no such frame 7\n"));
}
