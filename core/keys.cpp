/*
 * Turns key presses and releases into queued commands, menu calls or edits of a text line.
 * Keys_HandleEvent records the key's state first, then picks a route from Keys_Destination, the
 * console and menu tables and whether a demo plays. Bound text goes to the command buffer through
 * QueueBinding, while typed keys pass the shift map and reach the console or chat line editor. The
 * bind commands change the table that events read, and Keys_SaveBindings writes it out as bind
 * lines. Keys_Initialize has to run before events, since it builds the routing tables and puts the
 * prompt on the console lines.
 */
#include "core/keys.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/sdl.h"

#include <cstring>
#include <string>

KeyDestination Keys_Destination = KEYDEST_GAME;
// Strings live in the zone and are freed on rebinding. Null means never bound, while unbinding
// leaves an empty string, so readers test for both.
char* Keys_Bindings[256];
bool Keys_Down[256];
// Presses since the last release; a value above 1 marks autorepeat.
int Keys_Repeats[256];
bool Keys_ShiftDown;
bool Keys_Mouse1Down;
bool Keys_Mouse2Down;
bool Keys_Mouse3Down;
int Keys_LastPressed;
int Keys_EventCount;
bool Keys_ConsoleKeys[256];
bool Keys_MenuBound[256];
int Keys_ShiftMap[256];
// A ring of lines, each starting with the ']' prompt, so typed text begins at index 1.
char Keys_Lines[KEYS_EDIT_LINES][KEYS_LINE_SIZE];
int Keys_EditLine;
// Equals Keys_EditLine while no older line is being recalled.
int Keys_HistoryLine;
// Index in the edited line where the next character goes. The prompt counts, so 1 is the first
// place after it.
int Keys_LinePos = 1;
bool Keys_InsertMode;
char Keys_ChatText[KEYS_CHAT_MAX + 1];
int Keys_ChatLength;

// The '+' binding each key ran at its press. Its release lets go of that command even when the
// key was bound anew or unbound while held (a script, a menu or a server's text can do that):
// the binding of the moment would leave the first command down for good.
static std::string keys_held_binding[256];

static void NoMenu() {}
static void NoMenuKey(int) {}
static const KeysMenuHooks keys_no_menu = {NoMenu, NoMenuKey, NoMenu};
// Never null, so callers use the hooks without a test.
static const KeysMenuHooks* keys_menu = &keys_no_menu;

const KeysMenuHooks* Keys_SetMenuHooks(const KeysMenuHooks* hooks)
{
    const KeysMenuHooks* previous = keys_menu;
    // The pointer is kept, not the struct, so the hooks must live as long as they are registered.
    keys_menu = hooks ? hooks : &keys_no_menu;
    return previous;
}

const KeysMenuHooks& Keys_Menu() { return *keys_menu; }

struct KeyName {
    const char* name;
    int number;
};

// Where several names share a number, the first is the one written back.
static const KeyName key_names[] = {
    {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27}, {"SPACE", 32}, {"BACKSPACE", 127},
    {"UPARROW", 128}, {"DOWNARROW", 129}, {"LEFTARROW", 130}, {"RIGHTARROW", 131},
    {"ALT", 132}, {"CTRL", 133}, {"SHIFT", 134},
    {"F1", 135}, {"F2", 136}, {"F3", 137}, {"F4", 138}, {"F5", 139}, {"F6", 140},
    {"F7", 141}, {"F8", 142}, {"F9", 143}, {"F10", 144}, {"F11", 145}, {"F12", 146},
    {"INS", 147}, {"DEL", 148}, {"PGDN", 149}, {"PGUP", 150}, {"HOME", 151}, {"END", 152},
    {"MOUSE1", 200}, {"MOUSE2", 201}, {"MOUSE3", 202},
    {"JOY1", 203}, {"JOY2", 204}, {"JOY3", 205}, {"JOY4", 206},
    {"AUX1", 207}, {"AUX2", 208}, {"AUX3", 209}, {"AUX4", 210}, {"AUX5", 211}, {"AUX6", 212},
    {"AUX7", 213}, {"AUX8", 214}, {"AUX9", 215}, {"AUX10", 216}, {"AUX11", 217}, {"AUX12", 218},
    {"AUX13", 219}, {"AUX14", 220}, {"AUX15", 221}, {"AUX16", 222}, {"AUX17", 223}, {"AUX18", 224},
    {"AUX19", 225}, {"AUX20", 226}, {"AUX21", 227}, {"AUX22", 228}, {"AUX23", 229}, {"AUX24", 230},
    {"AUX25", 231}, {"AUX26", 232}, {"AUX27", 233}, {"AUX28", 234}, {"AUX29", 235}, {"AUX30", 236},
    {"AUX31", 237}, {"AUX32", 238},
    {"NUMLOCK", 153}, {"KP_NUMLCK", 153}, {"KP_NUMLOCK", 153},
    {"KP_SLASH", 154}, {"KP_DIVIDE", 154},
    {"KP_STAR", 155}, {"KP_MULTIPLY", 155},
    {"KP_MINUS", 156},
    {"KP_HOME", 157}, {"KP_7", 157},
    {"KP_UPARROW", 158}, {"KP_8", 158},
    {"KP_PGUP", 159}, {"KP_9", 159},
    {"KP_PLUS", 160},
    {"KP_LEFTARROW", 161}, {"KP_4", 161},
    {"KP_5", 162},
    {"KP_RIGHTARROW", 163}, {"KP_6", 163},
    {"KP_END", 164}, {"KP_1", 164},
    {"KP_DOWNARROW", 165}, {"KP_2", 165},
    {"KP_PGDN", 166}, {"KP_3", 166},
    {"KP_INS", 168}, {"KP_0", 168},
    {"KP_DEL", 169}, {"KP_DOT", 169},
    {"KP_ENTER", 167},
    {"PAUSE", 255},
    {"MWHEELUP", 239}, {"MWHEELDOWN", 240},
    {"SEMICOLON", 59},
};
// A row added or removed stops the build until this count is changed with it.
static_assert(sizeof(key_names) / sizeof(key_names[0]) == 104);

// ---------------------------------------------------------------------------------------------
// Names

int Keys_NameToNumber(const char* name)
{
    if (!name || !name[0]) return -1;
    // A single character is its own number with case kept: "a" gives 97 and "A" gives 65. The
    // table names below ignore case.
    if (!name[1]) return static_cast<unsigned char>(name[0]);
    for (const KeyName& entry : key_names)
        if (COM_CompareNoCase(name, entry.name) == 0) return entry.number;
    return -1;
}

const char* Keys_NumberToName(int key)
{
    // Shared by all calls: the next single-character name overwrites this one, so use or copy the
    // result before asking again.
    static char single[2];
    if (key == -1) return "<KEY NOT FOUND>";
    // Visible characters are answered before the table is searched, so 59 comes back as ";" and
    // the SEMICOLON row serves only for reading names. Space (32) and backspace (127) fall outside
    // the range and get their table names.
    if (key > 32 && key < 127) {
        single[0] = static_cast<char>(key);
        single[1] = 0;
        return single;
    }
    for (const KeyName& entry : key_names)
        if (entry.number == key) return entry.name;
    return "<UNKNOWN KEYNUM>";
}

// ---------------------------------------------------------------------------------------------
// Bindings

void Keys_AssignBinding(int key, const char* text)
{
    if (key < 0 || key > 255) return;
    // The old string goes back to the zone here, so code that needs it past a rebind must hold its
    // own copy, as keys_held_binding does.
    if (Keys_Bindings[key]) {
        Z_Free(Keys_Bindings[key]);
        Keys_Bindings[key] = nullptr;
    }
    Keys_Bindings[key] = Z_CloneString(text);
}

void Keys_SaveBindings(FILE* file)
{
    // A binding (or the '"' key's own name) holding a quote would read back as other commands,
    // and a server can set bindings through stuffed text: such a line is left out with a
    // warning.
    for (int key = 0; key < 256; ++key) {
        if (!Keys_Bindings[key] || !Keys_Bindings[key][0]) continue;
        const char* name = Keys_NumberToName(key);
        if (!Cvar_ConfigSafe(name, name) || !Cvar_ConfigSafe(name, Keys_Bindings[key])) continue;
        // A script line of the longest length can make a binding too long to read back, as
        // quotes are added and a key's written name may be longer than the one typed.
        if (!Cvar_ConfigLineFits(name, "binding", strlen("bind \"\" \"\"") + strlen(name) + strlen(Keys_Bindings[key])))
            continue;
        fprintf(file, "bind \"%s\" \"%s\"\n", name, Keys_Bindings[key]);
    }
}

// The key named by argument 1, or -1 after saying it is no key.
static int NamedKey()
{
    int key = Keys_NameToNumber(Cmd_Argument(1));
    if (key == -1) Console_Printf("\"%s\" isn't a valid key\n", Cmd_Argument(1));
    return key;
}

static void Keys_Bind_f()
{
    // The count includes the command's own name: "bind x" is 2 and shows the binding, "bind x
    // jump" is 3 and sets it. Any other count prints the usage.
    int count = Cmd_ArgumentCount();
    if (count != 2 && count != 3) {
        Console_Printf("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int key = NamedKey();
    if (key == -1) return;
    if (count == 2) {
        if (Keys_Bindings[key])
            Console_Printf("\"%s\" = \"%s\"\n", Cmd_Argument(1), Keys_Bindings[key]);
        else
            Console_Printf("\"%s\" is not bound\n", Cmd_Argument(1));
        return;
    }
    Keys_AssignBinding(key, Cmd_Argument(2));
}

static void Keys_Unbind_f()
{
    if (Cmd_ArgumentCount() != 2) {
        Console_Printf("unbind <key> : remove commands from a key\n");
        return;
    }
    int key = NamedKey();
    if (key == -1) return;
    // Stores an empty string rather than null; the event code and Keys_SaveBindings run and write
    // nothing for it.
    Keys_AssignBinding(key, "");
}

static void Keys_Unbindall_f()
{
    for (int key = 0; key < 256; ++key)
        if (Keys_Bindings[key]) Keys_AssignBinding(key, "");
}

// ---------------------------------------------------------------------------------------------
// Start-up

static void BuildTables()
{
    memset(Keys_ConsoleKeys, 0, sizeof(Keys_ConsoleKeys));
    for (int key = 32; key < 128; ++key) Keys_ConsoleKeys[key] = true;
    // Left out so that, with the console open, these two run their bindings instead of being
    // typed.
    Keys_ConsoleKeys[static_cast<unsigned char>('`')] = false;
    Keys_ConsoleKeys[static_cast<unsigned char>('~')] = false;
    for (int key : {KEY_ENTER, KEY_TAB, KEY_LEFTARROW, KEY_RIGHTARROW, KEY_UPARROW, KEY_DOWNARROW, KEY_BACKSPACE,
                    KEY_DEL, KEY_INS, KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END, KEY_SHIFT, KEY_MWHEELUP, KEY_MWHEELDOWN})
        Keys_ConsoleKeys[key] = true;

    memset(Keys_MenuBound, 0, sizeof(Keys_MenuBound));
    Keys_MenuBound[KEY_ESCAPE] = true;
    // Function keys keep running their bindings while the menu has the keys. The loop relies on F1
    // to F12 being numbered without gaps, 135 to 146.
    for (int key = KEY_F1; key <= KEY_F12; ++key) Keys_MenuBound[key] = true;

    // Identity first, so a key with no shifted form maps to itself. The release code compares
    // against that to see whether a second binding needs a look.
    for (int key = 0; key < 256; ++key) Keys_ShiftMap[key] = key;
    for (int key = 'a'; key <= 'z'; ++key) Keys_ShiftMap[key] = key - 'a' + 'A';
    static const char pairs[][2] = {{'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},
                                    {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'},
                                    {',', '<'}, {'.', '>'}, {'/', '?'}, {';', ':'}, {'\'', '"'}, {'[', '{'},
                                    {']', '}'}, {'`', '~'}, {'\\', '|'}};
    for (const auto& pair : pairs) Keys_ShiftMap[static_cast<unsigned char>(pair[0])] = pair[1];
}

static void EmptyLines()
{
    for (auto& line : Keys_Lines) {
        line[0] = ']';
        line[1] = 0;
    }
    Keys_LinePos = 1;
}

void Keys_Initialize()
{
    EmptyLines();
    BuildTables();
    Cmd_AddCommand("bind", Keys_Bind_f);
    Cmd_AddCommand("unbind", Keys_Unbind_f);
    Cmd_AddCommand("unbindall", Keys_Unbindall_f);
}

void Keys_ResetStates()
{
    // Clears the tables only: no '-' command is queued for keys held now. keys_held_binding stays
    // as it is, so a later release event still finds the command it must let go of.
    memset(Keys_Down, 0, sizeof(Keys_Down));
    memset(Keys_Repeats, 0, sizeof(Keys_Repeats));
}

void Keys_ResetForTests()
{
    // The bindings live in the zone, which the tests start afresh: they are forgotten.
    memset(Keys_Bindings, 0, sizeof(Keys_Bindings));
    Keys_ResetStates();
    for (std::string& held : keys_held_binding) held.clear();
    Keys_Destination = KEYDEST_GAME;
    Keys_ShiftDown = Keys_Mouse1Down = Keys_Mouse2Down = Keys_Mouse3Down = false;
    Keys_LastPressed = Keys_EventCount = 0;
    Keys_EditLine = Keys_HistoryLine = 0;
    Keys_InsertMode = false;
    Keys_ChatText[0] = 0;
    Keys_ChatLength = 0;
    EmptyLines();
    BuildTables();
}

// ---------------------------------------------------------------------------------------------
// Console line editor

static char* EditLine() { return Keys_Lines[Keys_EditLine]; }

// Counts the prompt too, and stops at 255 even if no terminator is found.
static int LineLength(const char* line) { return static_cast<int>(strnlen(line, KEYS_LINE_SIZE - 1)); }

static void PrintSeparator()
{
    // One left end, 35 middle characters, one right end and the terminator make 38.
    char separator[38];
    separator[0] = 29;
    memset(separator + 1, 30, 35);
    separator[36] = 31;
    separator[37] = 0;
    Console_Printf("\n%s\n", separator);
}

static void CompleteCommandLine()
{
    char prefix[KEYS_LINE_SIZE];
    // Skips the prompt, so only the typed text is matched.
    snprintf(prefix, sizeof(prefix), "%s", EditLine() + 1);
    int commands = Cmd_CountMatches(prefix);
    int variables = Cvar_CountMatches(prefix);
    int aliases = Cmd_CountAliasMatches(prefix);
    if (commands + variables + aliases == 0) return;
    if (commands + variables > 1) {
        PrintSeparator();
        if (commands) {
            if (commands == 1) Console_Printf("1 possible command:\n");
            else Console_Printf("%i possible commands:\n", commands);
            Cmd_ListMatches(prefix);
        }
        if (variables) {
            if (variables == 1) Console_Printf("1 possible variable:\n");
            else Console_Printf("%i possible variables:\n", variables);
            Cvar_ListMatches(prefix);
        }
        if (aliases) {
            if (aliases == 1) Console_Printf("1 possible alias:\n");
            else Console_Printf("%i possible aliases:\n", aliases);
            Cmd_ListAliasMatches(prefix);
        }
        return;
    }
    const char* name = aliases ? Cmd_FirstAliasMatch(prefix) : variables ? Cvar_FirstMatch(prefix) : Cmd_FirstMatch(prefix);
    if (!name) return;
    // Prompt, name and the blank after it must fit the 255 characters of the line, however
    // long a name a `set` (or a server's stuffed text) made.
    int length = static_cast<int>(strlen(name));
    if (length > KEYS_LINE_SIZE - 3) length = KEYS_LINE_SIZE - 3;
    char* line = EditLine();
    memcpy(line + 1, name, static_cast<size_t>(length));
    line[1 + length] = ' ';
    line[2 + length] = 0;
    Keys_LinePos = 2 + length;
}

static int HistoryStepMax()
{
    // The furthest the view can go back, counting 8 units of console height per text line: 100
    // lines at height 200 give 100 - 25 - 1 = 74. Fewer lines than fit on the screen would go
    // negative and give 0.
    int most = Console_TotalLines - VID_ConsoleHeight / 8 - 1;
    return most < 0 ? 0 : most;
}

static void ScrollConsole(int by)
{
    Console_BackScroll += by;
    if (Console_BackScroll > HistoryStepMax()) Console_BackScroll = HistoryStepMax();
    if (Console_BackScroll < 0) Console_BackScroll = 0;
}

static bool Paste()
{
    char text[KEYS_LINE_SIZE];
    if (!Platform_ClipboardText(text, sizeof(text))) return false;
    char* line = EditLine();
    int length = LineLength(line);
    // Keeps the last byte for the terminator: a line of length 250 takes at most 5 more
    // characters, and the rest of the clipboard text is dropped.
    int room = KEYS_LINE_SIZE - 1 - length;
    int added = static_cast<int>(strlen(text));
    if (added > room) added = room;
    memcpy(line + length, text, static_cast<size_t>(added));
    line[length + added] = 0;
    Keys_LinePos += added;
    if (Keys_LinePos > length + added) Keys_LinePos = length + added;
    return true;
}

void Keys_EditConsoleLine(int key)
{
    char* line = EditLine();
    int length = LineLength(line);
    switch (key) {
    case KEY_ENTER:
        // A line that leaves a quote open ("say don't") still ends at its Enter, and so does a
        // key's release queued after it in the same frame.
        Cbuf_AddLine(line + 1);
        Console_Printf("%s\n", line);
        // The mask wraps the ring, 31 + 1 giving 0, and works only while KEYS_EDIT_LINES is a
        // power of two. The slot moved to held the oldest line, which is emptied below for new
        // typing.
        Keys_EditLine = (Keys_EditLine + 1) & (KEYS_EDIT_LINES - 1);
        Keys_HistoryLine = Keys_EditLine;
        Keys_Lines[Keys_EditLine][0] = ']';
        Keys_Lines[Keys_EditLine][1] = 0;
        Keys_LinePos = 1;
        if (Cmd_Client().disconnected()) Console_Hooks().refresh_screen();
        return;
    case KEY_TAB: CompleteCommandLine(); return;
    case KEY_LEFTARROW:
        if (Keys_LinePos > 1) --Keys_LinePos;
        return;
    case KEY_RIGHTARROW:
        // Inside the text the cursor just moves. At its end, the character at the same place in
        // the previously entered line is copied in, so after "map e1m1" repeated presses on an
        // empty line bring back "m", "a", "p" and so on, until that line runs out.
        if (Keys_LinePos < length) {
            ++Keys_LinePos;
        } else if (Keys_LinePos < KEYS_LINE_SIZE - 1) {
            const char* previous = Keys_Lines[(Keys_EditLine - 1) & (KEYS_EDIT_LINES - 1)];
            if (LineLength(previous) > Keys_LinePos) {
                line[Keys_LinePos] = previous[Keys_LinePos];
                ++Keys_LinePos;
                line[Keys_LinePos] = 0;
            }
        }
        return;
    case KEY_BACKSPACE:
        if (Keys_LinePos > 1) {
            // The count includes the terminator. For "]abc" with the cursor at 3, two bytes, 'c'
            // and the zero, move down one place and leave "]ac".
            memmove(line + Keys_LinePos - 1, line + Keys_LinePos, static_cast<size_t>(length - Keys_LinePos + 1));
            --Keys_LinePos;
        }
        return;
    case KEY_DEL:
        if (Keys_LinePos < length)
            memmove(line + Keys_LinePos, line + Keys_LinePos + 1, static_cast<size_t>(length - Keys_LinePos));
        return;
    case KEY_INS: Keys_InsertMode = !Keys_InsertMode; return;
    case KEY_UPARROW:
        // Steps back over slots that hold only a prompt. Coming round to the edited line ends the
        // search, which would otherwise never stop with an empty history.
        do {
            Keys_HistoryLine = (Keys_HistoryLine - 1) & (KEYS_EDIT_LINES - 1);
        } while (Keys_HistoryLine != Keys_EditLine && !Keys_Lines[Keys_HistoryLine][1]);
        // Nothing older is left, so recall rests on the slot after the edited one, the oldest in a
        // full ring. It also keeps source and target of the copy below apart.
        if (Keys_HistoryLine == Keys_EditLine) Keys_HistoryLine = (Keys_EditLine + 1) & (KEYS_EDIT_LINES - 1);
        memcpy(line, Keys_Lines[Keys_HistoryLine], KEYS_LINE_SIZE);
        line[KEYS_LINE_SIZE - 1] = 0;
        Keys_LinePos = LineLength(line);
        return;
    case KEY_DOWNARROW:
        // No older line is being recalled, so there is nothing newer to step to.
        if (Keys_HistoryLine == Keys_EditLine) return;
        do {
            Keys_HistoryLine = (Keys_HistoryLine + 1) & (KEYS_EDIT_LINES - 1);
        } while (Keys_HistoryLine != Keys_EditLine && !Keys_Lines[Keys_HistoryLine][1]);
        if (Keys_HistoryLine == Keys_EditLine) {
            line[0] = ']';
            Keys_LinePos = 1;
        } else {
            memcpy(line, Keys_Lines[Keys_HistoryLine], KEYS_LINE_SIZE);
            line[KEYS_LINE_SIZE - 1] = 0;
            Keys_LinePos = LineLength(line);
        }
        return;
    case KEY_PGUP:
    case KEY_MWHEELUP: ScrollConsole(20); return;
    case KEY_PGDN:
    case KEY_MWHEELDOWN: ScrollConsole(-2); return;
    case KEY_HOME: ScrollConsole(HistoryStepMax()); return;
    case KEY_END: Console_BackScroll = 0; return;
    default: break;
    }
    // When Paste gets no text the key falls through and is typed as an ordinary letter.
    if ((key == 'v' || key == 'V') && Keys_Down[KEY_CTRL] && Paste()) return;
    if (key < 32 || key > 126) return;
    // The cursor never stands on the prompt at the line's start.
    if (Keys_LinePos < 1 || Keys_LinePos >= KEYS_LINE_SIZE - 1) return;
    // Taken before the character is stored, since storing it overwrites the terminator; the last
    // line of the function then writes a new one.
    bool at_end = line[Keys_LinePos] == 0;
    if (Keys_InsertMode && !at_end) {
        // The last character drops off a full line.
        int keep = length - Keys_LinePos;
        // With length 255 and the cursor at 10, keep falls from 245 to 244: the tail then ends at
        // index 254 and the terminator lands on 255, the last byte.
        if (length >= KEYS_LINE_SIZE - 1) --keep;
        if (keep > 0) memmove(line + Keys_LinePos + 1, line + Keys_LinePos, static_cast<size_t>(keep));
        line[Keys_LinePos + 1 + keep] = 0;
    }
    line[Keys_LinePos] = static_cast<char>(key);
    ++Keys_LinePos;
    if (at_end) line[Keys_LinePos] = 0;
}

// ---------------------------------------------------------------------------------------------
// Chat line editor

void Keys_EditChatLine(int key)
{
    // Enter queues the text, then becomes Escape so that sending and cancelling share the code
    // that clears the line and returns the keys to the game.
    if (key == KEY_ENTER) {
        Cbuf_AddQuotedLine(Console_TeamChat ? "say_team" : "say", Keys_ChatText);
        key = KEY_ESCAPE;
    }
    if (key == KEY_ESCAPE) {
        Keys_Destination = KEYDEST_GAME;
        Keys_ChatLength = 0;
        Keys_ChatText[0] = 0;
        return;
    }
    if (key == KEY_BACKSPACE) {
        if (Keys_ChatLength) Keys_ChatText[--Keys_ChatLength] = 0;
        return;
    }
    // The limit of 240 leaves the buffer's last byte for the terminator.
    if (key < 32 || key > 126 || Keys_ChatLength >= KEYS_CHAT_MAX) return;
    Keys_ChatText[Keys_ChatLength++] = static_cast<char>(key);
    Keys_ChatText[Keys_ChatLength] = 0;
}

// ---------------------------------------------------------------------------------------------
// Events

static void QueueBinding(const char* binding, int key, bool release)
{
    std::string text;
    // The key number follows as an argument: "+attack" on key 200 queues "+attack 200" at the
    // press and "-attack 200" at the release. Other bindings are queued unchanged and have no
    // release form.
    if (release) text = std::string("-") + (binding + 1) + " " + std::to_string(key);
    else if (binding[0] == '+') text = std::string(binding) + " " + std::to_string(key);
    else text = binding;
    // A binding such as "say I'm here" leaves a quote open: the keys pressed and let go in the
    // same frame still run as commands of their own.
    Cbuf_AddLine(text.c_str());
}

// Being noreturn, it lets the switch defaults end without falling into the code after them.
[[noreturn]] static void BadDestination() { System_Error("Bad key_dest"); }

void Keys_HandleEvent(int key, bool down)
{
    // Key numbers come from the platform's tables; anything else is not a key.
    if (key < 0 || key > 255) return;

    // State is recorded before any early return, so Keys_Down and the mouse flags stay right even
    // for events that are not routed further.
    Keys_Down[key] = down;
    if (key == KEY_MOUSE1) Keys_Mouse1Down = down;
    if (key == KEY_MOUSE2) Keys_Mouse2Down = down;
    if (key == KEY_MOUSE3) Keys_Mouse3Down = down;
    if (!down) Keys_Repeats[key] = 0;
    Keys_LastPressed = key;

    // Events are dropped until the count is positive: a count set to -3 would swallow three events
    // and let the fourth through.
    if (++Keys_EventCount <= 0) return;

    if (down) {
        // Autorepeat is ignored except for backspace and pause, so a held '+' binding is normally
        // queued once. The count starts over at the release.
        if (++Keys_Repeats[key] > 1 && key != KEY_BACKSPACE && key != KEY_PAUSE) return;
        if (key >= 200 && !Keys_Bindings[key])
            Console_DevPrintf("%s is unbound, hit F4 to set.\n", Keys_NumberToName(key));
    }

    if (key == KEY_SHIFT) Keys_ShiftDown = down;

    // Escape is settled before bindings are looked at, so a command bound to it does not run from
    // here, whatever the destination.
    if (key == KEY_ESCAPE) {
        if (!down) return;
        switch (Keys_Destination) {
        case KEYDEST_GAME:
        case KEYDEST_CONSOLE: keys_menu->toggle(); return;
        case KEYDEST_CHAT:
        case KEYDEST_CHAT_CONSOLE: Keys_EditChatLine(key); return;
        case KEYDEST_MENU: keys_menu->key_event(key); return;
        default: BadDestination();
        }
    }

    if (!down) {
        std::string held = std::move(keys_held_binding[key]);
        // A moved-from string has no specified content, so it is cleared explicitly. The local
        // copy keeps the text alive while it is queued.
        keys_held_binding[key].clear();
        // Without a recorded press, as when the key was typed into a line, the current binding
        // decides. A '-' command can therefore be queued with no matching '+'.
        const char* binding = held.empty() ? Keys_Bindings[key] : held.c_str();
        if (binding && binding[0] == '+') QueueBinding(binding, key, true);
        // The shifted form may have a '+' binding of its own: releasing 'a' (97) also lets go of
        // one bound to 'A' (65), still passing 97 as the key number.
        int shifted = Keys_ShiftMap[key];
        if (shifted != key) {
            const char* other = Keys_Bindings[shifted];
            if (other && other[0] == '+') QueueBinding(other, key, true);
        }
        return;
    }

    // During a demo, typing keys open the menu instead of running their bindings; keys outside the
    // console set go on to the test below.
    if (Cmd_Client().playing_demo() && Keys_ConsoleKeys[key] && Keys_Destination == KEYDEST_GAME) {
        keys_menu->toggle();
        return;
    }

    // Three cases run the binding: a menu key marked in Keys_MenuBound, a key the open console
    // does not use, and a game key. With the console forced up, game keys that the console uses
    // are typed there instead.
    if ((Keys_Destination == KEYDEST_MENU && Keys_MenuBound[key]) ||
        (Keys_Destination == KEYDEST_CONSOLE && !Keys_ConsoleKeys[key]) ||
        (Keys_Destination == KEYDEST_GAME && (!SCR_ConsoleForcedUp || !Keys_ConsoleKeys[key]))) {
        const char* binding = Keys_Bindings[key];
        if (binding && binding[0]) QueueBinding(binding, key, false);
        // Copied rather than pointed to, since rebinding the key while it is held frees the
        // original string.
        if (binding && binding[0] == '+') keys_held_binding[key] = binding;
        return;
    }

    // Applied only to typed keys, after the binding lookup, so bindings go by the unshifted
    // number: shift with '1' runs the binding of '1' but types '!'.
    if (Keys_ShiftDown) key = Keys_ShiftMap[key];
    switch (Keys_Destination) {
    case KEYDEST_CHAT: Keys_EditChatLine(key); return;
    case KEYDEST_MENU: keys_menu->key_event(key); return;
    case KEYDEST_CHAT_CONSOLE:
        Keys_EditChatLine(key);
        Keys_EditConsoleLine(key);
        return;
    case KEYDEST_GAME:
    case KEYDEST_CONSOLE: Keys_EditConsoleLine(key); return;
    default: BadDestination();
    }
}
