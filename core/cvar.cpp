#include "core/cvar.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/zone.h"
#include "platform/textnum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

static Cvar* cvar_vars;

// Static records keep their default text here: registration replaces it with a zone copy, and
// a test restart must be able to register the record again.
struct RegisteredDefault {
    Cvar* record;
    Cvar original;
};
static std::vector<RegisteredDefault> cvar_defaults;

static bool Cvar_NoLevel() { return false; }
static void Cvar_NoAnnouncement(const char*) {}
static void Cvar_NoTargets(const char*) {}
static void Cvar_NoTargetList() {}
static const CvarServerHooks cvar_no_server = {Cvar_NoLevel, Cvar_NoAnnouncement, Cvar_NoTargets, Cvar_NoTargetList};
static const CvarServerHooks* cvar_server = &cvar_no_server;

const CvarServerHooks* Cvar_SetServerHooks(const CvarServerHooks* hooks)
{
    const CvarServerHooks* previous = cvar_server;
    cvar_server = hooks ? hooks : &cvar_no_server;
    return previous;
}

const CvarServerHooks& Cvar_Server() { return *cvar_server; }

// Null: the server's own announcement.
static CvarAnnouncer cvar_announcer = nullptr;

void Cvar_SetAnnouncer(CvarAnnouncer announcer) { cvar_announcer = announcer; }

Cvar* Cvar_First() { return cvar_vars; }

Cvar* Cvar_Lookup(const char* name)
{
    for (Cvar* var = cvar_vars; var; var = var->next)
        if (strcmp(name, var->name) == 0) return var;
    return nullptr;
}

float Cvar_GetValue(const char* name)
{
    Cvar* var = Cvar_Lookup(name);
    return var ? COM_ParseFloat(var->string) : 0.0f;
}

const char* Cvar_GetString(const char* name)
{
    Cvar* var = Cvar_Lookup(name);
    return var ? var->string : "";
}

void Cvar_RegisterVariable(Cvar* record)
{
    if (Cvar_Lookup(record->name)) {
        Console_Printf("Can't register variable %s, allready defined\n", record->name);
        return;
    }
    if (Cmd_IsCommand(record->name)) {
        Console_Printf("Cvar_RegisterVariable: %s is a command\n", record->name);
        return;
    }
    cvar_defaults.push_back({record, *record});
    record->string = Z_CloneString(record->string);
    record->value = COM_ParseFloat(record->string);
    record->next = cvar_vars;
    cvar_vars = record;
}

void Cvar_Set(const char* name, const char* text)
{
    Cvar* var = Cvar_Lookup(name);
    if (!var) {
        Console_Printf("Cvar_Set: variable %s not found\n", name);
        return;
    }
    if (strcmp(var->string, text) == 0) return;

    size_t length = strlen(text);
    if (length != strlen(var->string)) {
        // The new block is taken before the old one is freed: text may point into it.
        auto* block = static_cast<char*>(Z_Malloc(static_cast<int>(length + 1)));
        memcpy(block, text, length + 1);
        Z_Free(var->string);
        var->string = block;
    } else {
        memmove(var->string, text, length + 1);
    }
    var->value = COM_ParseFloat(var->string);

    if (var->server && cvar_server->level_active()) {
        char announcement[1024];
        snprintf(announcement, sizeof(announcement), "\"%s\" changed to \"%s\"\n", var->name, var->string);
        (cvar_announcer ? cvar_announcer : cvar_server->announce)(announcement);
    }

    if (var->value != 0.0f) {
        if (strcmp(var->name, "deathmatch") == 0) Cvar_Set("coop", "0");
        if (strcmp(var->name, "coop") == 0) Cvar_Set("deathmatch", "0");
    }
}

void Cvar_FloatText(char* text, int size, float value)
{
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);
    snprintf(text, static_cast<size_t>(size), "%f", static_cast<double>(value));
}

void Cvar_SetFloat(const char* name, float value)
{
    // Wide enough for "%f" of the largest float (39 digits, the point and six decimals).
    char text[64];
    Cvar_FloatText(text, sizeof(text), value);
    Cvar_Set(name, text);
}

int Cvar_HandleCommand()
{
    Cvar* var = Cvar_Lookup(Cmd_Argument(0));
    if (!var) return 0;
    if (Cmd_ArgumentCount() == 1)
        Console_Printf("\"%s\" is \"%s\"\n", var->name, var->string);
    else
        Cvar_Set(var->name, Cmd_Argument(1));
    return 1;
}

// A name is written bare, so it must read back as one word (the characters that are words of
// their own end it: "quit:" reads back as the command quit); a text is written between double
// quotes, so it must hold no quote and no line break.
static bool Cvar_ConfigNameSafe(const char* name)
{
    if (!*name) return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; c++)
        if (*c <= 32 || *c == '"' || *c == ';' || *c == '\'' || *c > 127 || strchr("{}():", *c)) return false;
    return true;
}

int Cvar_ConfigSafe(const char* what, const char* text)
{
    if (strpbrk(text, "\"\n\r")) {
        Console_Printf("config.cfg: skipped %s (text holds a quote or line break)\n", what);
        return 0;
    }
    return 1;
}

// Archived as declared: a registered record whose declaration carries the flag. Such a variable
// exists at the next start before config.cfg runs, so its bare line finds it.
static bool Cvar_DeclaredArchived(const Cvar* var)
{
    for (const RegisteredDefault& entry : cvar_defaults)
        if (entry.record == var) return entry.original.archive != 0;
    return false;
}

bool Cvar_ScriptLineFits(const char* file, const char* what, const char* kind, size_t length)
{
    if (length <= static_cast<size_t>(CMD_MAX_LINE)) return true;
    Console_Printf("%s: skipped %s (%s too long to read back)\n", file, what, kind);
    return false;
}

bool Cvar_ConfigLineFits(const char* what, const char* kind, size_t length)
{
    return Cvar_ScriptLineFits("config.cfg", what, kind, length);
}

void Cvar_SaveArchived(FILE* file)
{
    for (Cvar* var = cvar_vars; var; var = var->next) {
        if (!var->archive && !var->user) continue;
        if (!Cvar_ConfigNameSafe(var->name)) {
            Console_Printf("config.cfg: skipped %s (text holds a quote or line break)\n", var->name);
            continue;
        }
        if (!Cvar_ConfigSafe(var->name, var->string)) continue;
        std::string lines;
        const std::string quoted = std::string(var->name) + " \"" + var->string + "\"";
        // The archived line is read back as "name value": for a variable named like a command
        // (`set` makes one with any name, and a server can queue that) it would run the command
        // at every later start. The `set` line makes the variable again and stays.
        if (var->archive && Cmd_RunsCommand(var->name))
            Console_Printf("config.cfg: skipped %s (name is a command)\n", var->name);
        else if (var->archive && !var->user && !Cvar_DeclaredArchived(var))
            // Made (or archived) by `set ... a`: at the next start nothing has made it again when
            // this file runs, so the bare line would be an unknown command and the value lost.
            // The `set` form makes it again, archived.
            lines += "set " + quoted + " a\n";
        else if (var->archive)
            lines += quoted + "\n";
        if (var->user) lines += "set " + quoted + "\n";
        // A script line of the longest length can make a value too long to read back, as quotes
        // and the `set` are added; the longest of its lines decides.
        size_t longest = 0;
        for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
            longest = std::max(longest, end - start);
        if (!Cvar_ConfigLineFits(var->name, "value", longest)) continue;
        fputs(lines.c_str(), file);
    }
}

void Cvar_ApplyFlags(Cvar* record, int mask)
{
    if (mask & CVAR_MASK_SERVER) record->server = 1;
    if (mask & CVAR_MASK_ARCHIVE) record->archive = 1;
    if (mask & CVAR_MASK_USER) record->user = 1;
    record->link = nullptr;
    record->spare = 0;
}

int Cvar_IsInfoSafe(const char* text) { return strpbrk(text, "\\\";") ? 0 : 1; }

Cvar* Cvar_FindOrCreate(const char* name, const char* text, int mask)
{
    if (Cvar* var = Cvar_Lookup(name)) {
        Cvar_ApplyFlags(var, mask & ~CVAR_MASK_USER);
        return var;
    }
    if (!text) return nullptr;
    if ((mask & (2 | CVAR_MASK_SERVER)) && !Cvar_IsInfoSafe(text)) {
        Console_Printf("invalid info cvar value\n");
        return nullptr;
    }
    auto* var = static_cast<Cvar*>(Z_Malloc(sizeof(Cvar)));
    var->name = Z_CloneString(name);
    var->string = Z_CloneString(text);
    var->value = Platform_TextToFloat(text);
    var->next = cvar_vars;
    cvar_vars = var;
    Cvar_ApplyFlags(var, mask);
    return var;
}

Cvar* Cvar_Assign(const char* name, const char* text, int mask)
{
    Cvar* var = Cvar_Lookup(name);
    if (!var) return Cvar_FindOrCreate(name, text, mask);
    Cvar_ApplyFlags(var, mask);
    char* copy = Z_CloneString(text);  // before the free: text may be the variable's own
    Z_Free(var->string);
    var->string = copy;
    var->value = Platform_TextToFloat(copy);
    return var;
}

void Cvar_SetUser(const char* name, const char* text)
{
    Cvar* var = Cvar_Lookup(name);
    if (!var) {
        var = Cvar_FindOrCreate(name, text, CVAR_MASK_USER);
        if (var) var->user = 1;
        return;
    }
    if ((var->archive || var->server) && !Cvar_IsInfoSafe(text)) {
        Console_Printf("invalid info cvar value\n");
        return;
    }
    if (strcmp(var->string, text) == 0) return;
    char* copy = Z_CloneString(text);
    Z_Free(var->string);
    var->string = copy;
    var->value = Platform_TextToFloat(copy);
}

void Cvar_SetCommand_f()
{
    int count = Cmd_ArgumentCount();
    if (count != 3 && count != 4) {
        Console_Printf("usage: set <variable> <value> [u / s]\n");
        return;
    }
    if (count == 3) {
        Cvar_SetUser(Cmd_Argument(1), Cmd_Argument(2));
        return;
    }
    int mask;
    if (strcmp(Cmd_Argument(3), "a") == 0) {
        mask = CVAR_MASK_ARCHIVE;
    } else if (strcmp(Cmd_Argument(3), "s") == 0) {
        mask = CVAR_MASK_SERVER;
    } else {
        Console_Printf("flags can only be 'a' or 's'\n");
        return;
    }
    Cvar_Assign(Cmd_Argument(1), Cmd_Argument(2), mask);
}

void Cvar_CvarlistCommand_f()
{
    int count = 0;
    for (Cvar* var = cvar_vars; var; var = var->next) {
        Console_Printf("%c%c%c %s \"%s\"\n", var->archive ? '*' : ' ', var->server ? 'S' : ' ',
                       var->user ? 'U' : ' ', var->name, var->string);
        count++;
    }
    Console_Printf("%i cvars\n", count);
}

static const char* Cvar_NextName(void* state)
{
    auto** var = static_cast<Cvar**>(state);
    if (!*var) return nullptr;
    const char* name = (*var)->name;
    *var = (*var)->next;
    return name;
}

const char* Cvar_FirstMatch(const char* prefix)
{
    Cvar* walk = cvar_vars;
    return Cmd_FirstNameMatch(prefix, Cvar_NextName, &walk);
}

int Cvar_CountMatches(const char* prefix)
{
    Cvar* walk = cvar_vars;
    return Cmd_CountNameMatches(prefix, Cvar_NextName, &walk);
}

void Cvar_ListMatches(const char* prefix)
{
    Cvar* walk = cvar_vars;
    Cmd_ListColumns(prefix, Cvar_NextName, &walk);
}

void Cvar_ResetForTests()
{
    for (auto& entry : cvar_defaults) *entry.record = entry.original;
    cvar_defaults.clear();
    cvar_vars = nullptr;
    cvar_announcer = nullptr;
}
