// What the connection layer reads of the server: the level, the client slots and the players.
#include "net/net.h"
#include "server/server.h"
#include "server/sv_main.h"

namespace {

// Adapts the server's globals to a table of plain functions that SV_RegisterNetHooks hands to the
// connection layer; each call reads the live state, and nothing is cached here.
bool LevelActive() { return server_level.active != 0; }
const char* LevelName() { return server_level.name; }
int MaxClients() { return server_session.maxclients; }
int MaxClientsLimit() { return server_session.maxclientslimit; }
void SetMaxClients(int count) { server_session.maxclients = count; }
// Zero while the client array is null, so a loop bounded by this count never indexes it.
int SlotCount() { return server_session.clients ? server_session.maxclients : 0; }

bsocket* SlotConnection(int slot)
{
    // The slot is not range-checked: callers must keep it from 0 to SlotCount() - 1.
    const ClientSlot& client = server_session.clients[slot];
    return client.active ? client.netconnection : nullptr;
}

void SlotPlayer(int slot, NetPlayerInfo* out)
{
    const ClientSlot* client = &server_session.clients[slot];
    *out = NetPlayerInfo{client->name, client->colors, SV_ListedFrags(client)};
}

// Filled by position, so the order must follow the fields of NetServerHooks.
constexpr NetServerHooks server_hooks = {LevelActive, LevelName,  MaxClients,     MaxClientsLimit,
                                         SetMaxClients, SlotCount, SlotConnection, SlotPlayer};

}  // namespace

void SV_RegisterNetHooks() { NET_SetServerHooks(&server_hooks); }
