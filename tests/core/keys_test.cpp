/*
 * Feeds key events to the key handler and checks what comes out: queued commands, saved bindings,
 * the console edit line, the chat line and calls to the menu. Commands registered with a recorder
 * add each line they run to a shared list, and the fixture empties that list before it runs the
 * command buffer, so a test sees just what its own keys caused. Key, console and client state is
 * global, so the fixture resets it before each test and the key and console parts again after.
 * Where a key goes depends on Keys_Destination, which a test sets before it types.
 */
#include "core/console.h"
#include "core/files.h"
#include "core/keys.h"
#include "platform/sdl.h"
#include "renderer/vid.h"
#include "tests/core/core_harness.h"

#include <SDL.h>
#include <cstring>

namespace {

std::vector<std::string> ran;  // lines run by the recording commands
std::string ran_arguments;     // the arguments text of the last of them

// Joins the parsed arguments with single spaces, so quotes and the original spacing are gone from
// the entry in ran; ran_arguments keeps the raw text. After say "hello there" the entry is say
// hello there, while ran_arguments still has both quotes.
void RecordLine()
{
    // A null arguments text is stored as an empty string, because a std::string must not be
    // assigned from a null pointer.
    ran_arguments = Cmd_ArgumentsText() ? Cmd_ArgumentsText() : "";
    std::string line = Cmd_Argument(0);
    for (int i = 1; i < Cmd_ArgumentCount(); ++i) line += std::string(" ") + Cmd_Argument(i);
    ran.push_back(line);
}

class KeysTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        Console_ResetForTests();
        Keys_ResetForTests();
        Cvar_RegisterScriptCommands();
        // Kept so TearDown can put it back; the flag is global and outlives this fixture.
        saved_dedicated_ = System_Dedicated;
        System_Dedicated = false;
        Keys_Initialize();
        // Bindings in the tests name these commands, so whatever a key sets off ends up in ran
        // instead of acting on a game.
        for (const char* name : {"+attack", "-attack", "+forward", "-forward", "map", "say", "say_team", "jump"})
            Cmd_AddCommand(name, RecordLine);
        ran.clear();
        client_session.state = CL_STATE_CONNECTED;
        // While a demo plays, a console key goes to the menu instead of running its binding, so
        // the tests start with playback off.
        client_session.demoplayback = 0;
    }
    void TearDown() override
    {
        // Some tests install a clipboard function of their own; it is taken out here so that a
        // later paste cannot reach it.
        Platform_SetClipboardSource(nullptr);
        Console_ResetForTests();
        Keys_ResetForTests();
        System_Dedicated = saved_dedicated_;
        CoreTest::TearDown();
    }
    // Runs what the keys queued.
    std::vector<std::string> Queued()
    {
        // Cleared first, so the result holds only lines run by this call. A test may also call it
        // just to throw away what is queued so far.
        ran.clear();
        Cbuf_ExecutePending();
        return ran;
    }
    // A second press without a release between counts as a repeat, which most keys ignore.
    void Press(int key) { Keys_HandleEvent(key, true); }
    void Release(int key) { Keys_HandleEvent(key, false); }
    void Tap(int key)
    {
        Press(key);
        Release(key);
    }
    // Each character is let go before the next is pressed, otherwise the second l of "hello" would
    // be dropped as a repeat. The cast keeps bytes above 127 from turning into negative key
    // numbers.
    void Type(const std::string& text)
    {
        for (char c : text) {
            Press(static_cast<unsigned char>(c));
            Release(static_cast<unsigned char>(c));
        }
    }
    // The text includes the prompt character ] at index 0, so an empty line reads "]" and has its
    // cursor at 1.
    static std::string EditText() { return Keys_Lines[Keys_EditLine]; }
    bool saved_dedicated_ = false;
};

using Keys = KeysTest;

TEST_F(Keys, PlusBindingPressAndRelease)
{
    Run("bind MOUSE1 +attack\n");
    Press(KEY_MOUSE1);
    EXPECT_TRUE(Keys_Mouse1Down);
    // The key number is added to a plus command, here 200 for KEY_MOUSE1, and the matching minus
    // command carries the same number.
    EXPECT_EQ(Queued(), std::vector<std::string>{"+attack 200"});
    Press(KEY_MOUSE1);  // a repeat
    EXPECT_TRUE(Queued().empty());
    Keys_Destination = KEYDEST_CONSOLE;  // the release still comes, wherever keys go now
    Release(KEY_MOUSE1);
    EXPECT_FALSE(Keys_Mouse1Down);
    EXPECT_EQ(Queued(), std::vector<std::string>{"-attack 200"});
}

// Only a binding that starts with + has something to run on release; jump is queued once, by the
// press.
TEST_F(Keys, PlainBindingRunsOnPressOnly)
{
    Run("bind j jump\n");
    Press('j');
    Release('j');
    EXPECT_EQ(Queued(), std::vector<std::string>{"jump"});
}

TEST_F(Keys, BindMessages)
{
    EXPECT_EQ(Run("bind q\n"), "\"q\" is not bound\n");
    EXPECT_EQ(Run("bind nokey x\n"), "\"nokey\" isn't a valid key\n");
    EXPECT_EQ(Run("bind\n"), "bind <key> [command] : attach a command to a key\n");
    EXPECT_EQ(Run("unbind\n"), "unbind <key> : remove commands from a key\n");
    EXPECT_EQ(Run("unbind nokey\n"), "\"nokey\" isn't a valid key\n");
    Run("bind Q +forward\n");
    // With a key and no command, bind prints the current binding and changes nothing.
    EXPECT_EQ(Run("bind Q\n"), "\"Q\" = \"+forward\"\n");
}

TEST_F(Keys, BindProfileReachesTheRealBindings)
{
    Run("bindefault impulses\n");
    // Asking through bind shows that the profile filled the same table the keys use.
    EXPECT_EQ(Run("bind 0\n"), "\"0\" = \"impulse 10\"\n");
    EXPECT_EQ(Run("bind 1\n"), "\"1\" = \"impulse 1\"\n");
}

TEST_F(Keys, UnbindLeavesNothingToSave)
{
    Run("bind q jump\nbind w jump\nunbind q\n");
    // An unbound key keeps an empty string here, not a null pointer, and the save has to treat
    // that as nothing to write.
    ASSERT_NE(Keys_Bindings['q'], nullptr);
    EXPECT_STREQ(Keys_Bindings['q'], "");
    Run("unbindall\n");
    EXPECT_STREQ(Keys_Bindings['w'], "");
    FILE* file = tmpfile();
    Keys_SaveBindings(file);
    // The write position still at 0 means that not one byte was written, not even for the keys
    // that hold empty strings.
    EXPECT_EQ(ftell(file), 0);
    fclose(file);
}

TEST_F(Keys, SavedBindingsReadBackTheSame)
{
    // The semicolon key is quoted because a bare one would end the command. The binds are given
    // out of key order on purpose: the save writes them by key number, TAB 9, SPACE 32, semicolon
    // 59, KP_ENTER 167, MOUSE1 200.
    Run("bind \";\" \"say hi; jump\"\nbind SPACE +forward\nbind MOUSE1 +attack\nbind KP_ENTER jump\nbind TAB map\n");
    FILE* file = tmpfile();
    Keys_SaveBindings(file);
    rewind(file);
    char text[1024] = {};
    // Reading one byte less than the zeroed array holds leaves a terminator for the string
    // comparison.
    fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    EXPECT_STREQ(text,
                 "bind \"TAB\" \"map\"\nbind \"SPACE\" \"+forward\"\nbind \";\" \"say hi; jump\"\n"
                 "bind \"KP_ENTER\" \"jump\"\nbind \"MOUSE1\" \"+attack\"\n");
    // All bindings are dropped before the saved text is run, so the values checked below can only
    // have come from that text.
    Run("unbindall\n");
    Run(text);
    EXPECT_STREQ(Keys_Bindings[';'], "say hi; jump");
    EXPECT_STREQ(Keys_Bindings[' '], "+forward");
    EXPECT_STREQ(Keys_Bindings[KEY_MOUSE1], "+attack");
    EXPECT_STREQ(Keys_Bindings[KEY_KP_ENTER], "jump");
}

TEST_F(Keys, BindingWithAQuoteIsNotSaved)
{
    // Written back as it stands it would run "quit" at the next start.
    Keys_AssignBinding('k', "a\";quit;\"");
    // Here the key's own name is the quote, which would break the quoting of the line just as a
    // quote in the command does. Both bindings must be left out, so the file stays empty.
    Keys_AssignBinding('"', "jump");
    FILE* file = tmpfile();
    std::string out;
    {
        ConsoleCapture capture;
        Keys_SaveBindings(file);
        out = capture.text();
    }
    EXPECT_EQ(ftell(file), 0);
    fclose(file);
    EXPECT_NE(out.find("config.cfg: skipped k"), std::string::npos) << out;
}

// A saved line must fit the command buffer's line, or config.cfg drops it at the next start:
// the longest binding that fits is written and reads back, one character more is reported.
TEST_F(Keys, BindingTooLongToReadBackIsNotSaved)
{
    // The fixed part of the line, bind "k" "", is 11 characters, so a binding of CMD_MAX_LINE - 11
    // makes a line of exactly CMD_MAX_LINE, not counting the newline.
    const size_t fits = CMD_MAX_LINE - strlen("bind \"k\" \"\"");
    for (size_t length : {fits, fits + 1}) {
        SCOPED_TRACE(length);
        Keys_AssignBinding('k', std::string(length, 'j').c_str());
        FILE* file = tmpfile();
        std::string out;
        {
            ConsoleCapture capture;
            Keys_SaveBindings(file);
            out = capture.text();
        }
        // The write position after saving is the file's length, so the string gets exactly the
        // size needed for even the longest line.
        std::string text(static_cast<size_t>(ftell(file)), 0);
        rewind(file);
        ASSERT_EQ(fread(text.data(), 1, text.size(), file), text.size());
        fclose(file);
        // Without this the binding assigned above would still be in place, and the comparison
        // below would pass even if the saved line had been dropped.
        Run("unbindall\n");
        std::string read_back = Run(text);
        if (length == fits) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(read_back, "");
            EXPECT_EQ(std::string(Keys_Bindings['k']), std::string(length, 'j'));
        } else {
            EXPECT_EQ(text, "");
            EXPECT_NE(out.find("config.cfg: skipped k"), std::string::npos) << out;
        }
    }
}

// Several names can lead to one number, but a number is written back under one name: KP_8 gives
// 158, and 158 comes back as KP_UPARROW. The written column holds that name. The lower-case enter
// shows that letter case does not matter for named keys.
TEST_F(Keys, NamesTable)
{
    struct Case {
        const char* name;
        int number;
        const char* written;
    } cases[] = {
        {"TAB", 9, "TAB"}, {"enter", 13, "ENTER"}, {"SPACE", 32, "SPACE"}, {"BACKSPACE", 127, "BACKSPACE"},
        {"UPARROW", 128, "UPARROW"}, {"F12", 146, "F12"}, {"MOUSE3", 202, "MOUSE3"}, {"AUX32", 238, "AUX32"},
        {"KP_NUMLOCK", 153, "NUMLOCK"}, {"KP_8", 158, "KP_UPARROW"}, {"KP_0", 168, "KP_INS"},
        {"KP_DOT", 169, "KP_DEL"}, {"KP_ENTER", 167, "KP_ENTER"}, {"PAUSE", 255, "PAUSE"},
        {"MWHEELDOWN", 240, "MWHEELDOWN"}, {"SEMICOLON", 59, ";"}, {";", 59, ";"}, {"'", 39, "'"}, {"a", 'a', "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keys_NameToNumber(c.name), c.number) << c.name;
        EXPECT_STREQ(Keys_NumberToName(c.number), c.written) << c.name;
    }
    // Empty, null and unknown names give -1, which no key uses.
    EXPECT_EQ(Keys_NameToNumber(""), -1);
    EXPECT_EQ(Keys_NameToNumber(nullptr), -1);
    EXPECT_EQ(Keys_NameToNumber("NOKEY"), -1);
    EXPECT_STREQ(Keys_NumberToName(-1), "<KEY NOT FOUND>");
    // 170 lies inside the key range but has no name, so its answer differs from the one for a
    // number outside the range.
    EXPECT_STREQ(Keys_NumberToName(170), "<UNKNOWN KEYNUM>");
}

// A binding or a typed line that leaves a quote open ("say I'm here") still ends where its text
// ends: the keys pressed and let go in the same frame run as commands of their own, so a
// release is never lost and the player does not go on walking.
TEST_F(Keys, LineLeavingAQuoteOpenEndsWithItsText)
{
    Run("bind t \"say I'm here\"\nbind w +forward\n");
    Press('w');
    Press('t');
    Release('w');
    Release('t');
    std::vector<std::string> lines = Queued();
    // If the say line ran on, it would swallow the -forward queued after it and only two lines
    // would be recorded.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "+forward 119");
    // The apostrophe is parsed as a word of its own, hence the spaces round it. Finding the text
    // at position 0 makes this a prefix check.
    EXPECT_EQ(lines[1].rfind("say I ' m here", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "-forward 119");

    Press('w');
    // Runs and discards the +forward, so the list below holds just the typed line and the release.
    Queued();
    Keys_Destination = KEYDEST_CONSOLE;
    Type("say don't");
    Tap(KEY_ENTER);
    // The destination is still the console, yet the release must queue -forward for the press made
    // in the game.
    Release('w');
    lines = Queued();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("say don ' t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "-forward 119");
}

TEST_F(Keys, EventsOutsideTheKeyRangeAreIgnored)
{
    // Valid key numbers end at 255, so 256 is the first one past them and -1 the last one before.
    for (int key : {-1, 256, 300, 100000}) {
        Press(key);
        Release(key);
    }
    // Had one event got through, the last pressed key would have been recorded.
    EXPECT_EQ(Keys_LastPressed, 0);
}

TEST_F(Keys, EscapeAndBadDestination)
{
    Keys_Destination = KEYDEST_CHAT;
    strcpy(Keys_ChatText, "typed");
    Keys_ChatLength = 5;
    Release(KEY_ESCAPE);  // a release does nothing
    EXPECT_EQ(Keys_ChatLength, 5);
    // In chat the press drops the unsent text and returns to the game.
    Press(KEY_ESCAPE);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    EXPECT_EQ(Keys_ChatLength, 0);

    // 7 is not a destination the handler knows. The press must raise a fatal error, which the
    // tests receive as an exception; reaching ADD_FAILURE means none came.
    Keys_Destination = 7;
    try {
        Press('x');
        ADD_FAILURE();
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "Bad key_dest");
    }
}

TEST_F(Keys, EscapeMenuKeysAndDemoKeysReachTheMenu)
{
    // Static because the hooks are plain function pointers, so their lambdas cannot capture a
    // local. It is cleared because it would keep its entries if the test ran again in the same
    // process.
    static std::vector<std::string> menu;
    menu.clear();
    static const KeysMenuHooks recording = {[] { menu.push_back("toggle"); },
                                            [](int key) { menu.push_back(std::to_string(key)); },
                                            [] { menu.push_back("main"); }};
    // The hooks are global, so the previous ones are kept here and put back after the last key.
    const KeysMenuHooks* saved = Keys_SetMenuHooks(&recording);
    Keys_AssignBinding('a', "jump");
    // Marks the letter as a console key, so that during a demo it opens the menu although it has a
    // binding.
    Keys_ConsoleKeys['a'] = true;
    Press(KEY_ESCAPE);  // from the game
    Release(KEY_ESCAPE);
    Keys_Destination = KEYDEST_CONSOLE;
    Tap(KEY_ESCAPE);
    Keys_Destination = KEYDEST_MENU;
    Tap(KEY_ESCAPE);
    Tap(KEY_ENTER);
    Keys_Destination = KEYDEST_GAME;
    client_session.demoplayback = 1;
    Tap('a');  // a console key while a demo plays
    Keys_SetMenuHooks(saved);
    // In order: Escape from the game and from the console both toggle the menu, Escape (27) and
    // Enter (13) inside the menu are passed on as keys, and the demo key toggles again.
    EXPECT_EQ(menu, (std::vector<std::string>{"toggle", "toggle", "27", "13", "toggle"}));
    // The jump bound to the letter must not run as well.
    EXPECT_TRUE(Queued().empty());
}

TEST_F(Keys, ShiftTypesAndReleasesTheShiftedBinding)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Press(KEY_SHIFT);
    Type("a");
    Release(KEY_SHIFT);
    EXPECT_EQ(EditText(), "]A");

    Keys_Destination = KEYDEST_GAME;
    Keys_AssignBinding('A', "+forward");
    Press(KEY_SHIFT);
    // With Shift held the release looks up the binding of A, but the number it sends is that of
    // the key itself, 97 for a.
    Release('a');
    EXPECT_EQ(Queued(), std::vector<std::string>{"-forward 97"});
}

TEST_F(Keys, ReleaseLetsGoOfTheCommandThePressRan)
{
    // Bound anew, unbound, or all unbound while held: the release still lets go of what the
    // press started, so nothing stays down.
    for (const char* change : {"bind w +attack\n", "unbind w\n", "unbindall\n", "bind w jump\n"}) {
        Run("bind w +forward\n");
        Press('w');
        EXPECT_EQ(Queued(), std::vector<std::string>{"+forward 119"});
        Run(change);
        // By now the table says something else or nothing, so the handler has to remember the
        // command the press ran. Going by the table would send -attack or nothing, and +forward
        // would stay on.
        Release('w');
        EXPECT_EQ(Queued(), std::vector<std::string>{"-forward 119"}) << change;
    }
    // The next press runs the binding of its own time.
    Run("bind w +attack\n");
    Tap('w');
    EXPECT_EQ(Queued(), (std::vector<std::string>{"+attack 119", "-attack 119"}));
}

TEST_F(Keys, BackspaceRepeatsOtherKeysDoNot)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Type("abcd");
    Press('x');
    Press('x');
    Press('x');
    Release('x');
    // Three presses without a release type one x.
    EXPECT_EQ(EditText(), "]abcdx");
    Press(KEY_BACKSPACE);
    Press(KEY_BACKSPACE);
    Press(KEY_BACKSPACE);
    Release(KEY_BACKSPACE);
    // Each repeated Backspace counts: five characters less three leaves ab.
    EXPECT_EQ(EditText(), "]ab");
}

using KeysEditor = KeysTest;

TEST_F(KeysEditor, EnterQueuesPrintsAndStartsANewLine)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Type("map e1");
    std::string printed;
    {
        ConsoleCapture capture;
        Tap(KEY_ENTER);
        printed = capture.text();
    }
    // The prompt is part of what is printed but not of the command that is queued.
    EXPECT_EQ(printed, "]map e1\n");
    EXPECT_EQ(Queued(), std::vector<std::string>{"map e1"});
    EXPECT_EQ(EditText(), "]");
    EXPECT_EQ(Keys_LinePos, 1);
}

TEST_F(KeysEditor, HistoryUpAndDown)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Type("map one");
    Tap(KEY_ENTER);
    Tap(KEY_ENTER);  // an empty line is stepped over
    Type("map two");
    Tap(KEY_ENTER);
    Type("partial");
    // Going back starts from the newest submitted line. The unfinished text is replaced, and the
    // cursor lands after the 8 characters of "]map two".
    Tap(KEY_UPARROW);
    EXPECT_EQ(EditText(), "]map two");
    EXPECT_EQ(Keys_LinePos, 8);
    // The empty line submitted between the two is skipped here, and again on the way down.
    Tap(KEY_UPARROW);
    EXPECT_EQ(EditText(), "]map one");
    Tap(KEY_DOWNARROW);
    EXPECT_EQ(EditText(), "]map two");
    // Stepping down past the newest entry gives an unsubmitted line with the cursor just after the
    // prompt.
    Tap(KEY_DOWNARROW);
    EXPECT_EQ(EditText()[0], ']');
    EXPECT_EQ(Keys_LinePos, 1);
}

TEST_F(KeysEditor, CursorMovesDeleteAndInsert)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Type("abc");
    Tap(KEY_LEFTARROW);
    Tap(KEY_LEFTARROW);
    // The cursor starts at 4, after "]abc", and two steps left bring it to 2. Delete removes the
    // character under it, the b.
    Tap(KEY_DEL);
    EXPECT_EQ(EditText(), "]ac");
    // Switches from overwriting to inserting, so X pushes c to the right. The second press
    // switches back, and Y then replaces c.
    Tap(KEY_INS);
    Type("X");
    EXPECT_EQ(EditText(), "]aXc");
    Tap(KEY_INS);
    Type("Y");
    EXPECT_EQ(EditText(), "]aXY");
    // More steps than there are characters: the cursor stops at 1, and Backspace there must not
    // eat the prompt.
    for (int i = 0; i < 10; ++i) Tap(KEY_LEFTARROW);
    EXPECT_EQ(Keys_LinePos, 1);
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(EditText(), "]aXY");
}

TEST_F(KeysEditor, RightArrowCopiesFromThePreviousLine)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Type("map e1m1");
    Tap(KEY_ENTER);
    Type("map");
    // At the end of the text, the right arrow copies the character in the same column of the
    // previous line. "]map" ends at column 4, so the two taps bring over the space and the e.
    Tap(KEY_RIGHTARROW);
    Tap(KEY_RIGHTARROW);
    EXPECT_EQ(EditText(), "]map e");
}

TEST_F(KeysEditor, TabCompletesAndLists)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Type("cmdl");
    Tap(KEY_TAB);
    EXPECT_EQ(EditText(), "]cmdlist ");
    // The prompt, the 7 letters of cmdlist and the space added after a completed name put the
    // cursor at 9.
    EXPECT_EQ(Keys_LinePos, 9);

    // One command and one alias: the alias wins.
    Run("alias mapgo \"map e1\"\n");
    strcpy(Keys_Lines[Keys_EditLine], "]mapg");
    // The line was written straight into the buffer, so the cursor has to be set by hand to its
    // length.
    Keys_LinePos = 5;
    Tap(KEY_TAB);
    EXPECT_EQ(EditText(), "]mapgo ");

    // Two commands: the listing, no completion.
    strcpy(Keys_Lines[Keys_EditLine], "]say");
    Keys_LinePos = 4;
    std::string printed;
    {
        ConsoleCapture capture;
        Tap(KEY_TAB);
        printed = capture.text();
    }
    std::string separator = "\n\x1d" + std::string(35, '\x1e') + "\x1f\n";
    EXPECT_EQ(printed.substr(0, separator.size()), separator);
    // Both say and say_team begin with the typed text, so the line itself stays as it was.
    EXPECT_NE(printed.find("2 possible commands:\n"), std::string::npos) << printed;
    EXPECT_EQ(EditText(), "]say");
}

TEST_F(KeysEditor, TabKeepsALongNameInsideTheLine)
{
    Keys_Destination = KEYDEST_CONSOLE;
    // A name of 1000 characters, far more than the edit line can take.
    std::string name = "v" + std::string(999, 'n');
    Run("set " + name + " 1\n");
    strcpy(Keys_Lines[Keys_EditLine], "]vnnn");
    Keys_LinePos = 5;
    Tap(KEY_TAB);
    // The prompt, 253 characters of the name and the closing space fill the 255 characters a line
    // can hold.
    EXPECT_EQ(EditText().size(), 255u);
    EXPECT_EQ(EditText().back(), ' ');
    EXPECT_EQ(Keys_LinePos, 255);
    Type("z");  // the line is full: nothing more is typed
    EXPECT_EQ(EditText().size(), 255u);
}

bool ClipboardAbc(char* out, int size)
{
    snprintf(out, static_cast<size_t>(size), "abc");
    return true;
}
// Returning false says there is no clipboard text; Ctrl+V then types a plain v.
bool NoClipboard(char*, int) { return false; }

TEST_F(KeysEditor, CtrlVPastes)
{
    Keys_Destination = KEYDEST_CONSOLE;
    Platform_SetClipboardSource(ClipboardAbc);
    Type("x");
    Press(KEY_CTRL);
    Type("v");
    Release(KEY_CTRL);
    EXPECT_EQ(EditText(), "]xabc");
    EXPECT_EQ(Keys_LinePos, 5);

    Platform_SetClipboardSource(NoClipboard);
    Press(KEY_CTRL);
    Type("v");
    Release(KEY_CTRL);
    EXPECT_EQ(EditText(), "]xabcv");
}

TEST_F(KeysEditor, PasteIsCutToTheLine)
{
    Keys_Destination = KEYDEST_CONSOLE;
    // Static so that the lambda, which must convert to a plain function pointer, can use it
    // without a capture.
    static std::string big(600, 'p');
    Platform_SetClipboardSource([](char* out, int size) {
        snprintf(out, static_cast<size_t>(size), "%s", big.c_str());
        return true;
    });
    Press(KEY_CTRL);
    Type("v");
    Release(KEY_CTRL);
    EXPECT_EQ(EditText().size(), 255u);
}

TEST_F(KeysEditor, PageKeysScrollWithinBounds)
{
    // 640 across gives the 840 lines of text counted below.
    VID_ConsoleWidth = 640;
    VID_ConsoleHeight = 480;
    // Has to follow the two size settings, because the number of text lines depends on the width.
    Console_Initialize();
    Keys_Destination = KEYDEST_CONSOLE;
    Tap(KEY_PGUP);
    EXPECT_EQ(Console_BackScroll, 20);
    Tap(KEY_PGDN);
    // From the bottom one page up goes back 20 lines, while a page down comes forward by only 2.
    EXPECT_EQ(Console_BackScroll, 18);
    Tap(KEY_HOME);
    // 840 lines less the 60 of the view and one more gives 779, the furthest back the view may go.
    // Page up from there changes nothing.
    EXPECT_EQ(Console_BackScroll, 840 - 60 - 1);
    Tap(KEY_PGUP);
    EXPECT_EQ(Console_BackScroll, 840 - 60 - 1);
    Tap(KEY_END);
    EXPECT_EQ(Console_BackScroll, 0);
    Tap(KEY_PGDN);
    Tap(KEY_MWHEELDOWN);
    // At the bottom neither Page Down nor the wheel may take the offset below 0.
    EXPECT_EQ(Console_BackScroll, 0);
    Tap(KEY_MWHEELUP);
    EXPECT_EQ(Console_BackScroll, 20);
}

using KeysChat = KeysTest;

TEST_F(KeysChat, ChatLineSendsSayAndCaps)
{
    Keys_Destination = KEYDEST_CHAT;
    Console_TeamChat = false;
    Type(std::string(300, 'w'));
    // The chat line stops at 240 characters and the other 60 are dropped without ending the chat.
    EXPECT_EQ(Keys_ChatLength, 240);
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(Keys_ChatLength, 239);
    // Empties the line without sending it, which takes both the length and the terminator.
    Keys_ChatLength = 0;
    Keys_ChatText[0] = 0;
    Type("hello there");
    Tap(KEY_ENTER);
    EXPECT_EQ(Queued(), std::vector<std::string>{"say hello there"});
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    EXPECT_EQ(Keys_ChatLength, 0);

    // Set again because Enter gave the keys back to the game.
    Keys_Destination = KEYDEST_CHAT;
    Console_TeamChat = true;
    Type("go");
    Tap(KEY_ENTER);
    EXPECT_EQ(Queued(), std::vector<std::string>{"say_team go"});
}

TEST_F(KeysChat, QuotesAndSemicolonsStayInsideTheSaidText)
{
    // Registered so that a quit escaping from the said text would show up as a second recorded
    // line.
    Cmd_AddCommand("quit", RecordLine);
    // Each text has a quote, semicolon or comment mark that could end the quoted argument early if
    // it were passed on as ordinary command text.
    for (const char* text : {"hi\";quit;\"", "he said \"go", "\"", "'\";quit", "a;b 'c' //d", "x\";quit;\"y"}) {
        ran.clear();
        Keys_Destination = KEYDEST_CHAT;
        Console_TeamChat = false;
        Type(text);
        Tap(KEY_ENTER);
        // Copied before Queued() clears the list, so a command run at once instead of being queued
        // is counted too.
        std::vector<std::string> lines = ran;
        for (const std::string& line : Queued()) lines.push_back(line);
        // One say line, whose text (what the server unquotes) is the typed text whole.
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].rfind("say ", 0), 0u) << text << " ran " << lines[0];
        EXPECT_EQ(ran_arguments, std::string("\"") + text + "\"");
        EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    }

    // A buffer with room for the text but not for its quotes takes none of the line.
    Cbuf_AddText(std::string(CMD_BUFFER_SIZE - 5, ';').c_str());
    Keys_Destination = KEYDEST_CHAT;
    Type("quit");
    Tap(KEY_ENTER);
    EXPECT_TRUE(Queued().empty());
}

}  // namespace
