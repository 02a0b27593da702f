#pragma once
// View calculation and colour shifts.
#include "core/cvar.h"
#include "core/mathlib.h"

extern Cvar v_centermove, v_centerspeed, v_iyaw_cycle, v_iroll_cycle, v_ipitch_cycle, v_iyaw_level, v_iroll_level,
    v_ipitch_level, v_idlescale, crosshair, cl_crossx, cl_crossy, gl_cshiftpercent, scr_ofsx, scr_ofsy, scr_ofsz,
    cl_rollspeed, cl_rollangle, cl_bob, cl_bobb2, cl_stepsound, cl_bobcycle, cl_bobup, v_kicktime, v_kickroll,
    v_kickpitch, v_gamma;

// The screen tint of the colour shifts: red, green, blue and alpha, each 0..1.
extern float View_Blend[4];

void View_Init();
// The eye for this frame, then the 3D view; nothing while the console fills the screen.
void View_Render();
// The eye's origin and angles (into the screen's view) and the held model, from the view entity.
void View_ComputeView();
// Reads svc_damage: armour, blood and the source point, then the flash and the view kick.
void View_ParseDamage();
// Starts the pitch drift toward the ideal pitch (`centerview`, looking released).
void View_StartPitchDrift();
// Suspends the pitch drift (turning keys, mouse look).
void View_StopPitchDrift();
// The roll in degrees that sideways speed gives a view (the server's player movement uses it
// too).
float View_RollAngle(const Vec3 angles, const Vec3 velocity);
// The contents shift for the contents of the eye's leaf.
void View_SetContentsTint(int contents);
void View_ComputeBlend();
// The powerup shift, the fading of the damage and bonus shifts and the blend; once a frame.
void View_UpdateShifts();
