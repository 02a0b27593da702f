// The interpreter: every opcode, calls, limits, the error path and its diagnostics.
#include "tests/server/progs_harness.h"

#include "host/host.h"
#include "server/server.h"
#include "tests/support/support.h"

#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Floats are compared as bit patterns, because == treats 0 and -0 as equal and a NaN as unequal to
// itself.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

struct OpCase {
    const char* line;  // one instruction writing r (or vr)
    float expect;
};

// Each case becomes a function that runs one instruction into r.
const OpCase kFloatCases[] = {
    {"MUL_F #3, #-2, r", -6},
    {"MUL_V '1 2 3', '4 5 6', r", 32},
    {"DIV_F #1, #4, r", 0.25f},
    {"DIV_F #1, #0, r", INFINITY},
    {"ADD_F #2, #3, r", 5},
    {"SUB_F #2, #3, r", -1},
    {"EQ_F #2, #2, r", 1},
    {"EQ_F #nan, #nan, r", 0},
    {"EQ_V '1 2 3', '1 2 3', r", 1},
    {"EQ_V '1 2 3', '1 2 4', r", 0},
    {"EQ_S \"abc\", \"abc\", r", 1},
    {"EQ_S $0, \"\", r", 1},
    {"EQ_E $448, $448, r", 1},
    {"EQ_FNC $1, $2, r", 0},
    {"NE_F #nan, #nan, r", 1},
    {"NE_F #1, #1, r", 0},
    {"NE_V '1 2 3', '1 2 4', r", 1},
    {"NE_S \"b\", \"a\", r", 1},
    {"NE_S \"a\", \"b\", r", -1},
    {"NE_S \"a\", \"zzz\", r", -1},
    {"NE_S \"same\", \"same\", r", 0},
    {"NE_E $0, $448, r", 1},
    {"NE_FNC $3, $3, r", 0},
    {"LE #1, #1, r", 1},
    {"GE #0, #1, r", 0},
    {"LT #nan, #1, r", 0},
    {"GT #2, #1, r", 1},
    {"GE #nan, #nan, r", 0},
    {"NOT_F #-0, r", 1},
    {"NOT_F #nan, r", 0},
    {"NOT_V '0 0 0', r", 1},
    {"NOT_V '0 0 1', r", 0},
    {"NOT_S $0, r", 1},
    {"NOT_S \"\", r", 1},
    {"NOT_S \"x\", r", 0},
    {"NOT_ENT $0, r", 1},
    {"NOT_FNC $5, r", 0},
    {"AND #1, #nan, r", 1},
    {"AND #1, #0, r", 0},
    {"OR #0, #-0, r", 0},
    {"OR #0, #2, r", 1},
    {"BITAND #7.9, #3.2, r", 3},
    {"BITOR #4.5, #1.9, r", 5},
    {"BITAND #nan, #-1, r", 0},
    {"BITOR #1e30, #0, r", 2147483647.0f},
};

struct VecCase {
    const char* line;
    float x, y, z;
};

const VecCase kVectorCases[] = {
    {"MUL_FV #2, '1 2 3', vr", 2, 4, 6},
    {"MUL_VF '1 2 3', #-1, vr", -1, -2, -3},
    {"ADD_V '1 2 3', '10 20 30', vr", 11, 22, 33},
    {"SUB_V '1 2 3', '10 20 30', vr", -9, -18, -27},
    {"STORE_V '7 8 9', vr", 7, 8, 9},
};

// Function names carry the table index: f0, f1 and on for scalar cases, v0, v1 and on for vector
// cases. The test counts through the same tables in the same order, so a row can be added or moved
// without touching either loop.
std::string OpProgram()
{
    std::string source = ".global float r\n.global vector vr\n";
    int n = 0;
    for (const OpCase& c : kFloatCases) source += ".func f" + std::to_string(n++) + "\n    " + c.line + "\n.end\n";
    n = 0;
    for (const VecCase& c : kVectorCases) source += ".func v" + std::to_string(n++) + "\n    " + c.line + "\n.end\n";
    return source;
}

class VmOps : public ProgsTest {};

}  // namespace

TEST_F(VmOps, ArithmeticComparisonAndLogicOpcodes)
{
    Load(OpProgram());
    int n = 0;
    for (const OpCase& c : kFloatCases) {
        // No case expects 12345, so an opcode that fails to write r is noticed instead of passing
        // on the result of the case before.
        SetF("r", 12345);
        Run(("f" + std::to_string(n++)).c_str());
        EXPECT_EQ(Bits(F("r")), Bits(c.expect)) << c.line << " gave " << F("r");
    }
    n = 0;
    for (const VecCase& c : kVectorCases) {
        // vr is not reset here; each row expects values other than those of the row before it, so
        // a missing write still shows.
        Run(("v" + std::to_string(n++)).c_str());
        const float* v = &pr_globals[GlobalOfs("vr")].f;
        EXPECT_EQ(v[0], c.x) << c.line;
        EXPECT_EQ(v[1], c.y) << c.line;
        EXPECT_EQ(v[2], c.z) << c.line;
    }
}

// IF and IFNOT look at the 32 bits of the operand. -0.0 is 0x80000000, a nonzero word, so IF jumps
// and IFNOT falls through, although NOT_F takes the same value for zero. NaN is a nonzero word
// too.
TEST_F(VmOps, BranchesTestTheWordNotTheFloat)
{
    Load(R"(
.global float r
.global float x
.func branch_on (float v)
    STORE_F #0, r
    IF v, @yes
    GOTO @out
@yes:
    STORE_F #1, r
@out:
.end
.func branch_not (float v)
    STORE_F #0, r
    IFNOT v, @out
    STORE_F #1, r
@out:
.end
.func run
    CALL branch_on, x
.end
.func run_not
    CALL branch_not, x
.end
)");
    struct Case {
        float x;
        float on, not_taken;
    } cases[] = {{-0.0f, 1, 1}, {0.0f, 0, 0}, {2.0f, 1, 1}, {NAN, 1, 1}};
    for (const Case& c : cases) {
        SetF("x", c.x);
        Run("run");
        EXPECT_EQ(F("r"), c.on) << c.x;
        Run("run_not");
        EXPECT_EQ(F("r"), c.not_taken) << c.x;
    }
}

// Each field makes the same round trip: ADDRESS puts a pointer to self's field into a temporary, a
// STOREP opcode writes through it, and a LOAD opcode reads the field back into a global. The
// closing STORE lines copy a global onto itself, which must leave it unchanged.
TEST_F(VmOps, FieldLoadsStoresAndPointers)
{
    Load(R"(
.field string note
.field entity link
.field field which
.field function action
.global float r
.global vector vr
.global string rs
.global entity re
.global field rf
.global function rfn
.func fields
    ADDRESS self, health, tmp
    STOREP_F #50, tmp
    LOAD_F self, health, r
    ADDRESS self, origin, tmp1
    STOREP_V '1 2 3', tmp1
    LOAD_V self, origin, vr
    ADDRESS self, note, tmp2
    STOREP_S "hello", tmp2
    LOAD_S self, note, rs
    ADDRESS self, link, tmp3
    STOREP_ENT self, tmp3
    LOAD_ENT self, link, re
    ADDRESS self, which, tmp4
    STOREP_FLD health, tmp4
    LOAD_FLD self, which, rf
    ADDRESS self, action, tmp5
    STOREP_FNC fields, tmp5
    LOAD_FNC self, action, rfn
    STORE_S rs, rs
    STORE_ENT re, re
    STORE_FLD rf, rf
    STORE_FNC rfn, rfn
.end
)");
    server_level.num_edicts = 3;
    Edict* e = EDICT_NUM(2);
    pr_global_struct->self = EDICT_TO_PROG(e);
    Run("fields");
    EXPECT_EQ(F("r"), 50);
    EXPECT_EQ(e->v->health, 50);
    EXPECT_EQ(e->v->origin[2], 3);
    EXPECT_EQ(pr_globals[GlobalOfs("vr") + 1].f, 2);
    EXPECT_STREQ(PR_GetString(I("rs")), "hello");
    EXPECT_EQ(I("re"), EDICT_TO_PROG(e));
    // A field value is the word offset of the field within an edict's block; health sits at word
    // 48.
    EXPECT_EQ(I("rf"), 48);
    EXPECT_EQ(I("rfn"), Function("fields"));
}

// fact reads n again after calling itself, so each level's n must be saved on entry and put back
// on return: 5 * 4 * 3 * 2 * 1 is 120. If the inner calls left their n behind, every product would
// use 1.
TEST_F(VmOps, CallsPassParametersAndKeepLocalsAcrossRecursion)
{
    std::string source = R"(
.global float r
.global vector vr
.func fact (float n) : float
    LE n, #1, tmp
    IFNOT tmp, @rec
    RETURN #1
@rec:
    SUB_F n, #1, tmp1
    CALL fact, tmp1
    MUL_F n, RET, tmp2
    RETURN tmp2
.end
.func run_fact
    CALL fact, #5
    STORE_F RET, r
.end
.func sum8 (float a, float b, float c, float d, vector e, float f, float g, float h) : float
    ADD_F a, b, tmp
    ADD_F tmp, c, tmp
    ADD_F tmp, d, tmp
    ADD_F tmp, e, tmp
    ADD_F tmp, f, tmp
    ADD_F tmp, g, tmp
    ADD_F tmp, h, tmp
    STORE_V e, vr
    RETURN tmp
.end
.func run_sum8
    CALL sum8, #1, #2, #3, #4, '5 6 7', #8, #9, #10
    STORE_F RET, r
.end
)";
    Load(source);
    Run("run_fact");
    EXPECT_EQ(F("r"), 120);
    Run("run_sum8");
    // ADD_F takes the first component of the vector e, so '5 6 7' adds 5 and the sum is 42. The
    // check of vr + 2 shows that the rest of the vector was passed as well.
    EXPECT_EQ(F("r"), 1 + 2 + 3 + 4 + 5 + 8 + 9 + 10);
    EXPECT_EQ(pr_globals[GlobalOfs("vr") + 2].f, 7);
    EXPECT_EQ(pr_argc, 8);
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(pr_localstack_used, 0);
}

// The expected nextthink follows time + 0.1 - 0.05 * turbo: at time 10, turbo 1 gives 10.05 and
// turbo -1 gives 10.15. Turbo 2 would leave no delay at all, and 10.0001 is expected there, still
// later than the current time.
TEST_F(VmOps, StateSetsFrameThinkAndNextthinkByTurbo)
{
    Load(".func animate\n    STATE #3, animate\n.end\n");
    server_level.num_edicts = 2;
    Edict* e = EDICT_NUM(1);
    pr_global_struct->self = EDICT_TO_PROG(e);
    pr_global_struct->time = 10;
    // The fixture does not restore mod_turbo, so it is saved here and put back at the end.
    float saved = mod_turbo.value;
    struct Case {
        float turbo, nextthink;
    } cases[] = {{0, 10.1f}, {1, 10.05f}, {2, 10.0001f}, {-1, 10.15f}};
    for (const Case& c : cases) {
        mod_turbo.value = c.turbo;
        Run("animate");
        EXPECT_FLOAT_EQ(e->v->nextthink, c.nextthink) << c.turbo;
        EXPECT_EQ(e->v->frame, 3);
        EXPECT_EQ(e->v->think, Function("animate"));
    }
    mod_turbo.value = saved;
}

// The IF jumps to itself, so its relative offset is 0, printed as branch 0. The error text is the
// general one; the cause, the statement and the call trace go to the console, so the capture must
// exist before the run.
TEST_F(VmOps, RunawayLoopStopsWithDiagnostics)
{
    Load(".func spin\n@l:\n    IF #1, @l\n.end\n");
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([&] { Run("spin"); }), "Host_Error: Program error");
    EXPECT_TRUE(capture.contains("\nrunaway loop error\n")) << capture.text();
    EXPECT_TRUE(capture.contains("IF        ")) << capture.text();
    EXPECT_TRUE(capture.contains("(IMMEDIATE)  1.0")) << capture.text();
    EXPECT_TRUE(capture.contains("branch 0\n")) << capture.text();
    EXPECT_TRUE(capture.contains("   test.qasm : spin\n<NO FUNCTION>\n")) << capture.text();
    EXPECT_EQ(pr_depth, 0);
}

// depth is a global, so unwinding the stack does not put it back and it still tells how many
// levels ran. The call made by the 31st level is the one refused.
TEST_F(VmOps, RecursionStopsAtThirtyOneLevels)
{
    Load(".global float depth\n.func recurse\n    ADD_F depth, #1, depth\n    CALL recurse\n.end\n");
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([&] { Run("recurse"); }), "Host_Error: Program error");
    EXPECT_EQ(F("depth"), 31);
    EXPECT_TRUE(capture.contains("\nstack overflow\n"));
}

// 700 vectors of three words make 2,100 words of locals, more than the locals stack takes. big has
// no instructions of its own, so entering it is what fails.
TEST_F(VmOps, LocalsStackOverflow)
{
    std::string source = ".func big\n";
    for (int i = 0; i < 700; i++) source += "    .local vector v" + std::to_string(i) + "\n";
    source += ".end\n.func outer\n    CALL big\n.end\n";
    Load(source);
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([&] { Run("outer"); }), "Host_Error: Program error");
    EXPECT_TRUE(capture.contains("PR_ExecuteProgram: locals stack overflow\n"));
}

TEST_F(VmOps, BadCallsAreProgramErrors)
{
    progbuild::Image im = progbuild::Parse(progbuild::Assemble(R"(
.builtin b119 119
.builtin b118 118
.builtin setsize 5
.func call_zero
    CALL0 $0
.end
.func call_past
    CALL0 $9999
.end
.func call_120
    CALL0 b119
.end
.func call_200
    CALL0 b118
.end
.func call_unimplemented
    CALL0 setsize
.end
)"));
    // A builtin's first_statement is its negated number. Editing the parsed image turns 119 into
    // 120 and 118 into 200. The image is still expected to load: these numbers are refused when
    // they are called.
    for (ProgsFunction& f : im.functions) {
        if (f.first_statement == -119) f.first_statement = -120;
        if (f.first_statement == -118) f.first_statement = -200;
    }
    LoadImage(progbuild::Serialize(im));
    struct Case {
        const char* function;
        const char* message;
    } cases[] = {
        {"call_zero", "NULL function"},
        {"call_past", "NULL function"},
        {"call_120", "Bad builtin call number"},
        {"call_200", "Bad builtin call number"},
        {"call_unimplemented", "unimplemented builtin"},
    };
    for (const Case& c : cases) {
        ConsoleCapture capture;
        EXPECT_EQ(ErrorOf([&] { Run(c.function); }), "Host_Error: Program error") << c.function;
        EXPECT_TRUE(capture.contains(std::string("CALL0     ")) && capture.contains(std::string(c.message) + "\n"))
            << c.function << capture.text();
    }
    // No program statement is running here, so the cause stands in the error text itself and not
    // in console diagnostics.
    EXPECT_EQ(ErrorOf([] { PR_ExecuteProgram(0); }), "Host_Error: PR_ExecuteProgram: NULL function");
}

// The fixture does not clear these, so a test that checks the number of calls sets it to 0 first.
static int builtin_calls = 0;
static int builtin_argc = -1;
static void CountingBuiltin()
{
    builtin_calls++;
    builtin_argc = pr_argc;
}

// A builtin can be reached by a CALL opcode or handed straight to PR_ExecuteProgram, as a think
// function is. In the second case no opcode gives an argument count, so 0 is expected and not the
// 2 left by CALL2.
TEST_F(VmOps, BuiltinStoredInThinkRunsAsABuiltin)
{
    Load(".builtin counter 7\n.func caller\n    CALL2 counter\n.end\n");
    pr_builtins[7] = CountingBuiltin;
    builtin_calls = 0;
    Run("caller");
    EXPECT_EQ(builtin_calls, 1);
    EXPECT_EQ(builtin_argc, 2);
    server_level.num_edicts = 2;
    Edict* e = EDICT_NUM(1);
    e->v->think = Function("counter");
    PR_ExecuteProgram(e->v->think);
    EXPECT_EQ(builtin_calls, 2);
    EXPECT_EQ(builtin_argc, 0);
    EXPECT_EQ(pr_depth, 0);
}

// Builtins take no arguments, so the function to start is passed in this variable. It must be set
// after Load, since function numbers belong to the loaded program.
static func_t nested_function = 0;
static void NestedErrorBuiltin() { PR_ExecuteProgram(nested_function); }

// A builtin run where a function is expected, which runs the program again with itself (as a
// touch that moves its trigger into another trigger with the same touch): the nesting ends at
// the call stack's limit.
static void RerunningBuiltin()
{
    builtin_calls++;
    PR_ExecuteProgram(nested_function);
}

// Each rerun must take a call level although no program statement runs; otherwise the recursion
// would use up the native stack. The builtin is entered 31 times and the 32nd PR_ExecuteProgram
// fails before reaching it.
TEST_F(VmOps, ABuiltinRunningItselfStopsAtThirtyOneLevels)
{
    Load(".builtin rerun 7\n.func unused\n.end\n");
    pr_builtins[7] = RerunningBuiltin;
    nested_function = Function("rerun");
    builtin_calls = 0;
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([] { PR_ExecuteProgram(nested_function); }), "Host_Error: Program error");
    EXPECT_EQ(builtin_calls, 31);
    EXPECT_TRUE(capture.contains("\nstack overflow\n")) << capture.text();
    EXPECT_EQ(pr_depth, 0);
}
static void HostErrorBuiltin() { Host_Error("direct error"); }
static void TraceOnBuiltin() { pr_trace = true; }

// Three failures take turns: failing stops on entity reference 1, which is no multiple of the
// edict stride; deeper reaches failing through a second interpreter run started by a builtin;
// host_error ends in a Host_Error raised by a builtin. Each must leave both stacks empty.
TEST_F(VmOps, ErrorsLeaveTheStacksAsTheyWereAtEntry)
{
    Load(R"(
.builtin nested 8
.builtin direct 10
.global float r
.func fact (float n) : float
    LE n, #1, tmp
    IFNOT tmp, @rec
    RETURN #1
@rec:
    SUB_F n, #1, tmp1
    CALL fact, tmp1
    MUL_F n, RET, tmp2
    RETURN tmp2
.end
.func failing (float a, float b)
    .local vector pad
    LOAD_F $1, health, r
.end
.func deep (float a)
    CALL0 nested
.end
.func deeper
    CALL deep, #1
.end
.func direct_deep (float a)
    CALL0 direct
.end
.func host_error
    CALL direct_deep, #1
.end
.func run_fact
    CALL fact, #6
    STORE_F RET, r
.end
)");
    pr_builtins[8] = NestedErrorBuiltin;
    pr_builtins[10] = HostErrorBuiltin;
    nested_function = Function("failing");
    ConsoleCapture capture;
    // 40 rounds are more than the 31 call levels, so losing even one level per error would end in
    // a stack overflow.
    for (int i = 0; i < 40; i++) {
        const char* which = i % 3 == 0 ? "failing" : i % 3 == 1 ? "deeper" : "host_error";
        EXPECT_NE(ErrorOf([&] { Run(which); }), "") << which;
        EXPECT_EQ(pr_depth, 0) << which;
        EXPECT_EQ(pr_localstack_used, 0) << which;
    }
    // A nested error from a builtin also unwinds cleanly.
    nested_function = Function("host_error");
    EXPECT_EQ(ErrorOf([&] { Run("deeper"); }), "Host_Error: direct error");
    EXPECT_EQ(pr_depth, 0);
    Run("run_fact");
    EXPECT_EQ(F("r"), 720);
}

// The trace flag is set in the middle of outer and the program does not reset it. Returning from
// inner must not end the trace, so SUB_F is printed too; returning from outer must, so the second
// run of inner prints nothing.
TEST_F(VmOps, TraceLastsUntilTheOutermostCallReturns)
{
    Load(R"(
.builtin traceon 29
.global float r
.func inner
    ADD_F r, #1, r
.end
.func outer
    CALL0 traceon
    CALL0 inner
    SUB_F r, #5, r
.end
)");
    pr_builtins[29] = TraceOnBuiltin;
    ConsoleCapture capture;
    Run("outer");
    EXPECT_TRUE(capture.contains("ADD_F     ")) << capture.text();
    EXPECT_TRUE(capture.contains("SUB_F     "));
    EXPECT_TRUE(capture.contains("DONE"));
    capture.clear();
    Run("inner");
    EXPECT_EQ(capture.text(), "");
}

// .end adds a DONE, which is counted: large runs three ADD_F, CALL0 and DONE, 5 in all, and small
// runs 2 that are not charged to its caller. Printing zeroes the counters and functions at zero
// are left out, so the second listing is empty.
TEST_F(VmOps, ProfilePrintsHighestFirstAndClears)
{
    Load(R"(
.global float r
.func small
    ADD_F r, #1, r
.end
.func large
    ADD_F r, #1, r
    ADD_F r, #1, r
    ADD_F r, #1, r
    CALL0 small
.end
)");
    Run("large");
    ConsoleCapture capture;
    PR_Profile_f();
    EXPECT_EQ(capture.text(), "      5 large\n      2 small\n");
    for (int i = 0; i < progs->numfunctions; i++) EXPECT_EQ(pr_functions[i].profile, 0);
    capture.clear();
    PR_Profile_f();
    EXPECT_EQ(capture.text(), "");
}

// LoadImage leaves the level in ss_loading, where the world's fields may be written; once the
// state is ss_active the same function is refused.
TEST_F(VmOps, AddressOfTheWorldOnlyWhileLoading)
{
    Load(".global float r\n.func poke\n    ADDRESS world, health, tmp\n    STOREP_F #5, tmp\n.end\n");
    Run("poke");
    EXPECT_EQ(EDICT_NUM(0)->v->health, 5);
    server_level.state = ss_active;
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([&] { Run("poke"); }), "Host_Error: Program error");
    EXPECT_TRUE(capture.contains("assignment to world entity\n"));
}

// One run is STORE_F, 33,332 rounds of three statements and DONE: 99,998 in all, just below the
// 100,000 at which a run is stopped. One more round would pass it. The count must start again with
// each Run for ten of them to finish.
TEST_F(VmOps, AMillionStatementsInTenCalls)
{
    Load(R"(
.global float i
.func loop
    STORE_F #0, i
@top:
    ADD_F i, #1, i
    LT i, #33332, tmp
    IF tmp, @top
.end
)");
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 10; n++) Run("loop");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(pr_functions[Function("loop")].profile, 10 * (1 + 3 * 33332 + 1));
    EXPECT_LT(seconds, 2.0);  // a guard against a slow loop even in the sanitizer build
}

TEST_F(VmOps, ProfileAndRunawayCountEveryStatementAcrossCallsAndBuiltins)
{
    Load(R"(
.builtin counter 7
.global float i
.func inner
    ADD_F i, #1, i
.end
.func outer
    CALL0 counter
    CALL0 inner
    ADD_F i, #1, i
.end
.func spin
    CALL0 inner
@l:
    IF #1, @l
.end
)");
    pr_builtins[7] = CountingBuiltin;
    Run("outer");
    EXPECT_EQ(pr_functions[Function("outer")].profile, 4);
    EXPECT_EQ(pr_functions[Function("inner")].profile, 2);
    // The 100,000th statement stops the run before it is counted: 99,999 were.
    ConsoleCapture capture;
    EXPECT_EQ(ErrorOf([&] { Run("spin"); }), "Host_Error: Program error");
    // Of the 99,999 counted statements, 3 come before the loop: the CALL0 here and the two of
    // inner. That leaves 99,996 for the IF. inner stands at 4, with 2 from outer and 2 from this
    // run.
    EXPECT_EQ(pr_functions[Function("spin")].profile, 1 + (99999 - 3));
    EXPECT_EQ(pr_functions[Function("inner")].profile, 4);
    // A count near the top after days on one level stops there, through a call and a runaway.
    pr_functions[Function("outer")].profile = INT32_MAX - 1;
    pr_functions[Function("spin")].profile = INT32_MAX - 50000;
    // Adding outer's 4 statements, or the 99,997 of spin, would overflow a signed 32-bit counter,
    // so the sums must stop at the maximum.
    Run("outer");
    EXPECT_EQ(ErrorOf([&] { Run("spin"); }), "Host_Error: Program error");
    EXPECT_EQ(pr_functions[Function("outer")].profile, INT32_MAX);
    EXPECT_EQ(pr_functions[Function("spin")].profile, INT32_MAX);
}

TEST_F(VmOps, RunawayPrintsTheStatementThatRanLast)
{
    // Each loop reaches its 100,000th statement right after a transfer: a return into the
    // caller, and a call into the callee. The statement printed is the one before, as it is
    // for any error.
    struct Case {
        // A round is CALL0, ADD_F, DONE, GOTO. 100,000 divides by 4, so the first source stops at
        // a GOTO and DONE ran last. In the second, two leading ADD_F leave 99,998, which is 2 past
        // a multiple of 4: it stops at inner's ADD_F and CALL0 ran last.
        const char* source;
        const char* printed;
        const char* not_printed;
    } cases[] = {
        {".global float i\n.func inner\n    ADD_F i, #1, i\n.end\n.func spin\n@l:\n    CALL0 inner\n    GOTO @l\n.end\n",
         "DONE      \n", "GOTO"},
        {".global float i\n.func inner\n    ADD_F i, #1, i\n.end\n.func spin\n    ADD_F i, #1, i\n    ADD_F i, #1, i\n"
         "@l:\n    CALL0 inner\n    GOTO @l\n.end\n",
         "CALL0     ", "ADD_F"},
    };
    for (const Case& c : cases) {
        Load(c.source);
        ConsoleCapture capture;
        EXPECT_EQ(ErrorOf([&] { Run("spin"); }), "Host_Error: Program error");
        EXPECT_TRUE(capture.contains(c.printed)) << capture.text();
        EXPECT_FALSE(capture.contains(c.not_printed)) << capture.text();
        EXPECT_TRUE(capture.contains("\nrunaway loop error\n")) << capture.text();
    }
}
