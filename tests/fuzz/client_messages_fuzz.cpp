// What a client sends a server: any message is read or drops the client, on a level with one
// player who has spawned (first byte odd) or is still signing on.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/common.h"
#include "core/protocol.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/server/sv_main_harness.h"

namespace {

struct FuzzServer : ServerTest {
    void TestBody() override {}
    using ServerTest::Deliver;
    using ServerTest::SetMaxClients;
    using ServerTest::SetUp;
    using ServerTest::StartLevelWithoutMap;
    using ServerTest::TearDown;
};

void Put(gen::Bytes& out, float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::Bytes move = {1, clc_move};
    Put(move, 1.5f);
    move.insert(move.end(), {10, 20, 0, 100, 0, 0, 0, 0, 0, 1, 0});
    gen::Bytes talk = {0, clc_stringcmd};
    for (char c : std::string("name fuzz")) talk.push_back(static_cast<uint8_t>(c));
    talk.insert(talk.end(), {0, clc_stringcmd, 's', 'p', 'a', 'w', 'n', 0, clc_nop, clc_disconnect});
    return {move, talk};
}

FuzzServer* server = nullptr;
bsocket connection;
bool offered = false;

bsocket* OfferConnection()
{
    if (offered) return nullptr;
    offered = true;
    return &connection;
}

// A level by hand and the player's connection, made again whenever an input ended either.
void StartLevel()
{
    ConsoleCapture quiet;
    server->StartLevelWithoutMap();
    // A fresh connection on fresh lists: the closed one sits on the free list.
    NET_ResetForTests();
    net_drivers[0].initialized = 1;
    net_drivers[0].AcceptConnection = OfferConnection;
    connection = bsocket{};
    connection.can_send = 1;
    connection.connect_time = NET_Now();
    COM_CopyString(connection.address, "10.0.0.1");
    NET_AdoptForTests(&connection);
    offered = false;
    server_session.clients[0] = ClientSlot{};
    Host_CheckForNewClients();
}

void FuzzSetUp()
{
    Fuzz_InstallErrorHandler();
    server = new FuzzServer;
    server->SetUp();
    server->SetMaxClients(1);
}
void FuzzTearDown() { server_current_client = nullptr; }

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    ClientSlot& slot = server_session.clients[0];
    if (!server_level.active || !slot.active) StartLevel();
    slot.spawned = data[0] & 1;
    slot.message.cursize = 0;
    FuzzServer::Deliver(&connection, std::vector<uint8_t>(data + 1, data + size));
    ConsoleCapture quiet;
    SV_ProcessClients();
}
#endif
