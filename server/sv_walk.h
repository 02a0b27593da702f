#pragma once
// Sliding, stepping and walking moves, the rescue of players stuck in solid and the water
// level test. The results are bit sets: 1 a floor, 2 a wall or step, 3 stopped dead, 7 stuck
// in a crease.
#include "core/mathlib.h"

struct Edict;
struct TraceResult;

// out = in deflected off the plane; 1 when the normal's z is above 0, 2 when it is 0.
int SV_DeflectVelocity(const Vec3 in, const Vec3 normal, float* out, float overbounce);
// Slides the edict along its velocity for `time` seconds against up to 20 planes; the last
// wall trace goes to steptrace when it is given.
int SV_FlyMove(Edict* ent, float time, TraceResult* steptrace);
// The walking move of movetypes 3 and 16, climbing steps of sv_stepsize.
void SV_StepWalkMove(Edict* ent);
void SV_FreeStuckPlayer(Edict* ent);
// Sets waterlevel and watertype; true when the level is above 1.
bool SV_UpdateWaterLevel(Edict* ent);
void SV_ScrapeWall(Edict* ent, const TraceResult* trace);
int SV_JiggleFree(Edict* ent, const Vec3 oldvel);
