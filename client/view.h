#pragma once
// View calculation and colour shifts.
#include "core/mathlib.h"

void View_Init();
// Reads svc_damage: armour, blood and the source point, then the flash and the view kick.
void View_ParseDamage();
// Suspends the pitch drift (turning keys, mouse look).
void View_StopPitchDrift();
// The roll in degrees that sideways speed gives a view (the server's player movement uses it
// too).
float View_RollAngle(const Vec3 angles, const Vec3 velocity);
