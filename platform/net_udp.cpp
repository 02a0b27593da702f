/*
 * Provides non-blocking UDP sockets, queries about the machine's own addresses, and name look-ups
 * with a time limit. Send and receive share one convention: a count of bytes, 0 when the call
 * would have to wait, -1 on a real error. Look-ups run on a detached helper thread that shares a
 * LookupResult with the caller, so the caller can give up while the resolver is still blocked.
 * IPv4 addresses passed as plain integers are in network byte order throughout.
 */
#include "platform/net_udp.h"

#include "platform/wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Both failures return -1; `bind_failed` tells an address that could not be bound from a socket
// that could not be made.
int Platform_UdpOpen(const sockaddr_in& bind_to, bool* bind_failed)
{
    if (bind_failed) *bind_failed = false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&bind_to), sizeof(bind_to)) < 0) {
        close(fd);
        if (bind_failed) *bind_failed = true;
        return -1;
    }
    Platform_WatchSocket(fd);
    return fd;
}

void Platform_UdpClose(int fd)
{
    if (fd < 0) return;
    // Must precede close, after which the number may belong to a different descriptor.
    Platform_UnwatchSocket(fd);
    close(fd);
}

int Platform_UdpSetBroadcast(int fd)
{
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0 ? -1 : 0;
}

// A datagram longer than `length` is cut and its rest dropped. Since 0 can also mean an empty
// datagram, Platform_UdpPeek is the call that tells whether one is waiting.
int Platform_UdpReceive(int fd, void* buffer, int length, sockaddr_in* from)
{
    for (;;) {
        sockaddr_in source{};
        socklen_t size = sizeof(source);
        ssize_t got = recvfrom(fd, buffer, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&source), &size);
        if (got >= 0) {
            if (from) *from = source;
            return static_cast<int>(got);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) return 0;
        return -1;
    }
}

int Platform_UdpPeek(int fd)
{
    char probe[4096];
    for (;;) {
        // MSG_PEEK leaves the datagram queued, so the next receive still gets it whole; the
        // probe's contents are not used.
        ssize_t got = recv(fd, probe, sizeof(probe), MSG_PEEK);
        if (got >= 0) return 1;  // a zero-length datagram waits too
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == ECONNREFUSED) {
            // The refusal is consumed by the failed call; look again for a real datagram.
            continue;
        }
        return -1;
    }
}

int Platform_UdpSend(int fd, const void* buffer, int length, const sockaddr_in& to)
{
    for (;;) {
        ssize_t sent = sendto(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent >= 0) return static_cast<int>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

int Platform_UdpLocalAddress(int fd, sockaddr_in* out)
{
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0) return -1;
    *out = address;
    return 0;
}

int Platform_MachineName(char* out, size_t size)
{
    if (size == 0) return -1;
    if (gethostname(out, size) < 0) return -1;
    // gethostname need not terminate a name that it had to cut, so the last byte is forced to
    // zero.
    out[size - 1] = 0;
    return 0;
}

// Picks the first IPv4 address of an interface that is up and not loopback; `address` is written
// only on success.
bool Platform_OwnIPv4(uint32_t* address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) < 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        uint32_t value = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // The first byte is the top one in host order, so this drops the whole 127 block even on
        // an interface not flagged as loopback.
        if ((ntohl(value) >> 24) == 127) continue;
        *address = value;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

bool Platform_InterfaceBroadcast(uint32_t address, uint32_t* broadcast)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) < 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != address) continue;
        // The interface's own broadcast address is preferred. Failing that, the host bits are all
        // set from the mask: with a /24 mask, a host ending in 10 gives an address ending in 255.
        // With no mask either, the general broadcast address is used.
        if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr &&
            entry->ifa_broadaddr->sa_family == AF_INET) {
            *broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr;
        } else if (entry->ifa_netmask) {
            uint32_t mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
            *broadcast = address | ~mask;
        } else {
            *broadcast = INADDR_BROADCAST;
        }
        found = true;
    }
    freeifaddrs(list);
    return found;
}

// --- Bounded look-ups ------------------------------------------------------------------------

static int SystemResolver(const char* name, uint32_t* address)
{
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return -1;
    *address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return 0;
}

static Ipv4Resolver resolver = SystemResolver;

void Platform_SetResolverForTests(Ipv4Resolver replacement) { resolver = replacement ? replacement : SystemResolver; }

// What a look-up thread hands back. Shared, so that a thread still blocked after the caller
// gave up writes into memory that is still alive.
struct LookupResult {
    // Held for access to the fields below once the helper thread is running.
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    int status = -1;
    uint32_t address = 0;
    std::string name;
};

// Runs `work` on a helper thread and waits for it at most `timeout` seconds, pumping while it
// waits. The system resolver has no time limit of its own.
template <typename Work>
static std::shared_ptr<LookupResult> RunBounded(Work work, double timeout, void (*pump)())
{
    auto result = std::make_shared<LookupResult>();
    // Both captures are by value: the thread owns a share of the result and its own copy of the
    // work, so neither depends on the caller's stack.
    std::thread([result, work]() {
        // Runs without the lock; the work takes it only to store its answer and must have released
        // it on return.
        work(*result);
        std::lock_guard<std::mutex> guard(result->lock);
        result->done = true;
        result->done_signal.notify_all();
    }).detach();

    // A steady clock, so that setting the system time neither shortens nor lengthens the wait.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
    std::unique_lock<std::mutex> guard(result->lock);
    while (!result->done) {
        if (pump) {
            // The lock is released while pumping so that the helper can store its result
            // meanwhile, which is why `done` is tested again afterwards.
            guard.unlock();
            pump();
            guard.lock();
            if (result->done) break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        std::chrono::steady_clock::duration slice = deadline - now;
        // Short slices keep the pump running: with 12 ms left and no delay elsewhere, the waits
        // are about 5, 5 and 2 ms.
        if (slice > std::chrono::milliseconds(5)) slice = std::chrono::milliseconds(5);
        result->done_signal.wait_for(guard, slice);
    }
    if (!result->done) result->status = -1;
    return result;
}

int Platform_LookupIPv4(const char* name, uint32_t* address, double timeout, void (*pump)())
{
    // Copied because the thread may still need the name after the caller's string is gone.
    std::string wanted = name;
    // Read here on the calling thread, so replacing the resolver later does not affect a look-up
    // in progress.
    Ipv4Resolver use = resolver;
    auto result = RunBounded(
        [wanted, use](LookupResult& out) {
            uint32_t found = 0;
            // The slow call is made before taking the lock; holding it here would keep the caller
            // waiting past its timeout.
            int status = use(wanted.c_str(), &found);
            std::lock_guard<std::mutex> guard(out.lock);
            out.status = status;
            out.address = found;
        },
        timeout, pump);
    std::lock_guard<std::mutex> guard(result->lock);
    if (!result->done || result->status != 0) return -1;
    *address = result->address;
    return 0;
}

int Platform_LookupName(uint32_t address, char* out, size_t size, double timeout, void (*pump)())
{
    auto result = RunBounded(
        [address](LookupResult& out_result) {
            sockaddr_in peer{};
            peer.sin_family = AF_INET;
            peer.sin_addr.s_addr = address;
            char host[NI_MAXHOST];
            // NI_NAMEREQD makes an address without a name fail instead of coming back as digits.
            int status = getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof(peer), host, sizeof(host),
                                     nullptr, 0, NI_NAMEREQD);
            std::lock_guard<std::mutex> guard(out_result.lock);
            out_result.status = status == 0 ? 0 : -1;
            if (status == 0) out_result.name = host;
        },
        timeout, pump);
    std::lock_guard<std::mutex> guard(result->lock);
    if (!result->done || result->status != 0 || size == 0) return -1;
    // A longer name is cut to leave room for the terminator: a size of 8 keeps 7 characters.
    size_t length = std::min(result->name.size(), size - 1);
    memcpy(out, result->name.data(), length);
    out[length] = 0;
    return 0;
}

// Fills closed descriptors 0 to 2 with /dev/null, so that a file or socket opened later cannot
// land on one of them and receive the program's standard output.
void Platform_ReopenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open returns the lowest free number, normally `fd` itself as the loop goes upwards; dup2
        // covers the case where a lower one could not be filled.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool Platform_ParseIPv4(const char* text, uint32_t* address)
{
    in_addr parsed{};
    // Accepts only the full dotted form of four decimal numbers, never a host name; on failure
    // `address` is left as it was.
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    *address = parsed.s_addr;
    return true;
}
