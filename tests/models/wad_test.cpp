/*
 * Checks two kinds of archive: the WAD2 file of named lumps, where a fault is fatal, and the WAD3
 * texture archives, where a fault prints a line and the texture is simply not found. Tests build
 * archives in memory, often damage a few bytes, write them to a game tree, start the file system
 * on it and then load by name. WAD3 loading enters names in a global index, and the pixels are
 * read later when W_GetTexture asks for them. The index therefore keeps archive files open, and
 * several tests count file descriptors to see when they are closed.
 */
#include "models/wad.h"

#include "models/image.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/pak.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <cstdlib>
#include <cstring>

namespace {

using gen::Bytes;

// The loaded archives are global, so they are reset on both sides of a test: lumps left by one
// must not be found by the next. The tree is a member and outlives TearDown, so the reset happens
// while its files still exist.
class wad : public ::testing::Test {
protected:
    GameTree tree;
    void SetUp() override { W_Reset(); }
    void TearDown() override { W_Reset(); }
    // Called after the files are written, and again when a test has replaced them.
    void Start() { TestEngine_FileSystem(tree.base()); }
};

// Names are stored in upper case so that the lookups also test case folding. The ident can be
// changed to make an otherwise sound file of the wrong kind.
Bytes StatusWad(const char* ident = "WAD2")
{
    return gen::Wad_Build(ident, {{"STATUS", gen::kWadPicture, gen::Picture_Build(4, 2, gen::Picture_Pattern(4, 2, 1))},
                                  {"CONCHARS", gen::kWadRaw, Bytes(16, 7)}});
}

Bytes Palette()
{
    Bytes palette(768);
    for (int i = 0; i < 256; ++i) {
        // Red equals the index, so a test can read an index back from the first byte of a pixel:
        // index 30 gives 30, 225, 15.
        palette[i * 3] = static_cast<uint8_t>(i);
        palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        palette[i * 3 + 2] = static_cast<uint8_t>(i / 2);
    }
    return palette;
}

Bytes TextureWad(const std::vector<std::pair<std::string, uint8_t>>& textures)
{
    const Bytes palette = Palette();
    std::vector<gen::WadLump> lumps;
    for (const auto& [name, index] : textures) {
        Bytes pixels(16 * 16, index);
        // Pixel 0 has index 255, which is transparent in some textures, and the other pixels have
        // the plain index. Tests look at byte 0 for the special case and at byte 4, the red of
        // pixel 1, for the colour.
        pixels[0] = 255;
        lumps.push_back({name, gen::kWadMiptex, gen::Miptex_Build(name, 16, 16, pixels, true, &palette)});
    }
    return gen::Wad_Build("WAD3", lumps);
}

// The count includes the two dot entries and the descriptor opendir itself uses. These are the
// same at each call, so only differences between two counts mean something.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. An empty result means
// that no fatal error came.
std::string FatalText(void (*call)())
{
    try {
        call();
    } catch (const FatalError& error) {
        return error.text;
    }
    return "";
}

}  // namespace

TEST_F(wad, LumpsAreFoundIgnoringCase)
{
    tree.write("kv1/gfx.wad", StatusWad());
    Start();
    W_LoadWadFile("gfx.wad");
    const WadLumpEntry* lower = W_GetLumpinfo("status");
    // Equal pointers show that both spellings reach the same entry and not two copies.
    EXPECT_EQ(W_GetLumpinfo("Status"), lower);
    EXPECT_EQ(lower->type, 'B');
    const uint8_t* data = static_cast<const uint8_t*>(W_GetLumpData("STATUS"));
    // A picture starts with its width and height as 32-bit little-endian numbers, so bytes 0 and 4
    // hold the 4 and the 2.
    EXPECT_EQ(data[0], 4);
    EXPECT_EQ(data[4], 2);
    EXPECT_EQ(FatalText([] { W_GetLumpinfo("status2"); }), "W_GetLumpinfo: status2 not found");
}

TEST_F(wad, Wad2ErrorsAreFatal)
{
    // Nothing has been written yet, so this is the case of the missing file.
    Start();
    EXPECT_EQ(FatalText([] { W_LoadWadFile("gfx.wad"); }), "W_LoadWadFile: couldn't load gfx.wad");

    tree.write("kv1/gfx.wad", StatusWad("WAD3"));
    Start();
    EXPECT_EQ(FatalText([] { W_LoadWadFile("gfx.wad"); }), "Wad file gfx.wad doesn't have WAD2 id\n");

    // A directory beyond the end, and a picture larger than its lump.
    Bytes far = StatusWad();
    // Offset 8 of the header says where the directory starts. Pointing it at the file's size
    // leaves no room for even one entry.
    gen::SetU32(far, 8, static_cast<uint32_t>(far.size()));
    tree.write("kv1/gfx.wad", far);
    Start();
    EXPECT_EQ(FatalText([] { W_LoadWadFile("gfx.wad"); }).rfind("Wad file gfx.wad is damaged", 0), 0u);

    Bytes big = StatusWad();
    // The header is 12 bytes and the first lump follows it, so this is the start of STATUS. A
    // picture of 1000 x 2 needs 2000 bytes, far more than the lump has.
    gen::SetU32(big, 12, 1000);  // the STATUS picture's width
    tree.write("kv1/gfx.wad", big);
    Start();
    EXPECT_EQ(FatalText([] { W_LoadWadFile("gfx.wad"); }), "Wad file gfx.wad is damaged (lump status)");
}

TEST_F(wad, MutatedWad2EndsLoadedOrFatal)
{
    const Bytes good = StatusWad();
    std::vector<Bytes> variants;
    for (size_t offset = 0; offset + 4 <= good.size(); offset += 4) {
        // Each word in turn becomes zero, minus one, the largest signed number and one more than
        // the file's size: values that wrap, turn negative or just miss a bound.
        for (uint32_t value : {0u, 0xffffffffu, 0x7fffffffu, static_cast<uint32_t>(good.size() + 1)}) {
            Bytes variant = good;
            gen::SetU32(variant, offset, value);
            variants.push_back(variant);
        }
    }
    // The cuts at 11 and 12 lie on either side of a complete header.
    for (size_t cut : {0ul, 4ul, 11ul, 12ul, good.size() / 2, good.size() - 1}) variants.push_back(gen::Truncated(good, cut));
    for (const Bytes& variant : variants) {
        tree.write("kv1/gfx.wad", variant);
        Start();
        // Both endings are accepted, loaded or fatal. Another exception or a crash still fails the
        // test.
        try {
            W_LoadWadFile("gfx.wad");
            W_GetLumpData("status");
        } catch (const FatalError&) {
        }
    }
}

TEST_F(wad, Wad3LaterArchiveWinsAndFencesAreTransparent)
{
    tree.write("kv1/first.wad", TextureWad({{"brick", 10}, {"{fence", 20}}));
    // The name differs in case from the first archive's, so it has to replace that entry and not
    // stand beside it.
    tree.write("kv1/second.wad", TextureWad({{"BRICK", 30}}));
    Start();
    W_LoadTextureWadFile("first.wad", 1);
    W_LoadTextureWadFile("second.wad", 1);

    unsigned char* brick = W_GetTexture("brick");
    ASSERT_NE(brick, nullptr);
    // The size of the image comes back through these globals, so it is read before another lookup
    // changes it.
    EXPECT_EQ(Image_LastWidth, 16);
    EXPECT_EQ(Image_LastHeight, 16);
    EXPECT_EQ(brick[4], 30);  // red of index 30 in the test palette
    EXPECT_EQ(brick[3], 255);
    EXPECT_EQ(brick[0], 255);  // index 255 is an ordinary colour outside fences
    Image_Free(brick);

    unsigned char* fence = W_GetTexture("{FENCE");
    ASSERT_NE(fence, nullptr);
    // A name that begins with a brace makes index 255 transparent, and the colour is cleared along
    // with the alpha.
    EXPECT_EQ(std::vector<uint8_t>(fence, fence + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(fence[4 + 3], 255);
    Image_Free(fence);

    EXPECT_EQ(W_GetTexture("nothing"), nullptr);
    // A failed lookup clears the size, so the 16 x 16 of the previous texture cannot be mistaken
    // for it.
    EXPECT_EQ(Image_LastWidth, 0);
    EXPECT_EQ(Image_LastHeight, 0);
}

TEST_F(wad, Wad3BadArchivesEnterNothing)
{
    Bytes none = TextureWad({{"stone", 1}});
    // Offset 4 of the header is the number of lumps. Zero and 16385 are both refused before any
    // name is entered.
    gen::SetU32(none, 4, 0);
    Bytes many = TextureWad({{"stone", 1}});
    gen::SetU32(many, 4, 16385);
    tree.write("kv1/none.wad", none);
    tree.write("kv1/many.wad", many);
    Start();
    ConsoleCapture capture;
    W_LoadTextureWadFile("none.wad", 1);
    EXPECT_TRUE(capture.contains("W_LoadTextureWadFile: invalid number of lumps (0)\n"));
    W_LoadTextureWadFile("many.wad", 1);
    EXPECT_TRUE(capture.contains("W_LoadTextureWadFile: invalid number of lumps (16385)\n"));
    EXPECT_EQ(W_GetTexture("stone"), nullptr);
    // Unlike the missing WAD2 file, a missing texture archive is reported and the program goes on.
    W_LoadTextureWadFile("missing.wad", 1);
    EXPECT_TRUE(capture.contains("W_LoadTextureWadFile: couldn't find missing.wad\n"));
}

TEST_F(wad, Wad3LumpSizesBeyondTheArchiveAllocateNothing)
{
    // Every directory entry claims 2 GB: each texture is refused before a buffer is sized for it.
    Bytes huge = TextureWad({{"one", 1}, {"two", 2}, {"three", 3}});
    const uint32_t directory = gen::GetU32(huge, 8);
    // A directory entry is 32 bytes, with the lump's stored size at its offset 4. The directory
    // stays readable, so the archive loads and the refusal comes in W_GetTexture.
    for (uint32_t i = 0; i < 3; ++i) gen::SetU32(huge, directory + 32 * i + 4, 0x7fffffffu);
    // A directory that itself runs past the end is not read either.
    Bytes past = TextureWad({{"four", 4}});
    // The directory now starts 8 bytes before the end, while its single entry needs 32.
    gen::SetU32(past, 8, static_cast<uint32_t>(past.size() - 8));
    tree.write("kv1/huge.wad", huge);
    tree.write("kv1/past.wad", past);
    Start();
    ConsoleCapture capture;
    W_LoadTextureWadFile("past.wad", 1);
    EXPECT_TRUE(capture.contains("W_LoadTextureWadFile: unable to read lump table"));
    W_LoadTextureWadFile("huge.wad", 1);
    // This value is the peak memory in use and never falls, so even a buffer freed at once would
    // leave its trace if it had been filled. The allowance of 64 MB is small against the claimed 2
    // GB.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const char* name : {"one", "two", "three"}) {
        EXPECT_EQ(W_GetTexture(name), nullptr) << name;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
    EXPECT_TRUE(capture.contains("W_GetTexture: corrupt WAD3 file"));
    EXPECT_EQ(W_GetTexture("four"), nullptr);
}

TEST_F(wad, Wad3CorruptLumpGivesNoImage)
{
    const Bytes palette = Palette();
    Bytes lump = gen::Miptex_Build("short", 16, 16, Bytes(256, 3), true, &palette);
    lump.resize(lump.size() - 100);  // the palette now passes the lump's end
    // The archive is built from the shortened lump, so its directory is correct and only the
    // contents of the lump disagree with its size.
    tree.write("kv1/short.wad", gen::Wad_Build("WAD3", {{"short", gen::kWadMiptex, lump}}));
    Start();
    W_LoadTextureWadFile("short.wad", 1);
    ConsoleCapture capture;
    EXPECT_EQ(W_GetTexture("short"), nullptr);
    EXPECT_TRUE(capture.contains("W_GetTexture: corrupt WAD3 file"));

    const Bytes good = gen::Miptex_Build("ok", 8, 8, Bytes(64, 3), true, &palette);
    // Offsets 16 to 36 cover the six numbers after the 16-byte name: width, height and the four
    // picture offsets. Either answer is accepted, but an image that does come back has to be
    // freed.
    for (size_t offset = 16; offset + 4 <= 40; offset += 4) {
        for (uint32_t value : {0u, 0xffffffffu, 0x7fffffffu, static_cast<uint32_t>(good.size() + 1)}) {
            Bytes variant = good;
            gen::SetU32(variant, offset, value);
            if (unsigned char* image = W_ConvertMiptex(variant.data(), variant.size())) Image_Free(image);
        }
    }
}

TEST_F(wad, Wad3InsidePackAndOpenedOnce)
{
    gen::PakWriter pak;
    // Moves the archive away from the start of the pack, so lump positions must be counted from
    // the archive and not from the pack file.
    pak.add("padding.bin", Bytes(333, 1));
    pak.add("textures.wad", TextureWad({{"metal", 40}}));
    tree.write("kv1/pak0.pak", pak.build());
    Start();
    W_LoadTextureWadFile("textures.wad", 1);
    const int descriptors = OpenDescriptors();
    W_LoadTextureWadFile("textures.wad", 1);
    // Naming an archive that is already entered must not open it a second time.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    unsigned char* metal = W_GetTexture("metal");
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metal[4], 40);
    Image_Free(metal);
}

TEST_F(wad, Wad3ArchiveWhoseLumpsWereAllReplacedIsClosed)
{
    tree.write("kv1/old.wad", TextureWad({{"metal", 40}}));
    tree.write("kv1/new.wad", TextureWad({{"METAL", 50}}));
    Start();
    const int before = OpenDescriptors();
    W_LoadTextureWadFile("old.wad", 1);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    W_LoadTextureWadFile("new.wad", 1);
    // One file was opened and one closed, so the count stays the same. Without the closing it
    // would be two above the start.
    EXPECT_EQ(OpenDescriptors(), before + 1);  // the old archive holds no slot any more
    unsigned char* metal = W_GetTexture("metal");
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metal[4], 50);
    Image_Free(metal);
}

// Levels with archives of their own fill the texture index in a long run: once it is full, a
// new level's archive takes the slots of archives only past levels entered, which close, while
// the current level's archives stay whole.
TEST_F(wad, Wad3AFullIndexGivesBackThePastLevelsArchives)
{
    auto archive = [](const std::string& prefix, int count, bool with_metal) {
        std::vector<gen::WadLump> lumps;
        // Small raw lumps are enough here: they take up slots in the index without ever being read
        // as textures.
        for (int i = 0; i < count; ++i) lumps.push_back({prefix + std::to_string(i), gen::kWadRaw, Bytes(4, 1)});
        Bytes wad = gen::Wad_Build("WAD3", lumps);
        if (!with_metal) return wad;
        const Bytes palette = Palette();
        Bytes pixels(16 * 16, 40);
        // The real texture comes last, so it is the one to be left out when the slots run out.
        lumps.push_back({"metal", gen::kWadMiptex, gen::Miptex_Build("metal", 16, 16, pixels, true, &palette)});
        return gen::Wad_Build("WAD3", lumps);
    };
    // Archives a to d fill the index together. Archive e has a quarter of the lumps plus the
    // texture, so it cannot fit without slots being given back.
    const int quarter = W_MaxTextureLumps / 4;
    for (const char* name : {"a", "b", "c", "d"}) tree.write(std::string("kv1/") + name + ".wad", archive(name, quarter, false));
    tree.write("kv1/e.wad", archive("e", quarter, true));
    tree.write("kv1/f.wad", archive("f", 10, true));
    Start();
    const int descriptors = OpenDescriptors();
    // Archives loaded from here on belong to this level, and to a past one after the next call.
    W_BeginLevel();
    for (const char* name : {"a.wad", "b.wad", "c.wad", "d.wad"}) W_LoadTextureWadFile(name, 1);
    EXPECT_EQ(OpenDescriptors(), descriptors + 4);
    // The level's own archives past the index's size: the rest is not entered, as ever.
    W_LoadTextureWadFile("f.wad", 1);
    // The four archives that fill the index belong to the current level and may not give way, so
    // the new one finds no room.
    EXPECT_EQ(W_GetTexture("metal"), nullptr);

    // Now a to d belong to a past level and their slots may be taken.
    W_BeginLevel();
    W_LoadTextureWadFile("e.wad", 1);
    unsigned char* metal = W_GetTexture("metal");
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metal[4], Palette()[40 * 3]);
    Image_Free(metal);
    EXPECT_EQ(OpenDescriptors(), descriptors + 1) << "every past archive gave its slots back";
    // The price of giving back slots: a texture of the earlier level can no longer be found.
    EXPECT_EQ(W_GetTexture("a0"), nullptr);
}

// A long run of levels, each naming an archive of its own: the index keeps every archive's
// lumps, but only the newest archives keep their files open; an older one's texture is read by
// opening its file again, and a level naming an old archive again enters it as before.
TEST_F(wad, Wad3ArchivesOfManyLevelsKeepFewFilesOpen)
{
    constexpr int levels = 100;
    for (int i = 0; i < levels; ++i)
        tree.write("kv1/l" + std::to_string(i) + ".wad", TextureWad({{"t" + std::to_string(i), static_cast<uint8_t>(i + 1)}}));
    Start();
    const int descriptors = OpenDescriptors();
    for (int i = 0; i < levels; ++i) {
        W_BeginLevel();
        W_LoadTextureWadFile(("l" + std::to_string(i) + ".wad").c_str(), 1);
    }
    EXPECT_LE(OpenDescriptors(), descriptors + 64);
    // An ASSERT inside the lambda leaves only the lambda, so the remaining textures are still
    // checked.
    auto expect_texture = [](int i) {
        unsigned char* image = W_GetTexture(("t" + std::to_string(i)).c_str());
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(image[4], i + 1) << i;
        Image_Free(image);
    };
    // With at most 64 files open, at least 36 of the 100 are closed, the oldest first. Texture 0
    // is therefore read by opening its file again, while the newest comes from an open one.
    for (int i : {0, 50, levels - 1}) expect_texture(i);
    W_BeginLevel();
    W_LoadTextureWadFile("l1.wad", 1);
    expect_texture(1);
    // Entering and reading an old archive again must not push the number of open files past the
    // limit.
    EXPECT_LE(OpenDescriptors(), descriptors + 64);
}

// A lump with an empty name is no texture: a map texture without a name finds nothing in the
// archives (and so gets the missing texture), and the lumps after it are entered as usual.
TEST_F(wad, Wad3NamelessLumpIsNotEntered)
{
    // The nameless lump comes first, so finding the brick proves that loading went on after it.
    tree.write("kv1/e.wad", TextureWad({{"", 10}, {"brick", 20}}));
    Start();
    W_LoadTextureWadFile("e.wad", 1);
    unsigned char* nameless = W_GetTexture("");
    EXPECT_EQ(nameless, nullptr);
    Image_Free(nameless);
    unsigned char* brick = W_GetTexture("brick");
    ASSERT_NE(brick, nullptr);
    EXPECT_EQ(brick[4], 20);
    Image_Free(brick);
}
