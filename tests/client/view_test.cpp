// The view calculation as numbers: the eye, roll, kick, step smoothing, pitch drift, the extra
// sway, the held model and the chase camera; the colour shifts and their blend.
#include "client/view.h"

#include "client/chase.h"
#include "client/cl_main.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "models/model.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "tests/client/client_fixture.h"
#include "tests/client/fx_recorder.h"
#include "tools/lib/bsp.h"

#include <cmath>
#include <cstring>

namespace {

class ViewTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        View_Init();
        Chase_Register();
        Cvar_RegisterVariable(&r_drawviewmodel);
        memset(client_entities, 0, sizeof(client_entities));
        client_level.viewentity = 1;
        client_level.viewheight = 22;
        client_level.stats[STAT_HEALTH] = 100;
        client_level.time = 1.0;
        client_level.oldtime = 1.0;
        Host_FrameTime = 0.1;
        Entity()->origin[0] = 100;
        Entity()->origin[1] = 200;
        Entity()->origin[2] = 50;
        Settle();
    }
    void TearDown() override
    {
        client_level.worldmodel = nullptr;
        memset(client_entities, 0, sizeof(client_entities));
        ClientTest::TearDown();
    }
    static ClientEntity* Entity() { return &client_entities[1]; }
    // Frames off the ground, so the step smoothing starts from the entity's height and a kick
    // of an earlier damage message (v_kicktime, 0.5 s) has run out.
    static void Settle()
    {
        int onground = client_level.onground;
        client_level.onground = 0;
        for (int frame = 0; frame < 6; ++frame) View_ComputeView();
        client_level.onground = onground;
        client_level.sway_scale = 0;
    }
    static std::vector<float> Eye() { return {SCR_View.vieworg[0], SCR_View.vieworg[1], SCR_View.vieworg[2]}; }
};

}  // namespace

TEST_F(ViewTest, StandingStillTheEyeIsAtViewHeight)
{
    View_ComputeView();
    const float d = 1.0f / 32;
    EXPECT_EQ(Eye(), (std::vector<float>{100 + d, 200 + d, 72 + d}));
    EXPECT_EQ(SCR_View.viewangles[2], 0);
    // Dead: the view lies on its side.
    client_level.stats[STAT_HEALTH] = 0;
    View_ComputeView();
    EXPECT_EQ(SCR_View.viewangles[2], 80);
}

TEST_F(ViewTest, SidewaysSpeedRollsTheView)
{
    const Vec3 facing = {0, 0, 0};
    struct Row {
        Vec3 velocity;
        float roll;
    };
    const Row rows[] = {{{0, 0, 0}, 0}, {{0, -100, 0}, 1}, {{0, -300, 0}, 2}, {{0, 300, 0}, -2}, {{300, 0, 0}, 0}};
    for (const Row& row : rows) EXPECT_FLOAT_EQ(View_RollAngle(facing, row.velocity), row.roll) << row.velocity[1];
    // The eye rolls by it too.
    client_level.velocity[1] = -300;
    View_ComputeView();
    EXPECT_FLOAT_EQ(SCR_View.viewangles[2], 2);
}

TEST_F(ViewTest, AStepUpRaisesTheEyeSmoothly)
{
    FxRecorder fx;
    Cvar_Set("cl_stepsound", "1");
    client_level.onground = 1;
    Entity()->origin[2] = 66;  // a 16-unit step
    View_ComputeView();
    const float base = 22 + 1.0f / 32;
    EXPECT_FLOAT_EQ(SCR_View.vieworg[2], 66 - 12 + base);
    std::vector<float> heights;
    for (int frame = 0; frame < 5; ++frame) {
        client_level.oldtime = client_level.time;
        client_level.time += 0.025;  // 2 units a frame at 80 a second
        View_ComputeView();
        heights.push_back(SCR_View.vieworg[2] - base);
    }
    for (size_t i = 0; i < heights.size(); ++i) EXPECT_NEAR(heights[i], std::min(56.0f + 2 * i, 66.0f), 1e-3) << i;
    EXPECT_EQ(fx.count("StartSound"), 1);
    EXPECT_EQ(fx.full()[0].substr(0, 28), "StartSound(demon/dland2.wav,");
}

TEST_F(ViewTest, CenterviewDriftsThePitchToTheIdealAndStops)
{
    client_level.onground = 1;
    client_level.viewangles[0] = 60;
    client_level.idealpitch = 0;
    Run("centerview\n");
    EXPECT_EQ(client_level.pitchvel, 500);
    View_ComputeView();
    EXPECT_FLOAT_EQ(client_level.viewangles[0], 10);
    View_ComputeView();
    EXPECT_EQ(client_level.viewangles[0], 0);
    EXPECT_EQ(client_level.pitchvel, 0);
    // A stop in this very frame keeps the drift from starting.
    View_StopPitchDrift();
    client_level.viewangles[0] = 30;
    Run("centerview\n");
    View_ComputeView();
    EXPECT_EQ(client_level.viewangles[0], 30);
}

TEST_F(ViewTest, StandingStillTheSwayFadesIn)
{
    Cvar_Set("scr_ofsy", "-0.5");
    client_level.sway_scale = 0;
    for (int frame = 0; frame < 100; ++frame) View_ComputeView();
    EXPECT_NEAR(client_level.sway_scale, 1, 1e-3);
    EXPECT_NEAR(scr_ofsy.value, -0.5 * std::pow(0.99, 100), 1e-4);
    EXPECT_STREQ(scr_ofsy.string, "-0.5");  // the value moves, the text stays
    // Moving fades it out and lowers the offset toward -1.
    client_level.velocity[0] = 200;
    float before = scr_ofsy.value;
    for (int frame = 0; frame < 10; ++frame) {
        client_level.time += 0.05;
        View_ComputeView();
    }
    EXPECT_LT(client_level.sway_scale, 1);
    EXPECT_LT(scr_ofsy.value, before);
}

TEST_F(ViewTest, HeldModelComesFromAStatInRange)
{
    Model weapon{};
    client_level.model_precache[3] = &weapon;
    struct Row {
        int stat;
        Model* model;
    };
    const Row rows[] = {{3, &weapon}, {300, nullptr}, {-1, nullptr}, {4, nullptr}, {256, nullptr}};
    for (const Row& row : rows) {
        client_level.stats[STAT_WEAPON] = row.stat;
        client_level.stats[STAT_WEAPONFRAME] = 2;
        View_ComputeView();
        EXPECT_EQ(client_level.viewent.model, row.model) << row.stat;
        EXPECT_EQ(client_level.viewent.frame, 2);
    }
}

TEST_F(ViewTest, NoBobPeriodGivesAFiniteEye)
{
    client_level.velocity[0] = 300;
    Cvar_Set("cl_bobcycle", "0");
    View_ComputeView();
    for (float c : Eye()) EXPECT_TRUE(std::isfinite(c));
    Cvar_Set("cl_bobcycle", "-1");
    View_ComputeView();
    for (float c : Eye()) EXPECT_TRUE(std::isfinite(c));
}

TEST_F(ViewTest, BobAtAServerTimePastTheIntRange)
{
    // The clock is any finite float a server sends, and the period any value a server stuffs:
    // the bob's phase must not go through an int.
    client_level.velocity[0] = 300;
    const struct {
        double time;
        const char* cycle;
    } rows[] = {{3e9, "0.6"}, {1e30, "0.6"}, {-3e9, "0.6"}, {1000, "0.000000000000000000000000000001"}};
    for (const auto& row : rows) {
        client_level.time = row.time;
        Cvar_Set("cl_bobcycle", row.cycle);
        View_ComputeView();
        for (float c : Eye()) EXPECT_TRUE(std::isfinite(c)) << row.time << " " << row.cycle;
    }
    Cvar_Set("cl_bobcycle", "0.6");
    client_level.time = 0;
}

TEST_F(ViewTest, DamageFlashesAndKicksTowardItsSource)
{
    struct Row {
        int armor, blood;
        int percent;
        int r, g, b;
    };
    const Row rows[] = {{1, 1, 30, 220, 50, 50}, {2, 1, 30, 200, 100, 100}, {0, 40, 60, 255, 0, 0},
                        {200, 200, 150, 220, 50, 50}};
    for (const Row& row : rows) {
        client_level.cshifts[CSHIFT_DAMAGE] = ColorShift{};
        ASSERT_EQ(Parse(Bytes().byte(svc_damage).byte(row.armor).byte(row.blood).point(100, 100, 50)), "");
        const ColorShift& s = client_level.cshifts[CSHIFT_DAMAGE];
        EXPECT_EQ(s.percent, row.percent) << row.armor << "/" << row.blood;
        EXPECT_EQ(std::vector<int>({s.red, s.green, s.blue}), std::vector<int>({row.r, row.g, row.b}));
    }
    EXPECT_FLOAT_EQ(client_level.face_anim_time, 1.2f);
    // The last source stood to the right of the entity (facing +x, right is -y): roll kick.
    View_ComputeView();
    float kicked = SCR_View.viewangles[2];
    EXPECT_GT(std::fabs(kicked), 1);
    for (int frame = 0; frame < 5; ++frame) View_ComputeView();
    EXPECT_NEAR(SCR_View.viewangles[2], 0, 1e-4);  // the kick lasts v_kicktime (0.5 s)

    // A source at the entity's own origin kicks nowhere; a cut message changes no shift.
    ASSERT_EQ(Parse(Bytes().byte(svc_damage).byte(10).byte(10).point(100, 200, 50)), "");
    View_ComputeView();
    for (float a : SCR_View.viewangles) EXPECT_TRUE(std::isfinite(a));
    EXPECT_EQ(SCR_View.viewangles[2], 0);
    int before = client_level.cshifts[CSHIFT_DAMAGE].percent;
    Parse(Bytes().byte(svc_damage).byte(10));
    EXPECT_EQ(client_level.cshifts[CSHIFT_DAMAGE].percent, before);
}

TEST_F(ViewTest, AKickBegunUnderAnyLengthEndsOnceTheLengthIsSetBack)
{
    // A length the frame time cannot wear down, and one past the float range.
    const std::string huge = "1" + std::string(30, '0'), inf = "1" + std::string(40, '0');
    for (const std::string& length : {huge, inf}) {
        Cvar_Set("v_kicktime", length.c_str());
        ASSERT_EQ(Parse(Bytes().byte(svc_damage).byte(10).byte(10).point(100, 100, 50)), "");
        for (int frame = 0; frame < 3; ++frame) View_ComputeView();
        // The source to the right: the whole roll kick (10 x 0.6), no pitch kick.
        EXPECT_FLOAT_EQ(SCR_View.viewangles[2], 6) << length.size();
        EXPECT_EQ(SCR_View.viewangles[0], 0) << length.size();
        Cvar_Set("v_kicktime", "0.5");
        View_ComputeView();
        EXPECT_FLOAT_EQ(SCR_View.viewangles[2], 6) << length.size();
        for (int frame = 0; frame < 5; ++frame) View_ComputeView();
        EXPECT_NEAR(SCR_View.viewangles[2], 0, 1e-4) << length.size();
    }
}

TEST_F(ViewTest, EyeOffsetsPastTheFloatRangeStopAtTheEyesLimits)
{
    const std::string inf = "1" + std::string(40, '0'), minus = "-" + inf;
    const float d = 1.0f / 32;
    const struct {
        const char *x, *y, *z;
        float eye[3];
    } rows[] = {
        {inf.c_str(), "0", "0", {114, 200 + d, 72 + d}},      // facing +x: forward to the limit only
        {"0", minus.c_str(), "0", {100 + d, 214, 72 + d}},    // right is -y
        {"0", "0", inf.c_str(), {100 + d, 200 + d, 80}},
        {minus.c_str(), inf.c_str(), minus.c_str(), {86, 186, 28}},
    };
    for (const auto& row : rows) {
        Cvar_Set("scr_ofsx", row.x);
        Cvar_Set("scr_ofsy", row.y);
        Cvar_Set("scr_ofsz", row.z);
        View_ComputeView();
        EXPECT_EQ(Eye(), std::vector<float>(row.eye, row.eye + 3)) << row.x << " " << row.y << " " << row.z;
    }
    for (const char* name : {"scr_ofsx", "scr_ofsy", "scr_ofsz"}) Cvar_Set(name, "0");
}

TEST_F(ViewTest, ShiftsFadePresetsAndBlend)
{
    client_level.cshifts[CSHIFT_DAMAGE] = {255, 0, 0, 150};
    client_level.cshifts[CSHIFT_BONUS] = {215, 186, 69, 50};
    View_UpdateShifts();
    EXPECT_EQ(client_level.cshifts[CSHIFT_DAMAGE].percent, 135);
    EXPECT_EQ(client_level.cshifts[CSHIFT_BONUS].percent, 40);
    for (int frame = 0; frame < 20; ++frame) View_UpdateShifts();
    EXPECT_EQ(client_level.cshifts[CSHIFT_DAMAGE].percent, 0);
    EXPECT_EQ(client_level.cshifts[CSHIFT_BONUS].percent, 0);
    // A frame time past the int range (host_framerate, which a server can stuff, sets it as it
    // is) fades both at once.
    const double saved_frame_time = Host_FrameTime;
    Host_FrameTime = 1e11;
    client_level.cshifts[CSHIFT_DAMAGE] = {255, 0, 0, 150};
    client_level.cshifts[CSHIFT_BONUS] = {215, 186, 69, 50};
    View_UpdateShifts();
    EXPECT_EQ(client_level.cshifts[CSHIFT_DAMAGE].percent, 0);
    EXPECT_EQ(client_level.cshifts[CSHIFT_BONUS].percent, 0);
    Host_FrameTime = saved_frame_time;

    Run("bf\n");
    const ColorShift& bonus = client_level.cshifts[CSHIFT_BONUS];
    EXPECT_EQ(std::vector<int>({bonus.red, bonus.green, bonus.blue, bonus.percent}), std::vector<int>({215, 186, 69, 50}));
    Run("v_cshift 10 20 30 40\n");
    View_SetContentsTint(-1);
    const ColorShift& contents = client_level.cshifts[CSHIFT_CONTENTS];
    EXPECT_EQ(std::vector<int>({contents.red, contents.green, contents.blue, contents.percent}),
              std::vector<int>({10, 20, 30, 40}));
    struct Tint {
        int contents, r, percent;
    };
    for (const Tint& t : {Tint{-2, 10, 40}, Tint{-3, 130, 64}, Tint{-4, 0, 150}, Tint{-5, 255, 150}, Tint{-6, 130, 64}}) {
        View_SetContentsTint(t.contents);
        EXPECT_EQ(contents.red, t.r) << t.contents;
        EXPECT_EQ(contents.percent, t.percent) << t.contents;
    }
    // The empty preset outlives the level: later views in open air would stay tinted.
    Run("v_cshift 130 80 50 0\n");

    struct Power {
        int items, r, g, b, percent;
    };
    for (const Power& p : {Power{0x400000 | 0x200000, 0, 0, 255, 30}, Power{0x200000, 0, 255, 0, 20},
                           Power{0x80000, 100, 100, 100, 100}, Power{0x100000, 255, 255, 0, 30}, Power{0, 255, 255, 0, 0}}) {
        client_level.items = p.items;
        View_UpdateShifts();
        const ColorShift& s = client_level.cshifts[CSHIFT_POWERUP];
        EXPECT_EQ(std::vector<int>({s.red, s.green, s.blue, s.percent}), std::vector<int>({p.r, p.g, p.b, p.percent}))
            << p.items;
    }

    // One shift alone: alpha = percent / 255 in its own colour; all four full never pass 1.
    memset(client_level.cshifts, 0, sizeof(client_level.cshifts));
    client_level.cshifts[CSHIFT_POWERUP] = {0, 0, 255, 51};
    View_ComputeBlend();
    EXPECT_FLOAT_EQ(View_Blend[3], 0.2f);
    EXPECT_FLOAT_EQ(View_Blend[2], 1.0f);
    for (ColorShift& s : client_level.cshifts) s = {255, 255, 255, 255};
    View_ComputeBlend();
    EXPECT_LE(View_Blend[3], 1.0f);
    EXPECT_GT(View_Blend[3], 0.99f);
    Cvar_Set("gl_cshiftpercent", "0");
    View_ComputeBlend();
    EXPECT_EQ(View_Blend[3], 0);
    Cvar_Set("gl_cshiftpercent", "100");

    // A negative contents percent that the smallest damage flash cancels exactly leaves the
    // quad's blue over it, never a colour that is not a number.
    memset(client_level.cshifts, 0, sizeof(client_level.cshifts));
    client_level.cshifts[CSHIFT_CONTENTS] = {0, 0, 0, -34};
    client_level.cshifts[CSHIFT_DAMAGE] = {220, 50, 50, 30};
    client_level.cshifts[CSHIFT_POWERUP] = {0, 0, 255, 30};
    View_ComputeBlend();
    EXPECT_EQ(std::vector<float>(View_Blend, View_Blend + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_FLOAT_EQ(View_Blend[3], 30 / 255.0f);

    memset(client_level.cshifts, 0, sizeof(client_level.cshifts));
    View_ComputeBlend();
}

TEST_F(ViewTest, FlashesFadeAtEveryFrameRate)
{
    // A frame's share of the fade is less than a whole percent above 150 (damage) and 100
    // (bonus) frames a second: the flash still fades each frame and is gone within a second.
    const double saved_frame_time = Host_FrameTime;
    const struct {
        double frame_time;
        int damage, bonus;  // after one frame from 150 and 50
    } rows[] = {{0.005, 149, 49}, {0.0125, 148, 48}, {0.1, 135, 40}};
    for (const auto& row : rows) {
        Host_FrameTime = row.frame_time;
        client_level.cshifts[CSHIFT_DAMAGE] = {255, 0, 0, 150};
        client_level.cshifts[CSHIFT_BONUS] = {215, 186, 69, 50};
        View_UpdateShifts();
        EXPECT_EQ(client_level.cshifts[CSHIFT_DAMAGE].percent, row.damage) << row.frame_time;
        EXPECT_EQ(client_level.cshifts[CSHIFT_BONUS].percent, row.bonus) << row.frame_time;
        for (int frame = 1; frame * row.frame_time < 1; ++frame) View_UpdateShifts();
        EXPECT_EQ(client_level.cshifts[CSHIFT_DAMAGE].percent, 0) << row.frame_time;
        EXPECT_EQ(client_level.cshifts[CSHIFT_BONUS].percent, 0) << row.frame_time;
    }
    Host_FrameTime = saved_frame_time;
}

TEST_F(ViewTest, GammaChangeAsksForTheViewOnce)
{
    View_UpdateShifts();
    SCR_RecalculateView = 0;
    View_UpdateShifts();
    EXPECT_EQ(SCR_RecalculateView, 0);
    Cvar_Set("v_gamma", "1.5");
    View_UpdateShifts();
    EXPECT_EQ(SCR_RecalculateView, 1);
    SCR_RecalculateView = 0;
    View_UpdateShifts();
    EXPECT_EQ(SCR_RecalculateView, 0);
}

TEST_F(ViewTest, ChaseCameraStopsAtTheWallBehind)
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    ClientGameTree().write("kv1/maps/chase.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
    client_level.worldmodel = Mod_FindAndLoad("maps/chase.bsp", 1);
    ASSERT_NE(client_level.worldmodel, nullptr);
    Entity()->origin[0] = 200;
    Entity()->origin[1] = 0;
    Settle();
    client_level.viewangles[1] = 180;  // facing -x: the camera goes toward +x, past the wall at 256
    Cvar_Set("chase_active", "1");
    View_ComputeView();
    EXPECT_NEAR(SCR_View.vieworg[0], 256 - 1.0 / 32, 0.05);
    // On the straight line to the camera's place 16 above the eye.
    EXPECT_NEAR(SCR_View.vieworg[2], 72 + 16 * (SCR_View.vieworg[0] - 200) / 100, 0.1);
    // Open space behind: the full distance.
    client_level.viewangles[1] = 0;
    View_ComputeView();
    EXPECT_NEAR(SCR_View.vieworg[0], 100, 0.1);
    EXPECT_NEAR(SCR_View.vieworg[2], 88, 0.1);
    // Distances past the float range go as far as the walls, as huge ones do (the room is
    // -256..256 across, 0..256 high; facing +x).
    const std::string inf = "1" + std::string(40, '0');
    const float wall = 256 - 1.0f / 32;
    const struct {
        const char* name;
        std::string value;
        int axis;
        float place;
    } rows[] = {{"chase_back", inf, 0, -wall}, {"chase_back", "-" + inf, 0, wall},
                {"chase_up", inf, 2, wall}, {"chase_right", inf, 1, wall}};
    for (const char* name : {"chase_back", "chase_up", "chase_right"}) Cvar_Set(name, "0");
    for (const auto& row : rows) {
        Cvar_Set(row.name, row.value.c_str());
        View_ComputeView();
        EXPECT_NEAR(SCR_View.vieworg[row.axis], row.place, 0.05) << row.name << " " << row.value.substr(0, 2);
        for (float c : Eye()) EXPECT_TRUE(std::isfinite(c)) << row.name;
        Cvar_Set(row.name, "0");
    }
    Cvar_Set("chase_back", "100");
    Cvar_Set("chase_up", "16");
    Cvar_Set("chase_active", "0");
}

TEST_F(ViewTest, ToggleViewModeCyclesThreeModes)
{
    auto state = [] {
        return std::string(firstperson.string) + " " + chase_active.string + " " + scr_ofsx.string + " " +
               r_drawviewmodel.string;
    };
    const std::string start = state();
    EXPECT_EQ(start, "0 0 0 1");
    Run("toggleviewmode\n");
    EXPECT_EQ(state(), "1 0 9 0");
    Run("toggleviewmode\n");
    EXPECT_EQ(state(), "0 1 0 1");
    Run("toggleviewmode\n");
    EXPECT_EQ(state(), start);
}
