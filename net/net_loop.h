#pragma once
// Loopback driver: connection driver 0, the in-process pair of a local client and server.
#include "net/net.h"

int Loop_Init();
void Loop_Listen(int on);
void Loop_SearchHosts(int transmit);
bsocket* Loop_Connect(const char* host);
bsocket* Loop_AcceptConnection();
int Loop_GetMessage(bsocket* sock);
int Loop_SendMessage(bsocket* sock, SizeBuf* data);
int Loop_SendUnreliable(bsocket* sock, SizeBuf* data);
bool Loop_CanSendReliable(bsocket* sock);
bool Loop_CanSendUnreliable(bsocket* sock);
void Loop_Close(bsocket* sock);
// True for the server's end of the pair: the connection of the player at this machine.
bool Loop_IsServerEnd(const bsocket* sock);
void Loop_Shutdown();

// Forgets the pair (tests start each case without one).
void Loop_ResetForTests();
