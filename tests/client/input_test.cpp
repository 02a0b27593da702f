// Mouse and joystick: the mouse step from a fake cursor, the buttons as keys, the relative
// mode of "-dinput", and a virtual SDL joystick's axes, buttons and hat.
#include "client/input.h"

#include "client/cl_input.h"
#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "platform/input_devices.h"
#include "renderer/vid.h"
#include "tests/client/client_fixture.h"

#include <cmath>

namespace {

struct FakeMouse {
    int x = 320, y = 240;
    bool readable = true;
    int warps = 0;
    bool relative_works = false;
    bool relative_on = false;
    int rx = 0, ry = 0;
} fake;

const InputMouseDevice fake_device = {
    [](int* x, int* y) {
        if (!fake.readable) return false;
        *x = fake.x;
        *y = fake.y;
        return true;
    },
    [](int x, int y) {
        fake.x = x;
        fake.y = y;
        ++fake.warps;
    },
    [](bool on) {
        if (!fake.relative_works) return false;
        fake.relative_on = on;
        return true;
    },
    [](int* dx, int* dy) {
        *dx = fake.rx;
        *dy = fake.ry;
        fake.rx = fake.ry = 0;
    },
};

class InputTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        fake = FakeMouse{};
        Input_MouseDevice = fake_device;
        VID_WindowActive = true;
        VID_WindowMinimised = false;
        Keys_Destination = KEYDEST_GAME;
    }
    void TearDown() override
    {
        Input_Shutdown();
        Platform_JoystickDetachVirtual();
        Input_MouseDevice = Input_PlatformMouse;
        // Active, as the program starts: the video tests grab the mouse only in an active window.
        VID_WindowActive = true;
        in_strafe.state = 0;
        ClientTest::TearDown();
    }
    // Start-up with these extra options; the mouse grabbed in a 640 x 480 window.
    std::string Start(std::vector<const char*> options = {})
    {
        static std::vector<const char*> arguments;
        static std::string base;
        base = ClientGameTree().base();
        arguments = {"marvolen", "-nolan", "-basedir", base.c_str()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        COM_SetArguments(static_cast<int>(arguments.size()), arguments.data());
        capture_.clear();
        Input_Init();
        std::string printed = capture_.text();
        Input_SetWindowRect(0, 0, 640, 480);
        Input_GrabMouse();
        return printed;
    }
    static MoveCommand Move()
    {
        MoveCommand move{};
        Input_Move(&move);
        return move;
    }
};

}  // namespace

TEST_F(InputTest, MouseFilterSensitivityAndStrafe)
{
    Start({"-nojoy"});
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_yaw", "1");
    Cvar_Set("in_mlook", "0");
    fake.x = 330;  // 10 pixels right in one frame
    Move();
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -5);
    EXPECT_EQ(fake.x, 320);  // put back at the centre
    Move();
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -10);
    Move();
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -10);

    // Half sensitivity and one pixel: nothing, the turn is truncated.
    Cvar_Set("sensitivity", "0.5");
    Cvar_Set("m_filter", "0");
    fake.x = 321;
    Move();
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -10);

    // Strafe held: x is side movement; without mouse look y moves forward.
    Cvar_Set("sensitivity", "1");
    in_strafe.state = 1;
    fake.x = 340;
    fake.y = 250;
    MoveCommand move = Move();
    EXPECT_FLOAT_EQ(move.sidemove, 0.8f * 20);
    EXPECT_FLOAT_EQ(move.forwardmove, -10);
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -10);
    in_strafe.state = 0;
    Cvar_Set("lookstrafe", "1");
    Cvar_Set("in_mlook", "1");
    fake.x = 330;
    EXPECT_FLOAT_EQ(Move().sidemove, 8);
}

TEST_F(InputTest, MouseLookStopsAtThePitchLimits)
{
    Start({"-nojoy"});
    Cvar_Set("m_filter", "0");
    fake.y = 240 + 10000;
    Move();
    EXPECT_EQ(client_level.viewangles[0], 80);
    fake.y = 240 - 20000;
    Move();
    EXPECT_EQ(client_level.viewangles[0], -70);
    EXPECT_EQ(client_level.nodrift, 1);  // mouse look stops the pitch drift
}

// Without a window holding the keyboard or the mouse (before the window system hands it the
// focus, or on a display without one) the cursor cannot be read: that is no movement, not a
// cursor standing in the corner.
TEST_F(InputTest, AnUnreadableCursorDoesNotTurnTheView)
{
    Start({"-nojoy"});
    Cvar_Set("m_filter", "0");
    Cvar_Set("in_mlook", "1");
    fake.readable = false;
    Move();
    EXPECT_EQ(client_level.viewangles[0], 0);
    EXPECT_EQ(client_level.viewangles[1], 0);
}

// m_pitch past the float range times a still mouse is NaN, which no pitch limit stops.
TEST_F(InputTest, AMousePitchFactorPastTheFloatRangeLeavesNoNaN)
{
    Start({"-nojoy"});
    Cvar_Set("m_filter", "0");
    Cvar_Set("in_mlook", "1");
    Cvar_Set("m_pitch", std::string(40, '9').c_str());  // past the float range
    Move();
    EXPECT_FALSE(std::isnan(client_level.viewangles[0]));
    fake.y = 250;
    Move();
    EXPECT_EQ(client_level.viewangles[0], 80);
}

TEST_F(InputTest, WithTheKeysElsewhereTheMotionIsDiscarded)
{
    Start({"-nojoy"});
    Keys_Destination = KEYDEST_CONSOLE;
    fake.x = 400;
    int warps = fake.warps;
    Move();
    EXPECT_EQ(client_level.viewangles[1], 0);
    EXPECT_EQ(fake.warps, warps);
    EXPECT_EQ(fake.x, 400);
    // Nothing at all while the window is inactive.
    Keys_Destination = KEYDEST_GAME;
    VID_WindowActive = false;
    Move();
    EXPECT_EQ(client_level.viewangles[1], 0);
}

TEST_F(InputTest, MouseButtonsAreKeys)
{
    Start({"-nojoy"});
    if (!Cmd_IsCommand("bind")) Keys_Initialize();
    Run("bind MOUSE1 +attack\n");
    Input_MouseButtons(1);
    EXPECT_TRUE(Keys_Down[KEY_MOUSE1]);
    Cbuf_ExecutePending();
    EXPECT_EQ(in_attack.state & 1, 1);
    Input_MouseButtons(4);
    EXPECT_FALSE(Keys_Down[KEY_MOUSE1]);
    EXPECT_TRUE(Keys_Down[KEY_MOUSE1 + 2]);
    Input_MouseButtons(0);
    EXPECT_FALSE(Keys_Down[KEY_MOUSE1 + 2]);
}

// Opening the console in a window frees the mouse at the frame's end, often with the fire
// button still held: its release must still reach the key handler, or "+attack" never ends.
// A press while the mouse is free is no key.
TEST_F(InputTest, AHeldButtonLetGoWhileTheMouseIsFreeIsReleased)
{
    Start({"-nojoy"});
    if (!Cmd_IsCommand("bind")) Keys_Initialize();
    Run("bind MOUSE1 +attack\n");
    Input_MouseButtons(1);
    Cbuf_ExecutePending();
    ASSERT_EQ(in_attack.state & 1, 1);
    Keys_Destination = KEYDEST_CONSOLE;
    Input_ReleaseMouse();
    Input_MouseButtons(2);  // MOUSE1 up, MOUSE2 down
    Cbuf_ExecutePending();
    EXPECT_FALSE(Keys_Down[KEY_MOUSE1]);
    EXPECT_EQ(in_attack.state & 1, 0);
    EXPECT_FALSE(Keys_Down[KEY_MOUSE2]);
    // Grabbed again with MOUSE2 still held: its next change is a press as before.
    Input_GrabMouse();
    Input_MouseButtons(2);
    EXPECT_TRUE(Keys_Down[KEY_MOUSE2]);
}

TEST_F(InputTest, DinputFallsBackToTheCursorWithoutRelativeMotion)
{
    EXPECT_EQ(Start({"-nojoy", "-dinput"}), "DirectInput not initialized\n");
    Cvar_Set("m_filter", "0");
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_yaw", "1");
    fake.x = 330;
    Move();
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -10);
}

TEST_F(InputTest, DinputTurnsByRelativeMotion)
{
    fake.relative_works = true;
    EXPECT_EQ(Start({"-nojoy", "-dinput"}), "DirectInput initialized\n");
    EXPECT_TRUE(fake.relative_on);
    Cvar_Set("m_filter", "0");
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_yaw", "1");
    fake.rx = 7;
    fake.x = 500;  // the cursor is not read in relative mode
    Move();
    EXPECT_FLOAT_EQ(client_level.viewangles[1], -7);
    Input_ReleaseMouse();
    EXPECT_FALSE(fake.relative_on);
}

TEST_F(InputTest, NoJoystickSaysSo)
{
    if (Platform_JoystickCount() > 0) GTEST_SKIP() << "a joystick is attached to this machine";
    EXPECT_EQ(Start(), "\njoystick not found -- driver not present\n\n");
}

TEST_F(InputTest, NojoyIsSilent) { EXPECT_EQ(Start({"-nojoy"}), ""); }

TEST_F(InputTest, VirtualJoystickTurnsAndPressesKeys)
{
    ASSERT_TRUE(Platform_JoystickAttachVirtual(6, 8, 1));
    EXPECT_EQ(Start(), "\njoystick detected\n\n");
    Cvar_Set("joystick", "1");
    Host_FrameTime = 0.1;
    Platform_JoystickSetVirtual(0, 16000, false);
    Move();
    // The x axis turns: v x yaw sensitivity (-1) x frame time x cl_yawspeed.
    EXPECT_NEAR(client_level.viewangles[1], 16000.0 / 32768 * -1 * 0.1 * 140, 1e-3);

    // joyadvaxisr 20 (0x14): r is a relative turn axis, speed x 180.
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisr", "20");
    Run("joyadvancedupdate\n");
    Platform_JoystickSetVirtual(0, 0, false);
    Platform_JoystickSetVirtual(3, -16384, false);
    client_level.viewangles[1] = 0;
    Move();
    EXPECT_NEAR(client_level.viewangles[1], -16384.0 / 32768 * -1 * 180, 1e-3);

    struct Press {
        int button;
        int key;
    };
    for (const Press& p : {Press{0, 203}, Press{3, 206}, Press{4, 211}, Press{7, 214}}) {
        Platform_JoystickSetVirtual(p.button, 1, true);
        Input_JoystickButtons();
        EXPECT_TRUE(Keys_Down[p.key]) << p.button;
        Platform_JoystickSetVirtual(p.button, 0, true);
        Input_JoystickButtons();
        EXPECT_FALSE(Keys_Down[p.key]) << p.button;
    }
    Platform_JoystickSetVirtualHat(2);  // right
    Input_JoystickButtons();
    EXPECT_TRUE(Keys_Down[236]);
    Platform_JoystickSetVirtualHat(3);  // right and up: a diagonal gives no key
    Input_JoystickButtons();
    for (int key = 235; key <= 238; ++key) EXPECT_FALSE(Keys_Down[key]) << key;
}
