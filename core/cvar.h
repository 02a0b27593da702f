#pragma once
// Console variables: named texts with a number value.
#include <cstdio>

struct Cvar {
    const char* name;
    char* string;
    int archive;
    int server;
    int user;
    Cvar* link;
    int spare;
    float value;
    Cvar* next;
};

// Flag masks of `set` and the scripting commands.
constexpr int CVAR_MASK_ARCHIVE = 1;
constexpr int CVAR_MASK_SERVER = 4;
constexpr int CVAR_MASK_USER = 0x10;

// The number of a declared default text, read the way COM_ParseFloat reads a plain decimal
// text (sign, digits, one point), so a variable reads the same number before it is registered
// as after.
constexpr float Cvar_DeclaredNumber(const char* text)
{
    double sign = 1.0;
    if (*text == '-') {
        sign = -1.0;
        ++text;
    }
    double value = 0.0;
    int digits = 0;
    int point = -1;
    for (;; ++text) {
        if (*text == '.') {
            point = digits;
        } else if (*text >= '0' && *text <= '9') {
            value = value * 10.0 + (*text - '0');
            ++digits;
        } else {
            break;
        }
    }
    if (point >= 0)
        for (int i = point; i < digits; ++i) value /= 10.0;
    return static_cast<float>(sign * value);
}

// How every module declares its variables: the name, the default text and the flag masks
// (archive, server, user). Cvar_RegisterVariable adds it to the list.
constexpr Cvar Cvar_Declare(const char* name, const char* text, int flags = 0)
{
    return Cvar{name,
                const_cast<char*>(text),
                (flags & CVAR_MASK_ARCHIVE) ? 1 : 0,
                (flags & CVAR_MASK_SERVER) ? 1 : 0,
                (flags & CVAR_MASK_USER) ? 1 : 0,
                nullptr,
                0,
                Cvar_DeclaredNumber(text),
                nullptr};
}
// The same, for a variable read before its module registers it that must read `number` until
// then.
constexpr Cvar Cvar_Declare(const char* name, const char* text, int flags, float number)
{
    Cvar record = Cvar_Declare(name, text, flags);
    record.value = number;
    return record;
}

void Cvar_RegisterVariable(Cvar* record);
Cvar* Cvar_Lookup(const char* name);
// The newest variable, the head of the list (walk on with `next`).
Cvar* Cvar_First();
float Cvar_GetValue(const char* name);
const char* Cvar_GetString(const char* name);
void Cvar_Set(const char* name, const char* text);
void Cvar_SetFloat(const char* name, float value);
// "%f" of a number into text (64 bytes hold any float). A value past the float range is written
// as the largest float of its sign: "inf" would read back as 0, leaving the variable a value
// that is not its text's.
void Cvar_FloatText(char* text, int size, float value);
// 1 when the line being run names a variable (and it was shown or set), else 0.
int Cvar_HandleCommand();
// The variable part of config.cfg.
void Cvar_SaveArchived(FILE* file);

// Variables made at run time.
Cvar* Cvar_FindOrCreate(const char* name, const char* text, int mask);
Cvar* Cvar_Assign(const char* name, const char* text, int mask);
void Cvar_SetUser(const char* name, const char* text);
void Cvar_ApplyFlags(Cvar* record, int mask);
int Cvar_IsInfoSafe(const char* text);

// Completion for the console line editor.
const char* Cvar_FirstMatch(const char* prefix);
int Cvar_CountMatches(const char* prefix);
void Cvar_ListMatches(const char* prefix);

// 1 when a text may be written into config.cfg between double quotes and read back as the same
// single line; otherwise prints the "skipped" warning with `what` and returns 0.
int Cvar_ConfigSafe(const char* what, const char* text);
// config.cfg runs through the command buffer, which drops a line longer than it takes: such a
// line would be gone at the next start without a word, so it is left out with a warning naming
// `what` and its `kind` ("binding", "value"). True when a line of `length` characters reads back.
bool Cvar_ConfigLineFits(const char* what, const char* kind, size_t length);
// The same for any file the engine writes to be run as a script: the warning names `file`.
bool Cvar_ScriptLineFits(const char* file, const char* what, const char* kind, size_t length);

using CvarAnnouncer = void (*)(const char* text);

// What the variables and their scripting commands reach of the server, which lives above the
// core: the host registers these at start-up. Until then (and after null) no level runs, so no
// change is announced and `trigger` and `triggerlist` do nothing.
struct CvarServerHooks {
    bool (*level_active)();
    CvarAnnouncer announce;  // a server variable's change, to every player
    void (*trigger_targets)(const char* name);  // uses the entities with that targetname
    void (*list_targets)();
};
// Returns the hooks registered before, so a caller can put them back.
const CvarServerHooks* Cvar_SetServerHooks(const CvarServerHooks* hooks);
const CvarServerHooks& Cvar_Server();

// Where a server variable's change is announced: to the server's players (its `announce`)
// unless another listener is given; null puts the players back.
void Cvar_SetAnnouncer(CvarAnnouncer announcer);

// `set` and `cvarlist`.
void Cvar_SetCommand_f();
void Cvar_CvarlistCommand_f();

// The scripting commands.
void Cvar_RegisterScriptCommands();
// The ten-character slider text of the scripted menus: glyph 128, eight 129, glyph 130, with the
// knob glyph 131 at the position of value on a scale of 0 to max. Shared buffer, overwritten by
// the next call. Kept beside `slider`, its first user, so the menu above can draw with it too.
const char* Menu_SliderText(float max, float value);
// Highlight (33..127 gain 128) or return to plain (161..255 lose 128) the bytes of [start, end).
void Cvar_HighlightText(char* start, char* end);
void Cvar_UnhighlightText(char* start, char* end);

// Forgets every variable and puts registered records back as they were declared (tests start
// the core more than once).
void Cvar_ResetForTests();
