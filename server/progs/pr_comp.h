#pragma once
// The game-program file: its records, opcodes and the fixed system globals and fields.
// Header-only so that the engine's loader and the tools' assembler and dumper share one
// description of the format.
#include <cstddef>
#include <cstdint>

using string_t = int32_t;
using func_t = int32_t;

// Layout identifiers carried in the header's crc word.
inline constexpr int PROGHEADER_CRC_COMPATIBLE = 5927;
inline constexpr int PROGHEADER_CRC_ENHANCED = 65093;

inline constexpr int MAX_PARMS = 8;
inline constexpr int MAX_BUILTINS = 120;

// Definition type codes (bits 0-14 of a definition's type word).
enum : uint16_t {
    ev_void = 0,
    ev_string = 1,
    ev_float = 2,
    ev_vector = 3,
    ev_entity = 4,
    ev_field = 5,
    ev_function = 6,
    ev_pointer = 7,
};
inline constexpr uint16_t DEF_SAVEGLOBAL = 1u << 15;

// Words a value of the type takes; unknown codes count as one word.
constexpr int PR_TypeSize(int type)
{
    return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1;
}

// Global words with a fixed meaning to the calling convention.
inline constexpr int OFS_NULL = 0;
inline constexpr int OFS_RETURN = 1;
inline constexpr int OFS_PARM0 = 4;  // parameter k starts at OFS_PARM0 + 3k
inline constexpr int RESERVED_OFS = 28;

constexpr int OFS_PARM(int k) { return OFS_PARM0 + 3 * k; }

struct ProgsHeader {
    int32_t version;
    int32_t crc;
    int32_t ofs_statements;
    int32_t numstatements;
    int32_t ofs_globaldefs;
    int32_t numglobaldefs;
    int32_t ofs_fielddefs;
    int32_t numfielddefs;
    int32_t ofs_functions;
    int32_t numfunctions;
    int32_t ofs_strings;
    int32_t numstrings;  // bytes
    int32_t ofs_globals;
    int32_t numglobals;  // 32-bit words
    int32_t entityfields;  // 32-bit words per edict
};
static_assert(sizeof(ProgsHeader) == 60);

struct ProgsStatement {
    uint16_t op;
    int16_t a, b, c;
};
static_assert(sizeof(ProgsStatement) == 8);

struct ProgsDefinition {
    uint16_t type;  // bit 15 = DEF_SAVEGLOBAL
    uint16_t ofs;
    int32_t s_name;
};
static_assert(sizeof(ProgsDefinition) == 8);

struct ProgsFunction {
    int32_t first_statement;  // -n: builtin n
    int32_t parm_start;
    int32_t locals;
    int32_t profile;
    int32_t s_name;
    int32_t s_file;
    int32_t numparms;
    uint8_t parm_size[MAX_PARMS];
};
static_assert(sizeof(ProgsFunction) == 36);

enum : uint16_t {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV_F, OP_ADD_F, OP_ADD_V, OP_SUB_F, OP_SUB_V,
    OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_F, OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC,
    OP_LE, OP_GE, OP_LT, OP_GT,
    OP_LOAD_F, OP_LOAD_V, OP_LOAD_S, OP_LOAD_ENT, OP_LOAD_FLD, OP_LOAD_FNC, OP_ADDRESS,
    OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC,
    OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC,
    OP_RETURN, OP_NOT_F, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC, OP_IF, OP_IFNOT,
    OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4, OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8,
    OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND, OP_BITOR,
    OP_COUNT
};
static_assert(OP_COUNT == 66);

// How an instruction uses each operand. Read and written kinds are kept apart so that the
// verifier and the assembler can tell vectors (three words) from single words.
enum class OperandKind : uint8_t {
    None,      // not used
    Word,      // g: a global word read
    WordOut,   // G: a global word written
    Vector,    // v: three global words read
    VectorOut, // V: three global words written
    String,    // s: a global holding a string value
    Entity,    // e: a global holding an entity reference
    Field,     // f: a global holding a field word offset
    Pointer,   // p: a global holding a pointer
    Function,  // F: a global holding a function index
    Jump,      // j: a signed distance in instructions
};

struct OpcodeInfo {
    const char* name;      // as the diagnostics print it
    const char* mnemonic;  // as the assembler and the dumper write it
    OperandKind a, b, c;
};

namespace progs_detail {
using K = OperandKind;
inline constexpr K N = K::None, g = K::Word, G = K::WordOut, v = K::Vector, V = K::VectorOut, s = K::String,
                   e = K::Entity, f = K::Field, p = K::Pointer, F = K::Function, j = K::Jump;
}  // namespace progs_detail

inline constexpr OpcodeInfo pr_opcodes[OP_COUNT] = {
    {"DONE", "DONE", progs_detail::v, progs_detail::N, progs_detail::N},
    {"MUL_F", "MUL_F", progs_detail::g, progs_detail::g, progs_detail::G},
    {"MUL_V", "MUL_V", progs_detail::v, progs_detail::v, progs_detail::G},
    {"MUL_FV", "MUL_FV", progs_detail::g, progs_detail::v, progs_detail::V},
    {"MUL_VF", "MUL_VF", progs_detail::v, progs_detail::g, progs_detail::V},
    {"DIV", "DIV_F", progs_detail::g, progs_detail::g, progs_detail::G},
    {"ADD_F", "ADD_F", progs_detail::g, progs_detail::g, progs_detail::G},
    {"ADD_V", "ADD_V", progs_detail::v, progs_detail::v, progs_detail::V},
    {"SUB_F", "SUB_F", progs_detail::g, progs_detail::g, progs_detail::G},
    {"SUB_V", "SUB_V", progs_detail::v, progs_detail::v, progs_detail::V},
    {"EQ_F", "EQ_F", progs_detail::g, progs_detail::g, progs_detail::G},
    {"EQ_V", "EQ_V", progs_detail::v, progs_detail::v, progs_detail::G},
    {"EQ_S", "EQ_S", progs_detail::s, progs_detail::s, progs_detail::G},
    {"EQ_E", "EQ_E", progs_detail::g, progs_detail::g, progs_detail::G},
    {"EQ_FNC", "EQ_FNC", progs_detail::g, progs_detail::g, progs_detail::G},
    {"NE_F", "NE_F", progs_detail::g, progs_detail::g, progs_detail::G},
    {"NE_V", "NE_V", progs_detail::v, progs_detail::v, progs_detail::G},
    {"NE_S", "NE_S", progs_detail::s, progs_detail::s, progs_detail::G},
    {"NE_E", "NE_E", progs_detail::g, progs_detail::g, progs_detail::G},
    {"NE_FNC", "NE_FNC", progs_detail::g, progs_detail::g, progs_detail::G},
    {"LE", "LE", progs_detail::g, progs_detail::g, progs_detail::G},
    {"GE", "GE", progs_detail::g, progs_detail::g, progs_detail::G},
    {"LT", "LT", progs_detail::g, progs_detail::g, progs_detail::G},
    {"GT", "GT", progs_detail::g, progs_detail::g, progs_detail::G},
    {"INDIRECT", "LOAD_F", progs_detail::e, progs_detail::f, progs_detail::G},
    {"INDIRECT", "LOAD_V", progs_detail::e, progs_detail::f, progs_detail::V},
    {"INDIRECT", "LOAD_S", progs_detail::e, progs_detail::f, progs_detail::G},
    {"INDIRECT", "LOAD_ENT", progs_detail::e, progs_detail::f, progs_detail::G},
    {"INDIRECT", "LOAD_FLD", progs_detail::e, progs_detail::f, progs_detail::G},
    {"INDIRECT", "LOAD_FNC", progs_detail::e, progs_detail::f, progs_detail::G},
    {"ADDRESS", "ADDRESS", progs_detail::e, progs_detail::f, progs_detail::G},
    {"STORE_F", "STORE_F", progs_detail::g, progs_detail::G, progs_detail::N},
    {"STORE_V", "STORE_V", progs_detail::v, progs_detail::V, progs_detail::N},
    {"STORE_S", "STORE_S", progs_detail::g, progs_detail::G, progs_detail::N},
    {"STORE_ENT", "STORE_ENT", progs_detail::g, progs_detail::G, progs_detail::N},
    {"STORE_FLD", "STORE_FLD", progs_detail::g, progs_detail::G, progs_detail::N},
    {"STORE_FNC", "STORE_FNC", progs_detail::g, progs_detail::G, progs_detail::N},
    {"STOREP_F", "STOREP_F", progs_detail::g, progs_detail::p, progs_detail::N},
    {"STOREP_V", "STOREP_V", progs_detail::v, progs_detail::p, progs_detail::N},
    {"STOREP_S", "STOREP_S", progs_detail::g, progs_detail::p, progs_detail::N},
    {"STOREP_ENT", "STOREP_ENT", progs_detail::g, progs_detail::p, progs_detail::N},
    {"STOREP_FLD", "STOREP_FLD", progs_detail::g, progs_detail::p, progs_detail::N},
    {"STOREP_FNC", "STOREP_FNC", progs_detail::g, progs_detail::p, progs_detail::N},
    {"RETURN", "RETURN", progs_detail::v, progs_detail::N, progs_detail::N},
    {"NOT_F", "NOT_F", progs_detail::g, progs_detail::N, progs_detail::G},
    {"NOT_V", "NOT_V", progs_detail::v, progs_detail::N, progs_detail::G},
    {"NOT_S", "NOT_S", progs_detail::s, progs_detail::N, progs_detail::G},
    {"NOT_ENT", "NOT_ENT", progs_detail::g, progs_detail::N, progs_detail::G},
    {"NOT_FNC", "NOT_FNC", progs_detail::g, progs_detail::N, progs_detail::G},
    {"IF", "IF", progs_detail::g, progs_detail::j, progs_detail::N},
    {"IFNOT", "IFNOT", progs_detail::g, progs_detail::j, progs_detail::N},
    {"CALL0", "CALL0", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL1", "CALL1", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL2", "CALL2", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL3", "CALL3", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL4", "CALL4", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL5", "CALL5", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL6", "CALL6", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL7", "CALL7", progs_detail::F, progs_detail::N, progs_detail::N},
    {"CALL8", "CALL8", progs_detail::F, progs_detail::N, progs_detail::N},
    {"STATE", "STATE", progs_detail::g, progs_detail::F, progs_detail::N},
    {"GOTO", "GOTO", progs_detail::j, progs_detail::N, progs_detail::N},
    {"AND", "AND", progs_detail::g, progs_detail::g, progs_detail::G},
    {"OR", "OR", progs_detail::g, progs_detail::g, progs_detail::G},
    {"BITAND", "BITAND", progs_detail::g, progs_detail::g, progs_detail::G},
    {"BITOR", "BITOR", progs_detail::g, progs_detail::g, progs_detail::G},
};

// Words an operand of the kind touches in the global block (0 for jumps and unused operands).
constexpr int PR_OperandWidth(OperandKind kind)
{
    switch (kind) {
    case OperandKind::None:
    case OperandKind::Jump: return 0;
    case OperandKind::Vector:
    case OperandKind::VectorOut: return 3;
    default: return 1;
    }
}

// A named slot of the fixed layout: a system global word or a system field word.
struct ProgsSystemDef {
    const char* name;
    uint16_t type;
    uint16_t ofs;
};

// The system globals the engine reads and writes at fixed words (28-91); words 1-27 are the
// return and parameter slots, reached by position only.
inline constexpr ProgsSystemDef pr_system_globals[] = {
    {"self", ev_entity, 28}, {"other", ev_entity, 29}, {"world", ev_entity, 30},
    {"time", ev_float, 31}, {"frametime", ev_float, 32}, {"force_retouch", ev_float, 33},
    {"mapname", ev_string, 34}, {"deathmatch", ev_float, 35}, {"coop", ev_float, 36},
    {"teamplay", ev_float, 37}, {"serverflags", ev_float, 38}, {"total_secrets", ev_float, 39},
    {"total_monsters", ev_float, 40}, {"found_secrets", ev_float, 41}, {"killed_monsters", ev_float, 42},
    {"parm1", ev_float, 43}, {"parm2", ev_float, 44}, {"parm3", ev_float, 45}, {"parm4", ev_float, 46},
    {"parm5", ev_float, 47}, {"parm6", ev_float, 48}, {"parm7", ev_float, 49}, {"parm8", ev_float, 50},
    {"parm9", ev_float, 51}, {"parm10", ev_float, 52}, {"parm11", ev_float, 53}, {"parm12", ev_float, 54},
    {"parm13", ev_float, 55}, {"parm14", ev_float, 56}, {"parm15", ev_float, 57}, {"parm16", ev_float, 58},
    {"v_forward", ev_vector, 59}, {"v_up", ev_vector, 62}, {"v_right", ev_vector, 65},
    {"trace_allsolid", ev_float, 68}, {"trace_startsolid", ev_float, 69}, {"trace_fraction", ev_float, 70},
    {"trace_endpos", ev_vector, 71}, {"trace_plane_normal", ev_vector, 74}, {"trace_plane_dist", ev_float, 77},
    {"trace_ent", ev_entity, 78}, {"trace_inopen", ev_float, 79}, {"trace_inwater", ev_float, 80},
    {"msg_entity", ev_entity, 81}, {"main", ev_function, 82}, {"StartFrame", ev_function, 83},
    {"PlayerPreThink", ev_function, 84}, {"PlayerPostThink", ev_function, 85}, {"ClientKill", ev_function, 86},
    {"ClientConnect", ev_function, 87}, {"PutClientInServer", ev_function, 88},
    {"ClientDisconnect", ev_function, 89}, {"SetNewParms", ev_function, 90}, {"SetChangeParms", ev_function, 91},
};
inline constexpr int PR_SYSTEM_GLOBAL_WORDS = 92;

// The system fields at fixed words 0-104 (both layouts) and 110-111 (enhanced layout).
inline constexpr ProgsSystemDef pr_system_fields[] = {
    {"modelindex", ev_float, 0}, {"absmin", ev_vector, 1}, {"absmax", ev_vector, 4}, {"ltime", ev_float, 7},
    {"movetype", ev_float, 8}, {"solid", ev_float, 9}, {"origin", ev_vector, 10}, {"oldorigin", ev_vector, 13},
    {"velocity", ev_vector, 16}, {"angles", ev_vector, 19}, {"avelocity", ev_vector, 22},
    {"punchangle", ev_vector, 25}, {"classname", ev_string, 28}, {"model", ev_string, 29},
    {"frame", ev_float, 30}, {"skin", ev_float, 31}, {"effects", ev_float, 32}, {"mins", ev_vector, 33},
    {"maxs", ev_vector, 36}, {"size", ev_vector, 39}, {"touch", ev_function, 42}, {"use", ev_function, 43},
    {"think", ev_function, 44}, {"blocked", ev_function, 45}, {"nextthink", ev_float, 46},
    {"groundentity", ev_entity, 47}, {"health", ev_float, 48}, {"frags", ev_float, 49}, {"weapon", ev_float, 50},
    {"weaponmodel", ev_string, 51}, {"weaponframe", ev_float, 52}, {"currentammo", ev_float, 53},
    {"ammo_shells", ev_float, 54}, {"ammo_nails", ev_float, 55}, {"ammo_rockets", ev_float, 56},
    {"ammo_cells", ev_float, 57}, {"items", ev_float, 58}, {"takedamage", ev_float, 59}, {"chain", ev_entity, 60},
    {"deadflag", ev_float, 61}, {"view_ofs", ev_vector, 62}, {"button0", ev_float, 65}, {"button1", ev_float, 66},
    {"button2", ev_float, 67}, {"impulse", ev_float, 68}, {"fixangle", ev_float, 69}, {"v_angle", ev_vector, 70},
    {"idealpitch", ev_float, 73}, {"netname", ev_string, 74}, {"enemy", ev_entity, 75}, {"flags", ev_float, 76},
    {"colormap", ev_float, 77}, {"team", ev_float, 78}, {"max_health", ev_float, 79},
    {"teleport_time", ev_float, 80}, {"armortype", ev_float, 81}, {"armorvalue", ev_float, 82},
    {"waterlevel", ev_float, 83}, {"watertype", ev_float, 84}, {"ideal_yaw", ev_float, 85},
    {"yaw_speed", ev_float, 86}, {"aiment", ev_entity, 87}, {"goalentity", ev_entity, 88},
    {"spawnflags", ev_float, 89}, {"target", ev_string, 90}, {"targetname", ev_string, 91},
    {"dmg_take", ev_float, 92}, {"dmg_save", ev_float, 93}, {"dmg_inflictor", ev_entity, 94},
    {"owner", ev_entity, 95}, {"movedir", ev_vector, 96}, {"message", ev_string, 99}, {"sounds", ev_float, 100},
    {"noise", ev_string, 101}, {"noise1", ev_string, 102}, {"noise2", ev_string, 103}, {"noise3", ev_string, 104},
    // enhanced layout only
    {"autovanish", ev_float, 110}, {"magnetfactor", ev_float, 111},
};
inline constexpr int PR_SYSTEM_FIELDS_COMPATIBLE = 77;  // entries of the table above in both layouts
static_assert(sizeof(pr_system_fields) / sizeof(pr_system_fields[0]) == PR_SYSTEM_FIELDS_COMPATIBLE + 2);
// The engine reads field words up to 111, so a field block never has fewer.
inline constexpr int PR_SYSTEM_FIELD_WORDS = 112;
