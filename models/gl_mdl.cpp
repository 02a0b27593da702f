#include "models/gl_mdl.h"

// not built yet
void Mod_LoadAliasModel(Model*, const void*, int) {}
// not built yet
void Mod_FloodFillSkin(uint8_t*, int, int) {}
// not built yet
void Mod_BuildAliasStrips(const std::vector<AliasTexVertex>&, const std::vector<AliasTriangle>&, int, int,
                          std::vector<int>&, std::vector<int>&)
{
}
// not built yet
int R_AliasPoseForFrame(const AliasHeader*, int, double, float* interval)
{
    if (interval) *interval = 0.1f;
    return 0;
}
// not built yet
float R_AliasBlendPose(AliasLerpState*, const Model*, int, float, double, float, bool) { return 0; }
// not built yet
void Mod_LoadB2AliasModel(Model*, const void*, int) {}
// not built yet
float R_B2AliasFrameBlend(B2LerpState*, const Model*, int, int* frame, double)
{
    if (frame) *frame = 0;
    return 0;
}
