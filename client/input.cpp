/*
 * Turns mouse and joystick readings into view angles, movement and key events. Without relative
 * motion the mouse is read as offsets from the window's centre: Input_AccumulateMouse collects
 * them and warps the cursor back, and Input_Move spends them on the same MoveCommand the joystick
 * adds to. Input_Init must come before Input_SetWindowRect, because starting the mouse clears the
 * stored window size and centre. The button functions remember the last state and send a key event
 * only for a change.
 */
#include "client/input.h"

#include "client/cl_hud.h"
#include "client/cl_input.h"
#include "client/cl_main.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "platform/input_devices.h"
#include "platform/video.h"
#include "renderer/vid.h"

#include <cmath>
#include <cstring>

Cvar m_filter = Cvar_Declare("m_filter", "1");
Cvar joystick = Cvar_Declare("joystick", "0", CVAR_MASK_ARCHIVE);
Cvar joyname = Cvar_Declare("joyname", "joystick");
Cvar joyadvanced = Cvar_Declare("joyadvanced", "0");
// Each axis value holds a meaning in its low four bits, plus 16 for relative motion: 20 is
// AXIS_TURN read as relative. Once the axis map is built, a later change needs the
// joyadvancedupdate command to take effect.
Cvar joyadvaxisx = Cvar_Declare("joyadvaxisx", "0");
Cvar joyadvaxisy = Cvar_Declare("joyadvaxisy", "0");
Cvar joyadvaxisz = Cvar_Declare("joyadvaxisz", "0");
Cvar joyadvaxisr = Cvar_Declare("joyadvaxisr", "0");
Cvar joyadvaxisu = Cvar_Declare("joyadvaxisu", "0");
Cvar joyadvaxisv = Cvar_Declare("joyadvaxisv", "0");
// Thresholds are fractions of full deflection: at 0.15 a stick must pass 15 percent before it
// counts. A negative sensitivity reverses its axis.
Cvar joyforwardthreshold = Cvar_Declare("joyforwardthreshold", "0.15");
Cvar joysidethreshold = Cvar_Declare("joysidethreshold", "0.15");
Cvar joypitchthreshold = Cvar_Declare("joypitchthreshold", "0.15");
Cvar joyyawthreshold = Cvar_Declare("joyyawthreshold", "0.15");
Cvar joyforwardsensitivity = Cvar_Declare("joyforwardsensitivity", "-1.0");
Cvar joysidesensitivity = Cvar_Declare("joysidesensitivity", "-1.0");
Cvar joypitchsensitivity = Cvar_Declare("joypitchsensitivity", "1.0");
Cvar joyyawsensitivity = Cvar_Declare("joyyawsensitivity", "-1.0");
Cvar joywwhack1 = Cvar_Declare("joywwhack1", "0.0");
Cvar joywwhack2 = Cvar_Declare("joywwhack2", "0.0");
// Both limits are positive degrees; ClampPitch negates the upward one, so the defaults keep pitch
// between -70 and 80.
Cvar cl_viewangles_down = Cvar_Declare("cl_viewangles_down", "80", CVAR_MASK_ARCHIVE);
Cvar cl_viewangles_up = Cvar_Declare("cl_viewangles_up", "70", CVAR_MASK_ARCHIVE);

int Input_CursorX = 0;
int Input_CursorY = 0;

const InputMouseDevice Input_PlatformMouse = {Platform_CursorPosition, Platform_WarpCursor, Platform_SetRelativeMouse,
                                              Platform_RelativeMotion};
// A changeable copy of the table. Reading, warping and relative mode go through it, so another
// device can be put in its place; confining and showing the cursor call the platform directly.
InputMouseDevice Input_MouseDevice = Input_PlatformMouse;

namespace {

Cvar* const input_variables[] = {
    &m_filter, &joystick, &joyname, &joyadvanced, &joyadvaxisx, &joyadvaxisy, &joyadvaxisz, &joyadvaxisr,
    &joyadvaxisu, &joyadvaxisv, &joyforwardthreshold, &joysidethreshold, &joypitchthreshold, &joyyawthreshold,
    &joyforwardsensitivity, &joysidesensitivity, &joypitchsensitivity, &joyyawsensitivity, &joywwhack1,
    &joywwhack2, &cl_viewangles_down, &cl_viewangles_up,
};
static_assert(sizeof(input_variables) / sizeof(input_variables[0]) == 22);

constexpr int PITCH = 0, YAW = 1;
constexpr int MOUSE_BUTTONS = 3;

struct MouseState {
    // wanted is the last request, grabbed whether it is in force, relative the mode chosen at
    // start-up, and acquired whether relative motion is on now.
    bool present, wanted, grabbed, relative, acquired;
    int old_buttons;
    // Motion not yet spent by Input_Move. old_x and old_y below are the last frame's motion for
    // the filter, not positions.
    int accum_x, accum_y;
    int old_x, old_y;
    int window_x, window_y, window_width, window_height;
    int centre_x, centre_y;
    bool cursor_shown = true;
} mouse;

// These numbers are what configurations store in the joyadvaxis variables, so they must not
// change.
enum AxisMeaning { AXIS_NONE = 0, AXIS_FORWARD = 1, AXIS_LOOK = 2, AXIS_SIDE = 3, AXIS_TURN = 4 };

struct JoystickState {
    bool available;
    int buttons;
    bool hat;
    unsigned old_buttons;
    unsigned old_hat;
    bool advanced_pending;
    int meaning[PLATFORM_JOYSTICK_AXES];
    bool relative[PLATFORM_JOYSTICK_AXES];
} joy;

bool InGame() { return Keys_Destination == KEYDEST_GAME; }

void ClampPitch()
{
    float& pitch = client_level.viewangles[PITCH];
    // A factor past the float range times a still axis is NaN, which no limit below stops.
    if (std::isnan(pitch)) pitch = 0;
    if (pitch > cl_viewangles_down.value) pitch = cl_viewangles_down.value;
    if (pitch < -cl_viewangles_up.value) pitch = -cl_viewangles_up.value;
}

void StartMouse()
{
    mouse = MouseState{};
    if (COM_FindParameter("-nomouse")) return;
    mouse.present = true;
    if (COM_FindParameter("-dinput")) {
        // Relative motion stands for the buffered device; it is asked for once to see whether
        // the driver has it, and held only while the mouse is grabbed.
        mouse.relative = Input_MouseDevice.set_relative(true);
        if (mouse.relative) Input_MouseDevice.set_relative(false);
        Console_PrintNoRedraw(mouse.relative ? "DirectInput initialized\n" : "DirectInput not initialized\n");
    }
    // The system's mouse speed and acceleration have no counterpart here: -noforcemspd,
    // -noforcemaccel and -noforcemparms change nothing.
    if (mouse.wanted) Input_GrabMouse();
}

void JoyAdvancedUpdate_f()
{
    for (int i = 0; i < PLATFORM_JOYSTICK_AXES; ++i) {
        joy.meaning[i] = AXIS_NONE;
        joy.relative[i] = false;
    }
    if (!joyadvanced.value) {
        joy.meaning[0] = AXIS_TURN;
        joy.meaning[1] = AXIS_FORWARD;
    } else {
        if (strcmp(joyname.string, "joystick")) Console_Printf("\n%s configured\n\n", joyname.string);
        const Cvar* axes[PLATFORM_JOYSTICK_AXES] = {&joyadvaxisx, &joyadvaxisy, &joyadvaxisz,
                                                    &joyadvaxisr, &joyadvaxisu, &joyadvaxisv};
        for (int i = 0; i < PLATFORM_JOYSTICK_AXES; ++i) {
            int value = Math_FloatToInt(axes[i]->value);
            joy.meaning[i] = value & 0x0f;
            joy.relative[i] = (value & 0x10) != 0;
        }
    }
    joy.advanced_pending = false;
}

void StartJoystick()
{
    joy = JoystickState{};
    if (COM_FindParameter("-nojoy")) return;
    if (!Platform_JoystickCount()) {
        Console_Printf("\njoystick not found -- driver not present\n\n");
        return;
    }
    int buttons = 0;
    bool hat = false;
    if (!Platform_JoystickOpen(&buttons, &hat)) {
        Console_Printf("\njoystick not found -- no valid joysticks (%x)\n\n", 0);
        return;
    }
    joy.buttons = buttons;
    joy.hat = hat;
    joy.available = true;
    joy.advanced_pending = true;
    Console_Printf("\njoystick detected\n\n");
}

void ForceCenterView_f() { client_level.viewangles[PITCH] = 0; }

void ButtonKeys(int buttons)
{
    // An old mask of 1 and a new mask of 3 send one event, the second button going down.
    for (int i = 0; i < MOUSE_BUTTONS; ++i) {
        int bit = 1 << i;
        if ((buttons & bit) != (mouse.old_buttons & bit)) Keys_HandleEvent(KEY_MOUSE1 + i, (buttons & bit) != 0);
    }
    mouse.old_buttons = buttons;
}

void MouseMove(MoveCommand* move)
{
    if (!mouse.grabbed && !mousehud.value) return;
    int mx = 0, my = 0;
    if (mouse.relative && mouse.acquired) {
        Input_MouseDevice.relative_motion(&mx, &my);
    } else {
        int x = 0, y = 0;
        if (Input_MouseDevice.position(&x, &y)) {
            Input_CursorX = x;
            Input_CursorY = y;
        } else {
            // No window has the keyboard or the mouse: the cursor stands still, rather than
            // read as the window's corner and turn the view by half the window every frame.
            x = mouse.centre_x;
            y = mouse.centre_y;
        }
        if (InGame()) {
            // Input_AccumulateMouse has already warped the cursor, so x shows only what moved
            // since. With the centre at 320, an earlier reading of 330 and one of 325 now, mx is 5
            // + 10 = 15.
            mx = x - mouse.centre_x + mouse.accum_x;
            my = y - mouse.centre_y + mouse.accum_y;
        }
        mouse.accum_x = mouse.accum_y = 0;
    }

    if (mousehud.value) {
        // The mouse drives the scripted menus' cursor instead of the view.
        int sx = Input_CursorX, sy = Input_CursorY;
        if (mouse.window_width > 0 && mouse.window_height > 0) {
            // Scales window pixels to console units: 640 in a window 1280 wide becomes 160 on a
            // console 320 wide. Dividing first would lose the position in integer arithmetic.
            sx = sx * VID_ConsoleWidth / mouse.window_width;
            sy = sy * VID_ConsoleHeight / mouse.window_height;
        }
        Hud_AddOneShotPicture(sx, sy, 0, 1, "pics/cursor.tga");
        return;
    }

    float fx = static_cast<float>(mx), fy = static_cast<float>(my);
    // Averages with the last frame: 10 now and 4 before give 7. The unfiltered motion is stored
    // below, so after a stop half of the last movement still follows for one frame.
    if (m_filter.value) {
        fx = (mx + mouse.old_x) * 0.5f;
        fy = (my + mouse.old_y) * 0.5f;
    }
    mouse.old_x = mx;
    mouse.old_y = my;
    int dx = Math_FloatToInt(fx * sensitivity.value);
    int dy = Math_FloatToInt(fy * sensitivity.value);

    // Sideways motion strafes while the strafe key is held, or during mouse look with lookstrafe
    // on; otherwise it turns the view. Yaw grows to the left, hence the subtraction.
    bool strafe = (in_strafe.state & 1) != 0;
    if (strafe || (lookstrafe.value && in_mlook.value))
        move->sidemove += m_side.value * dx;
    else
        client_level.viewangles[YAW] -= m_yaw.value * dx;

    if (in_mlook.value) View_StopPitchDrift();

    if (in_mlook.value && !strafe) {
        client_level.viewangles[PITCH] += m_pitch.value * dy;
        ClampPitch();
    } else if (strafe && Host_NoclipAngleHack) {
        move->upmove -= m_forward.value * dy;
    } else {
        move->forwardmove -= m_forward.value * dy;
    }

    // Without the warp the same offset from the centre would be counted again next frame. Relative
    // mode needs none, and outside the game the cursor is left where it is.
    if ((mx || my) && InGame() && !(mouse.relative && mouse.acquired))
        Input_MouseDevice.warp(mouse.centre_x, mouse.centre_y);
}

// With lookspring on, a pitch stick at rest lets the view drift back to level; with it off the
// drift is stopped and the view stays.
void StopDriftUnlessLookspring()
{
    if (!lookspring.value) View_StopPitchDrift();
}

void JoystickMove(MoveCommand* move)
{
    if (!joy.available || !joystick.value) return;
    if (joy.advanced_pending) JoyAdvancedUpdate_f();
    PlatformJoystickState state;
    if (!Platform_JoystickRead(&state)) return;
    if (joywwhack1.value) state.axes[4] += 100;

    float speed = (in_speed.state & 1) ? cl_movespeedkey.value : 1.0f;
    // Turn rates are in degrees per second and need the frame time; move speeds are already units
    // per second and take only the speed factor.
    float aspeed = speed * static_cast<float>(Host_FrameTime);
    bool strafe = (in_strafe.state & 1) != 0;
    float* angles = client_level.viewangles;

    for (int i = 0; i < PLATFORM_JOYSTICK_AXES; ++i) {
        if (joy.meaning[i] == AXIS_NONE) continue;
        // Rest is at 32768: a reading of 49152 becomes 16384 and, after the division below, 0.5.
        float v = static_cast<float>(state.axes[i]) - 32768.0f;
        if (joywwhack2.value && joy.meaning[i] == AXIS_TURN) {
            // An offset of 8000 becomes 10 to the power 1.3 times 300, about 5986. The cap of
            // 14000 holds the turn to about 0.43 of full deflection. The sign lost to fabs is put
            // back below, and the yaw threshold is tested against the shaped value.
            float shaped = std::pow(std::fabs(v) * 0.00125f, 1.3f) * 300;
            if (shaped > 14000) shaped = 14000;
            v = v < 0 ? -shaped : shaped;
        }
        v /= 32768.0f;
        float size = std::fabs(v);
        switch (joy.meaning[i]) {
        case AXIS_FORWARD:
            if (joyadvanced.value || !in_mlook.value) {
                if (size > joyforwardthreshold.value)
                    move->forwardmove += v * joyforwardsensitivity.value * speed * cl_forwardspeed.value;
            } else if (size > joypitchthreshold.value) {
                float turn = v * joypitchsensitivity.value * aspeed * cl_pitchspeed.value;
                // A negative m_pitch reverses the stick along with the mouse.
                angles[PITCH] += m_pitch.value < 0 ? -turn : turn;
                View_StopPitchDrift();
            } else {
                StopDriftUnlessLookspring();
            }
            break;
        case AXIS_LOOK:
            if (!in_mlook.value) break;
            if (size > joypitchthreshold.value) {
                // A relative axis is not scaled by frame time: with speed and sensitivity at 1,
                // full deflection turns 180 degrees in one call. An absolute axis sets a rate over
                // time.
                float rate = joy.relative[i] ? speed * 180 : aspeed * cl_pitchspeed.value;
                angles[PITCH] += v * joypitchsensitivity.value * rate;
                View_StopPitchDrift();
            } else {
                StopDriftUnlessLookspring();
            }
            break;
        case AXIS_SIDE:
            if (size > joysidethreshold.value)
                move->sidemove += v * joysidesensitivity.value * speed * cl_sidespeed.value;
            break;
        case AXIS_TURN:
            if (strafe || (lookstrafe.value && in_mlook.value)) {
                if (size > joysidethreshold.value)
                    move->sidemove -= v * joysidesensitivity.value * speed * cl_sidespeed.value;
            } else if (size > joyyawthreshold.value) {
                float rate = joy.relative[i] ? speed * 180 : aspeed * cl_yawspeed.value;
                angles[YAW] += v * joyyawsensitivity.value * rate;
            }
            break;
        default:
            break;
        }
    }
    // Clamped once after the loop, since several axes may have added to the pitch.
    ClampPitch();
}

// The hat's reading as one bit: up, right, down, left; a diagonal or the centre is none.
unsigned HatBits(unsigned hat)
{
    // Readings are in hundredths of a degree. 4500, between up and right, falls to the default, so
    // a hat key that was held comes up.
    switch (hat) {
    case 0: return 1;
    case 9000: return 2;
    case 18000: return 4;
    case 27000: return 8;
    default: return 0;
    }
}

}  // namespace

void Input_Init()
{
    for (Cvar* variable : input_variables) Cvar_RegisterVariable(variable);
    Cmd_AddCommand("force_centerview", ForceCenterView_f);
    Cmd_AddCommand("joyadvancedupdate", JoyAdvancedUpdate_f);
    // The wheel arrives as its own window event (the window layer turns it into keys).
    StartMouse();
    StartJoystick();
}

void Input_Shutdown()
{
    Input_ReleaseMouse();
    Input_ShowCursor();
    if (mouse.relative) Input_MouseDevice.set_relative(false);
    Platform_JoystickClose();
    joy.available = false;
}

void Input_GrabMouse()
{
    mouse.wanted = true;
    if (!mouse.present) return;
    if (mouse.relative) {
        // If the device refuses, acquired stays false and MouseMove falls back on cursor
        // positions.
        if (!mouse.acquired) mouse.acquired = Input_MouseDevice.set_relative(true);
    } else {
        // Starting at the centre keeps the cursor's old offset from turning the view on the first
        // read.
        if (InGame()) Input_MouseDevice.warp(mouse.centre_x, mouse.centre_y);
        Platform_ConfineCursor(true);
    }
    mouse.grabbed = true;
}

void Input_ReleaseMouse()
{
    mouse.wanted = false;
    if (!mouse.present) return;
    if (mouse.relative) {
        if (mouse.acquired) Input_MouseDevice.set_relative(false);
        mouse.acquired = false;
    } else {
        Platform_ConfineCursor(false);
    }
    mouse.grabbed = false;
}

void Input_ShowCursor()
{
    // The platform is called only on a change, so repeated calls are harmless and showing and
    // hiding stay paired.
    if (!mouse.cursor_shown) Platform_ShowCursor(true);
    mouse.cursor_shown = true;
}

void Input_HideCursor()
{
    if (mouse.cursor_shown) Platform_ShowCursor(false);
    mouse.cursor_shown = false;
}

void Input_ClipCursorToWindow()
{
    if (mouse.present && mouse.grabbed && !mouse.relative) Platform_ConfineCursor(true);
}

void Input_ClearMouseState()
{
    mouse.accum_x = mouse.accum_y = 0;
    mouse.old_buttons = 0;
    if (mouse.relative && mouse.acquired) {
        int dx, dy;
        Input_MouseDevice.relative_motion(&dx, &dy);
    }
}

void Input_MouseButtons(int buttons)
{
    // SDL reports the buttons as window events in both modes, relative motion included.
    // While the mouse is free a press is no key; but a button held when the mouse was let go
    // (the console or a menu opened in a window) still comes up, or its "+" command would
    // never end.
    if (!mouse.grabbed) buttons &= mouse.old_buttons;
    ButtonKeys(buttons);
}

void Input_SetWindowRect(int x, int y, int width, int height)
{
    mouse.window_x = x;
    mouse.window_y = y;
    mouse.window_width = width;
    mouse.window_height = height;
    // The centre is relative to the window, so x and y are not added: 1280 by 720 gives 640, 360.
    mouse.centre_x = width / 2;
    mouse.centre_y = height / 2;
}

void Input_AccumulateMouse()
{
    if (!mouse.grabbed || mouse.relative) return;
    int x = 0, y = 0;
    if (!Input_MouseDevice.position(&x, &y)) return;
    if (InGame()) {
        mouse.accum_x += x - mouse.centre_x;
        mouse.accum_y += y - mouse.centre_y;
        // Warping after each reading keeps the cursor from stopping at the window's edge and makes
        // each offset count once. With mousehud on, the cursor itself is the pointer and must stay
        // where it was moved.
        if (!mousehud.value) Input_MouseDevice.warp(mouse.centre_x, mouse.centre_y);
    } else {
        mouse.accum_x = mouse.accum_y = 0;
    }
}

void Input_Move(MoveCommand* move)
{
    if (!VID_WindowActive || VID_WindowMinimised) return;
    MouseMove(move);
    JoystickMove(move);
}

void Input_JoystickButtons()
{
    if (!joy.available) return;
    PlatformJoystickState state;
    // A failed read leaves the old state alone, so held buttons stay down.
    if (!Platform_JoystickRead(&state)) return;
    unsigned buttons = state.buttons;
    for (int i = 0; i < joy.buttons; ++i) {
        unsigned bit = 1u << i;
        // Buttons 28..31 share the hat's key numbers: configurations rely on these numbers.
        int key = i < 4 ? KEY_JOY1 + i : 207 + i;
        if ((buttons ^ joy.old_buttons) & bit) Keys_HandleEvent(key, (buttons & bit) != 0);
    }
    joy.old_buttons = buttons;
    if (joy.hat) {
        unsigned hat = HatBits(state.hat);
        for (int i = 0; i < 4; ++i) {
            unsigned bit = 1u << i;
            // Moving from up to right changes the bits from 1 to 2: both differ, so key 235 comes
            // up and key 236 goes down.
            if ((hat ^ joy.old_hat) & bit) Keys_HandleEvent(235 + i, (hat & bit) != 0);
        }
        joy.old_hat = hat;
    }
}
