// The game-program builder, text assembler and dumper.
#include "tools/lib/progs_asm.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace progbuild;

namespace {

// Takes a path relative to the source tree. A file that can't be opened gives an empty string, not
// an error.
std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(MARVOLEN_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the first definition of that name, or null. Names are offsets into the image's string
// block, so the offset is checked against its size before it is read. The pointer refers into the
// table passed in and must not outlive it.
const ProgsDefinition* FindDef(const Image& im, const std::vector<ProgsDefinition>& table, const std::string& name)
{
    for (const ProgsDefinition& d : table) {
        if (d.s_name >= 0 && d.s_name < static_cast<int>(im.strings.size()) && name == im.strings.data() + d.s_name)
            return &d;
    }
    return nullptr;
}

// Skips functions whose name offset is 0, such as the dummy at index 0. The result points into
// im.functions, and tests subtract the start of that vector to get the function's index.
const ProgsFunction* FindFunction(const Image& im, const std::string& name)
{
    for (const ProgsFunction& f : im.functions) {
        if (name == im.strings.data() + f.s_name && f.s_name) return &f;
    }
    return nullptr;
}

// Gives the error text, or an empty string if the source assembles. The name t.qasm passed here is
// the one the expected messages begin with.
std::string AssembleError(const std::string& source)
{
    try {
        Assemble(source, "t.qasm");
    } catch (const Error& e) {
        return e.text;
    }
    return "";
}

}  // namespace

TEST(ProgsAsm, HeaderAndDummiesOfBothLayouts)
{
    const std::string source = ReadSource("tests/progs/min.qasm");
    Image im = Parse(Assemble(source, "min.qasm"));
    EXPECT_EQ(im.version, kBuilderVersion);
    // The checksum tells the layouts apart: 65093 for the one min.qasm gets by default, 5927 for
    // the compatible one below.
    EXPECT_EQ(im.crc, 65093);
    EXPECT_GE(im.globals.size(), 92u);
    EXPECT_GE(im.entity_fields, 112);
    // Offset 0 must read as the empty string, since the dummy records use it as their name.
    EXPECT_EQ(im.strings[0], '\0');
    EXPECT_EQ(im.statements[0].op, OP_DONE);
    ProgsFunction zero{};
    // Compares the whole record, so function 0 must be zero in each of its fields.
    EXPECT_EQ(std::memcmp(&im.functions[0], &zero, sizeof zero), 0);
    EXPECT_EQ(im.globaldefs[0].type, 0);
    EXPECT_EQ(im.globaldefs[0].s_name, 0);
    EXPECT_EQ(im.fielddefs[0].type, 0);
    EXPECT_EQ(im.fielddefs[0].s_name, 0);
    ASSERT_NE(FindDef(im, im.fielddefs, "autovanish"), nullptr);
    EXPECT_EQ(FindDef(im, im.fielddefs, "alpha")->ofs, 112);

    // The command line's layout wins over the source's.
    Image compatible = Parse(Assemble(source, "min.qasm", Layout::Compatible));
    EXPECT_EQ(compatible.crc, 5927);
    EXPECT_EQ(FindDef(compatible, compatible.fielddefs, "autovanish"), nullptr);
    EXPECT_EQ(FindDef(compatible, compatible.fielddefs, "alpha")->ofs, 112);
}

TEST(ProgsAsm, SystemGlobalsAndFieldsAreDeclared)
{
    // The source declares nothing but one function, so the definitions found below have to come
    // from the assembler itself.
    Image im = Parse(Assemble(".func worldspawn\n.end\n"));
    for (const ProgsSystemDef& g : pr_system_globals) {
        const ProgsDefinition* d = FindDef(im, im.globaldefs, g.name);
        ASSERT_NE(d, nullptr) << g.name;
        EXPECT_EQ(d->ofs, g.ofs) << g.name;
        // A global's type may carry the save flag, so it is masked off before comparing. Fields
        // are compared unmasked because they must not have it.
        EXPECT_EQ(d->type & ~DEF_SAVEGLOBAL, g.type) << g.name;
    }
    for (const ProgsSystemDef& f : pr_system_fields) {
        const ProgsDefinition* d = FindDef(im, im.fielddefs, f.name);
        ASSERT_NE(d, nullptr) << f.name;
        EXPECT_EQ(d->ofs, f.ofs) << f.name;
        EXPECT_EQ(d->type, f.type) << f.name;
        EXPECT_EQ(d->type & DEF_SAVEGLOBAL, 0);
    }
    // The space before and the newline after each name keep a longer one from matching: oldorigin
    // would not pass for origin.
    std::string dump = Dump(Serialize(im));
    for (const char* name : {"classname", "origin", "targetname", "self", "StartFrame", "PlayerPreThink",
                             "PlayerPostThink", "ClientKill", "ClientConnect", "PutClientInServer", "ClientDisconnect",
                             "SetNewParms", "SetChangeParms"})
        EXPECT_NE(dump.find(std::string(" ") + name + "\n"), std::string::npos) << name;
}

TEST(ProgsAsm, DumpReassemblesToTheSameFile)
{
    const std::string source = ReadSource("tests/progs/min.qasm");
    std::vector<uint8_t> first = Assemble(source, "min.qasm");
    // Two runs over the same source must agree byte for byte, or the comparisons below would mean
    // little.
    EXPECT_EQ(first, Assemble(source, "min.qasm"));
    std::string dump = Dump(first);
    std::vector<uint8_t> again = Assemble(dump, "dump");
    // The dump has to carry everything the file holds, including order and offsets, for the bytes
    // to come back equal. Dumping again then has to give the same text.
    EXPECT_EQ(again, first);
    EXPECT_EQ(Dump(again), dump);
    EXPECT_NE(dump.find("; num_globals "), std::string::npos);
    // The field alpha sits at offset 112 and takes one slot, which makes 113.
    EXPECT_NE(dump.find("; entity_fields 113"), std::string::npos);
    EXPECT_NE(dump.find(" IF %"), std::string::npos);
    EXPECT_NE(dump.find(", branch -3, %0  ; tmp -> "), std::string::npos) << dump;
}

TEST(ProgsAsm, JumpsGetTheirSignedDistance)
{
    Image im = Parse(Assemble(R"(
.global float x
.func loop
@top:
    ADD_F x, #1, x
    SUB_F x, #2, x
    IF x, @top
    IFNOT x, @out
    GOTO @top
@out:
.end
)"));
    const ProgsFunction* f = FindFunction(im, "loop");
    ASSERT_NE(f, nullptr);
    // Indices into s count from the function's first statement, so they match the order of the
    // instructions in the source above.
    const ProgsStatement* s = &im.statements[f->first_statement];
    EXPECT_EQ(s[2].op, OP_IF);
    // Distances count from the jump itself: IF is statement 2 and @top is statement 0, hence -2.
    // IFNOT at 3 reaches @out at 5 with 2.
    EXPECT_EQ(s[2].b, -2);
    EXPECT_EQ(s[3].b, 2);
    // GOTO has no condition to test, so its distance is in the first operand and not the second.
    // It goes from statement 4 back to 0.
    EXPECT_EQ(s[4].a, -4);
    EXPECT_EQ(s[5].op, OP_DONE);  // the label at the end gets a DONE to land on

    std::string dump = Dump(Serialize(im));
    EXPECT_NE(dump.find("GOTO branch -4"), std::string::npos);
    std::vector<uint8_t> three = Assemble(".global float x\n.func f\n@l:\nADD_F x, x, x\nADD_F x, x, x\nADD_F x, x, x\nIF x, @l\n.end\n");
    EXPECT_NE(Dump(three).find("branch -3"), std::string::npos);
}

TEST(ProgsAsm, ErrorsNameTheSourceLine)
{
    // Each message is looked for as a part of the error text. Lines count from 1 and blank ones
    // are included, as the second case shows.
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {".func f\n  GOTO @nowhere\n.end\n", "t.qasm:2: undefined label @nowhere"},
        {".func f\n\n  ADD_F a, #1, b\n.end\n", "t.qasm:3: 'a' is not a declared global"},
        {".global float x\n.func f\n  ADD_F x, x\n.end\n", "t.qasm:3: ADD_F takes 3 operands"},
        {".func f\n  FROB\n.end\n", "t.qasm:2: unknown instruction 'FROB'"},
        {".global float x\n.func f\n  ADD_V x, x, x\n.end\n", "t.qasm:3: operand 1 of ADD_V must be a vector"},
        {".func f\n  CALL0 nothing\n.end\n", "t.qasm:2: function 'nothing' is never defined"},
        {".func f\n", "function 'f' has no .end"},
        {".global float x\n.layout compatible\n", "t.qasm:2: .layout must come before any declaration"},
        {".builtin b 120\n", "t.qasm:1: builtin number out of range"},
    };
    // A source that assembles by mistake gives an empty string, which contains none of the
    // messages, so it fails here too.
    for (const Case& c : cases) EXPECT_NE(AssembleError(c.source).find(c.message), std::string::npos) << c.source;
}

TEST(ProgsAsm, FunctionsGetTheirLocalBlockAndCallsStoreArguments)
{
    Image im = Parse(Assemble(R"(
.func take (float a, vector v, entity e) : float
    .local float t
    RETURN t
.end
.func caller
    .local vector dir
    CALL take, #1, dir, self
.end
)"));
    const ProgsFunction* f = FindFunction(im, "take");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->numparms, 3);
    EXPECT_EQ(f->parm_size[0], 1);
    EXPECT_EQ(f->parm_size[1], 3);
    EXPECT_EQ(f->parm_size[2], 1);
    // Parameters and locals share one block: 1 for the float, 3 for the vector, 1 for the entity
    // and 1 for the local t.
    EXPECT_EQ(f->locals, 1 + 3 + 1 + 1);
    EXPECT_EQ(FindDef(im, im.globaldefs, "a")->ofs, f->parm_start);
    EXPECT_EQ(FindDef(im, im.globaldefs, "v")->ofs, f->parm_start + 1);
    // The entity comes after the float and the three slots of the vector, so 1 + 3 = 4.
    EXPECT_EQ(FindDef(im, im.globaldefs, "e")->ofs, f->parm_start + 4);

    const ProgsFunction* c = FindFunction(im, "caller");
    const ProgsStatement* s = &im.statements[c->first_statement];
    EXPECT_EQ(s[0].op, OP_STORE_F);
    // Argument slots are three globals apart whatever the type, so that each can hold a vector: 4,
    // 7 and 10.
    EXPECT_EQ(s[0].b, 4);
    EXPECT_EQ(s[1].op, OP_STORE_V);
    EXPECT_EQ(s[1].b, 7);
    EXPECT_EQ(s[2].op, OP_STORE_ENT);
    EXPECT_EQ(s[2].a, 28);
    EXPECT_EQ(s[2].b, 10);
    // The call instruction is picked by the number of arguments, three here.
    EXPECT_EQ(s[3].op, OP_CALL3);
    // The call's operand names a global, and that global holds the function's index.
    EXPECT_EQ(im.globals[s[3].a], static_cast<uint32_t>(f - im.functions.data()));
}

TEST(ProgsAsm, EntryFunctionsFillTheirGlobals)
{
    Image im = Parse(Assemble(".func StartFrame\n.end\n.func other_start\n.end\n.entry ClientConnect other_start\n"));
    // StartFrame is linked through its name alone, while ClientConnect needs the .entry line
    // because its function is called something else.
    EXPECT_EQ(im.globals[83], static_cast<uint32_t>(FindFunction(im, "StartFrame") - im.functions.data()));
    EXPECT_EQ(im.globals[87], static_cast<uint32_t>(FindFunction(im, "other_start") - im.functions.data()));
    const ProgsFunction* b = nullptr;
    Image builtins = Parse(Assemble(".builtin makevectors 1\n"));
    b = FindFunction(builtins, "makevectors");
    ASSERT_NE(b, nullptr);
    // A builtin has no statements, so its number is stored negated: 1 becomes -1.
    EXPECT_EQ(b->first_statement, -1);
}

TEST(ProgsAsm, CommandLineTools)
{
    TempDir dir;
    // Neither x nor @loop exists, so the check below looks only at the file and line and not at
    // which of them is reported.
    dir.write("bad.qasm", ".func f\n  IF x, @loop\n.end\n");
    RunResult bad = RunProgram(ToolsDirectory() + "/progasm", {dir.path() + "/bad.qasm", "-o", dir.path() + "/x.dat"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.qasm:2:"), std::string::npos) << bad.err;

    const std::string min = std::string(MARVOLEN_SOURCE_DIR) + "/tests/progs/min.qasm";
    RunResult ok = RunProgram(ToolsDirectory() + "/progasm", {min, "-o", dir.path() + "/game.dat", "--layout", "compatible"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    RunResult dump = RunProgram(ToolsDirectory() + "/progdump", {dir.path() + "/game.dat"});
    EXPECT_EQ(dump.status, 0);
    // This checksum belongs to the compatible layout, so it shows that the --layout option reached
    // the assembler.
    EXPECT_NE(dump.out.find("; crc 5927\n"), std::string::npos);
    EXPECT_NE(dump.out.find(".statement 0 DONE %0, %0, %0"), std::string::npos);
}

TEST(ProgsAsm, ThousandLineSourceIsQuick)
{
    std::string source = ".global float x\n.func big\n";
    // Each line uses a different number, so the constants grow along with the statements.
    for (int i = 0; i < 1000; i++) source += "    ADD_F x, #" + std::to_string(i) + ", x\n";
    source += ".end\n";
    // A steady clock isn't moved by changes to the system time. Only Assemble is timed, and
    // parsing happens afterwards.
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> file = Assemble(source);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    // The dummy statement 0, the thousand additions and the DONE that closes the function.
    EXPECT_EQ(Parse(file).statements.size(), 1u + 1000u + 1u);
}

TEST(ProgsAsm, FaultVariantsDifferFromTheOriginal)
{
    std::vector<uint8_t> good = MinimalProgram();
    // Each fault has to change the bytes, or a test that relies on it would be running the good
    // program.
    for (Fault fault : kAllFaults) EXPECT_NE(Corrupt(good, fault), good) << FaultName(fault);
    EXPECT_EQ(Corrupt(good, Fault::Truncated59).size(), 59u);
}
