/*
 * Carries IPX packets over the kernel's datagram sockets and presents them as a table of
 * functions. When the system header exists, addresses are converted on the way in and out, and the
 * sockets never block, so a send or receive that cannot proceed returns 0. KernelOpen registers
 * each socket with the wait code and KernelClose takes it out again. Without the header the same
 * table is filled with stubs that fail, so callers need no conditional code of their own.
 */
#include "platform/ipx_transport.h"
#include "platform/wait.h"

#include <cerrno>

#if __has_include(<netipx/ipx.h>)
#include <arpa/inet.h>
#include <cstring>
#include <netipx/ipx.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The kernel's socket address has its own field order (and family 4); the driver's record
// never reaches the system, so the conversion happens here.
static sockaddr_ipx ToSystem(const IpxAddress& in)
{
    sockaddr_ipx out{};
    out.sipx_family = AF_IPX;
    // Only the port changes byte order; the network and node numbers are plain byte strings and
    // are copied as they stand.
    out.sipx_port = htons(in.port);
    uint32_t network;
    memcpy(&network, in.network, 4);
    out.sipx_network = network;
    memcpy(out.sipx_node, in.node, 6);
    return out;
}

static IpxAddress FromSystem(const sockaddr_ipx& in)
{
    IpxAddress out{};
    memcpy(out.network, &in.sipx_network, 4);
    memcpy(out.node, in.sipx_node, 6);
    out.port = ntohs(in.sipx_port);
    return out;
}

// Returns -1 when the socket cannot be made or set up and -2 when only the bind failed. The
// caller's error number is saved before close, which may change errno.
static int KernelOpen(uint16_t port, int* error)
{
    int fd = socket(AF_IPX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = errno;
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
        if (error) *error = errno;
        close(fd);
        return -1;
    }
    // Network and node stay zero, so the bind names only the port.
    IpxAddress any{};
    any.port = port;
    sockaddr_ipx address = ToSystem(any);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        if (error) *error = errno;
        close(fd);
        return -2;
    }
    // Done last, so no failure path above has to undo it.
    Platform_WatchSocket(fd);
    return fd;
}

static void KernelClose(int handle)
{
    if (handle < 0) return;
    // Unregistered while the number is still ours: once closed, the system may give it to another
    // descriptor.
    Platform_UnwatchSocket(handle);
    close(handle);
}

static int KernelSend(int handle, const uint8_t* data, int length, const IpxAddress& to)
{
    sockaddr_ipx address = ToSystem(to);
    for (;;) {
        ssize_t sent = sendto(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        if (sent >= 0) return static_cast<int>(sent);
        // A signal interrupted the call before anything was sent, so it is simply repeated.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

static int KernelReceive(int handle, uint8_t* data, int length, IpxAddress* from)
{
    for (;;) {
        // Reset on every try, since recvfrom overwrites both the address and its size.
        sockaddr_ipx address{};
        socklen_t size = sizeof(address);
        ssize_t got = recvfrom(handle, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&address), &size);
        if (got >= 0) {
            if (from) *from = FromSystem(address);
            return static_cast<int>(got);
        }
        if (errno == EINTR) continue;
        // A reported refusal concerns an earlier send, not this socket's health, so it counts as
        // nothing waiting.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return 0;
        return -1;
    }
}

static int KernelPending(int handle)
{
    int waiting = 0;
    if (ioctl(handle, FIONREAD, &waiting) < 0) return -1;
    return waiting;
}

static int KernelLocalAddress(int handle, IpxAddress* out)
{
    sockaddr_ipx address{};
    socklen_t size = sizeof(address);
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) < 0) return -1;
    *out = FromSystem(address);
    return 0;
}

// The entries are matched by position, so their order must follow the fields of IpxTransport.
const IpxTransport ipx_kernel_transport = {"kernel", KernelOpen, KernelClose, KernelSend,
                                           KernelReceive, KernelPending, KernelLocalAddress};

#else

// Without the system's IPX header there are no IPX sockets at all.
static int NoOpen(uint16_t, int* error)
{
    // The errno that socket() itself gives for an address family the system lacks.
    if (error) *error = EAFNOSUPPORT;
    return -1;
}
static void NoClose(int) {}
static int NoSend(int, const uint8_t*, int, const IpxAddress&) { return -1; }
static int NoReceive(int, uint8_t*, int, IpxAddress*) { return -1; }
static int NoPending(int) { return -1; }
static int NoLocalAddress(int, IpxAddress*) { return -1; }

const IpxTransport ipx_kernel_transport = {"kernel", NoOpen, NoClose, NoSend, NoReceive, NoPending, NoLocalAddress};

#endif
