// Box traces per second through a generated map of 1,000 brushes: through the world alone, and
// through the world and 400 entities (monsters, boxes, brush entities, some of them turned).
// With --dump=FILE it writes every field of a fixed set of traces to FILE instead, so that two
// builds of the engine can be shown to trace alike (bench/trace_compare.sh).
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/model.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/engine.h"
#include "tools/lib/bsp.h"
#include "tools/lib/progs_asm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The submodels "*1" to "*8" of the generated map. They fill server_level.models[2] to [9], and
// the entities in StartWorld pick their modelindex from that range.
constexpr int kBrushModels = 8;
bool started = false;
std::vector<Edict*> entities;

// Centred on zero: with Platform_Random running from 0 to 32767, Spread(3800) gives -1900 to 1900,
// so the argument is the full width and not the reach to each side.
float Spread(float range) { return Platform_Random() / 32767.0f * range - range / 2; }

// Sets size along with mins and maxs so that the three agree. The entity is not linked here;
// LinkEntities does that.
void Place(Edict* e, float solid, const float* origin, const float* mins, const float* maxs)
{
    e->v->solid = solid;
    for (int i = 0; i < 3; ++i) {
        e->v->origin[i] = origin[i];
        e->v->mins[i] = mins[i];
        e->v->maxs[i] = maxs[i];
        e->v->size[i] = maxs[i] - mins[i];
    }
}

void StartWorld()
{
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, and the engine must be started just once for all of them.
    if (started) return;
    started = true;
    // Static, like args below, so the pointers given to COM_SetArguments stay valid after this
    // function returns.
    static std::string base = (std::filesystem::temp_directory_path() / "marvolen-world-bench").string();
    std::filesystem::create_directories(base + "/kv1/maps");

    // 40 by 25 pillars make the 1,000 brushes. Each is 40 units square, with gaps of 60 in x and
    // 120 in y, which the 32-unit-wide trace box can pass. Heights come from the indices, not from
    // the random stream: x = 10, y = 5 gives 40 + 135 = 175.
    gen::MapDesc desc = gen::Map_BoxRoom(4096, 4096, 512, 29);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 25; ++y)
            gen::Map_AddBox(desc, {-1980.0f + x * 100, -1980.0f + y * 160, 0},
                            {-1940.0f + x * 100, -1940.0f + y * 160, 40.0f + (x * 7 + y * 13) % 200});
    // The submodels grow to one side only, from 48 x 48 x 32 at i = 0 to 104 x 104 x 60 at i = 7,
    // so their boxes are not centred on the entity's origin.
    for (int i = 0; i < kBrushModels; ++i)
        gen::Map_AddBrushModel(desc, {-24.0f - 8 * i, -24, -16}, {24, 24.0f + 8 * i, 16.0f + 4 * i}, "door");
    gen::WriteFile(base + "/kv1/maps/bench.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));

    static const char* args[] = {"", "-basedir", base.c_str()};
    COM_SetArguments(3, args);
    const int heap_size = 256 * 1024 * 1024;
    Memory_Init(std::calloc(1, heap_size), heap_size);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    Host_RegisterServiceHooks();
    COM_InitializeFileSystem();
    const std::vector<uint8_t> program = progbuild::MinimalProgram();
    PR_LoadProgsImage(program.data(), static_cast<int>(program.size()));
    server_level.num_edicts = 1;

    Model* world = Mod_FindAndLoad("maps/bench.bsp", 1);
    TestEngine_UseWorld(world);
    for (int i = 1; i <= kBrushModels; ++i)
        server_level.models[i + 1] = Mod_FindAndLoad(("*" + std::to_string(i)).c_str(), 1);

    // The entities, made once and linked only for the traces that meet them.
    Platform_SeedRandom(7);
    // Gives 40 brush entities, 20 of them turned, and 120 of each other kind. The draws from the
    // random stream, including the extra one for a turned entity, fix the whole layout: adding or
    // moving one changes every later entity and with it the output of Dump.
    for (int i = 0; i < 400; ++i) {
        Edict* e = ED_Alloc();
        const float origin[3] = {Spread(3800), Spread(3800), 20.0f + Platform_Random() % 200};
        if (i % 10 == 0) {
            const int model = 2 + (i / 10) % kBrushModels;
            const Model* m = server_level.models[model];
            Place(e, SOLID_BSP, origin, m->mins, m->maxs);
            e->v->movetype = MOVETYPE_PUSH;
            e->v->modelindex = static_cast<float>(model);
            if (i % 20 == 0) e->v->angles[1] = static_cast<float>(Platform_Random() % 360);
        } else if (i % 3 == 0) {
            const float mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 40};
            Place(e, SOLID_SLIDEBOX, origin, mins, maxs);
            e->v->flags = FL_MONSTER;
        } else if (i % 3 == 1) {
            const float mins[3] = {-8, -8, 0}, maxs[3] = {8, 8, 16};
            Place(e, i % 2 ? SOLID_BBOX : SOLID_CORPSE, origin, mins, maxs);
        } else {
            const float mins[3] = {-32, -32, -24}, maxs[3] = {32, 32, 64};
            Place(e, SOLID_SLIDEBOX, origin, mins, maxs);
            // The owner is the entity made two steps earlier: 5 belongs to 3, 8 to 6. Entity 2
            // gets none. This relies on entities[i] being the one made at step i.
            if (i > 2) e->v->owner = EDICT_TO_PROG(entities[static_cast<size_t>(i - 2)]);
        }
        entities.push_back(e);
    }
}

// Unlinking is also asked for entities that were never linked, as in the first BM_BoxTrace after
// StartWorld.
void LinkEntities(bool linked)
{
    for (Edict* e : entities) {
        if (linked) SV_LinkEdict(e, false);
        else SV_UnlinkEdict(e);
    }
}

// The move slopes from z 100 to 30. Starts are not checked against the pillars, so a box reaching
// 24 below its origin can begin inside any pillar taller than 76.
void RandomMove(float* start, float* end)
{
    start[0] = Spread(3800);
    start[1] = Spread(3800);
    start[2] = 100;
    end[0] = Spread(3800);
    end[1] = Spread(3800);
    end[2] = 30;
}

void BM_BoxTrace(benchmark::State& state)
{
    StartWorld();
    LinkEntities(false);
    // Reseeding on each call makes the moves the same whatever ran before. Drawing the random
    // points is part of the time measured.
    Platform_SeedRandom(1);
    const float mins[3] = {-16, -16, -24};
    const float maxs[3] = {16, 16, 32};
    for (auto _ : state) {
        float start[3], end[3];
        RandomMove(start, end);
        TraceResult t = SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, nullptr);
        benchmark::DoNotOptimize(t);
    }
    // One item is one trace, so the items per second reported are traces per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxTrace);

// Shorter moves, as monsters and missiles make them, among the entities.
void BM_BoxTraceEntities(benchmark::State& state)
{
    StartWorld();
    LinkEntities(true);
    Platform_SeedRandom(2);
    const float mins[3] = {-16, -16, -24};
    const float maxs[3] = {16, 16, 32};
    for (auto _ : state) {
        float start[3], end[3];
        RandomMove(start, end);
        // Only x and y are cut to a tenth, at most 380 units each; the drop from 100 to 30 stays
        // whole.
        for (int i = 0; i < 2; ++i) end[i] = start[i] + (end[i] - start[i]) * 0.1f;
        TraceResult t = SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, nullptr);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
    // Leaves the entities out of the world again for whatever runs next.
    LinkEntities(false);
}
BENCHMARK(BM_BoxTraceEntities);

// Every field of many traces of every kind, bit for bit, in a fixed order.
int Dump(const char* path)
{
    StartWorld();
    LinkEntities(true);
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        return 1;
    }
    static const float boxes[][6] = {
        {0, 0, 0, 0, 0, 0}, {-16, -16, -24, 16, 16, 32}, {-32, -32, -24, 32, 32, 64}, {-15, -15, -15, 15, 15, 15}, {-3, -3, 0, 3, 3, 5},
    };
    Platform_SeedRandom(3);
    // The divisors mix the cases: every fourth trace may cross the whole map, while the others end
    // within 30 units on x and y when n divides by 3 and within 300 otherwise. Every seventh is
    // level and every eleventh has no length. How many numbers are drawn depends on n alone, so
    // the sequence repeats exactly.
    for (int n = 0; n < 200000; ++n) {
        const float* box = boxes[n % 5];
        float start[3], end[3];
        for (int i = 0; i < 2; ++i) {
            start[i] = Spread(4400);
            end[i] = n % 4 ? start[i] + Spread(n % 3 ? 600 : 60) : Spread(4400);
        }
        start[2] = Spread(700) + 250;
        end[2] = n % 7 ? Spread(700) + 250 : start[2];
        if (n % 11 == 0) memcpy(end, start, sizeof(end));
        // Changes once per round of the five boxes, so 15 traces in a row pair every box with
        // every type: n = 7 is box 2 with type 1.
        const int type = (n / 5) % 3;
        Edict* pass = n % 13 == 0 ? entities[static_cast<size_t>(n % entities.size())] : nullptr;
        const TraceResult t = SV_TraceMove(start, box, box + 3, end, type, pass);
        // The entity goes out as its number, since a pointer could differ between two runs; -1
        // means none.
        const int fields[5] = {t.allsolid, t.startsolid, t.inopen, t.inwater, t.ent ? NUM_FOR_EDICT(t.ent) : -1};
        // Written field by field, so the struct's padding and layout stay out of the file.
        std::fwrite(&t.fraction, sizeof(float), 1, out);
        std::fwrite(t.endpos, sizeof(float), 3, out);
        std::fwrite(t.plane.normal, sizeof(float), 3, out);
        std::fwrite(&t.plane.dist, sizeof(float), 1, out);
        std::fwrite(fields, sizeof(int), 5, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Looked for before the library sees the arguments, because ReportUnrecognizedArguments would
    // reject --dump and end the program.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--dump=", 7) == 0) return Dump(argv[i] + 7);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
