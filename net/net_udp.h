#pragma once
// UDP LAN driver: datagram packets over IPv4 UDP sockets.
#include "net/net.h"

#include <cstdint>

int WINS_Init();
void WINS_Shutdown();
void WINS_Listen(int on);
int WINS_OpenSocket(int port);
int WINS_CloseSocket(int socket);
int WINS_Connect(int socket, NetAddress* addr);
int WINS_CheckIncoming();
int WINS_Read(int socket, uint8_t* buf, int len, NetAddress* addr);
int WINS_Write(int socket, const uint8_t* buf, int len, const NetAddress* addr);
int WINS_Broadcast(int socket, const uint8_t* buf, int len);
const char* WINS_AddressToString(const NetAddress* addr);
int WINS_StringToAddress(const char* string, NetAddress* addr);
int WINS_GetLocalAddress(int socket, NetAddress* addr);
int WINS_AddressToName(const NetAddress* addr, char* name);
int WINS_NameToAddress(const char* name, NetAddress* addr);
int WINS_CompareAddresses(const NetAddress* a, const NetAddress* b);
int WINS_GetPort(const NetAddress* addr);
int WINS_SetPort(NetAddress* addr, int port);
int WINS_NumericToAddress(const char* text, NetAddress* addr);

// The shared start-up count of the two LAN drivers (nothing to start on this system; the count
// is kept so that both drivers agree on who started first) and the "library loaded" flag.
extern int winsock_initialized;
extern bool winsock_lib_initialized;

// Sets `hostname` from a machine name while it is still "UNNAMED": cut at the first dot or after
// 15 characters, unless the name is only digits and dots. Shared with the IPX driver.
void WINS_SetHostnameFromMachine(const char* machine);

// Tests: the own address used for partial addresses and replacement of local addresses
// (network order), and the address broadcasts go to.
void WINS_SetOwnAddressForTests(uint32_t address_network_order);
void WINS_SetBroadcastAddressForTests(uint32_t address_network_order);
void WINS_ResetForTests();
