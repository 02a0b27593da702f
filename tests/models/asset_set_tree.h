#pragma once
// A game tree holding one of the generator's asset sets ("maps", "models"...), for the tests that
// run assetinfo over it.
#include "tests/support/support.h"
#include "tools/lib/assets.h"

class AssetSetTree : public GameTree {
public:
    explicit AssetSetTree(const char* set_name)
    {
        gen::AssetSet set;
        gen::Assets_BuildSet(set_name, set);
        gen::Assets_Write(game(), set);
    }
};
