/*
 * Queues printed text and console commands in the clients' reliable message buffers, removes
 * players, and tears down the server or a level's memory. The print helpers format their text on
 * the stack and append it to the slot in server_current_client, except the broadcast, which walks
 * the slots. Removal takes its slot from that same global, so callers set it first. Shutdown
 * flushes the buffers, announces the disconnect, removes the active slots one by one, then wipes
 * the level and slot records.
 */
#include "server/sv_host.h"

#include "client/cl_main.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/message.h"
#include "core/protocol.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/wad.h"
#include "net/net.h"
#include "server/progs/pr_cmds.h"
#include "server/progs/progs.h"
#include "server/server.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Messages to clients

static void AppendToClient(ClientSlot* client, int kind, const char* text)
{
    Message_WriteByte(&client->message, kind);
    Message_WriteString(&client->message, text);
}

// A macro because va_start has to run in the variadic function itself, whose last named parameter
// must be called format. It declares the buffer in the caller's scope; longer text is cut to 1023
// characters plus the zero.
#define HOST_FORMAT(text)                                   \
    char text[1024];                                        \
    do {                                                    \
        va_list args;                                       \
        va_start(args, format);                             \
        vsnprintf(text, sizeof(text), format, args);        \
        va_end(args);                                       \
    } while (0)


// Lets optional text fill a listener's buffer no further than half, keeping the rest for other
// messages. With a maxsize of 64000 and 31990 bytes queued, 10 more bytes fit and 11 do not.
bool Host_RelayFits(const ClientSlot& listener, size_t length)
{
    return static_cast<size_t>(listener.message.cursize) + length <= static_cast<size_t>(listener.message.maxsize) / 2;
}

void Host_ClientPrint(const char* format, ...)
{
    HOST_FORMAT(text);
    if (server_current_client) AppendToClient(server_current_client, svc_print, text);
}

// A listener whose buffer is too full misses this text, while the others still get it.
void Host_BroadcastPrint(const char* format, ...)
{
    HOST_FORMAT(text);
    for (int i = 0; i < server_session.maxclients && server_session.clients; ++i) {
        ClientSlot* client = &server_session.clients[i];
        // The kind byte, the text, the terminator.
        if (client->active && client->spawned && Host_RelayFits(*client, strlen(text) + 2))
            AppendToClient(client, svc_print, text);
    }
}

void Host_StuffClientText(const char* format, ...)
{
    HOST_FORMAT(text);
    if (server_current_client) AppendToClient(server_current_client, svc_stufftext, text);
}

void Host_ClientRexec(const char* format, ...)
{
    HOST_FORMAT(text);
    if (server_current_client) AppendToClient(server_current_client, svc_rexec, text);
}

// ---------------------------------------------------------------------------------------------
// Server and client teardown

void Host_ShutdownServer(bool crash)
{
    if (!server_level.active) return;
    // Cleared before anything else, so a nested call returns at once and the removals below do not
    // run the program's ClientDisconnect.
    server_level.active = 0;
    if (client_session.state == CL_STATE_CONNECTED) CL_CloseConnection();

    // Give every client's pending reliable data up to three seconds to leave.
    double start = NET_Now();
    int pending;
    do {
        pending = 0;
        for (int i = 0; i < server_session.maxclients; ++i) {
            ClientSlot* client = &server_session.clients[i];
            if (!client->active || !client->message.cursize) continue;
            if (NET_CanSendReliable(client->netconnection)) {
                NET_SendMessage(client->netconnection, &client->message);
                SZ_Reset(&client->message);
            } else {
                // Not ready to send: the connection is polled and the slot counted, which brings
                // the loop round again.
                NET_GetMessage(client->netconnection);
                ++pending;
            }
        }
        // Tested after a whole pass, so every waiting client gets at least one try even when time
        // is short.
        if (NET_Now() - start > 3.0) break;
    } while (pending);

    unsigned char byte = svc_disconnect;
    // A buffer that is already full: its one byte is the disconnect message, held on the stack
    // apart from the slots' own buffers.
    SizeBuf message = {0, 0, &byte, 1, 1};
    int missed = NET_SendToAll(&message, 5.0);
    if (missed) Console_Printf("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", static_cast<unsigned>(missed));

    for (int i = 0; i < server_session.maxclients; ++i) {
        // Host_RemoveClient has no slot parameter and works on this global.
        server_current_client = &server_session.clients[i];
        if (server_current_client->active) Host_RemoveClient(crash);
    }
    server_current_client = nullptr;
    PF_CloseProgramFiles();
    memset(&server_level, 0, sizeof(server_level));
    // Covers maxclientslimit slots, not just the maxclients in use, so slots beyond the current
    // count are cleared too.
    if (server_session.clients)
        memset(server_session.clients, 0, sizeof(ClientSlot) * static_cast<size_t>(server_session.maxclientslimit));
}

// With crash set, neither the farewell message nor the game program is run; the connection is
// closed and the slot released either way.
void Host_RemoveClient(bool crash)
{
    ClientSlot* client = server_current_client;
    if (!client) return;
    if (!crash) {
        if (NET_CanSendReliable(client->netconnection)) {
            Message_WriteByte(&client->message, svc_disconnect);
            NET_SendMessage(client->netconnection, &client->message);
        }
        if (server_level.active && client->edict && SV_PlayerInGame(client) && pr_global_struct) {
            // The program reads the leaving player from self. The old value is put back
            // afterwards, since a removal may happen while other code still relies on it.
            int32_t saved_self = pr_global_struct->self;
            pr_global_struct->self = EDICT_TO_PROG(client->edict);
            PR_ExecuteProgram(pr_global_struct->ClientDisconnect);
            pr_global_struct->self = saved_self;
        }
        System_PrintDedicated("Client %s removed\n", client->name);
    }
    NET_CloseConnection(client->netconnection);
    client->netconnection = nullptr;
    // Cleared before the loop below, which therefore skips the leaving slot.
    client->active = 0;
    client->name[0] = 0;
    client->old_frags = -999999;
    --net_activeconnections;

    // The slot's index in the array is the player number clients know. The three updates blank
    // that player's name, score and colours, 10 bytes in all, and also go to clients still signing
    // on.
    int number = static_cast<int>(client - server_session.clients);
    for (int i = 0; i < server_session.maxclients; ++i) {
        ClientSlot* other = &server_session.clients[i];
        if (!other->active) continue;
        Message_WriteByte(&other->message, svc_updatename);
        Message_WriteByte(&other->message, number);
        Message_WriteString(&other->message, "");
        Message_WriteByte(&other->message, svc_updatefrags);
        Message_WriteByte(&other->message, number);
        Message_WriteShort(&other->message, 0);
        Message_WriteByte(&other->message, svc_updatecolors);
        Message_WriteByte(&other->message, number);
        Message_WriteByte(&other->message, 0);
    }
}

// Leaves server_session and its slots alone, so connected players carry over to the next level.
void Host_ResetLevelMemory()
{
    Console_DevPrintf("Clearing memory\n");
    Mod_MarkAllForReload();
    W_BeginLevel();
    // A mark of zero means no level base has been recorded, and nothing is freed. Otherwise
    // everything above the mark goes, and the wipes below drop whatever pointers the level records
    // held into it.
    if (Host_HunkLevel) Hunk_FreeToLowMark(Host_HunkLevel);
    client_session.signon = 0;
    memset(&server_level, 0, sizeof(server_level));
    memset(&client_level, 0, sizeof(client_level));
}
