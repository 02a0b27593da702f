/*
 * Replaces the functions in the first row of the net driver table with ones that serve and record
 * messages in `scripted_net`, so client code runs without a socket. A test queues messages there,
 * and the client's reads move them one at a time into `net_message` for the parser; sends come
 * back as copied byte vectors. `Parse` skips the driver and fills `net_message` itself. `SetUp`
 * gives each test a fresh heap and reset engine state, and `TearDown` puts the driver row back and
 * frees the heap last.
 */
#include "tests/client/client_fixture.h"

#include "client/cl_input.h"
#include "client/cl_parse.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "host/host.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/files.h"
#include "core/zone.h"
#include "models/model.h"
#include "net/net.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tools/lib/alias.h"

#include <cstdlib>
#include <cstring>

ScriptedNet scripted_net;

Bytes& Bytes::flt(float f)
{
    uint32_t bits;
    // Copying the bits keeps the exact float, signed zeros included. `lng` writes the low byte
    // first, so 1.0f (0x3f800000) goes out as 00 00 80 3f.
    memcpy(&bits, &f, 4);
    return lng(static_cast<int>(bits));
}

Bytes& Bytes::str(const std::string& s)
{
    for (char c : s) byte(static_cast<unsigned char>(c));
    return byte(0);
}

// Each name list ends with a zero byte, which reads as an empty string. An empty name among the
// models or sounds would therefore end its list early.
Bytes ServerInfo(int maxclients, const std::vector<std::string>& models, const std::vector<std::string>& sounds,
                 int version)
{
    Bytes b;
    b.byte(svc_serverinfo).lng(version).byte(maxclients).byte(0).str("Test Level");
    for (const auto& m : models) b.str(m);
    b.byte(0);
    for (const auto& s : sounds) b.str(s);
    b.byte(0);
    return b;
}

std::vector<uint8_t> StringCommand(const std::string& text)
{
    // Sized first: growing a one-byte vector by a string's bytes upsets GCC 12's bounds check.
    std::vector<uint8_t> out(text.size() + 2, 0);
    // The two extra bytes are this command byte and the closing zero, already there from the fill:
    // "hi" gives four bytes.
    out[0] = clc_stringcmd;
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}

// The whole driver row as it stood before the scripted functions went in.
static NetDriverTable saved_row;

static bsocket* ScriptedConnect(const char*)
{
    if (scripted_net.refuse_connect) return nullptr;
    return NET_AllocBSocket();
}

static int ScriptedGetMessage(bsocket*)
{
    // Failure is checked before the queue, so messages already queued stay there while
    // `fail_reads` is set.
    if (scripted_net.fail_reads) return -1;
    if (scripted_net.incoming.empty()) return 0;
    // The binding copies the pair, which keeps `bytes` valid after the pop; a reference would
    // dangle.
    auto [kind, bytes] = scripted_net.incoming.front();
    scripted_net.incoming.pop_front();
    SZ_Reset(&net_message);
    SZ_AppendBytes(&net_message, bytes.data(), static_cast<int>(bytes.size()));
    return kind;
}

static int ScriptedSend(bsocket*, SizeBuf* data)
{
    // `can_send` is not consulted here. It only decides what `ScriptedCanSend` answers, so a send
    // made regardless is still recorded.
    scripted_net.reliable_sent.emplace_back(data->data, data->data + data->cursize);
    return 1;
}

static int ScriptedSendUnreliable(bsocket*, SizeBuf* data)
{
    scripted_net.unreliable_sent.emplace_back(data->data, data->data + data->cursize);
    return 1;
}

static bool ScriptedCanSend(bsocket*) { return scripted_net.can_send; }
static void ScriptedClose(bsocket*) {}

// The models the client loads at start-up (a missing one is fatal there).
const GameTree& ClientGameTree()
{
    // Built once per process and shared, so a file one test adds is still there for later tests.
    static GameTree tree;
    static const bool written = [] {
        for (const char* name : {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl", "progs/beam.mdl", "progs/star2.mdl"})
            tree.write(std::string("kv1/") + name, gen::Alias_Build(gen::Alias_Emitter()));
        return true;
    }();
    (void)written;
    return tree;
}

void ClientTest::SetUp()
{
    // Static, so the pointer in `arguments` stays valid after `SetUp` returns.
    static const std::string base = ClientGameTree().base();
    static const char* const arguments[] = {"marvolen", "-nolan", "-basedir", base.c_str()};
    COM_SetArguments(4, arguments);
    // The model table was emptied when the last test's heap was still there.
    constexpr int heap_size = 32 << 20;
    heap_ = std::aligned_alloc(16, heap_size);
    Host_ResetForTests();
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    Memory_Init(heap_, heap_size);
    // The game program's zone strings lay in a zone that is gone.
    PR_ForgetRegionsForTests();
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    Cvar_RegisterVariable(&developer);
    COM_InitializeFileSystem();
    System_Dedicated = false;

    server_session = ServerSession{};
    server_session.maxclients = 1;
    server_session.maxclientslimit = 1;
    server_level = ServerLevel{};
    NET_ResetForTests();
    NET_Init();
    // Save before the assignments below; otherwise `TearDown` would restore the scripted
    // functions.
    saved_row = net_drivers[0];
    net_drivers[0].Connect = ScriptedConnect;
    net_drivers[0].GetMessage = ScriptedGetMessage;
    net_drivers[0].SendMessage = ScriptedSend;
    net_drivers[0].SendUnreliable = ScriptedSendUnreliable;
    net_drivers[0].CanSendReliable = ScriptedCanSend;
    net_drivers[0].Close = ScriptedClose;
    // Drops messages, recorded sends and failure flags left by the previous test.
    scripted_net = ScriptedNet{};

    client_session = ClientSession{};
    client_session.state = CL_STATE_DISCONNECTED;
    client_session.demonum = -1;
    client_session.forced_cd_track = -1;
    client_colormap = nullptr;
    CL_ResetButtonsForTests();
    CL_InitClient();
    memset(&client_level, 0, sizeof(client_level));
    // Other suites' fixtures leave their entities and lights behind.
    memset(client_entities, 0, sizeof(client_entities));
    memset(client_dlights, 0, sizeof(client_dlights));
    COM_StandardEdition = 1;
    // A fixed frame time and a zero clock keep timing the same from run to run.
    Host_FrameTime = 0.1;
    Host_RealTime = 0;
    // Cleared last, so start-up output does not appear in what a test reads.
    capture_.clear();
}

void ClientTest::TearDown()
{
    net_drivers[0] = saved_row;
    NET_ResetForTests();
    net_message = SizeBuf{};
    Host_ResetForTests();
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    client_session = ClientSession{};
    client_session.state = CL_STATE_DISCONNECTED;
    client_session.demonum = -1;
    memset(&client_level, 0, sizeof(client_level));
    memset(client_entities, 0, sizeof(client_entities));
    client_num_visible_entities = 0;
    client_colormap = nullptr;
    server_session = ServerSession{};
    COM_ShutdownFileSystem();
    Mod_ResetForTests();
    // The bindings are texts in the zone of the heap freed below.
    Keys_ResetForTests();
    std::free(heap_);
}

void ClientTest::Connect()
{
    CL_EstablishConnection("local");
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(client_session.state, CL_STATE_CONNECTED);
}

std::string ClientTest::Parse(const std::vector<uint8_t>& message)
{
    // Without the reset, the bytes would follow those of the previous message.
    SZ_Reset(&net_message);
    SZ_AppendBytes(&net_message, message.data(), static_cast<int>(message.size()));
    return Catch([] { CL_ParseServerMessage(); });
}

std::string ClientTest::Parse(const Bytes& message) { return Parse(message.data); }

std::string ClientTest::Run(const std::string& text)
{
    capture_.clear();
    // Text already waiting in the buffer runs too, and its output is returned as well. `Run("")`
    // uses this to flush commands that messages or demos left behind.
    Cbuf_AddText(text.c_str());
    Cbuf_ExecutePending();
    return capture_.text();
}

std::vector<uint8_t> ClientTest::Reliable() const
{
    // This is what still waits in the session's buffer; messages handed to the driver are in
    // `scripted_net.reliable_sent`.
    const SizeBuf& m = client_session.message;
    return std::vector<uint8_t>(m.data, m.data + m.cursize);
}
