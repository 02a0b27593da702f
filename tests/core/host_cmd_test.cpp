// Host player commands run locally and as clients' string commands on a generated room.
#include "tests/core/host_harness.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "net/net.h"
#include "platform/clock.h"
#include "server/sv_main.h"

#include <gmock/gmock.h>

#include <cstring>

using ::testing::HasSubstr;

namespace {

class HostCommands : public HostTest {};

TEST_F(HostCommands, StatusListsEachSlotWithItsConnectTime)
{
    ASSERT_TRUE(SpawnRoom());
    SetMaxClients(2);
    JoinPlayers(1);
    // With the clock set to a chosen 500 seconds, the 60 seconds taken off NET_Now() below are
    // still 60 when status prints, so the time column can be matched as exactly 0:01:00.
    Platform_UseFakeClock(500ull * PLATFORM_COUNTER_FREQUENCY);
    Slot(0).netconnection->connect_time = NET_Now() - 60.0;
    client_session.state = CL_STATE_DEDICATED;
    const std::string out = Local("status");
    // The real clock comes back before anything is checked, so tests that run later do not inherit
    // the fake one.
    Platform_UseRealClock();
    EXPECT_THAT(out, HasSubstr("host:    UNNAMED\nversion: 1.09\n"));
    EXPECT_THAT(out, HasSubstr("map:     hostbox\n"));
    EXPECT_THAT(out, HasSubstr("(2 max)\n\n"));
    EXPECT_THAT(out, HasSubstr("#1  P1                  0   0:01:00\n   10.0.0.1:26000\n"));
}

}  // namespace
