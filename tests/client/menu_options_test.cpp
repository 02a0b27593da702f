#include "client/cl_main.h"
#include "client/menu/menu.h"
#include "client/menu/menu_screens.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "host/host.h"
#include "net/net.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "server/server.h"
#include "tests/client/draw_recorder.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

int plaques = 0;

class MenuScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        if (!Cmd_IsCommand("togglemenu")) Menu_Init();
        // Each test walks the screens from where they open at start-up.
        Menu_ResetMainForTests();
        Menu_ResetMultiplayerForTests();
        Menu_ResetOptionsForTests();
        // The engine's own records, not stand-ins of the same names: a stand-in would stay in the
        // list and keep later suites' registrations of the real record out.
        for (Cvar* variable : {&sensitivity, &cl_forwardspeed, &cl_backspeed, &m_pitch, &lookspring, &gl_fogstart,
                               &gl_fogend, &scr_viewsize, &r_shadows, &cl_name, &cl_color, &hostname, &coop,
                               &teamplay, &skill, &fraglimit, &timelimit})
            if (!Cvar_Lookup(variable->name)) Cvar_RegisterVariable(variable);
        for (const char* name : {"crosshair", "cl_bobb2"}) Cvar_FindOrCreate(name, "0", 0);
        recorder = std::make_unique<DrawRecorder>();
        Menu_Calls.local_sound = [](const char*) {};
        Menu_Calls.show_loading_plaque = [] { ++plaques; };
        plaques = 0;
        Keys_ResetForTests();
        Cbuf_DropPending();
        VID_ConsoleWidth = 320;
        VID_ConsoleHeight = 200;
        saved_tcp = net_tcpip_available;
        saved_ipx = net_ipx_available;
        net_tcpip_available = true;
        net_ipx_available = false;
        hostcache_count = 0;
        slist_in_progress = false;
        server_level.active = 0;
        Host_RealTime = 100;
    }
    void TearDown() override
    {
        recorder.reset();
        Menu_Calls = Menu_DefaultCalls();
        Menu_Leave();
        Keys_ResetForTests();
        Cbuf_DropPending();
        net_tcpip_available = saved_tcp;
        net_ipx_available = saved_ipx;
        hostcache_count = 0;
        // Tests that stand in for a running level have no clients behind it.
        server_level.active = 0;
        VID_ConsoleWidth = 640;
        VID_ConsoleHeight = 480;
    }
    static void Run(const char* line) { Cmd_ExecuteLine(line, CMD_SOURCE_LOCAL); }
    static void Keys(std::initializer_list<int> keys)
    {
        for (int key : keys) Menu_KeyEvent(key);
    }
    static float Get(const char* name) { return Cvar_GetValue(name); }
    // Moves a list screen's cursor to the row drawn at y.
    void ListRow(int row)
    {
        for (int i = 0; i < 40; ++i) {
            recorder->clear();
            Menu_Draw();
            auto glyphs = recorder->of("glyph");
            if (!glyphs.empty() && glyphs.back().x == 200 && glyphs.back().y == 32 + 8 * row) return;
            Keys({KEY_DOWNARROW});
        }
        FAIL() << "row " << row << " not reached";
    }
    // Moves a big screen's cursor to its first item, where the spinning dot stands at y 32.
    void DotToFirstItem()
    {
        for (int i = 0; i < 10; ++i) {
            recorder->clear();
            Menu_Draw();
            for (const auto& c : recorder->of("pic"))
                if (c.name.rfind("gfx/menudot", 0) == 0 && c.y == 32) return;
            Keys({KEY_DOWNARROW});
        }
        FAIL() << "first item not reached";
    }
    std::string Texts(const std::string& kind = "alt") const
    {
        std::string out;
        for (const auto& c : recorder->of(kind)) out += c.name + "@" + std::to_string(c.x) + "," + std::to_string(c.y) + ";";
        return out;
    }
    std::unique_ptr<DrawRecorder> recorder;
    bool saved_tcp = false, saved_ipx = false;
};

TEST_F(MenuScreens, ControlsStepAndToggleTheirVariables)
{
    Run("menu_controls");
    ListRow(1);
    struct Case {
        float before;
        int key;
        float after;
    } speeds[] = {{11, KEY_RIGHTARROW, 11}, {1.2f, KEY_LEFTARROW, 1}, {3, KEY_ENTER, 3.5f}};
    for (const auto& c : speeds) {
        Cvar_SetFloat("sensitivity", c.before);
        Keys({c.key});
        EXPECT_FLOAT_EQ(Get("sensitivity"), c.after) << c.before;
    }
    // The slider spans the range 1 to 11: the default 3 stands a fifth of the way along.
    for (auto [speed, knob] : {std::pair{1.0f, 0}, {3.0f, 14}, {6.0f, 36}, {11.0f, 72}}) {
        Cvar_SetFloat("sensitivity", speed);
        recorder->clear();
        Menu_Draw();
        int x = -1;
        for (const auto& g : recorder->of("glyph"))
            if (g.code == 131 && g.y == 40) x = g.x - 220;
        EXPECT_EQ(x, knob) << speed;
    }
    ListRow(2);
    Cvar_SetFloat("cl_forwardspeed", 300);
    Keys({KEY_ENTER});
    EXPECT_EQ(Get("cl_forwardspeed"), 200);
    EXPECT_EQ(Get("cl_backspeed"), 200);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Get("cl_forwardspeed"), 400);
    EXPECT_EQ(Get("cl_backspeed"), 400);
    ListRow(3);
    Cvar_SetFloat("m_pitch", 0.022f);
    Keys({KEY_LEFTARROW});
    EXPECT_FLOAT_EQ(Get("m_pitch"), -0.022f);
    ListRow(4);
    Keys({KEY_ENTER});
    EXPECT_EQ(Get("lookspring"), 1);
    Keys({KEY_ENTER});
    EXPECT_EQ(Get("lookspring"), 0);
    Keys({KEY_ESCAPE});
    EXPECT_EQ(menu_state, MENU_OPTIONS);
}

TEST_F(MenuScreens, KeyBindingsBindUnbindAndShowTheKeys)
{
    Keys_AssignBinding('w', "+forward");
    Keys_AssignBinding(KEY_UPARROW, "+forward");
    Keys_AssignBinding('x', "+attack");
    Keys_AssignBinding('z', "+attackmore");
    Run("menu_keys");
    Menu_Draw();
    std::string rows = Texts();
    EXPECT_NE(rows.find("attack@16,48;x@140,48;or@156,48;z@180,48;"), std::string::npos) << rows;
    EXPECT_NE(rows.find("change weapon@16,56;???@140,56;"), std::string::npos) << rows;
    EXPECT_NE(rows.find("walk forward@16,72;w@140,72;or@156,72;UPARROW@180,72;"), std::string::npos) << rows;

    // Down to +forward (action 3), Enter clears both keys, the next key is bound alone.
    Keys({KEY_DOWNARROW, KEY_DOWNARROW, KEY_DOWNARROW, KEY_ENTER});
    EXPECT_TRUE(Menu_KeysGrabbing());
    EXPECT_EQ(Keys_Bindings['w'] ? std::string(Keys_Bindings['w']) : "", "");
    Keys({'k'});
    EXPECT_FALSE(Menu_KeysGrabbing());
    EXPECT_EQ(Cbuf_PendingText(), "bind \"k\" \"+forward\"\n");
    Cbuf_DropPending();
    for (int key : {int{'`'}, int{KEY_ESCAPE}}) {
        Keys({KEY_ENTER, key});
        EXPECT_FALSE(Menu_KeysGrabbing());
        EXPECT_EQ(Cbuf_PendingText(), "");
        EXPECT_EQ(menu_state, MENU_KEYS);
    }
    // The quote key (reached with shift) is bound as it is, with no line that ends its quotes
    // early and takes in what is queued after it.
    Cbuf_AddText("echo after\n");
    Keys({KEY_ENTER, '"'});
    EXPECT_FALSE(Menu_KeysGrabbing());
    EXPECT_EQ(Cbuf_PendingText(), "echo after\n");
    EXPECT_STREQ(Keys_Bindings['"'], "+forward");
    Keys_AssignBinding('"', "");
    Cbuf_DropPending();
    // Backspace on +attack unbinds every key whose binding begins with it.
    Keys({KEY_UPARROW, KEY_UPARROW, KEY_UPARROW, KEY_BACKSPACE});
    EXPECT_EQ(std::string(Keys_Bindings['x'] ? Keys_Bindings['x'] : ""), "");
    EXPECT_EQ(std::string(Keys_Bindings['z'] ? Keys_Bindings['z'] : ""), "");
}

TEST_F(MenuScreens, VideoKeepsTheFogApartAndShowsSliders)
{
    Run("menu_video");
    ListRow(12);
    Cvar_SetFloat("gl_fogend", 1000);
    Cvar_SetFloat("gl_fogstart", 480);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Get("gl_fogstart"), 500);
    ListRow(13);
    Keys({KEY_LEFTARROW});
    EXPECT_EQ(Get("gl_fogend"), 1000);
    Cvar_SetFloat("gl_fogend", 520);
    Keys({KEY_LEFTARROW});
    EXPECT_EQ(Get("gl_fogend"), 1000);

    ListRow(0);
    Cvar_SetFloat("viewsize", 120);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Get("viewsize"), 120);
    Cvar_SetFloat("viewsize", 30);
    Keys({KEY_LEFTARROW, KEY_RIGHTARROW});
    EXPECT_EQ(Get("viewsize"), 40);

    // Knobs: crosshair 10 full, cl_bobb2 0.5 half and 2 full.
    auto knob = [&](int row) {
        recorder->clear();
        Menu_Draw();
        for (const auto& g : recorder->of("glyph"))
            if (g.code == 131 && g.y == 32 + 8 * row) return g.x - 220;
        return -1;
    };
    Cvar_SetFloat("crosshair", 10);
    EXPECT_EQ(knob(17), 72);
    Cvar_SetFloat("cl_bobb2", 0.5f);
    EXPECT_EQ(knob(24), 36);
    Cvar_SetFloat("cl_bobb2", 2);
    EXPECT_EQ(knob(24), 72);

    // A checkbox shows "on" in green or "off" in red.
    ListRow(2);
    Cvar_SetFloat("r_shadows", 0);
    Keys({KEY_ENTER});
    recorder->clear();
    Menu_Draw();
    bool green_on = false;
    for (size_t i = 0; i + 1 < recorder->calls.size(); ++i)
        if (recorder->calls[i].kind == "color" && recorder->calls[i].g == 1 && recorder->calls[i].r == 0 &&
            recorder->calls[i + 1].name == "on" && recorder->calls[i + 1].y == 48)
            green_on = true;
    EXPECT_TRUE(green_on);
}

TEST_F(MenuScreens, NetworkChoiceAndLanSetUp)
{
    Run("menu_multiplayer");
    Keys({KEY_ENTER});  // join a game
    EXPECT_EQ(menu_state, MENU_NET);
    EXPECT_EQ(Menu_NetCursor(), 3);
    Keys({KEY_UPARROW});
    EXPECT_EQ(Menu_NetCursor(), 3);
    Keys({KEY_DOWNARROW});
    EXPECT_EQ(Menu_NetCursor(), 3);

    Keys({KEY_ENTER});
    EXPECT_EQ(menu_state, MENU_LANCONFIG);
    // The port: a number of 65536 or more keeps the previous one.
    while (true) {
        recorder->clear();
        Menu_Draw();
        auto glyphs = recorder->of("glyph");
        if (!glyphs.empty() && glyphs[0].y == 72) break;
        Keys({KEY_DOWNARROW});
    }
    for (int i = 0; i < 5; ++i) Keys({KEY_BACKSPACE});
    for (int key : {'7', '0', '0', '0', '0'}) Keys({key});
    recorder->clear();
    Menu_Draw();
    EXPECT_NE(Texts().find("7000@"), std::string::npos) << Texts();

    // Joining at an address: connect with return-on-error; a failure comes back here with its reason.
    Keys({KEY_UPARROW});
    for (char c : std::string("127.0.0.1:26001")) Keys({c});
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "stopdemo\nconnect \"127.0.0.1:26001\"\n");
    EXPECT_TRUE(menu_return_on_error);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    std::strcpy(menu_return_reason, "No Response");
    Menu_ReturnToState();
    EXPECT_EQ(menu_state, MENU_LANCONFIG);
    EXPECT_EQ(Keys_Destination, KEYDEST_MENU);
    recorder->clear();
    Menu_Draw();
    auto reason = recorder->of("text", "No Response");
    ASSERT_EQ(reason.size(), 1u);
    EXPECT_EQ(reason[0].y, 148);

    // A quote typed in the address leaves nothing queued to run as commands of its own.
    for (int i = 0; i < 21; ++i) Keys({KEY_BACKSPACE});
    Cbuf_DropPending();
    for (char c : std::string("1\";quit;\"")) Keys({c});
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "stopdemo\n");

    // Without any network the multiplayer screen says so and Enter opens nothing.
    net_tcpip_available = false;
    Run("menu_multiplayer");
    DotToFirstItem();
    EXPECT_EQ(recorder->of("text", "No Communications Available").size(), 1u);
    Keys({KEY_ENTER});
    EXPECT_EQ(menu_state, MENU_MULTIPLAYER);
}

TEST_F(MenuScreens, GameOptionsLimitsWrapAndBeginGame)
{
    server_session.maxclients = 1;
    server_session.maxclientslimit = 4;
    // Multiplayer item 1 (new game), TCP/IP, OK.
    Run("menu_multiplayer");
    Keys({KEY_DOWNARROW});
    Keys({KEY_ENTER, KEY_ENTER});
    ASSERT_EQ(menu_state, MENU_LANCONFIG);
    // A new game skips the join row.
    for (int i = 0; i < 6; ++i) {
        Keys({KEY_DOWNARROW});
        recorder->clear();
        Menu_Draw();
        EXPECT_NE(recorder->of("glyph")[0].y, 124);
    }
    while (true) {
        recorder->clear();
        Menu_Draw();
        if (recorder->of("glyph")[0].y == 92) break;
        Keys({KEY_DOWNARROW});
    }
    Keys({KEY_ENTER});
    ASSERT_EQ(menu_state, MENU_GAMEOPTIONS);
    EXPECT_EQ(Menu_MaxPlayers(), 4);
    Cbuf_DropPending();

    auto to_row = [&](int item) {
        static const int rows[9] = {40, 56, 64, 72, 80, 88, 96, 112, 120};
        for (int i = 0; i < 10; ++i) {
            recorder->clear();
            Menu_Draw();
            for (const auto& g : recorder->of("glyph"))
                if (g.x == 144 && g.y == rows[item]) return;
            Keys({KEY_DOWNARROW});
        }
    };
    to_row(1);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Menu_MaxPlayers(), 4);
    EXPECT_TRUE(Menu_PlayersWarning());
    recorder->clear();
    Menu_Draw();
    EXPECT_EQ(recorder->of("alt", "   see the manual.      ").size(), 1u);
    Host_RealTime += 5;
    Menu_Draw();
    EXPECT_FALSE(Menu_PlayersWarning());

    to_row(5);
    Cvar_SetFloat("fraglimit", 100);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Get("fraglimit"), 0);
    to_row(6);
    Cvar_SetFloat("timelimit", 0);
    Keys({KEY_LEFTARROW});
    EXPECT_EQ(Get("timelimit"), 60);
    to_row(8);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Menu_StartLevel(), 0);  // the first episode has one level
    to_row(7);
    Keys({KEY_RIGHTARROW});
    to_row(8);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Menu_StartLevel(), 1);
    to_row(7);
    Keys({KEY_RIGHTARROW});
    EXPECT_EQ(Menu_StartEpisode(), 2);
    EXPECT_EQ(Menu_StartLevel(), 0);

    server_level.active = 1;
    to_row(0);
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "disconnect\nlisten 0\nmaxplayers 4\nmap \"e2m1\"\n");
    EXPECT_EQ(plaques, 1);
}

TEST_F(MenuScreens, SearchResultsAndTheServerList)
{
    Keys_Destination = KEYDEST_MENU;
    menu_state = MENU_SEARCH;
    Menu_Draw();
    EXPECT_EQ(recorder->of("text", "No Brume servers found").size(), 1u);
    Host_RealTime += 2.9;
    Menu_Draw();
    EXPECT_EQ(menu_state, MENU_SEARCH);
    Host_RealTime += 0.2;
    Menu_Draw();
    EXPECT_EQ(menu_state, MENU_LANCONFIG);

    hostcache_count = 3;
    const char* names[3] = {"zeta", "alpha", "mid"};
    for (int i = 0; i < 3; ++i) {
        hostcache[i] = {};
        std::strcpy(hostcache[i].name, names[i]);
        std::strcpy(hostcache[i].map, "start");
        std::snprintf(hostcache[i].cname, sizeof hostcache[i].cname, "10.0.0.%d:26000", i);
        hostcache[i].users = i;
        hostcache[i].maxusers = i ? 8 : 0;
    }
    menu_state = MENU_SEARCH;
    Menu_Draw();
    EXPECT_EQ(menu_state, MENU_SLIST);
    recorder->clear();
    Menu_Draw();
    auto rows = recorder->of("alt");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "alpha           start            1/ 8\n");
    EXPECT_EQ(rows[1].name, "mid             start            2/ 8\n");
    EXPECT_EQ(rows[2].name, "zeta            start          \n");
    Keys({KEY_DOWNARROW, KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "connect \"10.0.0.2:26000\"\n");
    EXPECT_TRUE(menu_return_on_error);
    Menu_ReturnToState();
    EXPECT_EQ(menu_state, MENU_SLIST);
}

// The quit box opened over a search (its key, F10, runs while the search screen is up): the
// screen beneath moves on once, to what the search found, and stays there while the box is up.
TEST_F(MenuScreens, QuitBoxOverASearchThatEnds)
{
    static int enter_sounds = 0;
    enter_sounds = 0;
    Menu_Calls.local_sound = [](const char* name) { enter_sounds += std::strcmp(name, "misc/menu2.wav") == 0; };
    struct Case {
        int servers;
        MenuState beneath;
    } cases[] = {{2, MENU_SLIST}, {0, MENU_LANCONFIG}};
    for (const auto& c : cases) {
        hostcache_count = c.servers;
        for (int i = 0; i < c.servers; ++i) {
            hostcache[i] = {};
            std::snprintf(hostcache[i].name, sizeof hostcache[i].name, "host%d", i);
        }
        Keys_Destination = KEYDEST_MENU;
        menu_state = MENU_SEARCH;
        Menu_OpenQuitPrompt();
        enter_sounds = 0;
        for (int frame = 0; frame < 5; ++frame) {
            Menu_Draw();
            Host_RealTime += 1;
        }
        EXPECT_LE(enter_sounds, 2) << c.servers;
        EXPECT_EQ(menu_state, MENU_QUIT);
        Keys({'n'});
        EXPECT_EQ(menu_state, c.beneath) << c.servers;
        Menu_Leave();
    }
}

TEST_F(MenuScreens, PlayerSetUpAcceptsChangesAndRecolours)
{
    Cvar_Set("_cl_name", "player");
    Cvar_Set("hostname", "host");
    Cvar_Set("_cl_color", "0");
    Run("menu_setup");
    // Row 1 (your name): a sixteenth character is refused.
    auto to_row = [&](int y) {
        for (int i = 0; i < 6; ++i) {
            recorder->clear();
            Menu_Draw();
            for (const auto& g : recorder->of("glyph"))
                if (g.x == 56 && g.y == y) return;
            Keys({KEY_DOWNARROW});
        }
    };
    to_row(56);
    for (int i = 0; i < 6; ++i) Keys({KEY_BACKSPACE});
    for (char c : std::string("abcdefghijklmnopq")) Keys({c});
    to_row(40);
    Keys({KEY_BACKSPACE});
    to_row(80);
    for (int i = 0; i < 3; ++i) Keys({KEY_RIGHTARROW});
    to_row(104);
    Keys({KEY_LEFTARROW});  // 0 wraps to 13
    for (int i = 0; i < 5; ++i) Keys({KEY_RIGHTARROW});
    to_row(140);
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "name \"abcdefghijklmno\"\ncolor 3 4\n");
    EXPECT_STREQ(Cvar_GetString("hostname"), "hos");
    EXPECT_EQ(menu_state, MENU_MULTIPLAYER);

    // A quote typed in the name leaves nothing queued to run as commands of its own.
    Cbuf_DropPending();
    Run("menu_setup");
    to_row(56);
    for (int i = 0; i < 15; ++i) Keys({KEY_BACKSPACE});
    for (char c : std::string("a\";quit;\"")) Keys({c});
    to_row(140);
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "");

    // Names longer than the fields hold are shown cut but kept unless edited: accepting a new
    // colour renames nobody.
    const std::string long_name(20, 'n'), long_host(20, 'h');
    Cvar_Set("_cl_name", long_name.c_str());
    Cvar_Set("hostname", long_host.c_str());
    Cbuf_DropPending();
    Run("menu_setup");
    to_row(80);
    Keys({KEY_RIGHTARROW});
    to_row(140);
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "color 1 0\n");
    EXPECT_EQ(std::string(Cvar_GetString("hostname")), long_host);

    struct Case {
        int top, bottom;
        int at16, at31, at96, at111;
    } cases[] = {{32, 64, 32, 47, 64, 79}, {128, 224, 143, 128, 239, 224}, {0, 0, 0, 15, 0, 15}};
    for (const auto& c : cases) {
        Menu_BuildTranslation(c.top, c.bottom);
        const unsigned char* t = Menu_Translation();
        EXPECT_EQ(t[16], c.at16);
        EXPECT_EQ(t[31], c.at31);
        EXPECT_EQ(t[96], c.at96);
        EXPECT_EQ(t[111], c.at111);
        EXPECT_EQ(t[15], 15);
        EXPECT_EQ(t[32], 32);
        EXPECT_EQ(t[112], 112);
    }
}

}  // namespace

// The game options over the extra maps found in a tree of map files, which the scan reads
// before the menus register: the file system's start frees what tests register.
class MenuScreensExtraMaps : public MenuScreens {
protected:
    virtual std::vector<std::string> MapFiles() const { return {}; }
    void SetUp() override
    {
        for (const std::string& file : MapFiles()) tree.write("kv1/maps/" + file, "x");
        TestEngine_Memory();
        TestEngine_FileSystem(tree.base());
        Menu_ScanExtraMaps();
        MenuScreens::SetUp();
    }
    void TearDown() override
    {
        MenuScreens::TearDown();
        // The list outlives the test; later tests start, as the engine does, from an empty one.
        std::filesystem::remove_all(tree.base() + "/kv1/maps");
        Menu_ScanExtraMaps();
    }
    // From the multiplayer screen to the "Extra Maps" episode of a new game, then to `level`
    // and onto "begin game".
    void ToExtraMapsBegin(int level)
    {
        server_session.maxclients = 1;
        server_session.maxclientslimit = 4;
        Run("menu_multiplayer");
        DotToFirstItem();
        Keys({KEY_DOWNARROW, KEY_ENTER, KEY_ENTER});  // new game over TCP/IP
        ASSERT_EQ(menu_state, MENU_LANCONFIG);
        // The cursors live for the whole run: rows are found by where the cursor is drawn.
        auto to_row = [&](int y) {
            for (int i = 0; i < 10; ++i) {
                recorder->clear();
                Menu_Draw();
                auto glyphs = recorder->of("glyph");
                if (!glyphs.empty() && glyphs[0].y == y) return;
                Keys({KEY_DOWNARROW});
            }
            FAIL() << "row " << y << " not reached";
        };
        to_row(92);  // OK
        Keys({KEY_ENTER});
        ASSERT_EQ(menu_state, MENU_GAMEOPTIONS);
        to_row(112);  // episode
        for (int i = 0; i < 8 && Menu_StartEpisode() != 7; ++i) Keys({KEY_RIGHTARROW});
        ASSERT_EQ(Menu_StartEpisode(), 7);
        recorder->clear();
        Menu_Draw();
        EXPECT_EQ(recorder->of("alt", "Extra Maps").size(), 1u);
        Keys({KEY_DOWNARROW});  // level
        for (int i = 0; i < level; ++i) Keys({KEY_RIGHTARROW});
        Keys({KEY_DOWNARROW});  // begin game
        Cbuf_DropPending();
    }
    GameTree tree;
};

// With no extra maps found, "Extra Maps" has no level: beginning a game there leaves the running
// game alone instead of ending it for a map command without a map.
TEST_F(MenuScreensExtraMaps, BeginGameWithNoneFoundStartsNothing)
{
    ASSERT_EQ(Menu_ExtraMapCount(), 0);
    ToExtraMapsBegin(0);
    server_level.active = 1;
    Keys({KEY_ENTER});
    EXPECT_EQ(Cbuf_PendingText(), "");
    EXPECT_EQ(plaques, 0);
    EXPECT_EQ(menu_state, MENU_GAMEOPTIONS);
}

// A map file's name with a space or a semicolon starts that very map; one with a double quote,
// which no quoted argument can hold, is not offered.
class MenuScreensOddMapNames : public MenuScreensExtraMaps {
protected:
    std::vector<std::string> MapFiles() const override { return {"a;quit.bsp", "my map.bsp", "q\"x.bsp"}; }
};

TEST_F(MenuScreensOddMapNames, StartAsOneNameAndAQuoteIsNotOffered)
{
    ASSERT_EQ(Menu_ExtraMapCount(), 2);
    for (const auto& [level, line] : std::vector<std::pair<int, std::string>>{{0, "map \"a;quit\"\n"},
                                                                              {1, "map \"my map\"\n"}}) {
        ToExtraMapsBegin(level);
        Keys({KEY_ENTER});
        EXPECT_EQ(Cbuf_PendingText(), "listen 0\nmaxplayers 4\n" + line);
    }
}
