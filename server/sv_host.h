#pragma once
// The host's services around the server: texts for one client or all, removing a client,
// shutting the local server down and the reset of the level's memory.

void Host_ClientPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_BroadcastPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_StuffClientText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Host_ClientRexec(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Host_ShutdownServer(bool crash);
void Host_RemoveClient(bool crash);
void Host_ResetLevelMemory();
