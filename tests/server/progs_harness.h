#pragma once
// A loaded game program for the VM suites: the arenas, a program assembled from text, an
// empty level, test builtins, and the texts of program and fatal errors.
#include "server/progs/progs.h"
#include "tests/support/support.h"
#include "tools/lib/progs_asm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ProgsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Assembles and loads; the level starts loading with the world and one client slot.
    void Load(const std::string& source, progbuild::Layout layout = progbuild::Layout::Enhanced);
    void LoadImage(const std::vector<uint8_t>& file);

    int GlobalOfs(const char* name) const;
    float F(const char* name) const { return pr_globals[GlobalOfs(name)].f; }
    int32_t I(const char* name) const { return pr_globals[GlobalOfs(name)].i; }
    void SetF(const char* name, float value) { pr_globals[GlobalOfs(name)].f = value; }
    void SetI(const char* name, int32_t value) { pr_globals[GlobalOfs(name)].i = value; }
    func_t Function(const char* name) const;
    void Run(const char* name) { PR_ExecuteProgram(Function(name)); }

    std::vector<uint8_t> signon_bytes() const;

    int hunk_mark_ = 0;

private:
    builtin_t saved_builtins_[MAX_BUILTINS] = {};
};
