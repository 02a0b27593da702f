/*
 * Drives the menus by console commands and key events, then reads the outcome from menu_state,
 * Keys_Destination, the pending command text and a recorder that collects the draw calls. The
 * fixture replaces the menu's outside calls and the key and client hooks with recording ones
 * before each test and puts defaults or the saved hooks back afterwards. Queued commands are
 * compared as text and dropped, so no level is loaded and no game is left. The extra-map scan is
 * tested apart from the fixture, on directory trees written for it.
 */
#include "client/client.h"
#include "client/menu/menu.h"
#include "client/menu/menu_screens.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "server/server.h"
#include "tests/client/draw_recorder.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// The callbacks below capture nothing, so what they record lives out here and SetUp has to empty
// it before each test.
std::vector<std::string> sounds;
std::vector<std::string> questions;
// What the question callback returns: with a game running, 1 lets the new game go ahead and 0
// calls it off.
int answer = 0;
int plaques = 0;
int next_demos = 0;
bool connected = false;

// The lambdas are matched to the members of MenuCalls by position, so a member added or moved
// there has to be followed here.
const MenuCalls recording_calls = {
    [](const char* name) { sounds.push_back(name); },
    [](const char* text) {
        questions.push_back(text);
        return answer;
    },
    [] { ++plaques; },
    [] { ++next_demos; },
};

const KeysMenuHooks menu_hooks = {Menu_Toggle_f, Menu_KeyEvent, Menu_OpenMain_f};
// The first two hooks give opposite answers from the one flag. They do not look at
// client_session.state, so a test sets whichever of the two the code under test reads: the console
// toggle needs the flag, the demo loop the state.
const CmdClientHooks client_hooks = {[] { return connected; }, [] { return !connected; }, [] { return false; },
                                     [] { return static_cast<SizeBuf*>(nullptr); }};

class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        // The commands outlive a test, so they are registered only when absent.
        if (!Cmd_IsCommand("togglemenu")) Menu_Init();
        Menu_ResetMainForTests();
        Menu_ResetMultiplayerForTests();
        Menu_ResetOptionsForTests();
        recorder = std::make_unique<DrawRecorder>();
        Menu_Calls = recording_calls;
        // The former hooks are kept for TearDown, because tests outside this fixture may depend on
        // them.
        saved_keys = Keys_SetMenuHooks(&menu_hooks);
        saved_client = Cmd_SetClientHooks(&client_hooks);
        sounds.clear();
        questions.clear();
        answer = 0;
        plaques = next_demos = 0;
        connected = false;
        Keys_Destination = KEYDEST_GAME;
        menu_state = MENU_NONE;
        menu_enter_sound = false;
        server_level.active = 0;
        server_session.maxclients = 1;
        client_level = {};
        client_session.state = CL_STATE_DISCONNECTED;
        client_session.demonum = 0;
        client_session.demoplayback = 0;
        VID_ConsoleWidth = 640;
        VID_ConsoleHeight = 480;
        // Tests compare the whole pending text, so a command left over from an earlier test would
        // make them fail.
        Cbuf_DropPending();
    }
    void TearDown() override
    {
        Menu_Calls = Menu_DefaultCalls();
        Keys_SetMenuHooks(saved_keys);
        Cmd_SetClientHooks(saved_client);
        Keys_Destination = KEYDEST_GAME;
        menu_state = MENU_NONE;
        server_level.active = 0;
        // As the program starts, a client with no connection (0 would be a dedicated server,
        // on which any later test's error is fatal).
        client_session.state = CL_STATE_DISCONNECTED;
        // A console started here keeps its text in this test's hunk, which the next test frees.
        Console_ResetForTests();
        Cbuf_DropPending();
        recorder.reset();
    }
    // Runs the line at once instead of queueing it, so whatever Cbuf_PendingText shows afterwards
    // was put there by the menu.
    static void Run(const char* line) { Cmd_ExecuteLine(line, CMD_SOURCE_LOCAL); }
    // Hands the keys straight to the menu, without the key handler and its check of where the keys
    // go.
    static void Keys(std::initializer_list<int> keys)
    {
        for (int key : keys) Menu_KeyEvent(key);
    }
    std::unique_ptr<DrawRecorder> recorder;
    const KeysMenuHooks* saved_keys = nullptr;
    const CmdClientHooks* saved_client = nullptr;
};

TEST_F(Menus, ToggleOpensClosesAndReturnsToMain)
{
    Run("togglemenu");
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);
    Run("togglemenu");
    EXPECT_EQ(menu_state, MENU_NONE);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    // From a screen below main the same command goes back to main; it closes the menu only when
    // main is showing.
    Run("menu_options");
    Run("togglemenu");
    EXPECT_EQ(menu_state, MENU_MAIN);

    // Escape in the game opens the main screen through the key handler.
    Menu_Leave();
    // The release follows the press so that Escape is not left held for later events.
    Keys_HandleEvent(KEY_ESCAPE, true);
    Keys_HandleEvent(KEY_ESCAPE, false);
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);

    if (!Cmd_IsCommand("toggleconsole")) Console_Initialize();
    // At the console togglemenu toggles the console: with no connection that opens main,
    // connected it goes back to the game.
    Console_Enabled = true;
    Menu_Leave();
    Keys_Destination = KEYDEST_CONSOLE;
    Run("togglemenu");
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);
    Menu_Leave();
    connected = true;
    Keys_Destination = KEYDEST_CONSOLE;
    Run("togglemenu");
    EXPECT_EQ(menu_state, MENU_NONE);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
}

TEST_F(Menus, EscapeOnMainResumesTheDemoLoopOnlyWhenNotConnected)
{
    // Opening main parks the demo number, here 2, and leaves -1 in its place; Escape puts the 2
    // back and asks for the next demo.
    client_session.demonum = 2;
    Run("menu_main");
    EXPECT_EQ(client_session.demonum, -1);
    Keys({KEY_ESCAPE});
    EXPECT_EQ(client_session.demonum, 2);
    EXPECT_EQ(next_demos, 1);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);

    client_session.state = CL_STATE_CONNECTED;
    Run("menu_main");
    Keys({KEY_ESCAPE});
    // The count is still the 1 from the first half: while connected, Escape closes the menu
    // without asking for another demo.
    EXPECT_EQ(next_demos, 1);
    EXPECT_EQ(client_session.demonum, 2);
}

TEST_F(Menus, MainItemsOpenTheirScreensAndTheCursorWraps)
{
    // Where the spinning dot stands tells the cursor.
    auto cursor = [&] {
        // Each reading draws a fresh frame and looks at that alone. Items stand 20 apart from y
        // 32, so a dot at y 112 means item (112 - 32) / 20 = 4.
        recorder->clear();
        Menu_Draw();
        for (const auto& c : recorder->of("pic"))
            if (c.name.rfind("gfx/menudot", 0) == 0 && c.x == 214) return (c.y - 32) / 20;
        return -1;
    };
    const MenuState opened[5] = {MENU_SINGLEPLAYER, MENU_MULTIPLAYER, MENU_OPTIONS, MENU_HELP, MENU_QUIT};
    for (int item = 0; item < 5; ++item) {
        // The loop steps down until the dot stands on the item, so it does not matter where the
        // cursor was when main was reopened.
        Run("menu_main");
        while (cursor() != item) Keys({KEY_DOWNARROW});
        Keys({KEY_ENTER});
        EXPECT_EQ(menu_state, opened[item]) << item;
        Menu_Leave();
    }
    Run("menu_main");
    while (cursor() != 0) Keys({KEY_DOWNARROW});
    // The readings above have already drawn the screen and used up its opening sound, so the first
    // sound after this clear belongs to the arrow key.
    sounds.clear();
    Keys({KEY_UPARROW});
    EXPECT_EQ(cursor(), 4);
    EXPECT_EQ(sounds.front(), "misc/menu1.wav");
    Keys({KEY_DOWNARROW});
    EXPECT_EQ(cursor(), 0);
}

TEST_F(Menus, SlotsListSaveCommentsAndLoadOnlyUsedSlots)
{
    TempDir dir;
    // The first line of a save is a number and the second its comment, whose underscores are shown
    // as spaces.
    dir.write("s0.sav", "5\nMy_Save_Game\nmore\n");
    // A comment of 60 characters is cut to 39.
    dir.write("s1.sav", "5\n" + std::string(60, 'c') + "\n");
    dir.write("s2.sav", "");
    dir.write("s3.sav", "5\nslot_three\n");
    dir.write("s5.sav", "garbage\n");
    dir.mkdir("s6.sav");
    std::strcpy(COM_GameDirectory, dir.path().c_str());

    Run("menu_load");
    EXPECT_EQ(menu_state, MENU_LOAD);
    EXPECT_STREQ(Menu_SlotText(0), "My Save Game");
    EXPECT_EQ(std::string(Menu_SlotText(1)), std::string(39, 'c'));
    // Slot 2 is an empty file, 4 and 19 do not exist, 5 has neither number nor comment and 6 is a
    // directory: each reads as unused.
    for (int slot : {2, 4, 5, 6, 19}) EXPECT_STREQ(Menu_SlotText(slot), "--- UNUSED SLOT ---") << slot;

    // Two steps down from slot 0 reach the empty slot 2, where Enter makes a sound but queues
    // nothing and leaves the screen open.
    Keys({KEY_DOWNARROW, KEY_DOWNARROW});
    sounds.clear();
    Keys({KEY_ENTER});
    EXPECT_EQ(sounds, std::vector<std::string>{"misc/menu2.wav"});
    EXPECT_EQ(Cbuf_PendingText(), "");
    EXPECT_EQ(menu_state, MENU_LOAD);
    // Right moves down the list just as the down arrow does, from slot 2 to 3.
    Keys({KEY_RIGHTARROW, KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "load s3\n");
    EXPECT_EQ(plaques, 1);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);
    // Up from slot 0 wraps to 19.
    Run("menu_load");
    // The load screen remembers slot 3, so four steps up go 2, 1, 0 and then 19.
    Keys({KEY_UPARROW, KEY_UPARROW, KEY_UPARROW, KEY_UPARROW});
    recorder->clear();
    Menu_Draw();
    // The cursor is the last glyph drawn; rows are 8 apart from y 32, which puts slot 19 at y 184.
    auto cursor = recorder->of("glyph");
    ASSERT_FALSE(cursor.empty());
    EXPECT_EQ(cursor.back().y, 32 + 8 * 19);
    Menu_Leave();
    Cbuf_DropPending();

    // Saving needs a local single-player game outside an intermission.
    struct Case {
        // The first three rows each break one condition (no server, room for four players,
        // intermission); the last meets them all.
        int active, maxclients, intermission;
        bool opens;
    } cases[] = {{0, 1, 0, false}, {1, 4, 0, false}, {1, 1, 1, false}, {1, 1, 0, true}};
    for (const auto& c : cases) {
        server_level.active = c.active;
        server_session.maxclients = c.maxclients;
        client_level.intermission = c.intermission;
        // Closing first keeps a save screen opened by one row from counting for the next.
        Menu_Leave();
        Run("menu_save");
        EXPECT_EQ(menu_state == MENU_SAVE, c.opens) << c.active << c.maxclients << c.intermission;
    }
    // Four steps reach slot 4, so the save screen has its own cursor, starting at 0 although the
    // load screen's was left on 19. Slot 4 is unused, which stops a load but not a save.
    Keys({KEY_DOWNARROW, KEY_DOWNARROW, KEY_DOWNARROW, KEY_DOWNARROW, KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "save s4\n");
    EXPECT_EQ(menu_state, MENU_NONE);
}

TEST_F(Menus, NewGameAsksBeforeEndingARunningGame)
{
    // A running game is asked about once: no queues nothing, yes puts a disconnect ahead of the
    // new game. With no game running nothing is asked, so the answer of 0 has no effect.
    struct Case {
        int active, answer;
        const char* queued;
        size_t questions;
    } cases[] = {
        {1, 0, "", 1},
        {1, 1, "disconnect\nmaxplayers 1\nmap start\n", 1},
        {0, 0, "maxplayers 1\nmap start\n", 0},
    };
    for (const auto& c : cases) {
        server_level.active = c.active;
        answer = c.answer;
        questions.clear();
        Cbuf_DropPending();
        Run("menu_singleplayer");
        Keys({KEY_ENTER});
        EXPECT_EQ(Cbuf_PendingText(), c.queued);
        // Has to stop the test on a mismatch, since questions[0] is read next.
        ASSERT_EQ(questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(questions[0], "Are you sure you want to\nstart a new game?\n");
        }
        // An empty expected text means the player declined, and then the menu keeps the keys.
        EXPECT_EQ(Keys_Destination, *c.queued ? KEYDEST_GAME : KEYDEST_MENU);
    }
}

TEST_F(Menus, ClassSelectionAndHelpPages)
{
    Run("menu_misc2");
    EXPECT_EQ(menu_state, MENU_CLASS);
    Keys({KEY_DOWNARROW, KEY_DOWNARROW, KEY_DOWNARROW});
    sounds.clear();
    Keys({KEY_LEFTARROW});
    EXPECT_EQ(sounds, std::vector<std::string>{"misc/menu3.wav"});
    recorder->clear();
    Menu_Draw();
    // The picture drawn and the command queued have to name the same choice: harv3 goes with
    // impulse 36.
    EXPECT_EQ(recorder->of("pic", "gfx/mech/harv3.lmp").size(), 1u);
    EXPECT_EQ(recorder->of("alt", ".:: Select your Class ::.").size(), 1u);
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "impulse 36\n");
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);

    Run("help");
    EXPECT_EQ(Menu_HelpPage(), 0);
    // Down turns back a page and wraps from 0 to 5, the last page; up turns forward and wraps to 0
    // again.
    Keys({KEY_DOWNARROW});
    EXPECT_EQ(Menu_HelpPage(), 5);
    Keys({KEY_UPARROW});
    EXPECT_EQ(Menu_HelpPage(), 0);
    Keys({KEY_RIGHTARROW, KEY_RIGHTARROW});
    recorder->clear();
    Menu_Draw();
    // Two steps right from page 0 give page 2. The picture stands at x 160 because the 320-wide
    // layout is centred on a 640-wide screen.
    EXPECT_TRUE(recorder->has_picture("gfx/help2.lmp", 160, 0));
}

TEST_F(Menus, QuitPromptKeepsItsMessageAndReturnsWhereItWasOpened)
{
    Run("menu_quit");
    EXPECT_EQ(menu_state, MENU_QUIT);
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);
    int message = Menu_QuitMessage();
    // Opening the prompt while it is already up must neither change the message nor take the
    // prompt itself as the screen to return to; otherwise the 'n' below could not get back to the
    // game.
    for (int i = 0; i < 8; ++i) {
        Menu_OpenQuitPrompt();
        EXPECT_EQ(Menu_QuitMessage(), message);
    }
    // A key that is no answer leaves the prompt standing.
    Keys({'x'});
    EXPECT_EQ(menu_state, MENU_QUIT);
    Keys({'n'});
    EXPECT_EQ(menu_state, MENU_NONE);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);

    // Opened over the main screen it draws that screen beneath its box, darkening once.
    Run("menu_main");
    Run("menu_quit");
    recorder->clear();
    Menu_Draw();
    EXPECT_EQ(recorder->of("dim").size(), 1u);
    // Both screens are moved right by the same 160: 232 is 72 + 160 for the main menu and 216 is
    // 56 + 160 for the box.
    EXPECT_TRUE(recorder->has_picture("gfx/mainmenu.lmp", 232, 32));
    EXPECT_TRUE(recorder->has_picture("gfx/box_tl.lmp", 216, 76));
    EXPECT_EQ(recorder->of("alt").size(), 4u);
    EXPECT_EQ(recorder->of("alt")[0].x, 224);
    Keys({KEY_ESCAPE});
    EXPECT_EQ(menu_state, MENU_MAIN);
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);
}

TEST_F(Menus, MainScreenDrawsOverTheDimmedViewWithItsSound)
{
    Run("menu_main");
    Menu_Draw();
    // The dimming has to come first, or it would darken the menu's own pictures too.
    EXPECT_EQ(recorder->calls[0].kind, "dim");
    for (const char* pic : {"gfx/bplaque.lmp@176,4", "gfx/mainmenu.lmp@232,32"})
        EXPECT_NE(std::find(recorder->pictures().begin(), recorder->pictures().end(), pic), recorder->pictures().end())
            << pic;
    bool dot = false;
    for (const auto& c : recorder->of("pic"))
        if (c.name.rfind("gfx/menudot", 0) == 0 && c.x == 214 && c.y == 32) dot = true;
    EXPECT_TRUE(dot);
    // The opening sound is played by the first draw, not by the command, and the second draw below
    // stays silent.
    EXPECT_EQ(sounds, std::vector<std::string>{"misc/menu2.wav"});
    sounds.clear();
    Menu_Draw();
    EXPECT_TRUE(sounds.empty());
    // Nothing is drawn while the keys are elsewhere.
    Keys_Destination = KEYDEST_GAME;
    recorder->clear();
    Menu_Draw();
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(Menus, SpinningDotStaysOneOfItsPicturesAfterAHugeHostClock)
{
    // host_framerate sets the frame time to anything, so the host clock can pass any size.
    const double saved = Host_Time;
    Run("menu_main");
    // The times lie past a 32-bit int, past every integer type, and at a value with no remainder;
    // converting any of them straight to int is undefined in C++.
    for (double time : {3e9, 1e300, std::numeric_limits<double>::infinity()}) {
        Host_Time = time;
        recorder->clear();
        Menu_Draw();
        int dots = 0;
        for (const auto& c : recorder->of("pic"))
            if (c.name.rfind("gfx/menudot", 0) == 0) {
                // "gfx/menudot" is 11 characters long, so index 11 holds the picture's number,
                // from 1 to 6.
                const int n = c.name[11] - '0';
                EXPECT_TRUE(n >= 1 && n <= 6 && c.name.substr(12) == ".lmp") << c.name;
                ++dots;
            }
        // Without a dot in the frame the check inside the loop would never have run.
        EXPECT_GT(dots, 0) << time;
    }
    // The fixture does not reset the host clock, so the test puts it back itself.
    Host_Time = saved;
}

// The file system's start frees what tests register, so the scan runs without the menus'
// commands.
TEST(MenuExtraMaps, ScannedInNameOrderCutAndBounded)
{
    TestEngine_Memory();
    // The list outlives the test; later tests start, as the engine does, from an empty one.
    struct EmptyListAfter {
        // A destructor does this so that it also runs when the ASSERT below ends the test early.
        // Being declared before the tree, it runs after the tree has been destroyed.
        ~EmptyListAfter()
        {
            GameTree empty;
            TestEngine_FileSystem(empty.base());
            Menu_ScanExtraMaps();
        }
    } empty_list_after;
    GameTree tree;
    // Written as b then a, so the order of creation cannot pass for name order. The text file is
    // not a map and must not be counted.
    tree.write("kv1/maps/b.bsp", "x");
    tree.write("kv1/maps/a.bsp", "x");
    tree.write("kv1/maps/readme.txt", "x");
    tree.write("kv1/maps/" + std::string(40, 'z') + ".bsp", "x");
    tree.write("mine/maps/c.bsp", "x");
    tree.write("kv1x/maps/d.bsp", "x");

    // Sorting is within a directory: kv1 gives a, b and the name of z's cut from 40 to 31
    // characters, and c from the game directory comes after them.
    TestEngine_FileSystem(tree.base(), {"-game", "mine"});
    Menu_ScanExtraMaps();
    ASSERT_EQ(Menu_ExtraMapCount(), 4);
    EXPECT_STREQ(Menu_ExtraMapName(0), "a");
    EXPECT_STREQ(Menu_ExtraMapName(1), "b");
    EXPECT_EQ(std::string(Menu_ExtraMapName(2)), std::string(31, 'z'));
    EXPECT_STREQ(Menu_ExtraMapName(3), "c");
    // An index just past the end gives an empty name.
    EXPECT_STREQ(Menu_ExtraMapName(4), "");

    // The three are those of kv1: d.bsp is not listed even with kv1x as the game directory, and c
    // is gone with the old one.
    TestEngine_FileSystem(tree.base(), {"-game", "kv1x"});
    Menu_ScanExtraMaps();
    EXPECT_EQ(Menu_ExtraMapCount(), 3);

    // With the three maps already there this makes 133 candidates, of which the list holds 127.
    for (int i = 0; i < 130; ++i) tree.write("kv1/maps/m" + std::to_string(1000 + i) + ".bsp", "x");
    TestEngine_FileSystem(tree.base());
    Menu_ScanExtraMaps();
    EXPECT_EQ(Menu_ExtraMapCount(), 127);
}

}  // namespace
