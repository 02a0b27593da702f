#include "server/server.h"

ServerSession server_session;
ServerLevel server_level;

// not built yet: reads the frags field of the player's edict.
int SV_ClientFrags(const ClientSlot*) { return 0; }

// not built yet
int SV_ModelIndex(const char* name)
{
    (void)name;
    return 0;
}
// not built yet: needs the edicts and the game program's `targetname` field.
void SV_TriggerTargets(const char*) {}
// not built yet: needs the edicts and the game program's `targetname` field.
void SV_ListTargets() {}
ClientSlot* server_current_client;

// not built yet
void SV_InitServer() {}
void SV_ResetDatagram() {}
void Host_CheckForNewClients() {}
void SV_ProcessClients() {}
void SV_Physics() {}
void SV_FlushClientMessages() {}
