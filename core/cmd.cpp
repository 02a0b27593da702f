#include "core/cmd.h"

int Cmd_Source = CMD_SOURCE_LOCAL;

// not built yet
void Cbuf_Allocate() {}
// not built yet
void Cbuf_AddText(const char*) {}
// not built yet
void Cbuf_PrependText(const char*) {}
// not built yet
void Cbuf_ExecutePending() {}
// not built yet
void Cmd_RegisterBuiltins() {}
// not built yet
void Cmd_AddCommand(const char*, CommandHandler) {}
// not built yet
int Cmd_IsCommand(const char*) { return 0; }
// not built yet
void Cmd_SplitLine(const char*) {}
// not built yet
int Cmd_ArgumentCount() { return 0; }
// not built yet
const char* Cmd_Argument(int) { return ""; }
// not built yet
const char* Cmd_ArgumentsText() { return nullptr; }
// not built yet
int Cmd_CheckParm(const char*) { return 0; }
// not built yet
void Cmd_ExecuteLine(const char*, int) {}
// not built yet
void Cmd_SendToServer() {}
// not built yet
const char* Cmd_FirstMatch(const char*) { return nullptr; }
// not built yet
int Cmd_CountMatches(const char*) { return 0; }
// not built yet
void Cmd_ListMatches(const char*) {}
// not built yet
const char* Cmd_FirstAliasMatch(const char*) { return nullptr; }
// not built yet
int Cmd_CountAliasMatches(const char*) { return 0; }
// not built yet
void Cmd_ListAliasMatches(const char*) {}
// not built yet
void Cmd_ListColumns(const char*, CompletionNameSource, void*) {}
// not built yet
char* Z_CloneString(const char*) { return nullptr; }
