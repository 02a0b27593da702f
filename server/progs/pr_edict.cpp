// Edicts: allocation and freeing, the quoted key/value text blocks of maps and save games,
// spawning a map's entities, and printing.
#include "server/progs/progs.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/random.h"
#include "platform/textnum.h"
#include "server/server.h"
#include "server/world.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The precache-model builtin, run for static models.
constexpr int BUILTIN_PRECACHE_MODEL = 20;

int EdictIndex(const Edict* e) { return static_cast<int>(e - server_level.edicts); }

ProgsWord* FieldWords(Edict* e) { return reinterpret_cast<ProgsWord*>(e->v); }

// The _x, _y and _z parts of vectors, which printers skip. Names of fewer than
// two characters have no second-to-last character.
bool IsVectorPart(const char* name)
{
    size_t length = strlen(name);
    return length >= 2 && name[length - 2] == '_';
}

// The field definitions a saved block leaves out: the _x, _y and _z parts that lie inside a
// vector field, which the vector's own pair already holds. A float merely named like one
// ("ammo_1") and a vector so named are fields of their own and are written.
std::vector<bool> SavedBlockSkips()
{
    std::vector<bool> in_vector;
    for (int i = 1; i < progs->numfielddefs; i++) {
        const ProgsDefinition& d = pr_fielddefs[i];
        if ((d.type & ~DEF_SAVEGLOBAL) != ev_vector) continue;
        if (in_vector.size() < static_cast<size_t>(d.ofs) + 3) in_vector.resize(static_cast<size_t>(d.ofs) + 3);
        for (int k = 0; k < 3; k++) in_vector[static_cast<size_t>(d.ofs) + k] = true;
    }
    std::vector<bool> skips(static_cast<size_t>(progs->numfielddefs));
    for (int i = 1; i < progs->numfielddefs; i++) {
        const ProgsDefinition& d = pr_fielddefs[i];
        skips[i] = IsVectorPart(PR_PeekString(d.s_name)) && (d.type & ~DEF_SAVEGLOBAL) == ev_float &&
                   d.ofs < in_vector.size() && in_vector[d.ofs];
    }
    return skips;
}

bool AllZero(const ProgsWord* value, int type)
{
    for (int i = 0; i < PR_TypeSize(type); i++) {
        if (value[i].i) return false;
    }
    return true;
}

string_t CopyToHunk(const char* text, bool escapes)
{
    size_t length = strlen(text);
    if (length >= static_cast<size_t>(INT32_MAX / 2)) Host_Error("ED_NewString: text too long");
    char* copy = static_cast<char*>(Hunk_AllocUnnamed(static_cast<int>(length) + 1));
    char* out = copy;
    for (size_t i = 0; i < length; i++) {
        if (escapes && text[i] == '\\' && i + 1 < length) {
            i++;
            *out++ = text[i] == 'n' ? '\n' : '\\';
        } else {
            *out++ = text[i];
        }
    }
    *out = 0;
    return PR_RegisterRegion(copy, static_cast<size_t>(out - copy) + 1, false);
}

// The text of a value for writing a block; false when the value names nothing that could be
// read back (an entity, field or function that does not exist), so that the pair is left out.
bool ValueText(int type, const ProgsWord* value, char* out, size_t size)
{
    switch (type & ~DEF_SAVEGLOBAL) {
    case ev_void: snprintf(out, size, "void"); return true;
    case ev_string: snprintf(out, size, "%s", PR_PeekString(value->i)); return true;
    case ev_float: snprintf(out, size, "%f", value->f); return true;
    case ev_vector: snprintf(out, size, "%f %f %f", value[0].f, value[1].f, value[2].f); return true;
    case ev_entity:
        if (!PR_IsEntityReference(value->i)) return false;
        snprintf(out, size, "%i", value->i / pr_edict_stride);
        return true;
    case ev_field: {
        ProgsDefinition* def = PR_FieldDefAtOffset(value->i);
        if (!def) return false;
        snprintf(out, size, "%s", PR_PeekString(def->s_name));
        return true;
    }
    case ev_function:
        if (value->i < 0 || value->i >= progs->numfunctions) return false;
        snprintf(out, size, "%s", PR_PeekString(pr_functions[value->i].s_name));
        return true;
    default: snprintf(out, size, "bad type %i", type & ~DEF_SAVEGLOBAL); return true;
    }
}

// A string value as the tokenizer can read it back: a backslash doubled (the reader makes one
// of two), a double quote, which cannot live inside a quoted token, as a single quote, and a
// closing brace that starts the value, which every block reader takes for the end of a block
// with a key and no value, as a square bracket.
void WriteQuotedString(FILE* file, const char* text)
{
    fputc('"', file);
    for (const char* p = text; *p; p++) {
        if (*p == '\\') fputs("\\\\", file);
        else if (*p == '"') fputc('\'', file);
        else if (*p == '}' && p == text) fputc(']', file);
        else fputc(*p, file);
    }
    fputs("\"\n", file);
}

void WritePair(FILE* file, const char* name, int type, const ProgsWord* value)
{
    if ((type & ~DEF_SAVEGLOBAL) == ev_string) {
        fprintf(file, "\"%s\" ", name);
        WriteQuotedString(file, PR_PeekString(value->i));
        return;
    }
    char text[4096];
    if (!ValueText(type, value, text, sizeof(text))) return;
    fprintf(file, "\"%s\" ", name);
    fprintf(file, "\"%s\"\n", text);
}

// Bounded copy of the current token.
std::string TokenText(size_t limit)
{
    std::string text = COM_TokenBuffer;
    if (text.size() > limit) text.resize(limit);
    return text;
}

// The function a class name spawns with. Slot 0 of the program's functions is the empty
// placeholder that stands for no function: an empty class name (or temp1) matches its name,
// and running it would stop the whole level over one entity.
ProgsFunction* SpawnFunction(const char* name)
{
    ProgsFunction* f = ED_LookupFunction(name);
    return f && f != pr_functions ? f : nullptr;
}

void RunSpawn(Edict* e, ProgsFunction* f)
{
    pr_global_struct->self = EDICT_TO_PROG(e);
    PR_ExecuteProgram(static_cast<func_t>(f - pr_functions));
}

}  // namespace

// ---- Allocation

void ED_ClearFields(Edict* e)
{
    memset(e->v, 0, static_cast<size_t>(pr_edict_stride));
    e->free = 0;
}

Edict* ED_Alloc()
{
    ServerLevel& sv = server_level;
    const int start = server_session.maxclients + 1;
    for (int i = start; i < sv.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (e->free && (e->freetime < 2 || sv.time - e->freetime > 0.5)) {
            ED_ClearFields(e);
            return e;
        }
    }
    if (sv.num_edicts < MAX_EDICTS) {
        Edict* e = EDICT_NUM(sv.num_edicts);
        sv.num_edicts++;
        ED_ClearFields(e);
        return e;
    }
    // At the limit the engine takes what it can; the taken edict stays linked where it was.
    for (int i = start; i < sv.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (e->free && (e->freetime < 32 || sv.time - e->freetime > 0.05)) {
            ED_ClearFields(e);
            return e;
        }
    }
    for (int i = start; i < sv.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (PR_FloatToInt(e->v->effects) & 16) {
            ED_ClearFields(e);
            return e;
        }
    }
    for (int i = start; i < sv.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        int movetype = PR_FloatToInt(e->v->movetype);
        if (!(PR_FloatToInt(e->v->effects) & 8) && (movetype == 5 || movetype == 9 || movetype == 10 || movetype == 11)) {
            Console_DevPrintf("Fly entity removed by engine, MAX_EDICTS error\n");
            ED_ClearFields(e);
            return e;
        }
    }
    System_Error("ED_Alloc: no free edicts");
}

void ED_Free(Edict* e)
{
    SV_UnlinkEdict(e);
    e->free = 1;
    ++e->frees;
    e->v->model = 0;
    e->v->takedamage = 0;
    e->v->modelindex = 0;
    e->v->colormap = 0;
    e->v->skin = 0;
    e->v->frame = 0;
    for (int i = 0; i < 3; i++) {
        e->v->origin[i] = 0;
        e->v->angles[i] = 0;
    }
    e->v->nextthink = -1;
    e->v->solid = 0;
    e->freetime = static_cast<float>(server_level.time);
}

// ---- Strings made during the level

string_t ED_NewString(const char* text) { return CopyToHunk(text, false); }
string_t ED_CopyEscapedString(const char* text) { return CopyToHunk(text, true); }

// ---- Value texts

const char* PR_ValueText(int type, const ProgsWord* value)
{
    static char text[4096];
    if (!ValueText(type, value, text, sizeof(text))) text[0] = 0;
    return text;
}

const char* PR_ReadableValueText(int type, const ProgsWord* value)
{
    static char text[1024];
    switch (type & ~DEF_SAVEGLOBAL) {
    case ev_void: snprintf(text, sizeof(text), "void"); break;
    case ev_string: snprintf(text, sizeof(text), "%s", PR_PeekString(value->i)); break;
    case ev_float: snprintf(text, sizeof(text), "%5.1f", value->f); break;
    case ev_vector: snprintf(text, sizeof(text), "'%5.1f %5.1f %5.1f'", value[0].f, value[1].f, value[2].f); break;
    case ev_entity:
        if (PR_IsEntityReference(value->i)) snprintf(text, sizeof(text), "entity %i", value->i / pr_edict_stride);
        else snprintf(text, sizeof(text), "entity ?");
        break;
    case ev_field: {
        ProgsDefinition* def = PR_FieldDefAtOffset(value->i);
        snprintf(text, sizeof(text), ".%s", def ? PR_PeekString(def->s_name) : "?");
        break;
    }
    case ev_function:
        if (progs && value->i >= 0 && value->i < progs->numfunctions)
            snprintf(text, sizeof(text), "%s()", PR_PeekString(pr_functions[value->i].s_name));
        else snprintf(text, sizeof(text), "?()");
        break;
    case ev_pointer: snprintf(text, sizeof(text), "pointer"); break;
    default: snprintf(text, sizeof(text), "bad type %i", type & ~DEF_SAVEGLOBAL); break;
    }
    return text;
}

// ---- Printing

void ED_PrintEdict(Edict* e)
{
    if (e->free) {
        Console_Printf("FREE\n");
        return;
    }
    std::string text = "\nEDICT " + std::to_string(EdictIndex(e)) + ":\n";
    auto shown = [](const char* s) {
        size_t length = strlen(s);
        std::string out(s, length > 256 ? 256 : length);
        if (length > 256) out.append("...");
        return out;
    };
    for (int i = 1; i < progs->numfielddefs; i++) {
        const ProgsDefinition& d = pr_fielddefs[i];
        const char* name = PR_PeekString(d.s_name);
        if (IsVectorPart(name)) continue;
        const ProgsWord* value = FieldWords(e) + d.ofs;
        if (AllZero(value, d.type)) continue;
        std::string line = shown(name);
        if (line.size() < 14) line.resize(14, ' ');
        line.push_back(' ');
        line.append(shown(PR_ReadableValueText(d.type, value)));
        line.push_back('\n');
        text += line;
        if (text.size() > 4095) {
            Console_Printf("%s", text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) Console_Printf("%s", text.c_str());
}

void ED_PrintNum_f()
{
    if (!progs || !server_level.edicts) return;
    int n = Platform_TextToInt(Cmd_Argument(1));
    if (n < 0 || n >= server_level.num_edicts) {
        Console_Printf("Bad edict number\n");
        return;
    }
    ED_PrintEdict(EDICT_NUM(n));
}

void ED_PrintEdicts_f()
{
    if (!progs || !server_level.edicts) return;
    Console_Printf("%i entities\n", server_level.num_edicts);
    for (int i = 0; i < server_level.num_edicts; i++) ED_PrintEdict(EDICT_NUM(i));
}

void ED_Count_f()
{
    if (!progs || !server_level.edicts) return;
    int active = 0, models = 0, solid = 0, step = 0;
    for (int i = 0; i < server_level.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (e->free) continue;
        active++;
        if (e->v->solid) solid++;
        if (e->v->model) models++;
        if (e->v->movetype == 4) step++;
    }
    Console_Printf("num_edicts:%3i\n", server_level.num_edicts);
    Console_Printf("active    :%3i\n", active);
    Console_Printf("view      :%3i\n", models);
    Console_Printf("touch     :%3i\n", solid);
    Console_Printf("step      :%3i\n", step);
}

// ---- Writing blocks

void ED_WriteEdict(FILE* file, Edict* e)
{
    fprintf(file, "{\n");
    if (e->free) {
        fprintf(file, "}\n");
        return;
    }
    const std::vector<bool> skips = SavedBlockSkips();
    for (int i = 1; i < progs->numfielddefs; i++) {
        const ProgsDefinition& d = pr_fielddefs[i];
        if (skips[i]) continue;
        const ProgsWord* value = FieldWords(e) + d.ofs;
        if (AllZero(value, d.type)) continue;
        WritePair(file, PR_PeekString(d.s_name), d.type, value);
    }
    fprintf(file, "}\n");
}

void ED_WriteGlobalValues(FILE* file)
{
    fprintf(file, "{\n");
    for (int i = 0; i < progs->numglobaldefs; i++) {
        const ProgsDefinition& d = pr_globaldefs[i];
        if (!(d.type & DEF_SAVEGLOBAL)) continue;
        int type = d.type & ~DEF_SAVEGLOBAL;
        if (type != ev_string && type != ev_float && type != ev_entity) continue;
        WritePair(file, PR_PeekString(d.s_name), type, &pr_globals[d.ofs]);
    }
    fprintf(file, "}\n");
}

// ---- Reading blocks

bool ED_ParseKeyValue(ProgsWord* base, const ProgsDefinition* key, const char* text)
{
    ProgsWord* value = base + key->ofs;
    switch (key->type & ~DEF_SAVEGLOBAL) {
    case ev_string: value->i = ED_CopyEscapedString(text); break;
    case ev_float: value->f = Platform_TextToFloat(text); break;
    case ev_vector: {
        // Straight from the token: no fixed-size copy to overrun.
        const char* p = text;
        for (int i = 0; i < 3; i++) {
            while (*p == ' ') p++;
            const char* end = p;
            double v = Platform_TextToDouble(p, &end);
            value[i].f = end == p ? 0.0f : static_cast<float>(v);
            while (*p && *p != ' ') p++;  // the rest of this part
        }
        break;
    }
    case ev_entity: value->i = EDICT_TO_PROG(EDICT_NUM(Platform_TextToInt(text))); break;
    case ev_field: {
        ProgsDefinition* def = PR_FindFieldDef(text);
        if (!def) {
            Console_Printf("Can't find field %s\n", text);
            return false;
        }
        value->i = def->ofs;
        break;
    }
    case ev_function: {
        ProgsFunction* f = ED_LookupFunction(text);
        if (!f) {
            Console_Printf("Can't find function %s\n", text);
            return false;
        }
        value->i = static_cast<int32_t>(f - pr_functions);
        break;
    }
    default: break;
    }
    return true;
}

const char* ED_ParseGlobals(const char* data)
{
    for (;;) {
        data = COM_ParseToken(data);
        if (COM_TokenBuffer[0] == '}') break;
        if (!data) System_Error("ED_ParseEntity: EOF without closing brace");
        // Names as long as the program's own: a saved global is never cut to a shorter one.
        std::string name = COM_TokenBuffer;
        data = COM_ParseToken(data);
        if (!data) System_Error("ED_ParseEntity: EOF without closing brace");
        if (COM_TokenBuffer[0] == '}') System_Error("ED_ParseEntity: closing brace without data");
        ProgsDefinition* def = PR_FindGlobalDef(name.c_str());
        if (!def) {
            Console_Printf("'%s' is not a global\n", name.c_str());
            continue;
        }
        if (!ED_ParseKeyValue(pr_globals, def, COM_TokenBuffer)) Host_Error("ED_ParseGlobals: parse error");
    }
    return data;
}

namespace {

// Map keys are the level designer's: "angle" and "light" stand for other fields, and keys that
// begin with '_' belong to the map tools. A saved block names every field exactly as the
// program does, so none of that applies there: a program's own field called "angle", "light"
// or "_x..." is read back into itself, not into a neighbour or nowhere.
const char* ParseEdictBlock(const char* data, Edict* e, bool map_keys)
{
    if (e != server_level.edicts) memset(e->v, 0, static_cast<size_t>(pr_edict_stride));
    bool init = false;
    bool seen_classname = false;
    for (;;) {
        data = COM_ParseToken(data);
        if (COM_TokenBuffer[0] == '}') break;
        if (!data) System_Error("ED_ParseEntity: EOF without closing brace");

        // A key longer than any field name simply names no field.
        std::string key = map_keys ? TokenText(255) : std::string(COM_TokenBuffer);
        bool angle_form = false;
        if (map_keys && key == "angle") {
            key = "angles";
            angle_form = true;
        }
        if (map_keys && key == "light") key = "light_lev";
        while (!key.empty() && key.back() == ' ') key.pop_back();

        data = COM_ParseToken(data);
        if (!data) System_Error("ED_ParseEntity: EOF without closing brace");
        if (COM_TokenBuffer[0] == '}') System_Error("ED_ParseEntity: closing brace without data");
        init = true;

        if (map_keys && key[0] == '_') continue;
        if (key == "classname") {
            if (seen_classname) {
                Console_Printf("Double classname!\n");
                continue;
            }
            seen_classname = true;
        }
        ProgsDefinition* def = PR_FindFieldDef(key.c_str());
        if (!def) {
            Console_DevPrintf("'%s' is not a field\n", key.c_str());
            continue;
        }
        std::string value = COM_TokenBuffer;
        if (angle_form) value = "0 " + TokenText(31) + " 0";
        if (!ED_ParseKeyValue(FieldWords(e), def, value.c_str())) Host_Error("ED_ParseEdict: parse error");
    }
    if (!init) e->free = 1;
    return data;
}

}  // namespace

const char* ED_ParseEdict(const char* data, Edict* e) { return ParseEdictBlock(data, e, true); }
const char* ED_ParseSavedEdict(const char* data, Edict* e) { return ParseEdictBlock(data, e, false); }

// ---- Static models

void ED_WriteStaticEntity(SizeBuf* buffer, const Edict* e, int message, int model_index)
{
    Message_WriteByte(buffer, message);
    Message_WriteByte(buffer, model_index);
    Message_WriteByte(buffer, PR_FloatToInt(e->v->frame));
    Message_WriteByte(buffer, PR_FloatToInt(e->v->colormap));
    Message_WriteByte(buffer, PR_FloatToInt(e->v->skin));
    for (int i = 0; i < 3; i++) {
        Message_WriteCoord(buffer, e->v->origin[i]);
        Message_WriteAngle(buffer, e->v->angles[i]);
    }
}

static void SpawnStatic(Edict* e, const char* name, int message, bool with_alpha)
{
    pr_globals[OFS_PARM0].i = PR_SetEngineString(name);
    pr_argc = 1;
    pr_builtins[BUILTIN_PRECACHE_MODEL]();

    // The sign-on buffer cannot overflow: a map with more statics than it holds is refused as
    // a level, as the program's makestatic is, instead of ending the engine.
    SizeBuf* signon = &server_level.signon;
    const int length = 1 + 4 + 3 * 3 + (with_alpha ? 1 : 0);
    if (signon->maxsize - signon->cursize < length) Host_Error("ED_SpawnStaticModel: no room for %s in the sign-on", name);
    ED_WriteStaticEntity(signon, e, message, SV_ModelIndex(name));
    if (with_alpha) {
        float alpha = 1.0f;
        if (ProgsWord* field = ED_OptionalField(e, pr_optional.alpha)) alpha = field->f;
        Message_WriteByte(signon, PR_FloatToInt(alpha * 255));
    }
}

void ED_SpawnStaticModel(Edict* e, const char* name) { SpawnStatic(e, name, 20, false); }
void ED_SpawnStaticAlphaModel(Edict* e, const char* name) { SpawnStatic(e, name, 45, true); }

// ---- Spawning a map's entities

void ED_LoadFromFile(const char* data)
{
    Edict* e = nullptr;
    int inhibit = 0;
    pr_global_struct->time = static_cast<float>(server_level.time);

    for (;;) {
        data = COM_ParseToken(data);
        if (!data) break;
        if (COM_TokenBuffer[0] != '{') System_Error("ED_LoadFromFile: found %s when expecting {", COM_TokenBuffer);
        e = e ? ED_Alloc() : EDICT_NUM(0);
        data = ED_ParseEdict(data, e);

        const int spawnflags = PR_FloatToInt(e->v->spawnflags);
        if (deathmatch.value) {
            if (spawnflags & 2048) {
                ED_Free(e);
                inhibit++;
                continue;
            }
        } else {
            const int level_skill = PR_FloatToInt(skill.value);
            if ((level_skill == 0 && (spawnflags & 256)) || (level_skill == 1 && (spawnflags & 512)) ||
                (level_skill >= 2 && (spawnflags & 1024))) {
                ED_Free(e);
                inhibit++;
                continue;
            }
        }

        if (!e->v->classname) {
            Console_DevPrintf("No classname for:\n");
            ED_PrintEdict(e);
            ED_Free(e);
            continue;
        }
        const std::string classname = PR_PeekString(e->v->classname);
        ProgsFunction* spawn = SpawnFunction(classname.c_str());

        if (classname == "light" && Cvar_GetValue("mod_showlight")) ED_SpawnStaticModel(e, "progs/fx_lux.mdl");
        float lightmonsters = Cvar_GetValue("mod_lightmonsters");
        if (classname == "light" && lightmonsters) {
            int n = PR_FloatToInt(lightmonsters);
            if (n == 666) n = 1 + static_cast<int>(Platform_Random() * 7.0 / 32767);
            std::string monster;
            switch (n) {
            case 1: monster = "monster_wizard"; break;
            case 2: monster = "monster_demon1"; break;
            case 3: monster = "monster_army"; break;
            case 4: monster = "monster_hell_knight"; break;
            case 5: monster = "monster_enforcer"; break;
            case 6: monster = "monster_shambler"; break;
            case 7: monster = "monster_dog"; break;
            case 8: monster = Cvar_GetString("temp1"); break;
            default: monster = "monster_wizard"; break;
            }
            spawn = SpawnFunction(monster.c_str());
            if (spawn) RunSpawn(e, spawn);
        }
        if (classname == "light_fluoro") ED_SpawnStaticModel(e, "progs/fx_lux.mdl");

        if (spawn) {
            RunSpawn(e, spawn);
            float handicap = Cvar_GetValue("mod_handicap");
            if (handicap) e->v->health *= handicap;
            continue;
        }

        if (classname == "misc_model") {
            ED_SpawnStaticModel(e, PR_PeekString(e->v->model));
            ED_Free(e);
        } else if (classname == "item_mdl") {
            ED_SpawnStaticModel(e, PR_PeekString(e->v->message));
            ED_Free(e);
        } else if (classname == "light_environment") {
            ED_SpawnStaticModel(e, "progs/fx_lux.mdl");
            ED_Free(e);
        } else if (classname == "env_glow") {
            ED_SpawnStaticModel(e, "progs/fx_glow.mdl");
            ED_Free(e);
        } else if (classname == "func_illusionary" || classname == "func_wall") {
            ED_SpawnStaticAlphaModel(e, PR_PeekString(e->v->model));
            ED_Free(e);
        } else if (classname == "func_water") {
            ED_SpawnStaticModel(e, PR_PeekString(e->v->model));
            ED_Free(e);
        } else if (classname == "env_sound") {
            // kept as parsed, without a function
        } else {
            ProgsFunction* figure = nullptr;
            if (classname == "figure_entity")
                figure = SpawnFunction((Platform_Random() & 1) ? "monster_army" : "monster_enforcer");
            if (figure) {
                e->v->skin = 0;
                RunSpawn(e, figure);
                continue;
            }
            if (developer.value) {
                Console_Printf("No spawn function for:\n");
                ED_PrintEdict(e);
            }
            ED_Free(e);
        }
    }
    Console_DevPrintf("%i entities inhibited\n", inhibit);
}
