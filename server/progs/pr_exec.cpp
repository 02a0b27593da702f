#include "server/progs/progs.h"

#include "core/host.h"

int pr_argc = 0;
bool pr_trace = false;
ProgsFunction* pr_xfunction = nullptr;
int pr_xstatement = 0;
int pr_depth = 0;
int pr_localstack_used = 0;

// not built yet
void PR_ExecuteProgram(func_t) {}
// not built yet
void PR_ProgramError(const char* format, ...)
{
    (void)format;
    Host_Error("Program error");
}
// not built yet
void PR_PrintStatement(const ProgsStatement*) {}
// not built yet
void PR_PrintCallStack() {}
// not built yet
void PR_Profile_f() {}
