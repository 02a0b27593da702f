// The host's messages to clients, the server shutdown, client removal and the level reset.
#include "tests/host/host_harness.h"

#include "client/client.h"
#include "core/protocol.h"
#include "host/host.h"
#include "core/zone.h"
#include "models/model.h"
#include "net/net.h"
#include "platform/clock.h"
#include "server/sv_main.h"

#include <gmock/gmock.h>

#include <cstring>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Each test starts with a spawned room and three joined players, slot 1 being the current client.
// A failed ASSERT leaves SetUp at once, so without a room no joins are tried.
class HostMessages : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE(SpawnRoom());
        SetMaxClients(3);
        JoinPlayers(3);
        // The host's single-client calls take no client argument and act on this one, so a test
        // aimed at another slot must change it first.
        server_current_client = &Slot(1);
    }
};

TEST_F(HostMessages, EachMessageKindGoesToItsClients)
{
    Host_ClientPrint("x");
    // The length 3 keeps the closing zero in the expected string: the byte 8, then x, then 0.
    EXPECT_EQ(Bytes(Slot(1).message), std::string("\x08x\0", 3));
    // Emptied by hand so that the next check finds only the two messages written below.
    SZ_Reset(&Slot(1).message);
    Host_StuffClientText("bind %s\n", "k");
    Host_ClientRexec("echo");
    EXPECT_THAT(TakeMessages(1), ElementsAre("stufftext:bind k\n", "rexec:echo"));
    EXPECT_TRUE(TakeMessages(0).empty());

    // With spawned at 0 the broadcast passes over slot 2, though its player has joined.
    Slot(2).spawned = 0;
    Host_BroadcastPrint("all %d\n", 3);
    EXPECT_THAT(TakeMessages(0), ElementsAre("print:all 3\n"));
    EXPECT_THAT(TakeMessages(1), ElementsAre("print:all 3\n"));
    EXPECT_TRUE(TakeMessages(2).empty());
}

TEST_F(HostMessages, LongTextsAreCutToTheFormatBuffer)
{
    // 3000 characters are too many for all three calls: 1023 survive, which with a closing zero
    // make 1024 bytes.
    const std::string text(3000, 'y');
    Host_ClientPrint("%s", text.c_str());
    Host_StuffClientText("%s", text.c_str());
    Host_ClientRexec("%s", text.c_str());
    const std::vector<std::string> records = TakeMessages(1);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], "print:" + std::string(1023, 'y'));
    EXPECT_EQ(records[1], "stufftext:" + std::string(1023, 'y'));
    EXPECT_EQ(records[2], "rexec:" + std::string(1023, 'y'));
}

TEST_F(HostMessages, RemovingAClientRunsTheGameAndTellsTheOthers)
{
    // Edict 5 is a marker: the removal runs the game's disconnect code and must leave self as it
    // found it.
    pr_global_struct->self = EDICT_TO_PROG(EDICT_NUM(5));
    Host_RemoveClient(false);
    EXPECT_EQ(Global("disconnects"), 1.0f);
    EXPECT_EQ(PR_EdictNumber(pr_global_struct->self), 5);
    EXPECT_FALSE(Slot(1).active);
    EXPECT_EQ(Slot(1).name[0], 0);
    EXPECT_EQ(Slot(1).old_frags, -999999);
    EXPECT_EQ(Slot(1).netconnection, nullptr);
    EXPECT_EQ(net_activeconnections, 2);
    for (int i : {0, 2}) EXPECT_THAT(TakeMessages(i), ElementsAre("name:1:", "frags:1:0", "colors:1:0")) << i;

    // A crash removal neither says goodbye nor runs the game.
    bsocket* connection = Slot(2).netconnection;
    // A removal clears the slot's connection pointer, so the connection was read beforehand. The
    // count taken here is the baseline: if it has not grown after the removal, no goodbye went
    // out.
    const size_t sent = SentTo(connection).size();
    server_current_client = &Slot(2);
    Host_RemoveClient(true);
    // Still 1 from the first removal.
    EXPECT_EQ(Global("disconnects"), 1.0f);
    EXPECT_EQ(SentTo(connection).size(), sent);
    EXPECT_FALSE(Slot(2).active);
}

TEST_F(HostMessages, ShutdownSendsWhatIsPendingThenDisconnects)
{
    bsocket* connection = Slot(0).netconnection;
    // Goes to slot 1; the text for slot 0 follows once the current client is switched.
    Host_ClientPrint("last words");
    server_current_client = &Slot(0);
    Host_ClientPrint("bye");
    Host_ShutdownServer(false);
    EXPECT_FALSE(server_level.active);
    const std::vector<std::vector<uint8_t>> sent = SentTo(connection);
    // The pending message, the disconnect sent to all, then the slot's own goodbye.
    ASSERT_GE(sent.size(), 3u);
    // Counting from the end leaves out earlier traffic, and the size check above keeps size() - 3
    // from wrapping below zero.
    EXPECT_THAT(Decode(sent[sent.size() - 3]), ElementsAre("print:bye"));
    EXPECT_THAT(Decode(sent[sent.size() - 2]), ElementsAre("disconnect"));
    EXPECT_THAT(Decode(sent.back()), ElementsAre("disconnect"));
    // The level is no longer active when the slots go: the game is not asked.
    EXPECT_EQ(Global("disconnects"), 0.0f);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(Slot(i).active) << i;
    EXPECT_EQ(server_level.num_edicts, 0);
}

// A connection driver whose peer never acknowledges anything; each read lets 50 ms pass.
NetDriverTable silent_row;
// Global because the lambda that counts the reads has no captures.
int silent_reads;

TEST_F(HostMessages, ShutdownGivesUpOnAClientThatNeverAnswers)
{
    silent_row = net_drivers[0];
    silent_row.CanSendReliable = [](bsocket*) { return false; };
    silent_row.GetMessage = [](bsocket*) {
        silent_reads++;
        // A twentieth of the counter's rate is 50 ms. These steps are what let the shutdown's
        // waits run out while the fake clock is in use.
        Platform_AdvanceFakeClock(PLATFORM_COUNTER_FREQUENCY / 20);
        return 0;
    };
    silent_row.Close = [](bsocket*) {};
    const NetDriverTable saved = net_drivers[1];
    net_drivers[1] = silent_row;
    Platform_UseFakeClock(100ull * PLATFORM_COUNTER_FREQUENCY);
    bsocket* connection = Slot(2).netconnection;
    connection->driver = 1;
    // Stamped after the switch to the fake clock, so that the age of the last message is measured
    // on one clock.
    connection->last_message_time = NET_Now();
    const float saved_timeout = net_messagetimeout.value;
    // 300 seconds is far above the 8 or so the shutdown takes, so the message time-out does not
    // end the wait first.
    net_messagetimeout.value = 300;
    server_current_client = &Slot(2);
    Host_ClientPrint("pending");
    silent_reads = 0;

    const double start = NET_Now();
    ConsoleCapture capture;
    Host_ShutdownServer(false);
    // Read before the real clock returns, because times from the two clocks cannot be subtracted.
    const double spent = NET_Now() - start;
    Platform_UseRealClock();
    net_drivers[1] = saved;
    net_messagetimeout.value = saved_timeout;

    EXPECT_THAT(capture.text(), HasSubstr("Host_ShutdownServer: NET_SendToAll failed for 2 clients\n"));
    EXPECT_GT(silent_reads, 0);
    // Three seconds for the pending data, five for the disconnect, each checked after a step.
    EXPECT_GT(spent, 8.0);
    // Each of the two waits can overrun by about one 50 ms step, which makes about 8.1 seconds in
    // all.
    EXPECT_LT(spent, 8.2);
    EXPECT_FALSE(Slot(2).active);
    EXPECT_FALSE(server_level.active);
}

TEST_F(HostMessages, ResettingLevelMemoryReturnsTheHunkToTheHostMark)
{
    const int saved_level = Host_HunkLevel;
    Host_HunkLevel = Hunk_GetLowMark();
    // Puts 4096 bytes above the mark; without them the low mark would match even if the reset
    // released nothing.
    Hunk_AllocName(4096, "level");
    Model* world = server_level.models[1];
    ASSERT_NE(world, nullptr);
    // Cleared first, so that a nonzero value at the end shows the reset has marked the model for
    // loading.
    world->needload = 0;
    client_session.signon = 4;
    client_level.time = 3;
    Host_ResetLevelMemory();
    EXPECT_EQ(Hunk_GetLowMark(), Host_HunkLevel);
    Host_HunkLevel = saved_level;
    EXPECT_EQ(client_session.signon, 0);
    EXPECT_FALSE(server_level.active);
    EXPECT_EQ(server_level.num_edicts, 0);
    EXPECT_EQ(client_level.time, 0);
    EXPECT_NE(world->needload, 0);
}

}  // namespace
