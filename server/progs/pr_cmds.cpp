#include "server/progs/progs.h"

// not built yet: every row of the table.
static void PF_Fixme() { PR_ProgramError("unimplemented builtin"); }

builtin_t pr_builtins[MAX_BUILTINS] = {};
int pr_numbuiltins = MAX_BUILTINS;

namespace {
struct FillBuiltins {
    FillBuiltins()
    {
        for (auto& b : pr_builtins) b = PF_Fixme;
    }
} fill_builtins;
}  // namespace
