#include "platform/net_udp.h"

// not built yet: every body below returns the neutral value.
int Platform_UdpOpen(const sockaddr_in&, bool* bind_failed) { if (bind_failed) *bind_failed = false; return -1; }
void Platform_UdpClose(int) {}
int Platform_UdpSetBroadcast(int) { return -1; }
int Platform_UdpReceive(int, void*, int, sockaddr_in*) { return -1; }
int Platform_UdpPeek(int) { return 0; }
int Platform_UdpSend(int, const void*, int, const sockaddr_in&) { return -1; }
int Platform_UdpLocalAddress(int, sockaddr_in*) { return -1; }
int Platform_MachineName(char*, size_t) { return -1; }
bool Platform_OwnIPv4(uint32_t*) { return false; }
bool Platform_InterfaceBroadcast(uint32_t, uint32_t*) { return false; }
int Platform_LookupIPv4(const char*, uint32_t*, double, void (*)()) { return -1; }
int Platform_LookupName(uint32_t, char*, size_t, double, void (*)()) { return -1; }
void Platform_SetResolverForTests(Ipv4Resolver) {}
void Platform_ReopenStandardDescriptors() {}
