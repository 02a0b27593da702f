#include "tests/core/cmd_harness.h"

#include "core/message.h"
#include "renderer/gl_screen.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Commands registered by a test record what they saw: argument 0, then the raw arguments text.
std::vector<std::string> recorded;

void Record_f()
{
    const char* rest = Cmd_ArgumentsText();
    recorded.push_back(std::string(Cmd_Argument(0)) + "|" + (rest ? rest : "(null)"));
}

class Cbuf : public CoreHarness {
protected:
    void SetUp() override
    {
        CoreHarness::SetUp();
        recorded.clear();
    }
};
using Cmd = Cbuf;
using CmdAlias = Cbuf;
using CmdExec = Cbuf;
using CmdForward = Cbuf;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The buffer: line cutting, wait, overflow, long lines, alias loops

TEST_F(Cbuf, CutsLinesAtSemicolonsAndNewlinesOutsideQuotes)
{
    struct Case {
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {"echo hi there\n", "hi there \n"},
        {"echo \"a;b\"\n", "a;b \n"},
        {"echo a;echo b\necho c", "a \nb \nc \n"},
        // A newline inside quotes becomes a blank and the quoted text goes on.
        {"echo \"a\nb\"\n", "a b \n"},
        // After a single-quoted part, double quotes no longer count: the ';' splits.
        {"echo 'a' \"b;echo c\"\n", "' a ' b \nc\" \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.printed) << c.text;
}

TEST_F(Cbuf, WaitLeavesTheRestForTheNextFrame)
{
    EXPECT_EQ(Run("echo 1;wait;echo 2\n"), "1 \n");
    EXPECT_EQ(NextFrame(), "2 \n");
    EXPECT_EQ(NextFrame(), "");
}

TEST_F(Cbuf, OverflowDropsTheNewTextAndKeepsTheQueue)
{
    Cbuf_AddText("echo kept\n");
    std::string huge(33000, 'x');
    capture_.clear();
    Cbuf_AddText(huge.c_str());
    EXPECT_EQ(capture_.text(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(NextFrame(), "kept \n");
}

TEST_F(Cbuf, PrependThatDoesNotFitKeepsWhatIsQueued)
{
    // 20,000 bytes queued, then a 15,000-byte prepend: it alone fits, the two together do not.
    std::string queued = "echo kept\n";
    while (queued.size() < 20000) queued += "# filler line\n";
    Cbuf_AddText(queued.c_str());
    std::string front;
    while (front.size() < 15000) front += "echo lost\n";
    capture_.clear();
    Cbuf_PrependText(front.c_str());
    EXPECT_EQ(capture_.text(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(NextFrame(), "kept \n");
}

TEST_F(Cbuf, OverLongLineIsDroppedAndTheNextRuns)
{
    std::string line = "echo " + std::string(2000, 'A') + "\necho next\n";
    std::string printed = Run(line);
    EXPECT_EQ(printed, "Cbuf: line too long, dropped\nnext \n");
}

TEST_F(Cbuf, SelfRecursiveAliasEndsTheFrameWithAnEmptyBuffer)
{
    Run("alias a a\n");
    std::string printed = Run("a\n");
    EXPECT_EQ(printed, "Cbuf_ExecutePending: too many lines in one frame, buffer cleared (alias loop?)\n");
    EXPECT_EQ(NextFrame(), "");
    // A script that waits is not caught by the cap.
    Run("alias b \"echo b;wait;b\"\n");
    EXPECT_EQ(Run("b\n"), "b \n");
    EXPECT_EQ(NextFrame(), "b \n");
}

// ---------------------------------------------------------------------------------------------
// Splitting and the executor

TEST_F(Cmd, SplitKeepsEightyArgumentsAndTheRawRest)
{
    std::string line = "first";
    for (int i = 1; i < 85; i++) line += " w" + std::to_string(i);
    Cmd_SplitLine(line.c_str());
    EXPECT_EQ(Cmd_ArgumentCount(), 80);
    EXPECT_STREQ(Cmd_Argument(79), "w79");
    EXPECT_STREQ(Cmd_Argument(80), "");

    Cmd_SplitLine("bind  k \"+a;+b\" // comment");
    EXPECT_EQ(Cmd_ArgumentCount(), 3);
    EXPECT_STREQ(Cmd_Argument(2), "+a;+b");
    EXPECT_STREQ(Cmd_ArgumentsText(), "k \"+a;+b\" // comment");
    EXPECT_STREQ(Cmd_Argument(5), "");
    EXPECT_EQ(Cmd_CheckParm("K"), 1);
    EXPECT_EQ(Cmd_CheckParm("x"), 0);

    Cmd_SplitLine("one\ntwo");
    EXPECT_EQ(Cmd_ArgumentCount(), 1);
    Cmd_SplitLine("alone");
    EXPECT_EQ(Cmd_ArgumentsText(), nullptr);
    EXPECT_THROW(
        try { Cmd_CheckParm(nullptr); } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "Cmd_CheckParm: NULL");
            throw;
        },
        FatalError);
}

TEST_F(Cmd, CommandsAndAliasesIgnoreCaseVariablesDoNot)
{
    Run("alias hi \"echo hello\"\nset foo 1\n");
    EXPECT_EQ(Run("HI\n"), "hello \n");
    EXPECT_EQ(Run("Echo x\n"), "x \n");
    EXPECT_EQ(Run("foo\n"), "\"foo\" is \"1\"\n");
    EXPECT_EQ(Run("FOO\n"), "Unknown command \"FOO\"\n");
}

TEST_F(Cmd, ClientStringCommandsReachRegisteredCommandsOnly)
{
    Run("alias say_hi \"echo alias ran\"\nset godx 0\n");
    capture_.clear();
    Cmd_ExecuteLine("say_hi", CMD_SOURCE_CLIENT);
    Cmd_ExecuteLine("godx 1", CMD_SOURCE_CLIENT);
    EXPECT_EQ(NextFrame(), "");
    EXPECT_EQ(Text("godx"), "0");
    capture_.clear();
    Cmd_ExecuteLine("echo ok", CMD_SOURCE_CLIENT);
    EXPECT_EQ(capture_.text(), "ok \n");
}

namespace {
std::string nested_seen;
void Outer_f()
{
    Cmd_ExecuteLine("echo inner words", CMD_SOURCE_LOCAL);
    const char* rest = Cmd_ArgumentsText();
    nested_seen = std::string(Cmd_Argument(1)) + "," + std::to_string(Cmd_ArgumentCount()) + "," +
                  (rest ? rest : "(null)") + "," + std::to_string(Cmd_Source);
}
}  // namespace

TEST_F(Cmd, NestedLineLeavesTheOuterArgumentsAndSource)
{
    Cmd_AddCommand("outer", Outer_f);
    capture_.clear();
    Cmd_ExecuteLine("outer mine too", CMD_SOURCE_CLIENT);
    EXPECT_EQ(capture_.text(), "inner words \n");
    EXPECT_EQ(nested_seen, "mine,3,mine too,0");
}

TEST_F(Cmd, RegistrationRules)
{
    Cmd_AddCommand("probe", Record_f);
    Run("set taken 1\n");
    capture_.clear();
    Cmd_AddCommand("probe", Record_f);
    Cmd_AddCommand("taken", Record_f);
    EXPECT_EQ(capture_.text(),
              "Cmd_AddCommand: probe already defined\nCmd_AddCommand: taken already defined as a var\n");
    EXPECT_EQ(Cmd_IsCommand("probe"), 1);
    EXPECT_EQ(Cmd_IsCommand("PROBE"), 0);
    EXPECT_EQ(Run("taken\n"), "\"taken\" is \"1\"\n");

    Host_Initialized = true;
    try {
        Cmd_AddCommand("late", Record_f);
        ADD_FAILURE() << "registration after start-up was accepted";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "Cmd_AddCommand after host_initialized");
    }
}

TEST_F(Cmd, CmdlistWithPrefixHoldsTheScreenStill)
{
    EXPECT_EQ(Run("cmdlist ec\n"), "   echo\n1 commands beginning with \"ec\"\n");
    EXPECT_EQ(SCR_DisabledForLoading, 0);
}

TEST_F(Cmd, ScriptCommandsAreRegisteredInOrder)
{
    // The list is newest first: the scripting commands, then the buffer's own.
    std::string printed = Run("cmdlist\n");
    const char* order[] = {"eval", "bindefault", "cvarlist", "combobox", "slider", "toggletext", "toggle",
                           "triggerlist", "trigger", "reset", "accum", "link", "showvar", "concat", "bound",
                           "mul", "add", "inc", "mov", "dec", "set", "decho", "#", "wait", "cmd", "alias",
                           "echo", "menu", "exec", "stuffcmds", "unaliasall", "unalias", "cmdlist"};
    std::string expected;
    for (const char* name : order) expected += std::string("   ") + name + "\n";
    // Memory start-up registers its own command before these.
    EXPECT_EQ(printed.substr(0, expected.size()), expected);
}

TEST_F(Cmd, CompletionMatchesPrefixesInListOrder)
{
    Run("alias echoall x\nalias echoes y\nset echovar 1\n");
    EXPECT_STREQ(Cmd_FirstMatch("ec"), "echo");
    EXPECT_EQ(Cmd_CountMatches("e"), 3);  // eval, exec, echo
    EXPECT_EQ(Cmd_FirstMatch(""), nullptr);
    EXPECT_EQ(Cmd_CountMatches(""), 0);
    EXPECT_STREQ(Cmd_FirstAliasMatch("echo"), "echoes");
    EXPECT_EQ(Cmd_CountAliasMatches("echo"), 2);
    EXPECT_STREQ(Cvar_FirstMatch("echo"), "echovar");
    EXPECT_EQ(Cvar_CountMatches("Echo"), 0);

    // Names padded to 20 columns; a line of 77 columns (640 / 8 - 3) is filled once fewer
    // than 24 columns remain. Video tests that ran before may have left a narrower console.
    VID_ConsoleWidth = 640;
    capture_.clear();
    Cmd_ListAliasMatches("echo");
    std::string expected = "echoes" + std::string(14, ' ') + "echoall" + std::string(13, ' ') + "\n\n";
    EXPECT_EQ(capture_.text(), expected);
    capture_.clear();
    Cmd_ListMatches("");
    std::string first_line = "eval" + std::string(16, ' ') + "bindefault" + std::string(10, ' ') + "cvarlist" +
                             std::string(12 + 17, ' ');
    EXPECT_EQ(capture_.text().substr(0, 77), first_line);
    EXPECT_EQ(capture_.text().substr(77, 8), "combobox");
}

// ---------------------------------------------------------------------------------------------
// Aliases

TEST_F(CmdAlias, DefineListReplaceAndRemove)
{
    EXPECT_EQ(Run("alias foo \"echo a; echo b\"\nfoo\n"), "a \nb \n");
    EXPECT_EQ(Run("alias\n"), "Current alias commands:\nfoo : echo a; echo b\n\n");
    EXPECT_EQ(Run("alias " + std::string(32, 'n') + " echo x\n"), "Alias name is too long\n");
    EXPECT_EQ(Run("alias " + std::string(31, 'n') + " echo ok\n" + std::string(31, 'n') + "\n"), "ok \n");

    Run("alias older \"echo older\"\nalias newest \"echo newest\"\nalias foo echo replaced\n");
    EXPECT_EQ(Run("foo\n"), "replaced \n");
    EXPECT_EQ(Run("unalias newest\nnewest\nolder\n"), "Unknown command \"newest\"\nolder \n");
    EXPECT_EQ(Run("unalias\n"), "unalias <name> : delete alias\n");
    EXPECT_EQ(Run("unaliasall\nolder\n"), "Unknown command \"older\"\n");
}

// An alias whose text leaves a quote open (an apostrophe) ends its line with its own text: the
// lines queued after it still run, each as itself; one that runs itself that way stops.
TEST_F(CmdAlias, OpenQuoteEndsWithTheAlias)
{
    Run("alias sd \"echo don't\"\nalias dq echo a\"b\n");
    EXPECT_EQ(Run("sd;echo B\necho C\n"), "don ' t \nB \nC \n");
    EXPECT_EQ(Run("dq\necho B\n"), "a\"b \nB \n");
    // A wait before the open line leaves it for the next frame, closed where the alias ends.
    Run("alias later \"wait;echo it's\"\n");
    EXPECT_EQ(Run("later;echo B\necho C\n"), "");
    EXPECT_EQ(NextFrame(), "it ' s ' \nB \nC \n");
    Run("alias again \"again;echo it's\"\n");
    std::string expected = "Cbuf_AddText: overflow\n";
    for (int i = 0; i < 8; i++) expected += "it ' s \n";
    EXPECT_EQ(Run("again\necho after\n"), expected + "after \n");
}

TEST_F(CmdAlias, OverLongValueIsRefused)
{
    // Lines this long reach the executor only from a direct caller (the buffer cuts at 1,023).
    // 1,022 characters and the newline fit; one more does not.
    std::string fits(1022 - 5, 'v');
    Cmd_ExecuteLine(("alias ok echo " + fits).c_str(), CMD_SOURCE_LOCAL);
    capture_.clear();
    Cmd_ExecuteLine("alias", CMD_SOURCE_LOCAL);
    EXPECT_TRUE(capture_.contains("ok : echo " + fits + "\n"));
    capture_.clear();
    Cmd_ExecuteLine(("alias big echo " + fits + "v").c_str(), CMD_SOURCE_LOCAL);
    Cmd_ExecuteLine("big", CMD_SOURCE_LOCAL);
    EXPECT_EQ(capture_.text(), "Alias value is too long\nUnknown command \"big\"\n");
}

// ---------------------------------------------------------------------------------------------
// Scripts and the command line

TEST_F(CmdExec, ScriptRunsBeforeQueuedLinesAndFreesItsMemory)
{
    TempDir game;
    game.write("a.cfg", "echo A\n");
    COM_PushGameDirectory(game.path().c_str());

    EXPECT_EQ(Run("exec missing.cfg\n"), "couldn't exec missing.cfg\n");
    int mark = Hunk_GetLowMark();
    EXPECT_EQ(Run("exec a.cfg;echo B\n"), "A \nB \n");
    EXPECT_EQ(Hunk_GetLowMark(), mark);
    // A last line without its line end stays a line of its own.
    game.write("unended.cfg", "echo A\necho C");
    EXPECT_EQ(Run("exec unended.cfg;echo B\n"), "A \nC \nB \n");
    // A quote left open (an apostrophe in a comment) joins the rest of its own file only: what
    // was queued after the exec still runs, in order.
    game.write("open.cfg", "echo A\n// don't\necho lost\n");
    EXPECT_EQ(Run("exec open.cfg;echo B\necho C\n"), "A \nB \nC \n");
    // Also when a wait leaves that line for the next frame: it is closed where the file ends.
    game.write("later.cfg", "echo A\nwait\necho don't\n");
    EXPECT_EQ(Run("exec later.cfg;echo B\necho C\n"), "A \n");
    EXPECT_EQ(NextFrame(), "don ' t ' \nB \nC \n");
    game.write("quoted.cfg", "echo \"A;\nB\n");
    EXPECT_EQ(Run("exec quoted.cfg;echo C\n"), "A; B  \nC \n");
    EXPECT_EQ(Run("exec\n"), "exec <filename> : execute a script file\n1 ,exec <>\n");
}

// A script larger than the whole buffer (a config.cfg of many long bindings and variables) runs
// whole, before what was queued after its exec; a wait in it, and an error that ends the frame,
// leave the rest queued in order; a large script that runs itself stops.
TEST_F(CmdExec, AScriptLargerThanTheBufferRunsWholeInOrder)
{
    TempDir game;
    COM_PushGameDirectory(game.path().c_str());
    Cmd_AddCommand("step", Record_f);
    Cmd_AddCommand("after", Record_f);
    Cmd_AddCommand("boom", [] { throw std::runtime_error("frame ends"); });
    auto script = [](const std::string& middle) {
        std::string text;
        for (int i = 0; i < 500; i++) {
            if (i == 250) text += middle;
            text += "step \"" + std::to_string(i) + " " + std::string(90, 'x') + ";\"\n";
        }
        return text;
    };
    auto steps = [] {
        std::vector<std::string> expected;
        for (int i = 0; i < 500; i++) expected.push_back("step|\"" + std::to_string(i) + " " + std::string(90, 'x') + ";\"");
        expected.push_back("after|(null)");
        return expected;
    };
    game.write("big.cfg", script(""));
    ASSERT_GT(script("").size(), static_cast<size_t>(CMD_BUFFER_SIZE));
    EXPECT_EQ(Run("exec big.cfg;after\n"), "");
    EXPECT_EQ(recorded, steps());

    recorded.clear();
    game.write("waits.cfg", script("wait\n"));
    Run("exec waits.cfg;after\n");
    EXPECT_EQ(recorded.size(), 250u);
    NextFrame();
    EXPECT_EQ(recorded, steps());

    // A wait that is the last line the emptied buffer takes in one go still ends the frame.
    recorded.clear();
    std::string edge;
    int lines = 0;
    const std::string filler = "step " + std::string(94, 'x') + "\n";
    while (edge.size() + filler.size() + 16 <= static_cast<size_t>(CMD_BUFFER_SIZE - 1)) {
        edge += filler;
        lines++;
    }
    edge += "step " + std::string(CMD_BUFFER_SIZE - 1 - 5 - 6 - edge.size(), 'y') + "\n";
    edge += "wait\n";
    ASSERT_EQ(edge.size(), static_cast<size_t>(CMD_BUFFER_SIZE - 1));
    edge += "step later\n";
    game.write("edge.cfg", edge);
    Run("exec edge.cfg;after\n");
    EXPECT_EQ(recorded.size(), static_cast<size_t>(lines + 1));
    NextFrame();
    ASSERT_EQ(recorded.size(), static_cast<size_t>(lines + 3));
    EXPECT_EQ(recorded[lines + 1], "step|later");
    EXPECT_EQ(recorded[lines + 2], "after|(null)");

    // A wait early in a script whose rest is itself larger than the buffer: the rest still runs,
    // over the next frames, before what was queued behind the exec.
    recorded.clear();
    std::string early = "step first\nwait\n";
    for (int i = 0; i < 700; i++) early += "step " + std::to_string(i) + " " + std::string(90, 'x') + "\n";
    early += "wait\nstep last\n";
    ASSERT_GT(early.size(), static_cast<size_t>(2 * CMD_BUFFER_SIZE));
    game.write("early.cfg", early);
    EXPECT_EQ(Run("exec early.cfg;after\n"), "");
    EXPECT_EQ(recorded, std::vector<std::string>{"step|first"});
    EXPECT_EQ(NextFrame(), "");
    EXPECT_EQ(recorded.size(), 701u);
    EXPECT_EQ(recorded.back(), "step|699 " + std::string(90, 'x'));
    NextFrame();
    ASSERT_EQ(recorded.size(), 703u);
    EXPECT_EQ(recorded[701], "step|last");
    EXPECT_EQ(recorded[702], "after|(null)");

    recorded.clear();
    game.write("fails.cfg", script("boom\n"));
    EXPECT_THROW(Run("exec fails.cfg;after\n"), std::runtime_error);
    EXPECT_EQ(recorded.size(), 250u);
    NextFrame();
    EXPECT_EQ(recorded, steps());

    game.write("self.cfg", "exec self.cfg\n" + script(""));
    EXPECT_NE(Run("exec self.cfg\n").find("Cbuf_AddText: overflow\n"), std::string::npos);
    EXPECT_EQ(NextFrame(), "");
}

TEST_F(CmdExec, MenuFileRunsAndShowsTheMenu)
{
    TempDir game;
    game.write("main.menu.txt", "echo menu ran\n");
    game.write("menu/opts.menu.txt", "echo options ran\n");
    game.write("unended.menu.txt", "echo unended ran");
    COM_PushGameDirectory(game.path().c_str());
    Run("set menu_mode 0\n");
    EXPECT_EQ(Run("menu main\n"), "menu ran \n");
    EXPECT_EQ(Text("menu_mode"), "1");
    EXPECT_EQ(Run("menu opts\n"), "options ran \n");
    EXPECT_EQ(Run("menu unended;echo after\n"), "unended ran \nafter \n");
    std::string printed = Run("menu none\n");
    EXPECT_EQ(printed, "no.. " + game.path() + "/menu/none.menu.txt file\n");
}

TEST_F(CmdExec, StuffcmdsQueuesThePlusCommands)
{
    Cmd_AddCommand("map", Record_f);
    Cmd_AddCommand("skill", Record_f);
    struct Case {
        std::vector<const char*> arguments;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        {{"marvolen", "+map", "e1m1", "+skill", "2"}, {"map|e1m1 ", "skill|2"}},
        // A '-' ends a command, also inside a negative number.
        {{"marvolen", "-dedicated", "+map", "start", "-x", "+skill", "-5"}, {"map|start ", "skill|(null)"}},
        // A command leaving a quote open ends at its own line end, not in the next command's.
        {{"marvolen", "+skill", "O'Neil", "+map", "e1m1"}, {"skill|O'Neil '", "map|e1m1"}},
        {{"marvolen", "+skill", "\"a", "+map", "e1m1"}, {"skill|\"a \"", "map|e1m1"}},
    };
    for (const Case& c : cases) {
        recorded.clear();
        COM_SetArguments(static_cast<int>(c.arguments.size()), c.arguments.data());
        Run("stuffcmds\n");
        EXPECT_EQ(recorded, c.queued);
    }
    EXPECT_EQ(Run("stuffcmds now\n"), "stuffcmds : execute command line parameters\n");
}

// ---------------------------------------------------------------------------------------------
// Forwarding to the server

TEST_F(CmdForward, NeedsAConnectionAndSkipsDemoPlayback)
{
    EXPECT_EQ(Run("cmd say hi\n"), "Can't \"cmd\", not connected\n");

    client_session.state = CL_STATE_CONNECTED;
    SZ_Allocate(&client_session.message, 1024);
    Run("cmd say hi\n");
    Cmd_AddCommand("kill", nullptr);
    Run("kill\n");
    const char expected[] = "\x04say hi\0\x04kill \n";
    ASSERT_EQ(client_session.message.cursize, static_cast<int>(sizeof(expected)));
    EXPECT_EQ(memcmp(client_session.message.data, expected, sizeof(expected)), 0);

    SZ_Reset(&client_session.message);
    client_session.demoplayback = 1;
    Run("cmd say hi\n");
    EXPECT_EQ(client_session.message.cursize, 0);
}

TEST_F(CmdForward, WithoutAClientNothingIsForwarded)
{
    // The core on its own: whatever the client's record holds, there is no connection.
    client_session.state = CL_STATE_CONNECTED;
    SZ_Allocate(&client_session.message, 1024);
    const CmdClientHooks* saved = Cmd_SetClientHooks(nullptr);
    Cmd_AddCommand("kill", nullptr);
    EXPECT_EQ(Run("cmd say hi\nkill\n"), "Can't \"cmd\", not connected\nCan't \"kill\", not connected\n");
    Cmd_SetClientHooks(saved);
    EXPECT_EQ(client_session.message.cursize, 0);
}

TEST_F(CmdForward, BurstNeverOverflowsTheReliableMessage)
{
    client_session.state = CL_STATE_CONNECTED;
    SZ_Allocate(&client_session.message, 1024);
    std::string burst;
    for (int i = 0; i < 200; i++) burst += "cmd say " + std::string(40, 'z') + "\n";
    std::string printed = Run(burst);
    EXPECT_NE(printed.find("Cmd_SendToServer: reliable message full, \"cmd\" dropped\n"), std::string::npos);
    EXPECT_LE(client_session.message.cursize, 1024);
    EXPECT_EQ(client_session.message.overflowed, 0);
    // Whole commands only: the message ends with a complete one.
    EXPECT_EQ(client_session.message.data[client_session.message.cursize - 1], 0);
}
