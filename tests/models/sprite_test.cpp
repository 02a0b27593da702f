// Sprites: loading, frame textures, frame choice, the quad, and refused files.
#include "models/sprite.h"

#include "client/client.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_sprite.h"
#include "tests/models/alias_support.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"
#include "tools/lib/images.h"

#include <gtest/gtest.h>

using gen::Bytes;

namespace {

// Fixture whose tests all load into the model slot progs/puff.spr. The hunk mark is taken after
// the alias set-up, so TearDown releases what the test allocated and leaves what lay below the
// mark.
class Sprite : public ::testing::Test {
protected:
    void SetUp() override
    {
        AliasTestSetUp();
        mark = Hunk_GetLowMark();
    }
    void TearDown() override
    {
        AliasTestTearDown();
        Hunk_FreeToLowMark(mark);
    }
    // The model pointer is stored before the loader runs, so a test can still read type, bounds or
    // needload when the load ends in an error and nothing is returned.
    const SpriteHeader* Load(const Bytes& file)
    {
        loaded = &TestModel("progs/puff.spr");
        Mod_LoadSpriteModel(loaded, file.data(), static_cast<int>(file.size()));
        return static_cast<const SpriteHeader*>(loaded->cache.data);
    }
    // Turns a load into text to compare: an error gives its message behind "host:" or "fatal:",
    // and a load that simply returns gives an empty string.
    std::string Outcome(const Bytes& file)
    {
        return LoadOutcome([&] { Load(file); });
    }
    int mark = 0;
    Model* loaded = nullptr;
};

// Exact search by identifier. A null result is an answer in itself: the external image test uses
// it to prove that a texture was not made.
const TextureEntry* Entry(const std::string& name)
{
    for (const TextureEntry& entry : GL_TextureEntries())
        if (name == entry.identifier) return &entry;
    return nullptr;
}

// Valid for a single frame only. For a group, frameptr points at a SpriteGroup, and this cast does
// not check the type.
const SpriteFrame* Single(const SpriteHeader* s, int i)
{
    return static_cast<const SpriteFrame*>(s->frames[i].frameptr);
}

}  // namespace

TEST_F(Sprite, PuffLoadsWithItsFramesAndBox)
{
    const SpriteHeader* s = Load(gen::Sprite_Build(gen::Sprite_Puff()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(loaded->type, mod_sprite);
    EXPECT_EQ(loaded->numframes, 2);
    // The count is of entries in the file, so the group of three counts once: two entries, four
    // pictures.
    EXPECT_EQ(s->numframes, 2);
    // The widest picture is in the group, not frame 0, which is 16 wide. Half of 24 gives the box
    // of 12 on each side.
    EXPECT_EQ(s->maxwidth, 24);
    const float mins[3] = {-12, -12, -12};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(loaded->mins[k], mins[k]);
        EXPECT_FLOAT_EQ(loaded->maxs[k], -mins[k]);
    }
    const SpriteFrame* first = Single(s, 0);
    EXPECT_EQ(first->width, 16);
    EXPECT_FLOAT_EQ(first->up, 8);
    EXPECT_FLOAT_EQ(first->down, -8);
    EXPECT_FLOAT_EQ(first->left, -8);
    EXPECT_FLOAT_EQ(first->right, 8);
    // A group's pictures are named by entry * 100 + position: the third picture of entry 1 is 1 *
    // 100 + 2 = 102. The single frame 0 keeps its plain number.
    for (const char* name : {"progs/puff.spr_0", "progs/puff.spr_100", "progs/puff.spr_101", "progs/puff.spr_102"}) {
        const TextureEntry* entry = Entry(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->bytesperpixel, 1);
        EXPECT_EQ(entry->mipmap, 1);
    }
    EXPECT_EQ(first->gl_texturenum, Entry("progs/puff.spr_0")->texnum);
    // This must stop the test on failure, because the cast below is meaningful only for a group.
    ASSERT_EQ(s->frames[1].type, SPR_GROUP);
    const SpriteGroup* group = static_cast<const SpriteGroup*>(s->frames[1].frameptr);
    EXPECT_EQ(group->numframes, 3);
    EXPECT_EQ(group->frames[1]->width, 24);
    EXPECT_EQ(group->frames[2]->gl_texturenum, Entry("progs/puff.spr_102")->texnum);
}

TEST_F(Sprite, ExternalImageReplacesFrameZeroOnly)
{
    GameTree tree;
    tree.write("kv1/progs/puff_0.tga", gen::Tga_Build(gen::Image_Pattern(4, 4, 2)));
    TestEngine_FileSystem(tree.base());
    // The mark is taken again once the file system has started, so that TearDown frees down to
    // this point and not to the earlier one from SetUp.
    mark = Hunk_GetLowMark();
    const SpriteHeader* s = Load(gen::Sprite_Build(gen::Sprite_Puff()));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(Entry("progs/puff_0"), nullptr);
    // Four bytes per pixel show that the picture came from the TGA; the sprite's own pictures are
    // entered with one byte per pixel.
    EXPECT_EQ(Entry("progs/puff_0")->bytesperpixel, 4);
    EXPECT_EQ(Single(s, 0)->gl_texturenum, Entry("progs/puff_0")->texnum);
    EXPECT_EQ(Entry("progs/puff.spr_0"), nullptr);
    EXPECT_NE(Entry("progs/puff.spr_100"), nullptr);
}

TEST_F(Sprite, FrameChoice)
{
    gen::SpriteModel m = gen::Sprite_Puff();
    // Three single frames are added behind the group, so the sprite has five entries: 0 single, 1
    // group, 2 to 4 single.
    for (int i = 0; i < 3; ++i) m.entries.push_back({false, {}, {gen::Sprite_Frame(4, 4, 10 + i)}});
    const SpriteHeader* s = Load(gen::Sprite_Build(m));
    ASSERT_NE(s, nullptr);
    const SpriteGroup* group = static_cast<const SpriteGroup*>(s->frames[1].frameptr);
    struct Case {
        int frame;
        double time;
        const SpriteFrame* expected;
    };
    // Frame numbers wrap over the five entries, also below zero: 6 gives 1, 7 gives 2, -1 gives 4
    // and -5 gives 0. Times wrap over the group's cycle, and the expected pictures fit 0.3 seconds
    // with 0.1 for each: 1.05 leaves 0.15 after three cycles, which is picture 1. A single frame
    // ignores the time.
    const Case cases[] = {
        {1, 0.15, group->frames[1]}, {1, 0.35, group->frames[0]}, {1, 0.05, group->frames[0]},
        {1, 0.25, group->frames[2]}, {1, 1.05, group->frames[1]}, {6, 0.15, group->frames[1]},
        {7, 0, Single(s, 2)},        {-1, 0, Single(s, 4)},       {-5, 0, Single(s, 0)},
        {0, 9.9, Single(s, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(R_GetSpriteFrameAt(s, c.frame, c.time), c.expected) << c.frame << " " << c.time;

    // An entity's time is its sync base plus the client time.
    ClientEntity entity{};
    entity.model = loaded;
    entity.frame = 6;
    entity.syncbase = 0.1f;
    const double saved = client_level.time;
    // With the sync base the time is 3.15, which leaves 0.15 and picks picture 1. The client time
    // alone would leave 0.05 and pick picture 0, so a forgotten base shows.
    client_level.time = 3.05;
    EXPECT_EQ(R_GetSpriteFrame(&entity), group->frames[1]);
    // The client time is global and outlives the test. A failed EXPECT does not return, so this
    // line still runs.
    client_level.time = saved;
}

TEST_F(Sprite, QuadCornersAndTextureCoordinates)
{
    // Left and right are unequal on purpose, so that a swapped or centred side is noticed. At
    // scale 2 the sides lie at -12 and 20 along right, and at -16 and 16 along up.
    const SpriteFrame frame{16, 16, 8, -8, -6, 10, 1};
    const float origin[3] = {100, 0, 0}, up[3] = {0, 0, 1}, right[3] = {0, 1, 0};
    const SpriteQuad quad = R_SpriteQuad(&frame, origin, up, right, 2);
    const float corners[4][3] = {{100, -12, -16}, {100, -12, 16}, {100, 20, 16}, {100, 20, -16}};
    // The corners run lower left, upper left, upper right, lower right. The second coordinate is 0
    // at the top edge because the picture's first row is its top.
    const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(quad.corner[c][k], corners[c][k]) << c;
        EXPECT_FLOAT_EQ(quad.st[c][0], st[c][0]);
        EXPECT_FLOAT_EQ(quad.st[c][1], st[c][1]);
    }
}

TEST_F(Sprite, RefusedFiles)
{
    struct Case {
        const char* what;
        std::function<void(gen::SpriteModel&)> change;
        std::string expected;
    };
    // A wrong version is fatal, while the other faults are host errors that end just the load. A
    // frame of 0 x 0 is no fault and must load, hence its empty outcome.
    const Case cases[] = {
        {"version 2", [](gen::SpriteModel& m) { m.version = 2; },
         "fatal: progs/puff.spr has wrong version number (2 should be 1)"},
        {"no frames", [](gen::SpriteModel& m) { m.frame_count = 0; }, "host: Mod_LoadSpriteModel: Invalid # of frames: 0\n"},
        {"more frames than the file", [](gen::SpriteModel& m) { m.frame_count = 1000000; },
         "host: model progs/puff.spr is truncated"},
        {"interval 0", [](gen::SpriteModel& m) { m.entries[1].intervals[1] = 0; }, "host: Mod_LoadSpriteGroup: interval<=0"},
        {"negative interval", [](gen::SpriteModel& m) { m.entries[1].intervals[0] = -1; },
         "host: Mod_LoadSpriteGroup: interval<=0"},
        {"group of 0", [](gen::SpriteModel& m) { m.entries[1] = {true, {}, {}}; }, "host: Mod_LoadSpriteGroup: bad group size"},
        {"negative width", [](gen::SpriteModel& m) { m.entries[0].frames[0].width = -4; },
         "host: Mod_LoadSpriteFrame: progs/puff.spr has a frame of -4 x 16"},
        {"frame larger than the file", [](gen::SpriteModel& m) { m.entries[0].frames[0].height = 4000; },
         "host: model progs/puff.spr is truncated"},
        {"empty frame", [](gen::SpriteModel& m) { m.entries[0].frames[0] = {0, 0, 0, 0, {}}; }, ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a new sprite, so one change cannot hide or cause the result of the
        // next.
        gen::SpriteModel m = gen::Sprite_Puff();
        c.change(m);
        const int before = Hunk_GetLowMark();
        EXPECT_EQ(Outcome(gen::Sprite_Build(m)), c.expected) << c.what;
        // After a host error the hunk must stand where it was and needload must stay 1, so that
        // the model counts as not loaded. The fatal case and the accepted empty frame are left out
        // of this check.
        if (c.expected.rfind("host:", 0) == 0) {
            EXPECT_EQ(Hunk_GetLowMark(), before) << c.what;
            EXPECT_EQ(loaded->needload, 1) << c.what;
        }
    }
    const Bytes good = gen::Sprite_Build(gen::Sprite_Puff());
    Bytes negative = good;
    // Offset 24 holds the frame count, as the expected message shows.
    gen::SetI32(negative, 24, -3);
    EXPECT_EQ(Outcome(negative), "host: Mod_LoadSpriteModel: Invalid # of frames: -3\n");
    EXPECT_EQ(Outcome(gen::Truncated(good, good.size() - 1)), "host: model progs/puff.spr is truncated");
    // Twenty bytes end before the frame count at offset 24, so the header itself has to be
    // measured before it is read.
    EXPECT_EQ(Outcome(gen::Truncated(good, 20)), "host: model progs/puff.spr is truncated");
}

TEST_F(Sprite, DamagedFilesNeverReadOutside)
{
    SweepDamagedFiles(gen::Sprite_Build(gen::Sprite_Puff()), [](const std::vector<uint8_t>& file) {
        // No outcome is compared here; what matters is that each load ends. The hunk is given back
        // after a load that returns, so that the many variants do not add up.
        const int mark = Hunk_GetLowMark();
        Model& model = TestModel("progs/puff.spr");
        Mod_LoadSpriteModel(&model, file.data(), static_cast<int>(file.size()));
        Hunk_FreeToLowMark(mark);
    });
}
