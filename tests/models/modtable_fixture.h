#pragma once
// Model-table tests: a fresh search path over a game tree, an empty table and texture manager,
// and loads that report the fatal or recoverable text instead of ending the test.
#include "client/cl_main.h"
#include "core/cvar.h"
#include "host/host.h"
#include "models/model.h"
#include "models/texman.h"
#include "models/wad.h"
#include "renderer/gl_rmain.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ModelTableTest : public ::testing::Test {
protected:
    GameTree tree;

    void SetUp() override { Start(); }
    void TearDown() override
    {
        Mod_ResetForTests();
        W_Reset();
    }

    // A fresh search path (with extra command-line arguments) and an empty model table.
    void Start(const std::vector<std::string>& extra = {})
    {
        TestEngine_FileSystem(tree.base(), extra);
        // The table's start-up registers a command in the hunk, which each test frees, so the
        // tests begin from the reset instead.
        Mod_ResetForTests();
        W_Reset();
        GL_ResetTextureManager();
        for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
            if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
        R_MakeNoTexture();
        client_session.state = CL_STATE_DISCONNECTED;
    }

    void Write(const std::string& path, const gen::Bytes& bytes) const { tree.write("kv1/" + path, bytes); }
    void Remove(const std::string& path) const { std::remove((tree.game() + "/" + path).c_str()); }

    // "" when the model loaded (or was reported missing), else the error text.
    std::string Load(const std::string& name, Model** out = nullptr, int crash = 1)
    {
        try {
            Model* m = Mod_FindAndLoad(name.c_str(), crash);
            if (out) *out = m;
            return "";
        } catch (const FatalError& e) {
            return e.text;
        } catch (const HostAbort& e) {
            return e.text;
        }
    }

    // Writes the map and loads it as the world.
    Model* LoadMap(const gen::Bytes& file, const std::string& name = "maps/test.bsp")
    {
        Write(name, file);
        Model* m = nullptr;
        const std::string error = Load(name, &m);
        EXPECT_EQ(error, "") << name;
        return m;
    }
};
