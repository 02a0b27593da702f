// Corona slots and their drain with an injected trace; the terrain's command, loading and strips.
#include "renderer/gl_corona.h"
#include "renderer/terrain.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Checks corona bookkeeping and terrain loading by their results in memory and on the console,
// without probing pixels. Corona_Drain is given Trace and Record in place of a world trace and a
// drawing routine, and they communicate with the tests through the two variables here. The terrain
// fixture writes height files into a game tree and runs the real console command on them, while
// the strip builder is called directly on an array. The corona table and the cvars are global, so
// tests clear or restore them.
std::vector<int> drawn_kinds;
// The fraction Trace reports for any pair of points: 1 is a clear line, less means something is in
// the way.
float trace_fraction = 1.0f;
float Trace(const float*, const float*) { return trace_fraction; }
void Record(const Corona& c) { drawn_kinds.push_back(c.kind); }

// A drained slot loses inuse but keeps its size, which tells it from one that was never filled.
// Slot 0 is skipped because it is never handed out.
std::set<int> Kinds(bool in_use)
{
    std::set<int> kinds;
    for (int slot = 1; slot < MAX_CORONAS; slot++)
        if (bool(coronas[slot].inuse) == in_use && coronas[slot].size) kinds.insert(coronas[slot].kind);
    return kinds;
}

}  // namespace

// Slots are handed out from 127 down to 1, and 0 is the answer for "none free".
TEST(corona, SlotsFillFromTheTopAndTheLastAdditionsAreDropped)
{
    Corona_ClearAll();
    const float at[3] = {1, 2, 3};
    EXPECT_EQ(Corona_FindFreeSlot(), 127);
    for (int i = 0; i < 127; i++) {
        EXPECT_EQ(Corona_FindFreeSlot(), 127 - i);
        Corona_Add(at, 10 + i, 0, 255, 300, 2, 3);
    }
    EXPECT_EQ(Corona_FindFreeSlot(), 0);
    EXPECT_EQ(coronas[127].size, 10);
    // Addition i goes to slot 127 - i with size 10 + i, so slot 1 holds i = 126, size 136.
    EXPECT_EQ(coronas[1].size, 136);
    // Colours keep their low byte: 300 becomes 44.
    EXPECT_EQ(coronas[127].red, 300 & 0xff);
    // With the table full this must vanish without overwriting a slot, so its unusual size may not
    // turn up anywhere.
    Corona_AddWhite(at, 999, 0, 1);
    for (const Corona& c : coronas) EXPECT_NE(c.size, 999);
    EXPECT_EQ(coronas[0].inuse, 0);
    Corona_ClearAll();
    EXPECT_EQ(Corona_FindFreeSlot(), 127);
}

TEST(corona, DrainDrawsWhatIsVisibleAndKeepsOnlyPersistentOnes)
{
    Corona_ClearAll();
    const float at[3] = {0, 0, 0};
    for (int kind : {0, 2, 666, 1}) Corona_AddTextured(at, 8, kind, 255, 255, 255, 255, 5);
    drawn_kinds.clear();
    trace_fraction = 0.5f;  // a wall between
    Corona_Drain(Trace, Record);
    // Behind the wall only kind 2 is drawn. Kind 1 is not drawn either, yet it keeps its slot,
    // while 0 and 666 are released unseen.
    EXPECT_EQ(drawn_kinds, std::vector<int>{2});
    EXPECT_EQ(Kinds(false), (std::set<int>{0, 2, 666}));
    EXPECT_EQ(Kinds(true), (std::set<int>{1}));

    drawn_kinds.clear();
    trace_fraction = 1.0f;
    Corona_Drain(Trace, Record);
    EXPECT_EQ(drawn_kinds, std::vector<int>{1});
    EXPECT_EQ(Kinds(true), (std::set<int>{1}));

    // With r_drawflares 0 nothing drains: the slots fill and later additions are dropped.
    TestEngine_Memory();
    // Static, so the registered record outlives this test; the lookup avoids registering the name
    // twice.
    static Cvar flares = Cvar_Declare("r_drawflares", "1");
    if (!Cvar_Lookup("r_drawflares")) Cvar_RegisterVariable(&flares);
    Cvar_Set("r_drawflares", "0");
    for (int i = 0; i < 200; i++) Corona_Add(at, 3, 0, 255, 1, 1, 1);
    Corona_DrawAll();
    // These are kind 0, which a drain would have released, so a table that is still full shows
    // that none ran.
    EXPECT_EQ(Corona_FindFreeSlot(), 0);
    Cvar_Set("r_drawflares", "1");
    Corona_ClearAll();
}

namespace {

class terrain_load : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        GL_ResetTextureManager();
        System_Dedicated = false;
        std::string ramp(TERRAIN_BYTES, '\0');
        // Every cell of row r holds r / 2, so an expected height follows from the row alone.
        for (int r = 0; r < TERRAIN_SIZE; r++)
            for (int c = 0; c < TERRAIN_SIZE; c++) ramp[r * TERRAIN_SIZE + c] = char(r / 2);
        // Five bytes too many are accepted, whereas one byte too few is refused.
        tree.write("kv1/env/ramp.raw", ramp + "extra");
        tree.write("kv1/env/short.raw", std::string(TERRAIN_BYTES - 1, '\1'));
        TestEngine_FileSystem(tree.base());
        // An env another test loaded would still be the current one.
        Terrain_ResetForTests();
        // Command records made after the file system's start live until the next test.
        if (!Cvar_Lookup("env_dist")) Terrain_Init();
        else Cmd_AddCommand("loadenv", Terrain_LoadEnv_f);
        std::snprintf(world.name, sizeof(world.name), "maps/box.bsp");
        client_level.worldmodel = nullptr;
    }
    // The world model is a member of the fixture, so the global pointer must not outlive it.
    void TearDown() override { client_level.worldmodel = nullptr; }
    std::string Run(const std::string& line)
    {
        ConsoleCapture capture;
        Cmd_ExecuteLine(line.c_str(), 0);
        return capture.text();
    }
    GameTree tree;
    Model world{};
};

}  // namespace

TEST_F(terrain_load, CommandMessagesAndWhatStaysAttached)
{
    EXPECT_EQ(Run("loadenv"), "Error: No env has been set\n");
    EXPECT_EQ(Run("loadenv a b"), "Usage: loadenv envname\n");
    EXPECT_EQ(Run("loadenv env/ramp.raw"), "loadenv: no map loaded\n");
    // No map is loaded yet, so getting the usage text shows that the name's length is checked
    // before the map.
    EXPECT_EQ(Run("loadenv " + std::string(300, 'n')), "Usage: loadenv envname\n");
    client_level.worldmodel = &world;
    EXPECT_EQ(Run("loadenv env/ramp.raw"), "----- ENV Environment loaded -----\n");
    ASSERT_EQ(Terrain_Current(), world.terrain);
    ASSERT_NE(Terrain_Current(), nullptr);
    // Row 100 of the ramp holds 100 / 2 = 50; the short file holds only 1s, so this height also
    // tells which file is attached.
    EXPECT_EQ(Terrain_Current()->heights[100 * TERRAIN_SIZE + 7], 50);
    EXPECT_FLOAT_EQ(Terrain_Current()->maxs[0], 514 * 256.0f);
    EXPECT_EQ(Run("loadenv"), "Current env: env/ramp.raw\n");
    // A short file or a missing one keeps the terrain already attached.
    EXPECT_EQ(Run("loadenv env/short.raw"), "----- NO buff -----\n");
    EXPECT_EQ(Run("loadenv env/none.raw"), "----- NO buff -----\n");
    EXPECT_NE(Terrain_Current(), nullptr);
    EXPECT_EQ(Terrain_Current()->heights[100 * TERRAIN_SIZE + 7], 50);
    // The same record reused for another map has no terrain.
    std::snprintf(world.name, sizeof(world.name), "maps/other.bsp");
    // The Model's address is unchanged, so only the new name can tell the maps apart. This call
    // also has to clear the model's own pointer, checked next.
    EXPECT_EQ(Terrain_Current(), nullptr);
    EXPECT_EQ(world.terrain, nullptr);
}

TEST(terrain, StripsOfTheGridAndTheStepKeptInRange)
{
    std::vector<unsigned char> heights(TERRAIN_BYTES);
    // The cast wraps at 256: i = 20 gives 260, stored as 4.
    for (int i = 0; i < TERRAIN_BYTES; i++) heights[i] = static_cast<unsigned char>(i * 13);
    const auto strips = Terrain_BuildStrips(heights.data(), 8);
    // Each strip joins row r + 8 to row r, for r from 8 to 496: 62 strips. Columns 8 to 504 make
    // 63 pairs of vertices, three floats each.
    ASSERT_EQ(strips.size(), 62u);
    for (const auto& strip : strips) ASSERT_EQ(strip.vertices.size(), 63u * 2 * 3);
    const auto h = [&](int r, int c) { return float(heights[r * TERRAIN_SIZE + c]); };
    const auto& first = strips.front().vertices;
    EXPECT_EQ(std::vector<float>(first.begin(), first.begin() + 6), (std::vector<float>{16, 8, h(16, 8), 8, 8, h(8, 8)}));
    const auto& last = strips.back().vertices;
    EXPECT_EQ(std::vector<float>(last.end() - 6, last.end()), (std::vector<float>{504, 504, h(504, 504), 496, 504, h(496, 504)}));
    const auto& coords = strips.front().coords;
    // Texture coordinates run column first, the reverse of the vertices: the vertex at row 16,
    // column 8 gets 8/514, 16/514.
    EXPECT_FLOAT_EQ(coords[0], 8.0f / 514);
    EXPECT_FLOAT_EQ(coords[1], 16.0f / 514);
    EXPECT_FLOAT_EQ(coords[4], 16.0f / 514);

    // Fractions are cut off and the result is held within 1 to 513. 1e30 does not fit an int, so
    // the limit must apply before the conversion.
    const struct {
        float value;
        int step;
    } steps[] = {{8, 8}, {8.9f, 8}, {0, 1}, {-8, 1}, {600, 513}, {1e30f, 513}};
    for (const auto& s : steps) EXPECT_EQ(Terrain_Step(s.value), s.step) << s.value;
    // At the largest step no pair of rows fits in the grid, so the result is empty.
    EXPECT_TRUE(Terrain_BuildStrips(heights.data(), 513).empty());
    const auto fine = Terrain_BuildStrips(heights.data(), 1);
    EXPECT_EQ(fine.size(), 511u);
    EXPECT_EQ(fine.back().vertices[0], 512.0f);
}
