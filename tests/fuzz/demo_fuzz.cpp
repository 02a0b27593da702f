// Demo files: any file plays to its end or ends its playback with a message.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/protocol.h"
#include "tests/client/demo_fixture.h"

namespace {

// Each input becomes a demo file that a fixture made for that input alone plays through the
// console's playdemo command. The using declarations make the fixture's members callable from
// FuzzOne, outside a test body.
struct FuzzDemo : DemoTest {
    void TestBody() override {}
    using DemoTest::FramesUntilDisconnected;
    using DemoTest::SetUp;
    using DemoTest::TearDown;
    using DemoTest::WriteDemo;
};

}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    Bytes info = ServerInfo(1, {"progs/bolt.mdl"});
    info.byte(svc_signonnum).byte(1);
    Bytes talk;
    talk.byte(svc_time).flt(1.0f).byte(svc_print).str("first\n").byte(svc_setangle).angle(0).angle(45).angle(0);
    Bytes done;
    done.byte(svc_disconnect);
    // The first demo ends with a disconnect message; the second just runs out, with 1e30 among its
    // numbers.
    return {DemoFileBytes("-1\n", {{info.data, {0, 0, 0}, {}}, {talk.data, {1, 2, 3}, {}}, {done.data, {}, {}}}),
            DemoFileBytes("2\n", {{talk.data, {1e30f, -1e30f, 0}, {}}})};
}

void FuzzSetUp() { Fuzz_InstallErrorHandler(); }
// Replaces the default clean-up, which frees down to a mark that the default set-up takes; FuzzOne
// tears down its own fixture.
void FuzzTearDown() {}

void FuzzOne(const uint8_t* data, size_t size)
{
    FuzzDemo demo;
    demo.SetUp();
    demo.WriteDemo("fuzz.dem", std::vector<uint8_t>(data, data + size));
    try {
        Cbuf_AddText("playdemo fuzz\n");
        Cbuf_ExecutePending();
        demo.FramesUntilDisconnected(40);
    } catch (...) {
        // The fixture must go before the error reaches the caller, which takes fatal and host
        // errors as a refusal.
        demo.TearDown();
        throw;
    }
    demo.TearDown();
}
#endif
