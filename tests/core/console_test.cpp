/*
 * Drives the console through its functions and globals, and checks the text ring that prints fill,
 * the commands run from the command buffer and the calls the drawing functions make. Drawing is
 * recorded, not shown: the fixture points Console_Drawing at recorders that append to `drawn`, and
 * the tests read glyphs back from that list by position. Console, key, clock and size state is
 * global, so the fixture sets it up before a test and resets the console and keys afterwards.
 * `drawn` keeps growing within a test, so one that draws twice clears it in between.
 */
#include "client/menu/menu.h"
#include "core/console.h"
#include "core/files.h"
#include "core/keys.h"
#include "renderer/vid.h"
#include "platform/fileio.h"
#include "tests/core/core_harness.h"

#include <gmock/gmock.h>

#include <cstring>
#include <sys/stat.h>

namespace {

// One recorded call. Fields are reused by kind: `y` is the line count of a backdrop, `code` is the
// glyph, the count given with a text, or 0/1 for the texture mode. Fields a kind doesn't use are
// zero.
struct DrawEvent {
    char kind;  // 'b' backdrop, 'g' glyph, 't' text, 'c' colour, 'm' texture mode
    int x, y, code;
    float r, g, b;
    std::string text;
};
// Kept in call order, which the colour test relies on to see which colour was set before which
// glyph.
std::vector<DrawEvent> drawn;

void RecBackdrop(int lines) { drawn.push_back({'b', 0, lines, 0, 0, 0, 0, ""}); }
void RecGlyph(int x, int y, int code) { drawn.push_back({'g', x, y, code, 0, 0, 0, ""}); }
void RecText(int x, int y, const char* text, int count)
{
    // A count of 0 means the text runs to its terminator; otherwise exactly `count` characters are
    // copied. `code` keeps the count as given, so a test can check it.
    drawn.push_back({'t', x, y, count, 0, 0, 0, std::string(text, count ? static_cast<size_t>(count) : strlen(text))});
}
void RecColor(float r, float g, float b, float) { drawn.push_back({'c', 0, 0, 0, r, g, b, ""}); }
void RecModulate(bool on) { drawn.push_back({'m', 0, 0, on, 0, 0, 0, ""}); }

// One fixture behind three suite names: ConsoleText, ConsoleCommands and ConsoleDraw are aliases
// of it, so a change to SetUp reaches the tests of all three.
class ConsoleTest : public CoreTest {
protected:
    void SetUp() override
    {
        // The base goes first: it resets the command and variable tables and sets up the heap, so
        // running it after the initialisers below would undo their work.
        CoreTest::SetUp();
        Console_ResetForTests();
        Keys_ResetForTests();
        saved_dedicated_ = System_Dedicated;
        // With this flag set, prints go to standard output and leave the ring blank, so the ring
        // tests need it off.
        System_Dedicated = false;
        // Sets the ring's shape: 640 / 8 = 80 characters, less 2, gives lines of 78.
        VID_ConsoleWidth = 640;
        VID_ConsoleHeight = 480;
        // condump writes condump.txt into this directory, so dumps land in the test's own
        // temporary one.
        snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s", dir_.path().c_str());
        Host_RealTime = 0;
        Keys_Initialize();
        Console_Initialize();
        Console_Drawing = {RecBackdrop, RecGlyph, RecText, RecColor, RecModulate};
        drawn.clear();
    }
    void TearDown() override
    {
        Console_ResetForTests();
        Keys_ResetForTests();
        System_Dedicated = saved_dedicated_;
        VID_ConsoleWidth = 640;
        COM_GameDirectory[0] = 0;
        CoreTest::TearDown();
    }
    // The ring line `back` lines above the current one, without trailing blanks.
    static std::string Line(int back = 0)
    {
        int row = (Console_CurrentLine - back) % Console_TotalLines;
        if (row < 0) row += Console_TotalLines;
        std::string text(Console_Text + static_cast<size_t>(row) * Console_LineWidth, static_cast<size_t>(Console_LineWidth));
        // On a blank row the search returns npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Glyphs drawn at one y, as text in x order starting at x0 (blanks where none).
    static std::string GlyphsAt(int y, int x0 = 8)
    {
        std::string out;
        for (const DrawEvent& e : drawn) {
            if (e.kind != 'g' || e.y != y || e.x < x0) continue;
            // Glyph cells are 8 wide: with x0 = 8, a glyph at x = 24 lands in column 2. Glyphs may
            // come in any order, as the string grows to the highest column seen.
            size_t column = static_cast<size_t>((e.x - x0) / 8);
            if (out.size() <= column) out.resize(column + 1, ' ');
            out[column] = static_cast<char>(e.code);
        }
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    TempDir dir_;
    bool saved_dedicated_ = false;
};

using ConsoleText = ConsoleTest;

TEST_F(ConsoleText, PrintsGoIntoTheRing)
{
    EXPECT_EQ(Console_LineWidth, 78);
    // The ring has as many whole lines as fit 65535 characters: 65535 / 78 = 840.
    EXPECT_EQ(Console_TotalLines, 840);
    EXPECT_EQ(Line(), "");  // the console's own start message comes before the ring exists
    Run("echo hello\n");
    // The closing newline has not moved the current line yet; it takes effect when the next text
    // arrives. Many tests therefore end a print with a newline and still find its text at Line().
    EXPECT_EQ(Line(), "hello");
}

TEST_F(ConsoleText, DedicatedServerLeavesTheRingBlank)
{
    System_Dedicated = true;
    testing::internal::CaptureStdout();
    Console_Printf("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hidden\n");
    EXPECT_EQ(Line(), "");
}

TEST_F(ConsoleText, WordsWrapAtTheLineWidth)
{
    // 85 characters are one full line of 78 and 7 more; a word longer than a line is split.
    Console_Printf("\n%s\n", std::string(85, 'a').c_str());
    EXPECT_EQ(Line(1), std::string(78, 'a'));
    EXPECT_EQ(Line(), std::string(7, 'a'));
    // 71 characters and a blank use 72 columns, and 10 more would make 82, so the second word
    // moves down whole.
    Console_Printf("%s %s\n", std::string(71, 'x').c_str(), "tenletters");
    EXPECT_EQ(Line(1), std::string(71, 'x'));
    EXPECT_EQ(Line(), "tenletters");
}

TEST_F(ConsoleText, CarriageReturnOverwritesTheLine)
{
    Console_Printf("\nabc\r");
    int line = Console_CurrentLine;
    Console_Printf("xy");
    EXPECT_EQ(Console_CurrentLine, line);
    // The row is blanked before it is written again, otherwise the old third letter would remain
    // as "xyc".
    EXPECT_EQ(Line(), "xy");
}

TEST_F(ConsoleText, HighlightPrefixesMarkTheText)
{
    // The newline is a print of its own so that the prefix is the first character of the next one.
    // The prefix isn't stored; it sets bit 7 of the text, so 't' 0x74 becomes 0xf4.
    Console_Printf("\n");
    Console_Printf("\001talk");
    EXPECT_EQ(Line(), "\xf4\xe1\xec\xeb");
    Console_Printf("\n");
    Console_Printf("\002hi");
    EXPECT_EQ(Line(), "\xe8\xe9");
}

TEST_F(ConsoleText, OnlyATalkPrintPlaysTheTalkSound)
{
    // Static so that the hook lambda can use it without a capture. It outlives one run of the
    // test, hence the clear.
    static std::vector<std::string> played;
    played.clear();
    static const ConsoleHooks recording = {[](const char* name) { played.push_back(name); }, [] {}, [] {}};
    const ConsoleHooks* saved = Console_SetHooks(&recording);
    // Only the leading \001 counts for the sound: this print has three lines and plays it once,
    // and the next print adds the second entry.
    Console_Printf("\001talk\n\002hi\nplain\n");
    Console_Printf("\001again\n");
    Console_SetHooks(saved);
    EXPECT_EQ(played, (std::vector<std::string>{"misc/talk.wav", "misc/talk.wav"}));
}

TEST_F(ConsoleText, ResizeKeepsTheNewestLinesCut)
{
    // Each line has 8 + 60 = 68 characters, which fits 78 columns. At 38 columns it is cut to the
    // label and 30 signs, not wrapped onto a second line.
    for (int i = 0; i < 100; ++i) Console_Printf("\nline %02d %s", i, std::string(60, '=').c_str());
    VID_ConsoleWidth = 320;
    Console_ResizeText();
    EXPECT_EQ(Console_LineWidth, 38);
    EXPECT_EQ(Console_TotalLines, 65535 / 38);
    EXPECT_EQ(Console_CurrentLine, Console_TotalLines - 1);
    EXPECT_EQ(Line(), ("line 99 " + std::string(60, '=')).substr(0, 38));
    EXPECT_EQ(Line(1), ("line 98 " + std::string(60, '=')).substr(0, 38));
    // 16 / 8 - 2 leaves no columns, so the width falls back to 78 and the ring comes back blank.
    VID_ConsoleWidth = 16;
    Console_ResizeText();
    EXPECT_EQ(Console_LineWidth, 78);
    EXPECT_EQ(Line(), "");
}

// A width change comes with the next frame, between two prints: a line left part-written at a
// column the new width no longer has goes on in a line of its own, inside the ring.
TEST_F(ConsoleText, AWidthChangeMidLineKeepsTheNextTextInsideTheRing)
{
    // First case: 70 characters are written at width 78, then the width drops to 38. Second: 1280
    // gives 158 columns, 100 are used, and 16 falls back to 78. The next print is two longer than
    // the new width, so it must fill one line and leave "ww".
    const struct {
        int from, to, column, width;
    } cases[] = {{640, 320, 70, 38}, {1280, 16, 100, 78}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        VID_ConsoleWidth = c.from;
        Console_ResizeText();
        Console_Printf("\n%s", std::string(static_cast<size_t>(c.column), 'x').c_str());
        VID_ConsoleWidth = c.to;
        Console_ResizeText();
        ASSERT_EQ(Console_LineWidth, c.width);
        Console_Printf("%s", std::string(static_cast<size_t>(c.width) + 2, 'w').c_str());
        EXPECT_EQ(Line(1), std::string(static_cast<size_t>(c.width), 'w'));
        EXPECT_EQ(Line(), "ww");
    }
}

TEST_F(ConsoleText, HugePrintIsCutWithoutDamage)
{
    std::string huge(20000, 'z');
    Console_Printf("\n%s\n", huge.c_str());
    // 16383 characters survive, the leading newline among them, so 16382 are letters: 210 full
    // lines and 2 over. The closing newline is cut off too, which is why the next print continues
    // this line as "zz after".
    EXPECT_EQ(Line(), std::string((16383 - 1) % 78, 'z'));  // cut to the format buffer
    EXPECT_EQ(Line(1), std::string(78, 'z'));
    Console_Printf(" after\n");
    EXPECT_EQ(Line(), "zz after");
}

TEST_F(ConsoleText, NotifyTimesFollowTheRealTime)
{
    Host_RealTime = 12.5;
    Console_Printf("\nnoted");
    // Times sit in 8 slots picked by line number. 12.5 is exact as a float, so an equality check
    // holds.
    EXPECT_EQ(Console_NotifyTimes[Console_CurrentLine % 8], 12.5f);
    Console_ResetNotifyTimes();
    EXPECT_EQ(Console_NotifyTimes[Console_CurrentLine % 8], 0.0f);
}

// A peer printing lines for hours takes the line numbers toward the int range: they are
// renumbered on the way, and the text, the notify times, the scroll-back and the dump go on.
TEST_F(ConsoleText, LineNumbersStayInRangeAfterBillionsOfLines)
{
    // The first start passes 2^30 within the three new lines; from the second, three more would
    // overflow an int. Setting the counter directly stands in for the billions of prints.
    for (int start : {(1 << 30) - 2, 2147483647 - 1}) {
        SCOPED_TRACE(start);
        Console_CurrentLine = start;
        Host_RealTime = 7;
        Console_Printf("\nfirst\nsecond\nthird");
        EXPECT_LT(Console_CurrentLine, 1 << 30);
        // Staying at or above the ring size keeps the number of a line further back in the ring
        // from going below zero.
        EXPECT_GE(Console_CurrentLine, Console_TotalLines);
        EXPECT_EQ(Line(), "third");
        EXPECT_EQ(Line(1), "second");
        EXPECT_EQ(Line(2), "first");
        EXPECT_EQ(Console_NotifyTimes[Console_CurrentLine % 8], 7.0f);
        // Renumbering must leave both lookups working: the row by line number modulo the ring
        // size, and the time slot by line number modulo 8.
        EXPECT_EQ(Console_NotifyTimes[(Console_CurrentLine - 2) % 8], 7.0f);
    }
    // New lines push a scrolled view back with them: 839 plus two lines would be 841, and it is
    // held at the ring size, 840.
    Console_BackScroll = Console_TotalLines - 1;
    Console_Printf("\nmore\nand more");
    EXPECT_EQ(Console_BackScroll, Console_TotalLines);
    Console_DrawNotifyLines();
    Run("condump\n");
    EXPECT_NE(dir_.read("condump.txt").find("third\nmore\nand more\n"), std::string::npos);
}

using ConsoleCommands = ConsoleTest;

// A console wider than 1,024 characters (a window spanning several screens) dumps its lines whole.
TEST_F(ConsoleCommands, DumpOfAVeryWideConsoleKeepsWholeLines)
{
    VID_ConsoleWidth = 9000;
    Console_ResizeText();
    ASSERT_EQ(Console_LineWidth, 1123);
    // Grows in steps of 5 to exactly 1100 characters, which still fits one line of 1123. The dump
    // trims the final blank, so the search below drops it.
    std::string wide;
    while (wide.size() < 1100) wide += "word ";
    Console_Printf("%s\n", wide.c_str());
    Run("condump\n");
    EXPECT_NE(dir_.read("condump.txt").find(wide.substr(0, wide.size() - 1) + "\n"), std::string::npos);
}

TEST_F(ConsoleCommands, DumpSkipsLeadingBlanksTrimsAndClearsBit7)
{
    Run("clear\n");
    // The empty lines in front are skipped, while the indent of the first text line stays and its
    // trailing blanks go.
    Console_Printf("\n\n\n  first   \n");
    Console_Printf("\002lit\n");
    Run("condump\n");
    std::string dump = dir_.read("condump.txt");
    EXPECT_NE(dump.find("  first\nlit\n"), std::string::npos) << dump;
    EXPECT_EQ(Line(), "Dumped console text to " + dir_.path() + "/condump.txt.");
}

TEST_F(ConsoleCommands, DumpOfABlankConsoleIsEmpty)
{
    Run("clear\n");
    Cbuf_AddText("condump\n");
    Cbuf_ExecutePending();
    // The dump's own message is printed after the file was written.
    std::string dump = dir_.read("condump.txt");
    EXPECT_EQ(dump, "");
}

TEST_F(ConsoleCommands, DumpToAnUnwritablePathReports)
{
    // A plain file used as a directory makes the open fail with "Not a directory", whatever rights
    // the user has.
    dir_.write("blocker", "x");
    snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s/blocker/sub", dir_.path().c_str());
    std::string out = Run("condump\n");
    EXPECT_EQ(out, "Error opening " + std::string(COM_GameDirectory) + "/condump.txt: Not a directory\n"
                   "ERROR: couldn't open file.\n");
}

TEST_F(ConsoleCommands, AFailedDumpSaysSoAndKeepsTheOldDump)
{
    dir_.write("condump.txt", "the old dump\n");
    Run("clear\n");
    // The 20 lines come to about 790 bytes with their newlines, well past the limit of 100 set
    // below.
    for (int i = 0; i < 20; ++i) Console_Printf("a line long enough to pass the limit %d\n", i);
    std::string out;
    {
        FileSizeLimit full(100);
        out = Run("condump\n");
    }
    EXPECT_NE(out.find("ERROR: couldn't write file.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Dumped"), std::string::npos) << out;
    EXPECT_EQ(dir_.read("condump.txt"), "the old dump\n");
    // The pattern would also match a partly written file whose name contains "condump", so this
    // checks that none is left behind.
    EXPECT_THAT(Platform_ListDirectory(dir_.path().c_str(), "*condump*"), ::testing::ElementsAre("condump.txt"));
}

TEST_F(ConsoleCommands, ToggleOnlyWhenEnabled)
{
    // Console_Enabled is still off, so the command leaves the keys with the game.
    Run("toggleconsole\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    Console_Enabled = true;
    Run("toggleconsole\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_CONSOLE);
    // Not connected: the main menu opens and takes the keys.
    client_session.state = CL_STATE_DISCONNECTED;
    Run("toggleconsole\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);
    EXPECT_EQ(Menu_CurrentState(), 1);
    Menu_Toggle_f();
    Keys_Destination = KEYDEST_CONSOLE;
    client_session.state = CL_STATE_CONNECTED;
    // Index 0 holds the prompt and typing starts at 1. Closing the console drops the typed text
    // but keeps the prompt, puts the cursor back at 1 and zeroes the notify times.
    strcpy(Keys_Lines[Keys_EditLine], "]half typed");
    Keys_LinePos = 5;
    Console_NotifyTimes[3] = 1.0f;
    Run("toggleconsole\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    EXPECT_STREQ(Keys_Lines[Keys_EditLine], "]");
    EXPECT_EQ(Keys_LinePos, 1);
    EXPECT_EQ(Console_NotifyTimes[3], 0.0f);
}

TEST_F(ConsoleCommands, MessageModes)
{
    Run("messagemode\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_CHAT);
    EXPECT_FALSE(Console_TeamChat);
    // The modes run on from one another: the team flag turns true here and is expected to be true
    // still after messagemode3.
    Run("messagemode2\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_CHAT);
    EXPECT_TRUE(Console_TeamChat);
    Run("messagemode3\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_CHAT_CONSOLE);
    EXPECT_TRUE(Console_TeamChat);
}

using ConsoleDraw = ConsoleTest;

TEST_F(ConsoleDraw, PanelRowsAndScrollMarks)
{
    Console_Printf("\nbottom line");
    Console_DrawPanel(200, false);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].kind, 'b');
    EXPECT_EQ(drawn[0].y, 200);
    EXPECT_EQ(Console_VisibleLines, 200);
    EXPECT_EQ(GlyphsAt(176), "bottom line");  // row 22 of 23, rows from y = 0
    EXPECT_EQ(GlyphsAt(184), "");

    drawn.clear();
    Console_BackScroll = 5;
    Console_DrawPanel(200, false);
    std::string marks;
    // While scrolled back, the lowest text row shows a mark in every fourth column, 0 to 76,
    // instead of text.
    for (int column = 0; column < 78; ++column) marks += column % 4 ? ' ' : '^';
    EXPECT_EQ(GlyphsAt(176), marks.substr(0, marks.find_last_not_of(' ') + 1));
    EXPECT_EQ(GlyphsAt(168), "");  // the empty row above the marks
}

// Rows above the oldest line the ring holds stay blank: a panel taller than the ring (a wide
// console on a tall screen) and a scroll-back that new lines pushed to the ring's end would
// otherwise show the rows of newer lines there again.
TEST_F(ConsoleDraw, RowsOlderThanTheRingAreBlank)
{
    VID_ConsoleWidth = 9000;
    Console_ResizeText();
    ASSERT_EQ(Console_TotalLines, 58);
    for (int i = 0; i < 100; ++i) Console_Printf("\nline %d", i);
    // (800 - 16) / 8 = 98 rows for 58 lines, so 40 rows stay blank. The first filled row shows the
    // oldest line held, 99 - 57 = 42.
    Console_DrawPanel(800, false);  // 98 rows: the oldest 40 have no line in the ring
    EXPECT_EQ(GlyphsAt(0), "");
    EXPECT_EQ(GlyphsAt(39 * 8), "");
    EXPECT_EQ(GlyphsAt(40 * 8), "line 42");
    EXPECT_EQ(GlyphsAt(97 * 8), "line 99");

    VID_ConsoleWidth = 640;
    Console_ResizeText();
    // More prints than the 840 lines of the ring, so each row holds text and a lookup that wrapped
    // round would show up as glyphs.
    for (int i = 0; i < 900; ++i) Console_Printf("\nnumber %d", i);
    Console_BackScroll = Console_TotalLines - 1;
    Console_Printf("\nnewest");
    ASSERT_EQ(Console_BackScroll, Console_TotalLines);
    drawn.clear();
    Console_DrawPanel(200, false);
    for (int row = 0; row < 21; ++row) EXPECT_EQ(GlyphsAt(row * 8), "") << row;
}

TEST_F(ConsoleDraw, ColourCodesAndRestingState)
{
    Console_Printf("\n&f9000 red&r X");
    Console_DrawPanel(200, false);
    // The codes, each with the blank after it, take no columns, so the four letters stand side by
    // side.
    EXPECT_EQ(GlyphsAt(176), "redX");
    // The colour changes come between the glyphs: red before 'r', white before 'X'.
    std::string order;
    for (const DrawEvent& e : drawn) {
        if (e.kind == 'c') order += e.r == 1 && e.g == 0 ? 'R' : e.r == 1 && e.g == 1 ? 'W' : '?';
        if (e.kind == 'g' && e.y == 176) order += static_cast<char>(e.code);
    }
    EXPECT_EQ(order.substr(0, 6), "RredWX");
    // Checked first because the size is unsigned: size() - 2 on a shorter list would wrap to a
    // huge index.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[drawn.size() - 2].kind, 'm');
    EXPECT_EQ(drawn[drawn.size() - 2].code, 0);  // texture mode back to replace
    EXPECT_EQ(drawn.back().kind, 'c');
    EXPECT_EQ(drawn.back().r + drawn.back().g + drawn.back().b, 3.0f);
}

TEST_F(ConsoleDraw, CodeAtTheLineEndIsPlainText)
{
    // 75 dots and 3 characters fill the row of 78 exactly, so the code is incomplete where the row
    // ends and its characters are drawn as they are.
    Console_Printf("\n%s&f9", std::string(75, '.').c_str());
    Console_DrawPanel(200, false);
    EXPECT_EQ(GlyphsAt(176), std::string(75, '.') + "&f9");
    for (const DrawEvent& e : drawn) EXPECT_FALSE(e.kind == 'c' && e.g == 0) << "colour applied";
}

TEST_F(ConsoleDraw, NotifyLinesAgeAndChatPrompt)
{
    con_notifytime.value = 3;
    Host_RealTime = 10.0;
    Console_Printf("old");
    Host_RealTime = 11.0;
    Console_Printf("\nnew");
    // "old" is 3.1 seconds old and past the limit of 3, "new" is 2.1. Lines that remain move up,
    // so "new" is at y = 0.
    Host_RealTime = 13.1;
    Console_DrawNotifyLines();
    EXPECT_EQ(GlyphsAt(0), "new");
    EXPECT_EQ(GlyphsAt(8), "");

    drawn.clear();
    // Turning the clock back makes the ages 2.9 and 1.9, so both lines show and the prompt takes
    // the third row, at y = 16.
    Host_RealTime = 12.9;
    Keys_Destination = KEYDEST_CHAT;
    strcpy(Keys_ChatText, "hi");
    Keys_ChatLength = 2;
    Console_DrawNotifyLines();
    EXPECT_EQ(GlyphsAt(0), "old");
    EXPECT_EQ(GlyphsAt(8), "new");
    EXPECT_EQ(GlyphsAt(16).substr(0, 4), "say:");
    // The typed text follows "say: ", 5 cells from x = 8, so at 48. The team prompt has 10 cells
    // and puts it at 88.
    EXPECT_EQ(GlyphsAt(16, 48).substr(0, 2), "hi");
    EXPECT_EQ(Console_NotifyHeight, 24);

    drawn.clear();
    Console_TeamChat = true;
    Console_DrawNotifyLines();
    EXPECT_EQ(GlyphsAt(16).substr(0, 9), "say_team:");
    EXPECT_EQ(GlyphsAt(16, 88).substr(0, 2), "hi");
}

TEST_F(ConsoleDraw, EditLineCursorPhasesAndShift)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Console_VisibleLines = 200;
    strcpy(Keys_Lines[Keys_EditLine], "]ab");
    Keys_LinePos = 3;
    auto cursor = [] {
        drawn.clear();
        Console_DrawEditLine();
        // -1 stands for anything but a single draw call. The cast matters where char is signed, as
        // 141 would otherwise compare as a negative number.
        return drawn.size() == 1 ? static_cast<unsigned char>(drawn[0].text[3]) : -1;
    };
    Host_RealTime = 0.25;  // 4 x 0.25 = 1: visible
    EXPECT_EQ(cursor(), 11);
    EXPECT_EQ(drawn[0].x, 8);
    EXPECT_EQ(drawn[0].y, 184);
    // 4 x 0.5 = 2 is even, so the cursor cell is blank; 0.75 gives 3, odd again, and insert mode
    // changes the glyph from 11 to 141.
    Host_RealTime = 0.5;
    EXPECT_EQ(cursor(), ' ');
    Keys_InsertMode = true;
    Host_RealTime = 0.75;
    EXPECT_EQ(cursor(), 141);

    // A cursor past the width shifts the line so that it stays on screen.
    std::string line = "]" + std::string(100, 'q');
    strcpy(Keys_Lines[Keys_EditLine], line.c_str());
    // The cursor stands at index 101 and must land in the last column, 77, so the 78 characters
    // drawn start at index 24.
    Keys_LinePos = 101;
    drawn.clear();
    Console_DrawEditLine();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].code, 78);
    EXPECT_EQ(static_cast<unsigned char>(drawn[0].text[77]), 141);

    Keys_Destination = KEYDEST_GAME;
    drawn.clear();
    Console_DrawEditLine();
    EXPECT_TRUE(drawn.empty());
}

}  // namespace
