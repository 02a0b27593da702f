// Edicts: allocation, freeing, printing, the text blocks of maps and save games, spawning.
#include "tests/server/progs_harness.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "host/host.h"
#include "platform/random.h"
#include "server/server.h"
#include "tests/support/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// The three fixtures add nothing to ProgsTest; each only gives its group of tests a suite name of
// its own, so that one area can be run by filter.
class EdictAlloc : public ProgsTest {};
class EdictPrint : public ProgsTest {};
class EntityText : public ProgsTest {};

// Everything an FILE* writer produced.
std::string Written(const std::function<void(FILE*)>& writer)
{
    char* buffer = nullptr;
    size_t size = 0;
    // The stream allocates the memory itself and stores its address and length through these two
    // pointers, so both must outlive the stream.
    FILE* file = open_memstream(&buffer, &size);
    writer(file);
    // Closing comes before the copy: buffer and size are only sure to be up to date after a flush
    // or a close. The memory then belongs to the caller, hence the free below.
    fclose(file);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// Parses one block (with its opening brace) into the edict.
void ParseBlock(const std::string& text, Edict* e)
{
    // ED_ParseEdict expects the text after the opening brace, so the brace is consumed here first.
    // A failed ASSERT returns from this helper only: the calling test goes on with an edict that
    // was not parsed.
    const char* data = COM_ParseToken(text.c_str());
    ASSERT_STREQ(COM_TokenBuffer, "{");
    ED_ParseEdict(data, e);
}

// Names in call order, repeats included. The list lives across tests, so a test that compares it
// has to clear it first.
std::vector<std::string> precached;
// Owns the characters that the level's model list points to. It is a deque because appending at
// the end leaves existing elements in place; a vector could move short strings and leave the
// stored pointers dangling.
std::deque<std::string> precache_names;
// Records the name and enters it in the level's model list, as the precache builtin does.
void RecordPrecache()
{
    const char* name = PR_GetString(pr_globals[OFS_PARM0].i);
    precached.push_back(name);
    const char** list = server_level.model_precache;
    // Slot 0 is filled with an empty name and never searched, so the first model recorded gets
    // index 1. The search below stops at the same name, at the first empty slot or at the last
    // slot, and a name is stored only where the slot is empty.
    if (!list[0]) list[0] = "";
    int i = 1;
    while (i < MAX_MODELS - 1 && list[i] && strcmp(list[i], name)) i++;
    if (!list[i]) list[i] = precache_names.emplace_back(name).c_str();
}

// Each spawn function adds 1 to a counter, so a test can read from the globals which functions ran
// and how often. The army and the enforcer share one counter because the light monster test
// accepts either. Globals marked save belong in a save game; not_saved lacks the mark to show that
// it is left out.
const char* const kSpawnProgram = R"(
.field float alpha
.field float light_lev
.field string note
.field field which
.global float things
.global float wizards
.global float soldiers
.global string saved_text save
.global float saved_number save
.global entity saved_entity save
.global vector not_saved
.func worldspawn
.end
.func thing
    ADD_F things, #1, things
.end
.func monster_wizard
    ADD_F wizards, #1, wizards
.end
.func monster_army
    ADD_F soldiers, #1, soldiers
.end
.func monster_enforcer
    ADD_F soldiers, #1, soldiers
.end
)";

}  // namespace

// ---- Allocation

TEST_F(EdictAlloc, PassesStartAfterTheClientSlotsAndRespectFreeTimes)
{
    Load(".func worldspawn\n.end\n");
    server_session.maxclients = 4;
    // The world and four client slots make 5 edicts. The client slots are marked free, so an
    // allocator that searched them would return edict 1 instead of growing the list to edict 5.
    server_level.num_edicts = 5;
    for (int i = 1; i <= 4; i++) EDICT_NUM(i)->free = 1;
    server_level.time = 10;
    Edict* a = ED_Alloc();
    EXPECT_EQ(a, EDICT_NUM(5));
    Edict* b = ED_Alloc();
    EXPECT_EQ(b, EDICT_NUM(6));
    ED_Free(a);
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(7));  // freed just now
    // Edict 5 was freed at time 10, so its age is now 0.6, past the half second wait. At time 10
    // its age was 0, which is why the call before had to grow the list to edict 7.
    server_level.time = 10.6;
    EXPECT_EQ(ED_Alloc(), a);  // freed more than half a second ago
    ED_Free(b);
    b->freetime = 1.5f;  // freed while the level started
    EXPECT_EQ(ED_Alloc(), b);
    // Slots 0 to 7: the two reused edicts did not add to the count.
    EXPECT_EQ(server_level.num_edicts, 8);
}

TEST_F(EdictAlloc, FallBacksAtTheLimit)
{
    Load(".func worldspawn\n.end\n");
    server_session.maxclients = 1;
    // With the list at its full size ED_Alloc can't grow it, so each section below reaches a
    // fallback.
    server_level.num_edicts = MAX_EDICTS;
    server_level.time = 50;
    // Puts every edict in use with no effects and no movetype, so that the candidates of each
    // section are only those it sets up itself.
    auto reset = [] {
        for (int i = 0; i < MAX_EDICTS; i++) {
            Edict* e = EDICT_NUM(i);
            e->free = 0;
            e->v->effects = 0;
            e->v->movetype = 0;
        }
    };
    reset();
    EDICT_NUM(90)->free = 1;
    EDICT_NUM(90)->freetime = 49.99f;  // too recent
    EDICT_NUM(100)->free = 1;
    // At time 50 this edict has been free for 0.1 seconds and edict 90 for 0.01. Neither has
    // waited the usual half second, but at the limit 0.1 is enough. Edict 90 comes first in the
    // list, so picking 100 proves that some wait still applies.
    EDICT_NUM(100)->freetime = 49.9f;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(100));

    reset();
    EDICT_NUM(150)->v->movetype = 5;
    // Nothing is free now, so a live edict has to give way. This one is taken although edict 150,
    // which has a movetype set, has the lower number.
    EDICT_NUM(200)->v->effects = 16 + 1;
    Edict* linked = EDICT_NUM(200);
    // A stand-alone link that the edict's area pointers aim at, so that any unlinking or clearing
    // of them would show. The health of 9 shows the opposite for the fields: they are wiped when
    // the slot is taken.
    RingLink marker{};
    linked->area.prev = linked->area.next = &marker;
    linked->v->health = 9;
    EXPECT_EQ(ED_Alloc(), linked);
    EXPECT_EQ(linked->area.next, &marker);  // left linked where it was
    EXPECT_EQ(linked->v->health, 0);

    reset();
    EDICT_NUM(250)->v->movetype = 9;
    EDICT_NUM(250)->v->effects = 8;
    EDICT_NUM(300)->v->movetype = 10;
    {
        DeveloperScope developer_on;
        ConsoleCapture capture;
        EXPECT_EQ(ED_Alloc(), EDICT_NUM(300));
        EXPECT_TRUE(capture.contains("Fly entity removed by engine, MAX_EDICTS error\n"));
    }

    // No edict is free and none has the effects or movetype that would let it be replaced, so the
    // allocation ends in a fatal error.
    reset();
    EXPECT_EQ(ErrorOf([] { ED_Alloc(); }), "Fatal: ED_Alloc: no free edicts");
}

TEST_F(EdictAlloc, FreeClearsTheListedFields)
{
    Load(".func worldspawn\n.end\n");
    server_level.num_edicts = 2;
    server_level.time = 7.5;
    Edict* e = EDICT_NUM(1);
    ProgsWord* words = reinterpret_cast<ProgsWord*>(e->v);
    // Every word starts as 1, so a word that ED_Free changes stands out, whatever its type.
    for (int i = 0; i < pr_entity_fields; i++) words[i].f = 1;
    ED_Free(e);
    EXPECT_EQ(e->free, 1);
    EXPECT_EQ(e->freetime, 7.5f);
    EXPECT_EQ(e->v->nextthink, -1);
    // Word offsets into the field block. The loop proves that these are cleared, and the count
    // after it proves that no other word but nextthink was touched.
    int cleared[] = {29, 59, 0, 77, 31, 30, 10, 11, 12, 19, 20, 21, 9};
    for (int w : cleared) EXPECT_EQ(words[w].f, 0) << w;
    int changed = 0;
    for (int i = 0; i < pr_entity_fields; i++) changed += words[i].f != 1;
    EXPECT_EQ(changed, 14);  // the thirteen cleared words and nextthink
}

// ---- Printing

TEST_F(EdictPrint, EdictCommandsPrint)
{
    Load(".field string note\n.field float x\n.func worldspawn\n.end\n");
    // A field with an empty name: neither printing nor writing may read before it.
    server_level.num_edicts = 6;
    Edict* e = EDICT_NUM(5);
    e->v->health = 50;
    e->v->origin[1] = 2;
    e->v->model = ED_NewString("progs/a.mdl");
    e->v->movetype = 4;
    e->v->solid = 2;
    // Longer than the printer shows: the expected line has the first 256 characters followed by
    // three dots.
    std::string long_text(300, 'q');
    reinterpret_cast<ProgsWord*>(e->v)[PR_FindFieldDef("note")->ofs].i = ED_NewString(long_text.c_str());
    reinterpret_cast<ProgsWord*>(e->v)[PR_FindFieldDef("x")->ofs].f = 3;
    // Leaves edicts 0 and 5 as the active ones, which is the count of 2 expected from ED_Count_f.
    // The model, solid and movetype given to edict 5 account for the 1 in each of the last three
    // counts.
    for (int i = 1; i < 5; i++) EDICT_NUM(i)->free = 1;

    ConsoleCapture capture;
    Cmd_SplitLine("edict 5");
    ED_PrintNum_f();
    EXPECT_TRUE(capture.contains("\nEDICT 5:\n")) << capture.text();
    EXPECT_TRUE(capture.contains("health          50.0\n"));
    EXPECT_TRUE(capture.contains("origin         '  0.0   2.0   0.0'\n"));
    EXPECT_TRUE(capture.contains("x                3.0\n"));
    EXPECT_TRUE(capture.contains("note           " + std::string(256, 'q') + "...\n"));
    // Fields that are zero are not printed, and frags was never set.
    EXPECT_FALSE(capture.contains("frags"));

    capture.clear();
    Cmd_SplitLine("edict 9999");
    ED_PrintNum_f();
    EXPECT_EQ(capture.text(), "Bad edict number\n");

    capture.clear();
    ED_PrintEdicts_f();
    // Searching backwards from position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(capture.text().rfind("6 entities\n\nEDICT 0:\n", 0), 0u) << capture.text();
    EXPECT_TRUE(capture.contains("FREE\n"));

    capture.clear();
    ED_Count_f();
    EXPECT_EQ(capture.text(), "num_edicts:  6\nactive    :  2\nview      :  1\ntouch     :  1\nstep      :  1\n");
}

TEST_F(EdictPrint, ShortFieldNamesAreSafe)
{
    progbuild::Image im = progbuild::Parse(progbuild::Assemble(".field float x\n.func worldspawn\n.end\n"));
    // The definition is added to the parsed image by hand, at word 112. The field x reads the same
    // word, so the 4 stored below must appear under both names.
    im.fielddefs.push_back({ev_float, 112, 0});  // a field with the empty name
    // The block has to reach past word 112, or the added field would lie outside it.
    im.entity_fields = 113;
    LoadImage(progbuild::Serialize(im));
    server_level.num_edicts = 2;
    Edict* e = EDICT_NUM(1);
    reinterpret_cast<ProgsWord*>(e->v)[112].f = 4;
    ConsoleCapture capture;
    ED_PrintEdict(e);
    EXPECT_TRUE(capture.contains("x                4.0\n"));
    std::string text = Written([&](FILE* f) { ED_WriteEdict(f, e); });
    EXPECT_NE(text.find("\"x\" \"4.000000\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"\" \"4.000000\"\n"), std::string::npos) << text;
}

// ---- Blocks

TEST_F(EntityText, KeysAreRewrittenSkippedAndChecked)
{
    Load(kSpawnProgram);
    server_level.num_edicts = 2;
    Edict* e = EDICT_NUM(1);
    DeveloperScope developer_on;
    ConsoleCapture capture;
    // Each line tests one rule. The angle becomes the yaw alone, trailing spaces in a key are
    // dropped, and light is stored in light_lev. A vector component that is no number, or is
    // missing, gives 0 while later ones are still read. Keys with a leading underscore are passed
    // over in silence, and a second classname is reported but doesn't replace the first.
    ParseBlock(R"({
        "classname" "thing"
        "angle" "90"
        "origin  " "1 2 3"
        "velocity" "4 x5 6"
        "avelocity" "7"
        "_comment" "skipped"
        "light" "200"
        "classname" "other_thing"
        "nokey" "5"
        // a comment line
        "note" "a\tb"
    })",
               e);
    EXPECT_STREQ(PR_GetString(e->v->classname), "thing");
    EXPECT_EQ(e->v->angles[0], 0);
    EXPECT_EQ(e->v->angles[1], 90);
    EXPECT_EQ(e->v->angles[2], 0);
    EXPECT_EQ(e->v->origin[2], 3);
    EXPECT_EQ(e->v->velocity[0], 4);
    EXPECT_EQ(e->v->velocity[1], 0);
    EXPECT_EQ(e->v->velocity[2], 6);
    EXPECT_EQ(e->v->avelocity[0], 7);
    EXPECT_EQ(e->v->avelocity[2], 0);
    EXPECT_EQ(reinterpret_cast<ProgsWord*>(e->v)[PR_FindFieldDef("light_lev")->ofs].f, 200);
    // A backslash before a letter other than n stays as a single backslash and the letter is
    // dropped, so the t is gone.
    EXPECT_STREQ(PR_GetString(reinterpret_cast<ProgsWord*>(e->v)[PR_FindFieldDef("note")->ofs].i), "a\\b");
    EXPECT_TRUE(capture.contains("Double classname!\n"));
    EXPECT_TRUE(capture.contains("'nokey' is not a field\n"));
    EXPECT_FALSE(capture.contains("_comment"));
    EXPECT_EQ(e->free, 0);

    // A block that sets nothing frees its edict, where the block above left it in use.
    ParseBlock("{ }", e);
    EXPECT_EQ(e->free, 1);
}

TEST_F(EntityText, OverlongTokensAreCutSafely)
{
    Load(kSpawnProgram);
    server_level.num_edicts = 2;
    Edict* e = EDICT_NUM(1);
    std::string key(1000, 'k');
    std::string angle = "45" + std::string(998, '7');
    std::string vector = "1 2 3" + std::string(995, ' ');
    ConsoleCapture quiet;
    // The health key comes last on purpose: it is only read correctly if the parser is still in
    // step after three overlong tokens.
    ParseBlock("{ \"" + key + "\" \"v\" \"angle\" \"" + angle + "\" \"origin\" \"" + vector + "\" \"health\" \"5\" }", e);
    EXPECT_EQ(e->v->health, 5);
    EXPECT_EQ(e->v->origin[1], 2);
    // The text is 45 followed by sevens. Cut to 31 digits it reads as about 4.58 times ten to the
    // power 30; all 1000 digits would overflow a float.
    EXPECT_FLOAT_EQ(e->v->angles[1], 4.5777779e30f);  // the first 31 characters
}

TEST_F(EntityText, MalformedTextIsFatal)
{
    Load(kSpawnProgram);
    server_level.num_edicts = 1;
    ConsoleCapture quiet;
    // The four cases are text before a brace, an end of text inside a block, a closing brace where
    // a value belongs, and a value that names no field for a key of field type.
    EXPECT_EQ(ErrorOf([] { ED_LoadFromFile("xyz { }"); }), "Fatal: ED_LoadFromFile: found xyz when expecting {");
    EXPECT_EQ(ErrorOf([] { ED_LoadFromFile("{ \"classname\" \"worldspawn\" "); }),
              "Fatal: ED_ParseEntity: EOF without closing brace");
    EXPECT_EQ(ErrorOf([] { ED_LoadFromFile("{ \"classname\" }"); }),
              "Fatal: ED_ParseEntity: closing brace without data");
    EXPECT_EQ(ErrorOf([] { ED_LoadFromFile("{ \"classname\" \"worldspawn\" \"which\" \"nofield\" }"); }),
              "Host_Error: ED_ParseEdict: parse error");
}

TEST_F(EntityText, WriteAndReadBack)
{
    Load(kSpawnProgram);
    server_level.num_edicts = 4;
    Edict* e = EDICT_NUM(1);
    ProgsWord* words = reinterpret_cast<ProgsWord*>(e->v);
    e->v->health = 1.5f;
    e->v->origin[0] = -4;
    e->v->origin[2] = 8.25f;
    e->v->enemy = EDICT_TO_PROG(EDICT_NUM(3));
    e->v->think = Function("thing");
    e->v->classname = ED_NewString("two\nlines");
    // Quotes would end the value early in the text, so the writer turns them into apostrophes. The
    // copy therefore differs from the original here, while the backslash is doubled on writing and
    // comes back single.
    e->v->message = ED_NewString("back\\slash \"quoted\"");
    // A field reference is kept as a word offset but written as a name: 48 is written as health
    // and has to read back as 48.
    words[PR_FindFieldDef("which")->ofs].i = 48;
    e->v->owner = 5;  // no edict has this reference: left out
    e->v->touch = 9999;  // no such function: left out

    std::string text = Written([&](FILE* f) { ED_WriteEdict(f, e); });
    EXPECT_EQ(text.rfind("{\n", 0), 0u);
    EXPECT_NE(text.find("\"health\" \"1.500000\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"origin\" \"-4.000000 0.000000 8.250000\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"enemy\" \"3\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"think\" \"thing\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"which\" \"health\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"message\" \"back\\\\slash 'quoted'\"\n"), std::string::npos);
    EXPECT_EQ(text.find("owner"), std::string::npos);
    EXPECT_EQ(text.find("touch"), std::string::npos);

    Edict* copy = EDICT_NUM(2);
    ParseBlock(text, copy);
    EXPECT_EQ(copy->v->health, 1.5f);
    EXPECT_EQ(copy->v->origin[2], 8.25f);
    EXPECT_EQ(copy->v->enemy, e->v->enemy);
    EXPECT_EQ(copy->v->think, e->v->think);
    EXPECT_STREQ(PR_GetString(copy->v->classname), "two\nlines");
    EXPECT_STREQ(PR_GetString(copy->v->message), "back\\slash 'quoted'");
    EXPECT_EQ(reinterpret_cast<ProgsWord*>(copy->v)[PR_FindFieldDef("which")->ofs].i, 48);

    // Free and all-zero edicts are empty blocks, which read back as free.
    ED_ClearFields(copy);
    EXPECT_EQ(Written([&](FILE* f) { ED_WriteEdict(f, copy); }), "{\n}\n");
    ED_Free(copy);
    EXPECT_EQ(Written([&](FILE* f) { ED_WriteEdict(f, copy); }), "{\n}\n");
    // Marks the edict as in use again, so that the last check can only pass if parsing the empty
    // block frees it.
    copy->free = 0;
    ParseBlock("{\n}\n", copy);
    EXPECT_EQ(copy->free, 1);
}

TEST_F(EntityText, GlobalsWriteAndRead)
{
    Load(kSpawnProgram);
    server_level.num_edicts = 3;
    SetI("saved_text", ED_NewString("hello"));
    SetF("saved_number", 2.5f);
    SetI("saved_entity", EDICT_TO_PROG(EDICT_NUM(2)));
    std::string text = Written([](FILE* f) { ED_WriteGlobalValues(f); });
    EXPECT_NE(text.find("\"saved_text\" \"hello\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"saved_number\" \"2.500000\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"saved_entity\" \"2\"\n"), std::string::npos);
    // A zero global is written too, unlike a zero edict field, which is left out.
    EXPECT_NE(text.find("\"serverflags\" \"0.000000\"\n"), std::string::npos);
    EXPECT_EQ(text.find("not_saved"), std::string::npos);
    EXPECT_EQ(text.find("StartFrame"), std::string::npos);

    SetF("saved_number", 0);
    ConsoleCapture capture;
    // The text starts after the opening brace, as ED_ParseGlobals expects. An unknown name is only
    // reported and the keys after it still take effect. The save mark matters for writing only:
    // not_saved is set when the text names it.
    std::string block = "\"saved_number\" \"7\" \"nosuch\" \"1\" \"not_saved\" \"1 2 3\" \"saved_text\" \"x\\ny\" }";
    ED_ParseGlobals(block.c_str());
    EXPECT_EQ(F("saved_number"), 7);
    EXPECT_EQ(pr_globals[GlobalOfs("not_saved") + 2].f, 3);
    EXPECT_STREQ(PR_GetString(I("saved_text")), "x\ny");
    EXPECT_TRUE(capture.contains("'nosuch' is not a global\n"));
    EXPECT_EQ(ErrorOf([] { ED_ParseGlobals("\"StartFrame\" \"nofunc\" }"); }), "Host_Error: ED_ParseGlobals: parse error");
    EXPECT_TRUE(capture.contains("Can't find function nofunc\n"));
}

TEST_F(EntityText, ExclusionBySkillAndDeathmatch)
{
    Load(kSpawnProgram);
    float saved_skill = skill.value, saved_dm = deathmatch.value;
    // Flag 2048 excludes in deathmatch only. Outside it, 256 excludes at skill 0, 512 at skill 1
    // and 1024 at skills 2 and 3. In deathmatch the skill flags are ignored, as the second case
    // shows.
    struct Case {
        float deathmatch, skill;
        int spawnflags;
        bool spawned;
    } cases[] = {
        {1, 1, 2048, false}, {1, 1, 256, true},  {0, 0, 256, false}, {0, 0, 512, true},   {0, 1, 512, false},
        {0, 1, 1024, true},  {0, 2, 1024, false}, {0, 3, 1024, false}, {0, 2, 1 | 2, true}, {0, 0, 2048, true},
    };
    for (const Case& c : cases) {
        // A fresh load per case puts the counter and the edict list back to their starting state.
        Load(kSpawnProgram);
        deathmatch.value = c.deathmatch;
        skill.value = c.skill;
        DeveloperScope developer_on;
        ConsoleCapture capture;
        ED_LoadFromFile(("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"thing\" \"spawnflags\" \"" +
                         std::to_string(c.spawnflags) + "\" }")
                            .c_str());
        EXPECT_EQ(F("things"), c.spawned ? 1 : 0) << c.spawnflags << " skill " << c.skill;
        EXPECT_TRUE(capture.contains(c.spawned ? "0 entities inhibited\n" : "1 entities inhibited\n"));
        // An excluded entity still gets an edict, which is then freed, so slot 2 is checked in
        // both outcomes.
        EXPECT_EQ(EDICT_NUM(2)->free, c.spawned ? 0 : 1);
    }
    skill.value = saved_skill;
    deathmatch.value = saved_dm;
}

TEST_F(EntityText, SpawningAMapWithStaticModels)
{
    Load(kSpawnProgram);
    // Replaces the precache builtin, so that the models requested by the static entities are
    // recorded.
    pr_builtins[20] = RecordPrecache;
    precached.clear();
    float saved_skill = skill.value;
    // At skill 0 the thing with spawnflags 256 is the one inhibited entity.
    skill.value = 0;
    DeveloperScope developer_on;
    ConsoleCapture capture;
    ED_LoadFromFile(R"(
{ "classname" "worldspawn" "message" "Box" }
{ "classname" "thing" "origin" "1 2 3" }
{ "classname" "misc_model" "model" "progs/tree.mdl" "frame" "2" "skin" "1" "origin" "8 16 -8" "angles" "0 90 0" }
{ "classname" "func_wall" "model" "*1" "alpha" "0.5" }
{ "classname" "func_illusionary" "model" "*2" }
{ "classname" "env_sound" }
{ "classname" "unknown_class" }
{ "classname" "thing" "spawnflags" "256" }
{ "origin" "0 0 0" }
{ }
)");
    skill.value = saved_skill;
    EXPECT_EQ(F("things"), 1);
    EXPECT_TRUE(capture.contains("No spawn function for:\n")) << capture.text();
    EXPECT_TRUE(capture.contains("No classname for:\n"));
    EXPECT_TRUE(capture.contains("1 entities inhibited\n"));
    EXPECT_EQ(precached, (std::vector<std::string>{"progs/tree.mdl", "*1", "*2"}));
    // Edicts freed while the level starts are taken again at once.
    EXPECT_EQ(server_level.num_edicts, 5);
    EXPECT_EQ(EDICT_NUM(2)->free, 0);  // the thing
    EXPECT_EQ(EDICT_NUM(3)->free, 0);  // env_sound, after three static models there
    EXPECT_EQ(EDICT_NUM(4)->free, 1);

    std::vector<uint8_t> bytes = signon_bytes();
    // After the type come model index 1, frame 2, colormap 0 and skin 1. Then each axis has a
    // coordinate in eighths, as a little-endian short, and an angle in 256ths of a turn: 8 gives
    // 64, 16 gives 128, -8 gives -64 or c0 ff, and 90 degrees gives 64.
    const std::vector<uint8_t> misc_model = {20, 1, 2, 0, 1, 64, 0, 0, 128, 0, 64, 0xc0, 0xff, 0};
    // The messages of type 45 are one byte longer because they end with the alpha. This is an
    // ASSERT because the checks below index into the bytes.
    ASSERT_EQ(bytes.size(), 14u + 15u + 15u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14), misc_model);
    EXPECT_EQ(bytes[14], 45);
    // Half of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(bytes[14 + 14], 127);  // alpha 0.5
    EXPECT_EQ(bytes[29], 45);
    EXPECT_EQ(bytes[29 + 14], 0);  // the program has the field, and this one left it 0
}

// The program's slot 0 is no function: a class name that matches its empty name is a class
// without a spawn function, not a call of nothing that stops the level.
TEST_F(EntityText, AnEmptyClassNameHasNoSpawnFunction)
{
    Load(kSpawnProgram);
    // The cvars are created first, so that the calls of Cvar_Set have something to set.
    Cvar_FindOrCreate("mod_lightmonsters", "0", 0);
    Cvar_FindOrCreate("temp1", "", 0);
    Cvar_Set("temp1", "");
    struct Case {
        const char* text;
        const char* lightmonsters;
    } cases[] = {
        {"{ \"classname\" \"\" \"origin\" \"1 2 3\" }", "0"},
        {"{ \"classname\" \"light\" }", "8"},  // the class named by an empty temp1
    };
    for (const Case& c : cases) {
        Load(kSpawnProgram);
        Cvar_Set("mod_lightmonsters", c.lightmonsters);
        DeveloperScope developer_on;
        ConsoleCapture capture;
        ED_LoadFromFile((std::string("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"thing\" }\n") + c.text).c_str());
        EXPECT_TRUE(capture.contains("No spawn function for:\n")) << c.text << capture.text();
        // The thing placed before the bad entity has spawned, and loading ran to its end instead
        // of stopping with an error.
        EXPECT_EQ(F("things"), 1);
        EXPECT_EQ(EDICT_NUM(3)->free, 1) << c.text;
    }
    Cvar_Set("mod_lightmonsters", "0");
    Cvar_Set("temp1", "0");
}

// More statics than the sign-on holds refuse the level, as the program's makestatic does; the
// ones before stay whole.
TEST_F(EntityText, StaticModelsPastAFullSignonRefuseTheLevel)
{
    Load(kSpawnProgram);
    pr_builtins[20] = RecordPrecache;
    // Leaves 20 bytes. The misc_model message takes 14 of them, and the 6 that remain can't hold
    // the 15 bytes of the func_wall.
    server_level.signon.cursize = server_level.signon.maxsize - 20;
    ConsoleCapture quiet;
    const std::string error = ErrorOf([] {
        ED_LoadFromFile(R"({ "classname" "worldspawn" }
{ "classname" "misc_model" "model" "progs/tree.mdl" }
{ "classname" "func_wall" "model" "*1" })");
    });
    EXPECT_EQ(error, "Host_Error: ED_SpawnStaticModel: no room for *1 in the sign-on");
    // Still 6 bytes short of full: the refused message left no partial bytes behind.
    EXPECT_EQ(server_level.signon.cursize, server_level.signon.maxsize - 6);
    EXPECT_EQ(server_level.signon.data[server_level.signon.maxsize - 20], 20);
}

TEST_F(EntityText, AlphaDefaultsToOpaqueWithoutTheField)
{
    Load(".func worldspawn\n.end\n");
    pr_builtins[20] = RecordPrecache;
    ConsoleCapture quiet;
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"func_wall\" \"model\" \"*1\" }");
    std::vector<uint8_t> bytes = signon_bytes();
    ASSERT_EQ(bytes.size(), 15u);
    EXPECT_EQ(bytes[0], 45);
    // Without an alpha field the byte is 255. A program that has the field but leaves it 0 sends 0
    // instead, as the map test above shows.
    EXPECT_EQ(bytes[14], 255);
}

TEST_F(EntityText, LightMonsters)
{
    Load(kSpawnProgram);
    Cvar_FindOrCreate("mod_lightmonsters", "0", 0);
    struct Case {
        const char* value;
        int wizards;
    } cases[] = {{"1", 2}, {"3", 0}, {"9", 2}};
    // One light brings the count of its class to 2, so the spawn function runs twice for it. For
    // value 3 the shared counter doesn't tell which of the two soldier classes was used.
    for (const Case& c : cases) {
        Load(kSpawnProgram);
        Cvar_Set("mod_lightmonsters", c.value);
        ConsoleCapture quiet;
        ED_LoadFromFile("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"light\" }");
        EXPECT_EQ(F("wizards"), c.wizards) << c.value;
        EXPECT_EQ(F("soldiers"), c.wizards ? 0 : 2) << c.value;
    }
    Load(kSpawnProgram);
    Cvar_Set("mod_lightmonsters", "666");
    // A fixed seed makes the random choice repeatable. The check doesn't depend on which class is
    // drawn, only on the monsters coming in pairs.
    Platform_SeedRandom(5);
    ConsoleCapture quiet;
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"light\" }");
    EXPECT_EQ(static_cast<int>(F("wizards") + F("soldiers")) % 2, 0);
    // Cvars outlive the test, so the light replacement is switched off again for those that
    // follow.
    Cvar_Set("mod_lightmonsters", "0");
}
