#pragma once
// A datagram socket on 127.0.0.1 that the engine's waits watch, and a second one that sends to
// it: for tests of what wakes a sleeping engine.
#include "platform/net_udp.h"

#include <arpa/inet.h>
#include <cstdint>

class LoopbackDatagram {
public:
    LoopbackDatagram()
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        receiver_ = Platform_UdpOpen(any, nullptr);
        sender_ = Platform_UdpOpen(any, nullptr);
        if (receiver_ >= 0) Platform_UdpLocalAddress(receiver_, &address_);
    }
    ~LoopbackDatagram()
    {
        Platform_UdpClose(receiver_);
        Platform_UdpClose(sender_);
    }
    LoopbackDatagram(const LoopbackDatagram&) = delete;
    LoopbackDatagram& operator=(const LoopbackDatagram&) = delete;

    bool ready() const { return receiver_ >= 0 && sender_ >= 0; }
    bool send() const
    {
        const uint8_t byte = 7;
        return Platform_UdpSend(sender_, &byte, 1, address_) == 1;
    }
    bool waiting() const { return Platform_UdpPeek(receiver_) == 1; }
    void drain() const
    {
        uint8_t buffer[16];
        sockaddr_in from{};
        while (Platform_UdpReceive(receiver_, buffer, sizeof(buffer), &from) > 0) {
        }
    }
    int receiver() const { return receiver_; }

private:
    int receiver_ = -1;
    int sender_ = -1;
    sockaddr_in address_{};
};
