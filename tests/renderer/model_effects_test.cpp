// The per-model effects: which spawner, corona, light or sound each effect kind and each
// model-script switch calls, with what, under a fixed seed; the grass fade, the footsteps, the
// fluorescent light and the laser beam against a generated room's walls.
#include "renderer/gl_modeleffects.h"

#include "client/chase.h"
#include "client/cl_main.h"
#include "client/client.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rmain.h"
#include "tests/renderer/model_fx_recorder.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// A number as the recorder prints it (%g).
const std::string N = R"(-?[0-9.]+(e[-+][0-9]+)?)";

// Uses %g, as the recorder does, so a point from a test can be compared as text with one in a
// recorded call. %g keeps six significant digits, so 0.7 held as a float still reads "0.7".
std::string Point(const float* p)
{
    char text[96];
    snprintf(text, sizeof(text), "(%g %g %g)", p[0], p[1], p[2]);
    return text;
}

// Regex text for a literal.
std::string Literal(const std::string& text) { return std::regex_replace(text, std::regex(R"([()\[\].+*?^$|\\])"), R"(\$&)"); }

// Runs the effects on one entity, slot 5, which shows as e5 in recorded calls and as key 5 on its
// lights. Nearly everything set here is global engine state, so SetUp builds it afresh and
// TearDown takes it down again. The expected strings in the tests depend on the positions, clock
// and settings chosen in SetUp.
class ModelEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        // The 512 x 512 room from z 0 to 256: the entity at its centre has nothing within 33
        // units above or below.
        tree.write("kv1/maps/fx.bsp", gen::Bsp_Write(gen::Bsp_Build(gen::Map_BoxRoom(512, 512, 256, 29))));
        // The map must already be on disk under kv1, because the load below asks for it as
        // maps/fx.bsp, relative to the game directory.
        TestEngine_FileSystem(tree.base());
        Mod_ResetForTests();
        R_MakeNoTexture();
        client_level = {};
        client_level.worldmodel = Mod_FindAndLoad("maps/fx.bsp", 1);
        // Expected light times count from this clock: 10.01 is 0.01 later and 13 is 3 later.
        client_level.time = 10;
        memset(client_entities, 0, sizeof(client_entities));
        memset(client_dlights, 0, sizeof(client_dlights));
        // Place writes through this pointer, so it has to be set before the first call to it.
        e = &client_entities[5];
        e->model = &model;
        Place(0, 0, 128);
        // Eight units behind the entity along x, so a trail's start and end differ; kind 33 is
        // expected to draw from (-8 0 128) to (0 0 128).
        const float previous[3] = {-8, 0, 128};
        memcpy(e->previous_origin, previous, sizeof(previous));
        model.type = mod_alias;
        // Four different values, here and in flags, so that swapped arguments would show in
        // CL_EntityEffects(1, 2, 3, 4, e5, 5).
        model.scripteffects[0] = 1;
        model.scripteffects[1] = 2;
        model.scripteffects[2] = 3;
        model.flags = 4;
        // The view starts at the entity's own position. Place does not move it, so a test sets the
        // viewing distance by moving the entity away.
        for (int i = 0; i < 3; ++i) R_ViewOrigin[i] = e->origin[i];
        // TearDown restores these by index, so the order here and there must stay the same.
        saved = {extra_fx.value, r_autofluor.value, r_autofoot.value};
        extra_fx.value = 3;
        r_autofluor.value = 2;
        r_autofoot.value = 2;
        // Reseeded for each test, so the chance-driven calls don't depend on which tests ran
        // before.
        Platform_SeedRandom(1234);
    }
    void TearDown() override
    {
        extra_fx.value = saved[0];
        r_autofluor.value = saved[1];
        r_autofoot.value = saved[2];
        // The entity points at the fixture's own model, which is destroyed with the fixture;
        // clearing the table leaves no pointer to it there. client_static_entities is not cleared
        // here, so a test that fills a slot in it must empty that slot itself.
        memset(client_entities, 0, sizeof(client_entities));
        memset(client_dlights, 0, sizeof(client_dlights));
        // Coronas wait for a frame to draw them, which these tests never run.
        Corona_ClearAll();
        client_level = {};
        Mod_ResetForTests();
    }
    // Moves only the current origin; previous_origin and the view stay as SetUp left them.
    void Place(float x, float y, float z)
    {
        e->origin[0] = x;
        e->origin[1] = y;
        e->origin[2] = z;
    }
    // Where a line from the entity is stopped by the room.
    std::vector<float> Hit(float dx, float dy, float dz)
    {
        // The arguments are an offset from the entity, not a point: from z 236, Hit(0, 0, 33)
        // traces up to z 269, beyond the ceiling at 256.
        const float end[3] = {e->origin[0] + dx, e->origin[1] + dy, e->origin[2] + dz};
        float hit[3], normal[3];
        Chase_WorldTrace(e->origin, end, hit, normal);
        return {hit[0], hit[1], hit[2]};
    }

    GameTree tree;
    Model model{};
    ClientEntity* e = nullptr;
    std::vector<float> saved;
};

// One effect under test. The same calls are expected whether it is started by its kind or by any
// one of its switches.
struct Row {
    int kind;
    std::vector<int> switches;          // each alone on a script-only model (kind 29)
    std::vector<std::string> calls;     // every call a frame may make, as patterns
    int per_frame;                      // calls in every frame; -1 where chance decides
};

// Runs each row once by kind and once per switch, then checks three things: each recorded call
// fits some pattern, each pattern was met at least once, and, where per_frame is not negative, the
// total number of calls is exact.
TEST_F(ModelEffects, EachKindAndEachScriptSwitchCallsItsRow)
{
    const std::string o = Literal("(0 0 128)");
    // Matches any three numbers in brackets, for calls whose position is random or not worth
    // fixing.
    const std::string any_point = R"(\()" + N + " " + N + " " + N + R"(\))";
    const std::vector<Row> rows = {
        {3, {MSW_KIND3}, {Literal("Particle_FireTrail(e5, 1)")}, 1},
        {4, {MSW_KIND4},
         {Literal("Particle_FireTrail(e5, 1)"), "Particle_FlameSpark\\(" + any_point + ", 3, ([6-9]|1[0-6])\\)",
          Literal("Particle_RandomTexture(1)"), Literal("Corona_AddTextured((0 0 128), 40, 0, 10, 199, 139, 139, 0)"),
          Literal("Corona_Add((0 0 132), 60, 0, 80, 150, 0, 0)")},
         6},
        {1, {MSW_FIRE2}, {Literal("Particle_BlackSmokeTrail(e5, 0)"), Literal("Particle_ImpactSparks((0 0 128), (0 0 -1))")}, 2},
        {2, {MSW_FIRELAMP},
         {Literal("Particle_FireTrail(e5, 0)"), Literal("Particle_BlackSmokePuff((0 0 132), 0)"),
          Literal("Particle_ImpactSparks((0 0 128), (0 0 4))"), Literal("Corona_Add((0 0 128), 28, 0, 90, 250, 0, 0)"),
          Literal("Corona_Add((0 0 138), 90, 0, 50, 245, 210, 65)")},
         -1},
        {7, {MSW_BLUEFIRE2}, {Literal("Particle_EntityBlueFlame(e5, 0)")}, -1},
        {6, {MSW_BLUEFIRE}, {Literal("Particle_EntityBlueFlame(e5, 0)")}, 1},
        {8, {MSW_DOWFIRE}, {Literal("Particle_FlameJet(e5, 0)")}, 1},
        {9, {MSW_ENGINEFIRE2}, {Literal("Particle_FallingFire(e5, 0)")}, 1},
        {10, {MSW_BIGFIRE}, {Literal("Particle_EntityFlame(e5, 0)")}, 1},
        {11, {MSW_FOGMAKER},
         {Literal("Particle_PuffFountainLarge(") + o + "\\)", Literal("Particle_ImpactSparks((0 0 128), (0 0 10))")}, -1},
        {12, {MSW_FOGMAKERLITE}, {Literal("Particle_PuffFountainSmall(") + o + "\\)"}, 1},
        {13, {MSW_WATERFALL}, {Literal("Particle_FallingSmoke(e5, 0)")}, 1},
        {14, {MSW_SPARKSHOWER}, {Literal("Particle_ImpactSparks((0 0 128), (0 0 -1))")}, 1},
        {16, {MSW_ALIENBLOOD}, {Literal("Particle_GreenGlowSpark(") + o + "\\)"}, 1},
        {17, {MSW_BOLTFX}, {Literal("Particle_BlueGlowSpark(") + o + "\\)"}, -1},
        {18, {MSW_SUN}, {Literal("Particle_FocusFlash(") + o + "\\)"}, 1},
        {19, {MSW_LASER},
         {"Corona_Add\\(" + any_point + ", 6, 0, 90, 255, 100, 100\\)",
          Literal("Corona_Add((0 0 128), 18, 0, 90, 250, 0, 0)"), Literal("Particle_FocusFlicker(") + o + "\\)",
          Literal("Particle_ZingCrackle(") + o + "\\)"},
         4},
        {20, {MSW_SPIKE}, {Literal("Particle_WhiteBeam((0 0 128), (425 0 128))")}, -1},
        // Nothing above within reach: only the two coronas at the origin (r_autofluor 2).
        {21, {MSW_GLOW, MSW_LUX},
         {Literal("Corona_Add((0 0 128), ") + "([5-9][0-9]|100), 0, 10, 200, 200, 240\\)",
          Literal("Corona_Add((0 0 128), ") + "(1[0-9][0-9]|200), 0, 5, 200, 200, 240\\)"},
         2},
        {34, {MSW_LIGHT}, {Literal("R_EffectLight(5, (0 0 128), 350, 10.01, 300, null)")}, 1},
        {33, {MSW_VORE}, {Literal("Particle_BoltTrail((-8 0 128), (0 0 128), e5)")}, 1},
        {35, {MSW_SCRIPTEFFECTS}, {Literal("CL_EntityEffects(1, 2, 3, 4, e5, 5)")}, 1},
        {23, {MSW_GIB}, {Literal("Particle_WaterBlood(") + o + "\\)"}, 1},
        {24, {MSW_GRASS}, {}, 0},
        {25, {MSW_LUX2}, {Literal("Corona_Add((0 0 128), ") + "([7-8][0-9]|90), 0, 95, 200, 200, 200\\)"}, 1},
        {36, {MSW_WALLSMOKE}, {Literal("Particle_SmokeCloud(") + o + "\\)"}, 1},
        {37, {}, {Literal("Particle_EntityFlies(e5)")}, 1},
        // Along +x to the wall at 256.
        {26, {MSW_LASERBEAM},
         {Literal("Particle2_AddShortSegment((0 0 128), (") + "25[0-9](\\.[0-9]+)? 0 128\\), 0.1, 3, \\(255 255 1\\)\\)",
          Literal("R_DrawLaserQuad((0 0 128), (") + "25[0-9](\\.[0-9]+)? 0 128\\), [23](\\.[0-9]+)?\\)"},
         2},
        // In mid-air: no step.
        {27, {}, {}, 0},
        // Script only, no switch: nothing.
        {29, {}, {}, 0},
    };
    ModelFxRecorder recorder;
    for (const Row& row : rows) {
        // A pattern keeps the index of its call in the row, which lets the indexes gathered in
        // seen be counted against row.calls below.
        const std::vector<std::regex> patterns(row.calls.begin(), row.calls.end());
        // Rows left to chance run long enough for their rarest call (5 in 1,000) to come.
        const int kFrames = row.per_frame < 0 ? 2000 : 20;
        // A switch of -1 means the kind runs by itself. Kind 21 gives three runs: (21, -1), (29,
        // MSW_GLOW) and (29, MSW_LUX).
        std::vector<std::pair<int, int>> runs = {{row.kind, -1}};
        for (int word : row.switches) runs.push_back({29, word});
        for (auto [kind, word] : runs) {
            // The model is shared by all runs, so a switch left from the previous one would add
            // its calls to this one.
            std::memset(model.mscript, 0, sizeof(model.mscript));
            model.effect_kind = kind;
            if (word >= 0) model.mscript[word] = 1;
            recorder.clear();
            // A call with a chance of 5 in 1,000 is expected about 10 times in 2,000 frames; the
            // chance of it never coming is about 1 in 20,000.
            for (int frame = 0; frame < kFrames; ++frame) R_RunModelEffects(e);
            const std::string what = "kind " + std::to_string(kind) + " switch " + std::to_string(word);
            // Equal calls are matched only once, which spares the regexes most of the work over
            // 2,000 frames. The count per frame further down uses the full list instead.
            std::set<std::string> distinct(recorder.full().begin(), recorder.full().end());
            std::set<size_t> seen;
            for (const std::string& call : distinct) {
                // patterns.size() stands for "no match", and the search stops at the first pattern
                // that fits. A row with no patterns therefore fails on any call at all.
                size_t match = patterns.size();
                for (size_t i = 0; i < patterns.size() && match == patterns.size(); ++i) {
                    if (std::regex_match(call, patterns[i])) match = i;
                }
                ASSERT_LT(match, patterns.size()) << what << ": unexpected " << call;
                seen.insert(match);
            }
            // Fails when an expected call never came; unexpected ones were caught in the loop
            // above.
            EXPECT_EQ(seen.size(), row.calls.size()) << what;
            if (row.per_frame >= 0) {
                // Kind 4 must make 6 calls in each of 20 frames, 120 in all. The check above keeps
                // -1 from being turned into a huge unsigned number.
                EXPECT_EQ(recorder.full().size(), size_t(row.per_frame) * kFrames) << what;
            }
        }
    }
}

// The sizes fit a + (b - a) * r / 32767 with the fraction dropped: 100 to 200 at 16383 is 100 +
// 49.998, so 149. The upper end comes only at r = 32767; one less gives 399 of 400.
TEST_F(ModelEffects, RandomSizesReachBothEnds)
{
    const struct {
        int a, b, r, size;
    } cases[] = {{70, 90, 0, 70}, {70, 90, 32767, 90}, {100, 200, 16383, 149}, {290, 400, 32766, 399}};
    for (const auto& c : cases) EXPECT_EQ(R_RandomRange(c.a, c.b, c.r), c.size) << c.a << ".." << c.b << " at " << c.r;
}

// The steps build on each other: the same entity carries effect_type and alpha from one distance
// to the next, so their order matters. The view is at (0, 0, 128), which makes x the distance.
TEST_F(ModelEffects, GrassFadesOutFarAwayAndBackIn)
{
    model.effect_kind = 24;
    // SetUp zeroes the entity, so full opacity has to be set before the fade can be seen.
    e->alpha = 1;
    Place(1300, 0, 128);  // 1,300 from the view at the room's centre
    R_RunModelEffects(e);
    EXPECT_EQ(e->effect_type, 54);
    EXPECT_FLOAT_EQ(e->alpha, 0.1f);
    Place(900, 0, 128);
    R_RunModelEffects(e);
    EXPECT_EQ(e->effect_type, 0);
    EXPECT_FLOAT_EQ(e->alpha, 0.75f);
    Place(100, 0, 128);
    R_RunModelEffects(e);
    EXPECT_FLOAT_EQ(e->alpha, 1);
}

// Each row plays its frames in order on one entity. The floor is at z 0, so height is the distance
// to the ground: 20 is near enough for a step and 40 is not.
TEST_F(ModelEffects, FootstepsOnTheirFramesWithTheGroundNear)
{
    const struct {
        int autofoot, monster;
        float height;
        std::vector<int> frames;
        std::string sound;  // "" none
        int count;
    } cases[] = {
        {1, 0, 20, {4, 4, 4}, "autofoot.wav", 1},  // once while the frame stays
        {1, 0, 20, {4, 5, 7, 7, 1}, "autofoot.wav", 3},
        {2, 2, 20, {25, 29}, "autofot2.wav", 2},
        {2, 1, 20, {74}, "autofoot.wav", 1},
        {2, 6, 20, {33}, "autofot2.wav", 1},
        {1, 1, 20, {74, 78}, "", 0},  // players only
        {2, 1, 40, {74, 78}, "", 0},  // in the air
        {0, 0, 20, {4}, "", 0},
        {2, 0, 20, {0, 2, 3}, "", 0},
    };
    ModelFxRecorder recorder;
    model.effect_kind = 27;
    for (const auto& c : cases) {
        r_autofoot.value = static_cast<float>(c.autofoot);
        model.monsterkind = c.monster;
        // Without this a row would inherit the last step of the one before: the first row ends on
        // frame 4 and the second begins with it, so that step could pass for a repeat.
        e->last_footstep_frame = 0;
        Place(0, 0, c.height);
        recorder.clear();
        for (int frame : c.frames) {
            e->frame = frame;
            R_RunModelEffects(e);
        }
        const std::string what = "r_autofoot " + std::to_string(c.autofoot) + " monster " + std::to_string(c.monster);
        ASSERT_EQ(static_cast<int>(recorder.full().size()), c.count) << what;
        for (const std::string& call : recorder.full())
            EXPECT_EQ(call, "StartSound(" + c.sound + ", sfx, -1, 3, " + Point(e->origin) + ", 1, 1)") << what;
    }
}

TEST_F(ModelEffects, FluorescentLightUnderACeiling)
{
    model.effect_kind = 21;
    Place(0, 0, 236);  // the ceiling 20 above
    const std::vector<float> h = Hit(0, 0, 33);
    // Confirms that the trace stopped at the ceiling, since every expected position below is
    // measured from this hit.
    ASSERT_LT(h[2], 256.01f);
    ASSERT_GT(h[2], 255);
    // Escaped text of the point dz from the ceiling hit; a negative dz lies below it.
    auto at = [&](float dz) {
        const float p[3] = {h[0], h[1], h[2] + dz};
        return Literal("(" + Point(p).substr(1));
    };
    const std::string size = "([0-9]+)";
    const std::string origin = Literal("(0 0 236)");
    // The calls in the order they are made at level 4, since calls are compared by position. Level
    // 1 makes only the first and the last of them.
    const std::vector<std::string> four = {
        Literal("Corona_Add(") + at(-1) + ", " + size + ", 0, 125, 100, 100, 255\\)",
        Literal("Corona_Add(") + at(-5) + ", " + size + ", 0, 25, 120, 120, 225\\)",
        Literal("Corona_Add(") + at(-10) + ", " + size + ", 0, 115, 250, 180, 105\\)",
        Literal("R_EffectLight(5, ") + at(-15) + Literal(", 300, 13, 200, (1 0.7 0.6))"),
        Literal("Corona_Add(") + origin + ", " + size + ", 0, 10, 200, 200, 240\\)",
        Literal("Corona_Add(") + origin + ", " + size + ", 0, 5, 200, 200, 240\\)",
    };
    const struct {
        float level;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {}},
        {1, {four[0], four[5]}},
        {4, four},
    };
    ModelFxRecorder recorder;
    for (const auto& c : cases) {
        r_autofluor.value = c.level;
        const std::vector<std::regex> patterns(c.calls.begin(), c.calls.end());
        // The 2 % sparks at the ceiling come first when they come.
        bool sparks = false;
        // At 2 % a frame, 200 frames without sparks would have a chance of about 1.8 %; the fixed
        // seed makes the outcome the same on every run.
        for (int frame = 0; frame < 200; ++frame) {
            recorder.clear();
            R_RunModelEffects(e);
            // A copy, so the sparks can be removed without touching the recorder's list.
            std::vector<std::string> calls = recorder.full();
            if (!calls.empty() && calls[0].rfind("Particle_ImpactSparks", 0) == 0) {
                EXPECT_EQ(calls[0], "Particle_ImpactSparks(" + Point(h.data()) + ", (0 0 0))");
                calls.erase(calls.begin());
                sparks = true;
            }
            // Stops the test on a wrong count, because the loop below uses the same index for
            // calls and patterns.
            ASSERT_EQ(calls.size(), c.calls.size()) << "r_autofluor " << c.level;
            for (size_t i = 0; i < calls.size(); ++i)
                EXPECT_TRUE(std::regex_match(calls[i], patterns[i])) << calls[i] << " / " << c.calls[i];
        }
        EXPECT_EQ(sparks, c.level != 0) << "r_autofluor " << c.level;
    }
}

// No recorder is made here, unlike in the tests above, so the lights land in client_dlights and
// can be read back.
TEST_F(ModelEffects, LightsGoIntoTheClientsTableKeyedToTheEntity)
{
    // use_LIGHT on a script-only model, then the fluorescent light's own, through the real table.
    model.effect_kind = 29;
    model.mscript[MSW_LIGHT] = 1;
    R_RunModelEffects(e);
    R_RunModelEffects(e);  // the same light again, not a second one
    int lights = 0;
    for (const DynamicLight& light : client_dlights) {
        if (light.key != 5) continue;
        ++lights;
        EXPECT_EQ(light.radius, 350);
        EXPECT_FLOAT_EQ(light.die, 10.01f);
        EXPECT_EQ(light.decay, 300);
        EXPECT_EQ(Point(light.origin), "(0 0 128)");
        EXPECT_EQ(Point(light.color), "(1 0.5 0.25)");  // the new light's own colour
    }
    EXPECT_EQ(lights, 1);
    // Late in a long level the clock is past what a float holds to the hundredth: the light is
    // still live in the frame that made it.
    const double saved_time = client_level.time;
    // Floats are 1/32 apart at this size. The neighbours of this time are 262144.3125 and
    // 262144.34375, so an end time rounded down to the first would already be over in its own
    // frame.
    client_level.time = 262144.325;
    R_RunModelEffects(e);
    for (const DynamicLight& light : client_dlights)
        if (light.key == 5) EXPECT_GE(light.die, client_level.time);
    // The lamp below is expected to die at 13, which holds only with the clock back at 10.
    client_level.time = saved_time;

    // The lamp uses the same model, so the switch goes off before the kind changes.
    model.mscript[MSW_LIGHT] = 0;
    model.effect_kind = 21;
    r_autofluor.value = 4;
    // Static entities take light keys from CL_MAX_ENTITIES upwards: slot 3 here gets
    // CL_MAX_ENTITIES + 3 and cannot share a light with slot 3 of client_entities.
    ClientEntity& lamp = client_static_entities[3];
    lamp = {};
    lamp.model = &model;
    lamp.origin[2] = 236;
    R_RunModelEffects(&lamp);
    R_RunModelEffects(&lamp);
    lights = 0;
    for (const DynamicLight& light : client_dlights) {
        if (light.key != CL_MAX_ENTITIES + 3) continue;
        ++lights;
        EXPECT_EQ(light.radius, 300);
        EXPECT_FLOAT_EQ(light.die, 13);
        EXPECT_EQ(Point(light.color), "(1 0.7 0.6)");
    }
    EXPECT_EQ(lights, 1);
    // Empties the slot, which still points at the fixture's model.
    lamp = {};
}

TEST_F(ModelEffects, LaserBeamAimsWithThePitchTurnedOver)
{
    // A downward pitch of 45 degrees, turned over as the beam is, reaches the ceiling 128 up and
    // 128 along.
    model.effect_kind = 26;
    // Starting at z 128 and rising at 45 degrees, the beam meets the ceiling at x 128, well before
    // the wall at x 256.
    e->angles[0] = 45;
    ModelFxRecorder recorder;
    R_RunModelEffects(e);
    ASSERT_EQ(recorder.full().size(), 2u);
    float x, y, z, life, size, lift;
    ASSERT_EQ(sscanf(recorder.full()[0].c_str(), "Particle2_AddShortSegment((0 0 128), (%f %f %f), %f, %f, (255 255 1))",
                     &x, &y, &z, &life, &size),
              5)
        << recorder.full()[0];
    EXPECT_NEAR(x, 128, 0.1);
    EXPECT_NEAR(y, 0, 0.01);
    EXPECT_NEAR(z, 256, 0.1);
    EXPECT_FLOAT_EQ(life, 0.1f);
    EXPECT_EQ(size, 3);
    ASSERT_EQ(sscanf(recorder.full()[1].c_str(), "R_DrawLaserQuad((0 0 128), (%f %f %f), %f)", &x, &y, &z, &lift), 4)
        << recorder.full()[1];
    EXPECT_NEAR(z, 256, 0.1);
    // Only bounded, because this argument varies; the table above allows the same 2 to 3.
    EXPECT_GE(lift, 2);
    EXPECT_LE(lift, 3);
}

TEST_F(ModelEffects, NoEntityOrNoModelOrNoWorld)
{
    ModelFxRecorder recorder;
    R_RunModelEffects(nullptr);
    // With the entity present but no model, the call must return without making any effect.
    e->model = nullptr;
    R_RunModelEffects(e);
    EXPECT_TRUE(recorder.full().empty());
    // Without a world every trace is open: the fluorescent light keeps its origin coronas.
    e->model = &model;
    model.effect_kind = 21;
    // The model was put back first, so that only the world is missing in this last case.
    client_level.worldmodel = nullptr;
    R_RunModelEffects(e);
    // The recorder was still empty before this run, so these two calls are its own: the same
    // number as kind 21 makes in mid-room at r_autofluor 2.
    EXPECT_EQ(recorder.full().size(), 2u);
}

}  // namespace
