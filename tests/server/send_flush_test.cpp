// The end of the server frame: frags and the reliable broadcast, reliable messages, keep-alives,
// the drop rules, and the entity upkeep that follows (flashes, vanishing, automatic animation,
// flies, pointer events of picture models).
#include "tests/server/send_fixture.h"

#include "client/cl_main.h"
#include "core/protocol.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/keys.h"
#include "core/message.h"
#include "models/model.h"
#include "platform/random.h"
#include "server/sv_send.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using upkeep = SendTest;
using B = std::vector<uint8_t>;

// The harness's program with a ClientDisconnect that counts its calls.
std::string CountingProgram()
{
    // Swaps the harness's empty ClientDisconnect for one that adds 1 to a global the tests read
    // through Global("disconnects"). If the harness's text changes, the search fails the test here
    // instead of leaving a counter that stays 0.
    std::string source = kServerTestProgram;
    const std::string plain = ".func ClientDisconnect\n.end\n";
    const size_t at = source.find(plain);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        source.replace(at, plain.size(), ".func ClientDisconnect\n    ADD_F disconnects, #1, disconnects\n.end\n");
    return ".global float disconnects\n" + source + kSendFields;
}

// Fixes the host clock at 100 before a test adds players, so their last_message_time is 100 and
// keep-alive times can be worked out by hand. Start loads the counting program instead of the
// fixture's plain one.
class FlushTest : public SendTest {
protected:
    void SetUp() override
    {
        SendTest::SetUp();
        saved_time_ = Host_RealTime;
        Host_RealTime = 100;
    }
    void TearDown() override
    {
        Host_RealTime = saved_time_;
        SendTest::TearDown();
    }
    void Start(int clients)
    {
        SetMaxClients(clients);
        StartLevelWithoutMap(CountingProgram());
        server_level.model_precache[2] = "progs/thing.mdl";
    }
    double saved_time_ = 0;
};

using flush = FlushTest;
using flush_keepalive = FlushTest;
using flush_drop = FlushTest;
using flush_reliable = FlushTest;

// A slot still signing on gets svc_nop on the unreliable channel after about 5 seconds of silence.
// The player is added at 100: at 104.9 only 4.9 seconds have passed, at 105.01 the limit is
// crossed.
TEST_F(flush_keepalive, signing_on_slot)
{
    Start(1);
    ClientSlot& slot = Player(0, {0, 0, 0}, false);
    bsocket* connection = slot.netconnection;

    Host_RealTime = 104.9;
    SV_FlushClientMessages();
    EXPECT_TRUE(Unreliable(connection).empty());

    Host_RealTime = 105.01;
    SV_FlushClientMessages();
    ASSERT_EQ(Unreliable(connection).size(), 1u);
    EXPECT_EQ(Unreliable(connection)[0], B{svc_nop});
    EXPECT_EQ(slot.last_message_time, 105.01);
    EXPECT_TRUE(Reliable(connection).empty());

    // The clock starts again from the keep-alive.
    Host_RealTime = 109.9;
    SV_FlushClientMessages();
    EXPECT_EQ(Unreliable(connection).size(), 1u);

    // A slot whose sign-on message waits gets that message instead, and nothing while it is
    // empty.
    slot.send_signon = 1;
    Host_RealTime = 120;
    // 14.99 seconds of silence would earn a keep-alive, but with send_signon set and an empty
    // message neither channel is used.
    SV_FlushClientMessages();
    EXPECT_EQ(Unreliable(connection).size(), 1u);
    EXPECT_TRUE(Reliable(connection).empty());
    Message_WriteByte(&slot.message, svc_signonnum);
    Message_WriteByte(&slot.message, 2);
    SV_FlushClientMessages();
    ASSERT_EQ(Reliable(connection).size(), 1u);
    EXPECT_EQ(Reliable(connection)[0], (B{svc_signonnum, 2}));
    EXPECT_EQ(slot.send_signon, 0);
    EXPECT_EQ(slot.message.cursize, 0);
    EXPECT_EQ(slot.last_message_time, 120);
}

// Six seconds of silence make a keep-alive due, and its failed send closes the slot.
// ClientDisconnect is not run, which marks the drop as a crash rather than an orderly one.
TEST_F(flush_keepalive, failed_send_drops)
{
    Start(1);
    ClientSlot& slot = Player(0, {0, 0, 0}, false);
    SetSendsFail(true);
    Host_RealTime = 106;
    SV_FlushClientMessages();
    EXPECT_EQ(slot.active, 0);
    EXPECT_EQ(Global("disconnects"), 0);
}

// The table's lambdas act on the test through a reference to this class, where the fixture's
// protected setters can't be called; these public wrappers pass the calls on.
class flush_drop_rules : public FlushTest {
public:
    void Can(bool can) { SetCanSendReliable(can); }
    void Fail(bool fail) { SetSendsFail(fail); }
};

// One row: arrange alters a fresh slot before a single flush, and the remaining members are the
// state expected after it.
struct DropCase {
    const char* name;
    bool spawned;
    std::function<void(ClientSlot&, flush_drop_rules&)> arrange;
    bool dropped;
    bool disconnect_sent;  // the last reliable message ends in svc_disconnect
    float disconnects;     // ClientDisconnect calls
    int left = 0;          // bytes still in the message of a slot that stays
};

TEST_F(flush_drop_rules, table)
{
    const std::vector<DropCase> cases = {
        {"overflowed message: dropped as crashed", true,
         [](ClientSlot& s, flush_drop_rules&) {
             Message_WriteByte(&s.message, svc_nop);
             s.message.overflowed = 1;
         },
         true, false, 0},
        {"overflowed message while signing on", false,
         [](ClientSlot& s, flush_drop_rules&) {
             s.send_signon = 1;
             s.message.overflowed = 1;
         },
         true, false, 0},
        {"drop as soon as possible: the disconnect and the game's farewell", true,
         [](ClientSlot& s, flush_drop_rules&) { s.drop_asap = 1; }, true, true, 1},
        {"drop as soon as possible waits for the connection", true,
         [](ClientSlot& s, flush_drop_rules& t) {
             s.drop_asap = 1;
             t.Can(false);
         },
         false, false, 0},
        {"a failed reliable send drops as crashed", false,
         [](ClientSlot& s, flush_drop_rules& t) {
             // The flag and a waiting byte put an unspawned slot on the reliable path; without
             // them the flush would look at the keep-alive clock.
             s.send_signon = 1;
             Message_WriteByte(&s.message, svc_nop);
             t.Fail(true);
         },
         true, false, 0},
        {"a message waits while the connection cannot send", true,
         [](ClientSlot& s, flush_drop_rules& t) {
             Message_WriteByte(&s.message, svc_nop);
             t.Can(false);
         },
         false, false, 0, 1},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new level for each row puts the disconnects global back to 0, and the two switches are
        // set again because earlier rows change them.
        Start(1);
        Can(true);
        Fail(false);
        ClientSlot& slot = Player(0, {0, 0, 0}, c.spawned);
        bsocket* connection = slot.netconnection;
        c.arrange(slot, *this);
        {
            ConsoleCapture quiet;
            SV_FlushClientMessages();
        }
        EXPECT_EQ(slot.active == 0, c.dropped);
        EXPECT_EQ(slot.message.overflowed, 0);
        const auto& sent = Reliable(connection);
        EXPECT_EQ(!sent.empty() && !sent.back().empty() && sent.back().back() == svc_disconnect, c.disconnect_sent);
        EXPECT_EQ(Global("disconnects"), c.disconnects);
        if (!c.dropped) {
            // The last row leaves its one svc_nop byte waiting, hence 1; the waiting drop_asap row
            // has nothing queued, hence 0.
            EXPECT_EQ(slot.message.cursize, c.left);
        }
    }
}

// drop_asap is a request that survives a flush while the connection refuses reliable data. The
// second flush carries it out: one message holding just svc_disconnect, and one ClientDisconnect
// call.
TEST_F(flush_drop, later_once_the_connection_can_send)
{
    Start(1);
    ClientSlot& slot = Player(0, {0, 0, 0});
    bsocket* connection = slot.netconnection;
    slot.drop_asap = 1;
    SetCanSendReliable(false);
    SV_FlushClientMessages();
    EXPECT_EQ(slot.active, 1);
    EXPECT_EQ(Global("disconnects"), 0);
    SetCanSendReliable(true);
    {
        ConsoleCapture quiet;
        SV_FlushClientMessages();
    }
    EXPECT_EQ(slot.active, 0);
    ASSERT_EQ(Reliable(connection).size(), 1u);
    EXPECT_EQ(Reliable(connection)[0], B{svc_disconnect});
    EXPECT_EQ(Global("disconnects"), 1);
}

// Calls the datagram sender directly: a failed send must return false and close that slot alone.
// ClientDisconnect stays uncalled although the slot had spawned, unlike the orderly drop in the
// table.
TEST_F(flush_drop, failed_datagram_drops_as_crashed)
{
    Start(2);
    ClientSlot& one = Player(0, {0, 0, 0});
    ClientSlot& two = Player(1, {0, 0, 0});
    Message_WriteByte(&one.message, svc_nop);
    SetSendsFail(true);
    EXPECT_FALSE(SV_SendClientUpdate(&one));
    EXPECT_EQ(one.active, 0);
    EXPECT_EQ(Global("disconnects"), 0);
    EXPECT_EQ(two.active, 1);
}

TEST_F(flush_reliable, spawned_slot_gets_its_datagram_then_its_message)
{
    Start(1);
    ClientSlot& slot = Player(0, {0, 0, 0});
    bsocket* connection = slot.netconnection;
    Message_WriteByte(&slot.message, svc_print);
    Message_WriteString(&slot.message, "hi\n");
    // Effect bit 2 is the muzzle flash, set before the flush so that the datagram has it to carry.
    slot.edict->v->effects = 2;
    Host_RealTime = 101;
    SV_FlushClientMessages();
    ASSERT_EQ(Unreliable(connection).size(), 1u);
    // The muzzle flash reaches the client in this frame's datagram and is cleared after it.
    const Datagram d = SplitDatagram(Unreliable(connection)[0]);
    ASSERT_EQ(ClientReadsUpdates(d.rest), std::vector<int>{1});
    EXPECT_EQ(client_entities[1].effects, 2);
    EXPECT_EQ(slot.edict->v->effects, 0);
    ASSERT_EQ(Reliable(connection).size(), 1u);
    EXPECT_EQ(Reliable(connection)[0], (B{svc_print, 'h', 'i', '\n', 0}));
    EXPECT_EQ(slot.message.cursize, 0);
    EXPECT_EQ(slot.last_message_time, 101);

    // Nothing waiting: only the datagram.
    SV_FlushClientMessages();
    EXPECT_EQ(Unreliable(connection).size(), 2u);
    EXPECT_EQ(Reliable(connection).size(), 1u);
}

TEST_F(flush_reliable, the_largest_client_message_goes_whole)
{
    // The connection layer takes a client's whole message buffer in one reliable message.
    Start(1);
    ClientSlot& slot = Player(0, {0, 0, 0});
    std::memset(SZ_GetSpace(&slot.message, MAX_CLIENT_MESSAGE), svc_nop, MAX_CLIENT_MESSAGE);
    SV_FlushClientMessages();
    ASSERT_EQ(Reliable(slot.netconnection).size(), 1u);
    EXPECT_EQ(Reliable(slot.netconnection)[0].size(), static_cast<size_t>(MAX_CLIENT_MESSAGE));
    EXPECT_EQ(slot.active, 1);
}

// Frag changes and the level's reliable broadcast both end in the clients' own message buffers.
// The four active slots get them, the one signing on included, and the empty slot stays untouched.
TEST_F(flush, frags)
{
    Start(5);
    Player(0, {0, 0, 0});
    Player(1, {0, 0, 0});
    Player(2, {0, 0, 0}, false);  // signing on: active, not spawned
    Player(3, {0, 0, 0});
    // Slot 4 stays empty.
    server_session.clients[3].edict->v->frags = 7;
    // Goes out behind the frags, so the expected bytes are: command, slot 3, the short 7 as 7 and
    // 0, then svc_foundsecret.
    Message_WriteByte(&server_level.reliable_datagram, svc_foundsecret);

    SV_SendFragsAndReliable();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ClientSlot& slot = server_session.clients[i];
        if (i == 4) {
            EXPECT_EQ(slot.message.cursize, 0);
            continue;
        }
        EXPECT_EQ(B(slot.message.data, slot.message.data + slot.message.cursize),
                  (B{svc_updatefrags, 3, 7, 0, svc_foundsecret}));
    }
    // old_frags remembers what was announced, so the next call finds no change.
    EXPECT_EQ(server_session.clients[3].old_frags, 7);
    EXPECT_EQ(server_level.reliable_datagram.cursize, 0);

    // Only a change is sent; a negative count goes as a short.
    for (int i = 0; i < 4; ++i) SZ_Reset(&server_session.clients[i].message);
    SV_SendFragsAndReliable();
    EXPECT_EQ(server_session.clients[0].message.cursize, 0);
    // -2 as a 16-bit value is 0xFFFE, sent low byte first as 0xFE, 0xFF.
    server_session.clients[3].edict->v->frags = -2;
    SV_SendFragsAndReliable();
    const ClientSlot& first = server_session.clients[0];
    EXPECT_EQ(B(first.message.data, first.message.data + first.message.cursize), (B{svc_updatefrags, 3, 0xFE, 0xFF}));
}

// ---------------------------------------------------------------------------------------------
// Per-frame entity upkeep

TEST_F(upkeep, vanish)
{
    StartLevel(1);
    server_level.time = 10;
    Edict* e = Thing({0, 0, 0});
    e->v->autovanish = 23;
    SetField(e, "alpha", 0);

    // An alpha of 0 means opaque: the fade starts from 1.
    SV_FinishEntityFrame();
    EXPECT_EQ(Field(e, "alpha")->f, 1);
    // Starts the fade near its end. Losing 0.01 a frame, 0.1 stands at about 0.02 after 8 frames,
    // and the edict is freed a step or so later; the bounds of 8 to 10 leave room for float
    // rounding.
    SetField(e, "alpha", 0.1f);
    int frames = 0;
    float last = Field(e, "alpha")->f;
    while (!e->free && frames < 100) {
        SV_FinishEntityFrame();
        ++frames;
        if (!e->free) {
            EXPECT_NEAR(last - Field(e, "alpha")->f, 0.01f, 1e-5f);
            last = Field(e, "alpha")->f;
        }
    }
    ASSERT_TRUE(e->free);
    EXPECT_LE(last, 0.0201f);
    EXPECT_GE(frames, 8);
    EXPECT_LE(frames, 10);
    EXPECT_EQ(e->freetime, 10);

    // Freed once: later frames leave its free time alone, so the slot ages and is reused.
    const int number = NUM_FOR_EDICT(e);
    for (double t : {10.1, 10.2, 10.3, 10.4}) {
        server_level.time = t;
        SV_FinishEntityFrame();
    }
    EXPECT_EQ(e->freetime, 10);
    // 0.4 seconds after the free the slot is still held back, so a different edict comes out; at
    // 10.6, 0.6 seconds after, the slot is handed out again. Had the later frames freed it again,
    // freetime would have moved and the slot would still be waiting.
    server_level.time = 10.4;
    EXPECT_NE(NUM_FOR_EDICT(ED_Alloc()), number);
    server_level.time = 10.6;
    EXPECT_EQ(NUM_FOR_EDICT(ED_Alloc()), number);

    // Without the alpha field nothing fades.
    StartLevel(1, "");
    Edict* plain = Thing({0, 0, 0});
    plain->v->autovanish = 23;
    for (int i = 0; i < 5; ++i) SV_FinishEntityFrame();
    EXPECT_FALSE(plain->free);
}

TEST_F(upkeep, anim_flies)
{
    StartLevel(1);
    Edict* e = Thing({0, 0, 0});
    // Counts down from 5 to the low frame 2, then wraps: 5 becomes 4, 3, 2, 5, 4, 3 over six
    // frames.
    SetField(e, "autoanimagic", 5);
    SetField(e, "autoanimagic_lowframe", 2);
    e->v->frame = 5;
    e->v->effects = 2 | 8;
    std::vector<float> frames;
    for (int i = 0; i < 6; ++i) {
        SV_FinishEntityFrame();
        frames.push_back(e->v->frame);
        EXPECT_EQ(e->v->effects, 8);  // the muzzle flash lasts one frame
        e->v->effects = 2 | 8;
    }
    EXPECT_EQ(frames, (std::vector<float>{4, 3, 2, 5, 4, 3}));

    // A free edict loses its flash too.
    Edict* gone = Thing({0, 0, 0});
    ED_Free(gone);
    gone->v->effects = 2;
    SV_FinishEntityFrame();
    EXPECT_EQ(gone->v->effects, 0);

    // No flies where the client's variable does not exist (a dedicated server).
    e->v->health = -10;
    SetField(e, "autoanimagic", 0);
    e->v->effects = 0;
    if (!Cvar_Lookup("r_efflies")) {
        for (int i = 0; i < 2000; ++i) SV_FinishEntityFrame();
        EXPECT_EQ(e->v->effects, 0);
        Cvar_RegisterVariable(&r_efflies);
    }

    // Flies come on the frame whose random draw is low enough, only at exactly 2, only for the
    // dead.
    auto first_fly_frame = [] {
        // Replays the server's test on the same random sequence, one draw a frame. A draw of 131
        // scales to 1.999 and passes, 132 scales to 2.014 and does not.
        for (int frame = 1; frame <= 5000; ++frame)
            if (Platform_Random() * 0.015259255f < 2) return frame;
        return -1;
    };
    for (const char* value : {"1", "2.5", "2"}) {
        SCOPED_TRACE(value);
        Cvar_Set("r_efflies", value);
        // Seeded twice with one number: the first run predicts the frame, the second lets the
        // server draw the same sequence. Another user of the generator during the frames would
        // shift the result.
        Platform_SeedRandom(77);
        const int expected = std::string(value) == "2" ? first_fly_frame() : -1;
        // Without this, a seed with no low draw in 5000 frames would give -1 on both sides and
        // pass unnoticed.
        ASSERT_TRUE(std::string(value) != "2" || expected > 0);
        Platform_SeedRandom(77);
        e->v->effects = 0;
        int seen = -1;
        for (int frame = 1; frame <= 5000 && seen < 0; ++frame) {
            SV_FinishEntityFrame();
            if (static_cast<int>(e->v->effects) & 1) seen = frame;
        }
        EXPECT_EQ(seen, expected);
    }
    // Health of exactly 0 does not count as dead here; r_efflies is still "2" from the last round.
    e->v->health = 0;
    e->v->effects = 0;
    for (int i = 0; i < 2000; ++i) SV_FinishEntityFrame();
    EXPECT_EQ(e->v->effects, 0);
    Cvar_Set("r_efflies", "2");
}

// Which pointer calls a picture model got, as (function, group, code).
struct PointerCall {
    char function;
    float group, code;
    bool operator==(const PointerCall&) const = default;
};
std::vector<PointerCall> pointer_calls;

// The server hands the group over in trace_fraction and the code in trace_inopen, so both are read
// while the call runs.
void RecordTouch() { pointer_calls.push_back({'t', pr_global_struct->trace_fraction, pr_global_struct->trace_inopen}); }
void RecordUse() { pointer_calls.push_back({'u', pr_global_struct->trace_fraction, pr_global_struct->trace_inopen}); }

std::ostream& operator<<(std::ostream& out, const PointerCall& c)
{
    return out << c.function << "(" << c.group << "," << c.code << ")";
}

// Must match the numbers in the .builtin lines of the program text below.
constexpr int kRecordTouch = 100, kRecordUse = 101;

TEST_F(upkeep, picture_events)
{
    StartLevel(1, std::string(kSendFields) + R"(
.builtin record_touch 100
.builtin record_use 101
.func picture_touch
    CALL record_touch
.end
.func picture_use
    CALL record_use
.end
)");
    pr_builtins[kRecordTouch] = RecordTouch;
    pr_builtins[kRecordUse] = RecordUse;
    Model picture{}, mesh{};
    picture.type = mod_picture;
    mesh.type = mod_alias;
    server_level.models[3] = &picture;
    server_level.models[4] = &mesh;

    // The pointer rests at (0, 0): inside a box from (-10, -10) that reaches 20 units.
    Edict* e = Thing({-10, -10, 0});
    e->v->modelindex = 3;
    e->v->absmax[0] = 20;
    e->v->absmax[1] = 20;
    e->v->touch = Function("picture_touch");
    e->v->use = Function("picture_use");
    // The same on an ordinary model gets nothing.
    Edict* other = Thing({-10, -10, 0});
    other->v->modelindex = 4;
    other->v->absmax[0] = 20;
    other->v->absmax[1] = 20;
    other->v->touch = e->v->touch;
    other->v->use = e->v->use;

    // One frame's input, the calls it must cause in order, and the button0 it must leave. The
    // state adds 1 for the pointer inside, 2 for the first button and 4 for the second, so 5 is
    // inside with the second held.
    struct Frame {
        bool inside, button1, button2;
        // Calls follow changes from the frame before, so the rows can't be reordered. The
        // exception is use(8,4), which comes on every frame inside with the first button up.
        // Releasing the first button inside gives use(2,8), while leaving with it held gives
        // use(2,4); the second button gives use(4,64) both ways. Staying outside with both held
        // gives nothing.
        std::vector<PointerCall> calls;
        int state;
    } frames[] = {
        {true, false, false, {{'t', 1, 1}, {'u', 8, 4}}, 1},
        {true, true, false, {{'u', 2, 2}}, 3},
        {true, true, false, {}, 3},
        {true, false, false, {{'u', 8, 4}, {'u', 2, 8}}, 1},
        {true, false, true, {{'u', 8, 4}, {'u', 4, 32}}, 5},
        {true, false, false, {{'u', 8, 4}, {'u', 4, 64}}, 1},
        {true, true, true, {{'u', 2, 2}, {'u', 4, 32}}, 7},
        {false, true, true, {{'t', 1, 256}, {'u', 2, 4}, {'u', 4, 64}}, 0},
        {false, true, true, {}, 0},
    };
    int n = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(n++);
        e->v->origin[0] = e->v->origin[1] = f.inside ? -10.0f : 5.0f;
        Keys_Down[KEY_MOUSE1] = f.button1;
        Keys_Down[KEY_MOUSE2] = f.button2;
        pointer_calls.clear();
        SV_FinishEntityFrame();
        EXPECT_EQ(pointer_calls, f.calls);
        EXPECT_EQ(e->v->button0, f.state);
        EXPECT_EQ(other->v->button0, 0);
    }

    // Without functions only the state moves.
    e->v->touch = e->v->use = 0;
    e->v->origin[0] = e->v->origin[1] = -10;
    pointer_calls.clear();
    SV_FinishEntityFrame();
    EXPECT_TRUE(pointer_calls.empty());
    // The last row left both buttons down, so coming back inside gives 1 + 2 + 4 = 7.
    EXPECT_EQ(e->v->button0, 7);
    // Keys_Down is global, so the buttons are released for later tests.
    Keys_Down[KEY_MOUSE1] = Keys_Down[KEY_MOUSE2] = false;
}

}  // namespace

TEST_F(flush, each_client_gets_the_entities_as_they_stand_when_its_datagram_is_made)
{
    // The second client's drop runs the game program, which moves one thing and takes the
    // other's model name away: the first client sees both as they were, the last two the
    // moved one where it went and the other not at all.
    SetMaxClients(4);
    std::string source = CountingProgram();
    const std::string counting = ".func ClientDisconnect\n    ADD_F disconnects, #1, disconnects\n";
    const size_t at = source.find(counting);
    ASSERT_NE(at, std::string::npos);
    // Inserted after the counting line and before .end. STOREP_F writes one float through the
    // address of origin, so x becomes 40 and the rest stays.
    source.insert(at + counting.size(), "    ADDRESS mover, origin, tmp\n    STOREP_F #40, tmp\n"
                                        "    ADDRESS hidden, model, tmp1\n    STOREP_S \"\", tmp1\n");
    StartLevelWithoutMap(".global entity mover\n.global entity hidden\n" + source);
    server_level.model_precache[2] = "progs/thing.mdl";
    // Loaded before the players and things are added, so that they are linked into it.
    UseBoxRoom();
    std::vector<ClientSlot*> slots;
    for (int i = 0; i < 4; i++) slots.push_back(&Player(i, {0, -100, 40}));
    Edict* mover = Thing({0, 100, 40});
    Edict* hidden = Thing({50, 100, 40});
    pr_globals[PR_FindGlobalDef("mover")->ofs].i = EDICT_TO_PROG(mover);
    pr_globals[PR_FindGlobalDef("hidden")->ofs].i = EDICT_TO_PROG(hidden);
    // Slots are served in order: slot 0's datagram is made before this drop runs the program,
    // those of slots 2 and 3 after it.
    slots[1]->drop_asap = 1;
    {
        ConsoleCapture quiet;
        EXPECT_EQ(ErrorOf([] { SV_FlushClientMessages(); }), "") << quiet.text();
    }
    EXPECT_EQ(Global("disconnects"), 1);
    const int moved = NUM_FOR_EDICT(mover), gone = NUM_FOR_EDICT(hidden);
    // The dropped client's connection is closed, its records with it.
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        const auto& sent = Unreliable(slots[i]->netconnection);
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<int> numbers = ClientReadsUpdates(SplitDatagram(sent[0]).rest);
        ASSERT_NE(std::find(numbers.begin(), numbers.end(), moved), numbers.end());
        // Read straight after its own datagram, as the next reading overwrites client_entities.
        // Slot 0 expects x = 0, slots 2 and 3 expect 40.
        EXPECT_EQ(client_entities[moved].msg_origins[0][0], i < 2 ? 0 : 40);
        EXPECT_EQ(std::find(numbers.begin(), numbers.end(), gone) != numbers.end(), i < 2);
    }
}
