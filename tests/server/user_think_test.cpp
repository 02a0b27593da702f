// The players' movement on the server: friction, acceleration, air control, swimming, water
// jumps, body angles and the ideal pitch from the floor ahead.
#include "host/host.h"
#include "core/message.h"
#include "server/sv_main.h"
#include "server/sv_send.h"
#include "server/sv_user.h"
#include "tests/server/physics_fixture.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace physics_test {
namespace {

class player_input : public PhysicsTest {
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        // The defaults, as a running server has them.
        const float defaults[] = {4, 2, 100, 320, 10, 0.8f};
        for (int i = 0; i < 6; i++) {
            saved_[i] = kMovement[i]->value;
            kMovement[i]->value = defaults[i];
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 6; i++) kMovement[i]->value = saved_[i];
        server_current_client = nullptr;
        PhysicsTest::TearDown();
    }
    Cvar* const kMovement[6] = {&sv_friction, &sv_edgefriction, &sv_stopspeed, &sv_maxspeed, &sv_accelerate, &sv_idealpitchscale};
    float saved_[6] = {};

    // Player n standing (or not) at `origin`, alive, looking along +x.
    Edict* Player(V3 origin, int movetype = MOVETYPE_WALK, bool onground = true, int n = 1)
    {
        Edict* p = Client(n);
        SetV(p->v->origin, origin);
        p->v->movetype = static_cast<float>(movetype);
        p->v->flags = onground ? FL_ONGROUND : 0;
        p->v->health = 100;
        p->v->waterlevel = 0;
        p->v->teleport_time = 0;
        p->v->fixangle = 0;
        for (float* vector : {p->v->velocity, p->v->v_angle, p->v->angles, p->v->punchangle}) SetV(vector, {0, 0, 0});
        SV_LinkEdict(p, false);
        server_current_client = &slots_[n - 1];
        return p;
    }
    void Think(float forward, float side = 0, float up = 0)
    {
        server_current_client->cmd = MoveCommand{{0, 0, 0}, forward, side, up};
        SV_PlayerThink();
    }
    static float Speed(const Edict* e) { return std::hypot(e->v->velocity[0], e->v->velocity[1]); }
};

// The floor ends at x 100: further on there is nothing within 34 units below.
TEST_F(player_input, friction)
{
    world_brushes.Box({-1024, -1024, -64}, {100, 1024, 0});
    StartLevel();
    struct Case {
        float x;
        V3 velocity;
        V3 expected;
    } cases[] = {
        {0, {100, 0, 0}, {60, 0, 0}},      // 100 - 0.1 * 100 * 4
        {0, {60, 80, 0}, {36, 48, 0}},     // the same along a slant
        {0, {50, 0, 0}, {10, 0, 0}},       // slow: the stop speed sets the loss
        {0, {30, 0, 0}, {0, 0, 0}},        // stopped, not reversed
        {90, {100, 0, 0}, {20, 0, 0}},     // toward the ledge: friction 4 x edgefriction 2
        {90, {-100, 0, 0}, {-60, 0, 0}},   // away from it
        {0, {0, 0, -50}, {0, 0, -50}},     // no horizontal speed: nothing
        {0, {100, 0, 10}, {60, 0, 6}},     // the whole velocity is scaled
    };
    for (const Case& c : cases) {
        Edict* p = Player({c.x, 0, 24});
        SetV(p->v->velocity, c.velocity);
        Think(0);
        for (int a = 0; a < 3; a++) EXPECT_NEAR(p->v->velocity[a], c.expected[a], 1e-3) << c.x << " " << c.velocity[0] << " axis " << a;
    }
}

TEST_F(player_input, accel)
{
    world_brushes.Box({-1024, -1024, -64}, {1024, 1024, 0});
    StartLevel();

    // On the ground a single frame reaches the wish speed, limited to sv_maxspeed.
    struct Ground {
        float yaw, forward, side;
        V3 expected;
    } ground[] = {
        {0, 320, 0, {320, 0, 0}},
        {90, 320, 0, {0, 320, 0}},
        {0, 1000, 0, {320, 0, 0}},
        {0, 0, 320, {0, -320, 0}},
        {0, 100, 0, {100, 0, 0}},
    };
    for (const Ground& g : ground) {
        Edict* p = Player({0, 0, 24});
        p->v->v_angle[1] = g.yaw;
        Think(g.forward, g.side, 200);  // walking ignores the up move
        for (int a = 0; a < 3; a++) EXPECT_NEAR(p->v->velocity[a], g.expected[a], 1e-3) << g.yaw << " " << g.forward;
    }

    // In the air at most 30 is added along the wish, at the rate the full wish speed sets.
    struct Air {
        double frametime;
        float forward;
        V3 velocity;
        float expected_x;
    } air[] = {
        {0.1, 320, {0, 0, -100}, 30},
        {0.01, 320, {0, 0, -100}, 30},   // 10 x 320 x 0.01 = 32, limited to 30
        {0.01, 100, {0, 0, -100}, 10},   // 10 x 100 x 0.01 = 10
        {0.1, 320, {20, 0, -100}, 30},   // tops up to 30 along the wish
        {0.1, 320, {200, 0, -100}, 200}, // already faster: nothing
        {0.1, -320, {0, 0, -100}, -30},
    };
    for (const Air& a : air) {
        Host_FrameTime = a.frametime;
        Edict* p = Player({0, 0, 200}, MOVETYPE_WALK, false);
        SetV(p->v->velocity, a.velocity);
        Think(a.forward);
        EXPECT_NEAR(p->v->velocity[0], a.expected_x, 1e-3) << a.frametime << " " << a.forward << " " << a.velocity[0];
        EXPECT_EQ(p->v->velocity[2], -100);
    }
    Host_FrameTime = 0.1;

    // Noclip takes the wish whole, up move included; flying steers like the air.
    Edict* p = Player({0, 0, 200}, MOVETYPE_NOCLIP, false);
    Think(100, 0, 50);
    EXPECT_NEAR(p->v->velocity[0], 100, 1e-3);
    EXPECT_NEAR(p->v->velocity[2], 50, 1e-3);
    p = Player({0, 0, 200}, MOVETYPE_FLY, false);
    SetV(p->v->velocity, {0, 0, 0});
    Think(0, 0, 320);
    EXPECT_NEAR(p->v->velocity[2], 30, 1e-3);

    // Just out of a teleporter a player cannot back away, but may still walk forward.
    p = Player({0, 0, 24});
    SetV(p->v->velocity, {0, 0, 0});
    p->v->teleport_time = static_cast<float>(server_level.time + 1);
    Think(-320);
    EXPECT_EQ(Speed(p), 0);
    Think(320);
    EXPECT_NEAR(p->v->velocity[0], 320, 1e-3);
    p->v->teleport_time = 0;
    SetV(p->v->velocity, {0, 0, 0});
    Think(-320);
    EXPECT_NEAR(p->v->velocity[0], -320, 1e-3);
}

TEST_F(player_input, swim)
{
    StartLevel();
    struct Case {
        V3 velocity;
        float forward, up;
        V3 expected;
    } cases[] = {
        {{0, 0, 0}, 0, 0, {0, 0, -42}},        // no input: sinks, 60 x 0.7
        {{0, 0, 0}, 200, 0, {0, 140, 0}},      // looking along +y, wish 200 x 0.7
        {{0, 100, 0}, 200, 0, {0, 140, 0}},    // water friction to 60, then 80 more
        {{0, 300, 0}, 200, 0, {0, 180, 0}},    // faster than the wish: friction only
        {{0, 0, 0}, 0, 100, {0, 0, 70}},
        {{0, 0, 0}, 1000, 0, {0, 224, 0}},     // sv_maxspeed 320 x 0.7
    };
    for (const Case& c : cases) {
        Edict* p = Player({0, 0, 0}, MOVETYPE_WALK, false);
        p->v->waterlevel = 2;
        SetV(p->v->v_angle, {0, 90, 0});
        SetV(p->v->velocity, c.velocity);
        Think(c.forward, 0, c.up);
        for (int a = 0; a < 3; a++) EXPECT_NEAR(p->v->velocity[a], c.expected[a], 1e-3) << c.forward << " " << c.up << " axis " << a;
    }
    // Noclip in water does not swim.
    Edict* p = Player({0, 0, 0}, MOVETYPE_NOCLIP, false);
    p->v->waterlevel = 3;
    SetV(p->v->velocity, {0, 0, 0});
    Think(0);
    EXPECT_EQ(p->v->velocity[2], 0);
}

TEST_F(player_input, water_jump)
{
    StartLevel();
    const float now = static_cast<float>(server_level.time);
    struct Case {
        float teleport_time, waterlevel;
        bool keeps_jumping;
    } cases[] = {
        {now + 1, 1, true},
        {now - 1, 1, false},  // time is up
        {now + 1, 0, false},  // out of the water
    };
    for (const Case& c : cases) {
        Edict* p = Player({0, 0, 0}, MOVETYPE_WALK, false);
        p->v->flags = FL_WATERJUMP;
        p->v->waterlevel = c.waterlevel;
        p->v->teleport_time = c.teleport_time;
        SetV(p->v->movedir, {50, 60, 70});
        SetV(p->v->velocity, {0, 0, 225});
        Think(320);  // the move itself is ignored
        EXPECT_EQ(p->v->velocity[0], 50);
        EXPECT_EQ(p->v->velocity[1], 60);
        EXPECT_EQ(p->v->velocity[2], 225);
        EXPECT_EQ((static_cast<int>(p->v->flags) & FL_WATERJUMP) != 0, c.keeps_jumping);
        EXPECT_EQ(p->v->teleport_time, c.keeps_jumping ? c.teleport_time : 0);
    }
}

// The body follows the view with a third of its pitch; the punch fades by 10 a second.
TEST_F(player_input, angles)
{
    StartLevel();
    Edict* p = Player({0, 0, 200}, MOVETYPE_NOCLIP, false);
    SetV(p->v->v_angle, {30, 90, 0});
    SetV(p->v->punchangle, {6, 0, 0});
    Think(0);
    EXPECT_NEAR(p->v->punchangle[0], 5, 1e-5);
    EXPECT_NEAR(p->v->angles[0], -35.0f / 3, 1e-4);
    EXPECT_NEAR(p->v->angles[1], 90, 1e-5);

    SetV(p->v->punchangle, {0.3f, 0.4f, 0});  // length 0.5: fades out, never past 0
    Think(0);
    EXPECT_EQ(p->v->punchangle[0], 0);
    EXPECT_EQ(p->v->punchangle[1], 0);

    // A fixed angle is the game's: the body keeps it.
    p->v->fixangle = 1;
    SetV(p->v->angles, {1, 2, 0});
    Think(0);
    EXPECT_EQ(p->v->angles[0], 1);
    EXPECT_EQ(p->v->angles[1], 2);

    // A dead player only fades the punch; one without a movetype does nothing at all.
    p->v->fixangle = 0;
    p->v->health = 0;
    SetV(p->v->punchangle, {6, 0, 0});
    Think(320);
    EXPECT_NEAR(p->v->punchangle[0], 5, 1e-5);
    EXPECT_EQ(p->v->angles[1], 2);
    EXPECT_EQ(Speed(p), 0);
    p->v->health = 100;
    p->v->movetype = MOVETYPE_NONE;
    Think(320);
    EXPECT_NEAR(p->v->punchangle[0], 5, 1e-5);
    EXPECT_EQ(Speed(p), 0);
}

// Six probes ahead of the eye (36 to 96 units, 12 apart) find the floor; an even run of
// steps tilts the view.
TEST_F(player_input, idealpitch)
{
    StartLevel(2);
    constexpr float kHole = -1000;
    struct Case {
        const char* what;
        std::vector<float> floors;  // the floor height under each probe
        float expected;             // the ideal pitch afterwards (it starts at 7)
    } cases[] = {
        {"stairs up", {0, 16, 32, 48, 64, 80}, -12.8f},
        {"stairs down", {80, 64, 48, 32, 16, 0}, 12.8f},
        {"flat", {10, 10, 10, 10, 10, 10}, 0},
        {"two steps with landings", {0, 0, 16, 16, 32, 32}, -12.8f},
        {"one step", {0, 0, 0, 16, 16, 16}, 7},
        {"irregular", {0, 16, 24, 40, 56, 72}, 7},
        {"a hole", {0, 16, 32, kHole, 64, 80}, 7},
        {"a pillar above the eye", {0, 16, 32, 120, 64, 80}, 7},
    };
    for (const Case& c : cases) {
        world_brushes = BrushSet{};
        for (int k = 0; k < 6; k++) {
            const float x = 30 + 12.0f * static_cast<float>(k);
            if (c.floors[k] != kHole) world_brushes.Box({x, -64, -100}, {x + 12, 64, c.floors[k]});
        }
        FinishWorld();
        Edict* p = Player({0, 0, 78});  // the eye at 100
        p->v->idealpitch = 7;
        SV_UpdateIdealPitch(p);
        EXPECT_FLOAT_EQ(p->v->idealpitch, c.expected) << c.what;
    }

    // Only a player on the ground is tilted.
    Edict* p = Player({0, 0, 78}, MOVETYPE_WALK, false);
    p->v->idealpitch = 7;
    world_brushes = BrushSet{};
    for (int k = 0; k < 6; k++) world_brushes.Box({30 + 12.0f * k, -64, -100}, {42 + 12.0f * k, 64, 16.0f * k});
    FinishWorld();
    SV_UpdateIdealPitch(p);
    EXPECT_EQ(p->v->idealpitch, 7);
}

// An eye height that is not a number gives floors that are not numbers: each difference
// between them counts as level, the way a whole flat floor does.
TEST_F(player_input, idealpitch_from_an_eye_that_is_no_height)
{
    world_brushes.Box({-512, -512, -100}, {512, 512, 0});
    StartLevel();
    Edict* p = Player({0, 0, 24});
    p->v->view_ofs[2] = NAN;
    p->v->idealpitch = 7;
    SV_UpdateIdealPitch(p);
    EXPECT_EQ(p->v->idealpitch, 0);
}

// Each client's status carries the pitch of its own player, whichever client the input loop
// handled last.
TEST_F(player_input, idealpitch_two_players)
{
    for (int k = 0; k < 6; k++) world_brushes.Box({30 + 12.0f * k, -64, -100}, {42 + 12.0f * k, 64, 16.0f * k});
    world_brushes.Box({-64, 400, -100}, {200, 600, 10});
    StartLevel(2);
    Edict* stairs = Player({0, 0, 78}, MOVETYPE_WALK, true, 1);
    Edict* flat = Player({0, 500, 78}, MOVETYPE_WALK, true, 2);
    stairs->v->idealpitch = 7;
    flat->v->idealpitch = 7;
    ASSERT_EQ(server_current_client, &slots_[1]);

    uint8_t bytes[MAX_DATAGRAM];
    SizeBuf message{0, 0, bytes, MAX_DATAGRAM, 0};
    SV_WriteClientStatus(stairs, &message);
    EXPECT_FLOAT_EQ(stairs->v->idealpitch, -12.8f);
    SZ_Reset(&message);
    server_current_client = &slots_[0];
    SV_WriteClientStatus(flat, &message);
    EXPECT_EQ(flat->v->idealpitch, 0);
    EXPECT_FLOAT_EQ(stairs->v->idealpitch, -12.8f);
}

}  // namespace
}  // namespace physics_test
