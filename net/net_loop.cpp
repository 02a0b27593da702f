#include "net/net_loop.h"
// not built yet
int Loop_Init() { return -1; }
// not built yet
void Loop_Listen([[maybe_unused]] int on) {}
// not built yet
void Loop_SearchHosts([[maybe_unused]] int transmit) {}
// not built yet
bsocket* Loop_Connect([[maybe_unused]] const char* host) { return nullptr; }
// not built yet
bsocket* Loop_AcceptConnection() { return nullptr; }
// not built yet
int Loop_GetMessage([[maybe_unused]] bsocket* sock) { return -1; }
// not built yet
int Loop_SendMessage([[maybe_unused]] bsocket* sock, [[maybe_unused]] SizeBuf* data) { return -1; }
// not built yet
int Loop_SendUnreliable([[maybe_unused]] bsocket* sock, [[maybe_unused]] SizeBuf* data) { return -1; }
// not built yet
bool Loop_CanSendReliable([[maybe_unused]] bsocket* sock) { return false; }
// not built yet
bool Loop_CanSendUnreliable([[maybe_unused]] bsocket* sock) { return false; }
// not built yet
void Loop_Close([[maybe_unused]] bsocket* sock) {}
// not built yet
void Loop_Shutdown() {}
// not built yet
void Loop_ResetForTests() {}
