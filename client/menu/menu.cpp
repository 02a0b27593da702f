// The menus' framework: which screen is open, entering and leaving, the per-frame drawing and
// the key routing, and the commands that open the screens.
#include "client/menu/menu.h"

#include "client/cl_draw.h"
#include "client/cl_main.h"
#include "client/client.h"
#include "client/menu/menu_screens.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_screen.h"
#include "sound/sound.h"

char menu_return_reason[32];
bool menu_return_on_error = false;

MenuState menu_state = MENU_NONE;
// Raised on entering a screen; Menu_Draw plays the sound and lowers it again.
bool menu_enter_sound = false;
// When set, the next Menu_Draw skips the backdrop once and draws only the screen itself.
bool menu_recursive_draw = false;
MenuState menu_return_state = MENU_NONE;

namespace {

Cvar samplerate = Cvar_Declare("samplerate", "0", CVAR_MASK_ARCHIVE);

// The demo loop's place, kept while the menus hold it still.
int saved_demo_number = 0;

}  // namespace

// The table is a local static, built on the first call, so the initializer of Menu_Calls can use
// it at program start. Menu_Calls is a copy: replacing its entries leaves these defaults intact.
const MenuCalls& Menu_DefaultCalls()
{
    static const MenuCalls calls = {S_LocalSound, SCR_AskYesNo, SCR_ShowLoadingPlaque, CL_PlayNextDemo};
    return calls;
}

MenuCalls Menu_Calls = Menu_DefaultCalls();

void Menu_Sound(const char* name) { Menu_Calls.local_sound(name); }

// Leaves the demo number as it is; putting back the one that Menu_OpenMain_f saved is the job of
// Menu_LeaveMain.
void Menu_Leave()
{
    Keys_Destination = KEYDEST_GAME;
    menu_state = MENU_NONE;
}

void Menu_Enter(MenuState state)
{
    Keys_Destination = KEYDEST_MENU;
    menu_state = state;
    menu_enter_sound = true;
}

// Alternates between glyphs 12 and 13 four times a second: at 2.3 seconds, 9.2 truncates to 9,
// which is odd, so 13 is shown.
int Menu_BlinkGlyph() { return 12 + (static_cast<int>(Host_RealTime * 4) & 1); }
int Menu_TextCursorGlyph() { return 10 + (static_cast<int>(Host_RealTime * 4) & 1); }

void Menu_DrawSpinningDot(int cursor)
{
    char name[32];
    // The host clock runs as fast as host_framerate says, so after a huge frame time its tenths
    // are past the int range: they saturate, and the dot stays one of its six pictures.
    std::snprintf(name, sizeof name, "gfx/menudot%i.lmp", (Math_FloatToInt(Host_Time * 10) % 6) + 1);
    // Rows are 20 pixels apart starting at 32, so cursor 2 puts the dot at y 72. At a host time of
    // 1.75 the name above is menudot6, from 17 % 6 + 1.
    Menu_DrawPicture(54, 32 + cursor * 20, Client_Drawing.cache_picture(name));
}

void Menu_DrawCentredPicture(int y, const char* path)
{
    Picture* picture = Client_Drawing.cache_picture(path);
    // A picture 240 wide starts at x 40. One that could not be loaded counts as width 0, so its
    // null pointer is not read here.
    Menu_DrawPicture((320 - (picture ? picture->width : 0)) / 2, y, picture);
}

void Menu_DrawPlaque() { Menu_DrawPicture(16, 4, Client_Drawing.cache_picture("gfx/bplaque.lmp")); }

void Menu_OpenMain_f()
{
    // The demo number is saved only when coming from outside the menus. Going back to the main
    // screen from another one would otherwise save the -1 set here and lose the loop's real place.
    if (Keys_Destination != KEYDEST_MENU) {
        saved_demo_number = client_session.demonum;
        client_session.demonum = -1;
    }
    Menu_Enter(MENU_MAIN);
}

// Escape on the main screen: back to the game, and the demo loop goes on where it stood.
void Menu_LeaveMain()
{
    Menu_Leave();
    client_session.demonum = saved_demo_number;
    // The loop resumes only if it was running (-1 means it was not), no demo is still playing and
    // there is no connection that a new demo would interrupt.
    if (client_session.demonum != -1 && !client_session.demoplayback && client_session.state != CL_STATE_CONNECTED)
        Menu_Calls.play_next_demo();
}

// From another menu screen this goes to the main screen first, and only from there back to the
// game. With the console open it closes that instead of opening a menu.
void Menu_Toggle_f()
{
    menu_enter_sound = true;
    if (Keys_Destination == KEYDEST_MENU) {
        if (menu_state != MENU_MAIN) {
            Menu_OpenMain_f();
            return;
        }
        Menu_Leave();
        return;
    }
    if (Keys_Destination == KEYDEST_CONSOLE) {
        Cmd_ExecuteLine("toggleconsole", CMD_SOURCE_LOCAL);
        return;
    }
    Menu_OpenMain_f();
}

void Menu_OpenQuitPrompt() { Menu_OpenQuit_f(); }

void Menu_ReturnToState()
{
    Keys_Destination = KEYDEST_MENU;
    // The screen must have been stored beforehand. With the initial MENU_NONE, keys would go to
    // the menus while Menu_Draw shows nothing.
    menu_state = menu_return_state;
    menu_enter_sound = true;
}

// The handlers can be reached as console commands only after this has run. Two names do not match
// their screens: menu_misc2 opens the class screen and emenus the editor.
void Menu_Init()
{
    Cmd_AddCommand("togglemenu", Menu_Toggle_f);
    Cmd_AddCommand("menu_main", Menu_OpenMain_f);
    Cmd_AddCommand("menu_singleplayer", Menu_SinglePlayer_f);
    Cmd_AddCommand("menu_load", Menu_Load_f);
    Cmd_AddCommand("menu_save", Menu_Save_f);
    Cmd_AddCommand("menu_multiplayer", Menu_Multiplayer_f);
    Cmd_AddCommand("menu_setup", Menu_Setup_f);
    Cmd_AddCommand("menu_options", Menu_Options_f);
    Cmd_AddCommand("menu_controls", Menu_Controls_f);
    Cmd_AddCommand("menu_keys", Menu_Keys_f);
    Cmd_AddCommand("menu_sound", Menu_SoundScreen_f);
    Cmd_AddCommand("menu_video", Menu_Video_f);
    Cmd_AddCommand("menu_misc", Menu_Misc_f);
    Cmd_AddCommand("help", Menu_Help_f);
    Cmd_AddCommand("menu_quit", Menu_OpenQuit_f);
    Cmd_AddCommand("menu_misc2", Menu_Class_f);
    Cmd_AddCommand("emenus", Menu_Editor_f);
    Cvar_RegisterVariable(&samplerate);
}

void Menu_Draw()
{
    // Both are tested because the key destination can move away, to the console for example, while
    // a screen is still recorded as open.
    if (menu_state == MENU_NONE || Keys_Destination != KEYDEST_MENU) return;
    if (menu_recursive_draw) {
        menu_recursive_draw = false;
    } else {
        SCR_CopyEverything = true;
        if (SCR_ConsoleLines > 0) {
            Client_Drawing.console_backdrop(VID_ConsoleHeight);
            S_ExtraMix();
        } else {
            Client_Drawing.dim_screen();
        }
        SCR_FullUpdate = 0;
    }
    switch (menu_state) {
    case MENU_MAIN: Menu_MainDraw(); break;
    case MENU_SINGLEPLAYER: Menu_SinglePlayerDraw(); break;
    case MENU_LOAD: Menu_LoadDraw(); break;
    case MENU_SAVE: Menu_SaveDraw(); break;
    case MENU_MULTIPLAYER: Menu_MultiplayerDraw(); break;
    case MENU_SETUP: Menu_SetupDraw(); break;
    case MENU_NET: Menu_NetDraw(); break;
    case MENU_OPTIONS: Menu_OptionsDraw(); break;
    case MENU_CONTROLS:
    case MENU_SOUND:
    case MENU_VIDEO:
    // The four list screens share one drawing routine, and Menu_KeyEvent groups the same four, so
    // a new list screen has to be added in both switches.
    case MENU_MISC: Menu_ListDraw(); break;
    case MENU_KEYS: Menu_KeysDraw(); break;
    case MENU_CLASS: Menu_ClassDraw(); break;
    case MENU_EDITOR: Menu_EditorDraw(); break;
    case MENU_HELP: Menu_HelpDraw(); break;
    case MENU_QUIT: Menu_QuitDraw(); break;
    case MENU_LANCONFIG: Menu_LanConfigDraw(); break;
    case MENU_GAMEOPTIONS: Menu_GameOptionsDraw(); break;
    case MENU_SEARCH: Menu_SearchDraw(); break;
    case MENU_SLIST: Menu_ServerListDraw(); break;
    default: break;
    }
    // Played after the screen is drawn, so fetching its pictures for the first time does not come
    // between the sound and the picture. Clearing the flag keeps later frames silent.
    if (menu_enter_sound) {
        Menu_Sound("misc/menu2.wav");
        menu_enter_sound = false;
    }
    S_ExtraMix();
}

void Menu_KeyEvent(int key)
{
    switch (menu_state) {
    case MENU_MAIN: Menu_MainKey(key); break;
    case MENU_SINGLEPLAYER: Menu_SinglePlayerKey(key); break;
    case MENU_LOAD: Menu_LoadKey(key); break;
    case MENU_SAVE: Menu_SaveKey(key); break;
    case MENU_MULTIPLAYER: Menu_MultiplayerKey(key); break;
    case MENU_SETUP: Menu_SetupKey(key); break;
    case MENU_NET: Menu_NetKey(key); break;
    case MENU_OPTIONS: Menu_OptionsKey(key); break;
    case MENU_CONTROLS:
    case MENU_SOUND:
    case MENU_VIDEO:
    case MENU_MISC: Menu_ListKey(key); break;
    case MENU_KEYS: Menu_KeysKey(key); break;
    case MENU_CLASS: Menu_ClassKey(key); break;
    case MENU_EDITOR: Menu_EditorKey(key); break;
    case MENU_HELP: Menu_HelpKey(key); break;
    case MENU_QUIT: Menu_QuitKey(key); break;
    case MENU_LANCONFIG: Menu_LanConfigKey(key); break;
    case MENU_GAMEOPTIONS: Menu_GameOptionsKey(key); break;
    case MENU_SLIST: Menu_ServerListKey(key); break;
    // MENU_SEARCH is drawn but has no case here, so keys do nothing while it is shown.
    default: break;
    }
}

int Menu_CurrentState() { return menu_state; }
