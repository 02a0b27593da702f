#include "models/gl_model.h"

// not built yet
void Mod_Setup() {}
void Mod_MarkAllForReload() {}
