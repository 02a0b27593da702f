#include "platform/process.h"

#include <unistd.h>

bool Platform_CurrentDirectory(char* out, size_t size) { return getcwd(out, size) != nullptr; }

void Platform_ExitImmediately(int status) { _exit(status); }
