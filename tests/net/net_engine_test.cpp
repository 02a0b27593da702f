// Start-up options of the network, seen from the built program.
#include "tests/e2e/e2e.h"
#include "tests/net/net_fixture.h"

#include <gtest/gtest.h>

namespace {

// Starts the built program as a dedicated server on the base directory of a fresh tree, with the
// options under test appended. The "quit" line lets a run that gets through start-up end by
// itself, so status 0 means the options were accepted.
RunResult Engine(std::vector<std::string> extra)
{
    EngineBase tree;
    std::vector<std::string> args = {"-dedicated", "-basedir", tree.base()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunEngine(args, "quit\n", 30.0);
}

TEST(NetLayerEngine, PortOptionWithoutANumberIsFatal)
{
    // The number is missing in the first case and not numeric in the second; both must be fatal
    // even with -nolan.
    for (auto extra : std::vector<std::vector<std::string>>{{"-nolan", "-port"}, {"-nolan", "-port", "abc"}}) {
        RunResult r = Engine(extra);
        EXPECT_EQ(r.status, 1);
        // Both streams are joined, so the check holds whichever one the message went to.
        EXPECT_NE((r.out + r.err).find("NET_Init: you must specify a number after -port"), std::string::npos);
    }
}

TEST(UdpEngine, StartUpOptions)
{
    std::string port = std::to_string(FreeUdpPort());
    RunResult off = Engine({"-noudp", "-port", port});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out.find("Winsock TCP/IP Initialized"), std::string::npos);

    RunResult on = Engine({"-ip", "127.0.0.1", "-port", port});
    EXPECT_EQ(on.status, 0);
    EXPECT_NE(on.out.find("Winsock TCP/IP Initialized"), std::string::npos);

    // The option stands last so that nothing follows it to be taken as its value.
    RunResult missing = Engine({"-port", port, "-ip"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE((missing.out + missing.err).find("NET_Init: you must specify an IP address after -ip"), std::string::npos);

    RunResult bad = Engine({"-port", port, "-ip", "1.2.3"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE((bad.out + bad.err).find("1.2.3 is not a valid IP address"), std::string::npos);
}

TEST(IpxEngine, OnlyWithTheOptionAndFailingCleanly)
{
    std::string port = std::to_string(FreeUdpPort());
    RunResult plain = Engine({"-ip", "127.0.0.1", "-port", port});
    EXPECT_EQ(plain.out.find("IPX"), std::string::npos);

    RunResult ipx = Engine({"-ip", "127.0.0.1", "-port", port, "-ipx", "+developer", "1"});
    EXPECT_EQ(ipx.status, 0);
    // Where the kernel can open IPX sockets the failure cannot be provoked, so the rest is
    // skipped.
    if (ipx.out.find("Winsock IPX Initialized") != std::string::npos) GTEST_SKIP() << "this kernel still has IPX";
    EXPECT_NE(ipx.out.find("WIPX_Init: Unable to open control socket"), std::string::npos);
    // A failing IPX driver must leave TCP/IP running.
    EXPECT_NE(ipx.out.find("Winsock TCP/IP Initialized"), std::string::npos);
}

}  // namespace
