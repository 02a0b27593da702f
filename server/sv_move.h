#pragma once
// Monster movement: steps checked against the floor, and the chase toward a goal.
#include "core/mathlib.h"

struct Edict;

// True when the edict's box stands on solid ground at every corner (or at its centre).
bool SV_TestFloorUnder(Edict* ent);
// Tries the move (flying and swimming monsters follow their enemy's height); relinks when asked.
bool SV_TryMonsterStep(Edict* ent, const Vec3 move, bool relink);
// The movetogoal builtin: self chases its goal entity by the builtin's first argument.
void SV_MoveToGoalBuiltin();
