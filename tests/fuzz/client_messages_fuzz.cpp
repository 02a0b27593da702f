// What a client sends a server: any message is read or drops the client, on a generated room
// with the host's commands, where another player is in the game and the sender has spawned
// (first byte's low bit) or is still signing on, with the server's precise aim on or off (its
// next bit); a frame of the world follows. A refusal that ends the level is a finding here.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/common.h"
#include "core/host_state.h"
#include "core/zone.h"
#include "core/protocol.h"
#include "net/net.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/sv_user.h"
#include "tests/host/host_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct FuzzHost : HostTest {
    void TestBody() override {}
    using HostTest::FromClient;
    using HostTest::JoinPlayers;
    using HostTest::SetUp;
    using HostTest::Slot;
    using HostTest::SpawnRoom;
    using ServerTest::Deliver;
    using ServerTest::SetMaxClients;
};
FuzzHost* host = nullptr;

void Put(gen::Bytes& out, float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutCommand(gen::Bytes& out, const std::string& line)
{
    out.push_back(clc_stringcmd);
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(0);
}

// The room again with both players in the game, whenever an input ended the level or a player.
void StartGame()
{
    ConsoleCapture quiet;
    host->SpawnRoom();
    // A player still connected when the room starts again gets the new level's server
    // information and answers it with prespawn, as its client does; spawn and begin before
    // that belong to the old level and the server ignores them.
    for (int i = 0; i < 2; ++i)
        if (host->Slot(i).active) host->FromClient(i, "prespawn");
    host->JoinPlayers(2);
    // A failed join only prints; every input after it would run without the game it claims.
    if (!host->Slot(0).spawned || !host->Slot(1).spawned) {
        fprintf(stderr, "the players could not join the room again\n");
        abort();
    }
}

}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::Bytes move = {1, clc_move};
    Put(move, 1.5f);
    move.insert(move.end(), {10, 20, 0, 100, 0, 0, 0, 0, 0, 1, 0});
    // Precise aim: the angles are whole floats, here far beyond a turn.
    gen::Bytes aim = {3, clc_move};
    for (float value : {2.0f, 1e30f, -720.5f, 3.0f}) Put(aim, value);
    aim.insert(aim.end(), {0, 1, 0, 0, 100, 0, 1, 0});
    gen::Bytes talk = {0};
    for (const char* line : {"name fuzz", "prespawn", "spawn", "begin"}) PutCommand(talk, line);
    talk.insert(talk.end(), {clc_nop, clc_disconnect});
    gen::Bytes player = {1};
    for (const char* line : {"say \"hello all\"", "tell P2 hi", "color 3 4", "ping", "status", "kill", "pause",
                             "give s 10", "god", "notarget", "fly", "noclip", "kick # 2 bye"})
        PutCommand(player, line);
    return {move, aim, talk, player};
}

void FuzzSetUp()
{
    Fuzz_InstallErrorHandler();
    host = new FuzzHost;
    host->SetUp();
    host->SetMaxClients(2);
    // Each new level frees the last one's memory down to here, as after the host's start-up.
    Host_HunkLevel = Hunk_GetLowMark();
    StartGame();
}
void FuzzTearDown() { server_current_client = nullptr; }

void FuzzOne(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    // Whatever a client sends, the server goes on: an error here would end the level for
    // every player (and a dedicated server's process), so it is a finding, not a refusal.
    try {
        if (!server_level.active || !host->Slot(0).active || !host->Slot(1).active) StartGame();
        ClientSlot& slot = host->Slot(0);
        slot.spawned = data[0] & 1;
        SZ_Reset(&slot.message);
        SZ_Reset(&host->Slot(1).message);
        SZ_Reset(&server_level.reliable_datagram);
        FuzzHost::Deliver(slot.netconnection, std::vector<uint8_t>(data + 1, data + size));
        impaim.value = (data[0] & 2) ? 1.0f : 0.0f;
        ConsoleCapture quiet;
        SV_ProcessClients();
        // The world then moves the players by what they asked for.
        Host_FrameTime = 0.1;
        if (server_level.active && !server_level.paused) SV_Physics();
    } catch (const FatalError& error) {
        fprintf(stderr, "a client's message ended the server: %s\n", error.text.c_str());
        abort();
    } catch (const HostAbort& error) {
        fprintf(stderr, "a client's message ended the level: %s\n", error.text.c_str());
        abort();
    }
}
#endif
