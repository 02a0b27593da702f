#include "net/net_wipx.h"
// not built yet
int WIPX_Init() { return -1; }
// not built yet
void WIPX_Shutdown() {}
// not built yet
void WIPX_Listen([[maybe_unused]] int on) {}
// not built yet
int WIPX_OpenSocket([[maybe_unused]] int port) { return -1; }
// not built yet
int WIPX_CloseSocket([[maybe_unused]] int socket) { return -1; }
// not built yet
int WIPX_Connect([[maybe_unused]] int socket, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WIPX_CheckIncoming() { return -1; }
// not built yet
int WIPX_Read([[maybe_unused]] int socket, [[maybe_unused]] uint8_t* buf, [[maybe_unused]] int len, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WIPX_Write([[maybe_unused]] int socket, [[maybe_unused]] const uint8_t* buf, [[maybe_unused]] int len, [[maybe_unused]] const NetAddress* addr) { return -1; }
// not built yet
int WIPX_Broadcast([[maybe_unused]] int socket, [[maybe_unused]] const uint8_t* buf, [[maybe_unused]] int len) { return -1; }
// not built yet
const char* WIPX_AddressToString([[maybe_unused]] const NetAddress* addr) { return ""; }
// not built yet
int WIPX_StringToAddress([[maybe_unused]] const char* string, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WIPX_GetLocalAddress([[maybe_unused]] int socket, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WIPX_AddressToName([[maybe_unused]] const NetAddress* addr, [[maybe_unused]] char* name) { return -1; }
// not built yet
int WIPX_NameToAddress([[maybe_unused]] const char* name, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WIPX_CompareAddresses([[maybe_unused]] const NetAddress* a, [[maybe_unused]] const NetAddress* b) { return -1; }
// not built yet
int WIPX_GetPort([[maybe_unused]] const NetAddress* addr) { return -1; }
// not built yet
int WIPX_SetPort([[maybe_unused]] NetAddress* addr, [[maybe_unused]] int port) { return -1; }
// not built yet
void WIPX_SetTransport([[maybe_unused]] const IpxTransport* transport) {}
// not built yet
void WIPX_ResetForTests() {}
