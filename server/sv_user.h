#pragma once
// Client input on the server: the players' messages and movement. SV_ProcessClients itself is
// declared in server/server.h; the client being handled is server_current_client, and its
// edict is the player being moved.
struct Edict;
struct MoveCommand;

// The string commands of one client that one frame runs.
constexpr int SV_MAX_COMMANDS_PER_FRAME = 64;

// Reads every pending message of the current client; false when the client is to be dropped.
bool SV_ReadClientMessage();
// The body of a move message (after its command byte) into the current client and player.
void SV_ReadMoveMessage(MoveCommand* move);
// True when a client may run this command line: its first word is one of the allowed names.
bool SV_ClientMayRun(const char* text);
// The current player's movement for this frame.
void SV_PlayerThink();

// The pitch the client's view drifts back to, from the floor ahead of a player on the ground.
void SV_UpdateIdealPitch(Edict* player);
