// Save games: any file loads (numbers out of range saturated) and runs a few frames, or is
// refused with its message, on a running single-player game.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/host_state.h"
#include "core/zone.h"
#include "server/server.h"
#include "tests/host/host_harness.h"

namespace {

struct FuzzHost : HostTest {
    void TestBody() override {}
    using HostTest::AttachPlayers;
    using HostTest::FromClient;
    using HostTest::JoinPlayers;
    using HostTest::Local;
    using HostTest::ReadGameFile;
    using HostTest::SetUp;
    using HostTest::SpawnRoom;
    using HostTest::WriteGameFile;
};
FuzzHost* host = nullptr;

// The room with its player spawned, as the save suites start.
void StartGame()
{
    host->SpawnRoom();
    host->JoinPlayers(1);
}

}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    FuzzSetUp();
    host->Local("save good");
    const std::string good = host->ReadGameFile("good.sav");
    // The same game with its skill line and a player's flags far out of range.
    std::string wild = good;
    size_t line = 0;
    for (int i = 0; i < 18; ++i) line = wild.find('\n', line) + 1;
    wild.replace(line, wild.find('\n', line) - line, "2147483647");
    size_t player = 0;
    for (int block = 0; block < 3; ++block) player = wild.find("{\n", player) + 2;
    wild.insert(player, "\"flags\" \"-1e39\"\n");
    return {gen::ToBytes(good), gen::ToBytes(wild)};
}

void FuzzSetUp()
{
    Fuzz_InstallErrorHandler();
    host = new FuzzHost;
    host->SetUp();
    // Each level starts from the hunk the start-up left, as it does after the engine's start-up;
    // without the mark every load's level stayed on the hunk until it was full.
    Host_HunkLevel = Hunk_GetLowMark();
    StartGame();
}

void FuzzTearDown()
{
    if (!server_level.active) StartGame();
}

void FuzzOne(const uint8_t* data, size_t size)
{
    host->WriteGameFile("fuzz.sav", std::string(reinterpret_cast<const char*>(data), size));
    host->Local("load fuzz");
    // A loaded game goes on: its player rejoins and the level runs a few frames.
    if (!server_level.active || !server_level.loadgame) return;
    host->AttachPlayers(1);
    host->FromClient(0, "spawn");
    host->FromClient(0, "begin");
    for (int i = 0; i < 3 && server_level.active; ++i) SV_Physics();
}
#endif
