#include "server/sv_user.h"

// not built yet
void SV_UpdateIdealPitch(Edict*) {}
