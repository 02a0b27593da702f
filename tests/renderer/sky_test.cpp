// Sky layers, sky-box names and faces, loadsky and the sky-box script.
#include "renderer/gl_sky.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/sys.h"
#include "models/texman.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/tga.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sky functions are driven against a small game tree of solid-colour TGA images, and the outcome
// is read back through the box name, the face texture numbers, the script entry and the captured
// console text. A face's texture number shows which image it got: an equal number means the same
// texture, 0 means none. The fixture writes two complete boxes, "test" and the fallback
// "vilkosky", before it mounts the tree. Tests that write a script mount the tree again before
// they call Sky_LoadScript, and then move client_level.time by hand to step through the cycle.
const char* const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

class sky : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Memory and the texture manager start afresh before the tree is mounted or a box is
        // loaded, so the texture numbers a test compares come from its own uploads.
        TestEngine_Memory();
        GL_ResetTextureManager();
        System_Dedicated = false;
        // The red value runs 0, 40, 80 and so on up to 200, so the six faces of "test" differ in
        // content as well as in name.
        for (int i = 0; i < 6; i++) tree.write(std::string("kv1/gfx/env/test") + suffixes[i] + ".tga", SolidTga(40 * i, 0, 0));
        for (int i = 0; i < 6; i++)
            tree.write(std::string("kv1/gfx/env/vilkosky") + suffixes[i] + ".tga", SolidTga(0, 9, 9));
        TestEngine_FileSystem(tree.base());
        Sky_SetBox("");
        // The script cycle reads this clock, so a test's times count from 0.
        client_level.time = 0;
    }
    void TearDown() override { Sky_SetBox(""); }
    // Splits the line into the argument list that Sky_LoadSky_f reads and calls the handler
    // directly, so the command need not be registered and no command buffer is involved.
    void Run(const std::string& line)
    {
        Cmd_SplitLine(line.c_str());
        Sky_LoadSky_f();
    }
    GameTree tree;
};

}  // namespace

TEST_F(sky, LayersFromPaletteIndicesAndFromRgba)
{
    // Entry i holds red i, green 255 - i, blue 7 and alpha 255, from the low byte up. Index 10 is
    // therefore (10, 245, 7) and index 21 is (21, 234, 7).
    for (int i = 0; i < 256; i++) VID_PaletteTable[i] = 0xff000000u | uint32_t(i) | uint32_t(255 - i) << 8 | 7u << 16;
    std::vector<uint8_t> indices(256 * 128);
    // The left 128 columns are the see-through layer, with index 0 in each eighth column and 50
    // elsewhere. The right 128 are the solid layer, index 10 in rows 0 to 63 and 21 below, so both
    // colours weigh the same in the mean.
    for (int row = 0; row < 128; row++)
        for (int col = 0; col < 256; col++) indices[row * 256 + col] = col < 128 ? (col % 8 == 0 ? 0 : 50) : (row < 64 ? 10 : 21);
    std::vector<uint8_t> solid(128 * 128 * 4), alpha(solid.size());
    Sky_BuildLayers(indices.data(), 1, solid.data(), alpha.data());
    // Solid: the right half's palette colours.
    EXPECT_EQ(solid[0], 10);
    // First pixel of the last row, number 127, which lies in the lower half filled with index 21.
    EXPECT_EQ(solid[(127 * 128) * 4], 21);
    EXPECT_EQ(solid[3], 255);
    // Transparent colour: the integer mean of the right half (red (10 + 21) / 2, green (245 + 234) / 2).
    EXPECT_EQ(alpha[0], 15);
    // 479 / 2 is 239.5 and is cut to 239, just as 31 / 2 is cut to 15 for red.
    EXPECT_EQ(alpha[1], 239);
    EXPECT_EQ(alpha[2], 7);
    EXPECT_EQ(alpha[3], 0);
    // Byte 4 starts the pixel in column 1, whose index 50 is not the transparent one: it keeps its
    // palette red and is opaque.
    EXPECT_EQ(alpha[4], 50);
    EXPECT_EQ(alpha[7], 255);

    std::vector<uint8_t> rgba(256 * 128 * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t(i * 7);
    // With four bytes a pixel there is no palette and no transparent index, and the pixels are
    // copied unchanged.
    Sky_BuildLayers(rgba.data(), 4, solid.data(), alpha.data());
    EXPECT_EQ(0, std::memcmp(alpha.data(), rgba.data(), 128 * 4));
    // Row 5 starts at pixel 5 * 128 in the layer but at 5 * 256 + 128 in the source, because the
    // solid half begins at column 128.
    EXPECT_EQ(0, std::memcmp(solid.data() + 5 * 128 * 4, rgba.data() + (5 * 256 + 128) * 4, 128 * 4));
}

TEST_F(sky, BoxFacesFallBackAndBadNamesKeepTheBox)
{
    Sky_SetBox("test");
    EXPECT_STREQ(Sky_CurrentBoxName(), "test");
    // A copy of the six numbers, so that the faces after a refused name can be compared with those
    // from before it.
    const std::vector<int> faces(Sky_BoxFaces(), Sky_BoxFaces() + 6);
    for (int face : faces) EXPECT_GT(face, 0);

    struct Case {
        std::string name, message;
    } cases[] = {{std::string(300, 'a'), "of 300 characters refused"},
                 {"../../etc", "leaves the game folders"},
                 {"/abs", "leaves the game folders"}};
    for (const Case& c : cases) {
        // A new capture for each case, so a message left by the case before cannot satisfy the
        // check.
        ConsoleCapture capture;
        Sky_SetBox(c.name.c_str());
        EXPECT_TRUE(capture.contains(c.message)) << capture.text();
        EXPECT_STREQ(Sky_CurrentBoxName(), "test");
        EXPECT_EQ(std::vector<int>(Sky_BoxFaces(), Sky_BoxFaces() + 6), faces);
    }

    // A box without images takes the fallback box's faces.
    tree.write("kv1/gfx/env/halfrt.tga", SolidTga(1, 2, 3));
    Sky_SetBox("half");
    EXPECT_GT(Sky_BoxFaces()[0], 0);
    EXPECT_GT(Sky_BoxFaces()[5], 0);
    // Face 0 has its own image, halfrt, while face 5 has none in this box and comes from the
    // fallback. The numbers must differ, which shows that the fallback works face by face.
    EXPECT_NE(Sky_BoxFaces()[0], Sky_BoxFaces()[5]);

    // Without the fallback box either: faces without a texture, and the search says so.
    GameTree bare;
    TestEngine_FileSystem(bare.base());
    ConsoleCapture capture;
    Sky_SetBox("nowhere");
    // Missing images do not refuse the name: unlike the bad names above, it becomes the current
    // box.
    EXPECT_STREQ(Sky_CurrentBoxName(), "nowhere");
    for (int i = 0; i < 6; i++) EXPECT_EQ(Sky_BoxFaces()[i], 0) << i;
    EXPECT_TRUE(capture.contains("gfx/env/vilkoskyrt")) << capture.text();
}

TEST_F(sky, LoadskyMessages)
{
    // The steps depend on their order. The second sets "test", the third reports it, and the last
    // shows that neither the usage error nor the overlong name has replaced it.
    const struct {
        std::string line, expected;
    } steps[] = {{"loadsky", "Error: No skybox has been set\n"},
                 {"loadsky test", ""},
                 {"loadsky", "Current sky: test\n"},
                 {"loadsky a b", "Usage: loadsky skyname\n"},
                 {"loadsky " + std::string(300, 'x'), "Sky box name of 300 characters refused (255 at most); the sky stays 'test'\n"}};
    for (const auto& step : steps) {
        ConsoleCapture capture;
        Run(step.line);
        EXPECT_EQ(capture.text(), step.expected) << step.line;
    }
}

TEST_F(sky, ScriptCyclesThroughItsEntries)
{
    ConsoleCapture capture;
    // No script has been written yet, so the first path and then the second are tried and reported
    // as missing.
    Sky_LoadScript();
    EXPECT_TRUE(capture.contains("Check for rskybox...\n"));
    EXPECT_TRUE(capture.contains("No rskybox file '/scripts//skybox.txt'\n"));
    EXPECT_TRUE(capture.contains(" &f9000 *Failed to load skybox script '/scripts//skybox.txt' &r\n"));
    EXPECT_TRUE(capture.contains("No rskybox file 'scripts/skybox.txt'\n"));

    tree.write("kv1/gfx/env/otherrt.tga", SolidTga(0, 0, 200));
    // The blocks named x and -1 are reported and skipped without ending the parse: entry 1, which
    // follows them, still takes part in the cycle below.
    tree.write("kv1/scripts/skybox.txt", "0 { file test delay 2 set red 0.5 }\n"
                                         "x { file other delay 3 }\n"
                                         "-1 { file other }\n"
                                         "1 { file other delay 1 }\n"
                                         "2 { file test }\n");
    TestEngine_FileSystem(tree.base());
    capture.clear();
    Sky_LoadScript();
    EXPECT_TRUE(capture.contains(" *Loaded skybox script\n"));
    EXPECT_TRUE(capture.contains("sky-box entry 'x' is not a number from 0 to 99"));
    EXPECT_TRUE(capture.contains("sky-box entry '-1' is not a number from 0 to 99"));

    Sky_SetBox("test");
    const int test_rt = Sky_BoxFaces()[0];
    // Entry 2 has delay 0: it ends the cycle, which goes back to 0.
    const struct {
        double time;
        int entry;
    } steps[] = {{0.0, 0}, {0.5, 1}, {1.0, 1}, {1.6, 0}, {3.0, 0}, {3.7, 1}, {4.8, 0}};
    // An entry's delay counts from the moment it becomes current. At 0.5 the cycle moves to entry
    // 1 (delay 1, due after 1.5), at 1.6 back to 0 (delay 2, due after 3.6), at 3.7 to 1 again,
    // and at 4.8 to 0.
    for (const auto& step : steps) {
        client_level.time = step.time;
        Sky_AdvanceScript();
        EXPECT_EQ(Sky_ScriptEntry(), step.entry) << "t=" << step.time;
    }
    EXPECT_EQ(Sky_BoxFaces()[0], test_rt);

    Sky_ResetScript();
    EXPECT_EQ(Sky_ScriptEntry(), 0);
}

TEST_F(sky, ScriptLineEveryFrameOnlyWhileDeveloping)
{
    tree.write("kv1/scripts/skybox.txt", "0 { file test delay 2 }");
    TestEngine_FileSystem(tree.base());
    Sky_LoadScript();
    for (float developer_value : {0.0f, 1.0f}) {
        DeveloperScope scope(developer_value);
        ConsoleCapture capture;
        for (int frame = 0; frame < 100; frame++) Sky_AdvanceScript();
        size_t lines = 0;
        // Each search begins one character past the last match, so every occurrence is counted
        // once.
        for (size_t at = capture.text().find("skybox is.."); at != std::string::npos;
             at = capture.text().find("skybox is..", at + 1))
            lines++;
        EXPECT_EQ(lines, developer_value ? 100u : 0u);
    }
}

TEST_F(sky, ScriptEntriesAreNamedByTheFirstCharacter)
{
    tree.write("kv1/gfx/env/otherrt.tga", SolidTga(0, 0, 200));
    TestEngine_FileSystem(tree.base());
    Sky_SetBox("test");
    const int test_rt = Sky_BoxFaces()[0];
    // Both names begin with 1 and fill entry 1; "12" does not become entry 12.
    for (const char* name : {"12", "1st"}) {
        SCOPED_TRACE(name);
        tree.write("kv1/scripts/skybox.txt", std::string("0 { file test delay 1 }\n") + name + " { file other delay 5 }\n");
        TestEngine_FileSystem(tree.base());
        Sky_LoadScript();
        // The second block fills entry 1, so the cycle moves on to it rather than back to 0.
        client_level.time = 0.5;
        Sky_AdvanceScript();
        EXPECT_EQ(Sky_ScriptEntry(), 1);
        EXPECT_NE(Sky_BoxFaces()[0], test_rt);
        EXPECT_NE(Sky_BoxFaces()[0], 0);
        // Entry 1 became current at 0.5 with delay 5, so it is due after 5.5. The second name sets
        // the clock back to 0.5, which works only if no deadline from the first round still holds
        // the cycle.
        client_level.time = 6;
        Sky_AdvanceScript();
        EXPECT_EQ(Sky_ScriptEntry(), 0);
        EXPECT_EQ(Sky_BoxFaces()[0], test_rt);
    }
}

TEST_F(sky, ScriptInAGameFolderIsFoundAtTheFirstPath)
{
    tree.write("kv1/scripts/skybox.txt", "0 { file test delay 1 }\n");
    TestEngine_FileSystem(tree.base());
    ConsoleCapture capture;
    Sky_LoadScript();
    EXPECT_TRUE(capture.contains(" *Loaded skybox script\n"));
    // A failed lookup prints this line, so its absence shows that the first path was enough and
    // the second was not needed.
    EXPECT_FALSE(capture.contains("No rskybox file")) << capture.text();
}
