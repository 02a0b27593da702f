/*
 * Turns key events into button states, and button states into view angles, movement speeds and the
 * move message. Console commands such as "+forward" and "-forward" edit shared InputButton
 * records. CL_MoveFromKeys then turns the view and fills a MoveCommand from those records, and
 * CL_SendMove writes it out with the angles, attack, jump and the pending impulse. Reading a
 * button through CL_ButtonFraction clears its press and release marks, so a second read in the
 * same frame loses them. The strafe and klook buttons therefore decide which single reader gets
 * left/right and forward/back.
 */
#include "client/cl_input.h"

#include "client/cl_main.h"
#include "core/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "net/net.h"

#include <cmath>
#include <climits>
#include <initializer_list>

InputButton in_moveup, in_movedown, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown,
    in_strafe, in_moveleft, in_moveright, in_speed, in_attack, in_use, in_jump, in_klook, in_button3,
    in_button4, in_button5, in_button6, in_button7, in_button8;
// The impulse waiting for the next move message. A later impulse command overwrites it, and
// CL_SendMove sets it back to 0 once written.
int in_impulse;

constexpr int BUTTON_DOWN = 1;
constexpr int BUTTON_PRESSED = 2;
constexpr int BUTTON_RELEASED = 4;

// Records a key in one of the button's two holder slots, so two keys bound to the same action keep
// it down until both are up. A third key is refused with a message.
static void CL_ButtonDown(InputButton* button)
{
    // A command typed without a key number gets -1, which fills a slot like a key does and stays
    // until a bare "-" command clears it.
    int key = Cmd_ArgumentCount() > 1 ? COM_ParseInt(Cmd_Argument(1)) : -1;
    if (key == button->down[0] || key == button->down[1]) return;  // key repeat
    if (!button->down[0]) {
        button->down[0] = key;
    } else if (!button->down[1]) {
        button->down[1] = key;
    } else {
        Console_Printf("Three keys down for a button!\n");
        return;
    }
    // A second key joining a held button is not a new press, so the pressed mark is left alone.
    if (button->state & BUTTON_DOWN) return;
    button->state |= BUTTON_DOWN | BUTTON_PRESSED;
}

// Frees the slot of the key named in the command. A key that holds neither slot is ignored, so a
// stray release cannot let go of a button held by others.
static void CL_ButtonUp(InputButton* button)
{
    if (Cmd_ArgumentCount() < 2) {
        // Typed at the console: whatever holds the button lets go.
        button->down[0] = button->down[1] = 0;
        // The whole state is replaced, so an unread press is dropped as well and the next
        // CL_ButtonFraction gives 0.
        button->state = BUTTON_RELEASED;
        return;
    }
    int key = COM_ParseInt(Cmd_Argument(1));
    if (button->down[0] == key)
        button->down[0] = 0;
    else if (button->down[1] == key)
        button->down[1] = 0;
    else
        return;
    // With the other key still holding it, the button stays down and no release is marked.
    if (button->down[0] || button->down[1]) return;
    if (!(button->state & BUTTON_DOWN)) return;
    button->state &= ~BUTTON_DOWN;
    button->state |= BUTTON_RELEASED;
}

// Command handlers take no arguments, so the button is a template parameter: each instantiation is
// a separate plain function tied to one record.
template <InputButton* button>
static void Down()
{
    CL_ButtonDown(button);
}

template <InputButton* button>
static void Up()
{
    CL_ButtonUp(button);
}

// Sets the pending impulse from the argument; with no argument, a pending one is cancelled.
static void CL_Impulse_f()
{
    if (Cmd_ArgumentCount() < 2) {
        in_impulse = 0;
        return;
    }
    // The tokenizer splits a quote off as its own word, so a quoted character ('a') is read
    // from the line's text.
    const char* argument = Cmd_Argument(1);
    const char* text = Cmd_ArgumentsText();
    // A lone quote as the first word means the tokenizer split the character off, so parsing
    // restarts at the first non-blank of the raw argument text.
    if (argument[0] == '\'' && !argument[1] && text) {
        while (*text == ' ' || *text == '\t') ++text;
        argument = text;
    }
    in_impulse = COM_ParseInt(argument);
}

// Mouse look is a variable; the commands stay for old bindings.
static void CL_MouseLook_f() {}

void CL_RegisterButtonCommands()
{
    struct Pair {
        const char* down;
        const char* up;
        CommandHandler down_handler;
        CommandHandler up_handler;
    };
// Joins literals to make one table row: BUTTON("jump", in_jump) gives "+jump", "-jump",
// Down<&in_jump> and Up<&in_jump>.
#define BUTTON(name, record) {"+" name, "-" name, Down<&record>, Up<&record>}
    static const Pair pairs[] = {
        BUTTON("moveup", in_moveup),       BUTTON("movedown", in_movedown), BUTTON("left", in_left),
        BUTTON("right", in_right),         BUTTON("forward", in_forward),   BUTTON("back", in_back),
        BUTTON("lookup", in_lookup),       BUTTON("lookdown", in_lookdown), BUTTON("strafe", in_strafe),
        BUTTON("moveleft", in_moveleft),   BUTTON("moveright", in_moveright), BUTTON("speed", in_speed),
        BUTTON("attack", in_attack),       BUTTON("use", in_use),           BUTTON("jump", in_jump),
    };
    static const Pair late_pairs[] = {
        BUTTON("button3", in_button3), BUTTON("button4", in_button4), BUTTON("button5", in_button5),
        BUTTON("button6", in_button6), BUTTON("button7", in_button7), BUTTON("button8", in_button8),
    };
#undef BUTTON
    for (const Pair& pair : pairs) {
        Cmd_AddCommand(pair.down, pair.down_handler);
        Cmd_AddCommand(pair.up, pair.up_handler);
    }
    Cmd_AddCommand("impulse", CL_Impulse_f);
    Cmd_AddCommand("i", CL_Impulse_f);
    Cmd_AddCommand("+klook", Down<&in_klook>);
    Cmd_AddCommand("-klook", Up<&in_klook>);
    Cmd_AddCommand("+mlook", CL_MouseLook_f);
    Cmd_AddCommand("-mlook", CL_MouseLook_f);
    for (const Pair& pair : late_pairs) Cmd_AddCommand(pair.down, pair.down_handler);
    for (const Pair& pair : late_pairs) Cmd_AddCommand(pair.up, pair.up_handler);
}

// Estimates how much of the frame the button was held, from its state and marks: 1 held
// throughout, 0.5 pressed and still down, 0.25 tapped and let go, 0.75 let go and pressed again, 0
// otherwise.
float CL_ButtonFraction(InputButton* button)
{
    bool pressed = button->state & BUTTON_PRESSED;
    bool released = button->state & BUTTON_RELEASED;
    bool down = button->state & BUTTON_DOWN;
    float value = 0;
    if (!pressed && !released) value = down ? 1.0f : 0.0f;
    if (pressed && !released) value = down ? 0.5f : 0.0f;
    if (pressed && released) value = down ? 0.75f : 0.25f;
    // Drops both marks and keeps the down bit, so a button still held reads as 1 next frame.
    button->state &= BUTTON_DOWN;
    return value;
}

// Reads a variable by name at each call, so a change takes effect at once; the fallback serves
// when no such variable is registered.
static float VariableOr(const char* name, float fallback)
{
    const Cvar* variable = Cvar_Lookup(name);
    return variable ? variable->value : fallback;
}

// Applies the turning keys to the view angles, scaled by frame time: yaw from left/right, pitch
// from lookup/lookdown and, under klook, from forward/back. Positive pitch looks down.
void CL_TurnFromKeys()
{
    float speed = static_cast<float>(Host_FrameTime);
    if (in_speed.state & BUTTON_DOWN) speed *= cl_anglespeedkey.value;
    float* angles = client_level.viewangles;

    // While strafe is held, left and right are left unread here so that CL_MoveFromKeys can use
    // them as side movement.
    if (!(in_strafe.state & BUTTON_DOWN)) {
        angles[1] -= speed * cl_yawspeed.value * CL_ButtonFraction(&in_right);
        angles[1] += speed * cl_yawspeed.value * CL_ButtonFraction(&in_left);
        if (std::isfinite(angles[1])) {
            angles[1] = std::fmod(angles[1], 360.0f);
            // fmod keeps the sign, so -10 becomes 350. A tiny negative yaw plus 360 can round to
            // exactly 360, which the next line turns into 0 to keep the range below 360.
            if (angles[1] < 0) angles[1] += 360.0f;
            if (angles[1] >= 360.0f) angles[1] = 0;
        } else {
            angles[1] = 0;
        }
    }
    if (in_klook.state & BUTTON_DOWN) {
        View_StopPitchDrift();
        angles[0] -= speed * cl_pitchspeed.value * CL_ButtonFraction(&in_forward);
        angles[0] += speed * cl_pitchspeed.value * CL_ButtonFraction(&in_back);
    }

    float up = CL_ButtonFraction(&in_lookup);
    float down = CL_ButtonFraction(&in_lookdown);
    angles[0] -= speed * cl_pitchspeed.value * up;
    angles[0] += speed * cl_pitchspeed.value * down;
    if (up || down) View_StopPitchDrift();

    // As for the yaw: a speed past the float range times a fraction of 0 is NaN.
    if (std::isnan(angles[0])) angles[0] = 0;
    float lowest = VariableOr("cl_viewangles_down", 80);
    float highest = VariableOr("cl_viewangles_up", 70);
    // With the fallbacks, pitch stays between -70 (up) and 80 (down). The upper limit is stored as
    // a positive number, hence the negation.
    if (angles[0] > lowest) angles[0] = lowest;
    if (angles[0] < -highest) angles[0] = -highest;
    if (angles[2] > 50) angles[2] = 50;
    if (angles[2] < -50) angles[2] = -50;
}

// Fills the move from the keys after turning the view. Before sign-on is complete it returns
// without touching the move, so the caller must have initialised it.
void CL_MoveFromKeys(MoveCommand* move)
{
    if (client_session.signon != CL_SIGNONS) return;
    CL_TurnFromKeys();
    *move = MoveCommand{};

    if (in_strafe.state & BUTTON_DOWN) {
        move->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_right);
        move->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_left);
    }
    move->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_moveright);
    move->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_moveleft);
    move->upmove += cl_upspeed.value * CL_ButtonFraction(&in_moveup);
    move->upmove -= cl_upspeed.value * CL_ButtonFraction(&in_movedown);
    if (!(in_klook.state & BUTTON_DOWN)) {
        move->forwardmove += cl_forwardspeed.value * CL_ButtonFraction(&in_forward);
        move->forwardmove -= cl_backspeed.value * CL_ButtonFraction(&in_back);
    }
    // Scales the three speeds together: forward held at 200 with cl_movespeedkey 2 gives 400.
    if (in_speed.state & BUTTON_DOWN) {
        move->forwardmove *= cl_movespeedkey.value;
        move->sidemove *= cl_movespeedkey.value;
        move->upmove *= cl_movespeedkey.value;
    }
}

// Toward zero, held within the short the message carries, and NaN gives 0: a speed set past
// the short's range (cl_forwardspeed 40000) would otherwise wrap into a fast move the other way.
static int TruncateMove(float value)
{
    // Infinity also ends here, so it gives 0 and not the nearest limit.
    if (!std::isfinite(value)) return 0;
    if (value >= 32767.0f) return 32767;
    if (value <= -32768.0f) return -32768;
    return static_cast<int>(value);
}

// Stores the move as the level's last one, writes the message and sends it unreliably. A failed
// send closes the connection, so the caller must check the session state afterwards.
void CL_SendMove(MoveCommand* move)
{
    client_level.last_move = *move;

    unsigned char data[128];
    SizeBuf buffer{};
    buffer.data = data;
    buffer.maxsize = sizeof(data);

    Message_WriteByte(&buffer, clc_move);
    Message_WriteFloat(&buffer, static_cast<float>(client_level.message_time[0]));
    bool precise = VariableOr("impaim", 0) != 0;
    for (int i = 0; i < 3; ++i) {
        if (precise)
            Message_WriteFloat(&buffer, client_level.viewangles[i]);
        else
            Message_WriteAngle(&buffer, client_level.viewangles[i]);
    }
    Message_WriteShort(&buffer, TruncateMove(move->forwardmove));
    Message_WriteShort(&buffer, TruncateMove(move->sidemove));
    Message_WriteShort(&buffer, TruncateMove(move->upmove));

    int bits = 0;
    // The pressed mark counts as well as the down bit, so a tap shorter than a frame still reaches
    // the server. Clearing it keeps that tap from being sent twice.
    if (in_attack.state & (BUTTON_DOWN | BUTTON_PRESSED)) bits |= 1;
    in_attack.state &= ~BUTTON_PRESSED;
    if (in_jump.state & (BUTTON_DOWN | BUTTON_PRESSED)) bits |= 2;
    in_jump.state &= ~BUTTON_PRESSED;
    Message_WriteByte(&buffer, bits);
    Message_WriteByte(&buffer, in_impulse);
    in_impulse = 0;

    // Playback leaves after the marks and the impulse are consumed, so input from a demo does not
    // pile up for a later game.
    if (client_session.demoplayback) return;
    // Only the first two of a level are held back; the count stops after them, or a level
    // played for months would take it past the int range.
    if (client_level.moves_sent <= 2) ++client_level.moves_sent;
    // The count goes 1, 2, 3: the first two calls return here, and from the third on the message
    // is sent.
    if (client_level.moves_sent <= 2) return;
    if (NET_SendUnreliable(client_session.connection, &buffer) == -1) {
        Console_Printf("CL_SendMove: lost server connection\n");
        CL_CloseConnection();
    }
}

// The list is written out by hand: a button added to this file must be added here too, or its
// state survives the reset.
void CL_ResetButtonsForTests()
{
    for (InputButton* button :
         {&in_moveup, &in_movedown, &in_left, &in_right, &in_forward, &in_back, &in_lookup, &in_lookdown,
          &in_strafe, &in_moveleft, &in_moveright, &in_speed, &in_attack, &in_use, &in_jump, &in_klook,
          &in_button3, &in_button4, &in_button5, &in_button6, &in_button7, &in_button8})
        *button = InputButton{};
    in_impulse = 0;
}
