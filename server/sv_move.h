#pragma once
// Monster movement: steps checked against the floor, and the chase toward a goal.
#include "core/mathlib.h"

struct Edict;

// Yaw value standing for "no direction" in the chase.
inline constexpr float SV_NO_DIRECTION = -1;
// Row of the changeyaw builtin: a step turns the monster through the game's own builtin.
inline constexpr int SV_CHANGEYAW_BUILTIN = 49;

// True when the edict's box stands on solid ground at every corner (or at its centre).
bool SV_TestFloorUnder(Edict* ent);
// Tries the move (flying and swimming monsters follow their enemy's height); relinks when asked.
bool SV_TryMonsterStep(Edict* ent, const Vec3 move, bool relink);
// Turns toward `yaw` and steps `distance` that way; a monster that has not turned far enough
// yet keeps its place but still counts as having stepped.
bool SV_StepTowardYaw(Edict* ent, float yaw, float distance);
void SV_MarkPartialGround(Edict* ent);
// Chooses a new direction toward the enemy and steps; the monster keeps its old ideal yaw
// when every direction is blocked.
void SV_PickChaseDirection(Edict* actor, Edict* enemy, float distance);
// True when the goal's box comes within `distance` of the edict's box on every axis.
bool SV_WithinReach(Edict* ent, Edict* goal, float distance);
// The movetogoal builtin: self chases its goal entity by the builtin's first argument.
void SV_MoveToGoalBuiltin();
