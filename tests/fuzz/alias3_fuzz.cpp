// Third-generation alias models: any file loads as a model or is
// refused with its message.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/model.h"
#include "tools/lib/alias.h"

std::vector<gen::Bytes> FuzzSeeds() { return {gen::Alias3_Build(gen::Alias3_Gun())}; }

void FuzzOne(const uint8_t* data, size_t size)
{
    Fuzz_WriteGameFile("progs/m.md3", data, size);
    Model* m = Mod_FindAndLoad("progs/m.md3", 1);
    if (m && m->type != mod_brush && m->type != mod_sprite) Mod_Extradata(m);
}
#endif
