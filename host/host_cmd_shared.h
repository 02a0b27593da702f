#pragma once
// What the host's command files share; not for other modules.
#include "server/progs/progs.h"
#include "server/server.h"

// True when the running command came from the local console (or a script), not from a client.
bool Host_FromConsole();
// The player edict of the client whose string command is running (null when none).
Edict* Host_CurrentPlayer();
bool Host_InDeathmatch();
// The value of the slot's name as a game-program string, over the whole name buffer so that a
// later, longer name stays readable through the same value. The player's netname is reused when
// it already is that value: a fresh region at every rename would use up the string space.
string_t Host_SlotNameString(ClientSlot* client);
