#include "core/host_cmd.h"

// not built yet
void Host_SaveCommand_f() {}
// not built yet
void Host_LoadCommand_f() {}
// not built yet
void Host_BuildSaveComment(char* text) { text[0] = 0; }
