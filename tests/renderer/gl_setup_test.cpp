// OpenGL set-up and report, the palette table and gamma; the renderer's start-up, new-map
// reset, fog zones and timerefresh.
#include "renderer/gl_palette.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "models/texman.h"
#include "platform/cpuinfo.h"
#include "platform/fileio.h"
#include "renderer/gl_texupload.h"
#include "server/server.h"
#include "tests/core/core_harness.h"
#include "tests/support/engine.h"
#include "tests/support/gl.h"
#include "tests/support/support.h"

#include <cmath>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the renderer's set-up at three levels. Plain functions get fixed inputs: the extension
// lookup, the processor speed, gamma and the palette table. DisplayGlSetup runs GL_SetupState in
// an OpenGL context with made-up processor facts, reads the report and the state back, and draws
// one small texture through the palette. RendererStartup runs R_Startup on a game tree for each
// test and drives fog zones, zone files and timerefresh through console variables and commands.
// Much of this state is global, so the fixtures reset it around each test.
TEST(GlSetup, MultitextureIsFoundAsAWholeName)
{
    // A name counts only between blanks or the ends of the list: a longer name that contains it,
    // at either end, is no match. With both kinds present the ARB one wins, even when the SGIS
    // name comes first.
    const struct {
        const char* extensions;
        MultitextureKind kind;
    } cases[] = {
        {"GL_EXT_a GL_ARB_multitexture GL_EXT_b ", MultitextureKind::Arb},
        {"GL_EXT_a GL_ARB_multitexture", MultitextureKind::Arb},  // last name, no blank after it
        {"GL_SGIS_multitexture ", MultitextureKind::Sgis},
        {"GL_SGIS_multitexture GL_ARB_multitexture ", MultitextureKind::Arb},
        {"GL_ARB_multitexture_x GL_XGL_ARB_multitexture ", MultitextureKind::None},
        {"", MultitextureKind::None},
    };
    for (const auto& c : cases) EXPECT_EQ(GL_DetectMultitexture(c.extensions), c.kind) << c.extensions;
    // A null extension list counts as having no extensions instead of being read.
    EXPECT_FALSE(GL_HasExtension(nullptr, "GL_EXT_texture_object"));
}

TEST(GlSetup, CpuSpeedNeedsBothDifferences)
{
    // Time stamp ticks, counter frequency, counter ticks: 20000000 ticks at 1000000000 a second
    // are 0.02 s, and 60000000 time stamps in 0.02 s make 3000 MHz.
    EXPECT_EQ(GL_CpuSpeedMHz(60000000, 1000000000, 20000000), 3000);
    // A difference of zero on either side gives speed 0; for the counter it would otherwise be a
    // division by zero.
    EXPECT_EQ(GL_CpuSpeedMHz(0, 1000000000, 20000000), 0);
    EXPECT_EQ(GL_CpuSpeedMHz(60000000, 1000000000, 0), 0);
    // Products that overflow 64 bits still give the speed.
    EXPECT_EQ(GL_CpuSpeedMHz(30000000000ull, 1000000000, 10000000000ull), 3000);
}

class GlPalette : public CoreTest {};

TEST_F(GlPalette, GammaAndTable)
{
    // At gamma 1 a byte comes out one higher than it went in, except 255, which stays 255 and does
    // not wrap to 0. At gamma 2 the middle value 127 drops to 64.
    const struct {
        int in;
        float gamma;
        int out;
    } bytes[] = {{0, 1, 1}, {127, 1, 128}, {254, 1, 255}, {255, 1, 255}, {127, 2, 64}, {255, 2, 255}, {0, 2, 0}};
    for (const auto& b : bytes) EXPECT_EQ(VID_GammaByte(b.in, b.gamma), b.out) << b.in << " at " << b.gamma;

    uint8_t palette[768];
    // Only the option with its number changes anything: a bare -gamma at the end of the arguments
    // acts like no option, so 127 gives 128 there and 64 with "-gamma 2".
    for (const auto& options : std::vector<std::vector<const char*>>{{}, {"-gamma"}, {"-gamma", "2"}}) {
        Arguments(options);
        // Filled again for each round, since VID_ApplyGamma changes the palette in place.
        for (int i = 0; i < 768; ++i) palette[i] = 127;
        VID_ApplyGamma(palette);
        EXPECT_EQ(palette[0], options.size() == 2 ? 64 : 128) << options.size();
    }

    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 7);
    palette[3] = 1;
    palette[4] = 2;
    palette[5] = 3;
    VID_BuildPaletteTable(palette);
    // Red 1 lands in the lowest byte, then green 2 and blue 3, with full alpha on top.
    EXPECT_EQ(VID_PaletteTable[1], 0xFF030201u);
    // The last entry is the transparent one: it is 0 in colour and alpha although its palette
    // bytes are 2, 3 and 4 here.
    EXPECT_EQ(VID_PaletteTable[255], 0u);
}

// ---------------------------------------------------------------------------------------------

PlatformCpuFacts FakeFacts()
{
    // Starting from zeroes leaves every fact not set below off or empty, so the report can be
    // compared with fixed text.
    PlatformCpuFacts facts = {};
    facts.identified = true;
    facts.family = 6;
    strcpy(facts.vendor, "FakeVendor12");
    facts.mmx = true;
    facts.timestamp = true;
    facts.timestamp_ticks = 0;  // a counter that did not move: no speed line
    facts.counter_ticks = 20000000;
    facts.counter_frequency = 1000000000;
    return facts;
}

class DisplayGlSetup : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        TestEngine_Memory();
        // Has to be in place before GL_SetupState prints the processor lines; TearDown takes it
        // out again so that later tests do not see the made-up facts.
        Platform_SetCpuFactsSource(FakeFacts);
    }
    void TearDown() override
    {
        Platform_SetCpuFactsSource(nullptr);
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        // Back to the harness's own resting state.
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        GlTest::TearDown();
    }
};

TEST_F(DisplayGlSetup, ReportStateAndPaletteUpload)
{
    const char* none[] = {""};
    // An argument list without options: no -gamma from elsewhere can change the palette bytes
    // expected further down.
    COM_SetArguments(1, none);
    ConsoleCapture capture;
    GL_SetupState();
    const std::string& log = capture.text();
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::string last_name = extensions;
    while (!last_name.empty() && last_name.back() == ' ') last_name.pop_back();
    // With the trailing blanks gone, the text after the last blank is the last name. If there is
    // no blank, rfind gives npos, and npos + 1 is 0, which keeps the whole string. Finding this
    // name in the log shows that the long list was printed to its end.
    last_name = last_name.substr(last_name.rfind(' ') + 1);
    size_t at = 0;
    for (const std::string& line :
         {std::string("CPU Family: 6\n"), std::string("CPU Vendor: FakeVendor12\n"), std::string(" Kb\n\n"),
          std::string("Detecting CPU extensions:\n *MMX detected\n\nGL_VENDOR: "), std::string("GL_RENDERER: llvmpipe"),
          std::string("GL_VERSION: "), std::string("GL_EXTENSIONS:\n"), last_name + " \n" ,
          std::string("\nBSG extensions: "), std::string("&f9001 GL_ARB_multitexture enabled &r \n\n"),
          std::string("Forcing glFinish\n")}) {
        // Each search starts where the last match ended, so the pieces must appear in this order,
        // not just somewhere in the log.
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
    EXPECT_EQ(log.find("CPU Speed"), std::string::npos);
    // MMX is the only processor extension that FakeFacts switches on.
    EXPECT_EQ(log.find("3DNow"), std::string::npos);
    EXPECT_TRUE(GL_MultitextureAvailable);
    EXPECT_EQ(GL_TextureUnit1, 0x84C1u);

    GLint value = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    // With OpenGL's default winding rule, counter-clockwise is the front, so culling GL_FRONT
    // keeps the polygons that are clockwise on the screen.
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    glGetIntegerv(GL_BLEND_SRC, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_REPLACE);
    // The comparison is set even though the alpha test itself is off, so code that enables the
    // test later finds it ready.
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
    EXPECT_EQ(value, GL_GREATER);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 2.0f);

    // Indices 0, 251, 254 and 255 of a palette after the start-up gamma, over a blue clear.
    uint8_t palette[768] = {};
    palette[251 * 3] = 254;
    palette[254 * 3] = palette[254 * 3 + 1] = palette[254 * 3 + 2] = 254;
    // Works in place, so it must run before the table is built from the same bytes.
    VID_ApplyGamma(palette);
    VID_BuildPaletteTable(palette);
    GL_UseTextureUpload();
    static const uint8_t indices[4] = {0, 251, 254, 255};
    const int texnum = GL_LoadTexture("palette_4x1", 4, 1, indices, 0, 1, 1);
    // GL_SetupState left culling on; without this the quad's winding would decide whether it is
    // drawn.
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    PixelProjection();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
    // Nearest filtering keeps each of the four texels a flat band; linear filtering would mix
    // neighbours, and the comparison below allows no difference.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(320, 0);
    glTexCoord2f(1, 1);
    glVertex2f(320, 240);
    glTexCoord2f(0, 1);
    glVertex2f(0, 240);
    glEnd();
    // Gamma 1 turns 0 into 1 and 254 into 255, which gives the first three colours. Index 255 has
    // alpha 0, so blending leaves the blue clear colour.
    const std::array<int, 3> expected[4] = {{1, 1, 1}, {255, 1, 1}, {255, 255, 255}, {0, 0, 255}};
    // The quad is 320 wide for 4 texels, 80 pixels each, so x = 40, 120, 200 and 280 are the
    // middles of the bands.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ColourNear(Probe(40 + i * 80, 120), expected[i], 0)) << "index " << i;
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---------------------------------------------------------------------------------------------

class RendererStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What an earlier start-up registered lived in the hunk that the file system frees.
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        TestEngine_FileSystem(tree.base());
        Console_ResetForTests();
        GL_ResetTextureManager();
        // Comes last because it registers its variables and commands in the registries emptied
        // above.
        R_Startup();
    }
    void TearDown() override
    {
        // The zone file test switches this on to get past "No map loaded."; the next test must
        // start without a map.
        server_level.active = false;
        // The timerefresh test depends on there being no world.
        client_level.worldmodel = nullptr;
        TestEngine_ForgetParticles();
        Console_ResetForTests();
        Cmd_ResetForTests();
        Cvar_ResetForTests();
    }
    // Runs console text at once and returns what it printed. The capture begins before the text is
    // queued and ends with the call, so output of earlier commands is not mixed in.
    static std::string Run(const std::string& text)
    {
        ConsoleCapture capture;
        Cbuf_AddText(text.c_str());
        Cbuf_ExecutePending();
        return capture.text();
    }
    GameTree tree;
};

TEST_F(RendererStartup, VariablesCommandsAndSkinNumbers)
{
    // The skins are the last numbers taken (the particle textures come before them).
    EXPECT_EQ(GL_AllocateTextureNumber(), R_SkinTextureBase + 16);

    const struct {
        const char* name;
        const char* value;
        int archive;
    } spots[] = {{"r_norefresh", "0", 0},     {"gl_fogenable", "0", 1},   {"gl_fogstart", "50.0", 1},
                 {"gl_fogblue", "0.4", 1},    {"con_alpha", "0.5", 1},    {"gl_themefolder", "textures", 0},
                 {"zone_end", "2048", 1},     {"extra_fx", "1", 1},       {"gl_geocaustics", "1", 1},
                 {"gl_sun_z", "4000", 1},     {"r_staticfx", "1", 0},     {"gl_doubleeys", "1", 0}};
    for (const auto& s : spots) {
        Cvar* cvar = Cvar_Lookup(s.name);
        ASSERT_NE(cvar, nullptr) << s.name;
        // Compares the text and not the number: a default of "50" would fail against "50.0".
        EXPECT_STREQ(cvar->string, s.value) << s.name;
        EXPECT_EQ(cvar->archive, s.archive) << s.name;
    }
    // Registration order: the list runs newest first, so the 72 run back from gl_geocaustics to
    // r_norefresh (the particle systems register theirs after them).
    Cvar* cvar = Cvar_First();
    while (cvar && strcmp(cvar->name, "gl_geocaustics") != 0) cvar = cvar->next;
    ASSERT_NE(cvar, nullptr);
    // Starts at 1 because cvar already stands on the first of the 72, so 71 steps lead to the
    // last.
    for (int i = 1; i < 72 && cvar; ++i) cvar = cvar->next;
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->name, "r_norefresh");
    for (const char* command : {"timerefresh", "pointfile", "loadzone", "savezone", "zone", "auto2zone"})
        EXPECT_TRUE(Cmd_IsCommand(command)) << command;
}

TEST_F(RendererStartup, NewMapResets)
{
    // Values the reset must replace; without them the checks could pass on what start-up left
    // behind.
    R_LightStyleValues[5] = 17;
    R_DynamicLightPass = 9;
    R_BeginMap();
    EXPECT_EQ(R_LightStyleValues[0], 264);
    EXPECT_EQ(R_LightStyleValues[5], 264);
    EXPECT_EQ(R_LightStyleValues[255], 264);
    EXPECT_EQ(R_DynamicLightPass, 0);
    EXPECT_EQ(R_ViewLeaf, nullptr);
}

TEST_F(RendererStartup, FogZoneFade)
{
    auto set = [](const char* name, const char* value) { Cvar_Set(name, value); };
    // Nothing moves at speed 0, and the fade never ends.
    set("zone_enable", "1");
    set("zone_speed", "0");
    set("zone_fogred", "1");
    R_StepFogZone();
    EXPECT_FLOAT_EQ(gl_fogred.value, 0.6f);
    EXPECT_EQ(zone_enable.value, 1);

    // Red arrives in the first step: the fade ends there for every channel and distance.
    set("zone_speed", "1");
    set("zone_fogred", "0.62");
    set("zone_foggreen", "0");
    set("zone_fogblue", "0");
    set("zone_start", "0");
    set("zone_end", "2000");
    // Red goes from 0.6 straight to its target 0.62, while blue makes one step of 0.01 from 0.4
    // and the start distance one step of 1 from 50. The others stop there, short of their targets.
    R_StepFogZone();
    EXPECT_FLOAT_EQ(gl_fogred.value, 0.62f);
    EXPECT_FLOAT_EQ(gl_foggreen.value, 0.49f);
    EXPECT_FLOAT_EQ(gl_fogblue.value, 0.39f);
    EXPECT_FLOAT_EQ(gl_fogstart.value, 49.0f);
    EXPECT_FLOAT_EQ(gl_fogend.value, 801.0f);
    EXPECT_EQ(zone_enable.value, 0);
    // The end of the fade clears only the value; the string still reads "1".
    EXPECT_STREQ(zone_enable.string, "1");
    // With the value at 0 a further step changes nothing.
    R_StepFogZone();
    EXPECT_FLOAT_EQ(gl_fogend.value, 801.0f);
}

TEST_F(RendererStartup, FogZoneAtAnInfiniteSpeedStaysANumber)
{
    // 1 followed by 40 zeroes is 1e40, beyond the largest float of about 3.4e38, so as a float it
    // is infinite.
    const std::string infinite = "1" + std::string(40, '0');
    // A fade starts when zone_enable is set afresh.
    auto start_fade = [](const char* speed) {
        // After a finished fade the string is still "1"; going through "0" makes the next "1" a
        // real change.
        Cvar_Set("zone_enable", "0");
        Cvar_Set("zone_enable", "1");
        Cvar_Set("zone_speed", speed);
    };
    for (const std::string& speed : {infinite, "-" + infinite}) {
        SCOPED_TRACE(speed);
        start_fade(speed.c_str());
        // More than one step, because an infinity left by the first would turn into NaN once a
        // later step subtracts infinities.
        for (int i = 0; i < 3; ++i) R_StepFogZone();
        for (const Cvar* v : {&gl_fogred, &gl_foggreen, &gl_fogblue, &gl_fogstart, &gl_fogend})
            EXPECT_TRUE(std::isfinite(v->value)) << v->name;
        // Back at an ordinary speed the fade still ends at its colour.
        start_fade("1");
        Cvar_Set("zone_fogred", "0.5");
        Cvar_Set("gl_fogred", "0.49");
        R_StepFogZone();
        EXPECT_FLOAT_EQ(gl_fogred.value, 0.5f);
        EXPECT_EQ(zone_enable.value, 0);
    }
    // The infinite step arrives at once.
    start_fade(infinite.c_str());
    Cvar_Set("zone_fogred", "0.25");
    R_StepFogZone();
    // Red was at 0.5, so the step overshoots 0.25 by far and must be cut off at the target.
    EXPECT_FLOAT_EQ(gl_fogred.value, 0.25f);
    EXPECT_EQ(zone_enable.value, 0);
}

TEST_F(RendererStartup, ZoneFilesAndRefusedNames)
{
    const std::string game = COM_GameDirectory;
    // Cuts off the tree's base and the slash after it, since the tree's own calls take paths
    // relative to the base.
    const std::string relative = game.substr(tree.base().size() + 1);

    EXPECT_EQ(Run("savezone test\n"), std::string("No map loaded.\n"));
    server_level.active = true;
    std::string out = Run("savezone test\n");
    // The zones folder does not exist yet; savezone reports failure and does not create it.
    EXPECT_NE(out.find("\nCouldn't save zonefile settings.\n"), std::string::npos) << out;
    tree.mkdir(relative + "/zones");
    Run("zone_fogred 0.25; zone_speed 2; zone_enable 0\n");
    out = Run("savezone test\n");
    EXPECT_NE(out.find("\nSaved zonefile settings.\n"), std::string::npos) << out;
    // zone_enable is written as 1 although it was just set to 0, so loading a zone switches its
    // fade on.
    EXPECT_EQ(tree.read(relative + "/zones/test.cfg"),
              "// Zone Def File\nzone_fogred\t\t0.250000\nzone_foggreen\t\t0.000000\nzone_fogblue\t\t0.000000\n"
              "zone_speed\t\t2.000000\nzone_enable\t\t1\nzone_start\t\t1.000000\nzone_end\t\t2048.000000\n");

    // A full disk: the zone is not called saved and the last good file stays whole.
    const std::string saved = tree.read(relative + "/zones/test.cfg");
    {
        // The heading and the first setting take 17 + 22 = 39 characters, so the limit strikes
        // early in the second setting. The inner block lifts it again before the files are read.
        FileSizeLimit full(40);
        out = Run("savezone test\n");
    }
    EXPECT_NE(out.find("\nCouldn't save zonefile settings.\n"), std::string::npos) << out;
    // The failure message has "save" in small letters, so "Saved" can come only from the success
    // message.
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_EQ(tree.read(relative + "/zones/test.cfg"), saved);
    // Only test.cfg may be left: the failed save must not leave a partial file beside it.
    EXPECT_EQ(Platform_ListDirectory((game + "/zones").c_str(), nullptr).size(), 1u);

    // From the zones folder, "../config" with .cfg added would reach this file.
    const std::string config_before = "// mine\n";
    tree.write(relative + "/config.cfg", config_before);
    for (const std::string& bad : std::vector<std::string>{"../config", "a/b", "a\\b", "c:x", std::string(200, 'z'), ""}) {
        // The quotes keep the name one argument, even when it is empty. A refused name gets the
        // usage line, the same for saving and loading.
        out = Run("savezone \"" + bad + "\"\n");
        EXPECT_EQ(out, "savezone <zone> : save a zone definition file\n") << bad;
        out = Run("loadzone \"" + bad + "\"\n");
        EXPECT_EQ(out, "loadzone <zone> : load a zone definition file\n") << bad;
    }
    EXPECT_EQ(tree.read(relative + "/config.cfg"), config_before);

    // A game folder deep in the disk still takes a zone file: the path fits the 511 characters
    // any game-folder path may hold.
    const std::string deep = relative + "/" + std::string(150, 'd');
    tree.mkdir(deep + "/zones");
    // The game folder is a global array, so it is copied whole and put back right after the one
    // command; the loads below need the usual folder again.
    char saved_game[sizeof(COM_GameDirectory)];
    memcpy(saved_game, COM_GameDirectory, sizeof(saved_game));
    snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s/%s", tree.base().c_str(), deep.c_str());
    // 64 characters are accepted where 200 were refused. From the deep folder's name on, the path
    // takes 150 + 7 + 64 + 4 = 225 characters.
    out = Run("savezone " + std::string(64, 'n') + "\n");
    memcpy(COM_GameDirectory, saved_game, sizeof(saved_game));
    EXPECT_NE(out.find("\nSaved zonefile settings.\n"), std::string::npos) << out;
    EXPECT_TRUE(tree.exists(deep + "/zones/" + std::string(64, 'n') + ".cfg"));

    EXPECT_EQ(Run("loadzone nope\n"), "couldn load zonefile zones/nope.cfg\n");
    // Moves both away from what the file holds, so the values checked below must come from loading
    // it.
    Run("zone_enable 0; zone_fogred 0\n");
    {
        DeveloperScope developer;
        out = Run("loadzone test\n");
    }
    EXPECT_NE(out.find("execing test\n"), std::string::npos) << out;
    EXPECT_FLOAT_EQ(zone_fogred.value, 0.25f);
    EXPECT_EQ(zone_enable.value, 1);

    // auto2zone takes the fog as it stands, so 0.5 and 900 must show up under the zone names.
    Run("gl_fogred 0.5; gl_fogend 900\n");
    out = Run("auto2zone\n");
    EXPECT_FLOAT_EQ(zone_fogred.value, 0.5f);
    EXPECT_STREQ(zone_fogred.string, "0.250000");  // only the value follows
    EXPECT_NE(out.find("// Zone Def \nzone_fogred\t\t0.500000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zone_end\t\t\t900.000000\n"), std::string::npos) << out;

    // A file written by hand may end without a line end: its last line stays its own.
    tree.write(relative + "/zones/unended.cfg", "zone_fogred 0.75");
    // The rest of the command line runs after the file's text. Without a line end put between
    // them, the two would join into "zone_fogred 0.75echo after" and nothing would be echoed.
    EXPECT_EQ(Run("loadzone unended;echo after\n"), "after \n");
    EXPECT_STREQ(zone_fogred.string, "0.75");
}

TEST_F(RendererStartup, TimeRefreshWithoutAWorldIsARecoverableError)
{
    // The missing world ends in an error that ErrorOf can catch and return as text, not in a
    // crash.
    EXPECT_EQ(ErrorOf([&] { Run("timerefresh\n"); }), "Host_Error: R_RenderView: NULL worldmodel");
}

}  // namespace
