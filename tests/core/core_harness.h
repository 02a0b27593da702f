#pragma once
// Memory, commands and variables of the core for the host, console and key tests.
#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/zone.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class CoreTest : public ::testing::Test {
protected:
    static constexpr int HEAP_SIZE = 16 << 20;

    void SetUp() override
    {
        Arguments({});
        heap_ = std::aligned_alloc(16, HEAP_SIZE);
        Host_ResetForTests();
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        Memory_Init(heap_, HEAP_SIZE);
        // The game program's zone strings lay in a zone that is gone.
        PR_ForgetRegionsForTests();
        Cbuf_Allocate();
        Cmd_RegisterBuiltins();
        saved_client_ = client_session;
        saved_session_ = server_session;
        saved_level_ = server_level;
    }
    void TearDown() override
    {
        Host_ResetForTests();
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        client_session = saved_client_;
        server_session = saved_session_;
        server_level = saved_level_;
        std::free(heap_);
        // The argument texts a test gave may die with it.
        Arguments({});
    }
    static void Arguments(std::vector<const char*> words)
    {
        words.insert(words.begin(), "");
        COM_SetArguments(static_cast<int>(words.size()), words.data());
    }
    std::string Run(const std::string& text)
    {
        ConsoleCapture capture;
        Cbuf_AddText(text.c_str());
        Cbuf_ExecutePending();
        return capture.text();
    }

private:
    void* heap_ = nullptr;
    ClientSession saved_client_;
    ServerSession saved_session_;
    ServerLevel saved_level_;
};
