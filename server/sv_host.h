#pragma once
// The host's services around the server: texts for one client or all, removing a client,
// shutting the local server down and the reset of the level's memory.

#include <cstddef>

struct ClientSlot;

// Whether `length` more bytes passed on to all players still fit this player's reliable
// message. What the players' commands and the game send everyone (chat, renames, broadcast
// prints) is left out for a player whose message already holds half its room: a client may
// send any number of commands in one frame, and each can reach every player, so one flooding
// client would otherwise overflow every other player's message and have them all dropped. The
// other half stays for the server's own traffic while the message waits on its link.
bool Host_RelayFits(const ClientSlot& listener, size_t length);

void Host_ClientPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_BroadcastPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_StuffClientText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_ClientRexec(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Host_ShutdownServer(bool crash);
void Host_RemoveClient(bool crash);
void Host_ResetLevelMemory();
