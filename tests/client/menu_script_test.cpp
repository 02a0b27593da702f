/*
 * Drives the scripted menu, its editor and the automap through the same console commands,
 * variables and key events the game uses, then checks what they leave behind. Results are read
 * from the variables, the queued command text, the captured console output, the recorded draw
 * calls and the saved menu file. The first fixture runs without a world, so traces meet nothing;
 * the second builds and loads a small map so that traces hit real floors and walls. Variables,
 * commands, entities and the automap grid are globals that outlive a test, so each fixture resets
 * what it depends on before a test and again after it.
 */
#include "client/client.h"
#include "client/menu/automap.h"
#include "client/menu/menu.h"
#include "client/menu/menu_screens.h"
#include "client/menu/menu_script.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/keys.h"
#include "models/model.h"
#include "platform/random.h"
#include "tests/client/draw_recorder.h"
#include "tools/lib/bsp.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Holds a temporary game tree and a draw recorder around each test. Commands run at once, so a
// test can look at their effect on the next line.
class ScriptedMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        // The tree is filled before the file system starts on it. The content is only a
        // placeholder: the drawing tests depend on whether the picture exists.
        tree.write("kv1/gfx/menu.tga", "x");
        TestEngine_FileSystem(tree.base());
        // Registered commands survive from one test to the next, so each init runs only when one
        // of its commands is still missing.
        if (!Cmd_IsCommand("menu_up")) MenuScript_Init();
        if (!Cmd_IsCommand("togglemenu")) Menu_Init();
        Menu_Calls.local_sound = [](const char*) {};
        recorder = std::make_unique<DrawRecorder>();
        // menu_clear empties the slots but keeps the count and the selection, so those are zeroed
        // separately on the next line.
        Run("menu_clear");
        for (const char* v : {"menu_items", "menu_select", "menu_mode", "minimap"}) Cvar_Set(v, "0");
        Cvar_Set("menu_scale", "2");
        Cvar_Set("menu_image", "gfx/menu.tga");
        // Text left queued by an earlier test would show up in the exact comparisons with
        // Cbuf_PendingText.
        Cbuf_DropPending();
        // An empty level has no world model; the automap test counts on that for traces that hit
        // nothing.
        client_level = {};
        // The player's entity stands at the origin (earlier tests relink entities elsewhere).
        memset(client_entities, 0, sizeof(client_entities));
        Automap_ResetForTests();
    }
    void TearDown() override
    {
        // The recorder is held by pointer so that it can end here, ahead of the rest of the
        // cleanup, and not with the fixture.
        recorder.reset();
        Menu_Calls = Menu_DefaultCalls();
        Menu_Leave();
        for (const char* v : {"menu_mode", "minimap"}) Cvar_Set(v, "0");
        Cbuf_DropPending();
    }
    // Bypasses the command buffer, so whatever Cbuf_PendingText shows afterwards was queued by the
    // command itself.
    static void Run(const char* line) { Cmd_ExecuteLine(line, CMD_SOURCE_LOCAL); }
    static std::string Var(const char* name) { return Cvar_GetString(name); }

    GameTree tree;
    std::unique_ptr<DrawRecorder> recorder;
};

TEST_F(ScriptedMenu, CommandsFillSlotsMoveTheSelectionAndRunItems)
{
    for (const char* line : {"additem one cmd1", "additem two cmd2", "additem three cmd3"}) Run(line);
    EXPECT_EQ(Var("menu_items"), "3");
    EXPECT_EQ(Var("menu_1"), "one");
    EXPECT_EQ(Var("xmenu_3"), "cmd3");
    // Three items plus seven make ten. The tenth goes to slot 0, since the slots are numbered 1 to
    // 9 and then 0.
    for (int i = 0; i < 7; ++i) Run("additem more x");
    EXPECT_EQ(Var("menu_items"), "10");
    EXPECT_EQ(Var("menu_0"), "more");
    // The count's integer part plus one: just below 0 the next item is still the first.
    Cvar_Set("menu_items", "-0.5");
    Run("additem first f");
    EXPECT_EQ(Var("menu_items"), "1");
    EXPECT_EQ(Var("menu_1"), "first");
    EXPECT_EQ(Var("menu_0"), "more");

    // The selection wraps at both ends: down from 3 of 3 gives 1, and up from 1 gives 3.
    Cvar_Set("menu_items", "3");
    Cvar_Set("menu_select", "3");
    Run("menu_down");
    EXPECT_EQ(Cvar_GetValue("menu_select"), 1);
    Run("menu_up");
    EXPECT_EQ(Cvar_GetValue("menu_select"), 3);
    // With no items there is nothing to wrap to, so the selection stays at 0.
    Cvar_Set("menu_items", "0");
    Cvar_Set("menu_select", "0");
    Run("menu_up");
    EXPECT_EQ(Cvar_GetValue("menu_select"), 0);

    // 1 is the smallest scale: menu_small leaves it there, while menu_big steps up to 2.
    Cvar_Set("menu_scale", "1");
    Run("menu_small");
    EXPECT_EQ(Cvar_GetValue("menu_scale"), 1);
    Run("menu_big");
    EXPECT_EQ(Cvar_GetValue("menu_scale"), 2);

    Cvar_Set("menu_items", "3");
    Cvar_Set("menu_select", "2");
    // The item is set and selected, but menu_mode is 0, so nothing is queued. The same command
    // queues cmd2 once the mode is 1.
    Run("menu_exec");
    EXPECT_EQ(Cbuf_PendingText(), "");
    Cvar_Set("menu_mode", "1");
    Run("menu_exec");
    EXPECT_EQ(Cbuf_PendingText(), "cmd2\n");
    // A command that leaves a quote open ends with itself, not with what is queued after it.
    Cbuf_DropPending();
    // The apostrophe counts as an opening quote, so menu_exec adds a matching one before the
    // newline.
    Cvar_Set("xmenu_2", "say I'm in");
    Run("menu_exec");
    EXPECT_EQ(Cbuf_PendingText(), "say I'm in'\n");
    Cbuf_DropPending();

    // Clearing keeps the count, the selection and the picture.
    Run("menu_clear");
    EXPECT_EQ(Var("menu_1"), "");
    EXPECT_EQ(Var("xmenu_2"), "");
    EXPECT_EQ(Var("menu_items"), "3");
    EXPECT_EQ(Cvar_GetValue("menu_select"), 2);
}

TEST_F(ScriptedMenu, RegistersItsVariablesInOrder)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back("menu_" + std::to_string(i));
    for (const char* v : {"menu_select", "menu_mode", "menu_items", "menu_scale", "menu_image"}) expected.push_back(v);
    for (int i = 0; i < 10; ++i) expected.push_back("xmenu_" + std::to_string(i));
    expected.push_back("minimap");
    std::vector<std::string> ours;
    // New variables go to the head of the list, so putting each match at the front turns the walk
    // back into registration order. Names outside the expected set are skipped, as other modules
    // register variables too.
    for (Cvar* v = Cvar_First(); v; v = v->next)
        if (std::find(expected.begin(), expected.end(), v->name) != expected.end()) ours.insert(ours.begin(), v->name);
    EXPECT_EQ(ours, expected);
    for (const char* c : {"menu_up", "menu_down", "menu_big", "menu_small", "menu_exec", "menu_clear", "additem",
                          "runautomap", "wpstart", "loadhud"})
        EXPECT_TRUE(Cmd_IsCommand(c)) << c;
}

TEST_F(ScriptedMenu, DrawsTitleItemsAndTheSelection)
{
    Run("additem first a");
    Run("additem second b");
    Cvar_Set("menu_0", "Title");
    // Items are present but menu_mode is 0, so no text may be drawn.
    MenuScript_Draw();
    EXPECT_TRUE(recorder->of("scaled").empty());

    Cvar_Set("menu_mode", "1");
    Cvar_Set("menu_select", "2");
    // A picture that does not exist is skipped without a console message, and the texts are still
    // drawn.
    Cvar_Set("menu_image", "gfx/none.tga");
    ConsoleCapture capture;
    MenuScript_Draw();
    EXPECT_TRUE(recorder->of("stretch").empty());
    EXPECT_EQ(capture.text(), "");
    auto texts = recorder->of("scaled");
    // One title, nine rows whether filled or not, the selected row drawn a second time, and the
    // cursor: 1 + 9 + 1 + 1 = 12.
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[0].name, "Title");
    EXPECT_EQ(texts[0].x, 65);
    EXPECT_EQ(texts[0].y, 20);
    EXPECT_EQ(texts[0].code, 8);
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(texts[i].y, 32 + 12 * i) << i;
    EXPECT_EQ(texts[2].name, "second");
    EXPECT_EQ(texts[10].name, "second");
    // The second copy covers row 2 exactly: 32 + 12 * 2 = 56. The cursor stands 8 to the left of
    // the text column, 65 - 8 = 57.
    EXPECT_EQ(texts[10].y, 56);
    EXPECT_EQ(texts[11].name, "\x8d");
    EXPECT_EQ(texts[11].x, 57);
    // The colours: title, items, the selection in white, reset to white after each.
    auto colours = recorder->of("color");
    ASSERT_GE(colours.size(), 4u);
    EXPECT_FLOAT_EQ(colours[0].r, 0.5f);
    EXPECT_FLOAT_EQ(colours[0].g, 1.0f);
    // Index 1 is the reset to white after the title, so the first item colour is at index 2.
    EXPECT_FLOAT_EQ(colours[2].r, 0.4f);
    EXPECT_FLOAT_EQ(colours.back().r, 1.0f);

    Cvar_Set("menu_image", "gfx/menu.tga");
    recorder->clear();
    MenuScript_Draw();
    auto stretch = recorder->of("stretch");
    ASSERT_EQ(stretch.size(), 1u);
    EXPECT_EQ(stretch[0].w, 320);
    EXPECT_EQ(stretch[0].h, 205);
    EXPECT_FLOAT_EQ(stretch[0].alpha, 0.9f);

    // Values typed or stuffed far out of range saturate instead of overflowing.
    for (const char* v : {"menu_scale", "menu_select", "menu_items"}) Cvar_Set(v, "1e30");
    // Converting 1e30 straight to int is undefined in C++, so the values must be limited first.
    // Nothing is expected here beyond the calls returning.
    MenuScript_Draw();
    Run("menu_down");
    Run("additem x y");
    Cvar_Set("menu_scale", "2");
}

TEST_F(ScriptedMenu, EditorEditsRowsAndWritesTheMenuFile)
{
    // The editor saves into this directory, so it is pointed at the temporary tree.
    std::strcpy(COM_GameDirectory, tree.game().c_str());
    Cvar_Set("menu_items", "2");
    Run("emenus");
    EXPECT_EQ(menu_state, MENU_EDITOR);
    EXPECT_EQ(Var("menu_mode"), "1");
    while (Menu_EditorRow() != 10) Menu_KeyEvent(KEY_DOWNARROW);
    // Row 10 holds the text of item 5. Editing an item beyond the count raises menu_items from 2
    // to 5 and selects that item.
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_EQ(Var("menu_items"), "5");
    EXPECT_EQ(Cvar_GetValue("menu_select"), 5);
    // Typed keys are held aside until Enter, so menu_5 is still empty after them. The right arrow
    // is entered as the character \x83.
    for (int key : {int{'g'}, int{'o'}, int{KEY_RIGHTARROW}}) Menu_KeyEvent(key);
    EXPECT_EQ(Var("menu_5"), "");
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_EQ(Var("menu_5"), "go\x83");
    // Outside an edit, Backspace shortens the stored variable directly, here taking off the \x83.
    Menu_KeyEvent(KEY_BACKSPACE);
    EXPECT_EQ(Var("menu_5"), "go");

    Cvar_Set("menu_0", "Top");
    Cvar_Set("xmenu_1", "echo hi");
    while (Menu_EditorRow() != 21) Menu_KeyEvent(KEY_UPARROW);
    ConsoleCapture capture;
    // Row 21 saves. Enter there also closes the menu and hands the keys back to the game.
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_EQ(menu_state, MENU_NONE);
    EXPECT_EQ(Keys_Destination, KEYDEST_GAME);
    std::string path = tree.game() + "/new.menu.txt";
    EXPECT_EQ(capture.text(), path + "--\n\nSaved edit settings.\n");
    // menu_clear has to come before the assignments, or running the file would empty the slots it
    // had just filled. Empty slots are written too.
    std::string expected =
        "// Autogenerated Menu\n\nmenu mode 1;menu_clear\n"
        "menu_0\t\t\"Top\"\nmenu_image\t\t\"gfx/menu.tga\"\n"
        "menu_1\t\t\"\"\nxmenu_1\t\t\"echo hi\"\n"
        "menu_2\t\t\"\"\nxmenu_2\t\t\"\"\nmenu_3\t\t\"\"\nxmenu_3\t\t\"\"\nmenu_4\t\t\"\"\nxmenu_4\t\t\"\"\n"
        "menu_5\t\t\"go\"\nxmenu_5\t\t\"\"\nmenu_6\t\t\"\"\nxmenu_6\t\t\"\"\nmenu_7\t\t\"\"\nxmenu_7\t\t\"\"\n"
        "menu_8\t\t\"\"\nxmenu_8\t\t\"\"\nmenu_9\t\t\"\"\nxmenu_9\t\t\"\"\n"
        "menu_items\t\t\"5\"\nbindefault menu; menu_select 0 \n";
    EXPECT_EQ(tree.read("kv1/new.menu.txt"), expected);

    // A quote in a text a server set would end the line early and run the rest.
    Cvar_Set("xmenu_1", "echo \";quit;\"");
    // The editor reopens on the row it was left at, 21, so a single Enter saves again.
    Run("emenus");
    capture.clear();
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_NE(capture.text().find("emenus: skipped xmenu_1 (text holds a quote, a semicolon or a line break)\n"),
              std::string::npos)
        << capture.text();
    // The whole assignment is left out; no altered form of the text is written.
    EXPECT_EQ(tree.read("kv1/new.menu.txt").find("xmenu_1"), std::string::npos);
    Cvar_Set("xmenu_1", "echo hi");

    // A line the command buffer would drop when the file runs is left out, told; the longest
    // line it runs is written and reads back.
    const std::string longest(CMD_MAX_LINE - strlen("xmenu_1\t\t\"\""), 'a');
    Cvar_Set("xmenu_1", longest.c_str());
    Cvar_Set("xmenu_2", (longest + "b").c_str());
    Run("emenus");
    capture.clear();
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_NE(capture.text().find("emenus: skipped xmenu_2 (text too long to read back)\n"), std::string::npos)
        << capture.text();
    EXPECT_EQ(tree.read("kv1/new.menu.txt").find("xmenu_2"), std::string::npos);
    // Emptied first, so the value found after the reload can only have come from the file.
    Cvar_Set("xmenu_1", "");
    // The file's lines go through the command buffer, so they take effect only when the pending
    // text is executed.
    Run("menu new");
    Cbuf_ExecutePending();
    EXPECT_EQ(Var("xmenu_1"), longest);
    Cvar_Set("xmenu_1", "echo hi");
    Cvar_Set("xmenu_2", "");

    // A fresh install holds only the data folder: the save makes the game directory.
    std::strcpy(COM_GameDirectory, (tree.base() + "/fresh").c_str());
    Run("emenus");
    capture.clear();
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_NE(capture.text().find("\nSaved edit settings.\n"), std::string::npos) << capture.text();
    // Searching backwards from position 0 can match only there, which makes this a test for how
    // the file begins.
    EXPECT_EQ(tree.read("fresh/new.menu.txt").rfind("// Autogenerated Menu\n", 0), 0u);

    // A folder that cannot take the file (here it would lie beneath a plain file): the message,
    // nothing else.
    tree.write("plain", std::string("x"));
    std::strcpy(COM_GameDirectory, (tree.base() + "/plain/missing").c_str());
    Run("emenus");
    capture.clear();
    Menu_KeyEvent(KEY_ENTER);
    EXPECT_NE(capture.text().find("\nCouldn't save edit settings.\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("Saved"), std::string::npos);
}

TEST_F(ScriptedMenu, AutomapDrawsTheGridAndThePlayerAndStaysInsideIt)
{
    Cvar_Set("minimap", "1");
    client_level.viewentity = 1;
    MenuScript_Draw();
    auto points = recorder->of("point");
    // The grid has 200 by 200 cells, and 5 more points mark the player. A fresh grid holds 0
    // everywhere, which is drawn as black.
    ASSERT_EQ(points.size(), 40000u + 5u);
    EXPECT_EQ(points[0].r, 0.0f);
    // The x axis is mirrored: cell 0 is drawn at 200. A player at the origin is in cell (0 + 4000)
    // / 40 = 100, drawn at 200 - 100 = 100.
    EXPECT_EQ(points[0].x, 200);
    EXPECT_EQ(points.back().x, 100);
    EXPECT_EQ(points.back().y, 101);
    EXPECT_EQ(points.back().r, 1.0f);
    EXPECT_EQ(recorder->calls.back().kind, "end_points");

    // No world: every trace meets nothing, so no cell is drawn after a fill.
    ConsoleCapture capture;
    Run("runautomap");
    EXPECT_EQ(capture.text(), "filling automap..\n");
    recorder->clear();
    MenuScript_Draw();
    // A cell value of 1 means the trace ran its full length without a hit. Such cells are skipped,
    // which leaves the player's 5 points.
    EXPECT_EQ(recorder->of("point").size(), 5u);

    // Over the void with minimap 3 the map fills itself again, but only after 50 frames.
    Cvar_Set("minimap", "3");
    capture.clear();
    for (int i = 0; i < 50; ++i) MenuScript_Draw();
    EXPECT_EQ(capture.text(), "");
    // The exact frame of the refill is not fixed by the test, only that it comes within another
    // 200.
    for (int i = 0; i < 200 && capture.text().empty(); ++i) MenuScript_Draw();
    EXPECT_EQ(capture.text(), "filling automap..\n");

    // Far outside the grid the refresh and the refill test touch nothing.
    client_entities[1].origin[0] = 5000;
    client_entities[1].origin[1] = -9000;
    for (const char* mode : {"2", "3"}) {
        Cvar_Set("minimap", mode);
        // 60 frames are enough to get past the 50-frame wait, so the refill test is reached in
        // mode 3.
        for (int i = 0; i < 60; ++i) MenuScript_Draw();
    }
    client_entities[1].origin[0] = client_entities[1].origin[1] = 0;

    // Within one cell below the grid's low edge the truncated index is still cell 0, tested as
    // any other; at the high edge the index is 200, outside, and never tested.
    Cvar_Set("minimap", "3");
    struct Place {
        float x, y;
        bool refills;
    };
    // For -4020 the index is -20 / 40 = -0.5, which truncates to 0; for 4000 it is 8000 / 40 =
    // 200, one past the last cell.
    for (Place place : {Place{-4020, 0, true}, Place{0, -4020, true}, Place{4000, 0, false}, Place{0, 4000, false}}) {
        client_entities[1].origin[0] = place.x;
        client_entities[1].origin[1] = place.y;
        capture.clear();
        // Stops at the first message. For the two places that must not refill, all 300 frames have
        // to pass in silence.
        for (int i = 0; i < 300 && capture.text().empty(); ++i) MenuScript_Draw();
        EXPECT_EQ(capture.text(), place.refills ? "filling automap..\n" : "") << place.x << "," << place.y;
    }
    client_entities[1].origin[0] = client_entities[1].origin[1] = 0;

    Cvar_Set("minimap", "5");
    capture.clear();
    Run("runautomap");
    Run("wpstart");
    EXPECT_EQ(capture.text(), "filling wpmap..\nInit WP Matrix\n");
    EXPECT_EQ(Automap_Waypoint(0, 0).hit, 0);
    // Waypoints stand 160 units apart starting at -8000, so index 49 lies at -160.
    EXPECT_FLOAT_EQ(Automap_Waypoint(49, 49).position[0], 160 * 49 - 8000);
}

}  // namespace

namespace {

// A 2048-unit room with a wall across it at y -500 and a pit at x -700..-500, y -300..-100
// that falls past the bottom of the automap's traces.
class AutomapWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        gen::MapDesc desc = gen::Map_BoxRoom(2048, 2048, 256, 29);
        // The wall spans the full width and height of the room, so no link can lead around or over
        // it.
        gen::Map_AddBox(desc, {-1024, -500, 0}, {1024, -480, 256}, "wall");
        gen::Map_AddOpen(desc, {-700, -300, -5000}, {-500, -100, 8});
        tree.write("kv1/maps/pit.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
        TestEngine_FileSystem(tree.base());
        Mod_ResetForTests();
        // The map code reads this variable. Registering it here lets these tests run without the
        // menu's init, and the lookup keeps it from being registered twice.
        if (!Cvar_Lookup("minimap")) Cvar_RegisterVariable(&minimap);
        client_level = {};
        // Must follow the reset of client_level, which would clear the world model again.
        client_level.worldmodel = Mod_FindAndLoad("maps/pit.bsp", 1);
        client_level.viewentity = 1;
        // Open floor on the low-y side of the wall and clear of the pit. The height of 24 becomes
        // the reference height of the traces.
        client_entities[1].origin[0] = -800;
        client_entities[1].origin[1] = -800;
        client_entities[1].origin[2] = 24;
        Automap_ResetForTests();
        // A fixed seed keeps random choices the same from run to run.
        Platform_SeedRandom(7);
    }
    void TearDown() override
    {
        // The level points at the loaded model, so it is cleared before the models are reset.
        client_level = {};
        client_entities[1] = {};
        Cvar_Set("minimap", "0");
        Mod_ResetForTests();
        Automap_ResetForTests();
    }
    GameTree tree;
};

TEST_F(AutomapWorld, FloorCellsAreGreyAndThePitIsLeftOut)
{
    Automap_Run_f();
    EXPECT_FLOAT_EQ(Automap_ReferenceHeight(), 24);
    // Turns a world position into a grid cell: x -600 gives 3400 / 40 = 85 and y -200 gives 3800 /
    // 40 = 95.
    auto cell = [](float x, float y) { return Automap_Cell(static_cast<int>((x + 4000) / 40), static_cast<int>((y + 4000) / 40)); };
    EXPECT_EQ(cell(-600, -200), 1.0f);  // over the pit
    float floor = cell(-800, -800);
    // The floor at 0 is hit after 24 of 4120 units, a fraction of about 0.0058.
    EXPECT_GT(floor, 0.0f);
    EXPECT_LT(floor, 0.01f);  // 24 of 4120 units down
    DrawRecorder recorder;
    Cvar_Set("minimap", "1");
    Automap_Draw();
    bool pit_drawn = false, floor_drawn = false;
    for (const auto& p : recorder.of("point")) {
        if (p.x == 200 - 85 && p.y == 95) pit_drawn = true;
        // The player's marker is drawn around this same spot, so the shade is compared as well to
        // pick out the floor cell.
        if (p.x == 200 - 80 && p.y == 80 && p.r == floor) floor_drawn = true;
    }
    EXPECT_FALSE(pit_drawn);
    EXPECT_TRUE(floor_drawn);
}

TEST_F(AutomapWorld, WaypointLinksNeverCrossTheWallOrThePit)
{
    // The mode must be 5 when the fill is started, as it selects the waypoint map over the grid.
    // The links are judged only after the 6000 frames that follow.
    Cvar_Set("minimap", "5");
    Automap_Run_f();
    Cvar_Set("minimap", "0");
    for (int frame = 0; frame < 6000; ++frame) Automap_Draw();
    int links = 0;
    for (int a = 0; a < WAYPOINT_CELLS; ++a)
        for (int b = 0; b < WAYPOINT_CELLS; ++b) {
            const WaypointCell& from = Automap_Waypoint(a, b);
            for (int l = 0; l < from.link_count; ++l) {
                // A link stores its target as one number, first index times WAYPOINT_CELLS plus
                // second index, so division and remainder recover the pair.
                const WaypointCell& to = Automap_Waypoint(from.links[l] / WAYPOINT_CELLS, from.links[l] % WAYPOINT_CELLS);
                ++links;
                EXPECT_TRUE(from.hit && to.hit);
                // -490 is the middle of the wall, which runs from -500 to -480, so both ends must
                // be on the same side of it.
                EXPECT_EQ(from.end[1] < -490, to.end[1] < -490) << "across the wall";
                float dx = from.end[0] - to.end[0], dy = from.end[1] - to.end[1];
                // On an even grid direct neighbours are 160 apart and diagonal ones about 226, so
                // a limit of 190 leaves out the diagonals.
                EXPECT_LE(dx * dx + dy * dy, 190.0f * 190.0f);
                for (const WaypointCell* c : {&from, &to})
                    EXPECT_FALSE(c->end[0] > -700 && c->end[0] < -500 && c->end[1] > -300 && c->end[1] < -100);
            }
        }
    // Without any links the checks in the loop would pass without testing anything.
    EXPECT_GT(links, 0);
}

}  // namespace
