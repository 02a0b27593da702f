#include "server/sv_move.h"

// not built yet
bool SV_TestFloorUnder(Edict*) { return false; }
// not built yet
bool SV_TryMonsterStep(Edict*, const Vec3, bool) { return false; }
// not built yet
void SV_MoveToGoalBuiltin() {}
