#include "net/net_wins.h"

int winsock_initialized = 0;
bool winsock_lib_initialized = true;

// not built yet
int WINS_Init() { return -1; }
// not built yet
void WINS_Shutdown() {}
// not built yet
void WINS_Listen([[maybe_unused]] int on) {}
// not built yet
int WINS_OpenSocket([[maybe_unused]] int port) { return -1; }
// not built yet
int WINS_CloseSocket([[maybe_unused]] int socket) { return -1; }
// not built yet
int WINS_Connect([[maybe_unused]] int socket, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WINS_CheckIncoming() { return -1; }
// not built yet
int WINS_Read([[maybe_unused]] int socket, [[maybe_unused]] uint8_t* buf, [[maybe_unused]] int len, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WINS_Write([[maybe_unused]] int socket, [[maybe_unused]] const uint8_t* buf, [[maybe_unused]] int len, [[maybe_unused]] const NetAddress* addr) { return -1; }
// not built yet
int WINS_Broadcast([[maybe_unused]] int socket, [[maybe_unused]] const uint8_t* buf, [[maybe_unused]] int len) { return -1; }
// not built yet
const char* WINS_AddressToString([[maybe_unused]] const NetAddress* addr) { return ""; }
// not built yet
int WINS_StringToAddress([[maybe_unused]] const char* string, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WINS_GetLocalAddress([[maybe_unused]] int socket, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WINS_AddressToName([[maybe_unused]] const NetAddress* addr, [[maybe_unused]] char* name) { return -1; }
// not built yet
int WINS_NameToAddress([[maybe_unused]] const char* name, [[maybe_unused]] NetAddress* addr) { return -1; }
// not built yet
int WINS_CompareAddresses([[maybe_unused]] const NetAddress* a, [[maybe_unused]] const NetAddress* b) { return -1; }
// not built yet
int WINS_GetPort([[maybe_unused]] const NetAddress* addr) { return -1; }
// not built yet
int WINS_SetPort([[maybe_unused]] NetAddress* addr, [[maybe_unused]] int port) { return -1; }
// not built yet
void WINS_SetHostnameFromMachine([[maybe_unused]] const char* machine) {}
// not built yet
void WINS_SetOwnAddressForTests([[maybe_unused]] uint32_t address_network_order) {}
// not built yet
void WINS_SetBroadcastAddressForTests([[maybe_unused]] uint32_t address_network_order) {}
// not built yet
void WINS_ResetForTests() {}
