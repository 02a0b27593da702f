#include "server/server.h"

// not built yet: the player's status block of the per-frame messages.
void SV_WriteClientStatus(Edict*, SizeBuf*) {}
