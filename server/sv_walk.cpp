#include "server/sv_walk.h"

// not built yet
int SV_DeflectVelocity(const Vec3, const Vec3, float* out, float)
{
    out[0] = out[1] = out[2] = 0;
    return 0;
}
// not built yet
int SV_FlyMove(Edict*, float, TraceResult*) { return 0; }
// not built yet
void SV_StepWalkMove(Edict*) {}
// not built yet
void SV_FreeStuckPlayer(Edict*) {}
// not built yet
bool SV_UpdateWaterLevel(Edict*) { return false; }
// not built yet
void SV_ScrapeWall(Edict*, const TraceResult*) {}
// not built yet
int SV_JiggleFree(Edict*, const Vec3) { return 0; }
