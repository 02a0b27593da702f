// Texture and model scripts: reading both files, finding and preparing slots, the animation
// clock and what a model script copies into a model. No GL: uploads go to a recorder.
#include "renderer/gl_rscript.h"

#include "core/host_state.h"
#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/tga.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A global because the backend's lambdas capture nothing and so have nowhere of their own to keep
// a count.
int uploads = 0;
const TextureBackend counting_backend = {
    [](int) {},
    [](int level, int, int, int, const unsigned char*) { uploads += level == 0; },
    [](int, int) {},
};

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aaa"
    // holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Script slots, the host clock, the texture backend and the upload count are globals, so SetUp
// puts them in a known state before each test and TearDown takes the counting backend away again.
class rscript_parse : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        GL_ResetTextureManager();
        GL_SetTextureBackend(&counting_backend);
        uploads = 0;
        System_Dedicated = false;
        RScript_Clear();
        Host_Time = 0;
    }
    void TearDown() override
    {
        GL_SetTextureBackend(nullptr);
        RScript_Clear();
    }
    void Parse(const std::string& text) { RScript_ParseText(text.data(), static_cast<int>(text.size()), "test"); }
    void ParseModels(const std::string& text)
    {
        MScript_ParseText(text.data(), static_cast<int>(text.size()), "test");
    }
    void UseTree() { TestEngine_FileSystem(tree.base()); }
    GameTree tree;
};

}  // namespace

TEST_F(rscript_parse, BlocksAreFoundByNameFirstOneWinning)
{
    // Duplicates take slots of their own: lamp is 1, LAMP 2, plain 3. The search ignores case and
    // the lowest slot wins, so "LAMP" gives 1 and the map "first", although slot 2 has the exact
    // spelling.
    Parse("lamp { map first } LAMP { map second } plain { } other { water }");
    const int slot = RScript_Find("LAMP");
    EXPECT_EQ(slot, 1);
    EXPECT_STREQ(texture_scripts[slot].map_name, "first");
    // Zero means no script of that name, which is why the first block read sits in slot 1.
    EXPECT_EQ(RScript_Find("nothing"), 0);
    // A block without keywords is found; its map name becomes its own name when prepared.
    const int plain = RScript_Find("plain");
    EXPECT_EQ(plain, 3);
    EXPECT_EQ(texture_scripts[plain].map_flag, 0);
    EXPECT_STREQ(texture_scripts[plain].map_name, "plain");
    // The defaults of a block that sets neither: alpha 1 and one second for each frame.
    EXPECT_FLOAT_EQ(texture_scripts[plain].alpha, 1);
    EXPECT_FLOAT_EQ(texture_scripts[plain].frame_time, 1);
}

TEST_F(rscript_parse, EveryKeywordFillsItsField)
{
    ConsoleCapture capture;
    // The word junk is no keyword. The block still closes after it, and l lands in slot 2.
    Parse("w { turb 2 3 turbvert 4 9 9 9 scroll 1 -0.5 grass g.mdl 0.3 grass2 h.mdl 0.6 detail d 4 "
          "smokefire 5.7 0.25 stage s2 anim 2.5 a b c set foo 3 set alpha 0.5 set blendfunc 1 "
          "set texscale 2 set envmap 1 set animtime 0.25 iswater nodraw fullbrights istele issky "
          "fsnow frain flight ftele water junk }\n"
          "l { islava }");
    const TextureScript& s = texture_scripts[1];
    EXPECT_EQ(s.turbulence_flag, 1);
    EXPECT_FLOAT_EQ(s.turbulence_frequency, 2);
    EXPECT_FLOAT_EQ(s.turbulence_divisor, 3);
    // The other three numbers of turbvert are 9, so an amplitude taken from the wrong place would
    // not be 4.
    EXPECT_FLOAT_EQ(s.vertex_wave_amplitude, 4);
    EXPECT_FLOAT_EQ(s.scroll_s, 1);
    EXPECT_FLOAT_EQ(s.scroll_t, -0.5f);
    EXPECT_STREQ(s.grass_model_name, "g.mdl");
    EXPECT_FLOAT_EQ(s.grass2_density, 0.6f);
    EXPECT_STREQ(s.detail_name, "d");
    EXPECT_FLOAT_EQ(s.detail_scale, 4);
    // The count is cut, not rounded: 5.7 gives 5.
    EXPECT_EQ(s.steam_count, 5);
    EXPECT_STREQ(s.stage_name, "s2");
    // "anim 2.5" reads three names and keeps two frames; "set foo" still takes its number.
    EXPECT_EQ(s.frame_count, 2);
    EXPECT_STREQ(s.frame_names[2], "c");
    EXPECT_FLOAT_EQ(s.alpha, 0.5f);
    EXPECT_EQ(s.blend_value, 1);
    EXPECT_FLOAT_EQ(s.texture_scale, 2);
    EXPECT_EQ(s.envmap_flag, 1);
    EXPECT_FLOAT_EQ(s.frame_time, 0.25f);
    // Ten keywords set one flag each, from iswater to water, so a keyword that sets nothing brings
    // the sum down to 9.
    EXPECT_EQ(s.liquid_flag + s.nodraw_flag + s.fullbright_flag + s.teleport_flag + s.sky_flag + s.snow_flag +
                  s.rain_flag + s.light_flag + s.teleport_effect_flag + s.caustics_flag,
              10);
    // The keyword islava sets the same flag as iswater.
    EXPECT_EQ(texture_scripts[2].liquid_flag, 1);
    // Tokens read as keywords and names are echoed, their arguments are not.
    EXPECT_TRUE(capture.contains("script for w\n"));
    EXPECT_TRUE(capture.contains("script for junk\n"));
    EXPECT_FALSE(capture.contains("script for g.mdl\n"));
    EXPECT_FALSE(capture.contains("script for 0.3\n"));
}

TEST_F(rscript_parse, LimitsOfTheFileAreKeptWithAWarning)
{
    struct Case {
        std::string text;
        std::string warning;
        int frames;
    };
    std::string anim30 = "many { anim 30";
    for (int i = 0; i < 30; i++) anim30 += " f" + std::to_string(i);
    anim30 += " map after }";
    const Case cases[] = {
        {anim30, "script 'many' asks for 30 animation frames, 20 kept", 20},
        {"neg { anim -3 }", "script 'neg' asks for -3 animation frames, 0 kept", 0},
        {"long { map " + std::string(300, 'x') + " }", "longer than 55 characters", 0},
    };
    for (const Case& c : cases) {
        // Clearing gives each case slot 1, where the frame count is read.
        RScript_Clear();
        ConsoleCapture capture;
        Parse(c.text);
        EXPECT_TRUE(capture.contains(c.warning)) << c.text.substr(0, 20) << ": " << capture.text();
        EXPECT_EQ(texture_scripts[1].frame_count, c.frames);
    }
    // Slot 1 still holds the last case, so the "long" row has to stay last in the table: its 300
    // characters are cut to 55.
    EXPECT_EQ(std::string(texture_scripts[1].map_name).size(), 55u);

    RScript_Clear();
    std::string text;
    // Block tN goes to slot N + 1, so t510 takes slot 511, the last one. The 89 blocks from t511
    // to t599 are dropped with a single warning between them.
    for (int i = 0; i < 600; i++) text += "t" + std::to_string(i) + " { water }\n";
    ConsoleCapture capture;
    Parse(text);
    EXPECT_EQ(Count(capture.text(), "holds more than 511 scripts"), 1);
    EXPECT_STREQ(texture_scripts[511].name, "t510");
    EXPECT_EQ(RScript_Find("t510"), 511);
    EXPECT_EQ(RScript_Find("t511"), 0);
}

TEST_F(rscript_parse, StageChainsEndAtTheirFirstRepeat)
{
    Parse("self { stage self }\n"
          "a { stage b }\n"
          "b { stage a }\n"
          "c { stage d }\n"
          "d { }\n");
    // The capture begins after the parse, so the warnings counted below come from RScript_Find:
    // links between stages are resolved when a script is looked up, not when it is read.
    ConsoleCapture capture;
    EXPECT_EQ(RScript_Find("self"), 1);
    EXPECT_EQ(texture_scripts[1].stage_slot, 0);
    EXPECT_EQ(Count(capture.text(), "the chain is cut"), 1);
    capture.clear();
    EXPECT_EQ(RScript_Find("a"), 2);
    // The link from a to b stays and the one from b back to a goes, which leaves 2, 3, 0.
    EXPECT_EQ(texture_scripts[2].stage_slot, 3);
    EXPECT_EQ(texture_scripts[3].stage_slot, 0);
    EXPECT_EQ(Count(capture.text(), "the chain is cut after 'b'"), 1);
    capture.clear();
    EXPECT_EQ(RScript_Find("c"), 4);
    EXPECT_EQ(texture_scripts[4].stage_slot, 5);
    EXPECT_TRUE(capture.text().empty()) << capture.text();

    // A chain longer than 16 stages stops at the sixteenth.
    RScript_Clear();
    std::string text;
    for (int i = 0; i < 20; i++) text += "s" + std::to_string(i) + " { stage s" + std::to_string(i + 1) + " }\n";
    Parse(text);
    RScript_Find("s0");
    int length = 1;
    // The count starts at 1 for s0 and grows by one for each link, so 16 stages are 15 links. The
    // walk stops only at a zero link; a chain left as a ring would keep it going forever.
    for (int slot = 1; texture_scripts[slot].stage_slot; slot = texture_scripts[slot].stage_slot) length++;
    EXPECT_EQ(length, 16);
}

// A stage's grass model that fails to load ends that map with an error; the maps after it
// still draw every script's stages.
TEST_F(rscript_parse, AModelErrorWhilePreparingLeavesLaterChainsWhole)
{
    // The file has to exist for this error. A grass model that is missing only switches the grass
    // off, as "bare" shows in the preparing test.
    tree.write("kv1/progs/bad.mdl", "KVPO");
    UseTree();
    Parse("broken { stage plain grass progs/bad.mdl 0.5 }\n"
          "plain { }\n"
          "lava { stage glow }\n"
          "glow { }\n");
    EXPECT_NE(ErrorOf([] { RScript_Find("broken"); }), "");
    ConsoleCapture capture;
    // Twenty rounds are more than the sixteen stages a chain may have. A depth count left behind
    // by the failed lookup, or one growing with each lookup, would reach the limit here, cut
    // lava's chain and print the warning.
    for (int map = 0; map < 20; ++map) ASSERT_EQ(RScript_Find("lava"), 3);
    EXPECT_EQ(texture_scripts[3].stage_slot, 4);
    EXPECT_FALSE(capture.contains("Warning")) << capture.text();
}

TEST_F(rscript_parse, AnimationClockAdvancesByElapsedFrameTimes)
{
    Parse("anim2 { anim 2 a b set animtime 0.5 }\n"
          "zero { anim 0 }\n"
          "still { anim 2 a b set animtime 0 }\n");
    TextureScript& s = texture_scripts[1];
    // Set by hand because nothing here loads images; 10 and 11 only tell the two frames apart.
    s.frame_textures[0] = 10;
    s.frame_textures[1] = 11;
    // Each step: host time, the frame texture, the switch time after.
    const struct {
        double time;
        int texture;
        double switch_time;
    } steps[] = {{0.0, 10, 0.0},   {0.6, 11, 0.5},   {0.9, 11, 0.5},          {1.2, 10, 1.0},
                 {3.0, 10, 3.0},   {3.6, 11, 3.5},
                 // After a day not drawn: the day's frames once, then one frame each half second.
                 {86400.2, 10, 86400.0}, {86400.6, 11, 86400.5}, {86401.1, 10, 86401.0}};
    // The switch time moves by whole frame times and the remainder carries over: at 1.2 the last
    // switch was 0.7 ago, so one frame passes and the time becomes 1.0, not 1.2. From 1.0 to 3.0
    // four frames pass, an even number, and texture 10 is back. The long gap from 3.5 to 86400.2
    // holds 172793 half seconds, an odd number, which turns 11 into 10.
    for (const auto& step : steps) {
        Host_Time = step.time;
        EXPECT_EQ(RScript_CurrentFrame(1), step.texture) << "t=" << step.time;
        EXPECT_DOUBLE_EQ(s.frame_switch_time, step.switch_time) << "t=" << step.time;
    }
    // Host time going back restarts the switch time.
    Host_Time = 0.2;
    RScript_CurrentFrame(1);
    EXPECT_DOUBLE_EQ(s.frame_switch_time, 0.0);

    // No frames, or no frame time: no animation, and no hang at any time.
    texture_scripts[2].main_texture = 7;
    texture_scripts[3].frame_textures[0] = 20;
    Host_Time = 1e12;
    EXPECT_EQ(RScript_CurrentFrame(2), 7);
    EXPECT_EQ(RScript_CurrentFrame(3), 20);
    // 1e12 seconds divided by 1e-30 is about 1e42 frame times, far more than a 64-bit integer
    // holds. Which frame comes out does not matter, so the check accepts 10 as well as 11.
    texture_scripts[1].frame_time = 1e-30f;
    EXPECT_GE(RScript_CurrentFrame(1), 10);
    // Slot 0 stands for no script and gives texture 0.
    EXPECT_EQ(RScript_CurrentFrame(0), 0);
}

TEST_F(rscript_parse, SurfaceVerticesScrollTurnAndWaveByRealTime)
{
    Parse("scroll { scroll 1 0 set texscale 2 }\n"
          "turb { turb 10 4 }\n"
          "wave { turbvert 2 0 0 0 }\n"
          "plain { set texscale 3 }\n");
    // The position comes first, then the texture coordinates 4 and 6. The last two values enter
    // none of the expected results.
    const float v[7] = {10, 20, 30, 4, 6, 0.25f, 0.5f};
    const double r = 1.5;
    // The frequency 10 of "turb 10 4" is scaled by 0.05 to 0.5; its 4 is the divisor at the end of
    // both sums in the second case.
    const double f = 0.05 * 10;
    const struct {
        int slot;
        // Scrolling by 1 for 1.5 seconds takes s from 4 to 5.5. In the wave case 1, 2 and 3 are
        // tenths of the position 10, 20, 30: x moves with y and z, y moves with x and z, and the
        // amplitude 2 multiplies both.
        double s, t, x, y;
    } cases[] = {
        // The texture scale is for pictures: surfaces never take it.
        {1, 4 + r, 6, 10, 20},
        {2, 4 + std::sin(f * (0.4 + r)) * std::sin(0.6 + r) / 4, 6 + std::sin(f * (0.6 + r)) * std::sin(0.4 + r) / 4,
         10, 20},
        {3, 4, 6, 10 + std::sin(2 + r) * std::sin(3 + r) * 2, 20 + std::sin(1 + r) * std::sin(3 + r) * 2},
        {4, 4, 6, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(texture_scripts[c.slot].name);
        const ScriptVertex w = RScript_SurfaceVertex(texture_scripts[c.slot], v, r);
        EXPECT_NEAR(w.s, c.s, 1e-5);
        EXPECT_NEAR(w.t, c.t, 1e-5);
        EXPECT_NEAR(w.position[0], c.x, 1e-5);
        EXPECT_NEAR(w.position[1], c.y, 1e-5);
        // Compared exactly, since none of these scripts moves z and no rounding comes in.
        EXPECT_EQ(w.position[2], 30);
    }
}

TEST_F(rscript_parse, PreparingLoadsEachImageOnceAndSwitchesOffWhatIsMissing)
{
    tree.write("kv1/textures/red.tga", SolidTga(255, 0, 0));
    tree.write("kv1/textures/f1.tga", SolidTga(0, 255, 0));
    tree.write("kv1/textures/det.tga", SolidTga(128, 128, 128));
    UseTree();
    Parse("wall { map textures/red anim 2 textures/f1 textures/nosuch detail textures/det 2 }\n"
          "bare { map textures/missing grass progs/nosuch.mdl 0.5 detail textures/nodetail 3 }\n");
    EXPECT_EQ(RScript_Find("wall"), 1);
    const TextureScript& wall = texture_scripts[1];
    EXPECT_GT(wall.main_texture, 0);
    EXPECT_GT(wall.frame_textures[0], 0);
    EXPECT_EQ(wall.frame_textures[1], 0);
    EXPECT_EQ(wall.detail_flag, 1);
    EXPECT_GT(wall.detail_texture, 0);
    const int first_uploads = uploads;
    // The three are red, f1 and det. The second frame has no file, so it uploads nothing and its
    // texture stays 0.
    EXPECT_EQ(first_uploads, 3);
    // The next map prepares the slot again; the texture manager keeps the uploads.
    EXPECT_EQ(RScript_Find("WALL"), 1);
    EXPECT_EQ(uploads, first_uploads);

    EXPECT_EQ(RScript_Find("bare"), 2);
    const TextureScript& bare = texture_scripts[2];
    EXPECT_EQ(bare.main_texture, 0);
    // The block asked for both grass and detail. Preparing clears their flags when the files are
    // missing, so drawing code can go by the flag.
    EXPECT_EQ(bare.grass_flag, 0);
    EXPECT_EQ(bare.detail_flag, 0);
}

TEST_F(rscript_parse, LoadReadsTheGameFolderFirstAndReportsMissingFiles)
{
    UseTree();
    {
        ConsoleCapture capture;
        RScript_Load();
        MScript_Load();
        EXPECT_TRUE(capture.contains(" &f9000 *Failed to load Rscript &r\n"));
        EXPECT_TRUE(capture.contains(" &f9000 *Failed to load mscript '/scripts/models.txt'&r\n")) << capture.text();
        EXPECT_EQ(RScript_Find("conback"), 0);
        // A null model will do here because no script matches the name, and the lookup returns 0.
        EXPECT_EQ(MScript_ApplyByName("progs/x.mdl", nullptr), 0);
    }
    tree.write("kv1/scripts/textures.txt", "conback { set alpha 0.5 }\nhalf { map a");
    tree.write("kv1/scripts/models.txt", "progs/x.mdl { fullbright }");
    // The file system is set up again now that the tree holds the two script files.
    UseTree();
    ConsoleCapture capture;
    RScript_Load();
    MScript_Load();
    EXPECT_TRUE(capture.contains(" *Loaded Rscript\n"));
    EXPECT_TRUE(capture.contains(" *Loaded mscript\n"));
    EXPECT_EQ(Count(capture.text(), "script for "), 7) << capture.text();
    EXPECT_EQ(RScript_Find("conback"), 1);
    // A file that ends inside a block keeps what it read.
    EXPECT_EQ(RScript_Find("half"), 2);
    EXPECT_STREQ(texture_scripts[2].map_name, "a");
}

TEST_F(rscript_parse, ModelScriptsReplaceTheModelsDefaults)
{
    ParseModels("progs/x.mdl { corona 24.9 use_MISSILE use_SPIKE use_FOOTSOUND glow 1 0.5 0 40.5 flags 8 "
                "effects 1 2 3 }\n"
                "progs/y.mdl { }\n"
                "progs/z.mdl { effects 1 0 0 effects 4 0 0 flags 1 flags 2 fullbright noshadown }\n");
    // Corona size and glow radius are cut to whole numbers, 24.9 to 24 and 40.5 to 40.
    EXPECT_EQ(model_scripts[1].corona_size, 24);
    EXPECT_EQ(model_scripts[1].glow_radius, 40);
    // Repeated lines in a block combine: effects 1 and 4 give 5, flags 1 and 2 give 3.
    EXPECT_FLOAT_EQ(model_scripts[3].effects_bits, 5);
    EXPECT_EQ(model_scripts[3].model_flags, 3);

    // The model starts with values the script does not ask for, to show that they are replaced
    // rather than kept.
    Model model{};
    model.fullbright = 1;
    model.noshadow = 1;
    model.flags = 3;
    model.mscript[MSW_FOOTSTEP] = 0;
    ConsoleCapture capture;
    // The name matches in any case, and the message prints it as the script spells it.
    EXPECT_EQ(MScript_ApplyByName("PROGS/X.MDL", &model), 1);
    EXPECT_EQ(Count(capture.text(), "Finishing mscript for progs/x.mdl\n"), 1);
    EXPECT_EQ(model.fullbright, 0);
    EXPECT_EQ(model.noshadow, 0);
    EXPECT_EQ(model.effect_kind, 29);
    // The script's 8 replaces the model's 3; combined they would make 11.
    EXPECT_EQ(model.flags, 8);
    // The corona size reaches the model as its effect parameter.
    EXPECT_EQ(model.effectparam, 24);
    EXPECT_EQ(model.mscript[MSW_FIRE2], 1);
    EXPECT_EQ(model.mscript[MSW_SPIKE], 1);
    EXPECT_EQ(model.mscript[MSW_GLOW], 1);
    EXPECT_EQ(model.mscript[MSW_FOOTSTEP], 0);
    EXPECT_EQ(model.mscript[MSW_SCRIPTEFFECTS], 1);
    EXPECT_EQ(model.scripteffects[0], 1);
    EXPECT_EQ(model.scripteffects[1], 2);
    EXPECT_EQ(model.scripteffects[2], 3);
    // The slot keeps a pointer to the model and not a copy, so it is good only while the model
    // exists; this one ends with the test.
    EXPECT_EQ(model_scripts[1].model, &model);

    // An empty block clears the switches and keeps a default kind; flags stay without "flags".
    Model other{};
    other.effect_kind = 4;
    other.fullbright = 1;
    other.flags = 5;
    other.mscript[MSW_FIRE2] = 1;
    EXPECT_EQ(MScript_ApplyByName("progs/y.mdl", &other), 2);
    EXPECT_EQ(other.effect_kind, 4);
    EXPECT_EQ(other.fullbright, 0);
    EXPECT_EQ(other.flags, 5);
    EXPECT_EQ(other.mscript[MSW_FIRE2], 0);
    EXPECT_EQ(other.mscript[MSW_SCRIPTEFFECTS], 0);

    capture.clear();
    // Slot 1 is a real script, so the message comes from the null model alone.
    MScript_Apply(1, nullptr);
    EXPECT_EQ(capture.text(), "model not loaded while triing to setup!\n");
    EXPECT_EQ(MScript_ApplyByName("progs/none.mdl", &other), 0);
}
