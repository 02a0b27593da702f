#pragma once
// Client collision and chase view.
#include "core/cvar.h"
#include "core/mathlib.h"

extern Cvar chase_back;
extern Cvar chase_up;
extern Cvar chase_right;
extern Cvar chase_active;
extern Cvar firstperson;

// Registers the chase variables and `toggleviewmode`.
void Chase_Register();

// A point trace from start to end through the first hull of the client's world model only:
// the fraction of the way that is open (1 when nothing is hit or no world is loaded), with the
// end point and the normal of the surface hit.
float Chase_WorldTrace(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal);
// The client's trace through the world and its brush entities.
float Chase_TraceLine(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal);
// Moves the eye behind the view, kept out of the walls.
void Chase_PlaceCamera();
void Chase_ToggleViewMode_f();
