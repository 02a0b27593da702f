// What a server sends a client: any message is parsed or ends in the client's host error, on a
// client that has just connected; two frames of the client's entities and effects then use
// what it left.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "client/cl_ents.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "client/cl_tent.h"
#include "core/protocol.h"
#include "tests/client/client_fixture.h"

namespace {

// Runs the client test fixture without a test runner: the empty TestBody makes the fixture a type
// that can be created directly, and the using lines let the free functions call its members. Each
// input gets a fixture of its own, set up, connected and torn down within one call. Both seeds
// open with server info, and the messages after it follow on in the same buffer.
struct FuzzClient : ClientTest {
    void TestBody() override {}
    using ClientTest::Connect;
    using ClientTest::Parse;
    using ClientTest::SetUp;
    using ClientTest::TearDown;
};

}  // namespace

std::vector<gen::Bytes> FuzzSeeds()
{
    Bytes first = ServerInfo(4, {"progs/bolt.mdl", "progs/bolt2.mdl"}, {"misc/null.wav"});
    first.byte(svc_signonnum).byte(1).byte(svc_print).str("hello\n").byte(svc_lightstyle).byte(3).str("azaz");
    first.byte(svc_updatename).byte(1).str("other").byte(svc_updatefrags).byte(1).shrt(-3);
    first.byte(svc_setangle).angle(10).angle(90).angle(0).byte(svc_time).flt(2.5f);
    Bytes effects = ServerInfo(1, {"progs/bolt.mdl"});
    effects.byte(svc_spawnstatic).byte(1).byte(0).byte(0).byte(0).point(1, 2, 3).angle(0).angle(0).angle(0);
    effects.byte(svc_temp_entity).byte(0).point(5, 5, 5).byte(svc_particle).point(0, 0, 0).byte(1).byte(2).byte(3).byte(4).byte(5);
    effects.byte(svc_clientdata).shrt(0).byte(0).shrt(100).byte(0).shrt(0).byte(0).byte(0).byte(0).byte(0).byte(0).byte(0);
    effects.byte(svc_intermission).byte(svc_sellscreen).byte(svc_killedmonster);
    return {first.data, effects.data};
}

void FuzzSetUp() { Fuzz_InstallErrorHandler(); }
void FuzzTearDown() {}

void FuzzOne(const uint8_t* data, size_t size)
{
    FuzzClient client;
    client.SetUp();
    client.Connect();
    const std::string error = client.Parse(std::vector<uint8_t>(data, data + size));
    try {
        // An error text from the parse skips the frames, and the connection state is tested again
        // before the second one.
        for (int frame = 0; frame < 2 && error.empty() && client_session.state == CL_STATE_CONNECTED; ++frame) {
            // The old time moves up first, so each frame spans 0.1: from 2.0 the frames cover 2.0
            // to 2.1, then 2.1 to 2.2.
            client_level.oldtime = client_level.time;
            client_level.time += 0.1;
            CL_UpdateEntities();
            CL_UpdateTempEntities();
        }
    } catch (...) {
        client.TearDown();
        throw;
    }
    client.TearDown();
}
#endif
