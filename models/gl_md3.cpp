#include "models/gl_md3.h"

// not built yet
void Mod_LoadB3AliasModel(Model*, const void*, int) {}
// not built yet
int Mod_ListSkinFiles(const char*, std::vector<std::string>&, int, int) { return 0; }
// not built yet
bool Mod_SplitSkinLine(const std::string&, std::string&, std::string&) { return false; }
// not built yet
void R_B3FrameAndSkin(int, int, int, int, int* outframe, int* outskin)
{
    *outframe = 0;
    *outskin = 0;
}
