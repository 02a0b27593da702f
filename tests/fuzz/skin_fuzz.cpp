// ".skin" files of third-generation alias models: any text gives each mesh a skin or none.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/model.h"
#include "tools/lib/alias.h"

// Loads one generated model beside two skin files cut from the same input, then asks for its data
// if the load gave a model.
std::vector<gen::Bytes> FuzzSeeds()
{
    return {gen::ToBytes(gen::Alias3_SkinFile({{"barrel", "progs/gun_barrel.tga"}, {"stock", "progs/gun_stock.tga"}})),
            gen::ToBytes(gen::Alias3_SkinFile({{"tag_x", ""}, {"barrel", "../../etc/passwd"}, {"", ","}}))};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    // The static's initialiser writes the model on the first call; later calls replace just the
    // skins.
    static const bool model = [] {
        const gen::Bytes gun = gen::Alias3_Build(gen::Alias3_Gun());
        Fuzz_WriteGameFile("progs/gun.md3", gun.data(), gun.size());
        return true;
    }();
    (void)model;
    Fuzz_WriteGameFile("progs/gun_default.skin", data, size);
    // Half the input, rounded down: 11 bytes give a skin of 5.
    Fuzz_WriteGameFile("progs/gun_red.skin", data, size / 2);
    Model* m = Mod_FindAndLoad("progs/gun.md3", 1);
    if (m) Mod_Extradata(m);
}
#endif
