#pragma once
// Client input on the server: the players' messages and movement.
struct Edict;

// The pitch the client's view drifts back to, from the floor ahead of a player on the ground.
void SV_UpdateIdealPitch(Edict* player);
