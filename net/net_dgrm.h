#pragma once
// Datagram protocol: connection driver 1. Reliable messages go as acknowledged fragments,
// unreliable ones as single sequenced packets; control packets carry connect, server, player
// and rule information requests. The network is reached only through the LAN drivers.
#include "net/net.h"

#include <cstdint>

// Flags in the upper half of a packet's first word; the lower half is the packet length.
constexpr uint32_t NETFLAG_LENGTH_MASK = 0x0000ffff;
constexpr uint32_t NETFLAG_DATA = 0x00010000;
constexpr uint32_t NETFLAG_ACK = 0x00020000;
constexpr uint32_t NETFLAG_EOM = 0x00080000;
constexpr uint32_t NETFLAG_UNRELIABLE = 0x00100000;
constexpr uint32_t NETFLAG_CTL = 0x80000000;

constexpr int NET_HEADERSIZE = 8;
constexpr int NET_MAXPACKET = NET_MAXDATAGRAM + NET_HEADERSIZE;  // 8,008

constexpr const char* NET_GAMENAME = "BRUME";
constexpr int NET_PROTOCOL_VERSION = 3;

// Control packets one poll for new connections takes from an accept socket at most.
constexpr int NET_CONTROL_PACKETS_PER_POLL = 256;

constexpr int CCREQ_CONNECT = 0x01;
constexpr int CCREQ_SERVER_INFO = 0x02;
constexpr int CCREQ_PLAYER_INFO = 0x03;
constexpr int CCREQ_RULE_INFO = 0x04;
constexpr int CCREP_ACCEPT = 0x81;
constexpr int CCREP_REJECT = 0x82;
constexpr int CCREP_SERVER_INFO = 0x83;
constexpr int CCREP_PLAYER_INFO = 0x84;
constexpr int CCREP_RULE_INFO = 0x85;

// One LAN driver (row 0 "Winsock TCPIP", row 1 "Winsock IPX").
struct LanDriverTable {
    const char* name;
    int initialized;
    int control_sock;
    int (*Init)();
    void (*Shutdown)();
    void (*Listen)(int on);
    int (*OpenSocket)(int port);
    int (*CloseSocket)(int socket);
    int (*Connect)(int socket, NetAddress* addr);
    int (*CheckIncoming)();  // the accept socket when a packet waits, else -1
    int (*Read)(int socket, uint8_t* buf, int len, NetAddress* addr);
    int (*Write)(int socket, const uint8_t* buf, int len, const NetAddress* addr);
    int (*Broadcast)(int socket, const uint8_t* buf, int len);
    const char* (*AddressToString)(const NetAddress* addr);
    int (*StringToAddress)(const char* string, NetAddress* addr);
    int (*GetLocalAddress)(int socket, NetAddress* addr);
    int (*AddressToName)(const NetAddress* addr, char* name);  // name holds NET_NAMELEN
    int (*NameToAddress)(const char* name, NetAddress* addr);
    int (*CompareAddresses)(const NetAddress* a, const NetAddress* b);
    int (*GetPort)(const NetAddress* addr);
    int (*SetPort)(NetAddress* addr, int port);
    // Reads only the numeric text AddressToString writes (no name look-up); 0 or -1. Search
    // replies come from the network and are read with it.
    int (*NumericToAddress)(const char* text, NetAddress* addr);
};

constexpr int NET_NUMLANDRIVERS = 2;
extern LanDriverTable net_landrivers[NET_NUMLANDRIVERS];

struct DatagramStats {
    int packets_sent;
    int packets_resent;
    int packets_received;
    int received_duplicates;
    int short_packets;
    int dropped_datagrams;
};
extern DatagramStats datagram_stats;

int Datagram_Init();
void Datagram_Listen(int on);
void Datagram_SearchHosts(int transmit);
bsocket* Datagram_Connect(const char* host);
bsocket* Datagram_AcceptConnection();
int Datagram_GetMessage(bsocket* sock);
int Datagram_SendMessage(bsocket* sock, SizeBuf* data);
int Datagram_SendUnreliable(bsocket* sock, SizeBuf* data);
bool Datagram_CanSendReliable(bsocket* sock);
bool Datagram_CanSendUnreliable(bsocket* sock);
void Datagram_Close(bsocket* sock);
void Datagram_Shutdown();

// Puts the driver's own state (statistics, the running `test` and `test2`) back to zero.
void Datagram_ResetForTests();
