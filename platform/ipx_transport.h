#pragma once
// The transport under the IPX LAN driver: open, close, send, receive and a pending-bytes query,
// plus the bound address. Two back ends: the kernel's IPX sockets (absent from current kernels,
// where opening fails and the driver stays unavailable) and an in-memory network for tests.
#include <cstdint>

struct IpxAddress {
    uint8_t network[4];
    uint8_t node[6];
    uint16_t port;  // host order
};

struct IpxTransport {
    const char* name;
    // A handle >= 0; -1 when no socket could be made (*error holds the errno), -2 when the
    // bind failed.
    int (*open)(uint16_t port, int* error);
    void (*close)(int handle);
    // Bytes sent, 0 when it would block, -1 on error.
    int (*send)(int handle, const uint8_t* data, int length, const IpxAddress& to);
    // Bytes of one packet (cut to `length`), 0 when none waits, -1 on error.
    int (*receive)(int handle, uint8_t* data, int length, IpxAddress* from);
    // Bytes waiting, -1 when the query failed.
    int (*pending)(int handle);
    int (*local_address)(int handle, IpxAddress* out);  // 0 or -1
};

extern const IpxTransport ipx_kernel_transport;
extern const IpxTransport ipx_memory_transport;

// The in-memory network: one shared medium. Sockets opened by the transport belong to the host
// whose node is set; packets to node FF:FF:FF:FF:FF:FF reach every socket of that port.
void IpxMemory_Reset();
void IpxMemory_SetNode(const uint8_t node[6], const uint8_t network[4]);
// Puts a packet from `from` on the medium for `to` (a test plays another machine).
void IpxMemory_Inject(const IpxAddress& from, const IpxAddress& to, const uint8_t* data, int length);
// Takes the oldest packet sent to `to` that no open socket took; false when none.
bool IpxMemory_TakeUndelivered(const IpxAddress& to, uint8_t* data, int* length, IpxAddress* from);
// Makes the pending-bytes query fail (the driver treats it as fatal).
void IpxMemory_FailPending(bool fail);
