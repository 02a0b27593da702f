/*
 * Sets up and drives an in-process server for tests of host commands. SetUpRoom clears the client
 * state, puts test functions into network driver 0, writes a game program and a map, then remounts
 * so the engine finds both. From there a test spawns the map, queues pretend clients for the
 * server to accept, and feeds command lines through Local or FromClient, which return the console
 * text. What the commands write into a slot's message comes back as readable strings through
 * Decode. The engine state is global and outlives a test, so set-up and TearDown both reset it.
 */
#include "tests/host/host_harness.h"

#include "client/cl_main.h"
#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "core/message.h"
#include "net/net.h"
#include "server/sv_main.h"

#include <cstring>
#include <deque>

// Tests depend on the constants stored here: new parameters give parm1 7, a level change gives it
// 42, and a player put in the server has health 100. Some tests also insert code by searching for
// exact lines of this text, so rewording a line such as the one that adds to connects breaks them.
const char* const kHostProgram = R"(
.builtin setorigin 2
.builtin precache_model 20
.global float connects
.global float puts
.global float kills
.global float disconnects
.global float touches
.global entity toucher
.global float bc
.global float score save
.global string note save

.func worldspawn
    CALL precache_model, "progs/player.mdl"
.end
.func info_player_start
.end
.func viewthing
.end
.func door_touch
    ADD_F touches, #1, touches
    STORE_ENT self, toucher
.end
.func door
    ADDRESS self, touch, tmp
    STOREP_FNC door_touch, tmp
    ADDRESS self, solid, tmp1
    STOREP_F #1, tmp1
    LOAD_V self, origin, vtmp
    CALL setorigin, self, vtmp
.end
.func StartFrame
.end
.func PlayerPreThink
.end
.func PlayerPostThink
.end
.func ClientKill
    ADD_F kills, #1, kills
.end
.func ClientConnect
    ADD_F connects, #1, connects
.end
.func PutClientInServer
    ADD_F puts, #1, puts
    ADDRESS self, health, tmp
    STOREP_F #100, tmp
    ADDRESS self, origin, tmp1
    STOREP_V '10 20 24', tmp1
.end
.func ClientDisconnect
    ADD_F disconnects, #1, disconnects
.end
.func SetNewParms
    STORE_F #7, parm1
    STORE_F #16, parm16
.end
.func SetChangeParms
    STORE_F #42, parm1
.end
.func myfunc
    ADD_F bc, #1, bc
.end
)";

std::vector<std::string> HostTest::connects_;

namespace {

// Connections come from the connection layer's own pool, so that closing one (a kick, a
// shutdown, the client's disconnect) frees it the way a real one is freed.
bsocket pool[16];
// Addresses of clients waiting to be accepted, oldest first. AcceptConnection takes one per call
// and returns null once the queue is empty.
std::deque<std::string> arriving;

// Returns null when the pool has no connection left. Otherwise the connection starts out able to
// send.
bsocket* PoolConnection(const char* address)
{
    bsocket* connection = NET_AllocBSocket();
    if (!connection) return nullptr;
    connection->can_send = 1;
    COM_CopyString(connection->address, address);
    return connection;
}

std::string Text(ServerMessageReader& m) { return m.String(); }

}  // namespace

void HostTest::SetUp()
{
    // A generator or start-up fault shows its text instead of an unknown exception.
    const std::string error = ErrorOf([this] { SetUpRoom(); });
    ASSERT_EQ(error, "");
}

void HostTest::SetUpRoom()
{
    ServerTest::SetUp();

    client_session = ClientSession{};
    client_session.state = CL_STATE_DISCONNECTED;
    client_session.demonum = -1;
    std::memset(&client_level, 0, sizeof(client_level));
    connects_.clear();
    arriving.clear();
    // Each connection is blanked before it joins the pool, so a driver number or disconnected flag
    // set by an earlier test cannot come back with it.
    for (bsocket& connection : pool) {
        connection = bsocket{};
        NET_AddToPoolForTests(&connection);
    }
    // The driver table is also filled with plain functions, so these lambdas capture nothing; they
    // reach connects_ and the queue because both have static storage.
    net_drivers[0].Connect = [](const char* host) {
        connects_.emplace_back(host);
        return PoolConnection(host);
    };
    net_drivers[0].AcceptConnection = []() -> bsocket* {
        if (arriving.empty()) return nullptr;
        // The address is copied out first because pop_front destroys the string it was read from.
        const std::string address = arriving.front();
        arriving.pop_front();
        return PoolConnection(address.c_str());
    };

    WriteProgram(kHostProgram);
    gen::MapDesc room = gen::Map_BoxRoom(512, 512, 256, 29);
    gen::Map_AddEntity(room, "info_player_start", {0, 0, 24});
    gen::Map_AddEntity(room, "viewthing", {64, 0, 24});
    // Both doors share one targetname, so a command that goes by that name has two entities to
    // find.
    gen::Map_AddEntity(room, "door", {-64, 0, 24}, {{"targetname", "door"}});
    gen::Map_AddEntity(room, "door", {-96, 0, 24}, {{"targetname", "door"}});
    gen::Map_AddEntity(room, "viewthing", {96, 0, 24}, {{"targetname", "gate"}});
    WriteMap("maps/hostbox.bsp", room);
    // Comes after the program and map are written, and before the settings below, because Remount
    // registers several of the variables they set.
    Remount();
    for (const char* name : {"developer", "teamplay", "telecheat_x", "telecheat_y", "telecheat_z"}) Cvar_Set(name, "0");
    Cvar_Set("pausable", "1");
    Cvar_Set("_cl_name", "player");
    Cvar_Set("_cl_color", "0");
    Cvar_Set("hostname", "UNNAMED");
}

void HostTest::Remount()
{
    // Remounting frees the hunk below the command records: the list starts afresh above it.
    Cmd_ResetForTests();
    ServerTest::Remount();
    ConsoleCapture quiet;
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    Cvar_RegisterScriptCommands();
    // A test may call Remount again after set-up has done so, hence RegisterOnce rather than a
    // plain registration.
    for (Cvar* variable : {&developer, &teamplay, &pausable, &temp2, &cl_name, &cl_color, &fraglimit})
        RegisterOnce(variable);
    Host_RegisterCommands();
}

void HostTest::TearDown()
{
    // FromClient leaves this pointing at the last slot it served, so it is cleared before the
    // server goes away.
    server_current_client = nullptr;
    client_session = ClientSession{};
    client_session.state = CL_STATE_DISCONNECTED;
    std::memset(&client_level, 0, sizeof(client_level));
    // The records go with this test's hunk: nothing may point at them afterwards.
    Cmd_ResetForTests();
    ServerTest::TearDown();
}

bool HostTest::SpawnRoom(const char* map)
{
    ConsoleCapture quiet;
    SpawnServer(map);
    return server_level.active != 0;
}

// The slots checked and named are the first `count`, not necessarily those just filled. If slot 0
// is already taken, a call with 1 puts the newcomer in slot 1 but gives slot 0 the name P1.
void HostTest::AttachPlayers(int count)
{
    for (int i = 0; i < count; i++) arriving.push_back("10.0.0." + std::to_string(i + 1) + ":26000");
    {
        ConsoleCapture quiet;
        Host_CheckForNewClients();
    }
    for (int i = 0; i < count; i++) {
        ASSERT_TRUE(Slot(i).active) << i;
        COM_CopyString(Slot(i).name, ("P" + std::to_string(i + 1)).c_str());
    }
}

// Spawn has to run before begin, which is what marks the slot as spawned. The sign-on output is
// then dropped, so a test that reads the messages sees only what its own commands wrote.
void HostTest::JoinPlayers(int count)
{
    AttachPlayers(count);
    for (int i = 0; i < count; i++) {
        ClientSlot& slot = Slot(i);
        FromClient(i, "spawn");
        FromClient(i, "begin");
        ASSERT_TRUE(slot.spawned) << i;
        SZ_Reset(&slot.message);
        slot.send_signon = 0;
    }
    SZ_Reset(&server_level.reliable_datagram);
}

std::string HostTest::Local(const std::string& line)
{
    ConsoleCapture capture;
    Cmd_ExecuteLine(line.c_str(), CMD_SOURCE_LOCAL);
    return capture.text();
}

std::string HostTest::FromClient(int slot, const std::string& line)
{
    ConsoleCapture capture;
    // The command source says only that a client sent the line; this pointer says which one.
    server_current_client = &Slot(slot);
    Cmd_ExecuteLine(line.c_str(), CMD_SOURCE_CLIENT);
    return capture.text();
}

std::string HostTest::GamePath(const std::string& relative) const
{
    return std::string(COM_GameDirectory) + "/" + relative;
}

std::string HostTest::TreePath(const std::string& relative) const
{
    // Cuts the tree's path and the slash after it from the game directory: with a tree at /t and a
    // game directory /t/game, "a.cfg" becomes "game/a.cfg". The game directory must therefore lie
    // below the tree.
    return std::string(COM_GameDirectory).substr(tree_.path().size() + 1) + "/" + relative;
}

std::string HostTest::ReadGameFile(const std::string& relative) const
{
    // An empty file also gives "", so use GameFileExists to tell it from a missing one.
    return GameFileExists(relative) ? tree_.read(TreePath(relative)) : "";
}

bool HostTest::GameFileExists(const std::string& relative) const { return tree_.exists(TreePath(relative)); }

void HostTest::WriteGameFile(const std::string& relative, const std::string& text) const
{
    tree_.write(TreePath(relative), text);
}

std::string HostTest::Bytes(const SizeBuf& buffer)
{
    // The explicit length keeps zero bytes, which end strings inside messages and would otherwise
    // cut the copy short.
    return std::string(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(buffer.cursize));
}

std::vector<std::string> HostTest::TakeMessages(int slot)
{
    // Decoded before the reset, since decoding relies on the message's current size.
    std::vector<std::string> records = Decode(Slot(slot).message);
    SZ_Reset(&Slot(slot).message);
    return records;
}

std::vector<std::string> Decode(const SizeBuf& buffer)
{
    return Decode(std::vector<uint8_t>(buffer.data, buffer.data + buffer.cursize));
}

// Records carry no length, so the reader finds the next one only by consuming exactly the fields
// of the current one. A case that reads too little or too much garbles everything after it.
std::vector<std::string> Decode(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> records;
    ServerMessageReader m(bytes);
    auto number = [](int n) { return std::to_string(n); };
    while (!m.done()) {
        const int kind = m.Byte();
        switch (kind) {
        case svc_print: records.push_back("print:" + Text(m)); break;
        case svc_stufftext: records.push_back("stufftext:" + Text(m)); break;
        case svc_rexec: records.push_back("rexec:" + Text(m)); break;
        case svc_updatename: {
            // Read into a variable first because C++ does not fix the order in which operands of +
            // are evaluated; two reads in one expression could swap the fields. The cases below do
            // the same.
            const int i = m.Byte();
            records.push_back("name:" + number(i) + ":" + Text(m));
            break;
        }
        case svc_updatefrags: {
            const int i = m.Byte();
            records.push_back("frags:" + number(i) + ":" + number(m.Short()));
            break;
        }
        case svc_updatecolors: {
            const int i = m.Byte();
            records.push_back("colors:" + number(i) + ":" + number(m.Byte()));
            break;
        }
        case svc_setpause: records.push_back("setpause:" + number(m.Byte())); break;
        case svc_disconnect: records.push_back("disconnect"); break;
        case svc_signonnum: records.push_back("signonnum:" + number(m.Byte())); break;
        case svc_time: {
            // The float arrives low byte first, and declarators in one statement are evaluated
            // left to right. Bytes 00 00 20 42 form the word 0x42200000, which is 40 and gives
            // "time:40". The casts keep the top byte's shift out of the sign bit of an int.
            const int a = m.Byte(), b = m.Byte(), c = m.Byte(), d = m.Byte();
            const uint32_t word = static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 |
                                  static_cast<uint32_t>(c) << 16 | static_cast<uint32_t>(d) << 24;
            float value;
            std::memcpy(&value, &word, 4);
            records.push_back(std::string("time:") + COM_FormatTemp("%g", static_cast<double>(value)));
            break;
        }
        case svc_lightstyle: {
            const int i = m.Byte();
            records.push_back("lightstyle:" + number(i) + ":" + Text(m));
            break;
        }
        case svc_updatestat: {
            const int i = m.Byte();
            records.push_back("stat:" + number(i) + ":" + number(m.Long()));
            break;
        }
        case svc_setangle: {
            // The angles stay as raw bytes and are not converted to degrees.
            const int p = m.Byte(), y = m.Byte(), r = m.Byte();
            records.push_back("setangle:" + number(p) + ":" + number(y) + ":" + number(r));
            break;
        }
        // The size of an unknown record cannot be told, so decoding stops here and the rest of the
        // message is left unread.
        default: records.push_back("?" + number(kind)); return records;
        }
        // Checked after the record was added, so a message cut off inside a record yields that
        // incomplete record followed by "?truncated".
        if (m.bad()) {
            records.push_back("?truncated");
            return records;
        }
    }
    return records;
}
