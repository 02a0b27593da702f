#pragma once
// Client collision and chase view.
#include "core/mathlib.h"

void Chase_Register();

// A point trace from start to end through the first hull of the client's world model only:
// the fraction of the way that is open (1 when nothing is hit or no world is loaded), with the
// end point and the normal of the surface hit.
float Chase_WorldTrace(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal);
