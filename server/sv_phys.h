#pragma once
// The physics frame: the game program's frame functions, the movetype dispatch for ordinary
// entities and players, pushers, tossed and flying objects, step movers and the engine's
// following, attraction and wall-walking movetypes. SV_Physics itself is declared in
// server/server.h. The movetype and flag constants live in server/world.h.
#include "core/mathlib.h"

struct Edict;
struct TraceResult;

// One player's frame; nothing when client slot n - 1 is not active.
void SV_Physics_client(Edict* ent, int n);

// Runs the edict's think function when it is due; false when the think freed the edict.
bool SV_RunDueThink(Edict* ent);
// Zeroes non-finite velocity and origin components, then clamps the speed to sv_maxvelocity.
void SV_LimitVelocity(Edict* ent);
void SV_ApplyGravity(Edict* ent);
// Both touch functions, self and other restored afterwards; the local impact effects.
void SV_TouchPair(Edict* ent, Edict* other);
// Moves the edict by `move` as far as it goes, relinks it with its triggers and touches what
// it hit.
TraceResult SV_PushEntityBy(Edict* ent, const Vec3 move);

// Movetypes.
void SV_RunPusher(Edict* pusher);                       // 7
void SV_MovePusher(Edict* pusher, float movetime);
void SV_RotatePusher(Edict* pusher, float movetime);
void SV_RunNoclip(Edict* ent);                          // 8
void SV_RunTossed(Edict* ent);                          // 5, 6, 9, 10, 11
void SV_RunStepper(Edict* ent);                         // 4
void SV_UpdateWaterTransition(Edict* ent);
void SV_FollowRotating(Edict* ent);                     // 12
void SV_FollowFixed(Edict* ent);                        // 15
void SV_PullTowardPoint(Edict* ent);                    // 13, 16
void SV_PullTowardAiment(Edict* ent);                   // 14
void SV_ProbeWallWalk(Edict* player);                   // 16

// A word read at a fixed place of the field block (110 auto-vanish, 111 attraction
// strength): 0 when the program's field block does not reach it.
float SV_FixedFieldWord(const Edict* ent, int word);
float SV_MagnetFactor(const Edict* ent);
