/*
 * Carries connections over the LAN drivers' packet sockets. A reliable message is cut into
 * fragments of which one is in flight at a time, each acknowledged before the next goes out, while
 * an unreliable message is a single numbered packet that is never repeated. Queries, connection
 * requests and their replies travel as control packets, built in and read from the shared
 * net_message buffer. Datagram_GetMessage drives the reliable side for both directions, so a
 * connection that is not read makes no progress on its sends either. Datagram_Init has to run
 * first: it records this driver's level and marks the LAN drivers that started, and the other
 * entry points skip those that did not.
 */
#include "net/net_dgrm.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/message.h"
#include "net/net_udp.h"
#include "net/net_ipx.h"
#include "platform/clock.h"

#include <cstring>

// The row index is the LAN level kept in bsocket::lan_driver and HostCacheEntry::ldriver, so the
// order of the rows matters. Each row starts as not initialised with control socket -1;
// Datagram_Init fills in both for drivers that start.
LanDriverTable net_landrivers[NET_NUMLANDRIVERS] = {
    {"Winsock TCPIP", 0, -1, WINS_Init, WINS_Shutdown, WINS_Listen, WINS_OpenSocket, WINS_CloseSocket,
     WINS_Connect, WINS_CheckIncoming, WINS_Read, WINS_Write, WINS_Broadcast, WINS_AddressToString,
     WINS_StringToAddress, WINS_GetLocalAddress, WINS_AddressToName, WINS_NameToAddress,
     WINS_CompareAddresses, WINS_GetPort, WINS_SetPort, WINS_NumericToAddress},
    {"Winsock IPX", 0, -1, WIPX_Init, WIPX_Shutdown, WIPX_Listen, WIPX_OpenSocket, WIPX_CloseSocket,
     WIPX_Connect, WIPX_CheckIncoming, WIPX_Read, WIPX_Write, WIPX_Broadcast, WIPX_AddressToString,
     WIPX_StringToAddress, WIPX_GetLocalAddress, WIPX_AddressToName, WIPX_NameToAddress,
     WIPX_CompareAddresses, WIPX_GetPort, WIPX_SetPort, WIPX_NumericToAddress},
};

DatagramStats datagram_stats;

// The row of this driver in the connection driver table, replaced by net_driverlevel in
// Datagram_Init. It tells this driver's connections and cached hosts from those of other drivers.
static int datagram_driver_level = 1;

// Shared by data sends and by Datagram_GetMessage, whose payload pointer looks into it. No
// fragment may be sent between reading a packet and copying its payload out.
static uint8_t packet_buffer[NET_MAXPACKET];

// Writes the most significant byte first whatever the machine's byte order: 0x80010006 becomes 80
// 01 00 06.
static void PutBig32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

static uint32_t GetBig32(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 128 or
    // more shifted by 24 would run into the sign bit.
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}

static const LanDriverTable& Lan(int level) { return net_landrivers[level]; }

// --- Control packets -------------------------------------------------------------------------

// Control packets are built in the network message buffer: word 1 first, filled in last.
static void Control_Begin(int command)
{
    // This empties the same buffer a received packet is read from, so whatever is needed from a
    // request has to be read before its reply is begun.
    SZ_Reset(&net_message);
    Message_WriteLong(&net_message, 0);
    Message_WriteByte(&net_message, command);
}

static void Control_Finish()
{
    // The length counts word 1 itself, because its placeholder is already in cursize: a command
    // with one byte of argument gives 4 + 1 + 1 = 6. Control_Take compares this number with the
    // bytes that arrived.
    PutBig32(net_message.data, NETFLAG_CTL | (static_cast<uint32_t>(net_message.cursize) & NETFLAG_LENGTH_MASK));
}

// Takes `length` bytes just read into the network message buffer as a control packet: true when
// word 1 is a control word naming exactly the bytes received; reading then starts after it.
static bool Control_Take(int length)
{
    // Also turns away the 0 and -1 that Control_Read can return, so callers may pass its result
    // straight in.
    if (length < 4) return false;
    net_message.cursize = length;
    uint32_t word = GetBig32(net_message.data);
    if ((word & ~NETFLAG_LENGTH_MASK) != NETFLAG_CTL) return false;
    if (static_cast<int>(word & NETFLAG_LENGTH_MASK) != length) return false;
    Message_StartReading();
    // Steps over word 1, leaving the command byte as the next thing to read.
    Message_ReadLong();
    return true;
}

static int Control_Read(int level, int socket, NetAddress* from)
{
    // The bytes go straight into the message's storage and cursize stays 0; nothing can be read
    // from the message until Control_Take has set its size.
    SZ_Reset(&net_message);
    return Lan(level).Read(socket, net_message.data, net_message.maxsize, from);
}

// --- Reliable and unreliable sending ---------------------------------------------------------

static int SendFragment(bsocket* sock, uint32_t sequence)
{
    // The fragment to send is at the front of send_message and is at most NET_MAXDATAGRAM long. A
    // message of 20000 bytes goes as 8000, 8000 and 4000, with the end mark only on the last; one
    // of exactly 8000 is a single marked fragment. The front moves only on an acknowledgement, so
    // calling this again before then repeats the same bytes.
    int data_length = sock->send_message_length;
    uint32_t eom = 0;
    if (data_length <= NET_MAXDATAGRAM)
        eom = NETFLAG_EOM;
    else
        data_length = NET_MAXDATAGRAM;
    int packet_length = NET_HEADERSIZE + data_length;

    PutBig32(packet_buffer, NETFLAG_DATA | eom | static_cast<uint32_t>(packet_length));
    PutBig32(packet_buffer + 4, sequence);
    memcpy(packet_buffer + NET_HEADERSIZE, sock->send_message, static_cast<size_t>(data_length));

    // Set before the write, so the one-second wait for a resend runs from this attempt even if the
    // write fails.
    sock->last_send_time = net_time;
    if (Lan(sock->lan_driver).Write(sock->socket, packet_buffer, packet_length, &sock->addr) == -1) return -1;
    return 1;
}

// Starts a reliable message. It overwrites send_message, so the caller must first have seen
// Datagram_CanSendReliable return true. The message is copied whole because its later fragments
// and any resends are taken from that copy. After the increment, the fragment in flight is number
// send_sequence - 1, which is what resends and acknowledgements rely on.
int Datagram_SendMessage(bsocket* sock, SizeBuf* data)
{
    if (data->cursize > NET_MAXMESSAGE || data->cursize < 0) return -1;
    memcpy(sock->send_message, data->data, static_cast<size_t>(data->cursize));
    sock->send_message_length = data->cursize;
    sock->can_send = 0;
    sock->send_next = 0;
    uint32_t sequence = sock->send_sequence++;
    Math_CountUp(datagram_stats.packets_sent);
    return SendFragment(sock, sequence);
}

// Sends the fragment that CompleteFragment moved to the front. It takes a fresh sequence number,
// unlike a resend, so the receiver appends it instead of treating it as a copy.
static int SendMessageNext(bsocket* sock)
{
    sock->send_next = 0;
    uint32_t sequence = sock->send_sequence++;
    Math_CountUp(datagram_stats.packets_sent);
    return SendFragment(sock, sequence);
}

// Repeats the fragment in flight under its old number. A receiver that already has it then sees a
// duplicate, acknowledges it again and does not append it twice.
static int ReSendMessage(bsocket* sock)
{
    Math_CountUp(datagram_stats.packets_resent);
    return SendFragment(sock, sock->send_sequence - 1);
}

// More than a query: a fragment that is due is sent from here as well. can_send stays 0 until the
// last fragment is acknowledged, so a message of three fragments blocks the next one for three
// acknowledgements.
bool Datagram_CanSendReliable(bsocket* sock)
{
    if (sock->send_next) SendMessageNext(sock);
    return sock->can_send != 0;
}

bool Datagram_CanSendUnreliable(bsocket*) { return true; }

// Keeps no copy and expects no acknowledgement. The sequence number is used up even when the write
// fails, and the peer then counts that number as a dropped datagram.
int Datagram_SendUnreliable(bsocket* sock, SizeBuf* data)
{
    if (data->cursize > NET_MAXDATAGRAM || data->cursize < 0) return -1;
    int packet_length = NET_HEADERSIZE + data->cursize;
    PutBig32(packet_buffer, NETFLAG_UNRELIABLE | static_cast<uint32_t>(packet_length));
    PutBig32(packet_buffer + 4, sock->unreliable_send_sequence++);
    memcpy(packet_buffer + NET_HEADERSIZE, data->data, static_cast<size_t>(data->cursize));
    if (Lan(sock->lan_driver).Write(sock->socket, packet_buffer, packet_length, &sock->addr) == -1) return -1;
    Math_CountUp(datagram_stats.packets_sent);
    return 1;
}

// --- Receiving -------------------------------------------------------------------------------

static void CompleteFragment(bsocket* sock)
{
    // Drops the acknowledged fragment from the front. 20000 bytes left become 12000, then 4000,
    // then -4000, which is set to 0 and frees the connection for a new message. The parts overlap,
    // hence memmove. The next fragment is only flagged here, not sent, since the caller is still
    // in its read loop and sending uses packet_buffer.
    sock->send_message_length -= NET_MAXDATAGRAM;
    if (sock->send_message_length > 0) {
        memmove(sock->send_message, sock->send_message + NET_MAXDATAGRAM,
                static_cast<size_t>(sock->send_message_length));
        sock->send_next = 1;
    } else {
        sock->send_message_length = 0;
        sock->can_send = 1;
    }
}

// Reads packets until one completes a message or the socket is empty, leaving the message in
// net_message. Acknowledgements and middle fragments are dealt with on the way and do not end the
// loop. The result is 1 for a reliable message, 2 for an unreliable one, 0 for none and -1 for a
// failure; packets behind a finished message wait for the next call.
int Datagram_GetMessage(bsocket* sock)
{
    const LanDriverTable& lan = Lan(sock->lan_driver);

    // A fragment waiting for its acknowledgement goes again after a second. One already
    // acknowledged, whose successor is due, is not repeated: the successor goes below.
    if (!sock->can_send && !sock->send_next && net_time - sock->last_send_time > 1.0) ReSendMessage(sock);

    int ret = 0;
    NetAddress from;
    for (;;) {
        int length = lan.Read(sock->socket, packet_buffer, NET_MAXPACKET, &from);
        if (length == 0) break;
        if (length == -1) {
            Console_Printf("Read error\n");
            return -1;
        }
        // Only an exact match, result 0, belongs to this connection. The checks on connection
        // requests also use results of 0 and above, which stand for the same machine on whatever
        // port.
        if (lan.CompareAddresses(&from, &sock->addr) != 0) continue;
        if (length < NET_HEADERSIZE) {
            Math_CountUp(datagram_stats.short_packets);
            continue;
        }

        uint32_t word = GetBig32(packet_buffer);
        uint32_t flags = word & ~NETFLAG_LENGTH_MASK;
        int packet_length = static_cast<int>(word & NETFLAG_LENGTH_MASK);
        if (flags & NETFLAG_CTL) continue;
        // The length field must name the bytes that actually arrived; anything else is cut short
        // (or padded) on the way and is dropped.
        if (packet_length < NET_HEADERSIZE || packet_length > length) {
            Math_CountUp(datagram_stats.short_packets);
            continue;
        }

        uint32_t sequence = GetBig32(packet_buffer + 4);
        // The header check above keeps this at 0 or more; 0 is an empty payload and is handled
        // like any other.
        int payload = packet_length - NET_HEADERSIZE;
        const uint8_t* data = packet_buffer + NET_HEADERSIZE;
        Math_CountUp(datagram_stats.packets_received);

        if (flags & NETFLAG_UNRELIABLE) {
            // A number below the expected one is older than something already delivered, so it is
            // discarded: after 8 has been taken, a late 6 is stale. This ends the call with no
            // message.
            if (sequence < sock->unreliable_receive_sequence) {
                Console_DevPrintf("Got a stale datagram\n");
                ret = 0;
                break;
            }
            if (sequence != sock->unreliable_receive_sequence) {
                // Expecting 5 and getting 8 means that 5, 6 and 7 are missing, so 3 are counted
                // and 9 is expected next. Lost unreliable packets are only counted, never asked
                // for again.
                uint32_t count = sequence - sock->unreliable_receive_sequence;
                // The gap comes from the peer and may be huge.
                Math_CountUp(datagram_stats.dropped_datagrams, count);
                Console_DevPrintf("Dropped %u datagram(s)\n", count);
            }
            sock->unreliable_receive_sequence = sequence + 1;
            SZ_Reset(&net_message);
            SZ_AppendBytes(&net_message, data, payload);
            ret = 2;
            break;
        }

        if (flags & NETFLAG_ACK) {
            // Only the fragment in flight can be acknowledged; an answer to an earlier one must
            // not move the buffer on.
            if (sequence != sock->send_sequence - 1) {
                Console_DevPrintf("Stale ACK received\n");
                continue;
            }
            // ack_sequence is the number whose acknowledgement is still due. With send_sequence 6
            // and fragment 5 in flight, the first acknowledgement of 5 raises it to 6. A second
            // one still passes the test above but fails here, so CompleteFragment cannot drop a
            // fragment the peer has not received.
            if (sequence == sock->ack_sequence) {
                ++sock->ack_sequence;
                if (sock->ack_sequence != sock->send_sequence) Console_DevPrintf("ack sequencing error\n");
            } else {
                Console_DevPrintf("Duplicate ACK received\n");
                continue;
            }
            CompleteFragment(sock);
            continue;
        }

        if (flags & NETFLAG_DATA) {
            // The acknowledgement goes out before the duplicate test on purpose. A repeated
            // fragment usually means that the earlier acknowledgement was lost, and without a new
            // one the peer would resend for ever. It is built in a local array because
            // packet_buffer still holds the payload.
            uint8_t ack[NET_HEADERSIZE];
            PutBig32(ack, NETFLAG_ACK | NET_HEADERSIZE);
            PutBig32(ack + 4, sequence);
            lan.Write(sock->socket, ack, NET_HEADERSIZE, &from);

            if (sequence != sock->receive_sequence) {
                Math_CountUp(datagram_stats.received_duplicates);
                continue;
            }
            ++sock->receive_sequence;

            // A reliable message never grows past the receive buffer; a peer that tries is cut off.
            if (static_cast<long long>(sock->receive_message_length) + payload > NET_MAXMESSAGE) {
                Console_DevPrintf("reliable message too long\n");
                sock->receive_message_length = 0;
                return -1;
            }
            if (flags & NETFLAG_EOM) {
                // The earlier fragments come first, then the last one straight from the packet. A
                // message that fits one fragment never passes through receive_message, whose
                // length is 0 in that case.
                SZ_Reset(&net_message);
                SZ_AppendBytes(&net_message, sock->receive_message, sock->receive_message_length);
                SZ_AppendBytes(&net_message, data, payload);
                sock->receive_message_length = 0;
                ret = 1;
                break;
            }
            memcpy(sock->receive_message + sock->receive_message_length, data, static_cast<size_t>(payload));
            sock->receive_message_length += payload;
            continue;
        }
    }

    // By now any payload has been copied out, so packet_buffer is free for the next fragment. A
    // failed send does not change the result; the fragment counts as in flight and is resent after
    // a second.
    if (sock->send_next) SendMessageNext(sock);
    return ret;
}

void Datagram_Close(bsocket* sock) { Lan(sock->lan_driver).CloseSocket(sock->socket); }

// --- Server side: control requests -----------------------------------------------------------

static void Control_Reply(int level, int acceptsock, const NetAddress* to)
{
    // Replies leave from the accept socket, the one the request was sent to. ConnectOn ignores
    // answers from any other address, so a reply from the new connection's socket would be lost on
    // it.
    Control_Finish();
    Lan(level).Write(acceptsock, net_message.data, net_message.cursize, to);
    SZ_Reset(&net_message);
}

static void Control_Reject(int level, int acceptsock, const NetAddress* to, const char* reason)
{
    Control_Begin(CCREP_REJECT);
    Message_WriteString(&net_message, reason);
    Control_Reply(level, acceptsock, to);
}

// Nothing has come from the peer on this connection: no acknowledgement, no message.
static bool PeerNeverAnswered(const bsocket* s)
{
    // These three counters move only when Datagram_GetMessage takes a packet from the peer, so a
    // packet still waiting unread in the socket does not count as an answer yet.
    return s->ack_sequence == 0 && s->receive_sequence == 0 && s->unreliable_receive_sequence == 0;
}

// Takes one packet from the accept socket and either answers it or turns it into a connection.
// Null covers everything but a new connection: nothing waiting, a malformed packet, an answered
// query, a refusal or a repeated request.
static bsocket* CheckNewConnections(int level)
{
    const LanDriverTable& lan = Lan(level);
    int acceptsock = lan.CheckIncoming();
    if (acceptsock == -1) return nullptr;

    NetAddress client_addr;
    int length = Control_Read(level, acceptsock, &client_addr);
    if (!Control_Take(length)) return nullptr;

    int command = Message_ReadByte();
    if (command == CCREQ_SERVER_INFO) {
        if (strcmp(Message_ReadString(), NET_GAMENAME) != 0) return nullptr;
        NetAddress local;
        lan.GetLocalAddress(acceptsock, &local);
        Control_Begin(CCREP_SERVER_INFO);
        // SearchOn reads these fields in exactly this order: address, host name, map, players,
        // maximum and protocol version. A change here has to be made there too.
        Message_WriteString(&net_message, lan.AddressToString(&local));
        Message_WriteString(&net_message, hostname.string);
        Message_WriteString(&net_message, NET_Server().level_name());
        Message_WriteByte(&net_message, net_activeconnections);
        Message_WriteByte(&net_message, NET_Server().max_clients());
        Message_WriteByte(&net_message, NET_PROTOCOL_VERSION);
        Control_Reply(level, acceptsock, &client_addr);
        return nullptr;
    }

    if (command == CCREQ_PLAYER_INFO) {
        int wanted = Message_ReadByte();
        const NetServerHooks& server = NET_Server();
        // The requested number counts connected players, not slots: with slots 0 and 3 in use,
        // number 1 is slot 3. Counting starts at -1 so that the first player found is 0. A number
        // beyond the last player gets no reply at all.
        int active = -1;
        int found = -1;
        bsocket* connection = nullptr;
        for (int n = 0; n < server.slot_count(); ++n) {
            connection = server.slot_connection(n);
            if (!connection) continue;
            if (++active == wanted) {
                found = n;
                break;
            }
        }
        if (found < 0) return nullptr;
        NetPlayerInfo player;
        server.slot_player(found, &player);
        Control_Begin(CCREP_PLAYER_INFO);
        Message_WriteByte(&net_message, wanted);
        Message_WriteString(&net_message, player.name);
        Message_WriteLong(&net_message, player.colors);
        Message_WriteLong(&net_message, player.frags);
        Message_WriteLong(&net_message, static_cast<int>(net_time - connection->connect_time));
        Message_WriteString(&net_message, connection->address);
        Control_Reply(level, acceptsock, &client_addr);
        return nullptr;
    }

    if (command == CCREQ_RULE_INFO) {
        // The asker names the rule it got last, or sends an empty name to begin, and receives the
        // next variable marked for the server. The server therefore keeps no state between
        // requests. After the last rule the reply carries no name, which Test2_Poll takes as the
        // end.
        const char* previous = Message_ReadString();
        Cvar* var;
        if (*previous) {
            var = Cvar_Lookup(previous);
            if (!var) return nullptr;
            var = var->next;
        } else {
            var = Cvar_First();
        }
        while (var && !var->server) var = var->next;
        Control_Begin(CCREP_RULE_INFO);
        if (var) {
            Message_WriteString(&net_message, var->name);
            Message_WriteString(&net_message, var->string);
        }
        Control_Reply(level, acceptsock, &client_addr);
        return nullptr;
    }

    if (command != CCREQ_CONNECT) return nullptr;
    if (strcmp(Message_ReadString(), NET_GAMENAME) != 0) return nullptr;
    // The version is looked at only once the game name matches: another game's request is met with
    // silence, while an old or new client of this game is told why it is refused.
    if (Message_ReadByte() != NET_PROTOCOL_VERSION) {
        Control_Reject(level, acceptsock, &client_addr, "Incompatible version.\n");
        return nullptr;
    }

    // A repeated request (its accept was lost) gets the same answer again.
    for (bsocket* s = NET_ActiveSockets(); s; s = s->next) {
        // Superseded connections are passed over because they are about to end, and their port
        // would be of no use to the peer. ConnectOn asks again only after 2.5 seconds, longer than
        // the 2 seconds allowed here, so its ordinary retry usually goes on to the code below and
        // gets a new connection.
        if (s->driver != datagram_driver_level || s->lan_driver != level || s->superseded) continue;
        if (lan.CompareAddresses(&client_addr, &s->addr) != 0) continue;
        if (net_time - s->connect_time >= 2.0) continue;
        NetAddress local;
        lan.GetLocalAddress(s->socket, &local);
        Control_Begin(CCREP_ACCEPT);
        Message_WriteLong(&net_message, lan.GetPort(&local));
        Control_Reply(level, acceptsock, &client_addr);
        return nullptr;
    }

    // The record is taken before the limit and the socket are checked, so each refusal from here
    // on has to give it back with NET_FreeBSocket.
    bsocket* sock = NET_AllocBSocket();
    if (!sock) {
        Control_Reject(level, acceptsock, &client_addr, "Server is full.\n");
        return nullptr;
    }
    // Requests that never go on to sign on would otherwise fill every slot from one machine.
    // Earlier connections made for the very socket that asks again, which its peer never
    // answered on, are that player retrying after a lost or late accept: they are not counted,
    // so a second player on the machine does not get the retry refused. The latest of them is
    // kept, as its accept may still arrive; older ones end at their next read.
    auto signing_on_here = [&](const bsocket* s) {
        // The new record is already in the active list and must not count against itself.
        return s != sock && s->driver == datagram_driver_level && s->lan_driver == level && !s->spawned &&
               !s->superseded;
    };
    auto retrying = [&](const bsocket* s) {
        return signing_on_here(s) && lan.CompareAddresses(&client_addr, &s->addr) == 0 && PeerNeverAnswered(s);
    };
    int signing_on = 0;
    for (bsocket* s = NET_ActiveSockets(); s; s = s->next) {
        if (signing_on_here(s) && !retrying(s) && lan.CompareAddresses(&client_addr, &s->addr) >= 0) ++signing_on;
    }
    // With a limit of 2, two connections from other ports of the same machine that have not
    // spawned yet cause a third to be refused. Once a player spawns, that connection no longer
    // counts.
    if (signing_on >= NET_MAX_SIGNONS_PER_ADDRESS) {
        NET_FreeBSocket(sock);
        Control_Reject(level, acceptsock, &client_addr, "Too many connections from your address.\n");
        return nullptr;
    }
    // Each connection gets a socket of its own. No port is asked for here; the one it received is
    // read back below and sent in the accept reply.
    int newsock = lan.OpenSocket(0);
    if (newsock == -1) {
        NET_FreeBSocket(sock);
        return nullptr;
    }
    if (lan.Connect(newsock, &client_addr) == -1) {
        lan.CloseSocket(newsock);
        NET_FreeBSocket(sock);
        return nullptr;
    }
    bool latest = true;  // the active list holds the newest first
    // Done only after the last step that can fail, so a refused request leaves the earlier ones as
    // they were. With C, B and A from the same peer, newest first, C is kept and B and A are
    // marked.
    for (bsocket* s = NET_ActiveSockets(); s; s = s->next) {
        if (!retrying(s)) continue;
        if (!latest) s->superseded = 1;
        latest = false;
    }
    sock->socket = newsock;
    sock->lan_driver = level;
    sock->addr = client_addr;
    COM_CopyStringBounded(sock->address, lan.AddressToString(&client_addr), NET_NAMELEN - 1);

    NetAddress local;
    lan.GetLocalAddress(newsock, &local);
    Control_Begin(CCREP_ACCEPT);
    Message_WriteLong(&net_message, lan.GetPort(&local));
    Control_Reply(level, acceptsock, &client_addr);
    return sock;
}

bsocket* Datagram_AcceptConnection()
{
    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        if (!net_landrivers[level].initialized) continue;
        // Each call takes one packet from the accept socket, and the server polls until no
        // connection comes: a query or a refused request would leave every packet behind it
        // for later frames, so a trickle of queries kept everyone else waiting until their
        // requests were lost. The packets waiting now are taken in this frame, a bounded
        // number so that a flood cannot hold it.
        for (int n = 0; n < NET_CONTROL_PACKETS_PER_POLL && net_landrivers[level].CheckIncoming() != -1; ++n) {
            bsocket* sock = CheckNewConnections(level);
            // Hands over one connection at a time; the packets still waiting are left for the next
            // call.
            if (sock) return sock;
        }
    }
    return nullptr;
}

// --- Client side: connecting -----------------------------------------------------------------

static void ConnectFailed(const char* reason)
{
    Console_Printf("%s\n", reason);
    NET_Client().set_failure_reason(reason);
}

// Asks one host over one LAN driver and blocks until it answers or three tries of 2.5 seconds have
// passed, 7.5 seconds at worst. The socket is opened before the record is taken, so failures up to
// that point undo only what exists; later ones go through fail.
static bsocket* ConnectOn(int level, const char* host)
{
    const LanDriverTable& lan = Lan(level);
    NetAddress sendaddr;
    if (lan.NameToAddress(host, &sendaddr) == -1) return nullptr;

    int newsock = lan.OpenSocket(0);
    if (newsock == -1) return nullptr;
    bsocket* sock = NET_AllocBSocket();
    if (!sock) {
        lan.CloseSocket(newsock);
        return nullptr;
    }
    sock->socket = newsock;
    sock->lan_driver = level;

    // The one way out after the record and socket both exist: it releases the two and returns to
    // the menu. A null reason means that the text has already been given or that there is none to
    // show.
    auto fail = [&](const char* reason) -> bsocket* {
        if (reason) ConnectFailed(reason);
        NET_FreeBSocket(sock);
        lan.CloseSocket(newsock);
        NET_Client().return_to_menu();
        return nullptr;
    };

    if (lan.Connect(newsock, &sendaddr) == -1) return fail(nullptr);

    Console_Printf("trying...\n");
    NET_Client().refresh_screen();

    int ret = 0;
    for (int tries = 0; tries < 3; ++tries) {
        Control_Begin(CCREQ_CONNECT);
        Message_WriteString(&net_message, NET_GAMENAME);
        Message_WriteByte(&net_message, NET_PROTOCOL_VERSION);
        Control_Finish();
        lan.Write(newsock, net_message.data, net_message.cursize, &sendaddr);
        SZ_Reset(&net_message);

        // net_time moves only when NET_Now is called, so the wait below has to keep calling it or
        // it would never run out.
        double start = NET_Now();
        do {
            NetAddress readaddr;
            ret = Control_Read(level, newsock, &readaddr);
            if (ret > 0) {
                // Packets from elsewhere and malformed ones are treated as nothing received, so
                // they neither end the wait nor pass for the server's answer. A read error of -1
                // does end it, along with the remaining tries.
                if (lan.CompareAddresses(&readaddr, &sendaddr) != 0 || !Control_Take(ret)) ret = 0;
            }
            if (ret == 0) {
                Platform_SleepMilliseconds(1);
                NET_Now();
            }
        } while (ret == 0 && net_time - start < 2.5);
        if (ret) break;
        Console_Printf("still trying...\n");
        NET_Client().refresh_screen();
    }

    if (ret == 0) return fail("No Response");
    if (ret == -1) return fail("Network Error");

    // Control_Take has already stepped over word 1 inside the loop, so reading goes on at the
    // command byte.
    int reply = Message_ReadByte();
    if (reply == CCREP_REJECT) {
        const char* reason = Message_ReadString();
        Console_Printf("%s", reason);
        NET_Client().set_failure_reason(reason);
        return fail(nullptr);
    }
    if (reply != CCREP_ACCEPT) return fail("Bad Response");
    int port = Message_ReadLong();
    // The port comes from the network: a value no socket can have is refused.
    if (Message_BadRead || port < 1 || port > 65535) return fail("Bad Response");

    // The request went to the host's control port, but play runs on the port named in the accept.
    // If the server was asked on 26000 and answers 1034, the address keeps the host and changes to
    // 1034. Datagram_GetMessage drops packets from any other address, so this must be right before
    // the first read.
    sock->addr = sendaddr;
    lan.SetPort(&sock->addr, port);
    lan.AddressToName(&sock->addr, sock->address);

    Console_Printf("Connection accepted\n");
    sock->last_message_time = NET_Now();

    // The socket was tied to the control port for the request and now has to be pointed at the
    // game port.
    if (lan.Connect(newsock, &sock->addr) == -1) return fail("Connect to Game failed");

    NET_Client().connected();
    return sock;
}

// The first LAN driver that connects wins. One that cannot read the host name fails at once, while
// one that can but gets no answer uses up its full wait before the next is tried.
bsocket* Datagram_Connect(const char* host)
{
    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        if (!net_landrivers[level].initialized) continue;
        bsocket* sock = ConnectOn(level, host);
        if (sock) return sock;
    }
    return nullptr;
}

// --- Searching -------------------------------------------------------------------------------

// Makes a new entry's name differ from every other cached name.
static void MakeNameUnique(int n)
{
    // The entry must already be stored and counted, as the search skips index n itself. An empty
    // name becomes "0" first, because the steps below change the last character and need one to
    // exist.
    char* name = hostcache[n].name;
    if (!*name) COM_CopyString(name, "0");
    // Each change makes the name differ from the one it clashed with; the bound only guards
    // against names that can no longer change.
    for (int rounds = 0; rounds < 64; ++rounds) {
        bool clash = false;
        for (int i = 0; i < hostcache_count; ++i) {
            if (i != n && COM_CompareNoCase(name, hostcache[i].name) == 0) {
                clash = true;
                break;
            }
        }
        if (!clash) return;
        int length = COM_StringLength(name);
        auto last = static_cast<unsigned char>(name[length - 1]);
        // A last character of '9' or above gets a '0' appended, others are raised by one: "quake"
        // becomes "quake0", then "quake1", and "quake9" becomes "quake90". Below 15 characters the
        // added digit and its terminator still fit the 16 bytes; at 15 the last character is
        // raised instead.
        if (length < 15 && last >= '9') {
            name[length] = '0';
            name[length + 1] = 0;
        } else if (last < 254) {
            name[length - 1] = static_cast<char>(last + 1);
        } else {
            return;
        }
    }
}

static void SearchOn(int level, int transmit)
{
    // Sends the query if asked to, then takes whatever answers are already waiting, without
    // waiting for more. Later answers are picked up by later calls with transmit 0.
    const LanDriverTable& lan = Lan(level);
    int control = lan.control_sock;

    if (transmit) {
        Control_Begin(CCREQ_SERVER_INFO);
        Message_WriteString(&net_message, NET_GAMENAME);
        Message_WriteByte(&net_message, NET_PROTOCOL_VERSION);
        Control_Finish();
        lan.Broadcast(control, net_message.data, net_message.cursize);
        SZ_Reset(&net_message);
    }

    NetAddress myaddr;
    lan.GetLocalAddress(control, &myaddr);
    NetAddress readaddr;
    int length;
    while ((length = Control_Read(level, control, &readaddr)) > 0) {
        // Passes over packets from this machine, whatever their port, including the broadcast
        // itself when it is heard back.
        if (lan.CompareAddresses(&readaddr, &myaddr) >= 0) continue;
        if (!Control_Take(length)) continue;
        if (Message_ReadByte() != CCREP_SERVER_INFO) continue;

        NetAddress server_addr;
        if (lan.NumericToAddress(Message_ReadString(), &server_addr) == -1) continue;

        bool cached = false;
        for (int n = 0; n < hostcache_count; ++n) {
            if (lan.CompareAddresses(&server_addr, &hostcache[n].addr) == 0) cached = true;
        }
        // A full cache does not stop the loop, so the remaining replies are still drained from the
        // control socket.
        if (cached || hostcache_count == HOSTCACHESIZE) continue;

        // The entry is put together on the side and stored only when complete, so a reply dropped
        // halfway leaves no trace in the cache.
        HostCacheEntry entry{};
        COM_CopyStringBounded(entry.name, Message_ReadString(), sizeof(entry.name) - 1);
        COM_CopyStringBounded(entry.map, Message_ReadString(), sizeof(entry.map) - 1);
        entry.users = Message_ReadByte();
        entry.maxusers = Message_ReadByte();
        const int version = Message_ReadByte();
        // A reply cut short names no server: its missing counts would read as -1 and its slot
        // in the cache would be taken from a server that answers whole.
        if (Message_BadRead) continue;
        if (version != NET_PROTOCOL_VERSION) {
            // The star marks a server with another protocol version. It takes one place, so 14
            // characters of the name are kept: 1 + 14 and the terminator fill the 16 bytes. The
            // detour through a second buffer avoids copying the name onto itself.
            char marked[sizeof(entry.name)];
            marked[0] = '*';
            COM_CopyStringBounded(marked + 1, entry.name, 14);
            COM_CopyString(entry.name, marked);
        }
        entry.addr = server_addr;
        entry.driver = datagram_driver_level;
        entry.ldriver = level;
        COM_CopyStringBounded(entry.cname, lan.AddressToString(&server_addr), sizeof(entry.cname) - 1);

        int n = hostcache_count++;
        hostcache[n] = entry;
        MakeNameUnique(n);
    }
}

void Datagram_SearchHosts(int transmit)
{
    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        if (hostcache_count == HOSTCACHESIZE) break;
        if (net_landrivers[level].initialized) SearchOn(level, transmit);
    }
}

// --- Operator commands -----------------------------------------------------------------------

static void PrintStats(const bsocket* s)
{
    Console_Printf("canSend = %4u   \n", static_cast<unsigned>(s->can_send));
    Console_Printf("sendSeq = %4u   ", s->send_sequence);
    Console_Printf("recvSeq = %4u   \n", s->receive_sequence);
    Console_Printf("\n");
}

static void NET_Stats_f()
{
    if (Cmd_ArgumentCount() == 1) {
        Console_Printf("unreliable messages sent   = %i\n", net_unreliable_sent);
        Console_Printf("unreliable messages recv   = %i\n", net_unreliable_received);
        Console_Printf("reliable messages sent     = %i\n", net_messages_sent);
        Console_Printf("reliable messages received = %i\n", net_messages_received);
        Console_Printf("packetsSent                = %i\n", datagram_stats.packets_sent);
        Console_Printf("packetsReSent              = %i\n", datagram_stats.packets_resent);
        Console_Printf("packetsReceived            = %i\n", datagram_stats.packets_received);
        Console_Printf("receivedDuplicateCount     = %i\n", datagram_stats.received_duplicates);
        Console_Printf("shortPacketCount           = %i\n", datagram_stats.short_packets);
        Console_Printf("droppedDatagrams           = %i\n", datagram_stats.dropped_datagrams);
        return;
    }
    const char* which = Cmd_Argument(1);
    if (strcmp(which, "*") == 0) {
        for (bsocket* s = NET_ActiveSockets(); s; s = s->next) PrintStats(s);
        for (bsocket* s = NET_FreeSockets(); s; s = s->next) PrintStats(s);
        return;
    }
    // The argument is matched against the address text without regard to case, active connections
    // before free ones. Only the first match is printed, and no match prints nothing.
    for (bsocket* s = NET_ActiveSockets(); s; s = s->next) {
        if (COM_CompareNoCase(s->address, which) == 0) {
            PrintStats(s);
            return;
        }
    }
    for (bsocket* s = NET_FreeSockets(); s; s = s->next) {
        if (COM_CompareNoCase(s->address, which) == 0) {
            PrintStats(s);
            return;
        }
    }
}

// One operator tool run: its LAN driver and socket, and the polls left.
struct ToolRun {
    bool in_progress;
    int driver;
    int socket;
    int polls_left;
};
static ToolRun test_run;
static ToolRun test2_run;

static void Tool_End(ToolRun& run)
{
    Lan(run.driver).CloseSocket(run.socket);
    run.in_progress = false;
}

// Finds the host for `test` and `test2`: a cached server of this driver, else a name any
// initialised LAN driver can read. Gives the maximum players, or 16 when not cached.
static bool Tool_FindHost(const char* host, int* driver, NetAddress* addr, int* maxusers)
{
    for (int n = 0; n < hostcache_count; ++n) {
        if (COM_CompareNoCase(host, hostcache[n].name) != 0) continue;
        if (hostcache[n].driver != datagram_driver_level) continue;
        *driver = hostcache[n].ldriver;
        *addr = hostcache[n].addr;
        *maxusers = hostcache[n].maxusers;
        return true;
    }
    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        if (!net_landrivers[level].initialized) continue;
        if (net_landrivers[level].NameToAddress(host, addr) != -1) {
            *driver = level;
            *maxusers = 16;
            return true;
        }
    }
    return false;
}

static bool Tool_Start(ToolRun& run, NetAddress* addr, int* maxusers)
{
    // Each tool has a single socket and a single poll task, so a second run must wait until
    // Tool_End has cleared the first.
    if (run.in_progress || Cmd_ArgumentCount() < 2) return false;
    int driver = 0;
    if (!Tool_FindHost(Cmd_Argument(1), &driver, addr, maxusers)) return false;
    int socket = Lan(driver).OpenSocket(0);
    if (socket == -1) return false;
    // Twenty polls 0.1 seconds apart give `test` about 2 seconds in all. Test2_f replaces the
    // count with its own.
    run = ToolRun{true, driver, socket, 20};
    return true;
}

static void Test_Poll(void*);
static PollTask test_poll_task = {nullptr, 0.0, Test_Poll, nullptr};

static void Test_Poll(void*)
{
    // Prints the replies that have come in, then schedules itself again until the polls are used
    // up. The paths that end the run return without scheduling, since the socket is closed by
    // then.
    NetAddress from;
    int length;
    while ((length = Control_Read(test_run.driver, test_run.socket, &from)) > 0) {
        if (!Control_Take(length)) continue;
        if (Message_ReadByte() != CCREP_PLAYER_INFO) {
            // Any host may answer; a wrong answer ends the test, not the program.
            Console_Printf("Unexpected repsonse to Player Info request\n");
            Tool_End(test_run);
            return;
        }
        // The reply repeats the player number; it is not shown but has to be read to reach the
        // name.
        Message_ReadByte();
        char name[32];
        COM_CopyStringBounded(name, Message_ReadString(), sizeof(name) - 1);
        int colors = Message_ReadLong();
        int frags = Message_ReadLong();
        int connect_time = Message_ReadLong();
        const char* address = Message_ReadString();
        // A reply cut short carries no player: its missing fields would print as made-up values.
        if (Message_BadRead) continue;
        // The two colours share one number, the first in the bits above the low four: 77 prints as
        // 4 and 13. The time arrives in seconds and is shown in whole minutes, so 150 prints as 2.
        Console_Printf("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name, frags,
                       static_cast<unsigned>(colors) >> 4, static_cast<unsigned>(colors) & 15u,
                       static_cast<unsigned>(connect_time) / 60u, address);
    }
    if (--test_run.polls_left > 0)
        NET_SchedulePoll(&test_poll_task, 0.1);
    else
        Tool_End(test_run);
}

static void Test_f()
{
    NetAddress addr;
    int maxusers = 0;
    if (!Tool_Start(test_run, &addr, &maxusers)) return;
    // Asks for every player number the server could have. Numbers without a player are not
    // answered, so the replies that come are the whole list.
    for (int n = 0; n < maxusers; ++n) {
        Control_Begin(CCREQ_PLAYER_INFO);
        Message_WriteByte(&net_message, n);
        Control_Finish();
        Lan(test_run.driver).Write(test_run.socket, net_message.data, net_message.cursize, &addr);
    }
    SZ_Reset(&net_message);
    NET_SchedulePoll(&test_poll_task, 0.1);
}

static NetAddress test2_addr;

static void Test2_Request(const char* previous)
{
    Control_Begin(CCREQ_RULE_INFO);
    Message_WriteString(&net_message, previous);
    Control_Finish();
    Lan(test2_run.driver).Write(test2_run.socket, net_message.data, net_message.cursize, &test2_addr);
    SZ_Reset(&net_message);
}

static void Test2_Poll(void*);
static PollTask test2_poll_task = {nullptr, 0.0, Test2_Poll, nullptr};

// Polls of 0.05 s that `test2` waits for each reply: a request or a reply lost on the way, or a
// host that never answers, would otherwise keep the test, and its socket, open for good, and
// refuse every later `test2`.
constexpr int TEST2_POLLS_PER_REPLY = 40;

// Takes one packet per call and asks for the next rule only after the last has arrived, so the
// rules come one by one, in the server's order.
static void Test2_Poll(void*)
{
    NetAddress from;
    int length = Control_Read(test2_run.driver, test2_run.socket, &from);
    if (length == 0) {
        // 40 polls of 0.05 seconds allow about 2 seconds for a reply. The count is set anew after
        // each whole rule, so a long list is not cut off.
        if (--test2_run.polls_left <= 0) {
            Tool_End(test2_run);
            return;
        }
        NET_SchedulePoll(&test2_poll_task, 0.05);
        return;
    }
    // The order of the tests matters: Control_Take needs a real length, and the command byte can
    // be read only once it has set up the message.
    if (length < 0 || !Control_Take(length) || Message_ReadByte() != CCREP_RULE_INFO) {
        Console_Printf("Unexpected repsonse to Rule Info request\n");
        Tool_End(test2_run);
        return;
    }
    char name[256];
    // Copied out because Test2_Request builds its packet in the same message buffer and needs the
    // name to do so.
    COM_CopyStringBounded(name, Message_ReadString(), sizeof(name) - 1);
    if (!name[0]) {
        Tool_End(test2_run);
        return;
    }
    const char* value = Message_ReadString();
    // A rule cut short carries no value of its own: printed, the missing value would read as
    // empty. The test waits on, for a reply that comes whole or for none.
    if (Message_BadRead) {
        NET_SchedulePoll(&test2_poll_task, 0.05);
        return;
    }
    Console_Printf("%-16.16s  %-16.16s\n", name, value);
    test2_run.polls_left = TEST2_POLLS_PER_REPLY;
    Test2_Request(name);
    NET_SchedulePoll(&test2_poll_task, 0.05);
}

static void Test2_f()
{
    int maxusers = 0;
    if (!Tool_Start(test2_run, &test2_addr, &maxusers)) return;
    test2_run.polls_left = TEST2_POLLS_PER_REPLY;
    Test2_Request("");
    NET_SchedulePoll(&test2_poll_task, 0.05);
}

// --- Start-up --------------------------------------------------------------------------------

int Datagram_Init()
{
    // net_driverlevel must name this driver's row while this runs; the value is kept for telling
    // its connections and cached hosts apart later.
    datagram_driver_level = net_driverlevel;
    Cmd_AddCommand("net_stats", NET_Stats_f);
    // net_stats is registered before this test and so exists without a network; `test` and `test2`
    // do not.
    if (COM_FindParameter("-nolan")) return -1;

    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        int control = net_landrivers[level].Init();
        // A LAN driver that fails to start stays marked as not initialised and is skipped
        // everywhere. The result is 0 even when none of them starts.
        if (control == -1) continue;
        net_landrivers[level].initialized = 1;
        net_landrivers[level].control_sock = control;
    }
    Cmd_AddCommand("test", Test_f);
    Cmd_AddCommand("test2", Test2_f);
    return 0;
}

void Datagram_Listen(int on)
{
    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        if (net_landrivers[level].initialized) net_landrivers[level].Listen(on);
    }
}

void Datagram_Shutdown()
{
    for (int level = 0; level < NET_NUMLANDRIVERS; ++level) {
        if (!net_landrivers[level].initialized) continue;
        net_landrivers[level].Shutdown();
        // Clearing the mark makes a second shutdown harmless and keeps the other entry points from
        // using the driver.
        net_landrivers[level].initialized = 0;
    }
}

// Only clears the records: no socket is closed and no LAN driver is shut down here.
void Datagram_ResetForTests()
{
    datagram_stats = DatagramStats{};
    test_run = ToolRun{};
    test2_run = ToolRun{};
    for (auto& lan : net_landrivers) {
        lan.initialized = 0;
        lan.control_sock = -1;
    }
}
