#pragma once
// The core as a test harness: memory, command buffer, commands and variables, with the host
// variables the commands touch, and console output captured.
#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "host/host.h"
#include "core/zone.h"
#include "server/server.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class CoreHarness : public ::testing::Test {
protected:
    static constexpr int HEAP_SIZE = 16 << 20;

    void SetUp() override
    {
        static const char* const arguments[] = {"marvolen"};
        COM_SetArguments(1, arguments);
        heap_ = std::aligned_alloc(16, HEAP_SIZE);
        Host_Initialized = false;
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        COM_SearchList = nullptr;
        Memory_Init(heap_, HEAP_SIZE);
        Cbuf_Allocate();
        Cmd_RegisterBuiltins();
        Cvar_RegisterScriptCommands();
        for (Cvar* var : {&developer, &temp2, &deathmatch, &coop, &fraglimit}) Cvar_RegisterVariable(var);
        client_session = ClientSession{};
        client_session.state = CL_STATE_DISCONNECTED;
        server_level.active = 0;
        capture_.clear();
    }

    void TearDown() override
    {
        Host_Initialized = false;
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        COM_SearchList = nullptr;
        client_session = ClientSession{};
        client_session.state = CL_STATE_DISCONNECTED;
        server_level.active = 0;
        std::free(heap_);
    }

    // Queues text and runs the buffer once, returning what was printed.
    std::string Run(const std::string& text)
    {
        capture_.clear();
        Cbuf_AddText(text.c_str());
        Cbuf_ExecutePending();
        return capture_.text();
    }

    // Runs the buffer once more (the next frame), returning what was printed.
    std::string NextFrame()
    {
        capture_.clear();
        Cbuf_ExecutePending();
        return capture_.text();
    }

    std::string Text(const char* name) { return Cvar_GetString(name); }

    ConsoleCapture capture_;

private:
    void* heap_ = nullptr;
};
