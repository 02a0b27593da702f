#include "core/conhook.h"

// not built yet
void ConsoleHook_Start(int, int, int) {}
void ConsoleHook_Stop() {}
bool ConsoleHook_Running() { return false; }
void ConsoleHook_ServeRequest(unsigned char*, long) {}
int ConsoleHook_VirtualKeyOf(int character) { return character; }
