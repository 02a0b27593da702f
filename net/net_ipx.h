#pragma once
// IPX LAN driver: datagram packets over IPX through a small transport seam.
#include "net/net.h"

#include <cstdint>

struct IpxTransport;

int WIPX_Init();
void WIPX_Shutdown();
void WIPX_Listen(int on);
int WIPX_OpenSocket(int port);
int WIPX_CloseSocket(int socket);
int WIPX_Connect(int socket, NetAddress* addr);
int WIPX_CheckIncoming();
int WIPX_Read(int socket, uint8_t* buf, int len, NetAddress* addr);
int WIPX_Write(int socket, const uint8_t* buf, int len, const NetAddress* addr);
int WIPX_Broadcast(int socket, const uint8_t* buf, int len);
const char* WIPX_AddressToString(const NetAddress* addr);
int WIPX_StringToAddress(const char* string, NetAddress* addr);
int WIPX_GetLocalAddress(int socket, NetAddress* addr);
int WIPX_AddressToName(const NetAddress* addr, char* name);
int WIPX_NameToAddress(const char* name, NetAddress* addr);
int WIPX_CompareAddresses(const NetAddress* a, const NetAddress* b);
int WIPX_GetPort(const NetAddress* addr);
int WIPX_SetPort(NetAddress* addr, int port);
int WIPX_NumericToAddress(const char* text, NetAddress* addr);

constexpr int IPXSOCKETS = 18;

// The transport the driver moves packets through: the kernel's by default; tests install the
// in-memory one. nullptr puts the kernel's back.
void WIPX_SetTransport(const IpxTransport* transport);
void WIPX_ResetForTests();
