// Loading the game program, and the checked access to program values.
#include "tests/server/progs_harness.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "server/server.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <climits>
#include <cmath>
#include <cstring>

using progbuild::Fault;
using progbuild::Layout;

namespace {

class ProgsLoad : public ProgsTest {};
class VmValues : public ProgsTest {};

// CRC-16/CCITT-FALSE, bit by bit, as a reference independent of the engine's table.
uint16_t ReferenceCrc(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0xffff;
    for (uint8_t byte : bytes) {
        // Each byte enters at the top and leaves by the high bit. The casts drop what is shifted
        // beyond 16 bits, since the arithmetic itself is done in int.
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int i = 0; i < 8; i++) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The bar the loader prints, 27 bytes long. The pieces are separate strings so that the middle
// byte can be repeated 25 times.
std::string Rule() { return "\x1d" + std::string(25, '\x1e') + "\x1f"; }

// Overwrites the header's second word, bytes 4 to 7, low byte first: 5927 is 0x1727 and is stored
// as 27 17 00 00. The file is taken by value, so the caller's copy is unchanged.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> file, int32_t crc)
{
    for (int i = 0; i < 4; i++) file[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return file;
}

}  // namespace

// The same program is loaded each time with another number in its header, so the outcome depends
// on that word alone. A null line marks the number that must be refused; even then the opening bar
// is printed first.
TEST_F(ProgsLoad, LayoutFromTheHeaderCrc)
{
    struct Case {
        int32_t crc;
        const char* line;
        float flag;
    } cases[] = {
        {65093, "Enhanced Marvolen Mod found. CRC is 65093.\n", 0},
        {5927, "VilkoBrume or Standard Brume Compatible Mod. CRC is 5927\n", 1},
        {1234, nullptr, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = WithCrc(progbuild::MinimalProgram(), c.crc);
        ConsoleCapture capture;
        std::string error = ErrorOf([&] { PR_LoadProgsImage(file.data(), static_cast<int>(file.size())); });
        EXPECT_TRUE(capture.contains("\n\nprogs file " + Rule() + "\n\n")) << c.crc;
        if (!c.line) {
            EXPECT_EQ(error, "Fatal: progs.dat system vars not supported by engine.");
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_TRUE(capture.contains(std::string(c.line) + "\n" + Rule() + "\n\n")) << capture.text();
        // The flag must be written for both accepted numbers: 1 for the compatible layout and 0
        // for the enhanced one.
        EXPECT_EQ(old_progsdat.value, c.flag);
    }
}

// Each case damages a fresh copy of a good program in one way, so the message must come from the
// check for that fault. A negative count is reported with the same words as a table past the end
// of the file.
TEST_F(ProgsLoad, EverySingleFaultIsRefusedByName)
{
    const std::vector<uint8_t> good = progbuild::MinimalProgram();
    struct Case {
        Fault fault;
        const char* message;
    } cases[] = {
        {Fault::StatementsPastEnd, "statements out of range"},
        {Fault::GlobalDefsPastEnd, "globaldefs out of range"},
        {Fault::FieldDefsPastEnd, "fielddefs out of range"},
        {Fault::FunctionsPastEnd, "functions out of range"},
        {Fault::StringsPastEnd, "strings out of range"},
        {Fault::GlobalsPastEnd, "globals out of range"},
        {Fault::NegativeCount, "fielddefs out of range"},
        {Fault::OperandIsNumGlobals, "operand b out of range"},
        {Fault::VectorOperandAtNumGlobalsMinus2, "statement 0 operand a out of range"},
        {Fault::JumpToMinusOne, "operand a out of range"},
        {Fault::JumpToNumStatements, "operand a out of range"},
        {Fault::NineParameters, "parameter count out of range"},
        {Fault::LocalsPastGlobals, "locals out of range"},
        {Fault::FieldDefSaveGlobal, "pr_fielddefs[i].type & DEF_SAVEGLOBAL"},
        {Fault::DefOffsetPastBlock, "globaldef 1 out of range"},
        {Fault::HugeEntityFields, "entity fields 1073741824 too large"},
        {Fault::LastStatementAddF, "runs off the end of the program"},
        {Fault::Opcode66, "bad opcode 66"},
        {Fault::Truncated59, "header out of range"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = progbuild::Corrupt(good, c.fault);
        ConsoleCapture quiet;
        std::string error = ErrorOf([&] { PR_LoadProgsImage(bad.data(), static_cast<int>(bad.size())); });
        // rfind with position 0 matches at the start only, so the error must begin with the
        // loader's prefix; the message itself may follow a function or statement name.
        EXPECT_EQ(error.rfind("Fatal: PR_LoadProgs: ", 0), 0u) << progbuild::FaultName(c.fault) << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << progbuild::FaultName(c.fault) << ": " << error;
    }
    // The good program still loads afterwards.
    LoadImage(good);
    EXPECT_NE(ED_LookupFunction("worldspawn"), nullptr);
}

TEST_F(ProgsLoad, CrcCoversTheWholeFile)
{
    std::vector<uint8_t> file = progbuild::MinimalProgram();
    LoadImage(file);
    EXPECT_EQ(pr_crc, ReferenceCrc(file));
    // The second load must give the same value, which it would not if the checksum went on from
    // the first instead of starting afresh.
    LoadImage(file);
    EXPECT_EQ(pr_crc, ReferenceCrc(file));
}

// Offset 0 stands for a field the program does not declare, and ED_OptionalField turns it into a
// null pointer. targetname is found without being declared in the source: it is word 91 of the
// standard fields, so byte 364.
TEST_F(ProgsLoad, OptionalFieldsAreByteOffsets)
{
    Load(".func worldspawn\n.end\n");
    EXPECT_EQ(ED_OptionalFieldOffset("alpha"), 0);
    EXPECT_EQ(pr_optional.alpha, 0);
    EXPECT_EQ(pr_optional.targetname, 91 * 4);
    EXPECT_EQ(ED_OptionalField(EDICT_NUM(0), pr_optional.alpha), nullptr);

    const char* names[] = {"ammo_shells1", "ammo_nails1", "ammo_lava_nails", "ammo_rockets1", "ammo_multi_rockets",
                           "ammo_cells1", "ammo_plasma", "nodrawtoclient", "drawonlytoclient", "alpha", "renderamt",
                           "scale", "glow_size", "glow_red", "glow_green", "glow_blue", "items2", "gravity",
                           "gravityorg", "autoanimagic", "autoanimagic_lowframe"};
    std::string source;
    for (const char* name : names) source += std::string(".field float ") + name + "\n";
    Load(source);
    // Walks the members of pr_optional as an array of int starting at ammo_shells1, so the names
    // above must keep the order of the structure. Added fields begin at word 112: alpha, tenth in
    // the list, is at (112 + 9) * 4 = 484.
    const int* found = &pr_optional.ammo_shells1;
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        EXPECT_EQ(found[i], (112 + static_cast<int>(i)) * 4) << names[i];
        EXPECT_EQ(found[i], ED_OptionalFieldOffset(names[i]));
    }
    EXPECT_EQ(pr_optional.targetname, 91 * 4);
}

// A program with the smallest accepted blocks, 92 globals and 105 entity fields, is loaded as if
// it had more: the fields grow to 112 words, which makes a stride of 448 bytes.
TEST_F(ProgsLoad, SmallBlocksArePadded)
{
    progbuild::Image im;
    im.strings = {'\0'};
    im.statements = {{OP_DONE, 0, 0, 0}};
    im.functions = {ProgsFunction{}};
    im.globaldefs = {{0, 0, 0}};
    im.fielddefs = {{0, 0, 0}};
    im.globals.assign(92, 0);
    im.entity_fields = 105;
    LoadImage(progbuild::Serialize(im));
    EXPECT_EQ(pr_entity_fields, 112);
    EXPECT_EQ(pr_edict_stride, 448);
    // Writing to edict 1 must not show in the world's fields, as it could if the blocks lay closer
    // together than the engine's view of them.
    EDICT_NUM(1)->v->origin[0] = 5;
    EXPECT_EQ(EDICT_NUM(0)->v->autovanish, 0);
    EXPECT_EQ(EDICT_NUM(0)->v->magnetfactor, 0);
    EXPECT_EQ(pr_global_struct->SetChangeParms, 0);

    // Blocks without room for the system globals or the standard fields are refused.
    im.globals.assign(91, 0);
    EXPECT_EQ(ErrorOf([&] { LoadImage(progbuild::Serialize(im)); }), "Fatal: PR_LoadProgs: 91 globals, at least 92 needed");
    // Back to a valid number of globals, so that the next refusal can only be about the entity
    // fields.
    im.globals.assign(92, 0);
    im.entity_fields = 104;
    EXPECT_EQ(ErrorOf([&] { LoadImage(progbuild::Serialize(im)); }),
              "Fatal: PR_LoadProgs: entity fields 104, at least 105 needed");
}

// The file named by mod_progs is tried first and progs.dat is the fallback. With missing.dat the
// fallback is progs.dat even though game.dat exists, and when nothing is found the fatal error
// names progs.dat.
TEST_F(ProgsLoad, FindsTheProgramFile)
{
    GameTree tree;
    std::string e0 = ErrorOf([&] { TestEngine_FileSystem(tree.base()); });
    ASSERT_EQ(e0, "");
    // Moves the fixture's mark above what starting the file system put on the hunk, so that
    // TearDown frees only what comes later.
    hunk_mark_ = Hunk_GetLowMark();
    std::vector<uint8_t> game = progbuild::MinimalProgram();
    std::vector<uint8_t> progs_dat = progbuild::MinimalProgram(Layout::Compatible);
    std::vector<uint8_t> big = game;
    // Zero bytes after the program change its checksum and size but not its contents. 40,000 /
    // 1024 is a little over 39, hence the 39K expected below.
    big.resize(40000, 0);
    std::vector<uint8_t> other = progbuild::Assemble(".func another\n.end\n");
    struct Case {
        bool game, progs, big;
        const char* mod_progs;
        const std::vector<uint8_t>* expect;  // null: fatal
        const char* print;
    } cases[] = {
        {true, true, false, nullptr, &game, nullptr},
        {false, true, false, nullptr, &progs_dat, "game.dat not found, searching progs.dat\n"},
        {true, true, false, "other.dat", &other, nullptr},
        {true, true, false, "missing.dat", &progs_dat, "missing.dat not found, searching progs.dat\n"},
        {true, false, true, nullptr, &big, "Programs occupy 39K.\n"},
        {false, false, false, nullptr, nullptr, nullptr},
    };
    DeveloperScope developer_on;
    for (const Case& c : cases) {
        tree.write("kv1/other.dat", other);
        if (c.game) tree.write("kv1/game.dat", c.big ? big : game);
        else std::remove((tree.game() + "/game.dat").c_str());
        if (c.progs) tree.write("kv1/progs.dat", progs_dat);
        else std::remove((tree.game() + "/progs.dat").c_str());
        // Started again for each case, after the files on disk have changed.
        ASSERT_EQ(ErrorOf([&] { TestEngine_FileSystem(tree.base()); }), "");
        hunk_mark_ = Hunk_GetLowMark();
        ASSERT_EQ(ErrorOf([&] { Cvar_FindOrCreate("mod_progs", "game.dat", 0); }), "");
        Cvar* mod_progs = Cvar_FindOrCreate("mod_progs", c.mod_progs ? c.mod_progs : "game.dat", 0);
        ASSERT_NE(mod_progs, nullptr);
        // The variable may exist from an earlier case with another value, so it is also set and
        // not only created.
        Cvar_Set("mod_progs", c.mod_progs ? c.mod_progs : "game.dat");
        ConsoleCapture capture;
        std::string error = ErrorOf([] { PR_LoadProgs(); });
        if (!c.expect) {
            EXPECT_EQ(error, "Fatal: PR_LoadProgs: couldn't load progs.dat");
            continue;
        }
        EXPECT_EQ(error, "");
        // The checksum covers the whole file, so it tells which file was read; big and game hold
        // the same program and differ only in their padding.
        EXPECT_EQ(pr_crc, ReferenceCrc(*c.expect));
        if (c.print) {
            EXPECT_TRUE(capture.contains(c.print)) << capture.text();
        }
    }
    // The variable outlives this test, so the default name is put back.
    Cvar_Set("mod_progs", "game.dat");
}

TEST_F(ProgsLoad, InitRegistersCommandsAndVariables)
{
    // Commands and variables stay registered for the life of the process, so a repeated run of
    // this test must not register them again.
    static bool registered = false;
    if (!registered) PR_InitGameProgram();
    registered = true;
    for (const char* command : {"edict", "edicts", "edictcount", "profile"}) EXPECT_TRUE(Cmd_IsCommand(command)) << command;
    struct Case {
        const char* name;
        int archive;
    } cases[] = {{"nomonsters", 0}, {"gamecfg", 0},     {"scratch1", 0}, {"scratch2", 0}, {"scratch3", 0}, {"scratch4", 0},
                 {"savedgamecfg", 1}, {"saved1", 1}, {"saved2", 1},   {"saved3", 1},   {"saved4", 1}};
    for (const Case& c : cases) {
        Cvar* v = Cvar_Lookup(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->string, "0");
        EXPECT_EQ(v->archive, c.archive) << c.name;
    }
    // The layout flag read elsewhere as old_progsdat.value is not registered, so it cannot be
    // looked up by name.
    EXPECT_EQ(Cvar_Lookup("old_progsdat"), nullptr);
}

// ---- Values

TEST_F(VmValues, ProgramStringsAndTheAreaEnd)
{
    std::vector<uint8_t> file = progbuild::MinimalProgram();
    progbuild::Image im = progbuild::Parse(file);
    // Move the string area to the end of the file with a last string that has no zero byte.
    int32_t old_size = static_cast<int32_t>(im.strings.size());
    int32_t ofs = static_cast<int32_t>(file.size());
    file.insert(file.end(), im.strings.begin(), im.strings.end());
    file.insert(file.end(), {'x', 'y', 'z'});
    int32_t size = old_size + 3;
    // Points the header at the copy: bytes 40 to 43 hold the offset of the string area and bytes
    // 44 to 47 its size, low byte first. The old area stays in the file unused, so no other table
    // moves.
    for (int i = 0; i < 4; i++) {
        file[40 + i] = static_cast<uint8_t>(ofs >> (8 * i));
        file[44 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    LoadImage(file);
    EXPECT_STREQ(PR_GetString(0), "");
    // The file ends right after the z, so the terminator has to come from the engine. The value
    // equal to the size still reads as an empty string; one more is an error.
    EXPECT_STREQ(PR_GetString(old_size), "xyz");
    EXPECT_STREQ(PR_GetString(old_size + 2), "z");
    EXPECT_STREQ(PR_GetString(size), "");
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([&] { PR_GetString(size + 1); }), "Host_Error: Program error");
    EXPECT_TRUE(capture.contains("bad string\n"));
    // PR_PeekString gives an empty string where PR_GetString would stop the program.
    EXPECT_STREQ(PR_PeekString(size + 1), "");
    EXPECT_STREQ(PR_PeekString(-1), "");
}

TEST_F(VmValues, FreedStringValuesAreTakenAgainOnlyWhereNoTextIs)
{
    // Regions that are never read: only their values are handed out here.
    static char text[4] = "t";
    const int64_t limit = 0x40000000;  // where the engine's permanent buffers begin
    Load(".func worldspawn\n.end\n");
    PR_RegisterRegion(text, 0x20000001, false);  // past half the span: the next program starts low
    Load(".func worldspawn\n.end\n");
    const int64_t first = PR_RegisterRegion(text, 1, false);
    // One value stays unused after each region, so a region of size 1 is followed by first + 2.
    // This one ends at limit - 101, and with the gap the next begins at limit - 100.
    EXPECT_EQ(PR_RegisterRegion(text, static_cast<size_t>(limit - 103 - first), false), first + 2);
    const string_t given_back = PR_RegisterRegion(text, 10, false);
    EXPECT_EQ(given_back, limit - 100);
    PR_UnregisterRegion(given_back);
    // No room left at the top: the freed values are taken, and texts made after keep off them.
    const string_t reused = PR_RegisterRegion(text, 95, false);
    // Without the freed values the next free one would be limit - 89, and 95 more would pass the
    // limit. Taken from limit - 100, the region ends at limit - 5, and the two-byte one after it
    // still fits. Then there is no room for ten.
    EXPECT_EQ(reused, limit - 100);
    EXPECT_GT(PR_RegisterRegion(text, 2, false), reused + 95);
    EXPECT_EQ(ErrorOf([] { PR_RegisterRegion(text, 10, false); }), "Host_Error: PR_RegisterRegion: string space full");
    Load(".func worldspawn\n.end\n");
}

TEST_F(VmValues, EngineStringsRoundTripAndDieWithTheProgram)
{
    static char temp[128];
    // Registered once per process, because the region is permanent: its value must hold through
    // both loads below. Values inside a region follow its addresses, so temp + 4 is temp_value +
    // 4.
    static string_t temp_value = PR_RegisterRegion(temp, sizeof(temp), true);
    Load(".func worldspawn\n.end\n");
    std::strcpy(temp, "temporary text");
    EXPECT_EQ(PR_GetString(temp_value), temp);
    EXPECT_EQ(PR_GetString(temp_value + 4), temp + 4);
    EXPECT_EQ(PR_SetEngineString(temp + 3), temp_value + 3);

    string_t zone = PR_NewZoneString("zone text");
    string_t hunk = ED_NewString("hunk text");
    string_t escaped = ED_CopyEscapedString("a\\tb\\nc\\");
    EXPECT_GT(zone, pr_strings_size);
    EXPECT_STREQ(PR_GetString(zone), "zone text");
    EXPECT_STREQ(PR_GetString(hunk), "hunk text");
    // \n becomes a line feed, \t becomes a single backslash with the t consumed, and a backslash
    // at the very end is kept.
    EXPECT_STREQ(PR_GetString(escaped), "a\\b\nc\\");
    EXPECT_EQ(PR_SetEngineString(PR_GetString(hunk) + 5), hunk + 5);
    const char* engine_text = "engine text";
    string_t engine = PR_SetEngineString(engine_text);
    EXPECT_EQ(PR_GetString(engine), engine_text);
    // Passing the same pointer again finds the existing region and does not use up new values.
    EXPECT_EQ(PR_SetEngineString(engine_text), engine);
    // One past a region's end belongs to nobody.
    EXPECT_STREQ(PR_PeekString(hunk + 10), "");

    PR_FreeZoneString(zone);
    EXPECT_EQ(ErrorOf([&] { ConsoleCapture quiet; PR_GetString(zone); }), "Host_Error: Program error");
    string_t zone2 = PR_NewZoneString("second");

    // Loading a new program ends the zone, hunk and engine strings of the old one. Their values
    // must be refused and not handed out again at once, or an old value would silently read a new
    // text. Only the permanent region remains.
    Load(".func worldspawn\n.end\n");
    for (string_t old : {hunk, escaped, engine, zone2}) {
        ConsoleCapture capture;
        EXPECT_EQ(ErrorOf([&] { PR_GetString(old); }), "Host_Error: Program error") << old;
        EXPECT_TRUE(capture.contains("bad string"));
    }
    EXPECT_EQ(PR_GetString(temp_value), temp);
}

// An entity value is a byte offset, a multiple of the stride: entity 3 is 3 * 448 = 1344.
TEST_F(VmValues, EntityReferences)
{
    Load(".func worldspawn\n.end\n");
    const int stride = pr_edict_stride;
    EXPECT_EQ(stride, 448);
    server_level.num_edicts = 5;
    EXPECT_EQ(PROG_TO_EDICT(3 * stride), EDICT_NUM(3));
    EXPECT_EQ(EDICT_TO_PROG(EDICT_NUM(3)), 3 * stride);
    ProgsWord word;
    word.i = 3 * stride;
    EXPECT_STREQ(PR_ReadableValueText(ev_entity, &word), "entity 3");
    // One value inside a block, one negative, one just past the last of 2048 edicts, and the
    // smallest int. Running code stops on them, while the printing function shows a question mark
    // and raises no error.
    for (int32_t bad : {stride + 4, -stride, 2048 * stride, INT_MIN}) {
        ConsoleCapture capture;
        EXPECT_EQ(ErrorOf([&] { PROG_TO_EDICT(bad); }), "Host_Error: Program error") << bad;
        EXPECT_TRUE(capture.contains("bad entity reference " + std::to_string(bad) + "\n"));
        word.i = bad;
        EXPECT_STREQ(PR_ReadableValueText(ev_entity, &word), "entity ?");
    }
    EXPECT_EQ(ErrorOf([] { EDICT_NUM(2048); }), "Host_Error: EDICT_NUM: bad number 2048");
    // Edict 7 exists in the array, so EDICT_NUM accepts it, but only 5 are in use and
    // NUM_FOR_EDICT refuses it.
    EXPECT_EQ(ErrorOf([] { NUM_FOR_EDICT(EDICT_NUM(7)); }), "Fatal: NUM_FOR_EDICT: bad pointer");
}

// Each function reaches one check of the interpreter with a value that the loader cannot judge.
// The failing statement must be printed along with the cause; the LOAD opcodes appear there as
// INDIRECT.
TEST_F(VmValues, RunTimeChecksStopTheProgram)
{
    Load(R"(
.global float r
.global float ptr
.global entity who
.func load_entity
    LOAD_F who, health, r
.end
.func load_field
    LOAD_F self, $1000000, r
.end
.func poke
    STOREP_F #7, ptr
.end
.func poke_vector
    STOREP_V '1 2 3', ptr
.end
.func compare
    EQ_S $123456789, "", r
.end
.func address
    ADDRESS self, $112, r
.end
)");
    server_level.num_edicts = 3;
    const int stride = pr_edict_stride;
    pr_global_struct->self = stride;
    SetI("who", stride + 4);
    struct Case {
        const char* function;
        // Copied into the global ptr before each run; it matters only to the two poke functions.
        int32_t ptr;
        const char* statement;
        const char* message;
    } cases[] = {
        {"load_entity", 0, "INDIRECT  ", "bad entity reference 452"},
        {"load_field", 0, "INDIRECT  ", "bad field offset 1000000"},
        {"poke", 2048 * stride, "STOREP_F  ", "bad pointer"},
        {"poke", stride + 2, "STOREP_F  ", "bad pointer"},
        {"poke", -4, "STOREP_F  ", "bad pointer"},
        {"poke_vector", 2 * stride - 8, "STOREP_V  ", "bad pointer"},
        {"compare", 0, "EQ_S      ", "bad string"},
        {"address", 0, "ADDRESS   ", "bad field offset 112"},
    };
    for (const Case& c : cases) {
        SetI("ptr", c.ptr);
        ConsoleCapture capture;
        EXPECT_EQ(ErrorOf([&] { Run(c.function); }), "Host_Error: Program error") << c.function;
        EXPECT_TRUE(capture.contains(c.statement)) << c.function << capture.text();
        EXPECT_TRUE(capture.contains(c.message)) << c.function << capture.text();
    }
    // A pointer into another edict's field block is a pointer like any other.
    SetI("ptr", 2 * stride + 4 * 48);
    Run("poke");
    EXPECT_EQ(EDICT_NUM(2)->v->health, 7);
    // The last place where a vector fits in edict 1: words 109, 110 and 111 of 112. Starting 8
    // bytes before the end, as in the table above, the third component would fall into edict 2.
    SetI("ptr", 2 * stride - 12);
    Run("poke_vector");
    EXPECT_EQ(reinterpret_cast<ProgsWord*>(EDICT_NUM(1)->v)[111].f, 3);
}

// Converting NaN or an out-of-range float to int is undefined in C++, so the limits have to be
// handled before the cast. 2147483520 is the largest float below 2^31 and must come through
// exactly.
TEST_F(VmValues, FloatToIntSaturates)
{
    struct Case {
        float in;
        int out;
    } cases[] = {{NAN, 0},         {1e10f, INT_MAX},   {-1e10f, INT_MIN},       {7.9f, 7},          {-7.9f, -7},
                 {2147483520.0f, 2147483520}, {-2147483648.0f, INT_MIN}, {INFINITY, INT_MAX}, {-INFINITY, INT_MIN}};
    for (const Case& c : cases) EXPECT_EQ(PR_FloatToInt(c.in), c.out) << c.in;
    EXPECT_EQ(PR_CompareStrings("b", "a"), 1);
    // Only the sign of the difference is returned: -1 here, not -2.
    EXPECT_EQ(PR_CompareStrings("a", "c"), -1);
}

TEST_F(ProgsLoad, AJumpOrOperandOutsideItsFunctionIsRefusedNamingBoth)
{
    const std::string source = ".global float i\n.func first\n@top:\n    ADD_F i, #1, i\n    IF i, @top\n.end\n"
                               ".func second\n    ADD_F i, #1, i\n.end\n";
    const progbuild::Image good = progbuild::Parse(progbuild::Assemble(source));
    const int first = good.functions[1].first_statement;   // ADD_F, IF, DONE
    const int second = good.functions[2].first_statement;  // ADD_F, DONE
    // The cases rely on the two functions lying next to each other: an offset of 2 from the IF at
    // first + 1 lands on first + 3, the start of second.
    ASSERT_EQ(second, first + 3);
    struct Case {
        int statement;
        // A pointer to member, so that one table can change operand a, b or c.
        int16_t ProgsStatement::*operand;
        int16_t value;
        // Empty for the cases that are turned into a GOTO; their operand and value are not used.
        std::string message;
    } cases[] = {
        // Into the next function, and back into the one before.
        {first + 1, &ProgsStatement::b, 2, "function first statement " + std::to_string(first + 1) + " operand b"},
        {second, &ProgsStatement::a, 0, ""},
        {second + 1, &ProgsStatement::a, 0, ""},
        {first + 1, &ProgsStatement::b, -2, "function first statement " + std::to_string(first + 1) + " operand b"},
        {second, &ProgsStatement::c, 32767, "function second statement " + std::to_string(second) + " operand c"},
    };
    for (const Case& c : cases) {
        progbuild::Image bad = good;
        ProgsStatement& s = bad.statements[c.statement];
        if (c.message.empty()) {
            // A GOTO at the second function's start or end that leaves it backwards.
            s.op = OP_GOTO;
            // Jump operands are relative to the statement itself. From second this is -3 and from
            // second + 1 it is -4; both land on the start of first, a real statement but in
            // another function.
            s.a = static_cast<int16_t>(first - c.statement);
            const std::string expected =
                "function second statement " + std::to_string(c.statement) + " operand a out of range";
            const std::vector<uint8_t> file = progbuild::Serialize(bad);
            ConsoleCapture quiet;
            EXPECT_EQ(ErrorOf([&] { PR_LoadProgsImage(file.data(), static_cast<int>(file.size())); }),
                      "Fatal: PR_LoadProgs: " + expected);
            continue;
        }
        s.*c.operand = c.value;
        const std::vector<uint8_t> file = progbuild::Serialize(bad);
        ConsoleCapture quiet;
        EXPECT_EQ(ErrorOf([&] { PR_LoadProgsImage(file.data(), static_cast<int>(file.size())); }),
                  "Fatal: PR_LoadProgs: " + c.message + " out of range");
    }
    // A jump to its own function's first statement, and the good program, load.
    LoadImage(progbuild::Serialize(good));
    EXPECT_NE(ED_LookupFunction("second"), nullptr);
}

// The engine's quick tests are compared with plain arithmetic definitions. The block size decides
// how an offset splits into edict and field, so the image is rebuilt for each size and the values
// gather around multiples of its stride.
TEST_F(VmValues, ReferencesAndPointersAgreeWithTheirDefinitionForEveryBlockSize)
{
    // Even, odd and power-of-two block sizes; values around every block edge and the extremes.
    for (int32_t fields : {112, 113, 128, 200, 1021, 8192}) {
        progbuild::Image im = progbuild::Parse(progbuild::Assemble(".func worldspawn\n.end\n"));
        im.entity_fields = fields;
        LoadImage(progbuild::Serialize(im));
        ASSERT_EQ(pr_entity_fields, fields);
        // 64 bits, because the largest products leave the int range: 2^20 blocks of 1021 words are
        // over 4 billion bytes. Such values are skipped below before the narrowing cast.
        const int64_t stride = 4 * static_cast<int64_t>(fields);
        std::vector<int64_t> values = {INT32_MIN, INT32_MIN + 1, -4, -1, INT32_MAX, INT32_MAX - 3};
        for (int64_t n : {0, 1, 2, 7, 1000, 2046, 2047, 2048, 2049, 1 << 20})
            for (int64_t d = -9; d <= 9; d++) values.push_back(n * stride + d);
        for (int64_t value : values) {
            if (value < INT32_MIN || value > INT32_MAX) continue;
            const int32_t v = static_cast<int32_t>(value);
            const bool reference = v >= 0 && v < 2048 * stride && v % stride == 0;
            EXPECT_EQ(PR_IsEntityReference(v), reference) << fields << " " << v;
            // PR_EdictNumber is asked only about valid references.
            if (reference) {
                EXPECT_EQ(PR_EdictNumber(v), v / stride) << fields << " " << v;
            }
            for (int width : {1, 3}) {
                // The whole access must stay within one edict's block. With 112 fields, offset 440
                // is word 110: a single word fits, but a vector would need words up to 112 and is
                // refused.
                const bool pointer = v >= 0 && v % 4 == 0 && v / stride < 2048 && (v / 4) % fields + width <= fields;
                ProgsWord* target = PR_FastPointerTarget(v, width);
                EXPECT_EQ(target != nullptr, pointer) << fields << " " << v << " " << width;
                if (pointer) {
                    EXPECT_EQ(target, pr_edict_fields + v / 4) << fields << " " << v;
                }
                // Both sides of each edge: at fields - 3 a vector just fits, at fields - 1 only a
                // single word does, and at fields nothing does.
                for (int32_t field : {-1, 0, 5, fields - 3, fields - 1, fields}) {
                    const bool in = reference && field >= 0 && field + width <= fields;
                    ProgsWord* word = PR_FastEntityField(v, field, width);
                    EXPECT_EQ(word != nullptr, in) << fields << " " << v << " " << field;
                    if (in) {
                        EXPECT_EQ(word, pr_edict_fields + v / 4 + field);
                    }
                }
            }
        }
    }
}
