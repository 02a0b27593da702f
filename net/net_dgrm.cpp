#include "net/net_dgrm.h"

LanDriverTable net_landrivers[NET_NUMLANDRIVERS];
DatagramStats datagram_stats;

// not built yet
int Datagram_Init() { return -1; }
// not built yet
void Datagram_Listen([[maybe_unused]] int on) {}
// not built yet
void Datagram_SearchHosts([[maybe_unused]] int transmit) {}
// not built yet
bsocket* Datagram_Connect([[maybe_unused]] const char* host) { return nullptr; }
// not built yet
bsocket* Datagram_AcceptConnection() { return nullptr; }
// not built yet
int Datagram_GetMessage([[maybe_unused]] bsocket* sock) { return -1; }
// not built yet
int Datagram_SendMessage([[maybe_unused]] bsocket* sock, [[maybe_unused]] SizeBuf* data) { return -1; }
// not built yet
int Datagram_SendUnreliable([[maybe_unused]] bsocket* sock, [[maybe_unused]] SizeBuf* data) { return -1; }
// not built yet
bool Datagram_CanSendReliable([[maybe_unused]] bsocket* sock) { return false; }
// not built yet
bool Datagram_CanSendUnreliable([[maybe_unused]] bsocket* sock) { return false; }
// not built yet
void Datagram_Close([[maybe_unused]] bsocket* sock) {}
// not built yet
void Datagram_Shutdown() {}
// not built yet
void Datagram_ResetForTests() {}
