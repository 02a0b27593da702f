// The interpreter: calls and returns, the instruction loop, the program error path with its
// diagnostics, and the profile.
#include "server/progs/progs.h"

#include "core/console.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "server/server.h"

#include <cstdarg>
#include <cstring>

int pr_argc = 0;
bool pr_trace = false;
ProgsFunction* pr_xfunction = nullptr;
int pr_xstatement = 0;
int pr_depth = 0;
int pr_localstack_used = 0;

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

int EnterFunction(ProgsFunction* f)
{
    pr_stack[pr_depth].statement = pr_xstatement;
    pr_stack[pr_depth].function = pr_xfunction;
    pr_depth++;
    if (pr_depth >= MAX_STACK_DEPTH) PR_ProgramError("stack overflow");

    const int count = f->locals;
    if (pr_localstack_used + count > LOCALSTACK_SIZE) PR_ProgramError("PR_ExecuteProgram: locals stack overflow\n");
    for (int i = 0; i < count; i++) localstack[pr_localstack_used + i] = pr_globals[f->parm_start + i].i;
    pr_localstack_used += count;

    int o = f->parm_start;
    for (int i = 0; i < f->numparms; i++) {
        for (int j = 0; j < f->parm_size[i]; j++) pr_globals[o++].i = pr_globals[OFS_PARM(i) + j].i;
    }
    pr_xfunction = f;
    return f->first_statement - 1;  // the loop advances before it executes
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
            // run it as a call without arguments.
            pr_argc = 0;
            RunBuiltin(-static_cast<int64_t>(f->first_statement));
            return;
        }
        pr_trace = false;
        const int exitdepth = pr_depth;
        int s = EnterFunction(f);
        int runaway = RUNAWAY_LIMIT;
        ProgsWord* const g = pr_globals;
        const int numglobals = pr_numglobals;

        for (;;) {
            s++;
            const ProgsStatement* st = &pr_statements[s];
            if (--runaway == 0) PR_ProgramError("runaway loop error");
            pr_xfunction->profile++;
            pr_xstatement = s;
            if (pr_trace) PR_PrintStatement(st);

            // Operands an opcode uses were checked at load; unused ones may hold anything.
            ProgsWord* a = &g[st->a >= 0 && st->a < numglobals ? st->a : 0];
            ProgsWord* b = &g[st->b >= 0 && st->b < numglobals ? st->b : 0];
            ProgsWord* c = &g[st->c >= 0 && st->c < numglobals ? st->c : 0];
            switch (st->op) {
            case OP_ADD_F: c->f = a->f + b->f; break;
            case OP_ADD_V:
                for (int i = 0; i < 3; i++) c[i].f = a[i].f + b[i].f;
                break;
            case OP_SUB_F: c->f = a->f - b->f; break;
            case OP_SUB_V:
                for (int i = 0; i < 3; i++) c[i].f = a[i].f - b[i].f;
                break;
            case OP_MUL_F: c->f = a->f * b->f; break;
            case OP_MUL_V: c->f = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f; break;
            case OP_MUL_FV:
                for (int i = 0; i < 3; i++) c[i].f = a->f * b[i].f;
                break;
            case OP_MUL_VF:
                for (int i = 0; i < 3; i++) c[i].f = b->f * a[i].f;
                break;
            case OP_DIV_F: c->f = a->f / b->f; break;

            case OP_BITAND: c->f = static_cast<float>(PR_FloatToInt(a->f) & PR_FloatToInt(b->f)); break;
            case OP_BITOR: c->f = static_cast<float>(PR_FloatToInt(a->f) | PR_FloatToInt(b->f)); break;

            case OP_GE: c->f = a->f >= b->f; break;
            case OP_LE: c->f = a->f <= b->f; break;
            case OP_GT: c->f = a->f > b->f; break;
            case OP_LT: c->f = a->f < b->f; break;
            case OP_AND: c->f = a->f != 0 && b->f != 0; break;
            case OP_OR: c->f = a->f != 0 || b->f != 0; break;

            case OP_NOT_F: c->f = a->f == 0; break;
            case OP_NOT_V: c->f = a[0].f == 0 && a[1].f == 0 && a[2].f == 0; break;
            case OP_NOT_S: c->f = a->i == 0 || !*PR_GetString(a->i); break;
            case OP_NOT_FNC: c->f = a->i == 0; break;
            case OP_NOT_ENT: c->f = a->i == 0; break;

            case OP_EQ_F: c->f = a->f == b->f; break;
            case OP_EQ_V: c->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f; break;
            case OP_EQ_S: c->f = !strcmp(PR_GetString(a->i), PR_GetString(b->i)); break;
            case OP_EQ_E: c->f = a->i == b->i; break;
            case OP_EQ_FNC: c->f = a->i == b->i; break;

            case OP_NE_F: c->f = a->f != b->f; break;
            case OP_NE_V: c->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f; break;
            case OP_NE_S:
                c->f = static_cast<float>(PR_CompareStrings(PR_GetString(a->i), PR_GetString(b->i)));
                break;
            case OP_NE_E: c->f = a->i != b->i; break;
            case OP_NE_FNC: c->f = a->i != b->i; break;

            case OP_STORE_F:
            case OP_STORE_ENT:
            case OP_STORE_FLD:
            case OP_STORE_S:
            case OP_STORE_FNC: b->i = a->i; break;
            case OP_STORE_V:
                for (int i = 0; i < 3; i++) b[i].i = a[i].i;
                break;

            case OP_STOREP_F:
            case OP_STOREP_ENT:
            case OP_STOREP_FLD:
            case OP_STOREP_S:
            case OP_STOREP_FNC: PR_PointerTarget(b->i, 1)->i = a->i; break;
            case OP_STOREP_V: {
                ProgsWord* target = PR_PointerTarget(b->i, 3);
                for (int i = 0; i < 3; i++) target[i].i = a[i].i;
                break;
            }

            case OP_ADDRESS: {
                int n = PR_EdictNumber(a->i);
                if (n == 0 && server_level.state == ss_active) PR_ProgramError("assignment to world entity");
                if (b->i < 0 || b->i >= pr_entity_fields) PR_ProgramError("bad field offset %i", b->i);
                c->i = a->i + 4 * b->i;
                break;
            }

            case OP_LOAD_F:
            case OP_LOAD_FLD:
            case OP_LOAD_ENT:
            case OP_LOAD_S:
            case OP_LOAD_FNC: c->i = PR_EntityField(a->i, b->i, 1)->i; break;
            case OP_LOAD_V: {
                const ProgsWord* source = PR_EntityField(a->i, b->i, 3);
                for (int i = 0; i < 3; i++) c[i].i = source[i].i;
                break;
            }

            case OP_IFNOT:
                if (!a->i) s += st->b - 1;
                break;
            case OP_IF:
                if (a->i) s += st->b - 1;
                break;
            case OP_GOTO: s += st->a - 1; break;

            case OP_CALL0:
            case OP_CALL1:
            case OP_CALL2:
            case OP_CALL3:
            case OP_CALL4:
            case OP_CALL5:
            case OP_CALL6:
            case OP_CALL7:
            case OP_CALL8: {
                pr_argc = st->op - OP_CALL0;
                if (a->i <= 0 || a->i >= progs->numfunctions) PR_ProgramError("NULL function");
                ProgsFunction* callee = &pr_functions[a->i];
                if (callee->first_statement < 0) {
                    RunBuiltin(-static_cast<int64_t>(callee->first_statement));
                    break;
                }
                s = EnterFunction(callee);
                break;
            }

            case OP_DONE:
            case OP_RETURN:
                g[OFS_RETURN].i = a[0].i;
                g[OFS_RETURN + 1].i = a[1].i;
                g[OFS_RETURN + 2].i = a[2].i;
                s = LeaveFunction();
                if (pr_depth == exitdepth) return;
                break;

            case OP_STATE: {
                Edict* ed = PROG_TO_EDICT(pr_global_struct->self);
                float turbo = mod_turbo.value;
                float delta = 0.1f;
                if (turbo != 0) {
                    delta = 0.1f - turbo / 20;
                    if (!(delta > 0)) delta = 0.0001f;
                }
                ed->v->nextthink = pr_global_struct->time + delta;
                if (a->f != ed->v->frame) ed->v->frame = a->f;
                ed->v->think = b->i;
                break;
            }

            default: PR_ProgramError("Bad opcode %i", st->op);
            }
        }
    } catch (...) {
        guard.Restore();
        throw;
    }
}
