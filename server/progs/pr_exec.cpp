// The interpreter: calls and returns, the instruction loop, the program error path with its
// diagnostics, and the profile.
#include "server/progs/progs.h"

#include "core/console.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "server/server.h"
#include "server/world.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

int pr_argc = 0;
bool pr_trace = false;
ProgsFunction* pr_xfunction = nullptr;
int pr_xstatement = 0;
int pr_depth = 0;
int pr_localstack_used = 0;

static_assert(offsetof(EntityFields, absmin) == sizeof(ProgsWord) && offsetof(EntityFields, solid) == sizeof(ProgsWord) * 9 &&
              AREA_FIELD_WORDS_END == 10);

namespace {

constexpr int MAX_STACK_DEPTH = 32;
constexpr int LOCALSTACK_SIZE = 2048;
constexpr int RUNAWAY_LIMIT = 100000;

struct StackEntry {
    int statement;
    ProgsFunction* function;
};

// One more entry than the depth limit: the call that overflows is still recorded, and the
// call stack print reads the entry at the current depth.
StackEntry pr_stack[MAX_STACK_DEPTH + 1];
int32_t localstack[LOCALSTACK_SIZE];

void PushCall()
{
    pr_stack[pr_depth].statement = pr_xstatement;
    pr_stack[pr_depth].function = pr_xfunction;
    pr_depth++;
    if (pr_depth >= MAX_STACK_DEPTH) PR_ProgramError("stack overflow");
}

int EnterFunction(ProgsFunction* f)
{
    PushCall();

    const int count = f->locals;
    if (pr_localstack_used + count > LOCALSTACK_SIZE) PR_ProgramError("PR_ExecuteProgram: locals stack overflow\n");
    for (int i = 0; i < count; i++) localstack[pr_localstack_used + i] = pr_globals[f->parm_start + i].i;
    pr_localstack_used += count;

    int o = f->parm_start;
    for (int i = 0; i < f->numparms; i++) {
        for (int j = 0; j < f->parm_size[i]; j++) pr_globals[o++].i = pr_globals[OFS_PARM(i) + j].i;
    }
    pr_xfunction = f;
    return f->first_statement;
}

int LeaveFunction()
{
    if (pr_depth <= 0) System_Error("prog stack underflow");
    const int count = pr_xfunction->locals;
    pr_localstack_used -= count;
    if (pr_localstack_used < 0) PR_ProgramError("PR_ExecuteProgram: locals stack underflow\n");
    for (int i = 0; i < count; i++) pr_globals[pr_xfunction->parm_start + i].i = localstack[pr_localstack_used + i];
    pr_depth--;
    pr_xfunction = pr_stack[pr_depth].function;
    return pr_stack[pr_depth].statement;
}

void RunBuiltin(int64_t number)
{
    if (number >= MAX_BUILTINS) PR_ProgramError("Bad builtin call number");
    pr_builtins[number]();
}

// Puts the depth, the local stack and the trace flag back when an error leaves a run.
struct RunGuard {
    int depth = pr_depth;
    int localstack_used = pr_localstack_used;
    bool trace = pr_trace;
    ProgsFunction* function = pr_xfunction;
    int statement = pr_xstatement;
    void Restore() const
    {
        pr_depth = depth;
        pr_localstack_used = localstack_used;
        pr_trace = trace;
        pr_xfunction = function;
        pr_xstatement = statement;
    }
};

// A name from a function record, "?" when it is no string of the program.
const char* NameText(string_t s) { return s >= 0 && s <= pr_strings_size ? pr_strings + s : "?"; }

// "%i(%s)%s" / "%i(%s)" for an operand, padded to 20 and a blank.
void AppendPadded(char* line, size_t size, const char* text)
{
    char padded[160];
    snprintf(padded, sizeof(padded), "%-20s ", text);
    strncat(line, padded, size - strlen(line) - 1);
}

void GlobalText(char* line, size_t size, int ofs, bool with_value)
{
    char text[128];
    ProgsDefinition* def = ofs >= 0 && ofs < pr_numglobals ? PR_GlobalDefAtOffset(ofs) : nullptr;
    if (!def) snprintf(text, sizeof(text), "%i(?]", ofs);
    else if (with_value)
        snprintf(text, sizeof(text), "%i(%s)%s", ofs, PR_PeekString(def->s_name),
                 PR_ReadableValueText(def->type, &pr_globals[ofs]));
    else snprintf(text, sizeof(text), "%i(%s)", ofs, PR_PeekString(def->s_name));
    AppendPadded(line, size, text);
}

}  // namespace

void PR_ResetExecution()
{
    pr_depth = 0;
    pr_localstack_used = 0;
    pr_trace = false;
    pr_xfunction = nullptr;
    pr_xstatement = 0;
    pr_argc = 0;
}

void PR_PrintStatement(const ProgsStatement* s)
{
    char line[1024] = "";
    if (s->op < OP_COUNT) {
        char name[32];
        snprintf(name, sizeof(name), "%s ", pr_opcodes[s->op].name);
        snprintf(line, sizeof(line), "%-10s", name);
    }
    size_t size = sizeof(line);
    if (s->op == OP_IF || s->op == OP_IFNOT) {
        GlobalText(line, size, s->a, true);
        size_t used = strlen(line);
        snprintf(line + used, size - used, "branch %i", s->b);
    } else if (s->op == OP_GOTO) {
        size_t used = strlen(line);
        snprintf(line + used, size - used, "branch %i", s->a);
    } else if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
        GlobalText(line, size, s->a, true);
        GlobalText(line, size, s->b, false);
    } else {
        if (s->a) GlobalText(line, size, s->a, true);
        if (s->b) GlobalText(line, size, s->b, true);
        if (s->c) GlobalText(line, size, s->c, false);
    }
    Console_Printf("%s\n", line);
}

void PR_PrintCallStack()
{
    if (pr_depth == 0) {
        Console_Printf("<NO STACK>\n");
        return;
    }
    int depth = pr_depth < MAX_STACK_DEPTH ? pr_depth : MAX_STACK_DEPTH;
    pr_stack[depth].function = pr_xfunction;
    for (int i = depth; i >= 0; i--) {
        ProgsFunction* f = pr_stack[i].function;
        if (!f) Console_Printf("<NO FUNCTION>\n");
        else Console_Printf("%12s : %s\n", NameText(f->s_file), NameText(f->s_name));
    }
}

void PR_ProgramError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (progs && pr_xstatement >= 0 && pr_xstatement < progs->numstatements) PR_PrintStatement(&pr_statements[pr_xstatement]);
    PR_PrintCallStack();
    Console_Printf("%s\n", text);
    pr_depth = 0;
    Host_Error("Program error");
}

void PR_Profile_f()
{
    if (!progs) return;
    int printed = 0;
    for (;;) {
        ProgsFunction* best = nullptr;
        int max = 0;
        for (int i = 0; i < progs->numfunctions; i++) {
            if (pr_functions[i].profile > max) {
                max = pr_functions[i].profile;
                best = &pr_functions[i];
            }
        }
        if (!best) break;
        if (printed < progs->numfunctions - 1) Console_Printf("%7i %s\n", best->profile, NameText(best->s_name));
        printed++;
        best->profile = 0;
    }
}

namespace {

// The statement loop. Every operand an opcode uses, every jump target and every function's first
// statement were checked when the program was loaded, so a statement is only decoded and run.
// A level that runs for days passes the int range in its busiest functions (a hundred monsters
// looking for players run some 50,000 statements a second): the count stops at the top, which
// still ranks the function first.
static inline void AddToProfile(ProgsFunction* function, int statements)
{
    const int64_t sum = static_cast<int64_t>(function->profile) + statements;
    function->profile = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// A pointer is a value like any other: a program may keep one from an ADDRESS made before the
// edict was linked again, and store through it later. A store into the fields the edict is
// linked by tells the world so, as ADDRESS does.
void StoringIntoAreaFields(const ProgsWord* target, uint32_t within)
{
    const ptrdiff_t number = (target - within - pr_edict_fields) / pr_entity_fields;
    SV_EdictFieldsAddressed(PROG_TO_EDICT(static_cast<int32_t>(number) * pr_edict_stride));
}

// The profile and the current statement are brought up to date lazily: before anything that can
// fail, call out or read them, and the runaway counter doubles as the profile count in between.
void RunStatements(int first, int exitdepth)
{
    // Labels of the handlers, one per opcode, in opcode order.
    static const void* const handlers[OP_COUNT] = {
        &&op_return,  &&op_mul_f,   &&op_mul_v,   &&op_mul_fv,  &&op_mul_vf,  &&op_div_f,   &&op_add_f,
        &&op_add_v,   &&op_sub_f,   &&op_sub_v,   &&op_eq_f,    &&op_eq_v,    &&op_eq_s,    &&op_eq_i,
        &&op_eq_i,    &&op_ne_f,    &&op_ne_v,    &&op_ne_s,    &&op_ne_i,    &&op_ne_i,    &&op_le,
        &&op_ge,      &&op_lt,      &&op_gt,      &&op_load,    &&op_load_v,  &&op_load,    &&op_load,
        &&op_load,    &&op_load,    &&op_address, &&op_store,   &&op_store_v, &&op_store,   &&op_store,
        &&op_store,   &&op_store,   &&op_storep,  &&op_storep_v, &&op_storep, &&op_storep,  &&op_storep,
        &&op_storep,  &&op_return,  &&op_not_f,   &&op_not_v,   &&op_not_s,   &&op_not_i,   &&op_not_i,
        &&op_if,      &&op_ifnot,   &&op_call,    &&op_call,    &&op_call,    &&op_call,    &&op_call,
        &&op_call,    &&op_call,    &&op_call,    &&op_call,    &&op_state,   &&op_goto,    &&op_and,
        &&op_or,      &&op_bitand,  &&op_bitor,
    };
    // With the trace flag set every statement goes through the printer first.
    static const void* const traced[OP_COUNT] = {
#define T &&trace_statement
        T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T,
        T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T,
#undef T
    };
    static_assert(OP_COUNT == 66);

    const ProgsStatement* const statements = pr_statements;
    ProgsWord* const g = pr_globals;
    const void* const* dispatch = pr_trace ? traced : handlers;
    const ProgsStatement* st = statements + first;
    int runaway = RUNAWAY_LIMIT;
    int counted = RUNAWAY_LIMIT;  // the runaway count when the profile was last brought up to date
    // The last jump, call, return or builtin: the statement that ran before `transfer_to`.
    const ProgsStatement* transfer_to = nullptr;
    int transfer_from = pr_xstatement;

#define SYNC()                                                    \
    do {                                                          \
        AddToProfile(pr_xfunction, counted - runaway);            \
        counted = runaway;                                        \
        pr_xstatement = static_cast<int>(st - statements);        \
    } while (0)
#define DISPATCH()                              \
    do {                                        \
        if (--runaway == 0) goto runaway_error; \
        goto* dispatch[st->op];                 \
    } while (0)
#define NEXT()      \
    do {            \
        ++st;       \
        DISPATCH(); \
    } while (0)
#define JUMP(distance)                                     \
    do {                                                   \
        transfer_from = static_cast<int>(st - statements); \
        st += (distance);                                  \
        transfer_to = st;                                  \
        DISPATCH();                                        \
    } while (0)
#define A (g + st->a)
#define B (g + st->b)
#define C (g + st->c)

    DISPATCH();

trace_statement:
    pr_xstatement = static_cast<int>(st - statements);
    PR_PrintStatement(st);
    goto* handlers[st->op];

op_add_f: C->f = A->f + B->f; NEXT();
op_add_v: { const ProgsWord* a = A; const ProgsWord* b = B; ProgsWord* c = C;
    c[0].f = a[0].f + b[0].f; c[1].f = a[1].f + b[1].f; c[2].f = a[2].f + b[2].f; } NEXT();
op_sub_f: C->f = A->f - B->f; NEXT();
op_sub_v: { const ProgsWord* a = A; const ProgsWord* b = B; ProgsWord* c = C;
    c[0].f = a[0].f - b[0].f; c[1].f = a[1].f - b[1].f; c[2].f = a[2].f - b[2].f; } NEXT();
op_mul_f: C->f = A->f * B->f; NEXT();
op_mul_v: { const ProgsWord* a = A; const ProgsWord* b = B;
    C->f = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f; } NEXT();
op_mul_fv: { const float a = A->f; const ProgsWord* b = B; ProgsWord* c = C;
    c[0].f = a * b[0].f; c[1].f = a * b[1].f; c[2].f = a * b[2].f; } NEXT();
op_mul_vf: { const ProgsWord* a = A; const float b = B->f; ProgsWord* c = C;
    c[0].f = b * a[0].f; c[1].f = b * a[1].f; c[2].f = b * a[2].f; } NEXT();
op_div_f: C->f = A->f / B->f; NEXT();

op_bitand: C->f = static_cast<float>(PR_FloatToInt(A->f) & PR_FloatToInt(B->f)); NEXT();
op_bitor: C->f = static_cast<float>(PR_FloatToInt(A->f) | PR_FloatToInt(B->f)); NEXT();

op_ge: C->f = A->f >= B->f; NEXT();
op_le: C->f = A->f <= B->f; NEXT();
op_gt: C->f = A->f > B->f; NEXT();
op_lt: C->f = A->f < B->f; NEXT();
op_and: C->f = A->f != 0 && B->f != 0; NEXT();
op_or: C->f = A->f != 0 || B->f != 0; NEXT();

op_not_f: C->f = A->f == 0; NEXT();
op_not_v: { const ProgsWord* a = A; C->f = a[0].f == 0 && a[1].f == 0 && a[2].f == 0; } NEXT();
op_not_s: SYNC(); { const int32_t a = A->i; C->f = a == 0 || !*PR_GetString(a); } NEXT();
op_not_i: C->f = A->i == 0; NEXT();

op_eq_f: C->f = A->f == B->f; NEXT();
op_eq_v: { const ProgsWord* a = A; const ProgsWord* b = B;
    C->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f; } NEXT();
op_eq_s: SYNC(); C->f = !strcmp(PR_GetString(A->i), PR_GetString(B->i)); NEXT();
op_eq_i: C->f = A->i == B->i; NEXT();

op_ne_f: C->f = A->f != B->f; NEXT();
op_ne_v: { const ProgsWord* a = A; const ProgsWord* b = B;
    C->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f; } NEXT();
op_ne_s: SYNC(); C->f = static_cast<float>(PR_CompareStrings(PR_GetString(A->i), PR_GetString(B->i))); NEXT();
op_ne_i: C->f = A->i != B->i; NEXT();

op_store: B->i = A->i; NEXT();
op_store_v: { const ProgsWord* a = A; ProgsWord* b = B; b[0].i = a[0].i; b[1].i = a[1].i; b[2].i = a[2].i; } NEXT();

op_storep: {
    uint32_t within = AREA_FIELD_WORDS_END;
    ProgsWord* target = PR_FastPointerTarget(B->i, 1, &within);
    if (!target) { SYNC(); target = PR_PointerTarget(B->i, 1); }
    if (within < AREA_FIELD_WORDS_END) StoringIntoAreaFields(target, within);
    target->i = A->i;
} NEXT();
op_storep_v: {
    uint32_t within = AREA_FIELD_WORDS_END;
    ProgsWord* target = PR_FastPointerTarget(B->i, 3, &within);
    if (!target) { SYNC(); target = PR_PointerTarget(B->i, 3); }
    if (within < AREA_FIELD_WORDS_END) StoringIntoAreaFields(target, within);
    const ProgsWord* a = A;
    target[0].i = a[0].i; target[1].i = a[1].i; target[2].i = a[2].i;
} NEXT();

op_address: {
    const int32_t entity = A->i;
    const int32_t field = B->i;
    if (!PR_FastIsEntityReference(entity) || (entity == 0 && server_level.state == ss_active) ||
        static_cast<uint32_t>(field) >= static_cast<uint32_t>(pr_entity_fields)) {
        SYNC();
        if (PR_EdictNumber(entity) == 0 && server_level.state == ss_active) PR_ProgramError("assignment to world entity");
        PR_ProgramError("bad field offset %i", field);
    }
    // A write there can change what the edict was linked by, which the traces' index relies on.
    if (static_cast<uint32_t>(field) < AREA_FIELD_WORDS_END) SV_EdictFieldsAddressed(PROG_TO_EDICT(entity));
    C->i = entity + 4 * field;
} NEXT();

op_load: {
    const ProgsWord* source = PR_FastEntityField(A->i, B->i, 1);
    if (!source) { SYNC(); source = PR_EntityField(A->i, B->i, 1); }
    C->i = source->i;
} NEXT();
op_load_v: {
    const ProgsWord* source = PR_FastEntityField(A->i, B->i, 3);
    if (!source) { SYNC(); source = PR_EntityField(A->i, B->i, 3); }
    ProgsWord* c = C;
    c[0].i = source[0].i; c[1].i = source[1].i; c[2].i = source[2].i;
} NEXT();

op_ifnot: if (!A->i) JUMP(st->b); NEXT();
op_if: if (A->i) JUMP(st->b); NEXT();
op_goto: JUMP(st->a);

op_call: {
    SYNC();
    pr_argc = st->op - OP_CALL0;
    const int32_t fn = A->i;
    if (fn <= 0 || fn >= progs->numfunctions) PR_ProgramError("NULL function");
    ProgsFunction* callee = &pr_functions[fn];
    if (callee->first_statement < 0) {
        RunBuiltin(-static_cast<int64_t>(callee->first_statement));
        // A builtin may have run the program again (which clears the trace flag and leaves its
        // own last statement as the current one) or switched tracing.
        dispatch = pr_trace ? traced : handlers;
        transfer_from = pr_xstatement;
        transfer_to = st + 1;
        NEXT();
    }
    transfer_from = pr_xstatement;
    st = statements + EnterFunction(callee);
    transfer_to = st;
    DISPATCH();
}

op_return: {
    SYNC();
    const ProgsWord* a = A;
    g[OFS_RETURN].i = a[0].i;
    g[OFS_RETURN + 1].i = a[1].i;
    g[OFS_RETURN + 2].i = a[2].i;
    st = statements + LeaveFunction();
    if (pr_depth == exitdepth) return;
    transfer_from = pr_xstatement;
    transfer_to = st + 1;
    NEXT();
}

op_state: {
    SYNC();
    Edict* ed = PROG_TO_EDICT(pr_global_struct->self);
    const float turbo = mod_turbo.value;
    float delta = 0.1f;
    if (turbo != 0) {
        delta = 0.1f - turbo / 20;
        if (!(delta > 0)) delta = 0.0001f;
    }
    ed->v->nextthink = pr_global_struct->time + delta;
    if (A->f != ed->v->frame) ed->v->frame = A->f;
    ed->v->think = B->i;
} NEXT();

runaway_error:
    // The statement that ran last is the current one, as it is for every other error; this one
    // has not run and is not counted.
    AddToProfile(pr_xfunction, counted - runaway - 1);
    pr_xstatement = st == transfer_to ? transfer_from : static_cast<int>(st - statements) - 1;
    PR_ProgramError("runaway loop error");

#undef SYNC
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef A
#undef B
#undef C
}

}  // namespace

void PR_ExecuteProgram(func_t fnum)
{
    if (!progs || fnum <= 0 || fnum >= progs->numfunctions) {
        if (progs && pr_global_struct->self) {
            if (PR_IsEntityReference(pr_global_struct->self)) ED_PrintEdict(PROG_TO_EDICT(pr_global_struct->self));
            else Console_Printf("entity ?\n");
        }
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    ProgsFunction* f = &pr_functions[fnum];
    RunGuard guard;
    try {
        if (f->first_statement < 0) {
            // A builtin stored where a function is expected (think, touch, an entry global):
            // run it as a call without arguments. It takes a level of the call stack as a call
            // does, so that builtins running the program again (a trigger whose touch moves it
            // into another such trigger) end in the stack overflow error, not in endless nesting.
            PushCall();
            pr_argc = 0;
            RunBuiltin(-static_cast<int64_t>(f->first_statement));
            pr_depth--;
            return;
        }
        pr_trace = false;
        const int exitdepth = pr_depth;
        RunStatements(EnterFunction(f), exitdepth);
    } catch (...) {
        guard.Restore();
        throw;
    }
}
