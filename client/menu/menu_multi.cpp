// The multiplayer screens: the choice, player set-up, network choice, LAN set-up, the game
// options of a new game, the server search and the list of servers found.
#include "client/cl_draw.h"
#include "client/menu/menu_screens.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "net/net.h"
#include "renderer/gl_draw.h"
#include "server/server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// --- Episodes and levels of each edition ----------------------------------------------------

struct Level {
    // The name that goes into the map command when a game is started; the description below it is
    // only displayed.
    const char* map;
    const char* description;
};
struct Episode {
    const char* description;
    // Index of the episode's first entry in the level table of the same edition, followed by the
    // number of consecutive entries that belong to it. {"Second Episode", 3, 2} covers entries 3
    // and 4, which are e2m1 and e2m2 in the standard table.
    int first_level;
    int levels;
};

// Episodes refer to these entries by position, so inserting or removing a level means adjusting
// first_level in the episodes after it.
const Level standard_levels[] = {
    {"start", "Entrance"},        {"e1m1", "Slipgate Hall"},   {"e1m2", "Old Keep"},    {"e2m1", "Lower Works"},
    {"e2m2", "Sunken Vault"},     {"e3m1", "Ash Fields"},      {"e3m2", "Iron Span"},   {"e4m1", "Deep Well"},
    {"e4m2", "Far Gate"},         {"end", "The Last Room"},    {"dm1", "Crossing"},     {"dm2", "Towers"},
    {"box", "Box Room"},          {"tossbox", "Toss Room"},
};
// "Extra Maps" has no levels of its own here. Its count and names come from the scanned map files,
// through LevelCount and LevelMap.
const Episode standard_episodes[] = {
    {"Welcome", 0, 1},      {"First Episode", 1, 2}, {"Second Episode", 3, 2}, {"Third Episode", 5, 2},
    {"Fourth Episode", 7, 2}, {"The End", 9, 1},     {"Deathmatch Arena", 10, 4}, {"Extra Maps", 0, 0},
};

const Level mesal_levels[] = {
    {"start", "Entrance"}, {"r1m1", "Mesa Gate"}, {"r1m2", "Red Halls"}, {"r2m1", "Dust Works"},
    {"r2m2", "High Mesa"}, {"ctf1", "Flag Yard"},
};
const Episode mesal_episodes[] = {
    {"Introduction", 0, 1}, {"First Episode", 1, 2}, {"Second Episode", 3, 2}, {"Capture the Flag", 5, 1},
};

const Level sardonyx_levels[] = {
    {"start", "Entrance"}, {"h1m1", "Stone Stair"}, {"h1m2", "Black Hall"}, {"h2m1", "Glass Works"},
    {"h2m2", "Cold Vault"}, {"h3m1", "Last Keep"},  {"hend", "The End"},    {"hdm1", "Pit"},
};
const Episode sardonyx_episodes[] = {
    {"Introduction", 0, 1}, {"First Episode", 1, 2}, {"Second Episode", 3, 2},
    {"Third Episode", 5, 1}, {"The End", 6, 1},      {"Deathmatch Arena", 7, 1},
};

// Sardonyx is tested before Mesal here, in Levels and in EpisodeCount. The three must agree,
// because an episode's first_level only fits the level table of its own edition.
const Episode* Episodes() { return COM_SardonyxEdition ? sardonyx_episodes : COM_MesalEdition ? mesal_episodes : standard_episodes; }
const Level* Levels() { return COM_SardonyxEdition ? sardonyx_levels : COM_MesalEdition ? mesal_levels : standard_levels; }
// These numbers must equal the lengths of the episode tables, since start_episode is wrapped by
// them and then used as an index without a further check.
int EpisodeCount() { return COM_SardonyxEdition ? 6 : COM_MesalEdition ? 4 : 8; }
// Index 7 is the "Extra Maps" entry of the standard table; the other two editions have no such
// episode.
bool ExtraMapsEpisode(int episode) { return !COM_SardonyxEdition && !COM_MesalEdition && episode == 7; }

// Can be zero for the extra maps when no file was found, so callers have to check before wrapping
// by it.
int LevelCount(int episode)
{
    return ExtraMapsEpisode(episode) ? Menu_ExtraMapCount() : Episodes()[episode].levels;
}

// --- State ---------------------------------------------------------------------------------

int multiplayer_cursor = 0;
int net_cursor = 3;
constexpr int kNetItems = 4;

int setup_cursor = 4;
char setup_hostname[16];
char setup_myname[16];
// The fields as opened: a longer name is shown cut, and only an edit may replace it.
char setup_old_hostname[16];
char setup_old_myname[16];

// Whether the player edited a set-up field into something other than the variable holds.
bool FieldChanged(const char* field, const char* opened, const char* variable)
{
    // Both tests are needed. If the variable holds 20 characters, the field opens with the first
    // 15 and equals its opened copy, so an untouched field does not shorten the variable. The
    // second test skips an edit that ends at the value already set.
    return std::strcmp(field, opened) != 0 && std::strcmp(Cvar_GetString(variable), field) != 0;
}

int setup_top = 0, setup_bottom = 0;
int setup_old_top = 0, setup_old_bottom = 0;
// Maps each of the 256 palette indices to the one drawn for it in the player preview.
// Menu_BuildTranslation refills it whenever the set-up screen is drawn.
unsigned char translation[256];

// -1 means the LAN screen has not been opened yet; OpenLanConfig then chooses a starting row, and
// later visits keep the last one.
int lan_cursor = -1;
int lan_port = 0;
// Room for five digits and a terminator, enough for 65535. The address field below likewise takes
// 21 characters and a terminator, and the limits passed to Append follow these sizes.
char lan_port_text[6];
char lan_join[22];

int options_cursor = 0;
// Zero means not chosen yet, and OpenGameOptions then fills it in. The value is kept when the
// screen is left and opened again.
int max_players = 0;
int start_episode = 0;
int start_level = 0;
bool players_warning = false;
double players_warning_time = 0;

bool search_complete = false;
double search_complete_time = 0;
int slist_cursor = 0;
bool slist_sorted = false;

// The choice between joining and starting a game is not stored separately. The deeper screens read
// the cursor left on the multiplayer screen, so that cursor must not be moved while they are open.
bool Joining() { return multiplayer_cursor == 0; }
bool IpxChosen() { return net_cursor == 2; }
bool NetworkAvailable() { return net_ipx_available || net_tcpip_available; }
bool NetItemAvailable(int item) { return (item == 2 && net_ipx_available) || (item == 3 && net_tcpip_available); }

int Wrap(int value, int count) { return (value % count + count) % count; }

// The limit is the number of characters without the terminator, so the buffer must be at least one
// byte larger. A key typed into a full field is dropped.
void Append(char* text, size_t limit, int key)
{
    size_t length = std::strlen(text);
    if (length < limit) {
        text[length] = static_cast<char>(key);
        text[length + 1] = 0;
    }
}

void Chop(char* text)
{
    size_t length = std::strlen(text);
    if (length) text[length - 1] = 0;
}

void DrawTitle()
{
    Menu_DrawPlaque();
    Menu_DrawCentredPicture(4, "gfx/p_multi.lmp");
}

// Left edge that lines the LAN screen's text up with the centred title, on a 320-wide screen. A
// title 200 wide gives 60, and a missing picture counts as width 0.
int BaseX()
{
    Picture* title = Client_Drawing.cache_picture("gfx/p_multi.lmp");
    return (320 - (title ? title->width : 0)) / 2;
}

// Steps in one direction until it reaches an available network. The try count ends the loop: with
// no network at all, four steps bring the cursor back to where it began.
void NetMove(int direction)
{
    for (int tries = 0; tries < kNetItems; ++tries) {
        net_cursor = Wrap(net_cursor + direction, kNetItems);
        if (NetItemAvailable(net_cursor)) return;
    }
}

void OpenNet()
{
    Menu_Enter(MENU_NET);
    if (net_cursor > 3) net_cursor = 0;
    // Stepping back by one makes the first try of NetMove the remembered item itself. From 3 the
    // cursor goes to 2 and NetMove tries 3 first; it moves on to another item only if that one is
    // unavailable.
    net_cursor = Wrap(net_cursor - 1, kNetItems);
    NetMove(1);
}

void OpenLanConfig()
{
    Menu_Enter(MENU_LANCONFIG);
    // On the first visit, joining over TCP/IP starts on the address field, and the other
    // combinations start on the row below the port.
    if (lan_cursor == -1) lan_cursor = Joining() && !IpxChosen() ? 2 : 1;
    // A new game has no address row, so a cursor remembered from joining is moved to OK.
    if (!Joining() && lan_cursor == 2) lan_cursor = 1;
    // The port goes back to the default each time the screen opens, so an earlier edit is not
    // carried over to the next visit.
    lan_port = net_defaulthostport;
    std::snprintf(lan_port_text, sizeof lan_port_text, "%u", static_cast<unsigned>(lan_port));
    menu_return_reason[0] = 0;
    menu_return_on_error = false;
}

void OpenGameOptions()
{
    Menu_Enter(MENU_GAMEOPTIONS);
    // The first visit takes the current server's setting. A single-player value of 1 is below the
    // minimum of 2 for this screen and is replaced by the limit.
    if (max_players == 0) max_players = server_session.maxclients;
    if (max_players < 2) max_players = server_session.maxclientslimit;
}

void OpenSearch()
{
    Keys_Destination = KEYDEST_MENU;
    menu_state = MENU_SEARCH;
    slist_silent = true;
    slist_local = false;
    // Cleared before the search starts, so that Menu_SearchDraw takes a fresh finishing time for
    // this search rather than using that of the last one.
    search_complete = false;
    NET_ServerList_f();
}

void OpenServerList()
{
    Menu_Enter(MENU_SLIST);
    slist_cursor = 0;
    menu_return_on_error = false;
    menu_return_reason[0] = 0;
    slist_sorted = false;
}

void Connect(const char* address, MenuState from)
{
    // The return state is recorded before the menu closes and the command is queued, so it is in
    // place by the time the connection attempt runs. The address goes in as a quoted argument
    // because it may be text typed by the player.
    menu_return_state = from;
    menu_return_on_error = true;
    Menu_Leave();
    Cbuf_AddQuotedLine("connect", address);
}

// Changes the option under the cursor by one step, with direction -1 or 1. The numbers follow the
// rows of Menu_GameOptionsDraw; row 0, "begin game", has nothing to change.
void ChangeOption(int direction)
{
    switch (options_cursor) {
    case 1:
        max_players += direction;
        // Going past the limit stays at the limit and starts the warning. With a limit of 8, a
        // step right from 8 gives 9, which becomes 8 again.
        if (max_players > server_session.maxclientslimit) {
            max_players = server_session.maxclientslimit;
            players_warning = true;
            players_warning_time = Host_RealTime;
        }
        if (max_players < 2) max_players = 2;
        break;
    case 2: Cvar_SetFloat("coop", Cvar_GetValue("coop") ? 0.0f : 1.0f); break;
    case 3: {
        // Teamplay wraps from 0 to the highest mode the edition names on the screen: six modes
        // besides "Off" for Mesal, two otherwise.
        int most = COM_MesalEdition ? 6 : 2;
        int value = Math_FloatToInt(Cvar_GetValue("teamplay") + direction);
        if (value > most) value = 0;
        else if (value < 0) value = most;
        Cvar_SetFloat("teamplay", static_cast<float>(value));
        break;
    }
    case 4: {
        float value = Cvar_GetValue("skill") + static_cast<float>(direction);
        // Skill stops at its ends, 0 and 3, where the frag limit, the time limit and teamplay go
        // round.
        if (value > 3) value = 3;
        if (value < 0) value = 0;
        Cvar_SetFloat("skill", value);
        break;
    }
    case 5: {
        float value = Cvar_GetValue("fraglimit") + 10.0f * static_cast<float>(direction);
        // Goes round in steps of ten: 100 plus 10 becomes 0, shown as "none", and 0 minus 10
        // becomes 100. The time limit below works the same way in steps of five up to 60.
        if (value > 100) value = 0;
        if (value < 0) value = 100;
        Cvar_SetFloat("fraglimit", value);
        break;
    }
    case 6: {
        float value = Cvar_GetValue("timelimit") + 5.0f * static_cast<float>(direction);
        if (value > 60) value = 0;
        if (value < 0) value = 60;
        Cvar_SetFloat("timelimit", value);
        break;
    }
    case 7:
        start_episode = Wrap(start_episode + direction, EpisodeCount());
        // The level number counts from the start of the episode, and the old one may not exist in
        // a shorter episode.
        start_level = 0;
        break;
    case 8: {
        int count = LevelCount(start_episode);
        // An episode without levels would make Wrap divide by zero, so the level stays at 0.
        start_level = count > 0 ? Wrap(start_level + direction, count) : 0;
        break;
    }
    default: break;
    }
}

const char* LevelMap()
{
    if (ExtraMapsEpisode(start_episode)) return Menu_ExtraMapName(start_level);
    // Adds the level within the episode to the episode's first entry: standard episode 2 with
    // level 1 gives 3 + 1, entry 4, "e2m2".
    return Levels()[Episodes()[start_episode].first_level + start_level].map;
}

const char* LevelDescription()
{
    if (ExtraMapsEpisode(start_episode)) return "Extra Map";
    return Levels()[Episodes()[start_episode].first_level + start_level].description;
}

}  // namespace

void Menu_ResetMultiplayerForTests()
{
    multiplayer_cursor = 0;
    net_cursor = 3;
    setup_cursor = 4;
    lan_cursor = -1;
    options_cursor = 0;
    slist_cursor = 0;
    start_episode = start_level = 0;
    players_warning = false;
    search_complete = false;
    slist_sorted = false;
}

// --- Multiplayer ---------------------------------------------------------------------------

void Menu_Multiplayer_f() { Menu_Enter(MENU_MULTIPLAYER); }

void Menu_MultiplayerDraw()
{
    DrawTitle();
    Menu_DrawPicture(72, 32, Client_Drawing.cache_picture("gfx/mp_menu.lmp"));
    Menu_DrawSpinningDot(multiplayer_cursor);
    if (!NetworkAvailable()) Menu_PrintWhite(52, 148, "No Communications Available");
}

void Menu_MultiplayerKey(int key)
{
    switch (key) {
    case KEY_ESCAPE: Menu_OpenMain_f(); break;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        multiplayer_cursor = Wrap(multiplayer_cursor + (key == KEY_UPARROW ? -1 : 1), 3);
        break;
    case KEY_ENTER:
        menu_enter_sound = true;
        // Player set-up opens without a network. The other two choices need one, and with none
        // available Enter only makes its sound.
        if (multiplayer_cursor == 2) Menu_Setup_f();
        else if (NetworkAvailable()) OpenNet();
        break;
    default: break;
    }
}

// --- Player set-up -------------------------------------------------------------------------

void Menu_BuildTranslation(int top, int bottom)
{
    // Starts from a table that changes nothing, so all colours outside the two ranges filled below
    // stay as they are.
    for (int i = 0; i < 256; ++i) translation[i] = static_cast<unsigned char>(i);
    // Replaces 16 palette entries with the row beginning at the given colour. Rows from 128 up are
    // written backwards: colour 208 gives 223 for the first entry and 208 for the last, while
    // colour 32 runs from 32 to 47.
    auto fill = [](int start, int colour) {
        for (int i = 0; i < 16; ++i)
            translation[start + i] = static_cast<unsigned char>(colour < 128 ? colour + i : colour + 15 - i);
    };
    fill(16, top);
    fill(96, bottom);
}

const unsigned char* Menu_Translation() { return translation; }

void Menu_DrawPlayerPreview(int x, int y, Picture* picture)
{
    // Shifts the 320-wide menu coordinates to the middle of a wider console: at a width of 640,
    // 160 is added.
    Client_Drawing.player_preview(x + ((VID_ConsoleWidth - 320) >> 1), y, picture, translation);
}

void Menu_Setup_f()
{
    Menu_Enter(MENU_SETUP);
    // Both fields are cut to 15 characters by the buffer size. The copies below are taken from the
    // cut text, which is what FieldChanged relies on.
    std::snprintf(setup_myname, sizeof setup_myname, "%s", Cvar_GetString("_cl_name"));
    std::snprintf(setup_hostname, sizeof setup_hostname, "%s", Cvar_GetString("hostname"));
    std::memcpy(setup_old_myname, setup_myname, sizeof setup_myname);
    std::memcpy(setup_old_hostname, setup_hostname, sizeof setup_hostname);
    int colour = Math_FloatToInt(Cvar_GetValue("_cl_color"));
    // The variable packs two colours into one number, with the shirt above the low four bits: 77
    // is 4 * 16 + 13, so shirt 4 and pants 13.
    setup_top = setup_old_top = colour >> 4;
    setup_bottom = setup_old_bottom = colour & 15;
}

void Menu_SetupDraw()
{
    DrawTitle();
    Menu_Print(64, 40, "Hostname");
    Menu_DrawTextBox(160, 32, 16, 1);
    Menu_Print(168, 40, setup_hostname);
    Menu_Print(64, 56, "Your name");
    Menu_DrawTextBox(160, 48, 16, 1);
    Menu_Print(168, 56, setup_myname);
    Menu_Print(64, 80, "Shirt color");
    Menu_Print(64, 104, "Pants color");
    Menu_DrawTextBox(64, 132, 14, 1);
    Menu_Print(72, 140, "Accept Changes");
    Menu_DrawPicture(160, 64, Client_Drawing.cache_picture("gfx/bigbox.lmp"));
    Picture* player = Client_Drawing.cache_picture("gfx/menuplyr.lmp");
    // Each colour number selects a palette row of 16 entries, hence the factor. Building the table
    // on each draw makes the preview follow an edit at once, before it is accepted.
    Menu_BuildTranslation(setup_top * 16, setup_bottom * 16);
    Menu_DrawPlayerPreview(172, 72, player);
    static const int rows[5] = {40, 56, 80, 104, 140};
    Menu_DrawGlyph(56, rows[setup_cursor], Menu_BlinkGlyph());
    if (setup_cursor == 0)
        Menu_DrawGlyph(168 + 8 * static_cast<int>(std::strlen(setup_hostname)), 40, Menu_TextCursorGlyph());
    if (setup_cursor == 1)
        Menu_DrawGlyph(168 + 8 * static_cast<int>(std::strlen(setup_myname)), 56, Menu_TextCursorGlyph());
}

void Menu_SetupKey(int key)
{
    auto colour = [](int direction) {
        // Rows 2 and 3 are the shirt and the pants. On the other rows, such as "Accept Changes",
        // there is no colour to change and the call does nothing.
        int* target = setup_cursor == 2 ? &setup_top : setup_cursor == 3 ? &setup_bottom : nullptr;
        if (!target) return;
        *target += direction;
        // The selectable colours run from 0 to 13 and go round: a step up from 13 gives 0, and a
        // step down from 0 gives 13.
        if (*target > 13) *target = 0;
        if (*target < 0) *target = 13;
    };
    switch (key) {
    case KEY_ESCAPE: Menu_Multiplayer_f(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        setup_cursor = Wrap(setup_cursor + (key == KEY_UPARROW ? -1 : 1), 5);
        return;
    case KEY_LEFTARROW:
        if (setup_cursor < 2) return;
        Menu_Sound("misc/menu3.wav");
        colour(-1);
        return;
    case KEY_RIGHTARROW:
        if (setup_cursor < 2) return;
        Menu_Sound("misc/menu3.wav");
        colour(1);
        return;
    case KEY_ENTER:
        // Enter does nothing in the two text fields. On a colour row it steps the colour like the
        // right arrow, so only row 4 reaches the code that applies the changes.
        if (setup_cursor < 2) return;
        if (setup_cursor == 2 || setup_cursor == 3) {
            Menu_Sound("misc/menu3.wav");
            colour(1);
            return;
        }
        if (FieldChanged(setup_myname, setup_old_myname, "_cl_name")) {
            Cbuf_AddQuotedLine("name", setup_myname);
        }
        if (FieldChanged(setup_hostname, setup_old_hostname, "hostname")) Cvar_Set("hostname", setup_hostname);
        // One command carries both colours, so changing either sends both, for example "color 4
        // 13". Escape leaves this screen without applying anything.
        if (setup_top != setup_old_top || setup_bottom != setup_old_bottom) {
            char text[64];
            std::snprintf(text, sizeof text, "color %i %i\n", setup_top, setup_bottom);
            Cbuf_AddText(text);
        }
        menu_enter_sound = true;
        Menu_Multiplayer_f();
        return;
    case KEY_BACKSPACE:
        if (setup_cursor == 0) Chop(setup_hostname);
        if (setup_cursor == 1) Chop(setup_myname);
        return;
    default: break;
    }
    // Keeps printable ASCII only. The arrows, Enter and Backspace have been dealt with above, and
    // a character typed on rows 2 to 4 is ignored.
    if (key < 32 || key > 126) return;
    if (setup_cursor == 0) Append(setup_hostname, 15, key);
    if (setup_cursor == 1) Append(setup_myname, 15, key);
}

// --- Network choice ------------------------------------------------------------------------

void Menu_NetDraw()
{
    DrawTitle();
    Menu_DrawPicture(72, 70, Client_Drawing.cache_picture(net_ipx_available ? "gfx/netmen3.lmp" : "gfx/dim_ipx.lmp"));
    Menu_DrawPicture(72, 89, Client_Drawing.cache_picture(net_tcpip_available ? "gfx/netmen4.lmp" : "gfx/dim_tcp.lmp"));
    static const char* const help[4][4] = {
        {"                        ", " Two computers connected", "   through two modems.  ", "                        "},
        {"                        ", " Two computers connected", " by a null-modem cable. ", "                        "},
        {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ", "(LAN=Local Area Network)"},
        {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ", " Area Network.          "},
    };
    Menu_DrawTextBox(56, 134, 24, 4);
    for (int i = 0; i < 4; ++i) Menu_Print(64, 142 + 8 * i, help[net_cursor][i]);
    Menu_DrawSpinningDot(net_cursor);
}

void Menu_NetKey(int key)
{
    switch (key) {
    case KEY_ESCAPE: Menu_Multiplayer_f(); break;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        NetMove(key == KEY_UPARROW ? -1 : 1);
        break;
    case KEY_ENTER:
        menu_enter_sound = true;
        // Only the last two items lead on to the LAN screen. The availability test matters when no
        // network is present, since NetMove then leaves the cursor on an unavailable item.
        if ((net_cursor == 2 || net_cursor == 3) && NetItemAvailable(net_cursor)) OpenLanConfig();
        break;
    default: break;
    }
}

int Menu_NetCursor() { return net_cursor; }

// --- LAN set-up ----------------------------------------------------------------------------

void Menu_LanConfigDraw()
{
    DrawTitle();
    int basex = BaseX();
    char text[64];
    std::snprintf(text, sizeof text, "%s - %s", Joining() ? "Join Game" : "New Game", IpxChosen() ? "IPX" : "TCP/IP");
    Menu_Print(basex, 32, text);
    Menu_Print(basex + 8, 52, "Address:");
    Menu_Print(basex + 80, 52, IpxChosen() ? net_my_ipx_address : net_my_tcpip_address);
    Menu_Print(basex + 8, 72, "Port");
    Menu_DrawTextBox(basex + 72, 64, 6, 1);
    Menu_Print(basex + 80, 72, lan_port_text);
    if (Joining()) {
        Menu_Print(basex + 8, 92, "Search for local games...");
        Menu_Print(basex + 8, 108, "Join game at:");
        Menu_DrawTextBox(basex + 16, 116, 22, 1);
        Menu_Print(basex + 24, 124, lan_join);
    } else {
        Menu_DrawTextBox(basex + 8, 84, 2, 1);
        Menu_Print(basex + 16, 92, "OK");
    }
    // Text rows of the port, the search or OK line, and the address; the order must match the
    // lan_cursor values used in Menu_LanConfigKey.
    static const int rows[3] = {72, 92, 124};
    Menu_DrawGlyph(basex, rows[lan_cursor < 0 ? 0 : lan_cursor], Menu_BlinkGlyph());
    if (lan_cursor == 0)
        Menu_DrawGlyph(basex + 80 + 8 * static_cast<int>(std::strlen(lan_port_text)), 72, Menu_TextCursorGlyph());
    if (lan_cursor == 2)
        Menu_DrawGlyph(basex + 24 + 8 * static_cast<int>(std::strlen(lan_join)), 124, Menu_TextCursorGlyph());
    if (menu_return_reason[0]) Menu_PrintWhite(basex + 8, 148, menu_return_reason);
}

void Menu_LanConfigKey(int key)
{
    switch (key) {
    case KEY_ESCAPE: OpenNet(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        lan_cursor = Wrap(lan_cursor + (key == KEY_UPARROW ? -1 : 1), 3);
        break;
    case KEY_ENTER:
        if (lan_cursor == 0) break;
        menu_enter_sound = true;
        Cbuf_AddText("stopdemo\n");
        // lan_port was brought in line with the text at the end of each earlier key press, so this
        // is the port shown on the screen.
        net_hostport = lan_port;
        // Row 1 is "Search for local games" when joining and "OK" for a new game. The remaining
        // row is the typed address, which exists only when joining.
        if (lan_cursor == 1) {
            if (Joining()) OpenSearch();
            else OpenGameOptions();
        } else {
            Connect(lan_join, MENU_LANCONFIG);
        }
        break;
    case KEY_BACKSPACE:
        if (lan_cursor == 0) Chop(lan_port_text);
        if (lan_cursor == 2) Chop(lan_join);
        break;
    default:
        if (key < 32 || key > 126) break;
        if (lan_cursor == 2) Append(lan_join, 21, key);
        if (lan_cursor == 0 && key >= '0' && key <= '9') Append(lan_port_text, 5, key);
        break;
    }
    // The cursor was moved over three rows, but a new game has two. Up from the port wraps to 2
    // and is set to 1; down from OK reaches 2 and is set to 0.
    if (!Joining() && lan_cursor == 2) lan_cursor = key == KEY_UPARROW ? 1 : 0;
    // Reads the text back after each key that gets here and rewrites it from the number. Typing 9
    // after "9999" gives 99999, which is too large, so 9999 returns. An emptied field becomes "0",
    // and a 5 typed after it turns "05" into "5".
    long port = std::strtol(lan_port_text, nullptr, 10);
    if (port < 65536) lan_port = static_cast<int>(port);
    std::snprintf(lan_port_text, sizeof lan_port_text, "%u", static_cast<unsigned>(lan_port));
}

// --- Game options --------------------------------------------------------------------------

void Menu_GameOptionsDraw()
{
    DrawTitle();
    Menu_DrawTextBox(152, 32, 10, 1);
    Menu_Print(160, 40, "begin game");
    char text[64];
    Menu_Print(0, 56, "      Max players");
    std::snprintf(text, sizeof text, "%i", max_players);
    Menu_Print(160, 56, text);
    Menu_Print(0, 64, "        Game Type");
    Menu_Print(160, 64, Cvar_GetValue("coop") ? "Cooperative" : "Deathmatch");
    Menu_Print(0, 72, "        Teamplay");
    int team = Math_FloatToInt(Cvar_GetValue("teamplay"));
    // "Off" also stands for values outside the modes the edition names, so a setting made
    // elsewhere cannot index past the table.
    const char* team_text = "Off";
    if (COM_MesalEdition) {
        static const char* const names[7] = {"Off", "No Friendly Fire", "Friendly Fire", "Tag", "Capture the Flag",
                                             "One Flag CTF", "Three Team CTF"};
        if (team >= 1 && team <= 6) team_text = names[team];
    } else if (team == 1) {
        team_text = "No Friendly Fire";
    } else if (team == 2) {
        team_text = "Friendly Fire";
    }
    Menu_Print(160, 72, team_text);
    Menu_Print(0, 80, "            Skill");
    static const char* const skills[3] = {"Easy difficulty", "Normal difficulty", "Hard difficulty"};
    int skill = Math_FloatToInt(Cvar_GetValue("skill"));
    Menu_Print(160, 80, skill >= 0 && skill <= 2 ? skills[skill] : "Nightmare difficulty");
    Menu_Print(0, 88, "       Frag Limit");
    int frags = Math_FloatToInt(Cvar_GetValue("fraglimit"));
    if (frags) std::snprintf(text, sizeof text, "%i frags", frags);
    Menu_Print(160, 88, frags ? text : "none");
    Menu_Print(0, 96, "       Time Limit");
    int minutes = Math_FloatToInt(Cvar_GetValue("timelimit"));
    if (minutes) std::snprintf(text, sizeof text, "%i minutes", minutes);
    Menu_Print(160, 96, minutes ? text : "none");
    Menu_Print(0, 112, "         Episode");
    Menu_Print(160, 112, Episodes()[start_episode].description);
    Menu_Print(0, 120, "           Level");
    Menu_Print(160, 120, LevelDescription());
    Menu_Print(160, 128, LevelMap());
    // Screen rows for the nine cursor positions. The gap between 96 and 112 sets the episode and
    // level apart, so the position cannot be computed from the cursor alone.
    static const int rows[9] = {40, 56, 64, 72, 80, 88, 96, 112, 120};
    Menu_DrawGlyph(144, rows[options_cursor], Menu_BlinkGlyph());
    if (players_warning) {
        // The warning shows for five seconds of Host_RealTime after the last step past the limit,
        // and the drawing itself clears the flag once that time is over.
        if (Host_RealTime - players_warning_time < 5) {
            Menu_DrawTextBox(56, 138, 24, 4);
            Menu_Print(64, 146, "  More than 4 players   ");
            Menu_Print(64, 154, " requires using command ");
            Menu_Print(64, 162, "line parameters; please ");
            Menu_Print(64, 170, "   see the manual.      ");
        } else {
            players_warning = false;
        }
    }
}

void Menu_GameOptionsKey(int key)
{
    switch (key) {
    case KEY_ESCAPE: OpenNet(); break;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        options_cursor = Wrap(options_cursor + (key == KEY_UPARROW ? -1 : 1), 9);
        break;
    case KEY_LEFTARROW:
    case KEY_RIGHTARROW:
        if (options_cursor == 0) break;
        Menu_Sound("misc/menu3.wav");
        ChangeOption(key == KEY_LEFTARROW ? -1 : 1);
        break;
    case KEY_ENTER: {
        Menu_Sound("misc/menu2.wav");
        // On any option row Enter acts as a step to the right; only "begin game" goes on to start
        // the map.
        if (options_cursor != 0) {
            ChangeOption(1);
            break;
        }
        // "Extra Maps" may have found none: with no level to start, the running game stays.
        if (!LevelMap()[0]) break;
        // The running server is dropped first, because the commands after it set up the new game:
        // listening off, then the player limit, and the map last.
        if (server_level.active) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("listen 0\n");
        char text[64];
        std::snprintf(text, sizeof text, "maxplayers %u\n", static_cast<unsigned>(max_players));
        Cbuf_AddText(text);
        Menu_Calls.show_loading_plaque();
        // A map file's name may hold a space or a semicolon: quoted, it stays the one argument
        // of the map command instead of starting another map or running the rest as commands.
        const std::string line = std::string("map \"") + LevelMap() + "\"\n";
        Cbuf_AddText(line.c_str());
        break;
    }
    default: break;
    }
}

int Menu_MaxPlayers() { return max_players; }
int Menu_StartEpisode() { return start_episode; }
int Menu_StartLevel() { return start_level; }
bool Menu_PlayersWarning() { return players_warning; }

// --- Server search and list ----------------------------------------------------------------

void Menu_SearchDraw()
{
    Menu_DrawCentredPicture(4, "gfx/p_multi.lmp");
    Menu_DrawTextBox(108, 32, 12, 1);
    Menu_Print(116, 40, "Searching...");
    // Drawing also drives the search: while it is in progress, each frame runs the polls that are
    // due and leaves the result for a later frame.
    if (slist_in_progress) {
        NET_RunDuePolls();
        return;
    }
    // The first frame after the search ends records the time, once, so the three seconds below are
    // measured from that moment.
    if (!search_complete) {
        search_complete = true;
        search_complete_time = Host_RealTime;
    }
    if (hostcache_count) {
        OpenServerList();
        return;
    }
    Menu_PrintWhite(72, 64, "No Brume servers found");
    // With nothing found, the message stays for three seconds, and then the screen returns to the
    // LAN set-up without a key.
    if (Host_RealTime - search_complete_time < 3) return;
    OpenLanConfig();
}

void Menu_ServerListDraw()
{
    int count = std::min(hostcache_count, HOSTCACHESIZE);
    // Sorts the host cache itself by name, once for each opening of the list. Because the entries
    // are moved in place, the row under the cursor is the same entry that Menu_ServerListKey
    // connects to.
    if (!slist_sorted) {
        if (count > 1)
            for (int i = 0; i < count; ++i)
                for (int j = i + 1; j < count; ++j)
                    if (std::strcmp(hostcache[j].name, hostcache[i].name) < 0) std::swap(hostcache[i], hostcache[j]);
        slist_sorted = true;
    }
    Menu_DrawCentredPicture(4, "gfx/p_multi.lmp");
    for (int n = 0; n < count; ++n) {
        const HostCacheEntry& entry = hostcache[n];
        char text[80];
        // User numbers are shown only when the maximum is not zero. Name and map are cut or padded
        // to 15 characters, so the columns line up.
        if (entry.maxusers)
            std::snprintf(text, sizeof text, "%-15.15s %-15.15s %2u/%2u\n", entry.name, entry.map,
                          static_cast<unsigned>(entry.users), static_cast<unsigned>(entry.maxusers));
        else
            std::snprintf(text, sizeof text, "%-15.15s %-15.15s\n", entry.name, entry.map);
        Menu_Print(16, 32 + 8 * n, text);
    }
    Menu_DrawGlyph(0, 32 + 8 * slist_cursor, Menu_BlinkGlyph());
    if (menu_return_reason[0]) Menu_PrintWhite(16, 148, menu_return_reason);
}

void Menu_ServerListKey(int key)
{
    int count = std::min(hostcache_count, HOSTCACHESIZE);
    switch (key) {
    case KEY_ESCAPE: OpenLanConfig(); break;
    case KEY_SPACE: OpenSearch(); break;
    case KEY_UPARROW:
    case KEY_LEFTARROW:
        // With an empty list Wrap would divide by zero.
        if (!count) break;
        Menu_Sound("misc/menu1.wav");
        slist_cursor = Wrap(slist_cursor - 1, count);
        break;
    case KEY_DOWNARROW:
    case KEY_RIGHTARROW:
        if (!count) break;
        Menu_Sound("misc/menu1.wav");
        slist_cursor = Wrap(slist_cursor + 1, count);
        break;
    case KEY_ENTER:
        // Covers the empty list, where the cursor is 0 and the count is 0 as well.
        if (slist_cursor >= count) break;
        Menu_Sound("misc/menu2.wav");
        // Makes the list sort again the next time it is drawn, since a failed connection can lead
        // back to MENU_SLIST without passing through OpenServerList.
        slist_sorted = false;
        Connect(hostcache[slist_cursor].cname, MENU_SLIST);
        break;
    default: break;
    }
}
