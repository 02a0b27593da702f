#pragma once
// End-to-end runs of the built engine on a generated base directory.
#include "tests/support/support.h"
#include "tools/lib/assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A base directory holding the generated "base" set in its game folder.
class EngineBase : public GameTree {
public:
    EngineBase()
    {
        gen::AssetSet set;
        if (!gen::Assets_BuildSet("base", set)) throw std::runtime_error("no base set");
        std::string failed;
        if (!gen::Assets_Write(game(), set, &failed)) throw std::runtime_error("cannot write " + failed);
    }
    // The usual dedicated arguments followed by the given ones.
    std::vector<std::string> Dedicated(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args = {"-dedicated", "2", "-nolan", "-basedir", base()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}
