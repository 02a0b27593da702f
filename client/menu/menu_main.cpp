// The general screens: main, single player, load and save, help, the quit prompt and the class
// selection.
#include "client/cl_draw.h"
#include "client/client.h"
#include "client/input.h"
#include "client/menu/menu_screens.h"
#include "core/cmd.h"
#include "core/files.h"
#include "core/keys.h"
#include "platform/fileio.h"
#include "platform/random.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_screen.h"
#include "server/server.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMainItems = 5;
constexpr int kSinglePlayerItems = 3;
constexpr int kSlots = 20;
constexpr int kHelpPages = 6;
constexpr int kClasses = 8;

int main_cursor = 0;
int singleplayer_cursor = 0;
int load_cursor = 0;
int save_cursor = 0;
int help_page = 0;
int class_cursor = 0;

// Each row holds 39 characters and a terminator. ScanSlots fills both arrays when the load or save
// screen opens, and they share one index: entry 3 of each describes the file s3.sav. slot_loadable
// tells Menu_LoadKey whether that file's header could be read.
char slot_text[kSlots][40];
bool slot_loadable[kSlots];

// Menu_OpenQuit_f records where the quit box was opened from. The flag decides whether a screen is
// drawn behind the box and whether a "no" goes back to that screen or leaves the menu.
MenuState quit_previous_state = MENU_NONE;
bool quit_was_in_menus = false;
int quit_message = 0;

// Each line is padded to the 24 columns of the text box in Menu_QuitDraw. The table must keep
// eight messages, since Menu_OpenQuit_f picks one with a mask of 7.
const char* const quit_messages[8][4] = {
    {"  I pity the fool who   ", "   tries to quit this   ", "         game.          ", "                        "},
    {"                        ", "    There is no lame    ", "     excuses allowed    ", "                        "},
    {"                        ", "    Don't quit......    ", "    I don't suck.       ", "                        "},
    {"                        ", "      If you leave,     ", "   you'll be branded a  ", "       QUITTER!         "},
    {"                        ", "      if (y)            ", "     self.netname =     ", "       'loser'          "},
    {"                        ", "       Not enough!      ", "   Go kill some more!   ", "                        "},
    {"                        ", " I am not through with  ", "        you yet.        ", "                        "},
    {"      Poll results:     ", "      0% say yes        ", "      100% say no       ", "                        "},
};

// The index is class_cursor, which also gives the impulse number in Menu_ClassKey, so reordering
// these pictures would show one class and select another.
const char* const class_pictures[kClasses] = {
    "gfx/mech/mech3.lmp", "gfx/mech/spider3.lmp", "gfx/mech/fallen3.lmp", "gfx/mech/harv3.lmp",
    "gfx/mech/zepe3.lmp", "gfx/mech/herc3.lmp",   "gfx/mech/mamu3.lmp",   "gfx/mech/heav3.lmp",
};

// The remainder of a negative number is negative in C++, so count is added before the second
// remainder: Wrap(-1, 5) gives -1, then 4, then 4. A count of zero would divide by zero.
int Wrap(int value, int count) { return (value % count + count) % count; }

// Up and Down over `count` items with wrap-around; true when the key was one of them.
bool MoveCursor(int key, int* cursor, int count)
{
    if (key != KEY_UPARROW && key != KEY_DOWNARROW) return false;
    Menu_Sound("misc/menu1.wav");
    *cursor = Wrap(*cursor + (key == KEY_UPARROW ? -1 : 1), count);
    return true;
}

// Rebuilds all slots from the files in the game directory. Each slot is first set to unused, so a
// file that is absent or has an unreadable header simply leaves that text in place.
void ScanSlots()
{
    for (int i = 0; i < kSlots; ++i) {
        std::strcpy(slot_text[i], "--- UNUSED SLOT ---");
        slot_loadable[i] = false;
        char path[600];
        std::snprintf(path, sizeof path, "%s/s%i.sav", COM_GameDirectory, i);
        FILE* file = Platform_OpenFile(path, "r");
        if (!file) continue;
        int version = 0;
        char comment[80] = {};
        // The header is a number followed by one word. Reading with %79s stops at white space, so
        // the comment must be a single word, with underscores standing for its spaces. The number
        // has to be present, but its value is not compared with anything here.
        if (std::fscanf(file, "%i\n", &version) == 1 && std::fscanf(file, "%79s\n", comment) == 1) {
            // Cuts the comment to 39 characters, which leaves room in the 40-byte row for the
            // terminator written below.
            const size_t length = strnlen(comment, 39);
            std::memcpy(slot_text[i], comment, length);
            slot_text[i][length] = 0;
            for (int c = 0; c < 39 && slot_text[i][c]; ++c)
                if (slot_text[i][c] == '_') slot_text[i][c] = ' ';
            slot_loadable[i] = true;
        }
        std::fclose(file);
    }
}

void DrawSlots(const char* title, int cursor)
{
    Menu_DrawCentredPicture(4, title);
    for (int i = 0; i < kSlots; ++i) Menu_Print(16, 32 + 8 * i, slot_text[i]);
    Menu_DrawGlyph(8, 32 + 8 * cursor, Menu_BlinkGlyph());
}

// Escape and the arrows of the load and save screens; true when the key was one of them.
bool SlotKeys(int key, int* cursor)
{
    // The list is a single column, so left and right act as up and down. Enter is not handled here
    // and returns false, which lets each caller give it its own meaning.
    switch (key) {
    case KEY_ESCAPE: Menu_SinglePlayer_f(); return true;
    case KEY_UPARROW:
    case KEY_LEFTARROW:
        Menu_Sound("misc/menu1.wav");
        *cursor = Wrap(*cursor - 1, kSlots);
        return true;
    case KEY_DOWNARROW:
    case KEY_RIGHTARROW:
        Menu_Sound("misc/menu1.wav");
        *cursor = Wrap(*cursor + 1, kSlots);
        return true;
    default: return false;
    }
}

// A game must be running, outside an intermission, and set up for exactly one client. Menu_Save_f
// asks this before it opens the save screen.
bool SaveAllowed()
{
    return server_level.active && !client_level.intermission && server_session.maxclients == 1;
}

}  // namespace

void Menu_ResetMainForTests()
{
    main_cursor = singleplayer_cursor = load_cursor = save_cursor = help_page = class_cursor = 0;
}

// ---------------------------------------------------------------------------------------------
// Main

void Menu_MainDraw()
{
    Menu_DrawPlaque();
    Menu_DrawCentredPicture(4, "gfx/ttl_main.lmp");
    Menu_DrawPicture(72, 32, Client_Drawing.cache_picture("gfx/mainmenu.lmp"));
    Client_Drawing.picture(Input_CursorX, Input_CursorY, Client_Drawing.cache_picture("gfx/menudot1.lmp"));
    Menu_DrawSpinningDot(main_cursor);
}

void Menu_MainKey(int key)
{
    if (key == KEY_ESCAPE) {
        Menu_LeaveMain();
        return;
    }
    // The cursor keys are used up here, so what follows deals with Enter alone. The switch below
    // needs one case for each of the kMainItems positions.
    if (MoveCursor(key, &main_cursor, kMainItems)) return;
    if (key != KEY_ENTER) return;
    menu_enter_sound = true;
    switch (main_cursor) {
    case 0: Menu_SinglePlayer_f(); break;
    case 1: Menu_Multiplayer_f(); break;
    case 2: Menu_Options_f(); break;
    case 3: Menu_Help_f(); break;
    case 4: Menu_OpenQuit_f(); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Single player

void Menu_SinglePlayer_f() { Menu_Enter(MENU_SINGLEPLAYER); }

void Menu_SinglePlayerDraw()
{
    Menu_DrawPlaque();
    Menu_DrawCentredPicture(4, "gfx/ttl_sgl.lmp");
    Menu_DrawPicture(72, 32, Client_Drawing.cache_picture("gfx/sp_menu.lmp"));
    Menu_DrawSpinningDot(singleplayer_cursor);
}

void Menu_SinglePlayerKey(int key)
{
    if (key == KEY_ESCAPE) {
        Menu_OpenMain_f();
        return;
    }
    if (MoveCursor(key, &singleplayer_cursor, kSinglePlayerItems)) return;
    if (key != KEY_ENTER) return;
    menu_enter_sound = true;
    switch (singleplayer_cursor) {
    case 0:
        // The question is asked only when a game is running. Answering no returns before anything
        // is queued, so that game goes on.
        if (server_level.active && !Menu_Calls.ask_yes_no("Are you sure you want to\nstart a new game?\n")) return;
        Keys_Destination = KEYDEST_GAME;
        // The commands run in the order they are queued: the old game is dropped first, then the
        // player limit is set to one, and then the map starts under that limit.
        if (server_level.active) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("maxplayers 1\n");
        Cbuf_AddText("map start\n");
        break;
    case 1: Menu_Load_f(); break;
    case 2: Menu_Save_f(); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Load and save

void Menu_Load_f()
{
    Menu_Enter(MENU_LOAD);
    // The files are read again each time the screen opens, so a game saved since the last visit
    // shows up. Menu_Save_f does the same.
    ScanSlots();
}

void Menu_Save_f()
{
    // When saving is not allowed, the function returns before Menu_Enter, and the current screen
    // stays up.
    if (!SaveAllowed()) return;
    Menu_Enter(MENU_SAVE);
    ScanSlots();
}

void Menu_LoadDraw() { DrawSlots("gfx/p_load.lmp", load_cursor); }
void Menu_SaveDraw() { DrawSlots("gfx/p_save.lmp", save_cursor); }

void Menu_LoadKey(int key)
{
    if (SlotKeys(key, &load_cursor) || key != KEY_ENTER) return;
    Menu_Sound("misc/menu2.wav");
    // The sound has already played, but a slot without a readable header stops here and the load
    // screen stays open.
    if (!slot_loadable[load_cursor]) return;
    Menu_Leave();
    Menu_Calls.show_loading_plaque();
    char text[32];
    // The name matches the files ScanSlots looks at: cursor 3 queues "load s3", for s3.sav.
    std::snprintf(text, sizeof text, "load s%i\n", load_cursor);
    Cbuf_AddText(text);
}

// Unlike loading, this does not look at slot_loadable, so an unused slot can be chosen as well as
// a filled one.
void Menu_SaveKey(int key)
{
    if (SlotKeys(key, &save_cursor) || key != KEY_ENTER) return;
    Menu_Leave();
    char text[32];
    std::snprintf(text, sizeof text, "save s%i\n", save_cursor);
    Cbuf_AddText(text);
}

const char* Menu_SlotText(int slot) { return slot >= 0 && slot < kSlots ? slot_text[slot] : ""; }

// ---------------------------------------------------------------------------------------------
// Help

void Menu_Help_f()
{
    Menu_Enter(MENU_HELP);
    help_page = 0;
}

void Menu_HelpDraw()
{
    char name[32];
    std::snprintf(name, sizeof name, "gfx/help%i.lmp", help_page);
    Menu_DrawPicture(0, 0, Client_Drawing.cache_picture(name));
}

void Menu_HelpKey(int key)
{
    switch (key) {
    case KEY_ESCAPE: Menu_OpenMain_f(); break;
    case KEY_UPARROW:
    case KEY_RIGHTARROW:
        menu_enter_sound = true;
        // Goes round at both ends: from page 5 forward to 0, and in the case below from 0 back to
        // 5. The page stays within the six picture names built by Menu_HelpDraw.
        help_page = Wrap(help_page + 1, kHelpPages);
        break;
    case KEY_DOWNARROW:
    case KEY_LEFTARROW:
        menu_enter_sound = true;
        help_page = Wrap(help_page - 1, kHelpPages);
        break;
    }
}

int Menu_HelpPage() { return help_page; }

// ---------------------------------------------------------------------------------------------
// Quit

void Menu_OpenQuit_f()
{
    // Opening the box twice would store MENU_QUIT as the previous state, and a "no" would then
    // lead back to the box itself.
    if (menu_state == MENU_QUIT && Keys_Destination == KEYDEST_MENU) return;
    // This must be read before the next line changes the destination, just as menu_state must be
    // stored before it is overwritten.
    quit_was_in_menus = Keys_Destination == KEYDEST_MENU;
    Keys_Destination = KEYDEST_MENU;
    quit_previous_state = menu_state;
    menu_state = MENU_QUIT;
    menu_enter_sound = true;
    quit_message = Platform_Random() & 7;
}

void Menu_QuitDraw()
{
    // To show the old screen behind the box, its state is put back for one nested Menu_Draw call
    // and MENU_QUIT is restored afterwards, so that the following keys still reach the quit box.
    if (quit_was_in_menus) {
        menu_state = quit_previous_state;
        menu_recursive_draw = true;
        Menu_Draw();
        // A screen that moves on by itself (a search that has ended) is left behind once: the
        // box then stands over the screen it went to, not over one that leaves again each frame.
        if (menu_state != MENU_NONE && menu_state != MENU_QUIT) quit_previous_state = menu_state;
        menu_state = MENU_QUIT;
    }
    Menu_DrawTextBox(56, 76, 24, 4);
    for (int i = 0; i < 4; ++i) Menu_Print(64, 84 + 8 * i, quit_messages[quit_message][i]);
}

void Menu_QuitKey(int key)
{
    switch (key) {
    case KEY_ESCAPE:
    case 'n':
    case 'N':
        if (quit_was_in_menus) {
            menu_state = quit_previous_state;
            menu_enter_sound = true;
        } else {
            Menu_Leave();
        }
        break;
    case 'y':
    case 'Y':
        // The quit command is executed directly here, while the other commands of these screens
        // are queued as text.
        Keys_Destination = KEYDEST_CONSOLE;
        Cmd_ExecuteLine("quit", CMD_SOURCE_LOCAL);
        break;
    default: break;
    }
}

int Menu_QuitMessage() { return quit_message; }

// ---------------------------------------------------------------------------------------------
// Class selection

void Menu_Class_f() { Menu_Enter(MENU_CLASS); }

void Menu_ClassDraw()
{
    Menu_Print(16, 22, ".:: Select your Class ::.");
    Menu_DrawCentredPicture(60, class_pictures[class_cursor]);
}

void Menu_ClassKey(int key)
{
    if (MoveCursor(key, &class_cursor, kClasses)) return;
    switch (key) {
    // Left and right make a sound but do not change the class; up and down do that through
    // MoveCursor above.
    case KEY_LEFTARROW:
    case KEY_RIGHTARROW: Menu_Sound("misc/menu3.wav"); break;
    case KEY_ESCAPE: Menu_Leave(); break;
    case KEY_ENTER: {
        menu_enter_sound = true;
        Menu_Leave();
        char text[32];
        // The eight classes map to consecutive impulses: cursor 0 sends "impulse 33" and cursor 7
        // sends "impulse 40".
        std::snprintf(text, sizeof text, "impulse %i\n", 33 + class_cursor);
        Cbuf_AddText(text);
        break;
    }
    default: break;
    }
}
