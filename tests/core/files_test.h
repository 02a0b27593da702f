#pragma once
// A file system built over a temporary base directory, for the file-system suites.
#include "tests/support/support.h"
#include "tools/lib/pak.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class FileSystemTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Sets the arguments ("-basedir <tree>" first, then `extra`), resets the arenas and builds
    // the search path.
    // `base` replaces the tree's folder when given.
    void Start(const std::vector<std::string>& extra = {}, const std::string& base = "");
    // Writes a pack of (name, content) pairs at a path relative to the base directory.
    void WritePack(const std::string& relative, const std::vector<std::pair<std::string, std::string>>& files) const;
    // The loaded text of a file (through the hunk), or "<missing>".
    std::string Load(const std::string& name) const;

    GameTree tree;

private:
    std::vector<std::string> arguments_;
    std::vector<const char*> argument_pointers_;
};

// The text of the fatal error `action` raises, or "" when it returns.
std::string FatalText(const std::function<void()>& action);
