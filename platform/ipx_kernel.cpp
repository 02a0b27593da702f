#include "platform/ipx_transport.h"

// not built yet: the kernel's IPX sockets.
const IpxTransport ipx_kernel_transport = {"kernel", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
