/*
 * Gives each test an empty level and undoes what the test changed. SetUp notes the hunk mark and
 * the builtin table before anything is loaded, and TearDown goes back to both, so programs and
 * test builtins last for one test. Load assembles text and passes the image to LoadImage, which
 * must run before globals or functions are looked up by name.
 */
#include "tests/server/progs_harness.h"

#include "host/host.h"
#include "core/message.h"
#include "core/zone.h"
#include "server/server.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <cstring>

static unsigned char signon_buffer[32768];

void ProgsTest::SetUp()
{
    TestEngine_Memory();
    hunk_mark_ = Hunk_GetLowMark();
    std::memcpy(saved_builtins_, pr_builtins, sizeof(saved_builtins_));
    // The edict array and its size are carried over the reset below, which would lose them.
    Edict* edicts = server_level.edicts;
    int max = server_level.max_edicts;
    server_level = ServerLevel{};
    server_level.edicts = edicts;
    server_level.max_edicts = max;
    server_level.time = 1.0;
    server_level.signon = SizeBuf{0, 0, signon_buffer, static_cast<int>(sizeof(signon_buffer)), 0};
    server_session.maxclients = 1;
}

void ProgsTest::TearDown()
{
    std::memcpy(pr_builtins, saved_builtins_, sizeof(saved_builtins_));
    Hunk_FreeToLowMark(hunk_mark_);
    PR_ResetExecution();
}

void ProgsTest::LoadImage(const std::vector<uint8_t>& file)
{
    ConsoleCapture quiet;
    PR_LoadProgsImage(file.data(), static_cast<int>(file.size()));
    // As a level starts: the world and the client slots.
    server_level.num_edicts = server_session.maxclients + 1;
    server_level.state = ss_loading;
    pr_global_struct->time = 1.0f;
}

void ProgsTest::Load(const std::string& source, progbuild::Layout layout)
{
    LoadImage(progbuild::Assemble(source, "test.qasm", layout));
}

int ProgsTest::GlobalOfs(const char* name) const
{
    ProgsDefinition* d = PR_FindGlobalDef(name);
    EXPECT_NE(d, nullptr) << name;
    // The failed expectation is already recorded; offset 0 lets the test go on without a null
    // dereference.
    return d ? d->ofs : 0;
}

func_t ProgsTest::Function(const char* name) const
{
    ProgsFunction* f = ED_LookupFunction(name);
    EXPECT_NE(f, nullptr) << name;
    return f ? static_cast<func_t>(f - pr_functions) : 0;
}

std::vector<uint8_t> ProgsTest::signon_bytes() const
{
    return std::vector<uint8_t>(server_level.signon.data, server_level.signon.data + server_level.signon.cursize);
}
