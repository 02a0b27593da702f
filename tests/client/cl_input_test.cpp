#include "tests/client/client_fixture.h"

#include "client/cl_input.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/message.h"

#include <cmath>
#include <cstring>

class ClientInput : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Connect();
        client_session.signon = CL_SIGNONS;
    }
    // The move message as it was built last (sent or not).
    std::vector<uint8_t> BuildMove(MoveCommand move)
    {
        scripted_net.unreliable_sent.clear();
        client_level.moves_sent = 2;  // past the two held back at level start
        CL_SendMove(&move);
        return scripted_net.unreliable_sent.empty() ? std::vector<uint8_t>{} : scripted_net.unreliable_sent[0];
    }
    // One frame's move from the buttons, sent.
    std::vector<uint8_t> Frame()
    {
        MoveCommand move{};
        CL_MoveFromKeys(&move);
        return BuildMove(move);
    }
};

TEST_F(ClientInput, FractionTableAndReadOnce)
{
    struct Row {
        int state;
        float value;
    } rows[] = {{1, 1.0f}, {0, 0.0f}, {3, 0.5f}, {2, 0.0f}, {4, 0.0f}, {5, 0.0f}, {7, 0.75f}, {6, 0.25f}};
    for (const Row& row : rows) {
        InputButton button{{0, 0}, row.state};
        EXPECT_EQ(CL_ButtonFraction(&button), row.value) << row.state;
        EXPECT_EQ(button.state, row.state & 1) << row.state;
    }
    // Pressed and released within one frame: 0.25 that frame, nothing the next.
    Run("+forward 17\n-forward 17\n");
    EXPECT_EQ(CL_ButtonFraction(&in_forward), 0.25f);
    EXPECT_EQ(CL_ButtonFraction(&in_forward), 0.0f);
    Run("+back 20\n");
    EXPECT_EQ(CL_ButtonFraction(&in_back), 0.5f);
    EXPECT_EQ(CL_ButtonFraction(&in_back), 1.0f);
}

TEST_F(ClientInput, ThirdKeyIsRefusedAndTheConsoleReleasesTheButton)
{
    EXPECT_EQ(Run("+forward 17\n+forward 18\n+forward 19\n+forward 17\n"), "Three keys down for a button!\n");
    Run("-forward 19\n");  // the refused key never held it
    EXPECT_EQ(in_forward.state & 1, 1);
    Run("-forward 17\n");
    EXPECT_EQ(in_forward.state & 1, 1);  // 18 still holds it
    Run("-forward\n");
    EXPECT_EQ(in_forward.down[0], 0);
    EXPECT_EQ(in_forward.down[1], 0);
    EXPECT_EQ(in_forward.state, 4);
}

TEST_F(ClientInput, MoveMessageLayoutForBothAngleForms)
{
    client_level.message_time[0] = 2.5;
    client_level.viewangles[0] = 45;
    client_level.viewangles[1] = 90;
    client_level.viewangles[2] = -45;
    MoveCommand move{{0, 0, 0}, 200.9f, -350.5f, 12};
    in_impulse = 7;
    std::vector<uint8_t> expected = Bytes().byte(clc_move).flt(2.5f).byte(32).byte(64).byte(224)
                                        .shrt(200).shrt(-350).shrt(12).byte(0).byte(7).data;
    EXPECT_EQ(BuildMove(move), expected);
    EXPECT_EQ(in_impulse, 0);
    EXPECT_EQ(client_level.last_move.forwardmove, 200.9f);

    static Cvar impaim = {"impaim", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 1, nullptr};
    Cvar_RegisterVariable(&impaim);
    expected = Bytes().byte(clc_move).flt(2.5f).flt(45).flt(90).flt(-45).shrt(200).shrt(-350).shrt(12).byte(0).byte(0).data;
    EXPECT_EQ(BuildMove(move), expected);

    // Moves past the short's range keep their direction; one that is not a number is none.
    move = MoveCommand{{0, 0, 0}, 40000, -40000, NAN};
    expected = Bytes().byte(clc_move).flt(2.5f).flt(45).flt(90).flt(-45).shrt(32767).shrt(-32768).shrt(0).byte(0).byte(0).data;
    EXPECT_EQ(BuildMove(move), expected);
}

TEST_F(ClientInput, FirstTwoMovesOfALevelAreBuiltButNotSent)
{
    MoveCommand move{};
    client_level.moves_sent = 0;
    for (int i = 0; i < 3; ++i) CL_SendMove(&move);
    EXPECT_EQ(scripted_net.unreliable_sent.size(), 1u);
    EXPECT_EQ(client_level.moves_sent, 3);
    // The count stops there, however long the level lasts.
    for (int i = 0; i < 10; ++i) CL_SendMove(&move);
    EXPECT_EQ(scripted_net.unreliable_sent.size(), 11u);
    EXPECT_EQ(client_level.moves_sent, 3);
}

TEST_F(ClientInput, AttackTappedWithinOneFrameStillFires)
{
    Run("+attack 5;-attack 5\n");
    std::vector<uint8_t> first = Frame();
    std::vector<uint8_t> second = Frame();
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first[14], 1);
    EXPECT_EQ(second[14], 0);
    Run("+jump\n");
    EXPECT_EQ(Frame()[14], 2);
}

TEST_F(ClientInput, ImpulseForms)
{
    for (auto [line, value] : {std::pair<const char*, int>{"impulse 0x10\n", 16}, {"impulse 'a'\n", 97}, {"i 7\n", 7}}) {
        Run(line);
        EXPECT_EQ(Frame()[15], value) << line;
        EXPECT_EQ(Frame()[15], 0) << line;
    }
}

TEST_F(ClientInput, KlookTurnsPitchInsteadOfMoving)
{
    Run("+klook\n+forward 17\n");
    MoveCommand move{};
    CL_MoveFromKeys(&move);
    EXPECT_EQ(move.forwardmove, 0);
    EXPECT_FLOAT_EQ(client_level.viewangles[0], -0.1f * 150 * 0.5f);
    EXPECT_EQ(client_level.nodrift, 1);

    // Held a long time: the pitch stops at the up limit.
    for (int i = 0; i < 100; ++i) CL_MoveFromKeys(&move);
    EXPECT_FLOAT_EQ(client_level.viewangles[0], -70);
    Run("-klook\n");
    CL_MoveFromKeys(&move);
    EXPECT_EQ(move.forwardmove, 200);
}

// A turn speed past the float range (typed, or stuffed by a server) times a key fraction of 0
// is NaN: the pitch would keep it for good, the clamps letting NaN through.
TEST_F(ClientInput, APitchSpeedPastTheFloatRangeLeavesNoNaN)
{
    Cvar_Set("cl_pitchspeed", std::string(40, '9').c_str());  // past the float range
    Run("+klook\n");
    MoveCommand move{};
    CL_MoveFromKeys(&move);
    EXPECT_FALSE(std::isnan(client_level.viewangles[0]));
    Run("+lookdown 1\n");
    CL_MoveFromKeys(&move);
    EXPECT_FALSE(std::isnan(client_level.viewangles[0]));
}

TEST_F(ClientInput, StrafeTurnsLeftAndRightIntoSideMoves)
{
    client_level.viewangles[1] = 10;
    Run("+right 1\n");
    MoveCommand move{};
    CL_MoveFromKeys(&move);
    EXPECT_FLOAT_EQ(client_level.viewangles[1], 10 - 0.1f * 140 * 0.5f);
    EXPECT_EQ(move.sidemove, 0);
    Run("+strafe 2\n+speed 3\n");
    CL_MoveFromKeys(&move);
    EXPECT_FLOAT_EQ(client_level.viewangles[1], 10 - 0.1f * 140 * 0.5f);
    EXPECT_FLOAT_EQ(move.sidemove, 350 * 2.0f);
    Run("-strafe 2\n-speed 3\n-right 1\n+left 4\n");
    for (int i = 0; i < 40; ++i) CL_MoveFromKeys(&move);
    EXPECT_GE(client_level.viewangles[1], 0);
    EXPECT_LT(client_level.viewangles[1], 360);
}

TEST_F(ClientInput, WriteToServerSendsAMoveOnlyWhenSignedOn)
{
    client_level.moves_sent = 5;
    CL_WriteToServer();
    EXPECT_EQ(scripted_net.unreliable_sent.size(), 1u);
    client_session.signon = 3;
    CL_WriteToServer();
    EXPECT_EQ(scripted_net.unreliable_sent.size(), 1u);
}
