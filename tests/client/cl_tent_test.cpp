// Temporary entities: what each type does, the beam table and its segments, the StaticFX
// emitters, the impact probe.
#include "client/cl_tent.h"

#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "core/cvar.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "tests/client/client_fixture.h"
#include "tests/client/fx_recorder.h"
#include "tools/lib/bsp.h"

#include <cmath>
#include <cstring>

namespace {

// Drives the client's temporary entities by parsing hand-built server messages or calling the
// client functions directly, then checks the particle, corona and sound calls made and the beam,
// emitter and light tables left behind. SetUp puts the shared globals into a known state: empty
// tables, both effect settings at 1, the clock at 1.0 and a fixed random seed. Each test then
// sends its messages, often advances the clock, and runs CL_UpdateTempEntities once per simulated
// frame. Effects are compared through the recorder, while tables are read straight from the
// globals. TearDown puts the two settings back and empties the beam and emitter tables again.
class TempEntityTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        CL_ClearTempEntities();
        CL_ClearStaticFX();
        // The settings are saved before they are overwritten below, because TearDown writes these
        // two values back.
        saved_extra_ = extra_fx.value;
        saved_staticfx_ = r_staticfx.value;
        extra_fx.value = 1;
        r_staticfx.value = 1;
        client_level.time = 1.0;
        client_num_visible_entities = 0;
        // Several tests count random outcomes, so the fixed seed makes a run repeatable.
        Platform_SeedRandom(7);
    }
    void TearDown() override
    {
        extra_fx.value = saved_extra_;
        r_staticfx.value = saved_staticfx_;
        CL_ClearTempEntities();
        CL_ClearStaticFX();
        ClientTest::TearDown();
    }

    // The calls of the last messages, a sound written "snd:" and its name.
    std::vector<std::string> Tokens() const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < fx.names().size(); ++i) {
            const std::string& name = fx.names()[i];
            if (name == "StartSound") {
                const std::string& call = fx.full()[i];
                // The 11 skips "StartSound(", and the length ends at the first comma, so a call
                // whose first argument is weapons/r_exp3.wav becomes "snd:weapons/r_exp3.wav".
                out.push_back("snd:" + call.substr(11, call.find(',') - 11));
            } else {
                out.push_back(name);
            }
        }
        return out;
    }

    static int EmittersInUse()
    {
        int n = 0;
        for (const StaticFXEmitter& e : cl_staticfx) n += e.inuse != 0;
        return n;
    }
    // A slot counts as used while its model pointer is set; endtime is not looked at, so a beam
    // whose time has run out still counts until something clears or reuses its slot.
    static int BeamsInUse()
    {
        int n = 0;
        for (const Beam& b : cl_beams) n += b.model != nullptr;
        return n;
    }
    // Returns the first slot with a radius above 0, or null when there is none. The die time is
    // ignored, so a test that makes a second light has to zero the table first or it gets the
    // earlier one back.
    static const DynamicLight* LiveLight()
    {
        for (const DynamicLight& l : client_dlights)
            if (l.radius > 0) return &l;
        return nullptr;
    }

    // names() and full() run in step: entry i of one is the bare name and entry i of the other the
    // same call with its arguments. Tokens relies on that.
    FxRecorder fx;
    float saved_extra_ = 0;
    float saved_staticfx_ = 0;
};

// A pattern of calls: "?" marks a call that the random draws may leave out, "snd:ric" any of
// the four ricochet sounds.
bool Matches(const std::vector<std::string>& got, const std::vector<std::string>& pattern, size_t g = 0,
             size_t p = 0)
{
    // The pattern being used up is a match only if the calls are used up too, so an extra call at
    // the end fails.
    if (p == pattern.size()) return g == got.size();
    std::string want = pattern[p];
    bool optional = want[0] == '?';
    if (optional) want = want.substr(1);
    bool here = g < got.size();
    if (here && want == "snd:ric")
        here = got[g] == "snd:weapons/tink1.wav" || got[g] == "snd:weapons/ric1.wav" ||
               got[g] == "snd:weapons/ric2.wav" || got[g] == "snd:weapons/ric3.wav";
    else if (here)
        here = got[g] == want;
    // Taking the call is tried first, and leaving an optional one out second. Both are needed: for
    // the pattern "?A", "A" and the single call A, taking it for the optional entry leaves the
    // required one unmatched, and only the second path succeeds.
    if (here && Matches(got, pattern, g + 1, p + 1)) return true;
    return optional && Matches(got, pattern, g, p + 1);
}

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v) s += x + " ";
    return s;
}

Bytes Point() { return Bytes().point(8, 16, 24); }
// The body shared by the beam messages: the owning entity's number, then the start and the end
// point. Type 48 appends a byte and a model name to it.
Bytes BeamBody(int owner = 1) { return Bytes().shrt(owner).point(1, 2, 3).point(4, 5, 6); }

}  // namespace

TEST_F(TempEntityTest, EveryTypeMakesItsEffectsInOrder)
{
    const std::string boom = "snd:weapons/r_exp3.wav";
    std::vector<std::string> explosion = {"Particle2_ExplosionSparks", "Particle_TrailingExplosion",
                                          "Particle_SparkShower", boom};
    // Matches uses up one call per pattern entry, so the twelve sparks have to be listed twelve
    // times.
    for (int i = 0; i < 12; ++i) explosion.push_back("Particle_FlameSpark");
    explosion.push_back("Corona_AddWhite");
    struct Row {
        int type;
        Bytes payload;
        std::vector<std::string> calls;
        int emitters;    // emitters added (extra_fx 1)
        float light;     // radius of the light made, 0 for none
        std::string args;  // one call's arguments, when the row checks them
    };
    // Some payloads are chosen for their edges: type 14 sends a count of -5 and expects 0, and
    // type 12 sends a second byte of 0 and expects 1. Type 52 checks the order as well, since the
    // byte 7 is sent after the point (4 5 6) but passed before it. An empty args string skips the
    // argument check.
    const Row rows[] = {
        {0, Point(), {"Particle2_SpawnPreset", "Particle_SparkSpray", "?Particle_FocusBurst", "?Particle_DebrisChunk", "snd:ric"}, 1, 0,
         "Particle2_SpawnPreset((8 16 24), 3, 100, 1, 0)"},
        {1, Point(), {"Particle_SparkSpray", "Particle_FocusBurst", "Particle2_SpawnPreset", "?Particle_FocusImplosion", "snd:ric"}, 1, 0,
         "Particle2_SpawnPreset((8 16 24), 32, 100, 1, 0)"},
        {2, Point(), {"Particle_ImpactSparks", "?Particle2_SpawnPreset", "?Particle_FocusBurst"}, 0, 0,
         "Particle_ImpactSparks((8 16 24), (0 0 0))"},
        {3, Point(), explosion, 1, 500, "Corona_AddWhite((8 16 24), 300, 0, 320)"},
        {4, Point(), {"Particle_TintedExplosion", boom}, 0, 300, ""},
        {5, BeamBody(), {}, 0, 0, ""},
        {6, BeamBody(), {}, 0, 0, ""},
        {7, Point(), {"Particle_RunEffect", "snd:wizard/hit.wav"}, 0, 0, "Particle_RunEffect((8 16 24), (0 0 0), 20, 30)"},
        {8, Point(), {"Particle_RunEffect", "snd:hknight/hit.wav"}, 0, 0, "Particle_RunEffect((8 16 24), (0 0 0), 226, 20)"},
        {9, BeamBody(), {}, 0, 0, ""},
        {10, Point(), {"Particle_LavaBurst", "snd:boss1/out1.wav"}, 2, 0, ""},
        {11, Point(), {"Particle_BoltCubeBurst", "Corona_AddWhite"}, 1, 0, "Corona_AddWhite((8 16 24), 2000, 0, 100)"},
        {12, Point().byte(250).byte(0), {"Particle_PaletteExplosion", boom}, 0, 300,
         "Particle_PaletteExplosion((8 16 24), 250, 1)"},
        {13, BeamBody(), {}, 0, 0, ""},
        {14, Point().point(32, 40, 48).shrt(-5), {"Particle_BoxSnowfall"}, 0, 0,
         "Particle_BoxSnowfall((8 16 24), (32 40 48), 0)"},
        {15, Point().point(32, 40, 48).shrt(9), {"Particle_BoxRain"}, 0, 0, "Particle_BoxRain((8 16 24), (32 40 48), 9)"},
        {16, Point(), {"snd:wizard/hit.wav"}, 0, 0, ""},
        {17, Point().point(1, 2, 3).point(4, 5, 6), {"Particle_HelixBeam"}, 0, 0,
         "Particle_HelixBeam((8 16 24), (1 2 3), (4 5 6))"},
        {18, Point().point(1, 2, 3).point(4, 5, 6).byte(1).byte(2).byte(3).byte(4).byte(5).byte(6), {"Particle_CustomBurst"}, 0, 0,
         "Particle_CustomBurst((8 16 24), (1 2 3), (4 5 6), 1, 2, 3, 4, 5, 18)"},
        {19, Point(), {"Particle_SmokeSparkBurst", boom}, 0, 20, ""},
        {20, Point(), {"Particle_ExplosionDebris", boom}, 0, 80, ""},
        {21, Point(), {"Particle_ExplosionCloud", boom}, 0, 280, ""},
        {22, Point(), {"Particle_GreenExplosionDebris", boom}, 0, 80, ""},
        {46, Point().point(1, 2, 3).point(4, 5, 6), {"Particle_FlameHelix"}, 0, 0, ""},
        {47, BeamBody(), {}, 0, 0, ""},
        {48, BeamBody().byte(4).str("progs/beam.mdl"), {}, 0, 0, ""},
        {49, Bytes().byte(1).point(1, 2, 3).point(4, 5, 6).byte(7).byte(2).byte(3).byte(50).byte(9), {}, 1, 0, ""},
        {50, Point(), {"Particle_GlowImplosion"}, 0, 0, ""},
        {51, Point(), {"Particle_FogPuffs"}, 0, 0, ""},
        {52, Point().point(1, 2, 3).point(4, 5, 6).byte(7).byte(9), {"Particle_CustomCloud"}, 0, 0,
         "Particle_CustomCloud((8 16 24), (1 2 3), 7, (4 5 6), 9)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type));
        CL_ClearTempEntities();
        CL_ClearStaticFX();
        // Lights outlast a row unless they are zeroed here, and LiveLight would then report the
        // light of an earlier type.
        memset(client_dlights, 0, sizeof(client_dlights));
        fx.clear();
        // The print message behind the payload checks the length read: a handler that takes too
        // few or too many bytes leaves the parser at the wrong place for the next message.
        ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(row.type).append(row.payload).byte(svc_print).str("ok")), "");
        EXPECT_TRUE(Matches(Tokens(), row.calls)) << Join(Tokens());
        EXPECT_EQ(EmittersInUse(), row.emitters);
        const DynamicLight* light = LiveLight();
        EXPECT_EQ(light ? light->radius : 0.0f, row.light);
        if (!row.args.empty()) {
            bool found = false;
            // The whole list is searched because calls that depend on a random draw may shift the
            // position of the one wanted.
            for (const std::string& call : fx.full()) found = found || call == row.args;
            EXPECT_TRUE(found) << row.args << " in " << Join(fx.full());
        }
        // These six types are the beams and must fill exactly one slot; for the other types the
        // table has to stay empty.
        bool beam = row.type == 5 || row.type == 6 || row.type == 9 || row.type == 13 || row.type == 47 || row.type == 48;
        EXPECT_EQ(BeamsInUse(), beam ? 1 : 0);
    }
}

TEST_F(TempEntityTest, ExplosionKicksTheViewAndLightsUp)
{
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(3).append(Point())), "");
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(3).append(Point())), "");
    // Two explosions have been parsed by now, so this and the colour shift below are the values
    // after the second one.
    EXPECT_FLOAT_EQ(client_level.punchangle[0], 2);
    const ColorShift& bonus = client_level.cshifts[CSHIFT_BONUS];
    EXPECT_EQ(bonus.red, 115);
    EXPECT_EQ(bonus.green, 126);
    EXPECT_EQ(bonus.blue, 212);
    EXPECT_EQ(bonus.percent, 20);
    const DynamicLight* light = LiveLight();
    ASSERT_NE(light, nullptr);
    // The clock stands at 1.0, so the light lasts half a second.
    EXPECT_FLOAT_EQ(light->die, 1.5f);
    EXPECT_FLOAT_EQ(light->decay, 200);
    EXPECT_FLOAT_EQ(light->color[0], 1.0f);
    EXPECT_FLOAT_EQ(light->color[1], 0.5f);
    // The purple explosion's light.
    memset(client_dlights, 0, sizeof(client_dlights));
    // The table was zeroed just before, since LiveLight would otherwise find the first explosion's
    // light in its lower slot.
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(4).append(Point())), "");
    light = LiveLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(std::vector<float>(light->color, light->color + 3), (std::vector<float>{1, 0, 1}));
    EXPECT_FLOAT_EQ(light->decay, 300);
}

TEST_F(TempEntityTest, WithoutExtraEffectsLavaIsSilentAndImpactsLeaveNoEmitter)
{
    extra_fx.value = 0;
    // Apart from type 49, these are the types that add emitters in the table of the first test;
    // with extra_fx at 0 they must add none.
    for (int type : {0, 1, 3, 10, 11})
        ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(type).append(Point())), "");
    EXPECT_EQ(EmittersInUse(), 0);
    // Only the sound and the emitters of the lava burst depend on the setting; its particles are
    // still drawn.
    EXPECT_EQ(fx.count("Particle_LavaBurst"), 1);
    for (const std::string& token : Tokens()) EXPECT_NE(token, "snd:boss1/out1.wav");
    // A StaticFX message makes its emitter whatever the setting.
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(49).byte(1).append(Point()).append(Point()).byte(1).byte(0).byte(1).byte(100).byte(0)), "");
    EXPECT_EQ(EmittersInUse(), 1);
    EXPECT_FLOAT_EQ(cl_staticfx[0].value, 1.0f);
    // The emitter holds a point in client time rather than a duration: 2.0 is one second past the
    // clock's 1.0.
    EXPECT_FLOAT_EQ(cl_staticfx[0].time, 2.0f);
}

// A client of a remote server changing level again and again: emitters that never end go
// with their level instead of running on at its places and filling the table.
TEST_F(TempEntityTest, EmittersThatNeverEndGoWithTheLevelOfARemoteServer)
{
    const Bytes forever = Bytes().byte(svc_temp_entity).byte(49).byte(1).append(Point()).append(Point()).byte(1).byte(0).byte(1).byte(100).byte(0);
    // Ten levels more than the table has slots, so even one emitter left behind per level would
    // fill it and print the overflow text checked at the end.
    for (int level = 0; level < CL_MAX_STATICFX + 10; ++level) {
        Connect();
        Parse(ServerInfo(1, {"maps/none.bsp"}));
        // Checked after the server info and before the new emitter is sent, so the zero shows that
        // the level change itself emptied the table.
        ASSERT_EQ(EmittersInUse(), 0) << "level " << level;
        ASSERT_EQ(Parse(forever), "");
        ASSERT_EQ(EmittersInUse(), 1);
    }
    EXPECT_FALSE(capture_.contains("OVERFLOW: PRJ flood"));
}

TEST_F(TempEntityTest, BeamsKeepOnePerOwnerAndOverflowPastTheTable)
{
    Bytes first = Bytes().shrt(7).point(0, 0, 0).point(10, 0, 0);
    Bytes second = Bytes().shrt(7).point(0, 0, 0).point(20, 0, 0);
    // Both beams belong to entity 7, so the second replaces the first in slot 0 and its end at 20
    // is the one kept.
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(5).append(first).byte(svc_temp_entity).byte(5).append(second)), "");
    EXPECT_EQ(BeamsInUse(), 1);
    EXPECT_FLOAT_EQ(cl_beams[0].end[0], 20);
    // A beam lives 0.2 seconds from its last message, here 1.0 + 0.2.
    EXPECT_FLOAT_EQ(cl_beams[0].endtime, 1.2f);

    // Owner 7 already holds one slot, so CL_MAX_BEAMS - 1 further owners fill the table exactly.
    // They start at 100 to stay clear of 7, whose slot would be reused.
    for (int owner = 100; owner < 100 + CL_MAX_BEAMS - 1; ++owner)
        ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(5).append(BeamBody(owner))), "");
    EXPECT_EQ(BeamsInUse(), CL_MAX_BEAMS);
    capture_.clear();
    // Owner 999 has no slot to replace, and with the clock still at 1.0 no beam has expired, so
    // there is no room for it.
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(5).append(BeamBody(999))), "");
    EXPECT_TRUE(capture_.contains("beam list overflow!\n"));
    // Once a beam has run out of time its slot is free again.
    client_level.time = 1.3;
    capture_.clear();
    // The clock is now 1.3, past the endtime of 1.2, so the message that overflowed before finds a
    // slot.
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(5).append(BeamBody(999))), "");
    EXPECT_FALSE(capture_.contains("overflow"));
}

TEST_F(TempEntityTest, BeamSegmentsFaceAlongTheBeamAndEndWithIt)
{
    // All the ends lie 300 units from the start, which makes ten segments of 30 units. Angles are
    // whole degrees from 0 up to 360, so straight down is 270 rather than -90. For {0, 180, 240}
    // the pitch is atan2(240, 180), about 53.1, cut to 53, and the yaw is 90.
    struct Row {
        float end[3];
        float pitch, yaw;
    };
    const Row rows[] = {
        {{300, 0, 0}, 0, 0}, {{0, 300, 0}, 0, 90}, {{0, -300, 0}, 0, 270}, {{-300, 0, 0}, 0, 180},
        {{0, 0, 300}, 90, 0}, {{0, 0, -300}, 270, 0}, {{0, 180, 240}, 53, 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.yaw + 1000 * row.pitch);
        CL_ClearTempEntities();
        Bytes body = Bytes().shrt(3).point(0, 0, 0).point(row.end[0], row.end[1], row.end[2]);
        ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(5).append(body)), "");
        int segment_frames = 0;
        for (int frame = 0; frame < 16; ++frame) {
            // The update appends to the visible list, so without this reset the segments of later
            // frames would not start at index 0, where the loop below looks for them.
            client_num_visible_entities = 0;
            CL_UpdateTempEntities();
            // A frame without segments is normal here, because the beam asks for them only at
            // random.
            if (!cl_num_temp_entities) continue;
            ++segment_frames;
            ASSERT_EQ(cl_num_temp_entities, 10);
            for (int i = 0; i < 10; ++i) {
                const ClientEntity& e = cl_temp_entities[i];
                EXPECT_EQ(e.angles[0], row.pitch);
                EXPECT_EQ(e.angles[1], row.yaw);
                EXPECT_NEAR(e.origin[0], row.end[0] / 10 * i, 0.01);
                EXPECT_NEAR(e.origin[2], row.end[2] / 10 * i, 0.01);
                EXPECT_EQ(client_visible_entities[i], &e);
            }
        }
        // Segments come on a random half of the frames.
        EXPECT_GT(segment_frames, 0);
        EXPECT_LT(segment_frames, 16);
    }
    // 0.2 s of client time after its last message the beam draws nothing more.
    fx.clear();
    client_level.time += 0.21;
    // One empty frame would prove little, since a live beam also leaves about half of its frames
    // empty; eight in a row make chance unlikely.
    for (int frame = 0; frame < 8; ++frame) {
        CL_UpdateTempEntities();
        EXPECT_EQ(cl_num_temp_entities, 0);
    }
    EXPECT_EQ(fx.count("Particle_FlameSpray"), 0);
    EXPECT_EQ(fx.count("Particle_ElectricSegment"), 0);
}

TEST_F(TempEntityTest, BeamOfTheViewEntityMovesWithIt)
{
    // The update moves the beam's start to the view entity's origin and its end by the same
    // amount. The shift is (100, 50, 0), so the end (10, 20, 30) becomes (110, 70, 30) and the
    // direction from the message is kept.
    client_level.viewentity = 4;
    client_entities[4].origin[0] = 100;
    client_entities[4].origin[1] = 50;
    Bytes body = Bytes().shrt(4).point(0, 0, 0).point(10, 20, 30);
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(6).append(body)), "");
    CL_UpdateTempEntities();
    EXPECT_EQ(std::vector<float>(cl_beams[0].start, cl_beams[0].start + 3), (std::vector<float>{100, 50, 0}));
    EXPECT_EQ(std::vector<float>(cl_beams[0].end, cl_beams[0].end + 3), (std::vector<float>{110, 70, 30}));
}

// The view entity's height is NaN for a frame when a server clock past the float range of the
// bob's angle (1e37) meets a bobbing effect: its own beam then has no direction to face.
TEST_F(TempEntityTest, BeamOfAViewEntityAtNoPlaceDrawsNoSegment)
{
    client_level.viewentity = 4;
    client_entities[4].origin[0] = 100;
    client_entities[4].origin[2] = std::nanf("");
    Bytes body = Bytes().shrt(4).point(0, 0, 0).point(10, 20, 30);
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(6).append(body)), "");
    // Several frames are run because a single one could be empty through the random draw alone.
    for (int frame = 0; frame < 4; ++frame) {
        client_num_visible_entities = 0;
        CL_UpdateTempEntities();
        EXPECT_EQ(cl_num_temp_entities, 0);
    }
    // The next message gives the beam its ends again.
    client_entities[4].origin[2] = 0;
    // Putting the origin right is not enough: the update has written NaN into the stored beam, and
    // shifting a NaN leaves it NaN. Only a new message replaces the ends.
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(6).append(body)), "");
    // Stops at the first frame that draws segments, so the entity read below belongs to the
    // current frame.
    for (int frame = 0; frame < 16 && !cl_num_temp_entities; ++frame) {
        client_num_visible_entities = 0;
        CL_UpdateTempEntities();
    }
    ASSERT_GT(cl_num_temp_entities, 0);
    EXPECT_EQ(cl_temp_entities[0].angles[1], 63);  // atan2(20, 10) in whole degrees
}

TEST_F(TempEntityTest, AFullPoolEndsTheFrameEmittersIncluded)
{
    // 60 beams of 100 segments each: about half of them ask for segments in any frame.
    for (int owner = 1; owner <= 60; ++owner) {
        // 3000 units at 30 per segment make the 100 segments, and a separate owner for each beam
        // keeps them from replacing one another.
        Bytes body = Bytes().shrt(owner).point(0, 0, 0).point(0, 3000, 0);
        ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(5).append(body)), "");
    }
    const Vec3 p = {0, 0, 0};
    // Kind 1 would call Particle_FireBurst, and rule 5 ends an emitter after a single run. That no
    // burst was recorded and the emitter is still in use therefore shows that the frame stopped
    // before reaching the emitters.
    CL_AddStaticFX(p, p, 1, 5, 1, 1, 0);
    float saved_xray = gl_xrayblast.value;
    gl_xrayblast.value = 0;  // no emitters of its own at the beams' ends
    fx.clear();
    CL_UpdateTempEntities();
    EXPECT_EQ(cl_num_temp_entities, CL_MAX_TEMP_ENTITIES);
    EXPECT_EQ(client_num_visible_entities, CL_MAX_VISIBLE_ENTITIES);
    EXPECT_EQ(fx.count("Particle_FireBurst"), 0);
    EXPECT_EQ(EmittersInUse(), 1);
    // A list already full takes no segment at all.
    EXPECT_EQ(CL_AddTempEntity(), nullptr);
    // The fixture does not restore this setting. The checks in between are EXPECTs, which carry on
    // after a failure, so this line is still reached.
    gl_xrayblast.value = saved_xray;
}

TEST_F(TempEntityTest, EmitterRulesAgeByTheClock)
{
    struct Row {
        int rule;
        // Thirty frames cover 3 seconds, so 43 seconds cannot run out in this test. Rules 4 and 5
        // end earlier all the same, which shows that something other than the time ends them.
        float seconds, value;
        int frames_run;  // frames whose effect ran before the emitter ended (-1: still running after 30)
    };
    // Frames are 0.1 s from client time 1.0; each runs the effect, then ages the emitter.
    const Row rows[] = {
        {0, 43, 1, -1}, {1, 43, 1, -1}, {2, 0.35f, 1, 4}, {3, 3, 1, 5},
        {4, 43, 0.55f, 5}, {5, 43, 1, 1}, {6, 1, 1, 9}, {7, 43, 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("rule " + std::to_string(row.rule));
        CL_ClearStaticFX();
        // The loop below moves the clock, so each row has to start again from the 1.0 its expected
        // count is based on.
        client_level.time = 1.0;
        const Vec3 p = {1, 2, 3};
        CL_AddStaticFX(p, p, 1, row.rule, row.seconds, row.value, 2);
        fx.clear();
        int frames = 0;
        for (; frames < 30 && EmittersInUse(); ++frames) {
            // The clock moves before the update, so the first run is at 1.1. Rule 2 with 0.35
            // seconds ends at 1.35: it runs at 1.1, 1.2, 1.3 and 1.4, and the fourth run finds the
            // time over.
            client_level.time += 0.1;
            CL_UpdateTempEntities();
        }
        EXPECT_EQ(fx.count("Particle_FireBurst"), row.frames_run < 0 ? 30 : row.frames_run);
        EXPECT_EQ(EmittersInUse(), row.frames_run < 0 ? 1 : 0);
    }
    CL_ClearStaticFX();
    EXPECT_EQ(EmittersInUse(), 0);
}

TEST_F(TempEntityTest, EmitterKindsSpawnTheirEffects)
{
    const Vec3 p = {10, 20, 30};
    struct Row {
        int kind;
        std::string call;
    };
    const Row rows[] = {{1, "Particle_FireBurst((10 20 30), 0.5)"}, {2, "Particle_FireballBurst((10 20 30), 0.5)"},
                        {4, "Particle_ShockRing((10 20 30), 0.5)"}, {5, "Particle_ExpandingRing((10 20 30), 0.5)"},
                        {7, "Particle_BlackSmokeBurst((10 20 30), 0.5)"}};
    for (const Row& row : rows) {
        CL_ClearStaticFX();
        // Rule 0 never ends an emitter, so each kind can be watched without its lifetime
        // interfering.
        CL_AddStaticFX(p, p, row.kind, 0, 43, 0.5f, 0);
        fx.clear();
        CL_UpdateTempEntities();
        // Comparing the whole list also rules out a second call in the same frame.
        EXPECT_EQ(fx.full(), std::vector<std::string>{row.call});
    }
    // Kind 11: three electric segments from the point to points within the radius.
    CL_ClearStaticFX();
    CL_AddStaticFX(p, p, 11, 0, 43, 1, 0);
    fx.clear();
    CL_UpdateTempEntities();
    ASSERT_GE(fx.count("Particle_ElectricSegment"), 3);
    // The first 37 characters hold the name and the start point; the rest is the end point, which
    // is random.
    EXPECT_EQ(fx.full()[0].substr(0, 37), "Particle_ElectricSegment((10 20 30), ");
    // Kinds 8, 9 and 10 draw their chances; over many frames each effect shows, not every time.
    for (int kind : {8, 10}) {
        CL_ClearStaticFX();
        CL_AddStaticFX(p, p, kind, 0, 43, 1, 0);
        fx.clear();
        // The upper bound below works because the total number of calls over 400 frames stays
        // under 400, so at least one frame drew nothing.
        for (int frame = 0; frame < 400; ++frame) CL_UpdateTempEntities();
        int shown = static_cast<int>(fx.names().size());
        EXPECT_GT(shown, 0) << kind;
        EXPECT_LT(shown, 400) << kind;
    }
}

TEST_F(TempEntityTest, EmitterTableOverflowsAndStaticFXOffFreezesIt)
{
    const Vec3 p = {0, 0, 0};
    // Fills the table exactly, so the one call after the capture is cleared is the first to find
    // no slot.
    for (int i = 0; i < CL_MAX_STATICFX; ++i) CL_AddStaticFX(p, p, 1, 4, 43, 1, 0);
    capture_.clear();
    CL_AddStaticFX(p, p, 1, 4, 43, 1, 0);
    EXPECT_EQ(capture_.text(), "OVERFLOW: PRJ flood\n");

    r_staticfx.value = 0;
    fx.clear();
    for (int frame = 0; frame < 20; ++frame) CL_UpdateTempEntities();
    EXPECT_TRUE(fx.names().empty());
    // Switching r_staticfx off must stop the emitters without dropping them: no effect is drawn,
    // yet all the slots stay taken and the value is untouched.
    EXPECT_EQ(EmittersInUse(), CL_MAX_STATICFX);
    EXPECT_FLOAT_EQ(cl_staticfx[0].value, 1.0f);
}

TEST_F(TempEntityTest, ImpactDirectionPointsAwayFromTheWall)
{
    // A room 512 wide: the wall's face at x = 256; the point stands 2 units in front of it.
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    ClientGameTree().write("kv1/maps/impact.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
    client_level.worldmodel = Mod_FindAndLoad("maps/impact.bsp", 1);
    ASSERT_NE(client_level.worldmodel, nullptr);

    const Vec3 point = {254, 0, 100};
    bool thrown = false;
    // The throw along x is random in size and sign and may come out as 0, so each draw is held to
    // the range -20 to 20 and only one of the twenty has to differ from 0.
    for (int draw = 0; draw < 20; ++draw) {
        Vec3 d;
        CL_ImpactDirection(point, d);
        EXPECT_EQ(d[1], 0);
        EXPECT_EQ(d[2], 0);
        EXPECT_GE(d[0], -20);
        EXPECT_LE(d[0], 20);
        thrown = thrown || d[0] != 0;
    }
    EXPECT_TRUE(thrown);
    // In the open the direction stays zero; so does any direction during playback.
    const Vec3 open = {0, 0, 100};
    Vec3 d;
    CL_ImpactDirection(open, d);
    EXPECT_EQ(std::vector<float>(d, d + 3), (std::vector<float>{0, 0, 0}));
    client_session.demoplayback = 1;
    for (int draw = 0; draw < 20; ++draw) {
        // This is the same point that gave a throw above, so the zeros can only come from
        // playback.
        CL_ImpactDirection(point, d);
        EXPECT_EQ(std::vector<float>(d, d + 3), (std::vector<float>{0, 0, 0}));
    }
    // This class's TearDown resets neither playback nor the world model, so both are put back
    // here.
    client_session.demoplayback = 0;
    client_level.worldmodel = nullptr;
}
