/*
 * Builds a small server around each test and takes it apart again: a generated game directory, the
 * engine's memory, cleared client slots and a hand-made network driver in row 0 of the driver
 * table. A queued connection goes from a fixed pool to the pending list, is handed over once when
 * the server accepts, and has its traffic kept in two maps keyed by the socket. Much of this state
 * is global and outlives a test, so SetUp saves or clears it and TearDown puts it back before
 * freeing the hunk. The message reader walks the bytes the server wrote.
 */
#include "tests/server/sv_main_harness.h"

#include "client/client.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/zone.h"
#include "models/model.h"
#include "net/net.h"
#include "server/sv_main.h"
#include "tests/support/engine.h"
#include "tools/lib/assets.h"
#include "tools/lib/progs_asm.h"

#include <cstring>
#include <deque>
#include <map>
#include <optional>

// Number 20 must match the entry of pr_builtins that SetUp replaces.
const char* const kServerTestProgram = R"(
.builtin precache_model 20
.global float frames
.global float spawned_things

.func worldspawn
    CALL precache_model, "progs/player.mdl"
.end
.func info_player_start
.end
.func thing
    ADD_F spawned_things, #1, spawned_things
.end
.func StartFrame
    ADD_F frames, #1, frames
.end
.func PlayerPreThink
.end
.func PlayerPostThink
.end
.func ClientKill
.end
.func ClientConnect
.end
.func PutClientInServer
.end
.func ClientDisconnect
.end
.func SetNewParms
    STORE_F #7, parm1
    STORE_F #16, parm16
.end
.func SetChangeParms
    STORE_F #42, parm1
.end
)";

namespace {

ClientSlot slots[MAX_SCOREBOARD];
// A deque, since the level's model list keeps pointers to these strings: adding at the end of a
// deque does not move the ones already there.
std::deque<std::string> precache_names;

// Enters a name in the level's model list, as the precache builtin does (the model itself is
// the model table's business and is not loaded here).
void TestPrecacheModel()
{
    const char* name = PR_GetString(pr_globals[OFS_PARM0].i);
    const char** list = server_level.model_precache;
    // Stops at the first empty slot or at the same name, so precaching a name twice keeps its
    // first slot.
    int i = 0;
    while (i < MAX_MODELS && list[i] && strcmp(list[i], name)) i++;
    if (i == MAX_MODELS) Host_Error("PF_precache_model: overflow");
    if (!list[i]) list[i] = precache_names.emplace_back(name).c_str();
}

// ---- The test connection driver (row 0 of the connection drivers while a test runs)

std::deque<bsocket*> pending;
bsocket sockets[MAX_SCOREBOARD];
int next_socket;
std::map<const bsocket*, std::vector<std::vector<uint8_t>>> sent;
NetDriverTable saved_row;

bsocket* TestAccept()
{
    if (pending.empty()) return nullptr;
    bsocket* connection = pending.front();
    pending.pop_front();
    return connection;
}

// Copies the bytes, so the record stays when the caller's buffer is emptied. It serves both
// reliable and unreliable sends, so both kinds land in one list in sending order.
int TestSend(bsocket* connection, SizeBuf* data)
{
    sent[connection].emplace_back(data->data, data->data + data->cursize);
    return 1;
}

// Messages from the clients; an empty entry is a failed read.
std::map<const bsocket*, std::deque<std::optional<std::vector<uint8_t>>>> incoming;
uint8_t incoming_buffer[NET_MAXMESSAGE];
SizeBuf saved_net_message;

int TestGetMessage(bsocket* connection)
{
    auto found = incoming.find(connection);
    // 0 is no message, 1 a message now in net_message, -1 a failed read.
    if (found == incoming.end() || found->second.empty()) return 0;
    std::optional<std::vector<uint8_t>> message = std::move(found->second.front());
    found->second.pop_front();
    if (!message) return -1;
    net_message = SizeBuf{0, 0, incoming_buffer, NET_MAXMESSAGE, 0};
    SZ_AppendBytes(&net_message, message->data(), static_cast<int>(message->size()));
    return 1;
}
bool TestCanSend(bsocket*) { return true; }
void TestClose(bsocket*) {}

}  // namespace

void ServerTest::SetUp()
{
    TestEngine_Memory();
    for (Cvar* variable : {&skill, &coop, &deathmatch, &mod_turbo, &hostname}) RegisterOnce(variable);
    {
        // Another suite may have registered a few of the server's variables on their own; the
        // registration passes over those (quietly here) and adds the rest.
        ConsoleCapture quiet;
        SV_InitServer();
    }

    gen::AssetSet set;
    ASSERT_TRUE(gen::Assets_BuildSet("base", set));
    ASSERT_TRUE(gen::Assets_Write(tree_.game(), set));
    WriteProgram(kServerTestProgram);
    Remount();
    hunk_mark_ = Hunk_GetLowMark();

    std::memcpy(saved_builtins_, pr_builtins, sizeof(saved_builtins_));
    pr_builtins[20] = TestPrecacheModel;

    for (ClientSlot& slot : slots) slot = ClientSlot{};
    // Order matters here: assigning a fresh session clears its client pointer and counts, so the
    // slots and the limits are set after it.
    server_session = ServerSession{};
    server_session.clients = slots;
    server_session.maxclientslimit = MAX_SCOREBOARD;
    SetMaxClients(1);
    client_session.state = CL_STATE_DISCONNECTED;
    std::memset(&server_level, 0, sizeof(server_level));
    for (const char* name : {"skill", "coop", "deathmatch", "mod_turbo"}) Cvar_Set(name, "0");

    // Connections come from a pool of the test's own: the connection layer's start-up would
    // register its commands in a hunk the next test frees.
    NET_ResetForTests();
    next_socket = 0;
    saved_row = net_drivers[0];
    NetDriverTable& row = net_drivers[0];
    row.initialized = 1;
    row.AcceptConnection = TestAccept;
    row.GetMessage = TestGetMessage;
    row.SendMessage = TestSend;
    row.SendUnreliable = TestSend;
    row.CanSendReliable = TestCanSend;
    row.CanSendUnreliable = TestCanSend;
    row.Close = TestClose;
    // The maps are keyed by pool addresses that each test uses again, so leftovers would show up
    // as this test's traffic.
    pending.clear();
    sent.clear();
    incoming.clear();
    saved_net_message = net_message;
}

void ServerTest::TearDown()
{
    net_drivers[0] = saved_row;
    net_message = saved_net_message;
    NET_ResetForTests();
    std::memcpy(pr_builtins, saved_builtins_, sizeof(saved_builtins_));
    PR_ResetExecution();
    std::memset(&server_level, 0, sizeof(server_level));
    server_session = ServerSession{};
    for (const char* name : {"skill", "coop", "deathmatch", "mod_turbo"}) Cvar_Set(name, "0");
    // Freed last, so that the level cleared above is not left pointing into released memory.
    Hunk_FreeToLowMark(hunk_mark_);
}

// Changes the count and nothing else. Call it before a level starts: StartLevelWithoutMap works
// out the edicts in use from it.
void ServerTest::SetMaxClients(int count) { server_session.maxclients = count; }

void ServerTest::RegisterOnce(Cvar* variable)
{
    if (!Cvar_Lookup(variable->name)) Cvar_RegisterVariable(variable);
}

void ServerTest::WriteProgram(const std::string& source)
{
    WriteFile("progs.dat", progbuild::Assemble(source, "server_test.qasm"));
}

void ServerTest::WriteMap(const std::string& relative, const gen::MapDesc& desc)
{
    WriteFile(relative, gen::Bsp_Write(gen::Bsp_Build(desc)));
}

void ServerTest::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes)
{
    tree_.write("kv1/" + relative, std::string(bytes.begin(), bytes.end()));
}

void ServerTest::Remount()
{
    ConsoleCapture quiet;
    TestEngine_FileSystem(tree_.base());
}

bool ServerTest::BrushLoaderMissing()
{
    // Reports and does not skip: the calling test does that. Anything but a type 0 model with at
    // least one submodel counts as missing.
    ConsoleCapture quiet;
    Model* box = Mod_FindAndLoad("maps/box.bsp", 0);
    return !box || box->type != 0 || box->numsubmodels < 1;
}

void ServerTest::StartLevelWithoutMap(const std::string& source)
{
    {
        ConsoleCapture quiet;
        const std::vector<uint8_t> image = progbuild::Assemble(source, "server_test.qasm");
        PR_LoadProgsImage(image.data(), static_cast<int>(image.size()));
    }
    ServerLevel& sv = server_level;
    sv.max_edicts = MAX_EDICTS;
    // The buffers point into the level's own arrays, and clearing the level wipes these pointers
    // too, so they are set up again for each level.
    sv.datagram = SizeBuf{0, 0, sv.datagram_buf, MAX_DATAGRAM, 0};
    sv.reliable_datagram = SizeBuf{0, 0, sv.reliable_datagram_buf, MAX_DATAGRAM, 0};
    sv.signon = SizeBuf{0, 0, sv.signon_buf, MAX_SIGNON, 0};
    // The world plus one edict per client: with 2 clients, 3 in use, edict 0 the world and 1 and 2
    // the players.
    sv.num_edicts = server_session.maxclients + 1;
    for (int i = 0; i < server_session.maxclients; i++) server_session.clients[i].edict = EDICT_NUM(i + 1);
    COM_CopyString(sv.name, "hand");
    COM_CopyString(sv.modelname, "maps/hand.bsp");
    sv.model_precache[0] = "";
    sv.sound_precache[0] = "";
    sv.model_precache[1] = sv.modelname;
    sv.time = 1.0;
    sv.active = 1;
    sv.state = ss_active;
}

float ServerTest::Global(const char* name) const
{
    ProgsDefinition* def = PR_FindGlobalDef(name);
    // An unknown name fails the test but does not stop it; 0 is returned instead of reading
    // through null.
    EXPECT_NE(def, nullptr) << name;
    return def ? pr_globals[def->ofs].f : 0.0f;
}

ProgsWord* ServerTest::Field(Edict* e, const char* name) const
{
    ProgsDefinition* def = PR_FindFieldDef(name);
    EXPECT_NE(def, nullptr) << name;
    // Offsets count words from the start of the entity's fields; an unknown name fails the test
    // and yields word 0.
    return reinterpret_cast<ProgsWord*>(e->v) + (def ? def->ofs : 0);
}

bsocket* ServerTest::QueueConnection(const char* address)
{
    // Sockets do not go back to the pool until the next SetUp, so one test can queue at most
    // MAX_SCOREBOARD of them.
    EXPECT_LT(next_socket, MAX_SCOREBOARD);
    if (next_socket >= MAX_SCOREBOARD) return nullptr;
    bsocket* connection = &sockets[next_socket++];
    *connection = bsocket{};
    connection->driver = 0;
    connection->can_send = 1;
    connection->connect_time = NET_Now();  // as a real connection's: it has just arrived
    COM_CopyString(connection->address, address);
    NET_AdoptForTests(connection);
    pending.push_back(connection);
    return connection;
}

std::vector<std::vector<uint8_t>> ServerTest::SentTo(const bsocket* connection)
{
    auto found = sent.find(connection);
    return found == sent.end() ? std::vector<std::vector<uint8_t>>{} : found->second;
}

void ServerTest::Deliver(bsocket* connection, const std::vector<uint8_t>& message)
{
    incoming[connection].emplace_back(message);
}

void ServerTest::DeliverFailure(bsocket* connection) { incoming[connection].emplace_back(std::nullopt); }

// ---- ServerMessageReader

int ServerMessageReader::Byte()
{
    // Reading past the end gives -1 and sets the bad flag, which stays set, so callers can check
    // once after several reads.
    if (at_ >= bytes_.size()) {
        bad_ = true;
        return -1;
    }
    return bytes_[at_++];
}

int ServerMessageReader::Char()
{
    int b = Byte();
    // A signed byte can be -1 as well, so bad() is what tells a real 255 from the end of the
    // message.
    return b < 0 ? b : static_cast<int8_t>(b);
}

int ServerMessageReader::Short()
{
    // Separate declarators, so the low byte is surely read first; within one expression the order
    // would be open.
    int lo = Byte(), hi = Byte();
    if (bad_) return -1;
    // The cast brings back the sign: bytes 254 and 255 make 65534, which becomes -2.
    return static_cast<int16_t>(lo | hi << 8);
}

int ServerMessageReader::Long()
{
    int a = Byte(), b = Byte(), c = Byte(), d = Byte();
    if (bad_) return -1;
    // Shifted as unsigned, since a top byte of 128 or more moved 24 bits would overflow an int.
    return static_cast<int32_t>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
                                static_cast<uint32_t>(d) << 24);
}

std::string ServerMessageReader::String()
{
    std::string text;
    for (;;) {
        int c = Byte();
        // Ends at the zero byte or, with bad() set, at the end of the message.
        if (c <= 0) break;
        text += static_cast<char>(c);
    }
    return text;
}
