#pragma once
// World collision: linking edicts into the area tree.
struct Edict;

// Links the edict by its absolute box; with touch_triggers the trigger touches run.
void SV_LinkEdict(Edict* e, bool touch_triggers);
// Takes the edict out of the area tree (nothing when it is not linked).
void SV_UnlinkEdict(Edict* e);
