// The demo game with one of its files missing or damaged: the engine names the file in its own
// error text and either goes on without it or stops with that text, never by a signal.
#include "tests/e2e/e2e.h"

#include "tools/lib/demo.h"

#include <algorithm>
#include <functional>

namespace {

struct DamageCase {
    const char* path;
    std::function<void(gen::Bytes&)> damage;  // null: the file is left out
    const char* error;
    bool stops;  // the engine ends with status 1 instead of going on
};

void Truncate(gen::Bytes& data) { data.resize(20); }
void Garble(gen::Bytes& data) { std::fill(data.begin() + 4, data.begin() + std::min<size_t>(data.size(), 200), 0xff); }

TEST(E2eDemoDamage, EachFileGivesItsErrorAndNeverACrash)
{
    const DamageCase cases[] = {
        {"progs/gem.mdl", nullptr, "Mod_NumForName: progs/gem.mdl not found", true},
        {"progs/puff.spr", Garble, "progs/puff.spr has wrong version number (-1 should be 1)", true},
        {"maps/start.bsp", Truncate, "bad lump 0 in maps/start.bsp", true},
        {"progs/figure.mdl", Truncate, "Host_Error: model progs/figure.mdl is truncated", false},
        {"progs/torch.mdl", Garble, "Host_Error: progs/torch.mdl has wrong version number (-1 should be 6)", false},
        {"sound/misc/door.wav", Garble, "Missing RIFF/WAVE chunks", false},
        {"sound/ambience/water1.wav", nullptr, "Couldn't load sound/ambience/water1.wav", false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.path);
        GameTree base;
        gen::AssetSet set = gen::Demo_Set();
        auto file = std::find_if(set.begin(), set.end(), [&](const gen::AssetFile& f) { return f.path == c.path; });
        ASSERT_NE(file, set.end());
        if (c.damage)
            c.damage(file->data);
        else
            set.erase(file);
        base.write("kv1/pak0.pak", gen::Assets_Pack(set));
        WriteAutoexec(base, {"map start", "w10", "toggleconsole", "quit"});
        RunResult run = RunEngine(Windowed(base, {"-nolan"}), "", 60.0, kHeadless);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.stops ? 1 : 0) << run.out << run.err;
        const std::string said = base.read("marvolen/bconsole.log") + run.out + run.err;
        EXPECT_NE(said.find(c.error), std::string::npos) << said;
    }
}

}  // namespace
