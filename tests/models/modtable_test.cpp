/*
 * Checks how the model table maps names to records, when a record is read from disk again and what
 * happens when the table is full, then the effect defaults chosen by name, the unpacking of
 * visibility rows and the walk to the leaf that holds a point. The table tests start from an empty
 * table and mostly go through the fixture's Load, which turns raised errors into text. There
 * needload tells whether the next request must load the record, and Mod_MarkAllForReload plays the
 * part of a map change. The remaining tests fill in Model structures by hand and need no game
 * files.
 */
#include "tests/models/modtable_fixture.h"

#include "core/console.h"
#include "tools/lib/assets.h"
#include "tools/lib/wad.h"

#include <cstring>

namespace {

using gen::Bytes;

class modtable : public ModelTableTest {};

Bytes BoxMap(int version = 29)
{
    return gen::Bsp_Write(gen::Bsp_Build(gen::Assets_BoxMapDesc(version)));
}

TEST_F(modtable, SameNameGivesOneRecordAndTheSecondRequestReadsNoFile)
{
    Write("maps/box.bsp", BoxMap());
    Model* first = nullptr;
    ASSERT_EQ(Load("maps/box.bsp", &first), "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->needload, 0);
    // Counted after the load, because loading a map also enters its submodels, such as *1, as
    // names of their own.
    const int count = Mod_KnownCount();
    // With the file gone a second read would fail: the record answers alone.
    Remove("maps/box.bsp");
    Model* second = nullptr;
    EXPECT_EQ(Load("maps/box.bsp", &second), "");
    EXPECT_EQ(second, first);
    EXPECT_EQ(Mod_KnownCount(), count);
}

TEST_F(modtable, TheTableHolds2048NamesAndTheNextIsFatal)
{
    // Entering a name reads nothing, so none of these files has to exist.
    for (int i = 0; i < MAX_MOD_KNOWN; ++i)
        ASSERT_NE(Mod_FindOrAddName(("progs/m" + std::to_string(i) + ".mdl").c_str()), nullptr);
    EXPECT_EQ(Mod_KnownCount(), MAX_MOD_KNOWN);
    // Names already known are still found.
    EXPECT_EQ(Mod_FindOrAddName("progs/m7.mdl"), Mod_KnownModel(7));
    try {
        Mod_FindOrAddName("progs/one_more.mdl");
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "mod_numknown == MAX_MOD_KNOWN");
    }
}

TEST_F(modtable, NamesOf256CharactersOrMoreAreRefusedWhole)
{
    // 255 characters and the closing zero fill 256 bytes, which makes this the longest name
    // accepted; 256 is the first length refused.
    const std::string longest(255, 'a');
    Model* m = Mod_FindOrAddName(longest.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->name), longest);
    for (size_t length : {256u, 300u}) {
        const std::string name(length, 'b');
        try {
            Mod_FindOrAddName(name.c_str());
            FAIL() << length;
        } catch (const HostAbort& e) {
            // The message repeats the whole name, not a shortened one, even at 300 characters.
            EXPECT_EQ(e.text, "Mod_FindOrAddName: name too long: " + name);
        }
    }
    // Only the 255-character name was entered: the refusal comes before a record is taken.
    EXPECT_EQ(Mod_KnownCount(), 1);
}

TEST_F(modtable, AnEmptyNameIsNeverEntered)
{
    EXPECT_EQ(Mod_FindOrAddName(""), nullptr);
    EXPECT_EQ(Mod_KnownCount(), 0);
    EXPECT_EQ(Mod_FindAndLoad("", 0), nullptr);
}

TEST_F(modtable, AMissingFileIsNoModelOrFatalWithTheCrashFlag)
{
    // The starting value is an address that is never followed. It only shows that Load stored a
    // null pointer and did not leave the variable alone.
    Model* m = reinterpret_cast<Model*>(1);
    EXPECT_EQ(Load("progs/missing.mdl", &m, 0), "");
    EXPECT_EQ(m, nullptr);
    // The missing file still has a record, marked as not loaded, so a later request looks for the
    // file again. That is why the next line, with the crash flag set, fails and does not return an
    // empty model.
    EXPECT_EQ(Mod_FindOrAddName("progs/missing.mdl")->needload, 1);
    EXPECT_EQ(Load("progs/missing.mdl", nullptr, 1), "Mod_NumForName: progs/missing.mdl not found");
}

TEST_F(modtable, EmittersNeedNoFileAndKeepTheirFlagOnLaterRequests)
{
    Model* m = nullptr;
    // The crash flag is 1, so a search for a file that is not there would have ended in an error
    // text.
    ASSERT_EQ(Load("progs/fx_anything.mdl", &m, 1), "");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->emitter, 1);
    // These requests find the record already loaded, a different path from the reload after the
    // map change below.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Load("progs/fx_anything.mdl", &m, 1), "");
        EXPECT_EQ(m->emitter, 1) << "request " << i;
    }
    // Marked for reload at a map change, the record is loaded again, still as an emitter.
    Mod_MarkAllForReload();
    ASSERT_EQ(Load("progs/fx_anything.mdl", &m, 1), "");
    EXPECT_EQ(m->emitter, 1);
}

TEST_F(modtable, PicturesAreType3AndOtherMagicGoesToTheBrushLoader)
{
    Write("pics/x.lmp", gen::Picture_Build(8, 8, Bytes(64, 3)));
    Model* m = nullptr;
    ASSERT_EQ(Load("pics/x.lmp", &m), "");
    EXPECT_EQ(m->type, mod_picture);

    Write("junk.bin", gen::ToBytes("this is no model at all"));
    ConsoleCapture capture;
    ASSERT_EQ(Load("junk.bin", &m), "");
    // The version number is the first four characters of the text read as a little-endian integer:
    // "this" is 74 68 69 73 in hexadecimal, giving 0x73696874, or 1936287860.
    EXPECT_TRUE(capture.contains("Mod_LoadBrushModel: junk.bin has wrong version number (1936287860 should be 29 (B1) or 30 (v30))"))
        << capture.text();
    // The refusal raises no error. The record stays behind as a brush model without nodes and with
    // -1 vertexes, which callers can tell from a loaded map.
    EXPECT_EQ(m->type, mod_brush);
    EXPECT_EQ(m->numvertexes, -1);
    EXPECT_EQ(m->nodes, nullptr);
}

TEST_F(modtable, SubmodelsNeedNoFileUntilTheMapChange)
{
    Write("maps/box.bsp", BoxMap());
    ASSERT_EQ(Load("maps/box.bsp"), "");
    Model* sub = nullptr;
    // Loading the box map entered and filled this record, so the request succeeds although no file
    // of that name exists.
    ASSERT_EQ(Load("*1", &sub, 1), "");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->needload, 0);
    EXPECT_NE(sub->nodes, nullptr);

    // After the map change "*1" is a file in the submodel folder, missing here.
    Mod_MarkAllForReload();
    // The mark changes the record in place and the pointer stays valid, which the last check of
    // this test relies on.
    EXPECT_EQ(sub->needload, 1);
    Model* again = reinterpret_cast<Model*>(1);
    EXPECT_EQ(Load("*1", &again, 0), "");
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(Load("*1", nullptr, 1), "Mod_NumForName: *1 not found");
    // The star is replaced by the folder, so *1 is read from mapmodel/1.
    Write("mapmodel/1", BoxMap());
    EXPECT_EQ(Load("*1", &again, 1), "");
    EXPECT_EQ(again, sub);
}

// Cached kinds are loaded again once their data was evicted; other kinds are returned as
// they are. The brush file stands in for any file: what matters is whether it is read again.
TEST_F(modtable, EvictedCachedRecordsOfBothAliasKindsAreLoadedAgain)
{
    Write("maps/box.bsp", BoxMap());
    struct Case {
        int type;
        bool reloaded;
    };
    for (const Case& c : {Case{mod_alias, true}, Case{mod_kvp3, true}, Case{mod_sprite, false}, Case{mod_picture, false}}) {
        // Each turn gets the same record and dresses it up as a loaded model of the given type
        // whose cached data is gone.
        Model* m = Mod_FindOrAddName("maps/box.bsp");
        m->needload = 0;
        m->type = c.type;
        m->cache.data = nullptr;
        // Cleared so that a count above zero afterwards can only come from reading the file again.
        m->numnodes = 0;
        ASSERT_EQ(Load("maps/box.bsp", &m), "");
        // The file is a map, so a record that was read again turns into a brush model, while one
        // returned as it is keeps the type set above.
        EXPECT_EQ(m->type, c.reloaded ? mod_brush : c.type) << c.type;
        EXPECT_EQ(m->numnodes > 0, c.reloaded) << c.type;
    }
    // A reload that still leaves no cached data is fatal.
    Model* m = Mod_FindOrAddName("maps/box.bsp");
    // The reload reads the map file, and a brush model puts nothing in the cache, so the pointer
    // is still null after it.
    m->type = mod_kvp3;
    m->cache.data = nullptr;
    try {
        Mod_Extradata(m);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "Mod_Extradata: caching failed");
    }
}

TEST_F(modtable, MapChangesMarkEverythingButAliasModelsForReload)
{
    const int types[] = {mod_brush, mod_sprite, mod_alias, mod_picture, mod_kvp3};
    for (int type : types) {
        // The type number is part of the name, which gives each type a record of its own.
        Model* m = Mod_FindOrAddName(("m" + std::to_string(type)).c_str());
        m->needload = 0;
        m->type = type;
    }
    Mod_MarkAllForReload();
    // Only mod_alias is spared; mod_kvp3 is marked like the rest, although both are cached kinds.
    for (int type : types) EXPECT_EQ(Mod_FindOrAddName(("m" + std::to_string(type)).c_str())->needload, type == mod_alias ? 0 : 1);
}

// With the table full, a name of a level's list takes the record of a past level's name that
// no later list asked for, empty as a new one; records asked for in other ways (start-up
// models, what loading a map enters) keep theirs, and a level that holds every record ends
// the table as before.
TEST_F(modtable, PastLevelsGiveTheirRecordsToNewNamesOnceTheTableIsFull)
{
    Write("maps/box.bsp", BoxMap());
    Model* kept = nullptr;
    // Loaded before the first map change and outside a level's list, so this record must never be
    // given away.
    ASSERT_EQ(Load("progs/fx_glow.mdl", &kept), "");
    // Looks through the records without asking for the name, because Mod_FindOrAddName would enter
    // it and spoil the answer.
    auto known = [](const char* name) {
        for (int i = 0; i < Mod_KnownCount(); ++i)
            if (!std::strcmp(Mod_KnownModel(i)->name, name)) return true;
        return false;
    };
    auto fill = [](const std::string& prefix) {
        ModelLevelNames level_names;
        // Mod_Room is read once, before the loop, since it shrinks with each name entered. The
        // names count as the level's because level_names lives for the whole loop.
        for (int n = Mod_Room(); n > 0; --n) Mod_FindOrAddName((prefix + std::to_string(n)).c_str());
    };

    Mod_MarkAllForReload();
    Model* first = Mod_FindAndLoadForLevel("progs/fx_first.mdl", 1);
    ASSERT_NE(first->cache.data, nullptr);
    ASSERT_NE(Mod_FindAndLoadForLevel("maps/box.bsp", 1), nullptr);
    // The map's load entered this name, not the level's list, so it is kept later even though its
    // map is not.
    ASSERT_TRUE(known("*1"));
    // Four records are in use at this point (fx_glow, fx_first, the box map and *1), so 2044 names
    // fill the table.
    fill("progs/one");
    EXPECT_EQ(Mod_KnownCount(), MAX_MOD_KNOWN);
    EXPECT_EQ(Mod_Room(), 0);
    EXPECT_EQ(Load("progs/fx_more.mdl"), "mod_numknown == MAX_MOD_KNOWN") << "the level holds every record";

    Mod_MarkAllForReload();
    // Room now counts records that may be taken over as well as unused ones, so it is 2046
    // although the table is still full.
    EXPECT_EQ(Mod_Room(), MAX_MOD_KNOWN - 2) << "all but the start-up model and *1";
    Model* fresh = nullptr;
    {
        // The inner block ends the list straight after this one name, and the requests that follow
        // no longer belong to it.
        ModelLevelNames level_names;
        fresh = Mod_FindOrAddName("progs/fx_second.mdl");
    }
    EXPECT_EQ(fresh, first) << "the first record the oldest level alone held";
    EXPECT_EQ(fresh->needload, 1);
    // The earlier owner had cached data, checked above; the new name must not inherit it.
    EXPECT_EQ(fresh->cache.data, nullptr);
    EXPECT_EQ(Load("progs/fx_second.mdl"), "");
    EXPECT_NE(fresh->cache.data, nullptr);
    EXPECT_FALSE(known("progs/fx_first.mdl"));
    EXPECT_EQ(Mod_FindOrAddName("progs/fx_glow.mdl"), kept);
    EXPECT_TRUE(known("*1"));
    // The request that failed on the full table left no name behind.
    EXPECT_FALSE(known("progs/fx_more.mdl"));
    // The present level now holds fx_second, in addition to the two records that are always kept,
    // leaving 2045.
    EXPECT_EQ(Mod_Room(), MAX_MOD_KNOWN - 3);
}

TEST_F(modtable, McacheListsEveryRecordByName)
{
    ASSERT_EQ(Load("progs/fx_glow.mdl"), "");
    // Entered but not loaded, to show that the listing does not leave out such records.
    Mod_FindOrAddName("progs/never_loaded.mdl");
    ConsoleCapture capture;
    Mod_ListCached_f();
    // rfind with position 0 can match only at the very start, so the heading must be the first
    // thing printed.
    EXPECT_EQ(capture.text().rfind("Cached models:\n", 0), 0u) << capture.text();
    EXPECT_TRUE(capture.contains(" : progs/fx_glow.mdl\n"));
    EXPECT_TRUE(capture.contains(" : progs/never_loaded.mdl\n"));
}

TEST_F(modtable, ALoaderErrorLeavesTheRecordToBeLoadedAgain)
{
    Bytes file = BoxMap();
    // The header is a four-byte version followed by an offset and a length of four bytes each per
    // lump, so the extra 4 picks the length. A plane takes 20 bytes, and 21 is not a multiple of
    // that.
    gen::SetI32(file, 4 + 8 * gen::kLumpPlanes + 4, 21);  // planes: no whole number of records
    Write("maps/bad.bsp", file);
    EXPECT_EQ(Load("maps/bad.bsp"), "MOD_LoadBmodel: funny lump size in maps/bad.bsp");
    // needload is cleared only by a load that succeeds, so the corrected file below is read under
    // the same name without a reset.
    EXPECT_EQ(Mod_FindOrAddName("maps/bad.bsp")->needload, 1);
    Write("maps/bad.bsp", BoxMap());
    Model* m = nullptr;
    EXPECT_EQ(Load("maps/bad.bsp", &m), "");
    EXPECT_GT(m->numnodes, 0);
}

// ---------------------------------------------------------------------------------------------
// Effect defaults

struct EffectCase {
    // The rows of the table are filled in by position, so a field that is added or moved here
    // shifts the values in all of them.
    const char* name;
    int kind, param;
    float glow, r, g, b;
    int noshadow, fullbright, drawmesh, monster;
};

// Names that begin alike but expect different values, such as bolt, bolt2 and bolt3, fix which
// rule must win. The fx_ names expect no mesh and no shadow even when unknown, as the last row
// shows, while armor.mdl and e1m1.bsp stand for names that match no rule.
const EffectCase effect_cases[] = {
    // name                      kind param glow  r     g     b   shadow fb mesh monster
    {"progs/fire.spr", 2, 0, 0, 0, 0, 0, 1, 0, 1, 0},  // its kind 10 is overwritten by the "progs/fire" row
    {"progs/missile.mdl", 1, 0, 6, 0.7f, 0.49f, 0.28f, 1, 0, 1, 0},
    {"progs/multimisil.mdl", 7, 0, 6, 0, 0, 0, 0, 0, 1, 0},
    {"progs/plasma.mdl", 0, 0, 6, 0, 0.7f, 0, 0, 0, 1, 0},
    {"progs/glow_red.mdl", 15, 0, 24, 0, 0, 0, 0, 0, 1, 0},
    {"progs/bolt.mdl", 3, 10, 24, 0.2f, 0.06f, 0.06f, 1, 1, 1, 0},
    {"progs/bolt2.mdl", 17, 0, 24, 0.06f, 0.06f, 0.2f, 1, 1, 1, 0},
    {"progs/bolt3.mdl", 0, 0, 24, 0.06f, 0.06f, 0.2f, 1, 1, 1, 0},
    {"progs/laser.mdl", 19, 0, 24, 0.2f, 0.06f, 0.06f, 1, 1, 1, 0},
    {"progs/floater.mdl", 6, 0, 94, 0.06f, 0.06f, 0.2f, 0, 0, 1, 0},
    {"progs/star2.mdl", 6, 0, 10, 0.06f, 0.06f, 0.2f, 1, 0, 1, 0},
    {"progs/gexp.mdl", 0, 0, 20, 0.7f, 0.49f, 0.28f, 1, 1, 1, 0},
    {"progs/fire2.mdl", 4, 90, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/flame2.mdl", 4, 90, 0, 0, 0, 0, 1, 1, 1, 0},
    {"progs/flame.mdl", 2, 0, 0, 0, 0, 0, 1, 1, 1, 0},
    {"progs/fireball.mdl", 2, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/quaddama.mdl", 0, 90, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/lavaball.mdl", 9, 220, 0, 0, 0, 0, 1, 1, 1, 0},
    {"progs/k_spike.mdl", 3, 40, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/s_spike.mdl", 20, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/spike.mdl", 20, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/s_light.spr", 19, 100, 20, 0.8f, 0.8f, 0.8f, 1, 0, 1, 0},
    {"progs/gib1.mdl", 23, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/grx_grass.mdl", 24, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"progs/candle1.mdl", 25, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"progs/lantern.mdl", 25, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"progs/player.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"progs/soldier.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 1},
    {"progs/enforcer.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 2},
    {"progs/demon.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 3},
    {"progs/ogre.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 4},
    {"progs/knight.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 5},
    {"progs/shambler.mdl", 27, 0, 0, 0, 0, 0, 0, 0, 1, 6},
    {"progs/v_spike.mdl", 6, 0, 10, 0.8f, 0.2f, 0.8f, 1, 0, 1, 0},
    {"progs/v_shot.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/flare.spr", 0, 0, 40, 0.7f, 0.7f, 0.7f, 0, 0, 1, 0},
    {"progs/bigflare.spr", 0, 0, 40, 0.7f, 0.7f, 0.7f, 0, 0, 1, 0},
    {"progs/boss.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/oldone.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/grenade.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/zom_gib.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/h_player.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {"progs/armor.mdl", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"maps/e1m1.bsp", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"progs/fx_enginefire.mdl", 8, 0, 30, 0.2f, 0.06f, 0.06f, 1, 0, 0, 0},
    {"progs/fx_ffire.mdl", 8, 0, 30, 0.2f, 0.06f, 0.06f, 1, 0, 0, 0},
    {"progs/fx_enginefire2.mdl", 9, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fflux.mdl", 9, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_bigfire.mdl", 10, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_bfire.mdl", 10, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fireblue.mdl", 6, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fblue.mdl", 6, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fogmaker.mdl", 11, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fm.mdl", 11, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fogmakerlite.mdl", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_fmlit.mdl", 12, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_waterfall.mdl", 13, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_wfall.mdl", 13, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_sparkshower.mdl", 14, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_sprks.mdl", 14, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_alien.mdl", 16, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_sun.mdl", 18, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_lux.mdl", 21, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_glow.mdl", 22, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_vore.mdl", 33, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_light.mdl", 34, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {"progs/fx_unknown.mdl", 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
};

TEST(modtable_effects, DefaultsByNameCoverEveryNamedRow)
{
    for (const EffectCase& c : effect_cases) {
        Model m{};
        std::strcpy(m.name, c.name);
        // Leftovers of an earlier load are replaced where the defaults set a value.
        m.glow_size = 99;
        // Only red gets a leftover value; the other two components start at zero from the
        // initialiser.
        m.glow_color[0] = 5;
        m.noshadow = m.fullbright = 1;
        // 7 is neither of the expected values, so this passes only if the defaults write the field
        // for every name.
        m.drawmesh = 7;
        Mod_ApplyEffectDefaults(&m);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.effect_kind, c.kind);
        EXPECT_EQ(m.effectparam, c.param);
        EXPECT_FLOAT_EQ(m.glow_size, c.glow);
        EXPECT_FLOAT_EQ(m.glow_color[0], c.r);
        EXPECT_FLOAT_EQ(m.glow_color[1], c.g);
        EXPECT_FLOAT_EQ(m.glow_color[2], c.b);
        EXPECT_EQ(m.noshadow, c.noshadow);
        EXPECT_EQ(m.fullbright, c.fullbright);
        EXPECT_EQ(m.drawmesh, c.drawmesh);
        EXPECT_EQ(m.monsterkind, c.monster);
    }
}

TEST(modtable_effects, FullbrightIndicesStartAt224)
{
    // 223 is the last index below the limit and 224 the first that counts.
    const uint8_t low[] = {0, 100, 223}, high[] = {0, 224, 1};
    EXPECT_EQ(Mod_HasFullbrightIndices(low, 3), 0);
    EXPECT_EQ(Mod_HasFullbrightIndices(high, 3), 1);
    // The count bounds the search: with a length of 1 only the leading 0 is read, and the 224
    // after it does not matter.
    EXPECT_EQ(Mod_HasFullbrightIndices(high, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Visibility rows and the point-in-leaf walk on hand-made records

class modtable_vis : public ::testing::Test {
protected:
    Model model{};
    ModelLeaf leaves[3]{};
    // The model and the leaf only point into this vector, so it has to live as long as the fixture
    // and not just for one call of Row.
    std::vector<uint8_t> vis;

    void SetUp() override
    {
        Mod_ResetForTests();
        model.leafs = leaves;
        model.totalleafs = 3;
    }
    // Makes the bytes the whole visibility lump and unpacks them as the row of leaf 1. One bit per
    // leaf makes 20 leaves a row of 3 bytes. The result points into a buffer that later calls
    // write to again, so it must be checked before the next call.
    const uint8_t* Row(int numleafs, std::vector<uint8_t> data)
    {
        vis = std::move(data);
        model.numleafs = numleafs;
        model.visdata = vis.data();
        // The length is what lets the reader stop at the end of the lump when the packed data is
        // too short.
        model.vissize = static_cast<int>(vis.size());
        leaves[1].compressed_vis = vis.data();
        return Mod_LeafVisibility(&leaves[1], &model);
    }
};

TEST_F(modtable_vis, TheOutsideLeafSeesEverythingThroughTheWholeRow)
{
    // No visibility data or leaf count is set, so the answer can depend only on this being the
    // model's first leaf.
    const uint8_t* row = Mod_LeafVisibility(&leaves[0], &model);
    for (int i = 0; i < MAX_VIS_ROW; ++i) ASSERT_EQ(row[i], 0xff) << i;
}

TEST_F(modtable_vis, RunsAndCopiesStopAtTheRowAndAtTheLumpEnd)
{
    // Fill the first 8 bytes of the buffer, then decompress a 3-byte row whose zero run
    // reaches far past it: the bytes after the row stay as they were.
    Row(64, {0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab});
    // 0x01 is copied, then 0x00 0xff announces 255 zeros, of which only two fit in the 3-byte row.
    // The 0x77 is never reached, and bytes 3 to 7 keep the 0xab of the first call.
    const uint8_t* row = Row(20, {0x01, 0x00, 0xff, 0x77});
    EXPECT_EQ(row[0], 0x01);
    EXPECT_EQ(row[1], 0x00);
    EXPECT_EQ(row[2], 0x00);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(row[i], 0xab) << i;

    // The lump ends in the middle of the row (and in the middle of a run): zeros fill it.
    row = Row(32, {0x05});
    EXPECT_EQ(row[0], 0x05);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(row[i], 0x00) << i;
    row = Row(32, {0x06, 0x00});
    // The 0x00 opens a run, but its count would lie beyond the end of the lump, so the rest of the
    // 4-byte row is zero.
    EXPECT_EQ(row[0], 0x06);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(row[i], 0x00) << i;

    // A plain row.
    row = Row(24, {0x80, 0x00, 0x01, 0x03});
    // 0x80 is copied, 0x00 0x01 stands for a single zero, and 0x03 is copied: four packed bytes
    // give the 3 bytes that 24 leaves need.
    EXPECT_EQ(row[0], 0x80);
    EXPECT_EQ(row[1], 0x00);
    EXPECT_EQ(row[2], 0x03);
}

TEST_F(modtable_vis, ALeafWithoutARowSeesEverything)
{
    // 20 leaves make a row of 3 bytes, which is as far as the loop below checks.
    model.numleafs = 20;
    leaves[2].compressed_vis = nullptr;
    const uint8_t* row = Mod_LeafVisibility(&leaves[2], &model);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row[i], 0xff);
}

TEST_F(modtable_vis, PointsOnAPlaneGoToTheFirstChild)
{
    Plane planes[2]{};
    planes[0].normal[2] = 1;  // z = 16, axial
    planes[0].dist = 16;
    // Types 0 to 2 name the axis a plane is square to, so the distance needs one coordinate only;
    // type 3 takes the full dot product. The two planes cover both ways.
    planes[0].type = 2;
    planes[1].normal[0] = planes[1].normal[1] = 0.70710678f;  // x + y = 0, not axial
    planes[1].type = 3;
    ModelNode nodes[2]{};
    nodes[0].plane = &planes[0];
    // Above z = 16 the walk goes on to the diagonal plane, and below it ends in the solid leaf 0.
    // The diagonal plane parts leaf 1, in front, from leaf 2, behind.
    nodes[0].children[0] = &nodes[1];
    nodes[0].children[1] = &leaves[0];
    nodes[1].plane = &planes[1];
    nodes[1].children[0] = &leaves[1];
    nodes[1].children[1] = &leaves[2];
    leaves[0].contents = CONTENTS_SOLID;
    leaves[1].contents = leaves[2].contents = CONTENTS_EMPTY;
    model.nodes = nodes;

    // The first point has distance 16 - 16 = 0 and goes to the front, then lies in front of the
    // diagonal. The second is 0.1 below and ends in leaf 0. The third passes the first plane, but
    // x + y = -6 puts it behind the second. The fourth has x + y = 0, exactly on the diagonal, and
    // so counts as in front.
    const float on_plane[3] = {5, 5, 16}, below[3] = {5, 5, 15.9f}, behind_diagonal[3] = {-5, -1, 20},
                on_diagonal[3] = {3, -3, 20};
    EXPECT_EQ(Mod_PointInLeaf(on_plane, &model), &leaves[1]);
    EXPECT_EQ(Mod_PointInLeaf(below, &model), &leaves[0]);
    EXPECT_EQ(Mod_PointInLeaf(behind_diagonal, &model), &leaves[2]);
    EXPECT_EQ(Mod_PointInLeaf(on_diagonal, &model), &leaves[1]);

    // A model without nodes, like the one left by a refused map, must end in an error before the
    // walk follows the null pointer.
    model.nodes = nullptr;
    try {
        Mod_PointInLeaf(on_plane, &model);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "Mod_PointInLeaf: bad model");
    }
}

}  // namespace
