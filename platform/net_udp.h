#pragma once
// IPv4 UDP sockets over the BSD socket interface. Every socket is non-blocking; descriptors
// are never 0-based "none": -1 means no socket.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// Opens a non-blocking datagram socket bound to the address and port of `bind_to`.
// Returns the descriptor; -1 when the socket could not be made, with *bind_failed set when
// it was the bind that failed (the port is taken).
int Platform_UdpOpen(const sockaddr_in& bind_to, bool* bind_failed);
void Platform_UdpClose(int fd);
int Platform_UdpSetBroadcast(int fd);  // 0, or -1 when refused
// One datagram: bytes read (a datagram longer than `length` is cut to it), 0 when none waits
// or the peer refused, -1 on other errors.
int Platform_UdpReceive(int fd, void* buffer, int length, sockaddr_in* from);
// 1 when a datagram waits (a zero-length one included), 0 when none, -1 on error.
int Platform_UdpPeek(int fd);
// Bytes sent, 0 when the call would block, -1 on error.
int Platform_UdpSend(int fd, const void* buffer, int length, const sockaddr_in& to);
int Platform_UdpLocalAddress(int fd, sockaddr_in* out);  // 0 or -1

// A dotted IPv4 address ("a.b.c.d", nothing else) into network order; false when the text is
// not one.
bool Platform_ParseIPv4(const char* text, uint32_t* address);

// The machine's name, 0 or -1.
int Platform_MachineName(char* out, size_t size);
// The first up, non-loopback IPv4 address of the machine's interfaces (network order);
// false when there is none.
bool Platform_OwnIPv4(uint32_t* address);
// The broadcast address of the interface holding `address` (both network order): its own
// broadcast address, else the address with the host bits of its net mask set. False when no
// interface holds the address.
bool Platform_InterfaceBroadcast(uint32_t address, uint32_t* broadcast);

// Name look-ups, bounded in time: the call gives up after `timeout` seconds, calling `pump`
// (when not null) every few milliseconds while it waits. 0 on success, -1 on failure.
int Platform_LookupIPv4(const char* name, uint32_t* address, double timeout, void (*pump)());
int Platform_LookupName(uint32_t address, char* out, size_t size, double timeout, void (*pump)());
// Tests: replaces the resolver behind Platform_LookupIPv4 (nullptr puts the system's back).
using Ipv4Resolver = int (*)(const char* name, uint32_t* address);
void Platform_SetResolverForTests(Ipv4Resolver resolver);

// Opens /dev/null on descriptors 0 to 2 when they are closed, so that no file or socket is
// given one of them by accident.
void Platform_ReopenStandardDescriptors();
