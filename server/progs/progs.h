#pragma once
// The game-program VM: the loaded program, edicts and their text form, the interpreter,
// and the checked access to program values (strings, entity references, fields, pointers).
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "server/progs/pr_comp.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One word of the global block or of a field block.
union ProgsWord {
    float f;
    int32_t i;
};
static_assert(sizeof(ProgsWord) == 4);

struct SizeBuf;

// The system globals, words 0-91 of the global block.
struct ProgsGlobals {
    int32_t pad[RESERVED_OFS];  // 0 null, 1-3 return, 4-27 parameters
    int32_t self;
    int32_t other;
    int32_t world;
    float time;
    float frametime;
    float force_retouch;
    string_t mapname;
    float deathmatch;
    float coop;
    float teamplay;
    float serverflags;
    float total_secrets;
    float total_monsters;
    float found_secrets;
    float killed_monsters;
    float parm1, parm2, parm3, parm4, parm5, parm6, parm7, parm8;
    float parm9, parm10, parm11, parm12, parm13, parm14, parm15, parm16;
    Vec3 v_forward;
    Vec3 v_up;
    Vec3 v_right;
    float trace_allsolid;
    float trace_startsolid;
    float trace_fraction;
    Vec3 trace_endpos;
    Vec3 trace_plane_normal;
    float trace_plane_dist;
    int32_t trace_ent;
    float trace_inopen;
    float trace_inwater;
    int32_t msg_entity;
    func_t main;
    func_t StartFrame;
    func_t PlayerPreThink;
    func_t PlayerPostThink;
    func_t ClientKill;
    func_t ClientConnect;
    func_t PutClientInServer;
    func_t ClientDisconnect;
    func_t SetNewParms;
    func_t SetChangeParms;
};
static_assert(sizeof(ProgsGlobals) == PR_SYSTEM_GLOBAL_WORDS * 4);
static_assert(offsetof(ProgsGlobals, self) == 28 * 4 && offsetof(ProgsGlobals, v_forward) == 59 * 4);
static_assert(offsetof(ProgsGlobals, msg_entity) == 81 * 4 && offsetof(ProgsGlobals, SetChangeParms) == 91 * 4);

// The system fields at the start of every edict's field block (words 0-111).
struct EntityFields {
    float modelindex;
    Vec3 absmin;
    Vec3 absmax;
    float ltime;
    float movetype;
    float solid;
    Vec3 origin;
    Vec3 oldorigin;
    Vec3 velocity;
    Vec3 angles;
    Vec3 avelocity;
    Vec3 punchangle;
    string_t classname;
    string_t model;
    float frame;
    float skin;
    float effects;
    Vec3 mins;
    Vec3 maxs;
    Vec3 size;
    func_t touch;
    func_t use;
    func_t think;
    func_t blocked;
    float nextthink;
    int32_t groundentity;
    float health;
    float frags;
    float weapon;
    string_t weaponmodel;
    float weaponframe;
    float currentammo;
    float ammo_shells;
    float ammo_nails;
    float ammo_rockets;
    float ammo_cells;
    float items;
    float takedamage;
    int32_t chain;
    float deadflag;
    Vec3 view_ofs;
    float button0;
    float button1;
    float button2;
    float impulse;
    float fixangle;
    Vec3 v_angle;
    float idealpitch;
    string_t netname;
    int32_t enemy;
    float flags;
    float colormap;
    float team;
    float max_health;
    float teleport_time;
    float armortype;
    float armorvalue;
    float waterlevel;
    float watertype;
    float ideal_yaw;
    float yaw_speed;
    int32_t aiment;
    int32_t goalentity;
    float spawnflags;
    string_t target;
    string_t targetname;
    float dmg_take;
    float dmg_save;
    int32_t dmg_inflictor;
    int32_t owner;
    Vec3 movedir;
    string_t message;
    float sounds;
    string_t noise;
    string_t noise1;
    string_t noise2;
    string_t noise3;
    int32_t unused[5];  // words 105-109
    float autovanish;
    float magnetfactor;
};
static_assert(sizeof(EntityFields) == PR_SYSTEM_FIELD_WORDS * 4);
static_assert(offsetof(EntityFields, classname) == 28 * 4 && offsetof(EntityFields, noise3) == 104 * 4);

// The state of an entity sent once at spawn; updates are differences from it.
struct EntityBaseline {
    Vec3 origin;
    Vec3 angles;
    int modelindex;
    int frame;
    int colormap;
    int skin;
    int effects;
    int effects2;
    int effect_type;
    int spare;
};

inline constexpr int MAX_EDICTS = 2048;
inline constexpr int MAX_ENT_LEAFS = 256;

// A server entity: the engine header. The program's field block lives apart, in the field
// array, so that no value a program holds can reach this header.
struct Edict {
    int free;
    RingLink area;
    int num_leafs;
    short leafnums[MAX_ENT_LEAFS];
    EntityBaseline baseline;
    float freetime;
    // How often the slot was freed: an edict held across program code is the same one while
    // this stays, even where a spawn took the slot again at once.
    unsigned frees;
    EntityFields* v;  // this edict's field block
};

// ---- The loaded program (replaced at every PR_LoadProgs)
extern ProgsHeader* progs;  // null before the first load
extern ProgsStatement* pr_statements;
extern ProgsFunction* pr_functions;
extern ProgsDefinition* pr_globaldefs;
extern ProgsDefinition* pr_fielddefs;
extern char* pr_strings;      // the string area, followed by a zero byte
extern int pr_strings_size;   // bytes of the string area (without the appended zero)
extern ProgsWord* pr_globals; // at least PR_SYSTEM_GLOBAL_WORDS words
extern int pr_numglobals;     // words in pr_globals (padded)
extern ProgsGlobals* pr_global_struct;
extern int pr_entity_fields;  // words per field block (padded to at least 112)
extern int pr_edict_stride;   // bytes per field block: the scale of entity references
extern ProgsWord* pr_edict_fields;  // MAX_EDICTS field blocks
extern uint16_t pr_crc;
// The layout flag: value 1 for the compatible layout, 0 for the enhanced one. Never registered.
extern Cvar old_progsdat;

// Byte offsets (word x 4) of the optional fields, 0 when the program lacks them.
struct ProgsOptionalFields {
    int ammo_shells1, ammo_nails1, ammo_lava_nails, ammo_rockets1, ammo_multi_rockets, ammo_cells1, ammo_plasma;
    int nodrawtoclient, drawonlytoclient;
    int alpha, renderamt, scale, glow_size, glow_red, glow_green, glow_blue;
    int items2, gravity, gravityorg, autoanimagic, autoanimagic_lowframe, targetname;
};
extern ProgsOptionalFields pr_optional;

void PR_InitGameProgram();
// Also makes the edict array of the level (server_level.edicts, max_edicts): MAX_EDICTS
// headers, each pointing at its block in the field array; the edict count is the caller's.
void PR_LoadProgs();
// PR_LoadProgs after the file is read: the CRC, the checks of every table, the copies.
void PR_LoadProgsImage(const uint8_t* data, int size);
ProgsDefinition* PR_FindFieldDef(const char* name);
ProgsDefinition* PR_FindGlobalDef(const char* name);
ProgsDefinition* PR_FieldDefAtOffset(int offset);
ProgsDefinition* PR_GlobalDefAtOffset(int offset);
ProgsFunction* ED_LookupFunction(const char* name);
int ED_OptionalFieldOffset(const char* name);
// The optional field's word of an edict, or null when the program lacks the field.
ProgsWord* ED_OptionalField(Edict* e, int byte_offset);

// ---- Program values
// Float to integer as game values need it: truncated, NaN gives 0 and out-of-range values
// the nearest limit.
int PR_FloatToInt(float value);
// -1, 0 or 1 by the byte order of the two texts.
int PR_CompareStrings(const char* a, const char* b);

// Strings: a value in [0, pr_strings_size] is in the program's area; engine texts live in
// registered regions above it. PR_GetString is a program error ("bad string") for a value in
// no region; PR_PeekString gives "" instead (for diagnostics).
const char* PR_GetString(string_t value);
const char* PR_PeekString(string_t value);
// The text of a value and the bytes left in its region; null when no region holds it.
const char* PR_StringRegion(string_t value, size_t* remaining);
// Registers `size` bytes at `base` (the owner keeps a zero byte at the end) and returns the
// value of its first byte. Permanent regions (the engine's static text buffers) survive
// program loads; others are dropped at every load.
string_t PR_RegisterRegion(const char* base, size_t size, bool permanent);
void PR_UnregisterRegion(string_t value);
// Tests: forgets the current program's string regions without freeing them, when the zone they
// lie in is started afresh (freeing them then would free blocks of a zone that no longer has them).
void PR_ForgetRegionsForTests();
// The value of an engine text that stays valid until the next program load: the value of the
// pointer when it lies in a region already, else a new region.
string_t PR_SetEngineString(const char* text);
// Zone copies that live until freed or until the next program load.
string_t PR_NewZoneString(const char* text);
// False when the value is not the start of a live zone copy (nothing is freed then).
bool PR_FreeZoneString(string_t value);
// A hunk copy of a text made during the level.
string_t ED_NewString(const char* text);
// As ED_NewString, turning a backslash and 'n' into a line feed and dropping the character
// after any other backslash.
string_t ED_CopyEscapedString(const char* text);

// Entity references: number x pr_edict_stride.
int32_t EDICT_TO_PROG(const Edict* e);
// A checked reference from a program: PR_ProgramError "bad entity reference %i" when it is
// outside the array or not a multiple of the stride.
Edict* PROG_TO_EDICT(int32_t reference);
bool PR_IsEntityReference(int32_t reference);
// The edict number of a checked reference.
int PR_EdictNumber(int32_t reference);
Edict* EDICT_NUM(int n);
int NUM_FOR_EDICT(const Edict* e);
Edict* NEXT_EDICT(Edict* e);
// A checked field word of an entity reference (LOAD, ADDRESS): PR_ProgramError when either
// value is out of range.
ProgsWord* PR_EntityField(int32_t reference, int32_t field, int width);
// A checked pointer (STOREP): inside one field block, word-aligned, width words.
ProgsWord* PR_PointerTarget(int32_t pointer, int width);

// References and pointers are told apart from other values without a division: the stride's
// odd part is multiplied out by its inverse modulo 2^32 and its power of two rotated away, which
// leaves the edict number for a multiple of the stride and a number above every edict for any
// other value; the word within a block comes from a 64-bit reciprocal. Set when a program loads.
extern uint32_t pr_reference_inverse;
extern int pr_reference_shift;
extern uint64_t pr_field_reciprocal;

inline uint32_t PR_ReferenceQuotient(int32_t reference)
{
    const uint32_t x = static_cast<uint32_t>(reference) * pr_reference_inverse;
    return (x >> pr_reference_shift) | (x << ((32 - pr_reference_shift) & 31));
}
// For a loaded program only: whether the value is an entity reference.
inline bool PR_FastIsEntityReference(int32_t reference) { return PR_ReferenceQuotient(reference) < MAX_EDICTS; }
// For a loaded program only: the field words PR_EntityField gives, or null where it would fail.
inline ProgsWord* PR_FastEntityField(int32_t reference, int32_t field, int width)
{
    if (!PR_FastIsEntityReference(reference) || field < 0 || field > pr_entity_fields - width) return nullptr;
    return reinterpret_cast<ProgsWord*>(reinterpret_cast<char*>(pr_edict_fields) + reference) + field;
}
// For a loaded program only: the words PR_PointerTarget gives, or null where it would fail;
// `within` (when given) receives the first word's place in its field block.
inline ProgsWord* PR_FastPointerTarget(int32_t pointer, int width, uint32_t* within_block = nullptr)
{
    if (pointer < 0 || (pointer & 3) || static_cast<int64_t>(pointer) >= static_cast<int64_t>(MAX_EDICTS) * pr_edict_stride)
        return nullptr;
    const uint32_t word = static_cast<uint32_t>(pointer) >> 2;
    const uint64_t low = pr_field_reciprocal * word;
    const uint32_t within = static_cast<uint32_t>((static_cast<unsigned __int128>(low) * static_cast<uint32_t>(pr_entity_fields)) >> 64);
    if (within > static_cast<uint32_t>(pr_entity_fields - width)) return nullptr;
    if (within_block) *within_block = within;
    return pr_edict_fields + word;
}

inline float& G_FLOAT(int o) { return pr_globals[o].f; }
inline int32_t& G_INT(int o) { return pr_globals[o].i; }
inline float* G_VECTOR(int o) { return &pr_globals[o].f; }
inline Edict* G_EDICT(int o) { return PROG_TO_EDICT(pr_globals[o].i); }
inline int G_EDICTNUM(int o) { return PR_EdictNumber(pr_globals[o].i); }
inline const char* G_STRING(int o) { return PR_GetString(pr_globals[o].i); }
inline func_t G_FUNCTION(int o) { return pr_globals[o].i; }
inline void RETURN_EDICT(const Edict* e) { pr_globals[OFS_RETURN].i = EDICT_TO_PROG(e); }

// ---- Edicts and entity text
void ED_ClearFields(Edict* e);
Edict* ED_Alloc();
void ED_Free(Edict* e);
void ED_WriteEdict(FILE* file, Edict* e);
void ED_WriteGlobalValues(FILE* file);
const char* ED_ParseGlobals(const char* data);
const char* ED_ParseEdict(const char* data, Edict* e);
// A block of a save game: its keys are the program's field names as written, never map keys.
const char* ED_ParseSavedEdict(const char* data, Edict* e);
bool ED_ParseKeyValue(ProgsWord* base, const ProgsDefinition* key, const char* text);
void ED_LoadFromFile(const char* data);
// The message that makes an entity a static model: the message byte, model index, frame,
// colour map, skin, origin and angles (14 bytes).
void ED_WriteStaticEntity(SizeBuf* buffer, const Edict* e, int message, int model_index);
void ED_SpawnStaticModel(Edict* e, const char* name);
void ED_SpawnStaticAlphaModel(Edict* e, const char* name);
void ED_PrintEdict(Edict* e);
void ED_PrintEdicts_f();  // `edicts`
void ED_PrintNum_f();     // `edict`
void ED_Count_f();        // `edictcount`
// Value texts: for writing blocks, and readable ones for printing (a shared buffer each).
const char* PR_ValueText(int type, const ProgsWord* value);
const char* PR_ReadableValueText(int type, const ProgsWord* value);

// ---- Interpreter
using builtin_t = void (*)();
extern builtin_t pr_builtins[MAX_BUILTINS];
extern int pr_numbuiltins;
extern int pr_argc;  // arguments of the current builtin call
extern bool pr_trace;
extern ProgsFunction* pr_xfunction;
extern int pr_xstatement;
extern int pr_depth;
extern int pr_localstack_used;

void PR_ExecuteProgram(func_t function);
// Empties the call stack and the local stack (every program load).
void PR_ResetExecution();
[[noreturn]] void PR_ProgramError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PR_PrintStatement(const ProgsStatement* s);
void PR_PrintCallStack();
void PR_Profile_f();  // `profile`
