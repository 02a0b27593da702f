// Sprites: the model loads or is refused with its message, whatever the file holds.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/model.h"
#include "tools/lib/alias.h"

std::vector<gen::Bytes> FuzzSeeds() { return {gen::Sprite_Build(gen::Sprite_Puff())}; }

void FuzzOne(const uint8_t* data, size_t size)
{
    Fuzz_WriteGameFile("progs/m.spr", data, size);
    Model* m = Mod_FindAndLoad("progs/m.spr", 1);
    if (m && m->type != mod_brush && m->type != mod_sprite) Mod_Extradata(m);
}
#endif
