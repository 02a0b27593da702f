/*
 * Works out where the eye stands and how it is turned, places the held weapon model and mixes the
 * screen tints. View_Render picks the intermission camera or View_ComputeView, both of which write
 * to SCR_View, and then has the scene drawn. View_ComputeView builds the view in layers whose
 * order matters: drift, bob, roll, kick, offsets, weapon, punch and step smoothing. Damage
 * messages leave their kick in variables here and their tint in client_level; later
 * View_ComputeView and View_UpdateShifts calls wear these down. View_UpdateShifts also decides
 * when View_Blend is mixed again.
 */
#include "client/view.h"

#include "client/chase.h"
#include "client/cl_fx.h"
#include "client/cl_hud.h"
#include "client/cl_main.h"
#include "client/cl_tent.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/message.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Seconds of full forward movement after which a stopped pitch drift starts again.
Cvar v_centermove = Cvar_Declare("v_centermove", "0.15");
// Serves twice in the pitch drift: as the starting speed and as the acceleration per second.
Cvar v_centerspeed = Cvar_Declare("v_centerspeed", "500");
// The three cycles multiply the time inside a sine, so they are radians per second: 2 repeats
// about every 3.14 seconds.
Cvar v_iyaw_cycle = Cvar_Declare("v_iyaw_cycle", "2");
Cvar v_iroll_cycle = Cvar_Declare("v_iroll_cycle", "0.5");
Cvar v_ipitch_cycle = Cvar_Declare("v_ipitch_cycle", "1");
Cvar v_iyaw_level = Cvar_Declare("v_iyaw_level", "0.3");
Cvar v_iroll_level = Cvar_Declare("v_iroll_level", "0.1");
Cvar v_ipitch_level = Cvar_Declare("v_ipitch_level", "0.3");
Cvar v_idlescale = Cvar_Declare("v_idlescale", "0");
Cvar crosshair = Cvar_Declare("crosshair", "0", CVAR_MASK_ARCHIVE);
Cvar cl_crossx = Cvar_Declare("cl_crossx", "0");
Cvar cl_crossy = Cvar_Declare("cl_crossy", "0");
Cvar gl_cshiftpercent = Cvar_Declare("gl_cshiftpercent", "100");
Cvar scr_ofsx = Cvar_Declare("scr_ofsx", "0");
Cvar scr_ofsy = Cvar_Declare("scr_ofsy", "0");
Cvar scr_ofsz = Cvar_Declare("scr_ofsz", "0");
Cvar cl_rollspeed = Cvar_Declare("cl_rollspeed", "200");
Cvar cl_rollangle = Cvar_Declare("cl_rollangle", "2.0");
Cvar cl_bob = Cvar_Declare("cl_bob", "0.02");
// A mode number: 0 turns the weapon sway off, 2 also moves scr_ofsy, 3 makes the view follow the
// weapon's yaw and roll, and 4 takes yaw and roll from the entity.
Cvar cl_bobb2 = Cvar_Declare("cl_bobb2", "2", CVAR_MASK_ARCHIVE);
Cvar cl_stepsound = Cvar_Declare("cl_stepsound", "0");
Cvar cl_bobcycle = Cvar_Declare("cl_bobcycle", "0.6");
// The share of a bob period spent on the first half of the sine wave.
Cvar cl_bobup = Cvar_Declare("cl_bobup", "0.5");
Cvar v_kicktime = Cvar_Declare("v_kicktime", "0.5");
Cvar v_kickroll = Cvar_Declare("v_kickroll", "0.6");
Cvar v_kickpitch = Cvar_Declare("v_kickpitch", "0.6");
Cvar v_gamma = Cvar_Declare("v_gamma", "1", CVAR_MASK_ARCHIVE);

// Red, green, blue and alpha, with colour 255 scaled to 1.
float View_Blend[4];

namespace {

Cvar* const view_variables[] = {
    &v_centermove, &v_centerspeed, &v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level, &v_iroll_level,
    &v_ipitch_level, &v_idlescale, &crosshair, &cl_crossx, &cl_crossy, &gl_cshiftpercent, &scr_ofsx, &scr_ofsy,
    &scr_ofsz, &cl_rollspeed, &cl_rollangle, &cl_bob, &cl_bobb2, &cl_stepsound, &cl_bobcycle, &cl_bobup,
    &v_kicktime, &v_kickroll, &v_kickpitch, &v_gamma,
};
// Adding or removing a variable in the list means changing this count as well.
static_assert(sizeof(view_variables) / sizeof(view_variables[0]) == 27);

constexpr int PITCH = 0, YAW = 1, ROLL = 2;

// Not constant like the others, because v_cshift overwrites it. Its percent of 0 means no tint
// until then.
ColorShift empty_shift = {130, 80, 50, 0};
const ColorShift water_shift = {130, 80, 50, 64};
const ColorShift slime_shift = {0, 25, 5, 150};
const ColorShift lava_shift = {255, 80, 0, 150};

// Set by View_ParseDamage, applied and counted down by View_ComputeView.
float kick_time, kick_roll, kick_pitch;
// The eye height the step smoothing has reached; kept across frames and levels.
float smoothed_height;
// Starts at 0, so the first View_UpdateShifts with a gamma other than 0 counts as a change and
// mixes the blend.
float last_gamma;

// Indexed by stat number, so the order must match the stats. There are 15 names, which is why Bob
// accepts only numbers below 15.
const char* const stat_names[] = {"health",  "frags",  "weapon",       "ammo",          "armor",
                                  "weapon frame", "shells", "nails", "rockets",       "cells",
                                  "activeweapon", "totalsecrets", "totalmonsters", "secrets", "monsters"};

float FrameTime() { return static_cast<float>(Host_FrameTime); }

ClientEntity* ViewEntity()
{
    int n = client_level.viewentity;
    // A number out of range falls back to entity 0, so callers can use the pointer without a
    // check.
    if (n < 0 || n >= CL_MAX_ENTITIES) n = 0;
    return &client_entities[n];
}

// Returns the vertical bob, from -7 to 4, and on the way shows the speed text when mod_showspeed
// asks for it. That part comes before the early return, so it works with the bob turned off.
float Bob()
{
    const float* v = client_level.velocity;
    if (mod_showspeed.value) {
        char text[64];
        snprintf(text, sizeof(text), "speed: %5.1f\n", std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        Hud_AddOneShotText(50, 50, 0, 1, text);
        if (mod_showspeed.value > 1 && mod_showspeed.value < 15) {
            int k = static_cast<int>(mod_showspeed.value);
            snprintf(text, sizeof(text), "%s %d\n", stat_names[k], client_level.stats[k]);
            Hud_AddOneShotText(50, 58, 0, 1, text);
        }
    }
    // A period of 0 or less (a server can set any value) is no bob, never a division by zero.
    if (!cl_bob.value || !(cl_bobcycle.value > 0)) return 0;
    double time = client_level.time;
    // The clock and the period come from the server: the whole periods are taken off in a
    // double, which holds every quotient an int could and stays defined past them.
    double cycle = time - std::trunc(time / cl_bobcycle.value) * static_cast<double>(cl_bobcycle.value);
    // Now a fraction of the period. The part below cl_bobup is stretched over the first half of a
    // sine and the rest over the second half: with cl_bobup at 0.5, a fraction of 0.25 becomes a
    // quarter turn, the top of the wave.
    cycle /= cl_bobcycle.value;
    if (cycle < cl_bobup.value)
        cycle = M_PI * cycle / cl_bobup.value;
    else
        cycle = M_PI + M_PI * (cycle - cl_bobup.value) / (1.0 - cl_bobup.value);
    // Only horizontal speed counts, so falling straight down gives no bob.
    float b = std::sqrt(v[0] * v[0] + v[1] * v[1]) * cl_bob.value;
    // At speed 320 and the default cl_bob, b is 6.4. The bob then swings between -2.56 and 6.4
    // before the upper limit cuts it to 4.
    float bob = static_cast<float>(0.3 * b + 0.7 * b * std::sin(cycle));
    // Written as a negated comparison so that a NaN also ends up at -7.
    if (!(bob > -7)) bob = -7;
    if (bob > 4) bob = 4;
    return bob;
}

// Turns the view back towards cl.idealpitch with growing speed. It must run before
// View_ComputeView copies the view angles, or the change would show a frame late.
void DriftPitch()
{
    ClientLevel& cl = client_level;
    if (Host_NoclipAngleHack || !cl.onground || client_session.demoplayback) {
        cl.driftmove = 0;
        cl.pitchvel = 0;
        return;
    }
    if (cl.nodrift) {
        // While drifting is stopped, only unbroken movement at full forward speed adds up;
        // anything slower starts the count again.
        if (std::fabs(cl.last_move.forwardmove) < cl_forwardspeed.value)
            cl.driftmove = 0;
        else
            cl.driftmove += FrameTime();
        if (cl.driftmove > v_centermove.value) View_StartPitchDrift();
        return;
    }
    float delta = cl.idealpitch - cl.viewangles[PITCH];
    if (!delta) {
        cl.pitchvel = 0;
        return;
    }
    // The step uses the speed from before this frame's acceleration.
    float move = FrameTime() * cl.pitchvel;
    cl.pitchvel += FrameTime() * v_centerspeed.value;
    if (delta > 0) {
        // Stops exactly on the target instead of passing it: at speed 500 and a frame of 0.01
        // seconds the step is 5 degrees, cut to 3 if only 3 remain.
        if (move > delta) {
            cl.pitchvel = 0;
            move = delta;
        }
        cl.viewangles[PITCH] += move;
    } else {
        if (move > -delta) {
            cl.pitchvel = 0;
            move = -delta;
        }
        cl.viewangles[PITCH] -= move;
    }
}

// The idle sway of one axis at the client time, at a scale.
float Sway(const Cvar& cycle, const Cvar& level, float scale)
{
    return scale * std::sin(static_cast<float>(client_level.time) * cycle.value) * level.value;
}

void AddIdle(float* angles, float scale)
{
    angles[ROLL] += Sway(v_iroll_cycle, v_iroll_level, scale);
    angles[PITCH] += Sway(v_ipitch_cycle, v_ipitch_level, scale);
    angles[YAW] += Sway(v_iyaw_cycle, v_iyaw_level, scale);
}

void IntermissionView()
{
    ClientEntity* e = ViewEntity();
    memcpy(SCR_View.vieworg, e->origin, sizeof(Vec3));
    memcpy(SCR_View.viewangles, e->angles, sizeof(Vec3));
    // Without a model the held weapon disappears during the intermission.
    client_level.viewent.model = nullptr;
    // The scale is fixed at 1, so the camera sways here even when v_idlescale is 0.
    AddIdle(SCR_View.viewangles, 1);
}

void SetShift(ColorShift& shift, int r, int g, int b, int percent)
{
    shift.red = r;
    shift.green = g;
    shift.blue = b;
    shift.percent = percent;
}

void CShift_f()
{
    // Changes only the stored tint. It reaches the screen when View_SetContentsTint next copies
    // it.
    empty_shift.red = Math_FloatToInt(COM_ParseFloat(Cmd_Argument(1)));
    empty_shift.green = Math_FloatToInt(COM_ParseFloat(Cmd_Argument(2)));
    empty_shift.blue = Math_FloatToInt(COM_ParseFloat(Cmd_Argument(3)));
    empty_shift.percent = Math_FloatToInt(COM_ParseFloat(Cmd_Argument(4)));
}

// View_UpdateShifts takes off 100 a second, so this flash of 50 lasts about half a second.
void BonusFlash_f() { SetShift(client_level.cshifts[CSHIFT_BONUS], 215, 186, 69, 50); }

void CenterView_f() { View_StartPitchDrift(); }

}  // namespace

void View_Init()
{
    Cmd_AddCommand("v_cshift", CShift_f);
    Cmd_AddCommand("bf", BonusFlash_f);
    Cmd_AddCommand("centerview", CenterView_f);
    for (Cvar* variable : view_variables) Cvar_RegisterVariable(variable);
}

float View_RollAngle(const Vec3 angles, const Vec3 velocity)
{
    float right[3], forward[3];
    Math_AnglesToVectors(angles, forward, right, nullptr);
    float side = Math_DotProduct(velocity, right);
    float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    float value = cl_rollangle.value;
    // The roll grows with sideways speed and then stays level: by default a speed of 100 gives 1
    // degree, and 200 or more gives 2. A cl_rollspeed of 0 never reaches the division, because
    // side is not negative here.
    if (side < cl_rollspeed.value)
        side = side * value / cl_rollspeed.value;
    else
        side = value;
    return side * sign;
}

void View_StartPitchDrift()
{
    ClientLevel& cl = client_level;
    // A drift stopped at this same client time is not restarted, so a stop wins over a start
    // within one frame.
    if (cl.laststop == cl.time) return;
    // A drift already under way keeps the speed it has built up.
    if (cl.nodrift || !cl.pitchvel) {
        cl.pitchvel = v_centerspeed.value;
        cl.nodrift = 0;
        cl.driftmove = 0;
    }
}

void View_StopPitchDrift()
{
    client_level.laststop = client_level.time;
    // Stays set until View_StartPitchDrift clears it, either on command or after enough forward
    // movement in DriftPitch.
    client_level.nodrift = 1;
    client_level.pitchvel = 0;
}

void View_ParseDamage()
{
    // The payload is always read so that the message stays in step; a cut one changes nothing.
    int armor = Message_ReadByte();
    int blood = Message_ReadByte();
    float from[3];
    for (float& c : from) c = Message_ReadCoord();
    if (Message_BadRead) return;

    // The average of both amounts, but at least 10, so a light hit still shows. Armor 10 and blood
    // 20 give 15, which adds 45 to the tint below.
    float count = blood * 0.5f + armor * 0.5f;
    if (count < 10) count = 10;
    // Read by StatusBar_DrawFace to show the pain face.
    client_level.face_anim_time = static_cast<float>(client_level.time + 0.2);

    ColorShift& damage = client_level.cshifts[CSHIFT_DAMAGE];
    // Adds to what is left of earlier hits, so quick hits build up to the limit of 150. The calls
    // below change only the colour and pass the percent through.
    damage.percent += static_cast<int>(3 * count);
    if (damage.percent < 0) damage.percent = 0;
    if (damage.percent > 150) damage.percent = 150;
    if (armor > blood)
        SetShift(damage, 200, 100, 100, damage.percent);
    else if (armor)
        SetShift(damage, 220, 50, 50, damage.percent);
    else
        SetShift(damage, 255, 0, 0, damage.percent);

    // A source at the eye's own origin has no direction: it kicks nowhere.
    ClientEntity* e = ViewEntity();
    for (int i = 0; i < 3; ++i) from[i] -= e->origin[i];
    Math_NormalizeVector(from);
    float forward[3], right[3];
    Math_AnglesToVectors(e->angles, forward, right, nullptr);
    // The kick depends on where the damage came from: a count of 15 from exactly the right rolls
    // the view by 9 at the default 0.6, and one from straight ahead only pitches it.
    kick_roll = count * Math_DotProduct(from, right) * v_kickroll.value;
    kick_pitch = count * Math_DotProduct(from, forward) * v_kickpitch.value;
    kick_time = v_kicktime.value;
}

void View_SetContentsTint(int contents)
{
    ColorShift& shift = client_level.cshifts[CSHIFT_CONTENTS];
    switch (contents) {
    case -1: case -2: shift = empty_shift; break;
    case -4: shift = slime_shift; break;
    case -5: shift = lava_shift; break;
    // Every other contents value, not just one number, gets the water tint.
    default: shift = water_shift; break;
    }
}

void View_ComputeBlend()
{
    float r = 0, g = 0, b = 0, a = 0;
    for (int i = 0; i < 4 && gl_cshiftpercent.value; ++i) {
        const ColorShift& shift = client_level.cshifts[i];
        // Despite its name, percent is measured against 255: a shift of 51 at the default setting
        // has an alpha of 0.2.
        float a2 = shift.percent * gl_cshiftpercent.value / 100.0f / 255.0f;
        if (!a2) continue;
        // Each shift covers part of what still shows through: 0.2 on top of 0.2 gives 0.36, not
        // 0.4. The later colour then weighs 0.2 / 0.36, about 0.56, in the mix.
        a = a + a2 * (1 - a);
        // A negative percent (v_cshift takes any number) can cancel the shifts before it
        // exactly: with no alpha left there is nothing to weigh the colour by.
        if (!a) continue;
        a2 = a2 / a;
        r = r * (1 - a2) + shift.red * a2;
        g = g * (1 - a2) + shift.green * a2;
        b = b * (1 - a2) + shift.blue * a2;
    }
    // The negated test also turns a NaN into 0.
    if (!(a > 0)) a = 0;
    if (a > 1) a = 1;
    View_Blend[0] = r / 255.0f;
    View_Blend[1] = g / 255.0f;
    View_Blend[2] = b / 255.0f;
    View_Blend[3] = a;
}

void View_UpdateShifts()
{
    ColorShift& powerup = client_level.cshifts[CSHIFT_POWERUP];
    int items = client_level.items;
    // The first matching bit wins, so only one powerup colour shows at a time. The order is bits
    // 22, 21, 19 and 20.
    if (items & 0x400000)
        SetShift(powerup, 0, 0, 255, 30);
    else if (items & 0x200000)
        SetShift(powerup, 0, 255, 0, 20);
    else if (items & 0x80000)
        SetShift(powerup, 100, 100, 100, 100);
    else if (items & 0x100000)
        SetShift(powerup, 255, 255, 0, 30);
    else
        powerup.percent = 0;

    // Compares with the copies from the last call, before the fading below. A fade step therefore
    // counts as a change on the next call, which keeps the blend moving until the flash is gone.
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        ColorShift& now = client_level.cshifts[i];
        ColorShift& before = client_level.prev_cshifts[i];
        if (memcmp(&now, &before, sizeof(ColorShift))) {
            changed = true;
            before = now;
        }
    }

    // The faded percent is what is truncated, not the frame's step: above 150 (100) frames a
    // second the step is below one, and a truncated step would leave the flash on for good.
    // The frame time is host_framerate whenever that is set, and a server can stuff any value:
    // the result saturates at the int range before the floor of 0.
    ColorShift& damage = client_level.cshifts[CSHIFT_DAMAGE];
    damage.percent = Math_FloatToInt(static_cast<float>(damage.percent) - FrameTime() * 150);
    if (damage.percent < 0) damage.percent = 0;
    ColorShift& bonus = client_level.cshifts[CSHIFT_BONUS];
    bonus.percent = Math_FloatToInt(static_cast<float>(bonus.percent) - FrameTime() * 100);
    if (bonus.percent < 0) bonus.percent = 0;

    if (v_gamma.value != last_gamma) {
        last_gamma = v_gamma.value;
        SCR_RecalculateView = 1;
        changed = true;
    }
    if (changed) View_ComputeBlend();
}

void View_ComputeView()
{
    ClientLevel& cl = client_level;
    // Comes first because it alters cl.viewangles, which everything below copies.
    DriftPitch();

    ClientEntity* e = ViewEntity();
    e->angles[YAW] = cl.viewangles[YAW];
    // The entity stores its pitch with the opposite sign to the view, so conversions between the
    // two negate it.
    e->angles[PITCH] = -cl.viewangles[PITCH];

    float bob = Bob();

    float* org = SCR_View.vieworg;
    float* ang = SCR_View.viewangles;
    memcpy(org, e->origin, sizeof(Vec3));
    org[2] += cl.viewheight + bob;
    // Keeps an eye at whole coordinates from lying exactly on a surface at whole coordinates.
    for (int i = 0; i < 3; ++i) org[i] += 1.0f / 32;
    memcpy(ang, cl.viewangles, sizeof(Vec3));

    ang[ROLL] += View_RollAngle(e->angles, cl.velocity);
    if (kick_time > 0 && v_kicktime.value > 0) {
        // A kick never outlasts the kick length set now: one begun under a length too long for
        // the frame time to wear down (or an infinite one) would otherwise stay for good once
        // the length is set back, at many times its strength.
        if (kick_time > v_kicktime.value) kick_time = v_kicktime.value;
        // Fades the kick in a straight line: with 0.25 of 0.5 seconds left, half of it is applied.
        const float weight = kick_time < v_kicktime.value ? kick_time / v_kicktime.value : 1;
        ang[ROLL] += weight * kick_roll;
        ang[PITCH] += weight * kick_pitch;
        kick_time -= FrameTime();
    }
    // Assigned, not added, so a dead player's view lies at 80 degrees whatever roll and kick came
    // before.
    if (cl.stats[STAT_HEALTH] <= 0) ang[ROLL] = 80;

    AddIdle(ang, v_idlescale.value);

    float forward[3], right[3], up[3];
    // Negating the pitch again gives back the player's own view direction, so the offsets follow
    // where the player looks, without kick or idle sway.
    Vec3 frame = {-e->angles[PITCH], e->angles[YAW], e->angles[ROLL]};
    Math_AnglesToVectors(frame, forward, right, up);
    const float ofsx = Math_FiniteDistance(scr_ofsx.value), ofsy = Math_FiniteDistance(scr_ofsy.value),
                ofsz = Math_FiniteDistance(scr_ofsz.value);
    for (int i = 0; i < 3; ++i) org[i] += ofsx * forward[i] + ofsy * right[i] + ofsz * up[i];

    // The eye stays near the entity whatever the offsets ask.
    for (int i = 0; i < 2; ++i) {
        if (org[i] < e->origin[i] - 14) org[i] = e->origin[i] - 14;
        if (org[i] > e->origin[i] + 14) org[i] = e->origin[i] + 14;
    }
    if (org[2] < e->origin[2] - 22) org[2] = e->origin[2] - 22;
    if (org[2] > e->origin[2] + 30) org[2] = e->origin[2] + 30;

    ClientEntity& view = cl.viewent;
    memcpy(view.angles, cl.viewangles, sizeof(Vec3));
    // Takes yaw and pitch from the eye after the kick, so the weapon moves with it. The punch
    // angle is added to the eye only later and does not reach the weapon.
    view.angles[YAW] = ang[YAW];
    view.angles[PITCH] = -ang[PITCH];
    AddIdle(view.angles, -v_idlescale.value);
    // Starts from the entity and not from the eye, so the scr_ofs offsets shift the eye relative
    // to the weapon.
    memcpy(view.origin, e->origin, sizeof(Vec3));
    view.origin[2] += cl.viewheight;
    for (int i = 0; i < 3; ++i) view.origin[i] += 0.4f * bob * forward[i];
    view.origin[2] += bob;

    if (cl_bob.value && cl_bobb2.value) {
        // The phase moves by a fixed amount on each call, so the sine below repeats after 160
        // calls.
        cl.sway_phase += 0.0125f;
        float s = std::sin(cl.sway_phase * static_cast<float>(M_PI));
        view.angles[ROLL] += 2.5f * s * bob * cl.sway_scale;
        view.angles[YAW] += std::cos(cl.sway_phase) * 5 * s * cl.sway_scale;
        view.angles[PITCH] -= 0.5f * std::sin(cl.sway_phase) * s * cl.sway_scale;
        // Moving fades the sway out and standing still brings it back, each over about 100 calls.
        if (bob) {
            if (cl.sway_scale > 0) cl.sway_scale -= 0.01f;
            // Mode 2 writes to the variable itself: scr_ofsy creeps to about -1 while moving and
            // back towards 0 at rest. The eye offset picks it up on the next call.
            if (cl_bobb2.value == 2 && scr_ofsy.value > -1) scr_ofsy.value -= 0.01f;
        } else {
            if (cl.sway_scale < 1) cl.sway_scale += 0.01f;
            if (cl_bobb2.value == 2 && scr_ofsy.value < 0) scr_ofsy.value *= 0.99f;
        }
    }
    // Must follow the sway, because mode 3 copies the finished weapon angles to the eye.
    if (cl_bobb2.value == 3) {
        ang[YAW] = view.angles[YAW];
        ang[ROLL] = view.angles[ROLL];
    } else if (cl_bobb2.value == 4) {
        ang[YAW] = e->angles[YAW];
        ang[ROLL] = e->angles[ROLL];
    }

    // The held model's number is a stat the server may set to anything.
    int weapon = cl.stats[STAT_WEAPON];
    view.model = weapon >= 0 && weapon < CL_MAX_MODELS ? cl.model_precache[weapon] : nullptr;
    view.frame = cl.stats[STAT_WEAPONFRAME];
    view.colormap = client_colormap;

    for (int i = 0; i < 3; ++i) ang[i] += cl.punchangle[i];

    float z = e->origin[2];
    // Smooths only climbing on the ground. The smoothed height follows at 80 units a second, and
    // eye and weapon are lowered by what it still lacks.
    if (cl.onground && z > smoothed_height) {
        double elapsed = cl.time - cl.oldtime;
        if (elapsed < 0) elapsed = 0;
        smoothed_height += static_cast<float>(elapsed * 80);
        if (smoothed_height > z) smoothed_height = z;
        // The lag is held to 12 units: after a step of 18 in a frame of 0.01 seconds, the 17.2
        // still missing is cut to 12, which then takes 0.15 seconds to close.
        if (z - smoothed_height > 12) {
            smoothed_height = z - 12;
            if (cl_stepsound.value) {
                // The random part runs from 0 to 17, so the volume lies between 1/25 and 1/8.
                float volume = 1.0f / (8 + (Platform_Random() & 0x7fff) * 17 / 32767.0f);
                cl_fx.StartSound("demon/dland2.wav", CL_TempEntitySound("demon/dland2.wav"), -1, 0, e->origin,
                                 volume, 1);
            }
        }
        org[2] += smoothed_height - z;
        view.origin[2] += smoothed_height - z;
    } else {
        // In the air or going down the height follows at once, so the next climb starts from the
        // right place.
        smoothed_height = z;
    }

    // Left until last, when the eye position and angles are complete.
    if (chase_active.value) Chase_PlaceCamera();
}

void View_Render()
{
    if (SCR_ConsoleForcedUp) return;
    if (client_level.intermission)
        IntermissionView();
    else if (!client_level.paused)
        View_ComputeView();
    R_RenderView();
}
