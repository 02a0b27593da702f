/*
 * Stands up a server level with hand-made clients and entities, captures what the server sends,
 * and reads it back with the client's own code. SetUp puts recording functions into driver row 0,
 * so a send ends as a byte vector filed under its connection. A test starts a level, then may load
 * a map, then adds players and things, since linking needs the world. The recorded bytes go
 * through SplitDatagram, and the tail it leaves goes to ClientReadsUpdates. Two file-wide flags
 * steer the recorders; SetUp puts them back to sending normally.
 */
#include "tests/server/send_fixture.h"

#include "client/cl_parse.h"
#include "client/client.h"
#include "core/protocol.h"
#include "host/host.h"
#include "core/message.h"
#include "models/model.h"
#include "net/net.h"
#include "server/world.h"
#include "tests/support/engine.h"

#include <cstring>
#include <map>

// Appended to the harness's program text unless a test passes its own text to StartLevel; with an
// empty extra the program lacks these fields.
const char* const kSendFields = R"(
.field float alpha
.field float renderamt
.field float scale
.field float glow_size
.field float glow_red
.field float glow_green
.field float glow_blue
.field entity nodrawtoclient
.field entity drawonlytoclient
.field float items2
.field float autoanimagic
.field float autoanimagic_lowframe
)";

namespace {

std::map<const bsocket*, std::vector<std::vector<uint8_t>>> unreliable, reliable;
bool can_send_reliable = true;
bool sends_fail = false;

int RecordReliable(bsocket* connection, SizeBuf* data)
{
    // Fails before recording, so a failed message leaves no entry.
    if (sends_fail) return -1;
    reliable[connection].emplace_back(data->data, data->data + data->cursize);
    return 1;
}

int RecordUnreliable(bsocket* connection, SizeBuf* data)
{
    if (sends_fail) return -1;
    unreliable[connection].emplace_back(data->data, data->data + data->cursize);
    return 1;
}

bool CanSendReliable(bsocket*) { return can_send_reliable; }

PlayerScore client_scores[MAX_SCOREBOARD];

}  // namespace

void SendTest::SetUp()
{
    ServerTest::SetUp();
    Mod_ResetForTests();
    unreliable.clear();
    reliable.clear();
    can_send_reliable = true;
    sends_fail = false;
    // The harness restores the whole row after the test.
    net_drivers[0].SendMessage = RecordReliable;
    net_drivers[0].SendUnreliable = RecordUnreliable;
    net_drivers[0].CanSendReliable = CanSendReliable;
}

void SendTest::TearDown()
{
    Mod_ResetForTests();
    ServerTest::TearDown();
}

void SendTest::StartLevel(int clients, const std::string& extra)
{
    SetMaxClients(clients);
    StartLevelWithoutMap(std::string(kServerTestProgram) + extra);
    // Slot 2 is the modelindex that Thing and Player give their edicts.
    server_level.model_precache[2] = "progs/thing.mdl";
}

void SendTest::UseMap(const gen::MapDesc& desc, const std::string& name)
{
    UseMap(gen::Bsp_Build(desc), name);
}

void SendTest::UseMap(const gen::BspMap& map, const std::string& name)
{
    WriteFile(name, gen::Bsp_Write(map));
    Model* world;
    {
        ConsoleCapture quiet;
        world = Mod_FindAndLoad(name.c_str(), 1);
    }
    ASSERT_NE(world, nullptr);
    TestEngine_UseWorld(world);
}

void SendTest::UseBoxRoom() { UseMap(gen::Map_BoxRoom(512, 512, 256, 29)); }

Edict* SendTest::Thing(std::array<float, 3> origin, const char* model, const char* classname)
{
    Edict* e = ED_Alloc();
    e->v->model = PR_SetEngineString(model);
    e->v->modelindex = 2;
    e->v->classname = PR_SetEngineString(classname);
    for (int i = 0; i < 3; ++i) {
        e->v->origin[i] = origin[i];
        e->v->mins[i] = -8;
        e->v->maxs[i] = 8;
    }
    // Linked last, because linking works out the absolute box from the origin and extents set
    // above.
    if (server_level.worldmodel) SV_LinkEdict(e, false);
    return e;
}

ClientSlot& SendTest::Player(int n, std::array<float, 3> origin, bool spawned)
{
    ClientSlot& slot = server_session.clients[n];
    // Wipes what an earlier use of the slot left; it must come before the message buffer below is
    // pointed at slot.msgbuf.
    slot = ClientSlot{};
    slot.active = 1;
    slot.spawned = spawned;
    slot.netconnection = QueueConnection(("player" + std::to_string(n)).c_str());
    slot.message = SizeBuf{1, 0, slot.msgbuf, MAX_CLIENT_MESSAGE, 0};
    // Edict 0 is the world, so slot 0 plays as edict 1.
    slot.edict = EDICT_NUM(n + 1);
    // Keep-alive timing counts from here, so a test sets Host_RealTime before it adds a player.
    slot.last_message_time = Host_RealTime;
    ++net_activeconnections;
    Edict* e = slot.edict;
    e->free = 0;
    e->v->model = PR_SetEngineString("progs/player.mdl");
    e->v->modelindex = 2;
    e->v->view_ofs[2] = 22;
    for (int i = 0; i < 3; ++i) {
        e->v->origin[i] = origin[i];
        e->v->mins[i] = -16;
        e->v->maxs[i] = 16;
    }
    e->v->mins[2] = -24;
    e->v->maxs[2] = 32;
    if (server_level.worldmodel) SV_LinkEdict(e, false);
    return slot;
}

func_t SendTest::Function(const char* name) const
{
    ProgsFunction* f = ED_LookupFunction(name);
    EXPECT_NE(f, nullptr) << name;
    // A function's number is its index in pr_functions; a missing one fails the test and gives 0.
    return f ? static_cast<func_t>(f - pr_functions) : 0;
}

std::vector<int> SendTest::ClientReadsUpdates(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> copy = bytes;
    const SizeBuf saved_message = net_message;
    net_message = SizeBuf{0, 0, copy.data(), static_cast<int>(copy.size()), static_cast<int>(copy.size())};
    client_session.signon = CL_SIGNONS;
    client_level.maxclients = MAX_SCOREBOARD;
    client_level.scores = client_scores;
    // Starts at 0 so that the scan below covers only entity numbers reached by this reading.
    client_level.num_entities = 0;
    Message_StartReading();

    std::vector<int> numbers;
    // Stamps only grow, so records left from an earlier reading never count as read now.
    static double stamp = 1000;
    while (Message_ReadCount < net_message.cursize) {
        const int first = Message_ReadByte();
        EXPECT_TRUE(first & 0x80) << "not an entity update at byte " << Message_ReadCount - 1;
        if (!(first & 0x80)) break;
        // Each update gets its own stamp, the first ever 1001 with 1000 as the time before it. A
        // record carrying the new stamp is therefore the one just parsed, and numbers keeps the
        // order of the bytes.
        client_level.message_time[1] = stamp;
        client_level.message_time[0] = ++stamp;
        std::string error = ErrorOf([&] { CL_ParseModel(first & 0x7f); });
        EXPECT_EQ(error, "") << "update " << numbers.size();
        if (!error.empty()) break;
        for (int e = 0; e < client_level.num_entities; ++e)
            if (client_entities[e].msgtime == stamp) numbers.push_back(e);
    }
    net_message = saved_message;
    client_level.scores = nullptr;
    client_level.maxclients = 0;
    return numbers;
}

ClientEntity SendTest::ClientDecodes(const std::vector<uint8_t>& update, int number, const EntityBaseline& baseline)
{
    if (number < 0 || number >= CL_MAX_ENTITIES) {
        ADD_FAILURE() << "entity " << number;
        return ClientEntity{};
    }
    // A blank record plus the baseline: fields the update leaves out must come from the baseline,
    // not from an earlier decode.
    client_entities[number] = ClientEntity{};
    client_entities[number].baseline = baseline;
    EXPECT_EQ(ClientReadsUpdates(update), std::vector<int>{number});
    return client_entities[number];
}

std::vector<std::vector<uint8_t>>& SendTest::Unreliable(const bsocket* connection) { return unreliable[connection]; }
std::vector<std::vector<uint8_t>>& SendTest::Reliable(const bsocket* connection) { return reliable[connection]; }
void SendTest::SetCanSendReliable(bool can) { can_send_reliable = can; }
void SendTest::SetSendsFail(bool fail) { sends_fail = fail; }

ClientData ReadClientData(ServerMessageReader& m)
{
    ClientData d;
    // The bits decide which optional fields follow, and the reads must keep this order. With
    // SU_PUNCH1 and SU_VELOCITY1 << 2 set, punch[0] is read first, then velocity[2].
    d.bits = m.Short();
    d.viewheight = (d.bits & SU_VIEWHEIGHT) ? m.Char() : DEFAULT_VIEWHEIGHT;
    d.idealpitch = (d.bits & SU_IDEALPITCH) ? m.Char() : 0;
    for (int i = 0; i < 3; ++i) {
        if (d.bits & (SU_PUNCH1 << i)) d.punch[i] = m.Char();
        if (d.bits & (SU_VELOCITY1 << i)) d.velocity[i] = m.Char();
    }
    d.items = m.Long();
    if (d.bits & SU_WEAPONFRAME) d.weaponframe = m.Byte();
    if (d.bits & SU_ARMOR) d.armor = m.Byte();
    d.weaponmodel = m.Byte();
    d.health = m.Short();
    for (int& ammo : d.ammo) ammo = m.Byte();
    d.weapon = m.Byte();
    return d;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // Resumes after the whole match, so overlaps count once: "aa" is found once in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

Datagram SplitDatagram(const std::vector<uint8_t>& bytes)
{
    Datagram d;
    ServerMessageReader m(bytes);
    EXPECT_EQ(m.Byte(), svc_time);
    const int32_t time_bits = m.Long();
    // The time travels as the four bytes of a float, so its bits are copied, not converted.
    std::memcpy(&d.time, &time_bits, 4);
    for (;;) {
        const int command = m.Byte();
        if (command < 0) {
            ADD_FAILURE() << "no svc_clientdata";
            return d;
        }
        d.status.push_back(command);
        if (command == svc_clientdata) break;
        if (command == svc_damage) {
            // Skips two bytes and three two-byte coordinates, 8 in all, to land on the next
            // command.
            for (int i = 0; i < 2 + 3 * 2; ++i) m.Byte();
        } else if (command == svc_setangle) {
            for (int i = 0; i < 3; ++i) m.Byte();
        } else {
            ADD_FAILURE() << "message " << command << " before svc_clientdata";
            return d;
        }
    }
    d.data = ReadClientData(m);
    EXPECT_FALSE(m.bad());
    // With 12 bytes unread, the last 12 of the input are copied.
    d.rest.assign(bytes.end() - static_cast<std::ptrdiff_t>(m.left()), bytes.end());
    return d;
}
