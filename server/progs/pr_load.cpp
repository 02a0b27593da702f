// Loading and validating the game program, the definition look-ups, and the value model:
// string regions, entity references, field words and pointers.
#include "server/progs/progs.h"
#include "server/progs/pr_cmds.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/crc.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/server.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <vector>

// Turns a game program image into checked, aligned tables, then answers look-ups of names,
// strings, entities and pointers against them. PR_LoadProgs finds the data and PR_LoadProgsImage
// range-checks the header, drops the earlier program's state, copies the tables, validates them
// and sets up the entity field array. The pr_ pointers refer to vectors held here, so a new load
// can move what they point at. A string value is an offset into the program's text or a value
// inside a registered region. An entity reference is the entity's number times pr_edict_stride, a
// byte offset into the field array.
ProgsHeader* progs = nullptr;
ProgsStatement* pr_statements = nullptr;
ProgsFunction* pr_functions = nullptr;
ProgsDefinition* pr_globaldefs = nullptr;
ProgsDefinition* pr_fielddefs = nullptr;
char* pr_strings = nullptr;
int pr_strings_size = 0;
ProgsWord* pr_globals = nullptr;
int pr_numglobals = 0;
ProgsGlobals* pr_global_struct = nullptr;
int pr_entity_fields = 0;
int pr_edict_stride = 0;
ProgsWord* pr_edict_fields = nullptr;
uint32_t pr_reference_inverse = 0;
int pr_reference_shift = 0;
// Two to the 64th divided by pr_entity_fields, rounded up. For a 32-bit number, the high 64 bits
// of its product with this are the quotient by the field count, without a division.
uint64_t pr_field_reciprocal = 0;
uint16_t pr_crc = 0;
Cvar old_progsdat = Cvar_Declare("old_progsdat", "0");
// Byte offsets from the start of an entity's fields; 0 means the program does not define the
// field.
ProgsOptionalFields pr_optional = {};

// The standard fields end where the unused words of the field block begin.
static constexpr int kStandardFieldWords = static_cast<int>(offsetof(EntityFields, unused) / 4);

static Cvar nomonsters = Cvar_Declare("nomonsters", "0");
static Cvar gamecfg = Cvar_Declare("gamecfg", "0");
static Cvar scratch1 = Cvar_Declare("scratch1", "0");
static Cvar scratch2 = Cvar_Declare("scratch2", "0");
static Cvar scratch3 = Cvar_Declare("scratch3", "0");
static Cvar scratch4 = Cvar_Declare("scratch4", "0");
static Cvar savedgamecfg = Cvar_Declare("savedgamecfg", "0", CVAR_MASK_ARCHIVE);
static Cvar saved1 = Cvar_Declare("saved1", "0", CVAR_MASK_ARCHIVE);
static Cvar saved2 = Cvar_Declare("saved2", "0", CVAR_MASK_ARCHIVE);
static Cvar saved3 = Cvar_Declare("saved3", "0", CVAR_MASK_ARCHIVE);
static Cvar saved4 = Cvar_Declare("saved4", "0", CVAR_MASK_ARCHIVE);

namespace {

// The loaded tables, copied out of the file image into aligned arrays.
ProgsHeader header_copy;
std::vector<ProgsStatement> statements;
std::vector<ProgsFunction> functions;
std::vector<ProgsDefinition> globaldefs;
std::vector<ProgsDefinition> fielddefs;
std::vector<char> strings;
std::vector<ProgsWord> globals;
// One block for all entities: entity n owns the pr_entity_fields words from n * pr_entity_fields
// on, and edict_array[n].v points at the first of them.
std::vector<ProgsWord> field_array;
std::vector<Edict> edict_array;

// The whole field array is refused above this size (it would not fit any hunk the engine runs
// with, and references must stay 32-bit).
constexpr int64_t MAX_FIELD_ARRAY_BYTES = 64ll * 1024 * 1024;

// ---- String regions
struct Region {
    // The string value of data[0]; base + k stands for data[k], for k below size.
    int64_t base;
    const char* data;
    size_t size;
    bool zone;  // a zone block owned by the region
};
// Regions of the current program, in rising base order; permanent ones live above them.
std::vector<Region> level_regions;
// Survives a program load, so values from PERMANENT_BASE up stay valid while level values are
// dropped.
std::vector<Region> permanent_regions;
constexpr int64_t PERMANENT_BASE = 0x40000000;
int64_t next_level_value = 0;
int64_t next_permanent_value = PERMANENT_BASE;
// The lowest value an engine text of the current program may take: above its own area.
int64_t level_value_floor = 0;

// The list must be sorted by rising base, as the search is binary. The last region that starts at
// or below the value is the one candidate. With regions at 1008 (6 bytes) and 1015, value 1013 is
// the last byte of the first, while 1014 is the gap between them and gives null.
const Region* FindRegion(const std::vector<Region>& list, int64_t value)
{
    auto it = std::upper_bound(list.begin(), list.end(), value, [](int64_t v, const Region& r) { return v < r.base; });
    if (it == list.begin()) return nullptr;
    --it;
    if (value - it->base < static_cast<int64_t>(it->size)) return &*it;
    return nullptr;
}

// Frees just the blocks the regions own; other texts belong to whoever registered them.
// next_level_value is left alone, so the values dropped here are not handed out again at once.
void DropLevelRegions()
{
    for (const Region& r : level_regions) {
        if (r.zone) Z_Free(const_cast<char*>(r.data));
    }
    level_regions.clear();
}

// Callers rely on this not returning: after a failed check they would go on to use the bad index
// or offset.
[[noreturn]] void LoadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LoadError(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    System_Error("PR_LoadProgs: %s", text);
}

// A name equal to pr_strings_size is allowed: it lands on the null that the loader appends, and so
// reads as an empty string.
bool ValidName(int32_t s_name) { return s_name >= 0 && s_name <= pr_strings_size; }

// The whole value must fit, not just its first word: in a block of 100 words a three-word type may
// start at 97 but not at 98.
void CheckDefinitions(const std::vector<ProgsDefinition>& table, const char* name, int block_words)
{
    for (size_t i = 0; i < table.size(); i++) {
        const ProgsDefinition& d = table[i];
        int size = PR_TypeSize(d.type);
        if (d.ofs + size > block_words) LoadError("%s %i out of range", name, static_cast<int>(i));
        if (!ValidName(d.s_name)) LoadError("%s %i name out of range", name, static_cast<int>(i));
    }
}

// The functions' statement ranges: each runs from its first statement to the next function's
// first statement (or the end of the program). Statements before every function belong to none.
struct StatementRange {
    // Half-open: end is the first statement that no longer belongs to the function.
    int first, end;
    int function;  // the lowest-numbered function starting there
};

// Function 0 and functions with a negative first statement own no range. For functions 1, 2 and 3
// starting at 40, 10 and 40 in a program of 60 statements, the result is 10 to 40 for function 2
// and 40 to 60 for function 1.
std::vector<StatementRange> FunctionRanges(int count)
{
    std::vector<StatementRange> ranges;
    for (size_t n = 1; n < functions.size(); n++) {
        const int first = functions[n].first_statement;
        if (first >= 0 && first < count) ranges.push_back({first, count, static_cast<int>(n)});
    }
    // The sort must be stable: functions sharing a start stay in number order, so the unique step
    // below keeps the lowest-numbered one.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const StatementRange& x, const StatementRange& y) { return x.first < y.first; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const StatementRange& x, const StatementRange& y) { return x.first == y.first; }),
                 ranges.end());
    for (size_t r = 0; r + 1 < ranges.size(); r++) ranges[r].end = ranges[r + 1].first;
    return ranges;
}

// Every operand a statement uses lies inside the globals and every jump lands inside the jumping
// statement's function, so the interpreter runs a statement without testing it.
void CheckStatements()
{
    const int count = static_cast<int>(statements.size());
    const std::vector<StatementRange> ranges = FunctionRanges(count);
    size_t r = 0;
    for (int i = 0; i < count; i++) {
        while (r < ranges.size() && ranges[r].end <= i) r++;
        // A statement ahead of the first range has no owner, and its jumps are held to the whole
        // program instead.
        const StatementRange* owner = r < ranges.size() && ranges[r].first <= i ? &ranges[r] : nullptr;
        const int low = owner ? owner->first : 0;
        const int high = owner ? owner->end : count;
        char where[96] = "";
        if (owner) {
            const int32_t name = functions[owner->function].s_name;
            // The name is cut to 63 characters so that the text around it still fits the buffer.
            // Function names are not checked elsewhere in loading, hence the test before use.
            snprintf(where, sizeof(where), "function %.63s ", ValidName(name) ? pr_strings + name : "?");
        }
        const ProgsStatement& s = statements[i];
        if (s.op >= OP_COUNT) LoadError("%sstatement %i bad opcode %i", where, i, s.op);
        const OpcodeInfo& info = pr_opcodes[s.op];
        const OperandKind kinds[3] = {info.a, info.b, info.c};
        const int16_t values[3] = {s.a, s.b, s.c};
        for (int k = 0; k < 3; k++) {
            bool ok = true;
            if (kinds[k] == OperandKind::Jump) {
                // Jumps are relative to the jumping statement: an operand of -10 in statement 50
                // leads to statement 40.
                int target = i + values[k];
                ok = target >= low && target < high;
            } else if (kinds[k] != OperandKind::None) {
                // Operands are signed 16-bit, so a stored offset above 32767 arrives negative and
                // is refused. The width matters as well: a wide operand may not begin in the last
                // word of the globals.
                ok = values[k] >= 0 && values[k] + PR_OperandWidth(kinds[k]) <= pr_numglobals;
            }
            if (!ok) LoadError("%sstatement %i operand %c out of range", where, i, "abc"[k]);
        }
    }
    if (count > 0) {
        // Any other opcode may carry on to the following statement, which for the last one would
        // lie past the table. A conditional jump is no exception, since it falls through when not
        // taken.
        uint16_t last = statements[count - 1].op;
        if (last != OP_DONE && last != OP_RETURN && last != OP_GOTO)
            LoadError("statement %i runs off the end of the program", count - 1);
    }
}

// Checks what a call depends on: where execution starts, how many parameters there are and which
// globals the frame covers.
void CheckFunctions()
{
    for (size_t n = 0; n < functions.size(); n++) {
        const int i = static_cast<int>(n);
        const ProgsFunction& f = functions[n];
        // Function 0 is exempt, and a negative value passes, as it does not index the statement
        // table.
        if (n > 0 && f.first_statement >= static_cast<int>(statements.size()))
            LoadError("function %i first statement out of range", i);
        // Has to precede the loop below, which reads numparms entries of the fixed parm_size
        // array.
        if (f.numparms < 0 || f.numparms > MAX_PARMS) LoadError("function %i parameter count out of range", i);
        int64_t parm_words = 0;
        for (int k = 0; k < f.numparms; k++) {
            if (f.parm_size[k] > 3) LoadError("function %i parameter size out of range", i);
            parm_words += f.parm_size[k];
        }
        // Parameters may need more room than the declared locals, so the larger counts: start 900,
        // 2 locals and two three-word parameters reach to 906, not 902. The sum is 64-bit so that
        // a huge start cannot wrap round to a small one.
        if (f.parm_start < 0 || f.locals < 0 ||
            static_cast<int64_t>(f.parm_start) + std::max<int64_t>(f.locals, parm_words) > pr_numglobals)
            LoadError("function %i locals out of range", i);
    }
}

int OptionalOffset(const char* name) { return ED_OptionalFieldOffset(name); }

// Runs at each load and sets every offset anew, so one from the previous program cannot linger for
// a field the new program lacks.
void FindOptionalFields()
{
    ProgsOptionalFields& o = pr_optional;
    o.ammo_shells1 = OptionalOffset("ammo_shells1");
    o.ammo_nails1 = OptionalOffset("ammo_nails1");
    o.ammo_lava_nails = OptionalOffset("ammo_lava_nails");
    o.ammo_rockets1 = OptionalOffset("ammo_rockets1");
    o.ammo_multi_rockets = OptionalOffset("ammo_multi_rockets");
    o.ammo_cells1 = OptionalOffset("ammo_cells1");
    o.ammo_plasma = OptionalOffset("ammo_plasma");
    o.nodrawtoclient = OptionalOffset("nodrawtoclient");
    o.drawonlytoclient = OptionalOffset("drawonlytoclient");
    o.alpha = OptionalOffset("alpha");
    o.renderamt = OptionalOffset("renderamt");
    o.scale = OptionalOffset("scale");
    o.glow_size = OptionalOffset("glow_size");
    o.glow_red = OptionalOffset("glow_red");
    o.glow_green = OptionalOffset("glow_green");
    o.glow_blue = OptionalOffset("glow_blue");
    o.items2 = OptionalOffset("items2");
    o.gravity = OptionalOffset("gravity");
    o.gravityorg = OptionalOffset("gravityorg");
    o.autoanimagic = OptionalOffset("autoanimagic");
    o.autoanimagic_lowframe = OptionalOffset("autoanimagic_lowframe");
    o.targetname = OptionalOffset("targetname");
}

void PrintRule()
{
    // Two end bytes and 25 middle ones make 27 characters, and the last place holds the
    // terminator.
    char rule[28];
    rule[0] = 29;
    memset(rule + 1, 30, 25);
    rule[26] = 31;
    rule[27] = 0;
    Console_Printf("%s", rule);
}

// Copies byte by byte because p may be unaligned within the file image, then swaps on big-endian
// machines.
int32_t LittleWord(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return COM_LittleEndianLong(v);
}

int16_t LittleHalf(const uint8_t* p)
{
    int16_t v;
    memcpy(&v, p, 2);
    return COM_LittleEndianShort(v);
}

// A record is 8 bytes: type, offset and name. The 16-bit halves go through an unsigned cast, so an
// offset of 40000 stays 40000 instead of turning negative.
void CopyDefinitions(const uint8_t* data, int32_t ofs, int32_t count, std::vector<ProgsDefinition>& out)
{
    out.resize(count);
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* p = data + ofs + 8 * static_cast<int64_t>(i);
        out[i].type = static_cast<uint16_t>(LittleHalf(p));
        out[i].ofs = static_cast<uint16_t>(LittleHalf(p + 2));
        out[i].s_name = LittleWord(p + 4);
    }
}

}  // namespace

// The header tests come before the old program is dropped. The table contents are checked after
// the pr_ pointers already refer to the new program, because the checks themselves read through
// those pointers and counts.
void PR_LoadProgsImage(const uint8_t* data, int size)
{
    uint16_t crc;
    CRC_Reset(&crc);
    // Covers the whole image, so pr_crc is a different number from h.crc, which is read from the
    // header and selects the mode below.
    for (int i = 0; i < size; i++) CRC_AddByte(&crc, data[i]);
    pr_crc = crc;

    if (size < static_cast<int>(sizeof(ProgsHeader))) System_Error("PR_LoadProgs: header out of range");
    // The header is handled as fifteen 32-bit words, swapped one by one and copied over the
    // struct; ProgsHeader must keep that layout.
    int32_t words[15];
    for (int i = 0; i < 15; i++) words[i] = LittleWord(data + 4 * i);
    ProgsHeader h;
    memcpy(&h, words, sizeof(h));

    Console_Printf("\n\nprogs file ");
    PrintRule();
    Console_Printf("\n\n");
    if (h.crc == PROGHEADER_CRC_COMPATIBLE) {
        // The variable is written directly, so its number and its text both have to be set to stay
        // in agreement.
        old_progsdat.value = 1;
        old_progsdat.string = const_cast<char*>("1");
        Console_Printf("VilkoBrume or Standard Brume Compatible Mod. CRC is %i\n", h.crc);
    } else if (h.crc == PROGHEADER_CRC_ENHANCED) {
        old_progsdat.value = 0;
        old_progsdat.string = const_cast<char*>("0");
        Console_Printf("Enhanced Marvolen Mod found. CRC is %i.\n", h.crc);
    } else {
        System_Error("progs.dat system vars not supported by engine.");
    }
    Console_Printf("\n");
    PrintRule();
    Console_Printf("\n\n");

    // Every table must lie inside the file; the string area is clipped to it.
    struct Table {
        const char* name;
        int32_t ofs, count;
        int64_t record;
    } tables[] = {
        {"statements", h.ofs_statements, h.numstatements, 8},
        {"globaldefs", h.ofs_globaldefs, h.numglobaldefs, 8},
        {"fielddefs", h.ofs_fielddefs, h.numfielddefs, 8},
        {"functions", h.ofs_functions, h.numfunctions, static_cast<int64_t>(sizeof(ProgsFunction))},
        {"globals", h.ofs_globals, h.numglobals, 4},
    };
    for (const Table& t : tables) {
        // Computed in 64 bits: 600 million records of 8 bytes would wrap in 32 bits and could look
        // small enough.
        if (t.ofs < 0 || t.count < 0 || static_cast<int64_t>(t.ofs) + t.count * t.record > size)
            System_Error("PR_LoadProgs: %s out of range", t.name);
    }
    if (h.ofs_strings < 0 || h.ofs_strings > size || h.numstrings < 0) System_Error("PR_LoadProgs: strings out of range");
    if (h.entityfields < 0 ||
        static_cast<int64_t>(MAX_EDICTS) * 4 * std::max(h.entityfields, PR_SYSTEM_FIELD_WORDS) > MAX_FIELD_ARRAY_BYTES)
        System_Error("PR_LoadProgs: entity fields %i too large", h.entityfields);
    // The engine reads and writes the system globals and the standard fields in place; a
    // program that has no room for them was not built for this engine.
    if (h.numglobals < PR_SYSTEM_GLOBAL_WORDS)
        System_Error("PR_LoadProgs: %i globals, at least %i needed", h.numglobals, PR_SYSTEM_GLOBAL_WORDS);
    if (h.entityfields < kStandardFieldWords)
        System_Error("PR_LoadProgs: entity fields %i, at least %i needed", h.entityfields, kStandardFieldWords);

    // The previous program's values all become invalid.
    PR_ResetExecution();
    PF_ResetProgramState();
    DropLevelRegions();
    // The resize of functions below can move its storage, so the old pointer is cleared until the
    // new table is ready.
    pr_functions = nullptr;

    header_copy = h;
    progs = &header_copy;

    // With a 10000-byte file and strings at 6000, a count of 5000 is cut to 4000.
    int64_t string_bytes = std::min<int64_t>(h.numstrings, size - static_cast<int64_t>(h.ofs_strings));
    if (string_bytes >= PERMANENT_BASE / 2) System_Error("PR_LoadProgs: strings out of range");
    strings.assign(data + h.ofs_strings, data + h.ofs_strings + string_bytes);
    // Ends the last string even if the file does not. pr_strings_size leaves this extra byte out.
    strings.push_back('\0');
    pr_strings = strings.data();
    pr_strings_size = static_cast<int>(string_bytes);
    // Values of this program's engine texts start above its area, and above any value handed
    // out for the previous program, so that an old value is not taken for a new text.
    int64_t area_end = (static_cast<int64_t>(pr_strings_size) + 1 + 15) & ~int64_t{15};
    // For 1000 bytes of text area_end is 1008: value 1000 is the appended null, and 1001 to 1007
    // stay unused.
    next_level_value = std::max(area_end, next_level_value);
    // Half the level space is used up, so the values start again from the bottom. This cannot
    // overlap anything, since the level regions were dropped above.
    if (next_level_value > PERMANENT_BASE / 2) next_level_value = area_end;
    level_value_floor = area_end;

    statements.resize(h.numstatements);
    for (int32_t i = 0; i < h.numstatements; i++) {
        const uint8_t* p = data + h.ofs_statements + 8 * static_cast<int64_t>(i);
        statements[i] = {static_cast<uint16_t>(LittleHalf(p)), LittleHalf(p + 2), LittleHalf(p + 4), LittleHalf(p + 6)};
    }
    functions.resize(h.numfunctions);
    for (int32_t i = 0; i < h.numfunctions; i++) {
        const uint8_t* p = data + h.ofs_functions + static_cast<int64_t>(sizeof(ProgsFunction)) * i;
        ProgsFunction& f = functions[i];
        f.first_statement = LittleWord(p);
        f.parm_start = LittleWord(p + 4);
        f.locals = LittleWord(p + 8);
        // The count kept in the file is ignored; profiling starts from zero.
        f.profile = 0;
        f.s_name = LittleWord(p + 16);
        f.s_file = LittleWord(p + 20);
        f.numparms = LittleWord(p + 24);
        // Single bytes, so no swapping is needed.
        memcpy(f.parm_size, p + 28, MAX_PARMS);
    }
    CopyDefinitions(data, h.ofs_globaldefs, h.numglobaldefs, globaldefs);
    CopyDefinitions(data, h.ofs_fielddefs, h.numfielddefs, fielddefs);
    pr_numglobals = std::max(h.numglobals, PR_SYSTEM_GLOBAL_WORDS);
    globals.assign(pr_numglobals, ProgsWord{});
    // Copied as raw 32-bit words whatever the type, which keeps the bits of floats intact.
    for (int32_t i = 0; i < h.numglobals; i++) globals[i].i = LittleWord(data + h.ofs_globals + 4 * static_cast<int64_t>(i));

    pr_statements = statements.data();
    pr_functions = functions.data();
    pr_globaldefs = globaldefs.data();
    pr_fielddefs = fielddefs.data();
    pr_globals = globals.data();
    // The same words seen as named system globals: a write through either pointer shows through
    // the other.
    pr_global_struct = reinterpret_cast<ProgsGlobals*>(globals.data());

    for (const ProgsDefinition& d : fielddefs) {
        if (d.type & DEF_SAVEGLOBAL) System_Error("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
    }
    // A program with fewer fields still gets the engine's minimum; the stride, the checks and the
    // array below all use this raised count.
    pr_entity_fields = std::max(h.entityfields, PR_SYSTEM_FIELD_WORDS);
    pr_edict_stride = 4 * pr_entity_fields;
    {
        const uint32_t stride = static_cast<uint32_t>(pr_edict_stride);
        // Splits the stride into a power of two and an odd part, since only an odd number has an
        // inverse modulo 2^32. For 800 bytes the shift is 5 and the odd part 25. Entity 3 has
        // reference 2400, which shifted is 75, and 75 times the inverse of 25 is 3.
        pr_reference_shift = __builtin_ctz(stride);
        const uint32_t odd = stride >> pr_reference_shift;
        uint32_t inverse = odd;  // each step doubles the bits that are right
        // An odd number times itself is 1 modulo 8, so the start value has 3 correct bits. The
        // steps give 6, 12, 24, 48 and 96, more than the 32 needed.
        for (int i = 0; i < 5; i++) inverse *= 2 - odd * inverse;
        pr_reference_inverse = inverse;
        pr_field_reciprocal = UINT64_MAX / static_cast<uint32_t>(pr_entity_fields) + 1;
    }
    // These compare against the string size, pr_numglobals and pr_entity_fields, so they must
    // follow the lines that set them.
    CheckFunctions();
    CheckStatements();
    CheckDefinitions(globaldefs, "globaldef", pr_numglobals);
    CheckDefinitions(fielddefs, "fielddef", pr_entity_fields);

    // Zeroes every entity's fields. The assignment may move the array, which is why the v pointers
    // are set again below.
    field_array.assign(static_cast<size_t>(MAX_EDICTS) * pr_entity_fields, ProgsWord{});
    pr_edict_fields = field_array.data();
    edict_array.assign(MAX_EDICTS, Edict{});
    for (int n = 0; n < MAX_EDICTS; n++)
        edict_array[n].v = reinterpret_cast<EntityFields*>(&field_array[static_cast<size_t>(n) * pr_entity_fields]);
    server_level.edicts = edict_array.data();
    server_level.max_edicts = MAX_EDICTS;

    // Must follow CheckDefinitions: the look-up by name reads at pr_strings + s_name with no range
    // test of its own.
    FindOptionalFields();
}

void PR_LoadProgs()
{
    // `mod_progs` belongs to the client, so a dedicated server always reads game.dat.
    const char* name = "game.dat";
    if (Cvar* mod_progs = Cvar_Lookup("mod_progs")) name = mod_progs->string;
    unsigned char* data = COM_LoadFileToHunk(name);
    if (!data) {
        Console_Printf("%s not found, searching progs.dat\n", name);
        data = COM_LoadFileToHunk("progs.dat");
        if (!data) System_Error("PR_LoadProgs: couldn't load progs.dat");
    }
    // Holds the size of the latest load, whichever of the two names succeeded, so it is read
    // before anything else can load a file.
    int size = COM_LastFileSize;
    Console_DevPrintf("Programs occupy %iK.\n", size / 1024);
    PR_LoadProgsImage(data, size);
}

void PR_InitGameProgram()
{
    Cmd_AddCommand("edict", ED_PrintNum_f);
    Cmd_AddCommand("edicts", ED_PrintEdicts_f);
    Cmd_AddCommand("edictcount", ED_Count_f);
    Cmd_AddCommand("profile", PR_Profile_f);
    for (Cvar* c : {&nomonsters, &gamecfg, &scratch1, &scratch2, &scratch3, &scratch4, &savedgamecfg, &saved1, &saved2,
                    &saved3, &saved4})
        Cvar_RegisterVariable(c);
}

// ---- Definitions and functions

static ProgsDefinition* FindDefByName(std::vector<ProgsDefinition>& table, const char* name)
{
    if (!progs) return nullptr;
    for (ProgsDefinition& d : table) {
        if (!strcmp(pr_strings + d.s_name, name)) return &d;
    }
    return nullptr;
}

// The offset counts words, not bytes. Definitions may share an offset, and then the first in the
// table is returned.
static ProgsDefinition* FindDefAtOffset(std::vector<ProgsDefinition>& table, int offset)
{
    if (!progs) return nullptr;
    for (ProgsDefinition& d : table) {
        if (d.ofs == offset) return &d;
    }
    return nullptr;
}

ProgsDefinition* PR_FindFieldDef(const char* name) { return FindDefByName(fielddefs, name); }
ProgsDefinition* PR_FindGlobalDef(const char* name) { return FindDefByName(globaldefs, name); }
ProgsDefinition* PR_FieldDefAtOffset(int offset) { return FindDefAtOffset(fielddefs, offset); }
ProgsDefinition* PR_GlobalDefAtOffset(int offset) { return FindDefAtOffset(globaldefs, offset); }

ProgsFunction* ED_LookupFunction(const char* name)
{
    if (!progs) return nullptr;
    for (ProgsFunction& f : functions) {
        // Loading does not range-check function names, so they are read with PR_PeekString, which
        // turns a bad one into an empty string.
        if (!strcmp(PR_PeekString(f.s_name), name)) return &f;
    }
    return nullptr;
}

// Converts words to bytes: a field at word 120 gives 480. A field at word 0 gives 0, the same as a
// missing one.
int ED_OptionalFieldOffset(const char* name)
{
    ProgsDefinition* d = PR_FindFieldDef(name);
    return d ? d->ofs * 4 : 0;
}

// Takes a byte offset as stored in pr_optional. The null result for 0 is how callers learn that
// the program lacks the field.
ProgsWord* ED_OptionalField(Edict* e, int byte_offset)
{
    if (!byte_offset) return nullptr;
    return reinterpret_cast<ProgsWord*>(e->v) + byte_offset / 4;
}

// ---- Values

int PR_FloatToInt(float value) { return Math_FloatToInt(value); }

// strcmp promises just the sign of its result, so this reduces it to -1, 0 or 1 and gives programs
// the same number on every platform.
int PR_CompareStrings(const char* a, const char* b)
{
    int c = strcmp(a, b);
    return (c > 0) - (c < 0);
}

// On success remaining counts the bytes from the value to the end of its area, terminator
// included: in 1000 bytes of text, value 990 leaves 11. Negative values fall through to the level
// list, whose bases are all positive, and find nothing.
const char* PR_StringRegion(string_t value, size_t* remaining)
{
    if (!pr_strings) return nullptr;
    if (value >= 0 && value <= pr_strings_size) {
        if (remaining) *remaining = static_cast<size_t>(pr_strings_size - value) + 1;
        return pr_strings + value;
    }
    const Region* r = FindRegion(value < PERMANENT_BASE ? level_regions : permanent_regions, value);
    if (!r) return nullptr;
    size_t within = static_cast<size_t>(value - r->base);
    if (remaining) *remaining = r->size - within;
    return r->data + within;
}

// Looks for a terminator within the region, because a registered buffer need not contain one and
// strlen or strcmp would then read past its end.
static const char* CheckedString(string_t value)
{
    size_t remaining = 0;
    const char* text = PR_StringRegion(value, &remaining);
    if (!text || !memchr(text, 0, remaining)) return nullptr;
    return text;
}

// For values the running program supplied: a bad one stops the program with an error.
const char* PR_GetString(string_t value)
{
    const char* text = CheckedString(value);
    if (!text) PR_ProgramError("bad string");
    return text;
}

// For look-ups and messages, where a bad value should read as empty text instead of raising an
// error.
const char* PR_PeekString(string_t value)
{
    const char* text = CheckedString(value);
    return text ? text : "";
}

namespace {

// The lowest base from `floor` up where `size` values and the one past them are held by no
// region of the list, or -1.
int64_t FreeValues(const std::vector<Region>& list, int64_t floor, int64_t limit, int64_t size)
{
    // Walks the gaps in base order. With 10 bytes wanted from 1008 and regions at 1008 (6 bytes)
    // and 1030, the candidate moves to 1015. Its bytes then end at 1024 and 1025 stays spare,
    // below 1030, so 1015 is returned.
    int64_t candidate = floor;
    for (const Region& r : list) {
        if (r.base >= candidate + size + 1) break;
        candidate = std::max(candidate, r.base + static_cast<int64_t>(r.size) + 1);
    }
    return candidate + size < limit ? candidate : -1;
}

// The reference points into a vector, so it holds good until that list next changes.
Region& AddRegion(const char* base, size_t size, bool permanent)
{
    std::vector<Region>& list = permanent ? permanent_regions : level_regions;
    int64_t& next = permanent ? next_permanent_value : next_level_value;
    const int64_t limit = permanent ? INT32_MAX : PERMANENT_BASE;
    const int64_t length = static_cast<int64_t>(size);
    // An empty region would contain no value at all, so nothing could ever refer to it.
    if (size == 0 || length >= limit) Host_Error("PR_RegisterRegion: string space full");
    if (next + length < limit) {
        // Appending keeps the list sorted, because next lies above every base already in it.
        list.push_back(Region{next, base, size, false});
        next += length + 1;  // the value one past the end belongs to nobody
        return list.back();
    }
    // Values go on rising while a level lasts; once they reach the end, a level that keeps
    // making and freeing texts (a zone string or a light style every frame) takes the values
    // of texts already given back.
    const int64_t at = FreeValues(list, permanent ? PERMANENT_BASE : level_value_floor, limit, length);
    if (at < 0) Host_Error("PR_RegisterRegion: string space full");
    next = std::max(next, at + length + 1);  // the rising values stay above every text
    auto it = std::upper_bound(list.begin(), list.end(), at, [](int64_t v, const Region& r) { return v < r.base; });
    // Inserted in base order, which FindRegion and FreeValues depend on.
    return *list.insert(it, Region{at, base, size, false});
}

}  // namespace

// Stores the pointer without copying, so the buffer must outlive the region.
string_t PR_RegisterRegion(const char* base, size_t size, bool permanent)
{
    return static_cast<string_t>(AddRegion(base, size, permanent).base);
}

void PR_ForgetRegionsForTests()
{
    // The permanent ones are the engine's own buffers, registered once for the run.
    level_regions.clear();
}

// The value must be the region's base; one pointing further into the text matches nothing and is
// ignored. Level and permanent bases never coincide, so the order of the lists does not matter.
void PR_UnregisterRegion(string_t value)
{
    for (std::vector<Region>* list : {&level_regions, &permanent_regions}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->base == value) {
                if (it->zone) Z_Free(const_cast<char*>(it->data));
                list->erase(it);
                return;
            }
        }
    }
}

// Reuses an existing value where it can: a pointer into the program's text or a known region gives
// the matching offset, so passing the same buffer again takes no new values.
string_t PR_SetEngineString(const char* text)
{
    if (pr_strings && text >= pr_strings && text <= pr_strings + pr_strings_size)
        return static_cast<string_t>(text - pr_strings);
    for (const std::vector<Region>* list : {&level_regions, &permanent_regions}) {
        for (const Region& r : *list) {
            if (text >= r.data && text < r.data + r.size) return static_cast<string_t>(r.base + (text - r.data));
        }
    }
    // The region is as long as the text is now. A buffer that will later hold longer text needs
    // registering at full size through PR_RegisterRegion, or the longer text will have no
    // terminator inside its region.
    return PR_RegisterRegion(text, strlen(text) + 1, false);
}

string_t PR_NewZoneString(const char* text)
{
    size_t length = strlen(text);
    // Keeps length + 1 within the int that Z_TagMalloc is given.
    if (length >= INT_MAX / 2) Host_Error("PR_NewZoneString: text too long");
    // A program that fills the zone with its strings is stopped, not the engine.
    char* copy = static_cast<char*>(Z_TagMalloc(static_cast<int>(length) + 1, 1));
    if (!copy) PR_ProgramError("PF_strzone: out of memory");
    memcpy(copy, text, length + 1);
    Region* region = nullptr;
    // Until AddRegion succeeds no region owns the copy, so it is freed here if registering fails.
    try {
        region = &AddRegion(copy, length + 1, false);
    } catch (...) {
        Z_Free(copy);
        throw;
    }
    // Hands the block to the region: from here on, dropping or freeing the region also frees the
    // copy.
    region->zone = true;
    return static_cast<string_t>(region->base);
}

// Accepts just the base of a region that owns a zone block. Engine texts, values inside a string
// and unknown values return false and change nothing.
bool PR_FreeZoneString(string_t value)
{
    for (auto it = level_regions.begin(); it != level_regions.end(); ++it) {
        if (it->base == value && it->zone) {
            Z_Free(const_cast<char*>(it->data));
            level_regions.erase(it);
            return true;
        }
    }
    return false;
}

// ---- Entity references, fields and pointers

bool PR_IsEntityReference(int32_t reference) { return pr_edict_stride > 0 && PR_FastIsEntityReference(reference); }

// The quotient undoes EDICT_TO_PROG's multiplication, so it is taken only after the reference has
// passed the test.
Edict* PROG_TO_EDICT(int32_t reference)
{
    if (!PR_IsEntityReference(reference)) PR_ProgramError("bad entity reference %i", reference);
    return &edict_array[PR_ReferenceQuotient(reference)];
}

int PR_EdictNumber(int32_t reference)
{
    if (!PR_IsEntityReference(reference)) PR_ProgramError("bad entity reference %i", reference);
    return static_cast<int>(PR_ReferenceQuotient(reference));
}

// With a stride of 800 bytes, entity 3 becomes 2400. The bound is MAX_EDICTS, so slots past
// num_edicts can be converted too.
int32_t EDICT_TO_PROG(const Edict* e)
{
    ptrdiff_t n = e - edict_array.data();
    if (edict_array.empty() || n < 0 || n >= MAX_EDICTS) System_Error("EDICT_TO_PROG: bad pointer");
    return static_cast<int32_t>(n) * pr_edict_stride;
}

Edict* EDICT_NUM(int n)
{
    if (n < 0 || n >= MAX_EDICTS || edict_array.empty()) Host_Error("EDICT_NUM: bad number %i", n);
    return &edict_array[n];
}

// Stricter than EDICT_TO_PROG: the entity must lie below the current num_edicts.
int NUM_FOR_EDICT(const Edict* e)
{
    ptrdiff_t n = edict_array.empty() ? -1 : e - edict_array.data();
    if (n < 0 || n >= server_level.num_edicts) System_Error("NUM_FOR_EDICT: bad pointer");
    return static_cast<int>(n);
}

// Has no bounds test; the caller's loop must stop at the entity count.
Edict* NEXT_EDICT(Edict* e) { return e + 1; }

ProgsWord* PR_EntityField(int32_t reference, int32_t field, int width)
{
    int n = PR_EdictNumber(reference);
    // The field is a word offset. Without the width in the test, a three-word access at an
    // entity's last field would spill into the next entity. The 64-bit sum keeps a huge offset
    // from wrapping.
    if (field < 0 || static_cast<int64_t>(field) + width > pr_entity_fields) PR_ProgramError("bad field offset %i", field);
    return &field_array[static_cast<size_t>(n) * pr_entity_fields + field];
}

ProgsWord* PR_PointerTarget(int32_t pointer, int width)
{
    // Before any program is loaded there are no fields to point at, so the fast path is skipped
    // and every pointer is an error.
    ProgsWord* target = pr_entity_fields > 0 ? PR_FastPointerTarget(pointer, width) : nullptr;
    if (!target) PR_ProgramError("bad pointer %i", pointer);
    return target;
}
