// Reliable fragments, acknowledgements and unreliable packets over the virtual LAN.
#include "tests/net/net_fixture.h"

#include "core/message.h"
#include "net/net_ipx.h"
#include "net/net_udp.h"
#include "platform/clock.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <span>

namespace {

// Drives two datagram sockets, a and b, against each other and checks what comes out as well as
// the traffic on the wire. Most tests follow one pattern: send on one end, call NET_GetMessage on
// the other, then again on the sender, because acknowledgements, follow-up fragments and resends
// are handled inside that call. Time moves only when a test advances the clock. Both ends deliver
// into the one net_message, so a result has to be copied before the next read. The long exchange
// is shared by the virtual LAN, IPX and UDP tests, which differ only in their sockets and in how
// the link is impaired.
class DatagramTransport : public NetTest {
public:
    void SetUp() override
    {
        NetTest::SetUp();
        StartNet({""});
        net_driverlevel = 1;
        a = NET_AllocBSocket();
        b = NET_AllocBSocket();
        a->socket = vlan::OpenSocket(1, 0);
        b->socket = vlan::OpenSocket(2, 0);
        net_landrivers[0].GetLocalAddress(b->socket, &a->addr);
        net_landrivers[0].GetLocalAddress(a->socket, &b->addr);
    }

    static std::vector<uint8_t> Bytes(int n, int seed)
    {
        std::vector<uint8_t> v(static_cast<size_t>(n));
        // The step of 7 is odd, so the pattern repeats only after 256 bytes. Neighbouring
        // fragments of 8000 bytes start at different points of it (8000 * 7 mod 256 is 192), so
        // swapping or repeating one changes the result.
        for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + seed) & 0xff);
        return v;
    }
    static int Send(bsocket* s, std::vector<uint8_t>& data)
    {
        // A message buffer always has storage, even when nothing is in it.
        uint8_t none = 0;
        // Capacity and current size are both the message length: the buffer is handed over exactly
        // full.
        SizeBuf m{0, 0, data.empty() ? &none : data.data(), static_cast<int>(data.size()), static_cast<int>(data.size())};
        return NET_SendMessage(s, &m);
    }
    // Copies the bytes out, because the next NET_GetMessage on either socket reuses net_message.
    static std::vector<uint8_t> Received() { return {net_message.data, net_message.data + net_message.cursize}; }
    bsocket* a = nullptr;
    bsocket* b = nullptr;
};

TEST_F(DatagramTransport, ReliableMessagesAreSplitIntoFragments)
{
    struct Case {
        int size;
        std::vector<int> fragments;
    };
    // The lengths cover one short fragment, an exact multiple, a remainder (16384 = 2 * 8000 +
    // 384) and the largest message (8 * 8000 + 1536 = 65536).
    for (const Case& c : std::vector<Case>{{5000, {5000}}, {16000, {8000, 8000}}, {16384, {8000, 8000, 384}},
                                           {NET_MAXMESSAGE, {8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 1536}}}) {
        std::vector<uint8_t> data = Bytes(c.size, c.size);
        // Taking the log empties it, so the packets of the previous case are not counted in this
        // one.
        vlan::TakeLog();
        ASSERT_EQ(Send(a, data), 1);
        int result = 0;
        // Each round moves one fragment across, so the largest message needs nine rounds; the
        // bound of 20 turns a stall into a failure instead of a hang.
        for (int round = 0; round < 20 && result != 1; ++round) {
            result = NET_GetMessage(b);
            NET_GetMessage(a);  // takes the acknowledgement, sends the next fragment
        }
        ASSERT_EQ(result, 1) << c.size;
        EXPECT_EQ(Received(), data);
        // The last round also let a read the final acknowledgement; without that a would still be
        // waiting and could not send.
        EXPECT_TRUE(NET_CanSendReliable(a));

        std::vector<int> sizes;
        std::vector<bool> ends;
        for (const auto& sent : vlan::TakeLog()) {
            // The first big-endian word holds the flags and the packet length. The length counts
            // the 8 header bytes, so a 5000-byte fragment reads 5008.
            uint32_t word = BigWord(sent.data, 0);
            // The log has b's acknowledgements too; only data packets tell how the message was
            // split.
            if (!(word & NETFLAG_DATA)) continue;
            sizes.push_back(static_cast<int>(word & NETFLAG_LENGTH_MASK) - 8);
            ends.push_back((word & NETFLAG_EOM) != 0);
        }
        EXPECT_EQ(sizes, c.fragments) << c.size;
        // Only the last fragment may carry the end mark; on an earlier one b would deliver a
        // truncated message.
        for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], i + 1 == ends.size()) << c.size;
    }
}

TEST_F(DatagramTransport, LostAcknowledgementIsResentAfterASecondAndCountedAsDuplicate)
{
    std::vector<uint8_t> data = Bytes(100, 1);
    ASSERT_EQ(Send(a, data), 1);
    ASSERT_EQ(NET_GetMessage(b), 1);
    vlan::TakeLog();
    // The acknowledgement b sent is lost on the way.
    std::vector<uint8_t> ack;
    NetAddress from;
    // Reading straight from a's LAN socket consumes the acknowledgement before the driver can see
    // it, which is how the loss is staged.
    ASSERT_GT(vlan::Read(a->socket, &ack, &from), 0);

    // 0.9 s is still within the one-second wait, so the read must send nothing; the further 0.2 s
    // makes 1.1 s and the next read resends.
    Advance(0.9);
    EXPECT_EQ(NET_GetMessage(a), 0);
    EXPECT_TRUE(vlan::TakeLog().empty());
    Advance(0.2);
    EXPECT_EQ(NET_GetMessage(a), 0);
    auto log = vlan::TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(BigWord(log[0].data, 4), 0u);  // the same sequence
    EXPECT_EQ(datagram_stats.packets_resent, 1);

    // b has already moved on to sequence 1, so the repeated 0 must not be delivered. It still has
    // to be acknowledged, or a would go on resending for good.
    EXPECT_EQ(NET_GetMessage(b), 0);  // a duplicate: acknowledged again, not delivered
    EXPECT_EQ(datagram_stats.received_duplicates, 1);
    EXPECT_EQ(NET_GetMessage(a), 0);
    EXPECT_TRUE(NET_CanSendReliable(a));
}

TEST_F(DatagramTransport, EveryReliableMessageArrivesOnceAndInOrderThroughALossyLan)
{
    vlan::SetImpairment(0.3, 0.3, 0.2, 7);
    std::vector<std::vector<uint8_t>> sent, got;
    int next = 0;
    // 20000 steps of 0.01 s give the transfer 200 simulated seconds before it counts as stuck.
    for (int step = 0; step < 20000 && got.size() < 12; ++step) {
        if (next < 12 && NET_CanSendReliable(a)) {
            // Lengths run from 1 to 16501 bytes, so the later messages take two or three fragments
            // and losses also fall in the middle of a message.
            sent.push_back(Bytes(1 + next * 1500, next));
            ASSERT_EQ(Send(a, sent.back()), 1);
            ++next;
        }
        if (NET_GetMessage(b) == 1) got.push_back(Received());
        NET_GetMessage(a);
        Advance(0.01);
    }
    ASSERT_EQ(got.size(), 12u);
    // Comparing the whole lists checks content, order and single delivery at once.
    EXPECT_EQ(got, sent);
    // Shows that the link really did damage; without resends and duplicates the comparison above
    // would prove little.
    EXPECT_GT(datagram_stats.packets_resent, 0);
    EXPECT_GT(datagram_stats.received_duplicates, 0);

    ConsoleCapture capture;
    Run("net_stats");
    EXPECT_EQ(std::count(capture.text().begin(), capture.text().end(), '\n'), 10);
    EXPECT_TRUE(capture.contains("packetsReSent              = " + std::to_string(datagram_stats.packets_resent)));
}

// Both ends send reliable messages of the lengths where fragmenting turns (empty, one byte, one
// fragment exactly, one plus a byte, the largest) while unreliable datagrams flow every step, over
// links that lose, repeat, hold back past the resend time and cut out for a while. Every reliable
// message must come out once, whole and in order, within a bounded time; unreliable ones at most
// once, whole and never older than one already seen.
struct LinkCase {
    const char* name;
    // A loss of 1.0 drops everything, which is how the outage is made.
    double loss, duplicate, delay;
    uint32_t seed;
    uint32_t first_sequence;  // where both reliable streams start
    double outage_at;         // when the link drops everything for five seconds (0: never)
};
// The delay of 2.5 in "late repeats" lies beyond the one-second resend time, so old copies can
// turn up after their sequence is finished. "sequence wrap" starts 8 below 2^32: the ninth
// reliable packet carries sequence 0, and comparisons have to survive the step from 0xffffffff.
const LinkCase link_cases[] = {
    {"light", 0.1, 0.1, 0.05, 3, 0, 0},
    {"heavy", 0.35, 0.3, 0.3, 5, 0, 0},
    {"late repeats", 0.2, 0.5, 2.5, 9, 0, 0},
    {"outage", 0.1, 0.2, 0.2, 13, 0, 4.0},
    {"sequence wrap", 0.25, 0.3, 1.5, 17, 0xfffffff8u, 0},
};
using LinkSetter = void (*)(double loss, double duplicate, double delay, uint32_t seed);

// Runs every case on the same two sockets. Each step lets both sides send, drains both receivers,
// checks what has arrived so far and then moves the clock by 0.02 s. The link is impaired through
// set_link, so the loop does not know which driver lies below.
void ExchangeThroughAnImpairedLink(bsocket* a, bsocket* b, LinkSetter set_link, const LinkCase* cases, size_t count)
{
    const int lengths[] = {0, 1, NET_MAXDATAGRAM, NET_MAXDATAGRAM + 1, 2 * NET_MAXDATAGRAM, 2 * NET_MAXDATAGRAM + 1,
                           NET_MAXMESSAGE, 3, 12345, 0, 1};

    for (const LinkCase& c : std::span(cases, count)) {
        SCOPED_TRACE(c.name);
        set_link(c.loss, c.duplicate, c.delay, c.seed);
        bsocket* ends[2] = {a, b};
        for (bsocket* s : ends) {
            // The sockets still hold the state of the previous case. All sequences start from one
            // value, because a receiver accepts only the number its peer sends next; a mismatch
            // would block the stream from the first packet.
            s->send_sequence = s->ack_sequence = s->receive_sequence = c.first_sequence;
            s->unreliable_send_sequence = s->unreliable_receive_sequence = 0;
            s->can_send = 1;
            s->send_next = 0;
            s->send_message_length = s->receive_message_length = 0;
        }
        // Side i's messages, and what the other side delivered of them.
        std::vector<std::vector<uint8_t>> queued[2], delivered[2];
        for (int side = 0; side < 2; ++side) {
            for (size_t n = 0; n < std::size(lengths); ++n) {
                // Side 1 sends the list backwards, so the two ends are mostly busy with different
                // lengths at the same time.
                int length = lengths[side == 0 ? n : std::size(lengths) - 1 - n];
                // The factor 37 is odd and the numbers stay below 22, so every message gets a
                // different seed modulo 256 and a mix-up between messages or sides shows in the
                // bytes.
                queued[side].push_back(DatagramTransport::Bytes(length, static_cast<int>(n * 2 + static_cast<size_t>(side)) * 37 + 1));
            }
        }
        size_t next[2] = {0, 0};
        uint32_t unreliable_sent[2] = {0, 0};
        // Starts at -1 so that datagram 0 passes the strictly-greater check; the wider type holds
        // both -1 and every uint32_t.
        long long newest_unreliable[2] = {-1, -1};
        int unreliable_delivered[2] = {0, 0};

        double start = net_time;
        const double limit = 600.0;  // simulated seconds; the messages need far less
        bool done = false;
        bool was_cut = false;
        // The time is counted from the start of the case, so outage_at means the same in each. The
        // limit allows 30000 steps.
        for (int step = 0; !done && step * 0.02 < limit; ++step) {
            double now = step * 0.02;
            // With outage_at 4.0 the link is dead from 4.0 s up to, but not including, 9.0 s.
            bool cut = c.outage_at > 0 && now >= c.outage_at && now < c.outage_at + 5.0;
            // The link is touched only when the state changes, once going down and once coming
            // back with the case's own loss.
            if (cut != was_cut) set_link(cut ? 1.0 : c.loss, c.duplicate, c.delay, c.seed + 1);
            was_cut = cut;
            for (int side = 0; side < 2; ++side) {
                bsocket* s = ends[side];
                // One reliable message may be in flight per socket, so the next one waits until
                // the last is fully acknowledged.
                if (next[side] < queued[side].size() && NET_CanSendReliable(s)) {
                    ASSERT_EQ(DatagramTransport::Send(s, queued[side][next[side]++]), 1);
                }
                // An unreliable datagram: its number, then a body whose length cycles up to the limit.
                uint32_t number = unreliable_sent[side]++;
                // The remainder 0 gives 4 bytes, just room for the number, and 4 gives exactly
                // NET_MAXDATAGRAM. With a limit of 8000 the lengths are 4, 2003, 4002, 6001 and
                // 8000.
                std::vector<uint8_t> datagram = DatagramTransport::Bytes(4 + static_cast<int>(number % 5) * (NET_MAXDATAGRAM - 4) / 4,
                                                      static_cast<int>(number));
                memcpy(datagram.data(), &number, 4);
                SizeBuf m{0, 0, datagram.data(), static_cast<int>(datagram.size()), static_cast<int>(datagram.size())};
                ASSERT_EQ(NET_SendUnreliable(s, &m), 1);
            }
            for (int side = 0; side < 2; ++side) {
                bsocket* receiver = ends[1 - side];
                // Reads until nothing is left: 1 is a reliable message, 2 an unreliable one, -1 a
                // broken connection. A stale datagram also ends the loop early, and the rest waits
                // for the next step.
                for (int result; (result = NET_GetMessage(receiver)) != 0;) {
                    ASSERT_NE(result, -1) << "step " << step;
                    if (result == 1) {
                        delivered[side].push_back(DatagramTransport::Received());
                        continue;
                    }
                    ASSERT_GE(net_message.cursize, 4);
                    uint32_t number;
                    memcpy(&number, net_message.data, 4);
                    // Strictly greater allows gaps from lost datagrams but refuses a repeat or an
                    // older one.
                    ASSERT_GT(static_cast<long long>(number), newest_unreliable[side]) << "step " << step;
                    newest_unreliable[side] = number;
                    // The body depends only on the number, so the expected datagram is rebuilt
                    // here instead of keeping every one sent.
                    std::vector<uint8_t> expected =
                        DatagramTransport::Bytes(4 + static_cast<int>(number % 5) * (NET_MAXDATAGRAM - 4) / 4, static_cast<int>(number));
                    memcpy(expected.data(), &number, 4);
                    ASSERT_EQ(DatagramTransport::Received(), expected);
                    ++unreliable_delivered[side];
                }
            }
            done = true;
            for (int side = 0; side < 2; ++side) {
                // Must hold before the loop below, which uses the delivered index on the queued
                // list.
                ASSERT_LE(delivered[side].size(), queued[side].size());
                for (size_t n = 0; n < delivered[side].size(); ++n)
                    ASSERT_TRUE(delivered[side][n] == queued[side][n]) << "side " << side << " message " << n;
                // Delivery alone is not the end: the sender must also have seen its last
                // acknowledgement, otherwise it would still resend during the idle phase.
                if (delivered[side].size() < queued[side].size() || !NET_CanSendReliable(ends[side])) done = false;
            }
            Platform_AdvanceFakeClock(20'000'000);  // 0.02 s
        }
        EXPECT_TRUE(done) << "still waiting after " << net_time - start << " s: " << delivered[0].size() << " and "
                          << delivered[1].size() << " of " << std::size(lengths);
        // Guards the checks above, which would pass unnoticed if no unreliable datagram ever got
        // through.
        for (int side = 0; side < 2; ++side) EXPECT_GT(unreliable_delivered[side], 0);
        // Nothing more arrives once both ends are idle: no message is delivered twice late.
        set_link(0, 0, 0, 1);
        // 300 rounds are 6 simulated seconds, well past the resend time. Held-back packets get the
        // chance to come out here, before the next case resets the sequences.
        for (int round = 0; round < 300; ++round) {
            Platform_AdvanceFakeClock(20'000'000);  // 0.02 s
            for (int side = 0; side < 2; ++side) {
                int result = NET_GetMessage(ends[1 - side]);
                // Late unreliable datagrams may still arrive and return 2, so only 1 and -1 are
                // failures.
                ASSERT_NE(result, 1) << "a reliable message came again";
                ASSERT_NE(result, -1);
            }
        }
    }
}

TEST_F(DatagramTransport, BothWaysThroughLossRepeatsReorderingAndAnOutage)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // LinkSetter.
    ExchangeThroughAnImpairedLink(a, b, [](double l, double d, double dl, uint32_t seed) { vlan::SetImpairment(l, d, dl, seed); },
                                  link_cases, std::size(link_cases));
}

// The same exchange through the real drivers beneath: the IPX driver with its sequence word in
// front of every packet (over the in-memory network) and UDP sockets on 127.0.0.1.
class DatagramOverDrivers : public NetTest {
protected:
    // Builds the connected pair by hand, with no connection handshake. Port 0 names no fixed port,
    // so each end's address is asked from its open socket and given to the other as the peer.
    void Pair(int row, int (*open)(int port))
    {
        net_driverlevel = 1;
        a = NET_AllocBSocket();
        b = NET_AllocBSocket();
        ASSERT_TRUE(a && b);
        a->lan_driver = b->lan_driver = row;
        a->socket = open(0);
        b->socket = open(0);
        ASSERT_NE(a->socket, -1);
        ASSERT_NE(b->socket, -1);
        net_landrivers[row].GetLocalAddress(b->socket, &a->addr);
        net_landrivers[row].GetLocalAddress(a->socket, &b->addr);
        lossy::Wrap(row);
    }
    void TearDown() override
    {
        // Also runs when a test stopped before Pair; both pointers are then null and nothing is
        // closed.
        for (bsocket* s : {a, b})
            if (s) net_landrivers[s->lan_driver].CloseSocket(s->socket);
        NetTest::TearDown();
    }
    bsocket* a = nullptr;
    bsocket* b = nullptr;
};

// Heavy loss and an outage. Long hold-backs with many repeats stay on the virtual LAN: each stale
// datagram ends a read, so under them the in-memory IPX queue, which never overflows, grows and
// the run only slows.
const LinkCase driver_cases[] = {link_cases[1], link_cases[3]};

TEST_F(DatagramOverDrivers, Ipx)
{
    StartNet({"", "-ipx"});
    ASSERT_EQ(net_landrivers[1].initialized, 1);
    Pair(1, WIPX_OpenSocket);
    ExchangeThroughAnImpairedLink(a, b, lossy::Set, driver_cases, std::size(driver_cases));
}

TEST_F(DatagramOverDrivers, Udp)
{
    // The port is looked up at run time, so the test does not depend on a fixed one being unused.
    std::string port = std::to_string(FreeUdpPort());
    StartNet({"", "-ip", "127.0.0.1", "-port", port.c_str()}, false);
    ASSERT_EQ(net_landrivers[0].initialized, 1);
    Pair(0, WINS_OpenSocket);
    ExchangeThroughAnImpairedLink(a, b, lossy::Set, driver_cases, std::size(driver_cases));
}

TEST_F(DatagramTransport, UnreliableGapsAreCountedAndStalePacketsIgnored)
{
    DeveloperScope dev;
    ConsoleCapture capture;
    NetAddress from;
    net_landrivers[0].GetLocalAddress(a->socket, &from);
    NetAddress to;
    net_landrivers[0].GetLocalAddress(b->socket, &to);

    vlan::Inject(from, to, Packet(NETFLAG_UNRELIABLE, 0, {10}));
    EXPECT_EQ(NET_GetMessage(b), 2);
    EXPECT_EQ(Received(), std::vector<uint8_t>{10});
    // After sequence 0 the receiver expects 1, so a 4 means that 1, 2 and 3 are missing. The
    // datagram is still delivered, and 5 becomes the next expected.
    vlan::Inject(from, to, Packet(NETFLAG_UNRELIABLE, 4, {14}));
    EXPECT_EQ(NET_GetMessage(b), 2);
    EXPECT_EQ(datagram_stats.dropped_datagrams, 3);
    EXPECT_TRUE(capture.contains("Dropped 3 datagram(s)\n"));
    // Sequence 2 was already counted as dropped; handing it over now would go back in time.
    vlan::Inject(from, to, Packet(NETFLAG_UNRELIABLE, 2, {12}));
    EXPECT_EQ(NET_GetMessage(b), 0);
    EXPECT_TRUE(capture.contains("Got a stale datagram\n"));

    std::vector<uint8_t> small = {1, 2, 3};
    SizeBuf m{0, 0, small.data(), 3, 3};
    // The first unreliable datagram of a itself has sequence 0, below the 5 that b has reached
    // through the injected ones.
    EXPECT_EQ(NET_SendUnreliable(a, &m), 1);
    EXPECT_EQ(NET_GetMessage(b), 0);  // b already expects sequence 5 from this address
}

// A busy server sends and takes thousands of packets a second, so the counters pass the int
// range within weeks: they go round rather than overflow.
TEST_F(DatagramTransport, CountersGoRoundPastTheIntRange)
{
    int* counters[] = {&net_messages_sent,           &net_messages_received,          &net_unreliable_sent,
                       &net_unreliable_received,     &datagram_stats.packets_sent,    &datagram_stats.packets_resent,
                       &datagram_stats.packets_received, &datagram_stats.received_duplicates,
                       &datagram_stats.short_packets, &datagram_stats.dropped_datagrams};
    // One step from INT_MAX must give INT_MIN. The traffic below therefore has to move each of
    // these counters at least once.
    for (int* counter : counters) *counter = INT_MAX;

    // A reliable message whose acknowledgement is lost: resent, taken again as a duplicate.
    std::vector<uint8_t> data = Bytes(100, 1);
    ASSERT_EQ(Send(a, data), 1);
    ASSERT_EQ(NET_GetMessage(b), 1);
    std::vector<uint8_t> ack;
    NetAddress from;
    ASSERT_GT(vlan::Read(a->socket, &ack, &from), 0);
    Advance(1.1);
    EXPECT_EQ(NET_GetMessage(a), 0);
    EXPECT_EQ(NET_GetMessage(b), 0);
    EXPECT_EQ(NET_GetMessage(a), 0);
    // An unreliable message, then one after a gap, and a packet cut short.
    std::vector<uint8_t> small = {1, 2, 3};
    SizeBuf m{0, 0, small.data(), 3, 3};
    EXPECT_EQ(NET_SendUnreliable(a, &m), 1);
    EXPECT_EQ(NET_GetMessage(b), 2);
    NetAddress a_address, b_address;
    net_landrivers[0].GetLocalAddress(a->socket, &a_address);
    net_landrivers[0].GetLocalAddress(b->socket, &b_address);
    // After sequence 0 a 5 leaves a gap of four, which takes dropped_datagrams to INT_MIN + 3.
    vlan::Inject(a_address, b_address, Packet(NETFLAG_UNRELIABLE, 5, {9}));
    EXPECT_EQ(NET_GetMessage(b), 2);
    std::vector<uint8_t> cut = Packet(NETFLAG_DATA | NETFLAG_EOM, 0, {1, 2, 3});
    cut[3] += 10;
    vlan::Inject(a_address, b_address, cut);
    EXPECT_EQ(NET_GetMessage(b), 0);

    for (int* counter : counters) {
        EXPECT_LT(*counter, 0) << counter - counters[0];
        // Allows up to nine increments per counter, as the ninth gives INT_MIN + 8; anything
        // higher means the value did not simply go round.
        EXPECT_LE(*counter, INT_MIN + 8) << counter - counters[0];
    }
    ConsoleCapture capture;
    Run("net_stats");
    // Exactly one short packet was read, so this counter stands at INT_MIN itself.
    EXPECT_TRUE(capture.contains("shortPacketCount           = -2147483648\n")) << capture.text();
}

TEST_F(DatagramTransport, StaleAndDuplicateAcknowledgementsChangeNothing)
{
    std::vector<uint8_t> data = Bytes(20000, 3);
    ASSERT_EQ(Send(a, data), 1);  // fragment 0 in flight
    NetAddress from;
    net_landrivers[0].GetLocalAddress(b->socket, &from);
    NetAddress to;
    net_landrivers[0].GetLocalAddress(a->socket, &to);

    DeveloperScope dev;
    ConsoleCapture capture;
    // Only fragment 0 is outstanding, so an acknowledgement for 5 matches nothing and must leave
    // the message as it was.
    vlan::Inject(from, to, Packet(NETFLAG_ACK, 5, {}));
    EXPECT_EQ(NET_GetMessage(a), 0);
    EXPECT_TRUE(capture.contains("Stale ACK received\n"));
    EXPECT_EQ(a->send_message_length, 20000);
    EXPECT_EQ(a->send_next, 0);

    vlan::Inject(from, to, Packet(NETFLAG_ACK, 0, {}));
    vlan::Inject(from, to, Packet(NETFLAG_ACK, 0, {}));
    // One call reads both acknowledgements, since an acknowledgement does not end the read.
    EXPECT_EQ(NET_GetMessage(a), 0);
    EXPECT_TRUE(capture.contains("Duplicate ACK received\n"));
    // 20000 - 8000 = 12000. Had the second acknowledgement counted as well, only 4000 would be
    // left and a fragment would be lost.
    EXPECT_EQ(a->send_message_length, 12000);  // one fragment done, once
    EXPECT_EQ(a->send_sequence, 2u);           // and the next one sent
}

TEST_F(DatagramTransport, MalformedPacketsAreDroppedOrCloseTheConnection)
{
    NetAddress from;
    net_landrivers[0].GetLocalAddress(a->socket, &from);
    NetAddress to;
    net_landrivers[0].GetLocalAddress(b->socket, &to);

    std::vector<uint8_t> too_long = Packet(NETFLAG_DATA | NETFLAG_EOM, 0, {1, 2, 3});
    too_long[3] += 10;  // the length names bytes that never came
    std::vector<uint8_t> too_short = Packet(NETFLAG_DATA | NETFLAG_EOM, 0, {1, 2, 3});
    // A length of 4 is less than the 8-byte header, so the payload size would come out negative.
    too_short[3] = 4;
    // One byte short of a full header.
    std::vector<uint8_t> seven(7, 0);
    for (const auto& packet : {too_long, too_short, seven}) vlan::Inject(from, to, packet);
    // Well formed and with the sequence b expects: only the sender's address can rule it out. If
    // it were taken, the read below would return 1.
    vlan::Inject(vlan::Address(9, 5), to, Packet(NETFLAG_DATA | NETFLAG_EOM, 0, {1}));  // a stranger
    vlan::TakeLog();
    EXPECT_EQ(NET_GetMessage(b), 0);
    // The stranger's packet is not counted as short; the three are the two wrong lengths and the
    // seven bytes.
    EXPECT_EQ(datagram_stats.short_packets, 3);
    EXPECT_TRUE(vlan::TakeLog().empty());  // nothing acknowledged

    // Fragments that add up to more than the receive buffer cut the connection.
    std::vector<uint8_t> fragment(NET_MAXDATAGRAM, 0x11);
    DeveloperScope dev;
    ConsoleCapture capture;
    int result = 0;
    // The sequence starts at 0 because nothing above was accepted. Eight fragments of 8000 make
    // 64000 bytes and still fit in 65536; the ninth would make 72000.
    for (uint32_t seq = 0; seq < 9 && result == 0; ++seq) {
        vlan::Inject(from, to, Packet(NETFLAG_DATA, seq, fragment));
        result = NET_GetMessage(b);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(capture.contains("reliable message too long\n"));
    EXPECT_EQ(b->receive_message_length, 0);
}

TEST_F(DatagramTransport, RandomDatagramsNeverBreakTheReceiver)
{
    NetAddress from;
    net_landrivers[0].GetLocalAddress(a->socket, &from);
    NetAddress to;
    net_landrivers[0].GetLocalAddress(b->socket, &to);
    // The fixed seed makes a failing run repeat exactly.
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> packet(random() % 40);
        for (auto& byte : packet) byte = static_cast<uint8_t>(random());
        if (packet.size() >= 4 && (i & 1)) {
            // Plausible flags and lengths reach deeper paths.
            uint32_t flags[] = {NETFLAG_DATA, NETFLAG_DATA | NETFLAG_EOM, NETFLAG_ACK, NETFLAG_UNRELIABLE, NETFLAG_CTL};
            // Lengths from 0 to 47 against packets of at most 39 bytes give values below the
            // header size, fitting ones and ones past the end.
            uint32_t word = flags[random() % 5] | static_cast<uint32_t>(random() % 48);
            packet[0] = static_cast<uint8_t>(word >> 24);
            packet[1] = static_cast<uint8_t>(word >> 16);
            packet[2] = static_cast<uint8_t>(word >> 8);
            packet[3] = static_cast<uint8_t>(word);
        }
        vlan::Inject(from, to, packet);
        int result = NET_GetMessage(b);
        ASSERT_GE(result, -1);
        ASSERT_LE(net_message.cursize, NET_MAXMESSAGE);
        // The same socket is used on after a failure, so the partial message is thrown away to let
        // later fragments be collected again.
        if (result == -1) b->receive_message_length = 0;
    }
}

TEST_F(DatagramTransport, NetStatsListsConnections)
{
    ConsoleCapture capture;
    strcpy(b->address, "10.0.0.1:40000");
    Run("net_stats *");
    size_t records = 0;
    // Each connection record prints this text once; stepping one past the match keeps the search
    // from finding it again.
    for (size_t at = 0; (at = capture.text().find("canSend = ", at)) != std::string::npos; ++at) ++records;
    EXPECT_EQ(records, 5u);  // two active, three free
    capture.clear();
    Run("net_stats \"10.0.0.1:40000\"");
    EXPECT_EQ(capture.text(), "canSend =    1   \nsendSeq =    0   recvSeq =    0   \n\n");
}

}  // namespace
