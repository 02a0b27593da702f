#include "tests/core/cmd_harness.h"

#include "client/menu/menu_script.h"
#include "platform/textnum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<std::string> announcements;
void Listen(const char* text) { announcements.push_back(text); }

std::vector<std::string> recorded;
void Record_f() { recorded.push_back(std::string(Cmd_Argument(1)) + "=" + Cmd_Argument(2)); }

class Cvars : public CoreHarness {
protected:
    void SetUp() override
    {
        CoreHarness::SetUp();
        announcements.clear();
        recorded.clear();
        Cvar_SetAnnouncer(Listen);
    }

    float Value(const char* name)
    {
        ::Cvar* var = Cvar_Lookup(name);
        return var ? var->value : NAN;
    }

    // What Cvar_SaveArchived writes.
    std::string Saved()
    {
        FILE* file = tmpfile();
        Cvar_SaveArchived(file);
        std::string text(static_cast<size_t>(ftell(file)), '\0');
        rewind(file);
        size_t read = fread(text.data(), 1, text.size(), file);
        fclose(file);
        text.resize(read);
        return text;
    }
};
using CvarScript = Cvars;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Variables, set and cvarlist

TEST_F(Cvars, SetShowAndList)
{
    Run("set foo bar\n");
    EXPECT_EQ(Run("foo\n"), "\"foo\" is \"bar\"\n");
    Run("foo baz qux\n");
    EXPECT_EQ(Text("foo"), "baz");

    std::string listing = Run("cvarlist\n");
    EXPECT_EQ(listing.substr(0, listing.find('\n') + 1), "  U foo \"baz\"\n");
    EXPECT_NE(listing.find(" S  fraglimit \"0\"\n"), std::string::npos);
    EXPECT_NE(listing.find("\n6 cvars\n"), std::string::npos);

    EXPECT_EQ(Run("set foo\n"), "usage: set <variable> <value> [u / s]\n");
    EXPECT_EQ(Run("set x 1 q\n"), "flags can only be 'a' or 's'\n");
    EXPECT_EQ(Cvar_Lookup("x"), nullptr);
}

TEST_F(Cvars, ServerVariableIsAnnouncedOnlyWhenItChanges)
{
    Run("fraglimit 10\n");
    EXPECT_TRUE(announcements.empty());  // no server running

    server_level.active = 1;
    Run("fraglimit 5\nfraglimit 5\nset fraglimit 20\n");
    EXPECT_EQ(announcements, std::vector<std::string>{"\"fraglimit\" changed to \"5\"\n"});
    EXPECT_EQ(Text("fraglimit"), "20");
}

TEST_F(Cvars, DeathmatchAndCoopExcludeEachOther)
{
    struct Case {
        const char* lines;
        const char* deathmatch;
        const char* coop;
    };
    const Case cases[] = {
        {"coop 1\ndeathmatch 1\n", "1", "0"},
        {"deathmatch 1\ncoop 1\n", "0", "1"},
        {"coop 1\ndeathmatch 0\n", "0", "1"},
        {"coop 1\nset deathmatch 1\n", "1", "1"},  // set has no side effects
    };
    for (const Case& c : cases) {
        Cvar_Set("deathmatch", "0");
        Cvar_Set("coop", "0");
        Run(c.lines);
        EXPECT_EQ(Text("deathmatch"), c.deathmatch) << c.lines;
        EXPECT_EQ(Text("coop"), c.coop) << c.lines;
    }
}

TEST_F(Cvars, TwoNumberReadersForTwoPaths)
{
    // set reads the text like the runtime's conversion (no hexadecimal, exponents read);
    // Cvar_Set uses the engine's own parser (hexadecimal read, no exponent).
    Run("set h 0x10\nset e 1e3\n");
    EXPECT_EQ(Value("h"), 0.0f);
    EXPECT_EQ(Value("e"), 1000.0f);
    // The same text again changes nothing, so the value read by set stays.
    Cvar_Set("h", "0x10");
    EXPECT_EQ(Value("h"), 0.0f);
    Cvar_Set("h", "0x11");
    EXPECT_EQ(Value("h"), 17.0f);
    Cvar_Set("e", "2e3");
    EXPECT_EQ(Value("e"), 2.0f);
    EXPECT_EQ(Cvar_GetValue("h"), 17.0f);
    EXPECT_EQ(Cvar_GetValue("nosuch"), 0.0f);
    EXPECT_STREQ(Cvar_GetString("nosuch"), "");
}

TEST_F(Cvars, InfoSafeTextsForServerVariables)
{
    EXPECT_EQ(Run("set x \"a;b\" s\n"), "invalid info cvar value\n");
    EXPECT_EQ(Run("x\n"), "Unknown command \"x\"\n");
    EXPECT_EQ(Run("set x \"a;b\" a\n"), "");
    EXPECT_EQ(Text("x"), "a;b");
    // Once archived, a plain set refuses an unsafe text.
    EXPECT_EQ(Run("set x \"c;d\"\n"), "invalid info cvar value\n");
    EXPECT_EQ(Text("x"), "a;b");
    EXPECT_EQ(Cvar_IsInfoSafe("a\\b"), 0);
    EXPECT_EQ(Cvar_IsInfoSafe("plain text"), 1);
}

TEST_F(Cvars, RegistrationRefusesDuplicatesAndCommandNames)
{
    static ::Cvar again = {"fraglimit", const_cast<char*>("99"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
    static ::Cvar clash = {"echo", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
    capture_.clear();
    Cvar_RegisterVariable(&again);
    Cvar_RegisterVariable(&clash);
    EXPECT_EQ(capture_.text(),
              "Can't register variable fraglimit, allready defined\nCvar_RegisterVariable: echo is a command\n");
    EXPECT_EQ(Text("fraglimit"), "0");
    Cvar_Set("nosuch", "1");
    EXPECT_TRUE(capture_.contains("Cvar_Set: variable nosuch not found\n"));
}

TEST_F(Cvars, SetFloatKeepsTheWholeNumber)
{
    Cvar_SetFloat("fraglimit", 3.4e38f);
    char expected[64];
    snprintf(expected, sizeof(expected), "%f", static_cast<double>(3.4e38f));
    EXPECT_EQ(Text("fraglimit"), expected);
    EXPECT_EQ(Text("fraglimit").size(), 46u);
}

TEST_F(Cvars, ConfigLinesReadBackAsWritten)
{
    Run("set v 1\nset v 2 a\n");
    EXPECT_EQ(Saved(), "v \"2\"\nset v \"2\"\n");

    // Texts that would break out of their quotes (a quote typed inside a word, or queued by a
    // server) and names that would split are left out with a warning.
    Cmd_AddCommand("probe", Record_f);
    Cvar_Assign("q", "a\";probe one \"", CVAR_MASK_ARCHIVE);
    Cvar_Assign("n", "x\ny", CVAR_MASK_USER);
    Cvar_Assign("s;probe two", "1", CVAR_MASK_USER);
    capture_.clear();
    std::string saved = Saved();
    EXPECT_EQ(saved, "v \"2\"\nset v \"2\"\n");
    EXPECT_EQ(capture_.text(), "config.cfg: skipped s;probe two (text holds a quote or line break)\n"
                               "config.cfg: skipped n (text holds a quote or line break)\n"
                               "config.cfg: skipped q (text holds a quote or line break)\n");
    Run(saved);
    EXPECT_TRUE(recorded.empty());

    // An archived variable named like a command, in any case (the executor ignores case), would
    // run it when config.cfg is read back.
    Run("set probe three a\nset PROBE four a\nset \"probe:\" five a\nset \"probe(x\" six a\n");
    capture_.clear();
    saved = Saved();
    EXPECT_EQ(saved, "v \"2\"\nset v \"2\"\n");
    EXPECT_NE(capture_.text().find("config.cfg: skipped probe (name is a command)\n"), std::string::npos)
        << capture_.text();
    EXPECT_NE(capture_.text().find("config.cfg: skipped PROBE (name is a command)\n"), std::string::npos)
        << capture_.text();
    // A character that is a word of its own ends the name's word: "probe:" reads back as probe.
    EXPECT_NE(capture_.text().find("config.cfg: skipped probe: (text holds a quote or line break)\n"),
              std::string::npos)
        << capture_.text();
    Run(saved);
    EXPECT_TRUE(recorded.empty());
}

// config.cfg runs through the command buffer, whose lines have a length limit: the longest line
// of each form reads back, one character more is left out with a warning.
TEST_F(Cvars, ValuesTooLongToReadBackAreNotSaved)
{
    const struct {
        int mask;
        const char* line;  // the line it is saved as, its value empty
    } cases[] = {{CVAR_MASK_ARCHIVE, "set v \"\" a"}, {CVAR_MASK_USER, "set v \"\""}};
    for (const auto& c : cases) {
        const size_t fits = CMD_MAX_LINE - strlen(c.line);
        for (size_t length : {fits, fits + 1}) {
            SCOPED_TRACE(std::string(c.line) + " " + std::to_string(length));
            const std::string value(length, 'x');
            Cvar_Assign("v", value.c_str(), c.mask);
            capture_.clear();
            const std::string saved = Saved();
            if (length == fits) {
                EXPECT_EQ(capture_.text(), "");
                TearDown();
                SetUp();
                EXPECT_EQ(Run(saved), "");
                ASSERT_NE(Cvar_Lookup("v"), nullptr);
                EXPECT_EQ(std::string(Cvar_Lookup("v")->string), value);
            } else {
                EXPECT_EQ(saved, "");
                EXPECT_EQ(capture_.text(), "config.cfg: skipped v (value too long to read back)\n");
            }
            TearDown();
            SetUp();
        }
    }
}

// What config.cfg holds is read back at the next start, where only the registered variables
// exist before it runs: every archived value comes back, archived, and the file written then
// holds the same lines (the list is rebuilt in the file's order, so the order may differ).
TEST_F(Cvars, ArchivedVariablesComeBackAfterARestart)
{
    static Cvar kept = Cvar_Declare("kept", "1", CVAR_MASK_ARCHIVE);
    Cvar_RegisterVariable(&kept);
    Run("kept 2\nset made 5 a\nset spaced \" a;b $c\\d // e \" a\nset empty \"\" a\nset fraglimit 20 a\n"
        "set both 1\nset both 1 a\n");
    const std::string saved = Saved();
    EXPECT_NE(saved.find("kept \"2\"\n"), std::string::npos) << saved;  // declared archived: the bare line

    TearDown();
    SetUp();
    Cvar_RegisterVariable(&kept);
    EXPECT_EQ(Run(saved), "Unknown command \"both\"\n");  // its set line makes it again
    const struct {
        const char* name;
        const char* text;
        bool archived;
    } expected[] = {{"kept", "2", true},  {"made", "5", true},      {"spaced", " a;b $c\\d // e ", true},
                    {"empty", "", true}, {"fraglimit", "20", true}, {"both", "1", false}};
    for (const auto& e : expected) {
        ::Cvar* var = Cvar_Lookup(e.name);
        ASSERT_NE(var, nullptr) << e.name;
        EXPECT_EQ(std::string(var->string), e.text) << e.name;
        EXPECT_EQ(var->archive != 0, e.archived) << e.name;
    }
    EXPECT_EQ(Value("made"), 5.0f);

    auto lines = [](std::string text) {
        std::vector<std::string> list;
        for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
            list.push_back(text.substr(0, end));
        std::sort(list.begin(), list.end());
        return list;
    };
    std::vector<std::string> first = lines(saved);
    first.erase(std::find(first.begin(), first.end(), "both \"1\""));
    EXPECT_EQ(lines(Saved()), first);
}

// ---------------------------------------------------------------------------------------------
// The scripting commands

TEST_F(CvarScript, NumberCommands)
{
    struct Case {
        const char* start;
        const char* command;
        const char* result;
    };
    const Case cases[] = {
        {"2.7", "inc n", "3"},
        {"-0.5", "dec n", "-1"},
        {"0", "dec n", "0"},
        {"3.9", "mov n n", "3"},
        {"1.5", "add n 2", "3.500000"},
        {"3.5", "mul n n", "12.250000"},
        {"9000", "bound n", "8192.000000"},
        {"5", "bound n 10 20", "10.000000"},
        {"25", "bound n 10 20", "20.000000"},
        {"5", "accum n 1", "7"},
        {"7", "reset n 1", "5"},
        {"5", "reset n 1", "5"},
        {"5", "accum n -1", "-2147483643"},
        {"1", "accum n 33", "3"},
        {"1e30", "inc n", "2147483647"},
        {"-1e30", "mov n n", "-2147483648"},
        // Past the float range a result is held at its end, a text that reads back as its value.
        {"3e38", "add n n", "340282346638528859811704183484516925440.000000"},
        {"-1e38", "mul n 1e10", "-340282346638528859811704183484516925440.000000"},
        {"5", "bound n 1e39", "340282346638528859811704183484516925440.000000"},
    };
    for (const Case& c : cases) {
        Run(std::string("set n ") + c.start + "\nset temp2 none\n");
        std::string printed = Run(std::string(c.command) + "\n");
        EXPECT_EQ(printed, "") << c.command;
        EXPECT_EQ(Text("n"), c.result) << c.start << " " << c.command;
        EXPECT_EQ(Text("temp2"), c.result) << c.command;
        EXPECT_EQ(Value("n"), Platform_TextToFloat(c.result)) << c.command;
    }
    // An overflowed value (a text of more digits than a float holds) times 0 is no number:
    // nothing changes. The same value counted on by toggle stays a number.
    const std::string huge = "1" + std::string(60, '0');
    Run("set temp2 same\nset n 0\nn " + huge + "\n");
    EXPECT_EQ(Run("mul n 0\n"), "mul: result is not a number, 'n' unchanged\n");
    EXPECT_EQ(Text("n"), huge);
    EXPECT_EQ(Text("temp2"), "same");
    Run("toggle n " + huge + "\n");
    EXPECT_EQ(Text("n"), "340282346638528859811704183484516925440.000000");
    EXPECT_EQ(Value("n"), std::numeric_limits<float>::max());
    // The operand of add is a variable's value when one is named, else the number.
    Run("set n 1\nset two 2\nadd n two\n");
    EXPECT_EQ(Text("n"), "3.000000");
}

TEST_F(CvarScript, MissingTargetsAndWrongCountsChangeNothing)
{
    struct Case {
        const char* line;
        const char* printed;
    };
    const Case cases[] = {
        {"inc nosuch", "'nosuch' not found\n"},
        {"dec nosuch", "'nosuch' not found\n"},
        {"inc", "usage: inc <variable>\n"},
        {"mov x", "usage: mov <dst> <src>\n"},
        {"mov nosuch temp2", "'nosuch' or not found\n"},
        {"mov temp2 nosuch", "'nosuch' or not found\n"},
        {"add nosuch 1", "'nosuch' or not found\n"},
        {"accum nosuch 1", "'nosuch' or not found\n"},
        {"reset x", "usage: reset <dst> <bit>\n"},
        {"bound", "usage: bound <cvar> <min> <max>\n       bound <cvar> <min>\n       bound <cvar>\n"
                  " Default <max> is 8192, default <min> is 0\n"},
        {"mul a", "usage: mul <dst> <src>\n       mul <dst> <value>\n will be <dst> = <dst> * <src> \n"},
        {"showvar a", "usage: showvar <cvar dst> <cvar from>\n"},
        {"concat a", "usage: concat <cvar dst> <cvar value>\n       concat <cvar dst> <string literal>\n"},
        {"combobox a", "usage: combobox <cvar dst> <cvar string> <cvar index>\n"},
        {"toggletext", "usage: toggletext <cvar>\n"},
        {"toggle", "toggle <cvar> : toggle cvar\n"},
        {"link", "usage: link <cvar org> <cvar reflex>\n       link <cvar to actualize>\n'' or not found\n"},
        {"bindefault", "usage: bindefault <default builtin profile>\n\tknow bindprofiles: menu, ulv\n"},
        {"bindefault zz", "unknow 'zz' bindefault\n"},
        {"slider", "usage: slider <cvar dst> <cvar value> <max>\n       slider <cvar dst> <cvar value>\n"
                   "       slider <cvar dst>\n max default is 10, <cvar value> default is <cvar dst>\n"},
    };
    Run("set temp2 same\n");
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string(c.line) + "\n"), c.printed) << c.line;
        EXPECT_EQ(Cvar_Lookup("nosuch"), nullptr) << c.line;
        EXPECT_EQ(Cvar_Lookup("x"), nullptr) << c.line;
        EXPECT_EQ(Text("temp2"), "same") << c.line;
    }
}

TEST_F(CvarScript, ValuesFromSetAndFromCvarSet)
{
    Run("set v 0x10\nset w 0\nmov w v\n");
    EXPECT_EQ(Text("w"), "0");
    Run("v 0x11\nmov w v\n");
    EXPECT_EQ(Text("w"), "17");
}

TEST_F(CvarScript, TextCommands)
{
    Run("set d abc\nconcat d def\n");
    EXPECT_EQ(Text("d"), "abcdef");
    Run("set e XY\nconcat d e\n");
    EXPECT_EQ(Text("d"), "abcdefXY");

    struct Combo {
        const char* index;
        const char* item;
    };
    const Combo combos[] = {{"0", "low"}, {"1", "medium"}, {"2", "very high"}, {"3", ""}, {"-1", ""}, {"1.5", ""}};
    Run("set o x\nset l \"low!medium!very_high\"\n");
    for (const Combo& c : combos) {
        Run(std::string("set i ") + c.index + "\ncombobox o l i\n");
        EXPECT_EQ(Text("o"), c.item) << c.index;
    }
    Run("combobox o \"a!b_c\" 1\n");
    EXPECT_EQ(Text("o"), "b c");

    Run("set sensitivity 3\nshowvar d sensitivity\n");
    EXPECT_EQ(Text("d"), "sensitivity 3");

    Run("set t abc\ntoggletext t\n");
    EXPECT_EQ(Text("t"), "\xe1\xe2\xe3");
    Run("toggletext t\n");
    EXPECT_EQ(Text("t"), "abc");
    Run("set t 1abc\ntoggletext t\n");
    EXPECT_EQ(Text("t"), "1abc");
}

TEST_F(CvarScript, LinkAndToggle)
{
    Run("set a 1\nset b 2\nlink a b\nset a 7\n");
    EXPECT_EQ(Text("b"), "2");
    Run("link a\n");
    EXPECT_EQ(Text("b"), "7");

    struct Case {
        const char* start;
        const char* command;
        const char* result;
    };
    const Case cases[] = {
        {"0", "toggle x", "1"},   {"5", "toggle x", "0"},          {"2", "toggle x 2", "0.000000"},
        {"1", "toggle x 2", "2.000000"}, {"1", "toggle x m", "0.000000"},  // m holds 1
    };
    Run("set m 1\n");
    for (const Case& c : cases) {
        Run(std::string("set x ") + c.start + "\n" + c.command + "\n");
        EXPECT_EQ(Text("x"), c.result) << c.start << " " << c.command;
    }
}

TEST_F(CvarScript, SliderPlacesTheKnob)
{
    struct Case {
        const char* value;
        const char* max;
        int knob;
    };
    const Case cases[] = {
        {"5", "10", 5}, {"30", "10", 9}, {"-4", "10", 0}, {"5", "0", 0}, {"5", "-3", 0}, {"-5", "-10", 5},
        {"9", "", 9},  // max defaults to 10
    };
    for (const Case& c : cases) {
        Run(std::string("set v ") + c.value + "\nset s x\n");
        Run(std::string("slider s v ") + c.max + "\n");
        std::string slider = Text("s");
        ASSERT_EQ(slider.size(), 10u) << c.value << "/" << c.max;
        for (int i = 0; i < 10; i++) {
            int glyph = i == c.knob ? 131 : i == 0 ? 128 : i == 9 ? 130 : 129;
            EXPECT_EQ(static_cast<unsigned char>(slider[i]), glyph) << c.value << "/" << c.max << " at " << i;
        }
    }
    // Positions that are no finite number put the knob at the start.
    EXPECT_EQ(static_cast<unsigned char>(Menu_SliderText(10.0f, INFINITY)[0]), 131);
    EXPECT_EQ(static_cast<unsigned char>(Menu_SliderText(10.0f, NAN)[0]), 131);
    EXPECT_EQ(static_cast<unsigned char>(Menu_SliderText(10.0f, 1e30f)[9]), 131);
    // With two words the target is its own value.
    Run("set s 3\nslider s\n");
    EXPECT_EQ(static_cast<unsigned char>(Text("s")[3]), 131);
}

TEST_F(CvarScript, BindProfilesQueueBindings)
{
    Cmd_AddCommand("bind", Record_f);
    Run("bindefault impulses\n");
    ASSERT_EQ(recorded.size(), 10u);
    EXPECT_EQ(recorded[0], "1=impulse 1");
    EXPECT_EQ(recorded[9], "0=impulse 10");

    recorded.clear();
    Run("set sensitivity 3\nbindefault ulv\n");
    // The menu profile is appended behind the rest of the text.
    EXPECT_EQ(recorded, (std::vector<std::string>{"s=impulse 10", "a=+moveleft", "f=+moveright", "SPACE=+jump",
                                                  "MOUSE1=+forward", "MOUSE2=+back", "`=toggleconsole", "[=menu_up",
                                                  "]=menu_down", "enter=menu_exec"}));
    EXPECT_EQ(Text("sensitivity"), "44");
}

TEST_F(CvarScript, TriggerActsOnlyOnARunningServer)
{
    EXPECT_EQ(Run("trigger\ntrigger door\ntriggerlist\n"), "");
    server_level.active = 1;
    EXPECT_EQ(Run("trigger\n"), "usage: trigger <trig> \n");
    server_level.active = 0;
}

TEST_F(CvarScript, WithoutAServerNoLevelRuns)
{
    // The core on its own: whatever the server's record holds, no level runs.
    server_level.active = 1;
    const CvarServerHooks* saved = Cvar_SetServerHooks(nullptr);
    EXPECT_EQ(Run("trigger\ntriggerlist\nfraglimit 5\n"), "");
    Cvar_SetServerHooks(saved);
    EXPECT_TRUE(announcements.empty());
    EXPECT_EQ(Text("fraglimit"), "5");
    server_level.active = 0;
}

TEST_F(CvarScript, CommentAndDeveloperEcho)
{
    EXPECT_EQ(Run("# a comment line\neval anything\ndecho quiet\n"), "");
    DeveloperScope developer_on;
    EXPECT_EQ(Run("decho shown here\n"), "shown here \n");
}

namespace {

// A declared variable reads, before registration, the number registration gives it; the flag
// masks land on their own fields.
TEST(CvarDeclare, NumberAndFlagsAsRegistrationLeavesThem)
{
    static constexpr Cvar declared = Cvar_Declare("declared_x", "0.022", CVAR_MASK_ARCHIVE | CVAR_MASK_SERVER);
    static_assert(declared.archive == 1 && declared.server == 1 && declared.user == 0);
    for (const char* text : {"0", "80", "0.022", "0.05", "1.0", "-1", "57600", "0.8", "player", "1.2.3", ""})
        EXPECT_EQ(Cvar_Declare("declared_x", text).value, COM_ParseFloat(text)) << text;
    const Cvar user = Cvar_Declare("declared_y", "2", CVAR_MASK_USER);
    EXPECT_EQ(user.archive + user.server + user.user, 1);
    EXPECT_EQ(user.user, 1);
    EXPECT_EQ(Cvar_Declare("declared_z", "1", CVAR_MASK_ARCHIVE, 0.0f).value, 0.0f);
}

}  // namespace
