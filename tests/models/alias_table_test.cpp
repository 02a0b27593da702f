// Alias models and sprites asked for through the model table: reloads after a refused file and
// after the cache was emptied.
#include "core/zone.h"
#include "models/alias3.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/sprite.h"
#include "tests/models/alias_support.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/alias.h"

#include <gtest/gtest.h>

namespace {

class AliasTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        AliasTestSetUp();
        Mod_ResetForTests();
    }
    void TearDown() override
    {
        // A sprite's header lives in the hunk, not in the cache: only alias data is freed.
        for (int i = 0; i < Mod_KnownCount(); ++i) {
            Model* model = Mod_KnownModel(i);
            // Has to run before Mod_ResetForTests, while the table can still be walked and each
            // entry's type tells whether its data belongs to the cache.
            if ((model->type == mod_alias || model->type == mod_kvp3) && model->cache.data) Cache_Free(&model->cache);
            model->cache.data = nullptr;
        }
        Mod_ResetForTests();
        AliasTestTearDown();
    }
    void Write(const std::string& name, const gen::Bytes& bytes)
    {
        tree.write("kv1/" + name, bytes);
        // The file system is set up again after each write, so the next load looks at the tree as
        // it now stands.
        TestEngine_FileSystem(tree.base());
    }
    GameTree tree;
};

}  // namespace

// A refused load must leave the table entry usable: the same Model pointer is asked for again
// after a good file has replaced the broken one.
TEST_F(AliasTable, RefusedFileThenGoodFileLoads)
{
    gen::AliasModel broken = gen::Alias_Triangle();
    broken.skin_width = 0;
    const gen::Bytes good = gen::Alias_Build(gen::Alias_Triangle());
    struct Case {
        const char* what;
        gen::Bytes file;
    };
    gen::AliasModel bad_index = gen::Alias_Triangle();
    // The triangle has three vertices, numbered 0 to 2, so 3 is the first index outside.
    bad_index.triangles[0].v[0] = 3;
    gen::AliasModel empty_group = gen::Alias_Triangle();
    empty_group.skins[0] = {true, {}, {}};
    const Case cases[] = {
        {"width 0", gen::Alias_Build(broken)},
        {"triangle index", gen::Alias_Build(bad_index)},
        {"group of 0", gen::Alias_Build(empty_group)},
        {"truncated", gen::Truncated(good, good.size() - 3)},
    };
    ConsoleCapture quiet;
    for (const Case& c : cases) {
        Write("progs/tri.mdl", c.file);
        Model* model = Mod_FindOrAddName("progs/tri.mdl");
        // rfind with position 0 matches only at the start of the text, so any recoverable error
        // passes, while success or a fatal error does not.
        EXPECT_NE(LoadOutcome([&] { Mod_NumForName(model, 1); }).rfind("host: ", 0), std::string::npos) << c.what;
        Write("progs/tri.mdl", good);
        EXPECT_EQ(LoadOutcome([&] { Mod_NumForName(model, 1); }), "") << c.what;
        EXPECT_EQ(model->type, mod_alias) << c.what;
        EXPECT_NE(Cache_GetData(&model->cache), nullptr) << c.what;
        // Refused again for the next case.
        Cache_Free(&model->cache);
    }
}

TEST_F(AliasTable, EmptiedCacheReloadsEveryGeneration)
{
    Write("progs/tri.mdl", gen::Alias_Build(gen::Alias_Tetra()));
    Write("progs/quad2.mdl", gen::Alias2_Build(gen::Alias2_Quad()));
    Write("progs/gun.mdl", gen::Alias3_Build(gen::Alias3_Gun()));
    ConsoleCapture quiet;
    Model* tri = Mod_FindAndLoad("progs/tri.mdl", 1);
    Model* quad = Mod_FindAndLoad("progs/quad2.mdl", 1);
    Model* gun = Mod_FindAndLoad("progs/gun.mdl", 1);
    ASSERT_TRUE(tri && quad && gun);
    // Copied out now, because the header it comes from is gone once the cache is emptied.
    const int poses = static_cast<const AliasHeader*>(Mod_Extradata(tri))->numposes;

    Cache_EmptyAll_f();
    EXPECT_EQ(tri->cache.data, nullptr);
    // Mod_Extradata finds the cache entry missing and loads the model again from its file, so the
    // pose count must come out the same.
    const AliasHeader* h = static_cast<const AliasHeader*>(Mod_Extradata(tri));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->numposes, poses);
    EXPECT_EQ(static_cast<const B2AliasHeader*>(Mod_Extradata(quad))->num_frames, 2);
    // The third model is brought back through Mod_NumForName instead, which returns the Model and
    // not its data; the header is then fetched from the cache.
    EXPECT_EQ(Mod_NumForName(gun, 1), gun);
    const B3Header* g = static_cast<const B3Header*>(Cache_GetData(&gun->cache));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->num_meshes, 2);
    EXPECT_EQ(gun->type, mod_kvp3);
}

// No file is written for progs/fx_glow.mdl, yet the load succeeds: the emitter gets a small alias
// model of one pose without one.
TEST_F(AliasTable, EmitterAndSpriteByName)
{
    Write("progs/puff.spr", gen::Sprite_Build(gen::Sprite_Puff()));
    ConsoleCapture quiet;
    Model* emitter = Mod_FindAndLoad("progs/fx_glow.mdl", 1);
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->emitter, 1);
    EXPECT_EQ(emitter->drawmesh, 0);
    const AliasHeader* h = static_cast<const AliasHeader*>(Mod_Extradata(emitter));
    // A count of -3 opens a fan of three vertices, which is a single triangle.
    EXPECT_EQ(Alias_Commands(h)[0], -3);
    EXPECT_EQ(h->numposes, 1);

    Model* puff = Mod_FindAndLoad("progs/puff.spr", 1);
    ASSERT_NE(puff, nullptr);
    EXPECT_EQ(puff->type, mod_sprite);
    // Read directly from cache.data, since a sprite's header is not a cache entry that
    // Cache_GetData could look up.
    EXPECT_EQ(static_cast<const SpriteHeader*>(puff->cache.data)->numframes, 2);
}
