#include "platform/ipx_transport.h"

// not built yet: the in-memory network.
const IpxTransport ipx_memory_transport = {"memory", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
void IpxMemory_Reset() {}
void IpxMemory_SetNode(const uint8_t*, const uint8_t*) {}
void IpxMemory_Inject(const IpxAddress&, const IpxAddress&, const uint8_t*, int) {}
bool IpxMemory_TakeUndelivered(const IpxAddress&, uint8_t*, int*, IpxAddress*) { return false; }
void IpxMemory_FailPending(bool) {}
