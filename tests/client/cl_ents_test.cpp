// Relinking: the interpolation fraction, placing entities between their messages, the visible
// list, and the four effect tables.
#include "client/cl_ents.h"

#include "client/chase.h"
#include "client/cl_main.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "server/server.h"
#include "tests/client/client_fixture.h"
#include "tests/client/fx_recorder.h"

#include <cmath>
#include <cstring>

namespace {

// The fixture puts the client's global state into one known shape before each test: two messages
// 0.1 seconds apart, the clock halfway between them, no entities and no lights. Tests fill entity
// slots through Place or by hand, then run either the whole relink with CL_UpdateEntities or a
// single step of it. Since the entities, lights, clock and console variables are globals, whatever
// a test changes beyond what SetUp and TearDown restore has to be put back by the test itself.
class RelinkTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        memset(client_entities, 0, sizeof(client_entities));
        memset(client_dlights, 0, sizeof(client_dlights));
        model_ = Model{};
        strcpy(model_.name, "progs/thing.mdl");
        model_.type = mod_alias;
        // Index 0 is the newest message and index 1 the one before it. With the clock at 1.95 the
        // fraction is (1.95 - 1.9) / (2.0 - 1.9) = 0.5, so an entity that moved between the
        // messages is expected at the midpoint.
        client_level.message_time[0] = 2.0;
        client_level.message_time[1] = 1.9;
        client_level.time = 1.95;
        // Slot 1 is the player's own entity, the one kept out of the visible list unless the chase
        // view is on.
        client_level.viewentity = 1;
        // Has to stay above the highest slot a test places (5), or the relink would not reach that
        // entity.
        client_level.num_entities = 8;
        // An active local server makes the fraction 1, which would hide the interpolation these
        // tests measure.
        server_level.active = false;
        // The flickering effects depend on random numbers; a fixed seed gives the same lit and
        // dark frames on every run.
        Platform_SeedRandom(11);
    }
    void TearDown() override
    {
        chase_active.value = 0;
        cl_nolerp.value = 0;
        // The slots point at model_, which dies with the fixture, so the pointers are wiped before
        // the next test can follow them.
        memset(client_entities, 0, sizeof(client_entities));
        client_num_visible_entities = 0;
        ClientTest::TearDown();
    }

    // An entity in the newest message, moving from `from` to `to` between the two messages.
    ClientEntity* Place(int number, Vec3 from, Vec3 to)
    {
        ClientEntity* e = &client_entities[number];
        e->model = &model_;
        // A stamp equal to the newest message's time marks the entity as present in it; an older
        // stamp makes the relink drop its model. A test that changes the message time must
        // therefore do so before calling Place.
        e->msgtime = client_level.message_time[0];
        memcpy(e->msg_origins[1], from, sizeof(Vec3));
        memcpy(e->msg_origins[0], to, sizeof(Vec3));
        return e;
    }
    // Compares addresses, and only within the current count, because slots of the list beyond it
    // may hold entries from an earlier relink.
    bool Visible(const ClientEntity* e) const
    {
        for (int i = 0; i < client_num_visible_entities; ++i)
            if (client_visible_entities[i] == e) return true;
        return false;
    }

    // Shared by all entities that Place fills, so setting its flags or effect kind changes every
    // one of them.
    Model model_;
};

}  // namespace

// CL_LerpFraction does more than return a number: it can also move the client's clock and the
// previous message's time, so each row checks all three results.
TEST_F(RelinkTest, LerpFractionFollowsTheMessageTimes)
{
    struct Row {
        const char* what;
        double newest, previous, time;
        bool nolerp, local;
        float f;
        // The clock and the previous message time expected after the call.
        double time_after, previous_after;
    };
    // In "long gap" the 0.5 second gap is cut to 0.1 by moving the previous time to 1.9, which
    // gives 0.5 again. Just outside the range the fraction is clamped but the clock is left alone:
    // 1.8995 is -0.005 of the way and yields 0. Far outside, the clock is pulled in too: 1.5
    // becomes 1.9 and 2.5 becomes 2.0.
    const Row rows[] = {
        {"between", 2.0, 1.9, 1.95, false, false, 0.5f, 1.95, 1.9},
        {"same time", 2.0, 2.0, 1.5, false, false, 1, 2.0, 2.0},
        {"no interpolation", 2.0, 1.9, 1.95, true, false, 1, 2.0, 1.9},
        {"local server", 2.0, 1.9, 1.95, false, true, 1, 2.0, 1.9},
        {"long gap", 2.0, 1.5, 1.95, false, false, 0.5f, 1.95, 1.9},
        {"a little early", 2.0, 1.9, 1.8995, false, false, 0, 1.8995, 1.9},
        {"far behind", 2.0, 1.9, 1.5, false, false, 0, 1.9, 1.9},
        {"a little late", 2.0, 1.9, 2.0005, false, false, 1, 2.0005, 1.9},
        {"far ahead", 2.0, 1.9, 2.5, false, false, 1, 2.0, 1.9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // All inputs are written again for each row, since the call before may have changed the
        // clock and the previous time.
        client_level.message_time[0] = row.newest;
        client_level.message_time[1] = row.previous;
        client_level.time = row.time;
        cl_nolerp.value = row.nolerp;
        server_level.active = row.local;
        EXPECT_NEAR(CL_LerpFraction(), row.f, 1e-4);
        EXPECT_NEAR(client_level.time, row.time_after, 1e-9);
        EXPECT_NEAR(client_level.message_time[1], row.previous_after, 1e-9);
    }
    server_level.active = false;
    // A timed demo gives 1 even at the midpoint, where these times would otherwise give 0.5.
    client_session.timedemo = 1;
    client_level.message_time[1] = 1.9;
    client_level.time = 1.95;
    EXPECT_EQ(CL_LerpFraction(), 1.0f);
    client_session.timedemo = 0;
}

TEST_F(RelinkTest, EntitiesSlideBetweenMessagesAndSnapOnLongJumps)
{
    // On the way to b the entity is expected halfway, at 20, -10, 4. The 101 unit move to far
    // counts as a jump and lands on 101, not on 50.5.
    Vec3 a = {0, 0, 0}, b = {40, -20, 8}, far = {101, 0, 0};
    ClientEntity* walker = Place(2, a, b);
    // The difference of -340 degrees is taken as +20, so halfway is 350 + 10 = 360. Without the
    // wrap the walker would face 180.
    walker->msg_angles[1][1] = 350;
    walker->msg_angles[0][1] = 10;
    ClientEntity* jumper = Place(3, a, far);
    // Nonzero marks, there only to show that a jump clears the model and angle interpolation and
    // the light colour.
    jumper->lerp_start_time = 5;
    jumper->angle_lerp_start_time = 5;
    jumper->light_color[0] = 9;
    CL_UpdateEntities();
    EXPECT_EQ(std::vector<float>(walker->origin, walker->origin + 3), (std::vector<float>{20, -10, 4}));
    // 350 to 10 goes the short way, through 0.
    EXPECT_NEAR(std::fmod(walker->angles[1], 360.0f), 0, 1e-3);
    EXPECT_EQ(jumper->origin[0], 101);
    EXPECT_EQ(jumper->lerp_start_time, 0);
    EXPECT_EQ(jumper->angle_lerp_start_time, 0);
    EXPECT_EQ(jumper->light_color[0], 0);

    // cl_nolerp and forced links put entities on their newest place.
    cl_nolerp.value = 1;
    CL_UpdateEntities();
    EXPECT_EQ(std::vector<float>(walker->origin, walker->origin + 3), (std::vector<float>{40, -20, 8}));
    cl_nolerp.value = 0;
    // The relink without interpolation moved the clock to 2.0. Unless it is set back to the
    // midpoint the fraction would be 1 anyway, and the forced link below would prove nothing.
    client_level.time = 1.95;
    walker->forcelink = 1;
    CL_UpdateEntities();
    EXPECT_EQ(walker->origin[0], 40);
    // A forced link holds for one relink only.
    EXPECT_EQ(walker->forcelink, 0);
    // The origins of the last two relinks are kept for the trails.
    EXPECT_EQ(walker->previous_origin[0], 40);
    // The three relinks put the walker at 20, 40 and 40. During the third, the previous origin is
    // the second's 40 and the one before it the first's 20.
    EXPECT_EQ(walker->origin_before[0], 20);
}

TEST_F(RelinkTest, EntityMissingFromTheNewestMessageLosesItsModel)
{
    Vec3 a = {0, 0, 0};
    ClientEntity* gone = Place(2, a, a);
    // Older than the newest message's 2.0, so the entity counts as absent from it.
    gone->msgtime = 1.9;
    gone->lerp_start_time = 3;
    CL_UpdateEntities();
    EXPECT_EQ(gone->model, nullptr);
    EXPECT_EQ(gone->lerp_start_time, 0);
    EXPECT_FALSE(Visible(gone));
    // Its return is placed without interpolation by the parser (absent entities are forced).
    Vec3 back = {64, 0, 0};
    // The same slot as before: Place gives it back the model the relink took away and a current
    // stamp. The clock is still at the midpoint, so without the forced link it would appear at 32.
    Place(2, a, back)->forcelink = 1;
    CL_UpdateEntities();
    EXPECT_EQ(gone->origin[0], 64);
    EXPECT_TRUE(Visible(gone));
}

TEST_F(RelinkTest, VisibleListSkipsThePlayerOutsideTheChaseViewAndHiddenTypes)
{
    Vec3 a = {0, 0, 0};
    ClientEntity* player = Place(1, a, a);
    ClientEntity* hidden = Place(2, a, a);
    // One of the effect types whose entities are never listed, with or without the chase view.
    hidden->effect_type = 20;
    ClientEntity* shown = Place(3, a, a);
    CL_UpdateEntities();
    EXPECT_FALSE(Visible(player));
    EXPECT_FALSE(Visible(hidden));
    EXPECT_TRUE(Visible(shown));
    chase_active.value = 1;
    CL_UpdateEntities();
    EXPECT_TRUE(Visible(player));
    EXPECT_FALSE(Visible(hidden));

    // Overfills the list to show that it stops at its limit. The chase view is still on, so the
    // player in slot 1 takes index 0 and index i holds entity i + 1; that is why the last index
    // holds entity CL_MAX_VISIBLE_ENTITIES. The loop also clears the hidden type left in slot 2.
    client_level.num_entities = CL_MAX_ENTITIES;
    for (int i = 1; i < CL_MAX_ENTITIES; ++i) Place(i, a, a)->effect_type = 0;
    CL_UpdateEntities();
    EXPECT_EQ(client_num_visible_entities, CL_MAX_VISIBLE_ENTITIES);
    EXPECT_EQ(client_visible_entities[CL_MAX_VISIBLE_ENTITIES - 1], &client_entities[CL_MAX_VISIBLE_ENTITIES]);
}

TEST_F(RelinkTest, GlowSizeLightsTheEntityUnderItsNumber)
{
    Vec3 a = {16, 32, 48};
    ClientEntity* e = Place(5, a, a);
    e->glow_size = 180;
    e->glow_color[0] = 0.2f;
    e->glow_color[1] = 0.4f;
    e->glow_color[2] = 0.6f;
    CL_UpdateEntities();
    CL_UpdateEntities();  // the same slot again, not a second light
    int lights = 0;
    for (const DynamicLight& l : client_dlights) {
        // Lights are keyed by entity number, here 5; a second relink that took a new light would
        // show up as a count of 2.
        if (l.key != 5) continue;
        ++lights;
        EXPECT_EQ(l.radius, 180);
        // The expected time is narrowed to float because the light stores its end as one.
        EXPECT_FLOAT_EQ(l.die, static_cast<float>(client_level.time + 0.01));
        EXPECT_EQ(std::vector<float>(l.color, l.color + 3), (std::vector<float>{0.2f, 0.4f, 0.6f}));
        EXPECT_EQ(l.origin[2], 48);
    }
    EXPECT_EQ(lights, 1);
}

// In a demo the view angles come from the messages and are interpolated like an entity's: 359 to 1
// is a turn of +2, so halfway is 360, not 180.
TEST_F(RelinkTest, DemoPlaybackTurnsTheViewTheShortWay)
{
    client_session.demoplayback = 1;
    client_level.message_view_angles[1][1] = 359;
    client_level.message_view_angles[0][1] = 1;
    CL_UpdateEntities();
    EXPECT_NEAR(std::fmod(client_level.viewangles[1], 360.0f), 0, 1e-3);
    client_session.demoplayback = 0;
}

// Calls CL_EntityEffects directly, one row per call, and compares the names the recorder
// collected, in order, along with the light left under the entity's number.
TEST_F(RelinkTest, EffectTablesMakeTheirCallsInOrder)
{
    FxRecorder fx;
    ClientEntity* e = &client_entities[4];
    e->model = &model_;
    e->effects = 0;
    struct Row {
        // `effects` is the value handed to the call, while `own` is stored in the entity
        // beforehand. Handed a 1, the call picks its particles by the entity's own bits.
        int effects, own, effects2, type, flags;
        std::vector<std::string> calls;
        float light;  // radius of the entity's light, 0 for none
    };
    // A negative light stands for a radius that varies and is only checked to be at least 230. The
    // rows with several bits set show that the bits act independently and in a fixed order; the
    // blood trail appears twice for flags 0xff because 4 and 0x20 each start one.
    const std::vector<Row> rows = {
        {2, 0, 0, 0, 0, {"Corona_AddWhite"}, 130},
        {4, 0, 0, 0, 0, {"Corona_AddWhite"}, 300},
        {8, 0, 0, 0, 0, {"Corona_AddWhite"}, -1},
        {1, 1, 0, 0, 0, {"Particle_EntityFlies"}, 0},
        {1, 0x20, 0, 0, 0, {"Particle_EntityBlueFlame"}, 0},
        {1, 0x40, 0, 0, 0, {"Particle_FireTrail"}, 0},
        {1, 0x80, 0, 0, 0, {"Particle_FlameJet"}, 0},
        {0, 0xe1, 0, 0, 0, {}, 0},  // the entity's own bits only with a handed value
        {0, 0, 0xff, 0, 0, {"Particle_BoltTrail", "Particle_EntityFlame", "Particle_PuffFountainLarge",
                            "Particle_PuffFountainSmall", "Particle_ImpactSparks", "Particle_FallingSmoke", "Particle_BoxBurst"}, 0},
        {0, 0, 0, 6, 0, {"Particle_BoxSnowfall"}, 0},
        {0, 0, 0, 7, 0, {"Particle_BoxSnowFlurry"}, 0},
        {0, 0, 0, 8, 0, {"Particle_BoxEmbers"}, 0},
        {0, 0, 0, 9, 0, {"Particle_BoxSteam"}, 0},
        {0, 0, 0, 10, 0, {"Particle_EntitySmokeField"}, 0},
        {0, 0, 0, 11, 0, {"Particle_FlameJet"}, 0},
        {0, 0, 0, 14, 0, {"Particle_SprayJet"}, 0},
        {0, 0, 0, 15, 0, {"Particle_BoxBlackSmoke"}, 0},
        {0, 0, 0, 16, 0, {"Particle_FadingSmokeTrail"}, 0},
        {0, 0, 0, 17, 0, {"Particle_FadingSmokeTrail"}, 0},
        {0, 0, 0, 18, 0, {"Particle_SmallFlameJet"}, 0},
        {0, 0, 0, 19, 0, {"Particle_RingTrail"}, 0},
        {0, 0, 0, 21, 0, {"Particle_FallingFire"}, 0},
        {0, 0, 0, 28, 0, {"Particle_DriftSmokeThin"}, 0},
        {0, 0, 0, 33, 0, {"Particle_DriftSmokeThick"}, 0},
        {0, 0, 0, 34, 0, {"Particle_DriftSmokeSmall"}, 0},
        {0, 0, 0, 37, 0, {"Particle_BlueSparkJet"}, 0},
        {0, 0, 0, 49, 0, {"Corona_AddWhite"}, 0},
        {0, 0, 0, 50, 0, {"Corona_AddWhite"}, 0},
        {0, 0, 0, 53, 0, {"Particle_PaletteStreak"}, 0},
        {0, 0, 0, 22, 0, {}, 0},
        {0, 0, 0, 0, 1, {"Particle_FlameTrail"}, 250},
        {0, 0, 0, 0, 2, {"Particle_SmokeTrail"}, 0},
        {0, 0, 0, 0, 4, {"Particle_BloodTrail"}, 0},
        {0, 0, 0, 0, 0x20, {"Particle_BloodTrail"}, 0},
        {0, 0, 0, 0, 0x10, {"Particle_PaletteStreak"}, 250},
        {0, 0, 0, 0, 0x40, {"Particle_PaletteSideSpark"}, 250},
        {0, 0, 0, 0, 0x80, {"Particle_BoltTrail"}, 250},
        {0, 0, 0, 0, 0xff, {"Particle_FlameTrail", "Particle_SmokeTrail", "Particle_BloodTrail", "Particle_BloodTrail",
                            "Particle_PaletteStreak", "Particle_PaletteSideSpark", "Particle_BoltTrail"}, 250},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.effects) + "/" + std::to_string(row.own) + "/" + std::to_string(row.effects2) +
                     "/" + std::to_string(row.type) + "/" + std::to_string(row.flags));
        // Calls and lights are both cleared, or a row that expects none would see those of the row
        // before.
        fx.clear();
        memset(client_dlights, 0, sizeof(client_dlights));
        e->effects = row.own;
        CL_EntityEffects(row.effects, row.effects2, row.type, row.flags, e, 4);
        EXPECT_EQ(fx.names(), row.calls);
        float radius = 0;
        for (const DynamicLight& l : client_dlights)
            if (l.key == 4) radius = l.radius;
        if (row.light < 0)
            EXPECT_GE(radius, 230);
        else
            EXPECT_EQ(radius, row.light);
    }
    // Flies only while r_efflies is set; the glow field otherwise.
    r_efflies.value = 0;
    fx.clear();
    e->effects = 1;
    CL_EntityEffects(1, 0, 0, 0, e, 4);
    EXPECT_EQ(fx.names(), std::vector<std::string>{"Particle_EntityGlowField"});
    // The variable is global, so it is switched on again after the check.
    r_efflies.value = 2;
    // Types 29 and 30 set the entity's light colour.
    CL_EntityEffects(0, 0, 29, 0, e, 4);
    EXPECT_EQ(e->light_color[1], 255);
    CL_EntityEffects(0, 0, 30, 0, e, 4);
    EXPECT_EQ(e->light_color[1], -255);
}

TEST_F(RelinkTest, SpinningAndBobbingFollowTheClientTime)
{
    ClientEntity* e = &client_entities[4];
    e->model = &model_;
    client_level.time = 0.45;  // a = 45 degrees: sin(a * pi / 90) = 1
    struct Row {
        int effects2, type, flags;
        float height;
        float yaw;
    };
    // The sine is 1 at this time, so each bob is at its peak: types 5 and flag 8 reach 5 + 5 * 1 =
    // 10. The yaw of 45 is the clock times 100 degrees, seen for flag 8 and type 1, which turns
    // without bobbing.
    const Row rows[] = {
        {0, 5, 0, 10, 0}, {0, 12, 0, 0, 0}, {0, 13, 0, -5, 0}, {0x80, 0, 0, 6, 0}, {0, 0, 8, 10, 45},
        {0, 1, 0, 0, 45},
    };
    for (const Row& row : rows) {
        // Height and yaw start from zero in each row, so no row builds on the movement of the
        // last.
        e->origin[2] = 0;
        e->angles[1] = 0;
        CL_EntityEffects(0, row.effects2, row.type, row.flags, e, 4);
        EXPECT_NEAR(e->origin[2], row.height, 1e-4) << row.type << " " << row.flags;
        EXPECT_EQ(e->angles[1], row.yaw);
    }
    // The 0x100 bob is out of step by the entity's number, the same on every run.
    e->origin[2] = 0;
    CL_EntityEffects(0, 0, 0, 0x100, e, 4);
    // The entity number 4 is added to the phase: 5 + 5 * sin(pi / 2 + 4) is about 1.73, against 10
    // with no shift.
    EXPECT_NEAR(e->origin[2], 5 + 5 * std::sin(static_cast<float>(M_PI) / 2 + 4), 1e-4);
    // r_bobbing 0 keeps the spin of flag 8 and drops its bob.
    r_bobbing.value = 0;
    e->origin[2] = 0;
    CL_EntityEffects(0, 0, 0, 8, e, 4);
    EXPECT_EQ(e->origin[2], 0);
    r_bobbing.value = 1;
}

// A server's clock may be any finite float. Past about 3.4e36 the spin angle of a rotating
// model is no number, so the bobbing view entity has no height: its position still prints.
TEST_F(RelinkTest, ViewEntityBobbingPastTheClockRangeStillPrintsItsPosition)
{
    // Comes before Place, which stamps the entity with the newest message time. 1e37 seconds times
    // 100 degrees is 1e39, beyond the largest float of about 3.4e38.
    ASSERT_EQ(Parse(Bytes().byte(svc_time).flt(1e37f)), "");
    model_.flags = 8;
    Vec3 from = {-5, 0, 0}, to = {16, 0, 40};
    ClientEntity* e = Place(1, from, to);
    // Puts x on its newest value, 16, instead of somewhere between -5 and 16.
    e->forcelink = 1;
    CL_UpdateEntities();
    // Confirms that the height really is not a number; otherwise the printed position would test
    // nothing special.
    ASSERT_TRUE(std::isnan(e->origin[2]));
    EXPECT_EQ(Run("viewpos\n"), "Viewpos: (16 0 0) 0 0 0\n");
}

TEST_F(RelinkTest, FlickerSkipsTheModelTrailsOnItsDarkFrames)
{
    FxRecorder fx;
    ClientEntity* e = &client_entities[4];
    e->model = &model_;
    int lit = 0, dark = 0;
    for (int frame = 0; frame < 40; ++frame) {
        fx.clear();
        memset(client_dlights, 0, sizeof(client_dlights));
        // Type 27 is the flicker and flag 2 the smoke trail. On a dark frame the call makes
        // neither the light nor the trail.
        CL_EntityEffects(0, 0, 27, 2, e, 4);
        bool light = false;
        for (const DynamicLight& l : client_dlights) light = light || (l.key == 4 && l.radius >= 250);
        if (light) {
            ++lit;
            EXPECT_EQ(fx.names(), std::vector<std::string>{"Particle_SmokeTrail"});
        } else {
            ++dark;
            EXPECT_TRUE(fx.names().empty());
        }
    }
    // Both kinds of frame must have occurred, or one of the branches above was never checked.
    EXPECT_GT(lit, 0);
    EXPECT_GT(dark, 0);
}

TEST_F(RelinkTest, ModelEffectKind35RunsTheTablesAgainWithTheModelsBlock)
{
    FxRecorder fx;
    Vec3 a = {0, 0, 0};
    ClientEntity* e = Place(3, a, a);
    e->effect_type = 10;
    model_.effect_kind = 35;
    // The three values stand in for the handed effects, the second effects and the type on the
    // second pass. The first pass gives the smoke field of type 10 and the trail of flag 2; the
    // second gives the fountain of bit 4, the thin smoke of type 28 and the trail again, since the
    // model's flags apply to both passes.
    model_.scripteffects[0] = 0;
    model_.scripteffects[1] = 4;
    model_.scripteffects[2] = 28;
    model_.flags = 2;
    CL_UpdateEntities();
    EXPECT_EQ(fx.names(), (std::vector<std::string>{"Particle_EntitySmokeField", "Particle_SmokeTrail",
                                                    "Particle_PuffFountainLarge", "Particle_DriftSmokeThin",
                                                    "Particle_SmokeTrail"}));
    // Effect kind 19 draws a segment from where the entity was.
    model_ = Model{};
    model_.effect_kind = 19;
    e->effect_type = 0;
    fx.clear();
    CL_UpdateEntities();
    EXPECT_EQ(fx.names(), std::vector<std::string>{"Particle_ElectricSegment"});
}

// A light that dies now still shines in the frame that made it: its float die time is not
// earlier than the client's double clock, whichever way the clock rounds to a float.
TEST_F(RelinkTest, LightsThatDieNowShineInTheFrameThatMadeThem)
{
    ClientEntity* e = &client_entities[4];
    e->model = &model_;
    // The times round both ways: 1.95 becomes a slightly later float, 2.05 a slightly earlier one
    // (about 2.04999995). Near 70000 neighbouring floats are about 0.008 apart, still within the
    // 0.01 allowed below.
    for (double time : {1.95, 2.05, 1000.3, 70000.07}) {
        client_level.time = time;
        for (int type : {27, 36}) {
            SCOPED_TRACE(std::to_string(time) + " type " + std::to_string(type));
            const DynamicLight* light = nullptr;
            // Both types leave some frames dark, so frames are tried until one makes a light. The
            // lights are wiped each time, so the one found belongs to the latest call.
            for (int frame = 0; frame < 40 && !light; ++frame) {
                memset(client_dlights, 0, sizeof(client_dlights));
                CL_EntityEffects(0, 0, type, 0, e, 4);
                for (const DynamicLight& l : client_dlights)
                    if (l.key == 4) light = &l;
            }
            // Ends the test if no frame was lit, because the checks below read through the
            // pointer.
            ASSERT_NE(light, nullptr);
            EXPECT_GE(light->die, client_level.time);
            EXPECT_LE(light->die, client_level.time + 0.01);
        }
    }
}
