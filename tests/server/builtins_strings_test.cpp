// Builtins 79-119 on texts and numbers: zone strings, string functions, the scanner, the
// extension names, indexed globals, counting and the menu slot setter.
#include "tests/server/builtins_harness.h"

#include "client/menu/menu_script.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "platform/random.h"
#include "tests/support/support.h"

#include <cstring>

namespace {

// Each function hands named globals to a builtin and most store RET in rs, rf or rv, so a test
// sets the inputs, runs the function by name and reads the result global. The last three pass one
// builtin's RET straight into the next, with no copy in a global between. item07 and name03 are
// there as targets for setindexedglobal.
const char* kStringProgram = R"(
.global string a
.global string b
.global float n1
.global float n2
.global float rf
.global string rs
.global vector rv
.global float item07
.global string name03 save
.func substring_of
    CALL substring, a, n1, n2
    STORE_S RET, rs
.end
.func strprefix_of
    CALL strprefix, a, b
    STORE_F RET, rf
.end
.func strcat_of
    CALL strcat, a, b, b, b
    STORE_S RET, rs
.end
.func verticaltext_of
    CALL verticaltext, a
    STORE_S RET, rs
.end
.func stof_of
    CALL stof, a
    STORE_F RET, rf
.end
.func stov_of
    CALL stov, a
    STORE_V RET, rv
.end
.func strlen_of
    CALL strlen, a
    STORE_F RET, rf
.end
.func sscanf_of
    CALL sscanf, a, b
    STORE_V RET, rv
.end
.func checkextension_of
    CALL checkextension, a
    STORE_F RET, rf
.end
.func setindexed_of
    CALL setindexedglobal, a, n1, b
    STORE_F RET, rf
.end
.func strzone_of
    CALL strzone, a
    STORE_S RET, rs
.end
.func strunzone_of
    CALL strunzone, rs
.end
.func floattext_of
    CALL floattext, n1
.end
.func cvar_string_of
    CALL cvar_string, a
    STORE_S RET, rs
.end
.func randomvec_of
    CALL randomvec
    STORE_V RET, rv
.end
.func entitycount_of
    CALL entitycount, n1
    STORE_F RET, rf
.end
.func setmenuslot_of
    CALL setmenuslot, a, b, n1
.end
.func substring_of_floattext
    CALL floattext, n1
    CALL substring, RET, n2, #3
    STORE_S RET, rs
.end
.func verticaltext_of_floattext
    CALL floattext, n1
    CALL verticaltext, RET
    STORE_S RET, rs
.end
.func strcat_of_strcat
    CALL strcat, a, b
    CALL strcat, RET, b
    STORE_S RET, rs
.end
)";

class BuiltinsStrings : public BuiltinsTest {
protected:
    // The base set-up has to come first; the program is then loaded afresh for each test, so
    // globals set by one test do not reach the next.
    void SetUp() override
    {
        BuiltinsTest::SetUp();
        LoadBody(kStringProgram);
    }
    // Puts the text in the fixture's own list first, so the pointer handed on is not to the
    // caller's temporary. The global then holds the string value of a new zone string. Long texts
    // pass whole: the strlen case reads 300 characters back through here.
    void SetS(const char* global, const std::string& text)
    {
        texts_.push_back(text);
        SetI(global, PR_NewZoneString(texts_.back().c_str()));
    }
    // Start and count go in as floats, as a program would pass them, so negative and huge values
    // reach the builtin unchanged.
    std::string Substring(const std::string& text, float start, float count)
    {
        SetS("a", text);
        SetF("n1", start);
        SetF("n2", count);
        Run("substring_of");
        return Str("rs");
    }
    std::vector<std::string> texts_;
};

TEST_F(BuiltinsStrings, SubstringTable)
{
    // A negative start counts as 0 and leaves the count alone, so -3,2 gives "ab". A start past
    // the end is pulled back to the last character, so 10,2 gives "f", but a start of 6, equal to
    // the length, gives nothing. The count of 1e30 does not fit an int, so it must be limited
    // before it is converted.
    struct Case {
        float start, count;
        const char* result;
    } cases[] = {{10, 2, "f"}, {-3, 2, "ab"}, {4, 2, "ef"}, {0, -1, ""}, {6, 3, ""}, {2, 1e6f, "cdef"}, {1, 1e30f, "bcdef"}};
    for (const Case& c : cases) EXPECT_EQ(Substring("abcdef", c.start, c.count), c.result) << c.start << "," << c.count;
    // The result is cut at 127 characters, however large the count.
    EXPECT_EQ(Substring(std::string(300, 'x'), 0, 1e6f).size(), 127u);
    // An empty text has no last character to be pulled back to, so a start past its end must still
    // give an empty result.
    EXPECT_EQ(Substring("", 5, 5), "");
}

// A text builtin's result is often the next one's argument: the buffer it reads is the one it
// writes.
TEST_F(BuiltinsStrings, TextBuiltinsTakeTheirOwnBuffers)
{
    // floattext makes "1234.5"; three characters from index 2 are "34.". Source and result share
    // the buffer here, so a builtin that clears or ends its result before reading would lose the
    // text.
    SetF("n1", 1234.5f);
    SetF("n2", 2);
    Run("substring_of_floattext");
    EXPECT_EQ(Str("rs"), "34.");
    // The inner call makes "abcde" and the outer one adds "de" to it. The first argument must
    // survive the start of the second call.
    SetS("a", "abc");
    SetS("b", "de");
    Run("strcat_of_strcat");
    EXPECT_EQ(Str("rs"), "abcdede");
    // Each character of "12.5" becomes two, so writing in place from the front would overwrite
    // characters not yet read.
    SetF("n1", 12.5f);
    Run("verticaltext_of_floattext");
    EXPECT_EQ(Str("rs"), "1\n2\n.\n5\n");
}

TEST_F(BuiltinsStrings, PrefixCatVerticalAndLengthTable)
{
    // Blanks and tabs at the start of the text are skipped before comparing. A text shorter than
    // the prefix fails, and an empty prefix matches.
    struct Prefix {
        const char* text;
        const char* prefix;
        float result;
    } prefixes[] = {{"  hello", "he", 1}, {"\t he", "he", 1}, {"hello", "lo", 0}, {"he", "hello", 0}, {"x", "", 1}};
    for (const Prefix& p : prefixes) {
        SetS("a", p.text);
        SetS("b", p.prefix);
        Run("strprefix_of");
        EXPECT_EQ(F("rf"), p.result) << p.text << "|" << p.prefix;
    }
    // The program passes b three times, so this also shows that strcat joins more than two
    // arguments.
    SetS("a", "ab");
    SetS("b", "cd");
    Run("strcat_of");
    EXPECT_EQ(Str("rs"), "abcdcdcd");
    // The whole would be 100 + 3 * 20 = 160 characters. The cut at 127 leaves 27 of the b's, one
    // full copy and 7 of the next.
    SetS("a", std::string(100, 'a'));
    SetS("b", std::string(20, 'b'));
    Run("strcat_of");
    EXPECT_EQ(Str("rs"), std::string(100, 'a') + std::string(27, 'b'));

    SetS("a", "abc");
    Run("verticaltext_of");
    EXPECT_EQ(Str("rs"), "a\nb\nc\n");
    // 100 characters would need 200. The result stops at 126, which is 63 whole pairs, and not at
    // 127, where a character would stand without its newline.
    SetS("a", std::string(100, 'v'));
    Run("verticaltext_of");
    EXPECT_EQ(Str("rs").size(), 126u);

    // strlen measures the argument itself, so the 127 limit on formed texts does not apply.
    SetS("a", std::string(300, 'q'));
    Run("strlen_of");
    EXPECT_EQ(F("rf"), 300);
}

TEST_F(BuiltinsStrings, NumbersFromText)
{
    // Leading blanks and exponents are accepted and text that is no number gives 0. Hexadecimal is
    // not read: "0x10" stops after its first 0.
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"12.5", 12.5f}, {"-3", -3}, {"  7e2", 700}, {"abc", 0}, {"0x10", 0}};
    for (const Case& c : cases) {
        SetS("a", c.text);
        Run("stof_of");
        EXPECT_FLOAT_EQ(F("rf"), c.value) << c.text;
    }
    // The quotes around a vector are optional, runs of blanks count as one gap, and components the
    // text lacks are 0.
    struct VCase {
        const char* text;
        std::array<float, 3> v;
    } vcases[] = {{"'1 2 3'", {1, 2, 3}}, {"4 -5.5", {4, -5.5f, 0}}, {"", {0, 0, 0}}, {"' 8  9 10'", {8, 9, 10}}};
    for (const VCase& c : vcases) {
        SetS("a", c.text);
        Run("stov_of");
        EXPECT_EQ(Vec("rv"), c.v) << c.text;
    }
}

TEST_F(BuiltinsStrings, ScannerReadsOnlyFloats)
{
    // The three results go into one vector, so conversions that would store anything but a float
    // are refused and a fourth float is dropped. "%*f" reads a number without using a component,
    // which is why "1 2 3 4" gives 1, 3, 4. Widths split "12345" into 12 and 345. A refused
    // conversion ends the scan but keeps what was read before it, as in the "9 abc" case.
    struct Case {
        const char* text;
        const char* format;
        std::array<float, 3> v;
    } cases[] = {
        {"1 2.5 3", "%f %f %f", {1, 2.5f, 3}},
        {"x=4,y=5", "x=%f,y=%g", {4, 5, 0}},
        {"1 2 3 4", "%f %*f %f %f", {1, 3, 4}},
        {"12345", "%2f%3f", {12, 345, 0}},
        {"50% 7", "%f%% %e", {50, 7, 0}},
        {"1 2 3", "%s %d %n", {0, 0, 0}},
        {"1 2 3", "%s%s%s%n", {0, 0, 0}},
        {"1 2 3 4 5", "%f %f %f %f %f", {1, 2, 3}},
        {"9 abc", "%f %[a-z] %f", {9, 0, 0}},
        {"1 2", "%lf %f", {0, 0, 0}},
        {"abc", "%f", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SetS("a", c.text);
        SetS("b", c.format);
        Run("sscanf_of");
        EXPECT_EQ(Vec("rv"), c.v) << c.text << " with " << c.format;
    }
}

TEST_F(BuiltinsStrings, ExtensionNames)
{
    // Part of a name is enough: "VB_" and even the empty text are found. One letter too many, or
    // two names in one text, is not.
    struct Case {
        const char* name;
        float found;
    } cases[] = {{"ulv_sun", 1}, {"VB_", 1}, {"", 1}, {"EX_ENT", 1}, {"NOPE", 0}, {"XYZ", 0},
                 {"ULV_ENGINEVERSION", 1}, {"ULV_ENGINEVERSIONS", 0}, {"VB_DLIGHTS VB_RAIN", 0}};
    for (const Case& c : cases) {
        SetS("a", c.name);
        Run("checkextension_of");
        EXPECT_EQ(F("rf"), c.found) << c.name;
    }
    // With single spaces between names and none at the ends, the spaces number one less than the
    // names. The checks below also pin the first and last name whole, including the space that
    // sets each apart.
    std::string list = pr_extension_list;
    EXPECT_EQ(std::count(list.begin(), list.end(), ' '), PR_EXTENSION_COUNT - 1);
    EXPECT_EQ(list.find("  "), std::string::npos);
    EXPECT_EQ(list.substr(0, 11), "VB_DLIGHTS ");
    EXPECT_EQ(list.substr(list.size() - 18), " ULV_ENGINEVERSION");
}

TEST_F(BuiltinsStrings, IndexedGlobals)
{
    // The index 7.9 is cut to 7 and written with two digits, so "item" becomes item07. That global
    // is a float, so the text "5" is stored as the number 5.
    SetS("a", "item");
    SetS("b", "5");
    SetF("n1", 7.9f);
    Run("setindexed_of");
    EXPECT_EQ(F("rf"), 1);
    EXPECT_EQ(F("item07"), 5);
    // There is no item08 in the program; the builtin reports 0 and does not stop the program.
    SetF("n1", 8);
    Run("setindexed_of");
    EXPECT_EQ(F("rf"), 0);

    // A string global written every frame keeps one block.
    SetS("a", "name");
    SetF("n1", 3);
    SetS("b", "first");
    Run("setindexed_of");
    EXPECT_EQ(Str("name03"), "first");
    // Both marks are taken after the first write, which may make the block. The 2000 writes that
    // follow must move neither.
    int hunk = Hunk_GetLowMark();
    string_t kept = I("name03");
    for (int i = 0; i < 2000; i++) {
        // SetS would make a new zone string on each pass, so the loop uses engine strings.
        // "odd\\nline" holds a backslash and an n, and the stored copy must have a real newline in
        // their place.
        SetI("b", PR_SetEngineString(i % 2 ? "odd\\nline" : "even"));
        Run("setindexed_of");
    }
    EXPECT_EQ(Str("name03"), "odd\nline");
    EXPECT_EQ(I("name03"), kept);
    EXPECT_EQ(Hunk_GetLowMark(), hunk);
    // The block was made for a short text; a longer one must still arrive whole.
    SetS("b", std::string(500, 'L'));
    Run("setindexed_of");
    EXPECT_EQ(Str("name03"), std::string(500, 'L'));
}

TEST_F(BuiltinsStrings, ZoneStringsOutliveTemporaryTextsAndAreFreedOnce)
{
    SetS("a", "kept text");
    Run("strzone_of");
    string_t zone = I("rs");
    // floattext forms a new text in the temporary buffer. Had strzone returned that buffer, rs
    // would now read as a number.
    SetF("n1", 123);
    Run("floattext_of");
    EXPECT_EQ(Str("rs"), "kept text");
    Run("strunzone_of");
    // strunzone clears its own parameter slot. The program's rs keeps the old value, which is how
    // a program can come to free it twice.
    EXPECT_EQ(pr_globals[OFS_PARM0].i, 0);
    EXPECT_EQ(PR_StringRegion(zone, nullptr), nullptr);

    // A second free, or a free of the program's own text, is ignored.
    DeveloperScope dev;
    ConsoleCapture console;
    SetI("rs", zone);
    Run("strunzone_of");
    // A small value such as 5 is an offset into the program's own strings, not a zone block.
    SetI("rs", 5);
    Run("strunzone_of");
    EXPECT_EQ(I("rs"), 5);
    EXPECT_NE(console.text().find("is not a zone string"), std::string::npos);
    Z_CheckHeap();
}

TEST_F(BuiltinsStrings, ZoneStringsMadeAndFreedAllLevelLongKeepWorking)
{
    SetS("a", "kept text");
    Run("strzone_of");
    const string_t kept = I("rs");
    // Far more text than the string values of one level span, made and freed a piece at a time.
    static const std::string big(256 * 1024, 'x');
    // 5000 rounds of 256 KiB come to about 1.3 billion bytes, so the range of string values has to
    // be used again. The big text is static, so its pointer stays good for as long as the program
    // may read it.
    SetI("a", PR_SetEngineString(big.c_str()));
    for (int i = 0; i < 5000; i++) {
        ASSERT_EQ(ErrorOf([this] {
                      Run("strzone_of");
                      Run("strunzone_of");
                  }),
                  "")
            << i;
    }
    SetS("a", "new text");
    Run("strzone_of");
    // The string made before the loop is still live, so its value must not have been given out
    // again.
    EXPECT_NE(I("rs"), kept);
    EXPECT_EQ(Str("rs"), "new text");
    EXPECT_EQ(PR_GetString(kept), std::string("kept text"));
    Z_CheckHeap();
}

TEST_F(BuiltinsStrings, ZoneStringsGoAtTheNextProgram)
{
    SetS("a", "level text");
    Run("strzone_of");
    string_t zone = I("rs");
    ASSERT_NE(PR_StringRegion(zone, nullptr), nullptr);
    // Loading a program lets go of the zone strings of the one before. The old value is then put
    // into the new program's rs, as stale data would be.
    LoadBody(kStringProgram);
    SetI("rs", zone);
    DeveloperScope dev;
    ConsoleCapture console;
    Run("strunzone_of");  // the old value names nothing any more
    EXPECT_TRUE(console.contains("is not a zone string"));
    Z_CheckHeap();
}

TEST_F(BuiltinsStrings, CvarStringIsCutAt127)
{
    // The record is static because the cvar list keeps hold of it after the test ends. The lookup
    // stops a second registration when the test is repeated in one process.
    static Cvar long_text = {"test_long_text", const_cast<char*>(""), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
    if (!Cvar_Lookup("test_long_text")) Cvar_RegisterVariable(&long_text);
    Cvar_Set("test_long_text", std::string(300, 'c').c_str());
    SetS("a", "test_long_text");
    Run("cvar_string_of");
    EXPECT_EQ(Str("rs"), std::string(127, 'c'));
    SetS("a", "absent_variable");
    Run("cvar_string_of");
    EXPECT_EQ(Str("rs"), "");
}

TEST_F(BuiltinsStrings, RandomVectorsStayInTheCube)
{
    // A fixed seed makes the 300 draws the same on each run.
    Platform_SeedRandom(99);
    for (int i = 0; i < 300; i++) {
        Run("randomvec_of");
        for (float c : Vec("rv")) {
            EXPECT_GE(c, -1);
            EXPECT_LE(c, 1);
        }
    }
}

TEST_F(BuiltinsStrings, EntityCountKinds)
{
    // Cutting the count to 1 leaves just the world, so the totals below depend on these four
    // allocations alone.
    server_level.num_edicts = 1;
    Edict* solid = ED_Alloc();
    solid->v->solid = 2;
    Edict* modelled = ED_Alloc();
    modelled->v->model = PR_SetEngineString("progs/x.mdl");
    Edict* stepper = ED_Alloc();
    stepper->v->movetype = 4;
    Edict* gone = ED_Alloc();
    ED_Free(gone);
    // Kind 0 counts slots: the world, three live edicts and the freed one make 5. Kind 1 leaves
    // out the freed one, giving 4. Kinds 2, 3 and 4 pick by solid, by model and by movetype, one
    // edict each. Kinds outside 0 to 4 give 1.
    struct Case {
        float kind, count;
    } cases[] = {{0, 5}, {1, 4}, {2, 1}, {3, 1}, {4, 1}, {9, 1}, {-2, 1}};
    for (const Case& c : cases) {
        SetF("n1", c.kind);
        Run("entitycount_of");
        EXPECT_EQ(F("rf"), c.count) << c.kind;
    }
}

TEST_F(BuiltinsStrings, MenuSlotOutsideOneToNineIsTheTitle)
{
    // The scripted menu's own variables, as the client registers them: records of the test's
    // own under those names would outlive it and stand in for the menu's in later tests.
    if (!Cvar_Lookup("menu_0")) MenuScript_Init();
    SetS("a", "Title");
    SetS("b", "echo title");
    // 12 is outside 1 to 9, so the label goes to menu_0 and the command to xmenu_0.
    SetF("n1", 12);
    Run("setmenuslot_of");
    EXPECT_STREQ(Cvar_GetString("menu_0"), "Title");
    EXPECT_STREQ(Cvar_GetString("xmenu_0"), "echo title");
    SetS("a", "Third");
    SetS("b", "map e1m3");
    // The fraction is dropped, not rounded, so 3.7 is slot 3.
    SetF("n1", 3.7f);
    Run("setmenuslot_of");
    EXPECT_STREQ(Cvar_GetString("menu_3"), "Third");
    EXPECT_STREQ(Cvar_GetString("xmenu_3"), "map e1m3");
}

}  // namespace
