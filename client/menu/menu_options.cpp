// The options screens: the options list, controls, key bindings, sound, video and misc. Every
// item reads its variable at each draw and changes it through the variable module.
#include "client/cl_draw.h"
#include "client/menu/menu_screens.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/keys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Chooses what Menu_ListDraw puts to the right of a label. Rows marked Nothing carry a null value
// function, which must not be called.
enum class Shown { Nothing, Slider, Checkbox };

// One row of a list screen. The two functions are plain pointers, so the lambdas in the tables
// cannot capture anything. Menu_ListKey calls adjust without a null check, so every row needs one.
struct ListItem {
    const char* label;
    Shown shown;
    float (*value)();  // slider fraction, or checkbox state (non-zero = on)
    // Direction is -1 for the left arrow and 1 for the right arrow or Enter. Checkbox rows ignore
    // it, so both arrows flip them.
    void (*adjust)(int direction);
    // White, the default, means no tint, so only coloured rows have to spell these out.
    float red = 1, green = 1, blue = 1;  // the slider's colour
};

float Get(const char* name) { return Cvar_GetValue(name); }

// Clamping comes after the step, so a value set outside the range from elsewhere is pulled back in
// by the first key press. With volume at 0.98, one step right gives 1.03, stored as 1. Low must
// not exceed high, or std::clamp is undefined.
void Step(const char* name, float step, int direction, float low, float high)
{
    float value = Get(name) + step * static_cast<float>(direction);
    value = std::clamp(value, low, high);
    Cvar_SetFloat(name, value);
}

// Any non-zero value counts as on, so a variable holding 2 goes to 0 and then to 1; the 2 is not
// restored.
void Toggle(const char* name) { Cvar_SetFloat(name, Get(name) == 0 ? 1.0f : 0.0f); }

// The variable name is pasted into both lambda bodies, so it has to be a literal; a local variable
// would need a capture.
#define TOGGLE(label, var) {label, Shown::Checkbox, [] { return Get(var); }, [](int) { Toggle(var); }}
// The scale turns the variable into a slider fraction: crosshair at 5 times 0.1 is 0.5. There is
// no offset, so a range that starts above 0, such as viewsize, is written out by hand.
#define SLIDER(label, var, scale, step, low, high)                                               \
    {label, Shown::Slider, [] { return Get(var) * (scale); },                                     \
     [](int d) { Step(var, step, d, low, high); }}

// Keeps the start at least 500 below the end, and it is the start that gives way. With the end at
// 1000 and the start at 500, a step right gives 550, the gap is 450, and the start goes back to
// 500.
void FogStart(int direction)
{
    Step("gl_fogstart", 50, direction, 0, 4096);
    if (Get("gl_fogend") - Get("gl_fogstart") < 500) Cvar_SetFloat("gl_fogstart", Get("gl_fogend") - 500);
}

// The mirror of FogStart: here the end gives way. With the start at 1000 and the end at 1500, a
// step left gives 1450 and the end is put back to 1500.
void FogEnd(int direction)
{
    Step("gl_fogend", 50, direction, 500, 4096);
    if (Get("gl_fogend") - Get("gl_fogstart") < 500) Cvar_SetFloat("gl_fogend", Get("gl_fogstart") + 500);
}

// Leading spaces pad each label to 22 characters so the words end flush: from x 16 at 8 pixels a
// glyph that is 192, just short of the cursor at 200. Invert Mouse flips the sign of m_pitch,
// which keeps the player's pitch speed.
const ListItem controls_items[] = {
    {"             Bind Keys", Shown::Nothing, nullptr, [](int) { Menu_Keys_f(); }},
    {"           Mouse Speed", Shown::Slider, [] { return (Get("sensitivity") - 1) * 0.1f; },
     [](int d) { Step("sensitivity", 0.5f, d, 1, 11); }},
    {"            Always Run", Shown::Checkbox, [] { return Get("cl_forwardspeed") > 200 ? 1.0f : 0.0f; },
     [](int) {
         // There is no separate flag: a forward speed above 200 reads as on. A custom 300
         // therefore shows as on and drops to 200 when toggled, and the back speed is set to
         // match.
         float speed = Get("cl_forwardspeed") > 200 ? 200.0f : 400.0f;
         Cvar_SetFloat("cl_forwardspeed", speed);
         Cvar_SetFloat("cl_backspeed", speed);
     }},
    {"          Invert Mouse", Shown::Checkbox, [] { return Get("m_pitch") < 0 ? 1.0f : 0.0f; },
     [](int) { Cvar_SetFloat("m_pitch", -Get("m_pitch")); }},
    TOGGLE("            Lookspring", "lookspring"),
    TOGGLE("            Lookstrafe", "lookstrafe"),
};

const ListItem sound_items[] = {
    SLIDER("       CD Music Volume", "bgmvolume", 1, 0.05f, 0, 1),
    SLIDER("          Sound Volume", "volume", 1, 0.05f, 0, 1),
};

// Screen size maps 30 to 120 onto 0 to 1, so 75 sits at 0.5. Brightness runs backwards: the
// variable falls from 1 to 0.5 as the slider fills, hence the negative step.
const ListItem video_items[] = {
    {"           Screen size", Shown::Slider, [] { return (Get("viewsize") - 30) / 90; },
     [](int d) { Step("viewsize", 10, d, 30, 120); }},
    {"            Brightness", Shown::Slider, [] { return (1 - Get("brightness")) * 2; },
     [](int d) { Step("brightness", -0.05f, d, 0.5f, 1); }},
    TOGGLE("               Shadows", "r_shadows"),
    SLIDER("           Water Alpha", "r_wateralpha", 1, 0.05f, 0, 1),
    SLIDER("         Console Alpha", "con_alpha", 1, 0.05f, 0, 1),
    SLIDER("      Status Bar Alpha", "sbar_alpha", 1, 0.05f, 0, 1),
    TOGGLE("                 Glows", "gl_glows"),
    TOGGLE("           Fullbrights", "gl_fbr"),
    TOGGLE("    Enviroment Mapping", "gl_envmap"),
    TOGGLE("   Underwater Caustics", "gl_caustics"),
    TOGGLE("   Fading CenterPrints", "centerfade"),
    TOGGLE("                   Fog", "gl_fogenable"),
    {"             Fog Start", Shown::Slider, [] { return Get("gl_fogstart") / 4096; }, FogStart},
    {"               Fog End", Shown::Slider, [] { return Get("gl_fogend") / 4096; }, FogEnd},
    {"               Red Fog", Shown::Slider, [] { return Get("gl_fogred"); },
     [](int d) { Step("gl_fogred", 0.05f, d, 0, 1); }, 1, 0, 0},
    {"             Green Fog", Shown::Slider, [] { return Get("gl_foggreen"); },
     [](int d) { Step("gl_foggreen", 0.05f, d, 0, 1); }, 0, 1, 0},
    {"              Blue Fog", Shown::Slider, [] { return Get("gl_fogblue"); },
     [](int d) { Step("gl_fogblue", 0.05f, d, 0, 1); }, 0, 0, 1},
    SLIDER("             Crosshair", "crosshair", 0.1f, 1, 0, 10),
    TOGGLE("            GeoCaustic", "gl_geocaustics"),
    TOGGLE("          AutoLavaFire", "r_autolava"),
    TOGGLE("          AutoTeleport", "r_autotele"),
    TOGGLE("          AutoFogwater", "r_autofogwater"),
    SLIDER("         ExtraFX Level", "extra_fx", 0.1f, 1, 0, 10),
    SLIDER("   Particle Near Limit", "gl_particle_limiter", 0.05f, 0.5f, 0, 20),
    SLIDER("   Weapon Bobing Style", "cl_bobb2", 1, 0.5f, 0, 4),
    SLIDER("              Sky Flat", "sv_skyflattern", 1, 0.5f, 0, 64),
    SLIDER("             Sky Speed", "sv_skyspeedscale", 1, 0.5f, 0, 64),
    SLIDER("              Sky Size", "sv_skydim", 1, 0.5f, 0, 64),
    SLIDER("              Sky Slow", "sv_skyvalue", 1, 0.5f, 0, 64),
};

const ListItem misc_items[] = {
    TOGGLE("       Improved Aiming", "impaim"),
    TOGGLE("          Chase Camera", "chase_active"),
    TOGGLE("       Clear Clip Area", "gl_clear"),
    TOGGLE("           Show Weapon", "r_drawviewmodel"),
    TOGGLE("            Mouse Look", "in_mlook"),
    TOGGLE("           Fps Counter", "show_fps"),
    TOGGLE("         Boobing Items", "r_bobbing"),
    SLIDER("             Wave Size", "r_wave", 0.05f, 1, 0, 20),
    TOGGLE("              MapShots", "mapshots"),
};

#undef TOGGLE
#undef SLIDER

// The cursor is kept with its table, so each list remembers its own row while another is open.
struct ListScreen {
    const ListItem* items;
    int count;
    int cursor;
};

// Counts come from the arrays, so a row can be added to a table without touching anything else. A
// table must not be empty, because Menu_ListKey divides by the count.
ListScreen controls_screen = {controls_items, static_cast<int>(std::size(controls_items)), 0};
ListScreen sound_screen = {sound_items, static_cast<int>(std::size(sound_items)), 0};
ListScreen video_screen = {video_items, static_cast<int>(std::size(video_items)), 0};
ListScreen misc_screen = {misc_items, static_cast<int>(std::size(misc_items)), 0};

// Ties the shared list code to the open menu state. A new list screen needs a case here; for any
// other state the result is null and both list functions return at once.
ListScreen* OpenList()
{
    switch (menu_state) {
    case MENU_CONTROLS: return &controls_screen;
    case MENU_SOUND: return &sound_screen;
    case MENU_VIDEO: return &video_screen;
    case MENU_MISC: return &misc_screen;
    default: return nullptr;
    }
}

// Row 0 to 3. The labels in Menu_OptionsDraw and the cases in Menu_OptionsKey must stay in the
// same order.
int options_cursor = 0;

// --- Key bindings ---------------------------------------------------------------------------

struct BindAction {
    // Serves both as the text bound to a key and as the prefix used to find keys already bound.
    const char* command;
    const char* description;
};

const BindAction bind_actions[] = {
    {"+attack", "attack"},
    {"impulse 10", "change weapon"},
    {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},
    {"+back", "backpedal"},
    {"+left", "turn left"},
    {"+right", "turn right"},
    {"+speed", "run"},
    {"+moveleft", "step left"},
    {"+moveright", "step right"},
    {"+strafe", "sidestep"},
    {"+lookup", "look up"},
    {"+lookdown", "look down"},
    {"centerview", "center view"},
    {"+mlook", "mouse look"},
    {"+klook", "keyboard look"},
    {"+moveup", "swim up"},
    {"+movedown", "swim down"},
    {"mod_focus", "flashlight"},
    {"messagemode3", "fast command"},
    {"toggleviewmode", "toggleviewmodes"},
    {"addbot", "add bot"},
    {"delbot", "del bot"},
    {"menu main", "show localmenu"},
    {"screenshot", "screenshot"},
};
constexpr int kBindActions = static_cast<int>(std::size(bind_actions));

int keys_cursor = 0;
// Set by Enter on the bindings screen; the next key to arrive is then taken as the one to bind
// instead of as navigation.
bool grabbing = false;

// Compares only the length of the command, so a longer binding that begins with it, such as
// "+jump; wait", counts as a match too. A key may have no binding at all, hence the null check.
bool BindingStartsWith(int key, const char* command)
{
    const char* binding = Keys_Bindings[key];
    return binding && std::strncmp(binding, command, std::strlen(command)) == 0;
}

// Gives the two lowest-numbered matching keys, with -1 in unused places. A second entry other than
// -1 means two or more keys are bound; further ones are not reported.
void FindKeys(const char* command, int keys[2])
{
    keys[0] = keys[1] = -1;
    int found = 0;
    for (int key = 0; key < 256 && found < 2; ++key)
        if (BindingStartsWith(key, command)) keys[found++] = key;
}

// Scans all 256 keys instead of using FindKeys, so bindings beyond the two shown are cleared as
// well.
void UnbindAction(const char* command)
{
    for (int key = 0; key < 256; ++key)
        if (BindingStartsWith(key, command)) Keys_AssignBinding(key, "");
}

}  // namespace

void Menu_ResetOptionsForTests()
{
    options_cursor = keys_cursor = 0;
    grabbing = false;
}

// --- Options -------------------------------------------------------------------------------

void Menu_Options_f() { Menu_Enter(MENU_OPTIONS); }
void Menu_Controls_f() { Menu_Enter(MENU_CONTROLS); }
void Menu_Keys_f() { Menu_Enter(MENU_KEYS); }
void Menu_SoundScreen_f() { Menu_Enter(MENU_SOUND); }
void Menu_Video_f() { Menu_Enter(MENU_VIDEO); }
void Menu_Misc_f() { Menu_Enter(MENU_MISC); }

void Menu_OptionsDraw()
{
    Menu_DrawPlaque();
    Menu_DrawCentredPicture(4, "gfx/p_option.lmp");
    static const char* const labels[4] = {"              Controls", "                 Sound", "                 Video",
                                          "                  Misc"};
    for (int i = 0; i < 4; ++i) Menu_Print(16, 32 + 8 * i, labels[i]);
    Menu_DrawGlyph(200, 32 + 8 * options_cursor, Menu_BlinkGlyph());
}

void Menu_OptionsKey(int key)
{
    switch (key) {
    case KEY_ESCAPE: Menu_OpenMain_f(); break;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        // Up adds 3 instead of subtracting 1 because % keeps a negative sign in C++: from row 0 it
        // gives 3, and down from row 3 gives 0.
        options_cursor = (options_cursor + (key == KEY_UPARROW ? 3 : 1)) % 4;
        break;
    case KEY_ENTER:
        menu_enter_sound = true;
        switch (options_cursor) {
        case 0: Menu_Controls_f(); break;
        case 1: Menu_SoundScreen_f(); break;
        case 2: Menu_Video_f(); break;
        case 3: Menu_Misc_f(); break;
        }
        break;
    default: break;
    }
}

void Menu_ListDraw()
{
    ListScreen* screen = OpenList();
    if (!screen) return;
    for (int i = 0; i < screen->count; ++i) {
        const ListItem& item = screen->items[i];
        int y = 32 + 8 * i;
        Menu_Print(16, y, item.label);
        if (item.shown == Shown::Slider) {
            // Exact comparison works here because untinted rows hold the literal default 1.
            bool tinted = item.red != 1 || item.green != 1 || item.blue != 1;
            if (tinted) {
                Client_Drawing.texture_modulate(true);
                Client_Drawing.set_color(item.red, item.green, item.blue, 1);
            }
            Menu_DrawSlider(220, y, item.value());
            if (tinted) {
                // Drawing state is shared, so white and no modulation must be restored or the
                // labels and sliders drawn next could take on the tint.
                Client_Drawing.set_color(1, 1, 1, 1);
                Client_Drawing.texture_modulate(false);
            }
        } else if (item.shown == Shown::Checkbox) {
            Menu_DrawCheckbox(220, y, item.value() != 0);
        }
    }
    Menu_DrawGlyph(200, 32 + 8 * screen->cursor, Menu_BlinkGlyph());
}

void Menu_ListKey(int key)
{
    ListScreen* screen = OpenList();
    if (!screen) return;
    int direction = 0;
    switch (key) {
    case KEY_ESCAPE: Menu_Options_f(); return;
    case KEY_UPARROW:
    case KEY_DOWNARROW:
        Menu_Sound("misc/menu1.wav");
        // Same wrap as the options list: on the two-row sound screen, up from row 0 gives (0 + 1)
        // % 2, row 1.
        screen->cursor = (screen->cursor + (key == KEY_UPARROW ? screen->count - 1 : 1)) % screen->count;
        return;
    case KEY_LEFTARROW: direction = -1; break;
    case KEY_RIGHTARROW: direction = 1; break;
    case KEY_ENTER:
        menu_enter_sound = true;
        direction = 1;
        break;
    default: return;
    }
    Menu_Sound("misc/menu3.wav");
    // Reached only by left, right and Enter. The call may change the open screen: on Bind Keys all
    // three open the bindings.
    screen->items[screen->cursor].adjust(direction);
}

// --- Key bindings --------------------------------------------------------------------------

void Menu_KeysDraw()
{
    Menu_DrawCentredPicture(4, "gfx/ttl_cstm.lmp");
    if (grabbing) Menu_Print(12, 32, "Press a key or button for this action");
    else Menu_Print(18, 32, "Enter to change, backspace to clear");
    for (int i = 0; i < kBindActions; ++i) {
        int y = 48 + 8 * i;
        Menu_Print(16, y, bind_actions[i].description);
        int keys[2];
        // Looked up again for every row at each draw, so a binding changed from the console shows
        // up without any notice to this screen.
        FindKeys(bind_actions[i].command, keys);
        if (keys[0] == -1) {
            Menu_Print(140, y, "???");
            continue;
        }
        const char* first = Keys_NumberToName(keys[0]);
        Menu_Print(140, y, first);
        if (keys[1] != -1) {
            int length = static_cast<int>(std::strlen(first));
            // Both offsets follow the first name's width at 8 pixels a glyph. A four-letter name
            // from 140 ends at 172, so "or" starts at 180 and the second name at 204, one blank
            // glyph between each.
            Menu_Print(148 + 8 * length, y, "or");
            Menu_Print(172 + 8 * length, y, Keys_NumberToName(keys[1]));
        }
    }
    Menu_DrawGlyph(130, 48 + 8 * keys_cursor, grabbing ? '=' : Menu_BlinkGlyph());
}

void Menu_KeysKey(int key)
{
    const char* command = bind_actions[keys_cursor].command;
    if (grabbing) {
        Menu_Sound("misc/menu1.wav");
        // Escape and the backquote are never bound from here; either one just ends the grab.
        if (key != KEY_ESCAPE && key != '`') {
            const char* name = Keys_NumberToName(key);
            if (std::strchr(name, '"')) {
                // The quote key (typed with shift) cannot be named between quotes: its line
                // would end its quotes early and take in the commands queued after it.
                Keys_AssignBinding(key, command);
            } else {
                char text[256];
                std::snprintf(text, sizeof text, "bind \"%s\" \"%s\"\n", name, command);
                // Placed ahead of commands already queued, so the binding takes effect before
                // them. The newline ends the command.
                Cbuf_PrependText(text);
            }
        }
        // Cleared whatever key came, and the return keeps that key from also moving the cursor or
        // leaving the screen.
        grabbing = false;
        return;
    }
    int keys[2];
    switch (key) {
    case KEY_ESCAPE: Menu_Options_f(); break;
    case KEY_ENTER:
        Menu_Sound("misc/menu2.wav");
        FindKeys(command, keys);
        // Two keys are all the screen can show, so a full row is emptied first and the new key
        // becomes its only one. With one key or none, the new key is added. Cancelling the grab
        // does not bring cleared keys back.
        if (keys[1] != -1) UnbindAction(command);
        grabbing = true;
        break;
    case KEY_BACKSPACE:
    case KEY_DEL:
        Menu_Sound("misc/menu2.wav");
        UnbindAction(command);
        break;
    case KEY_UPARROW:
    case KEY_LEFTARROW:
        Menu_Sound("misc/menu1.wav");
        // Adding the count less one steps back without going negative, so up from the first action
        // lands on the last.
        keys_cursor = (keys_cursor + kBindActions - 1) % kBindActions;
        break;
    case KEY_DOWNARROW:
    case KEY_RIGHTARROW:
        Menu_Sound("misc/menu1.wav");
        keys_cursor = (keys_cursor + 1) % kBindActions;
        break;
    default: break;
    }
}

bool Menu_KeysGrabbing() { return grabbing; }
