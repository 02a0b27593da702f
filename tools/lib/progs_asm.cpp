#include "tools/lib/progs_asm.h"
