/*
 * Checks the particle pool, the built-in textures and the reader of point files. The pool cases
 * count the free and active lists and follow single records through Particle_Alloc and
 * Particle_Free by pointer, so each step depends on the list the step before it left. The texture
 * case builds the textures a second time on a backend that stores the uploads. The point file
 * cases put a file in the game tree, run the reading command, and compare its console text and the
 * records it left active.
 */
#include "tests/particles/particle_fixture.h"

#include "core/cvar.h"
#include "models/texman.h"
#include "particles/gl_part2.h"
#include "tests/support/engine.h"
#include "platform/random.h"
#include "server/server.h"
#include "tools/lib/images.h"
#include "tools/lib/pak.h"

#include <algorithm>
#include <map>
#include <string>

using namespace particle_test;

namespace {

class particle_pool : public ParticleTest {};

// Level-0 uploads by texture identifier.
std::map<int, std::vector<uint8_t>> uploads_by_texnum;
// An upload doesn't say which texture it is for. The bind callback notes the number here and the
// upload callback files the pixels under it.
int bound_texnum = 0;
const TextureBackend recording_backend = {
    [](int texnum) { bound_texnum = texnum; },
    [](int level, int, int width, int height, const unsigned char* rgba) {
        // Four bytes a pixel. The smaller levels are dropped, since they would overwrite the full
        // image under the same number.
        if (level == 0) uploads_by_texnum[bound_texnum].assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    },
    [](int, int) {},
};

// Null when no entry has the name, which the tests also use to show that a texture was not made.
const TextureEntry* Entry(const std::string& identifier)
{
    for (const TextureEntry& e : GL_TextureEntries())
        if (identifier == e.identifier) return &e;
    return nullptr;
}

size_t Count(const std::string& text, const std::string& part)
{
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(particle_pool, SizeComesFromTheOptionWhenPositive)
{
    // Zero, a negative number and an option with no value after it all fall back to 4096.
    const struct {
        std::vector<std::string> args;
        int size;
    } cases[] = {{{}, 4096}, {{"-particles", "100"}, 100}, {{"-particles", "0"}, 4096}, {{"-particles"}, 4096},
                 {{"-particles", "-5"}, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
        Start(c.args, false);
        EXPECT_EQ(Particle_PoolSize, c.size);
        EXPECT_EQ(FreeCount(), c.size);
        EXPECT_EQ(Particle_Active, nullptr);
        // The free list begins at record 0, so the first allocation hands out that one.
        EXPECT_EQ(Particle_FreeList, &Particle_Pool[0]);
    }
}

TEST_F(particle_pool, AnOversizedPoolGetsTheHunksErrorNotAnOverflow)
{
    // 100 million records: past any hunk size, for both systems.
    TestEngine_Memory();
    // Set up by hand, because Start would run Particle_Init outside ErrorOf. The float fields
    // alone take at least 80 bytes a record, so 100 million records need over 8 billion bytes,
    // more than 32 bits can hold. The error must come from the hunk, not from a size that has
    // wrapped to something small.
    TestEngine_FileSystem(tree.base(), {"-particles", "100000000"});
    EXPECT_NE(ErrorOf([] { Particle_Init(); }).find("Hunk_AllocName: failed on"), std::string::npos);
    ConsoleCapture quiet;
    EXPECT_NE(ErrorOf([] { Particle2_Init(); }).find("Hunk_AllocName: failed on"), std::string::npos);
}

TEST_F(particle_pool, AnExhaustedPoolStopsTheSpawnerQuietly)
{
    Start({"-particles", "100"}, false);
    for (int i = 0; i < 100; ++i) ASSERT_NE(Particle_Alloc(), nullptr) << i;
    EXPECT_EQ(Particle_Alloc(), nullptr);
    // Starts once the pool is full, so the text checked below can only come from the puff.
    ConsoleCapture capture;
    Particle_DustPuff(kOpen);
    EXPECT_EQ(ActiveCount(), 100);
    EXPECT_EQ(capture.text(), "");
}

TEST_F(particle_pool, AllocationResetsOnlyScaleFadeAndStyleAndReusesTheLastReleased)
{
    Start({"-particles", "8"}, false);
    // Whatever still shows the pattern after Particle_Alloc is a field the spawner has to set
    // itself.
    PoisonFreeRecords();
    Particle* p = Particle_Alloc();
    ASSERT_EQ(p, &Particle_Pool[0]);
    EXPECT_EQ(Particle_Active, p);
    EXPECT_EQ(p->scale[0], 1);
    EXPECT_EQ(p->scale[2], 1);
    EXPECT_EQ(p->fade, 0);
    EXPECT_EQ(p->style, 0);
    EXPECT_TRUE(IsPoison(p->alpha));
    EXPECT_TRUE(IsPoison(p->bounce));
    EXPECT_TRUE(IsPoison(p->org[1]));
    EXPECT_EQ(p->texnum, -777);

    Particle* q = Particle_Alloc();
    EXPECT_EQ(Particle_Active, q);
    // New records go to the front: q becomes the head and p follows, linked both ways.
    EXPECT_EQ(q->next, p);
    EXPECT_EQ(p->prev, q);
    // Particle_Free decides by type, so the pattern's -777 is replaced with an ordinary one first.
    p->type = ParticleType_Spark;
    // The return value is the record after the one passed in, which lets a walk over the list go
    // on; for the last record it is null.
    EXPECT_EQ(Particle_Free(p), nullptr);  // p was last on the list
    EXPECT_EQ(Particle_FreeList, p);
    EXPECT_EQ(q->next, nullptr);
    // The free list works as a stack, so the record just released is the next one out. It returns
    // at the head of the active list, in front of q.
    EXPECT_EQ(Particle_Alloc(), p);
    // Releasing the head moves the head.
    p->type = ParticleType_Blood;
    EXPECT_EQ(Particle_Free(p), q);
    EXPECT_EQ(Particle_Active, q);
}

TEST_F(particle_pool, FreeKeepsStaticRecordsAndTurnsLingeringSmokeIntoFadeOut)
{
    Start({"-particles", "8"}, false);
    Particle* older = Particle_Alloc();
    Particle* p = Particle_Alloc();
    p->type = ParticleType_Static;
    // A static record stays active, yet the call still returns its successor, so a caller can't
    // tell from the result whether anything was released.
    EXPECT_EQ(Particle_Free(p), older);
    EXPECT_EQ(Particle_Active, p);
    p->type = ParticleType_LingerSmoke;
    // Lingering smoke takes two calls: the first turns it into FadeOut and keeps it, the second
    // releases it.
    EXPECT_EQ(Particle_Free(p), older);
    EXPECT_EQ(p->type, ParticleType_FadeOut);
    EXPECT_EQ(Particle_Active, p);
    EXPECT_EQ(Particle_Free(p), older);  // now an ordinary record
    EXPECT_EQ(Particle_Active, older);
    // Of the 8 records only the older one is still in use.
    EXPECT_EQ(FreeCount(), 7);
    EXPECT_EQ(Particle_Free(nullptr), nullptr);
}

TEST_F(particle_pool, WithoutImagesEveryTextureIsBuiltIn)
{
    Start({}, false);
    // Start has already built the textures on the silent backend. Resetting the manager and
    // building again sends the uploads to the recording backend and the messages to the capture.
    GL_ResetTextureManager();
    GL_SetTextureBackend(&recording_backend);
    uploads_by_texnum.clear();
    ConsoleCapture capture;
    Particle_BuildTextures();

    const ParticleTextures& t = Particle_Tex;
    // The struct is walked as a plain array of ints from its first member, so it must hold nothing
    // but ints. The check for 37 below fails when a texture is added, as a reminder to extend this
    // case.
    const int* numbers = &t.particle;
    const int count = static_cast<int>(sizeof(ParticleTextures) / sizeof(int));
    ASSERT_EQ(count, 37);
    for (int i = 0; i < count; ++i) EXPECT_NE(numbers[i], 0) << i;
    for (int fly : t.fly) EXPECT_EQ(fly, t.particle);
    ASSERT_NE(Entry("fire"), nullptr);
    // With no images the fire frames all share the built-in fire map, as the flies above share the
    // plain particle.
    for (int f : t.fcycle) EXPECT_EQ(f, Entry("fire")->texnum);
    EXPECT_EQ(t.fire, Entry("fire")->texnum);
    ASSERT_NE(Entry("flareglow"), nullptr);
    EXPECT_EQ(t.fglow, Entry("flareglow")->texnum);
    ASSERT_NE(Entry("rain"), nullptr);
    EXPECT_EQ(t.rain, Entry("rain")->texnum);
    EXPECT_EQ(Entry("fcycle0"), nullptr);
    EXPECT_EQ(Entry("rain_tex"), nullptr);
    // Each image tried once: 32 names, the "b_smoke" and "bparticle" buffers are never looked for.
    EXPECT_EQ(Count(capture.text(), "external texture not found"), 32u) << capture.text();
    EXPECT_TRUE(capture.contains("'particle/fly0' external texture not found"));
    EXPECT_FALSE(capture.contains("'particle/bparticle'"));
    EXPECT_TRUE(capture.contains("Cant find cloud texture 'textures/clouds.tga'\n"));

    // The focus map's transfer: its brightest byte 255 becomes 137, the dim edge 0.
    const std::vector<uint8_t>& focus = uploads_by_texnum[t.focus];
    // Indexing the map makes an empty entry for a texture that was never uploaded; the size check
    // stops the test before empty pixels are read.
    ASSERT_EQ(focus.size(), 32u * 32 * 4);
    uint8_t brightest = 0;
    for (size_t i = 3; i < focus.size(); i += 4) brightest = std::max(brightest, focus[i]);
    EXPECT_EQ(brightest, 137);
    // First pixel of the last row: (31 x 32 + 0) x 4 + 3 is byte 3971, its alpha.
    EXPECT_EQ(focus[(31 * 32 + 0) * 4 + 3], 0);
    EXPECT_EQ(focus[0], 255);  // white
}

TEST_F(particle_pool, AParticleImageReplacesTheBuiltInMapButNotItsPlainTwin)
{
    // Both images are written before Start, because Particle_Init looks for them there.
    tree.write("kv1/particle/smoke1.tga", gen::Tga_Build(gen::Image_Pattern(8, 16, 3, true)));
    tree.write("kv1/particle/fly0.tga", gen::Tga_Build(gen::Image_Pattern(4, 4, 5)));
    Start({}, false);
    ASSERT_NE(Entry("smoke1"), nullptr);
    EXPECT_EQ(Entry("smoke1")->width, 8);
    EXPECT_EQ(Entry("smoke1")->height, 16);
    ASSERT_NE(Entry("b_smoke1"), nullptr);
    // The twin keeps the built-in width of 32 although smoke1 is now 8 wide.
    EXPECT_EQ(Entry("b_smoke1")->width, 32);
    EXPECT_NE(Particle_Tex.fly[0], Particle_Tex.particle);
    // The fallback is chosen frame by frame: fly0 has an image, fly1 doesn't.
    EXPECT_EQ(Particle_Tex.fly[1], Particle_Tex.particle);
}

// ---- The points file

class particle_pointfile : public ParticleTest {
protected:
    void TearDown() override
    {
        // The base class doesn't reset the server, so an active flag left here would reach later
        // tests.
        server_level.active = 0;
        ParticleTest::TearDown();
    }
    // Files go into the tree before this is called. The capture opens after Start, so the returned
    // text is the command's own output. The server's map name "t" is what leads the command to
    // maps/t.pts.
    std::string Run(const std::vector<std::string>& args = {})
    {
        Start(args, false);
        server_level.active = 1;
        std::snprintf(server_level.name, sizeof(server_level.name), "t");
        ConsoleCapture capture;
        Particle_ReadPointFile_f();
        return capture.text();
    }
};

TEST_F(particle_pointfile, NothingWithoutALocalServer)
{
    // The file is there, so the missing server is the only thing that can stop the command.
    tree.write("kv1/maps/t.pts", std::string("1 2 3\n"));
    Start({}, false);
    server_level.active = 0;
    ConsoleCapture capture;
    Particle_ReadPointFile_f();
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(particle_pointfile, ReadsTriplesUntilALineIsNotThreeNumbers)
{
    // "9e1" is read as 90. The fourth line ends the reading, so the valid triple after it must not
    // appear.
    tree.write("kv1/maps/t.pts", std::string("1 2 3\n4 5 6\n-7.5 8 9e1\ngarbage\n10 11 12\n"));
    EXPECT_EQ(Run(), "Reading maps/t.pts...\n3 points read\n");
    const std::vector<Particle*> points = Active();
    ASSERT_EQ(points.size(), 3u);
    // Active lists the newest first: points[0] is the third line of the file and points[2] the
    // first.
    const Particle* last = points[0];
    EXPECT_EQ(last->org[0], -7.5f);
    EXPECT_EQ(last->org[2], 90.0f);
    EXPECT_EQ(last->die, 99);
    EXPECT_EQ(last->type, ParticleType_Static);
    EXPECT_EQ(last->texnum, Particle_Tex.particle);
    EXPECT_EQ(last->additive, 1);
    // Palette entry (-count AND 15): 15, 14, 13 for the three points.
    EXPECT_EQ(points[2]->color[0], 15);
    EXPECT_EQ(points[1]->color[0], 14);
    EXPECT_EQ(last->color[0], 13);
    EXPECT_EQ(last->color[1], 255 - 13);
}

TEST_F(particle_pointfile, AFullPoolEndsTheReadingWithoutTheCount)
{
    tree.write("kv1/maps/t.pts", std::string("1 2 3\n4 5 6\n7 8 9\n"));
    // The third point finds no free record. Reading ends there and the line with the count is
    // never printed.
    EXPECT_EQ(Run({"-particles", "2"}), "Reading maps/t.pts...\n");
    EXPECT_EQ(ActiveCount(), 2);
}

TEST_F(particle_pointfile, InAPackOnlyTheEntrysOwnBytesAreRead)
{
    // A second point file is packed as well. If the reader ran past the end of its own entry it
    // could pick up those two points and report 5 instead of 3.
    tree.write("kv1/pak0.pak", gen::Pak_Build({{"maps/t.pts", gen::ToBytes("1 2 3\n4 5 6\n7 8 9\n")},
                                                {"maps/next.pts", gen::ToBytes("10 11 12\n13 14 15\n")}}));
    EXPECT_EQ(Run(), "Reading maps/t.pts...\n3 points read\n");
    EXPECT_EQ(ActiveCount(), 3);
}

TEST_F(particle_pointfile, AMissingFileIsReported)
{
    EXPECT_EQ(Run(), "couldn't open maps/t.pts\n");
}
