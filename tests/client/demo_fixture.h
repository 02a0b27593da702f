#pragma once
// Demo files for the demo tests: a writer and a reader of the layout (track line, then blocks
// of length, view angles and message bytes), and a client whose game directory is a folder
// of the test's own, with the demo loop commands and the variables the demos touch.
#include "core/mathlib.h"
#include "client/cl_demo.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "tests/client/client_fixture.h"
#include "tools/lib/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DemoBlock {
    std::vector<uint8_t> message;
    std::array<float, 3> angles{};
    std::optional<int32_t> length;  // the length field when it must lie about the message
};

inline std::vector<uint8_t> DemoFileBytes(const std::string& first_line, const std::vector<DemoBlock>& blocks)
{
    gen::ByteWriter out;
    out.text(first_line);
    for (const DemoBlock& block : blocks) {
        out.i32(block.length.value_or(static_cast<int32_t>(block.message.size())));
        for (float angle : block.angles) out.f32(angle);
        out.bytes(block.message);
    }
    return out.take();
}

struct ReadDemo {
    std::string first_line;  // without its newline
    std::vector<DemoBlock> blocks;
    bool whole = false;      // every block complete and the file ends after the last
};

inline ReadDemo ReadDemoFile(const std::vector<uint8_t>& bytes)
{
    ReadDemo demo;
    size_t at = 0;
    while (at < bytes.size() && bytes[at] != '\n') demo.first_line += static_cast<char>(bytes[at++]);
    if (at == bytes.size()) return demo;
    ++at;
    while (at + 16 <= bytes.size()) {
        DemoBlock block;
        int32_t length = static_cast<int32_t>(gen::GetU32(bytes, at));
        for (size_t i = 0; i < 3; ++i) block.angles[i] = gen::GetF32(bytes, at + 4 + 4 * i);
        at += 16;
        if (length < 0 || at + static_cast<size_t>(length) > bytes.size()) return demo;
        block.message.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
        at += static_cast<size_t>(length);
        demo.blocks.push_back(std::move(block));
    }
    demo.whole = at == bytes.size();
    return demo;
}

class DemoTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Cvar_RegisterScriptCommands();
        Cvar_RegisterVariable(&demopause);
        Cvar_Set("demopause", "0");
        Cmd_AddCommand("startdemos", Host_StartdemosCommand_f);
        Cmd_AddCommand("demos", Host_DemosCommand_f);
        Cmd_AddCommand("stopdemo", Host_StopdemoCommand_f);
        // Demos are written to and read from the test's own folder first.
        COM_PushGameDirectory(folder_.path().c_str());
        Host_FrameTime = 0.125;
        Host_FrameCount = 0;
        capture_.clear();
    }
    void TearDown() override
    {
        if (client_session.demo_file) fclose(client_session.demo_file);
        client_session.demo_file = nullptr;
        ClientTest::TearDown();
    }

    std::string GameDir() const { return folder_.path(); }
    void WriteDemo(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        folder_.write(name, bytes);
    }
    std::vector<uint8_t> FileBytes(const std::string& name) const
    {
        std::string text = folder_.read(name);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    // One host frame of the client: the frame count and real time move on, then the client
    // reads what the server (or the demo) has for it. Returns the error or end-game text.
    std::string Frame()
    {
        Math_CountUp(Host_FrameCount);
        Host_RealTime += 0.25;
        return Catch([] { CL_ReadFromServer(); });
    }
    // Frames until the client is disconnected (at most `limit`); returns how many ran.
    int FramesUntilDisconnected(int limit = 200)
    {
        int frames = 0;
        while (client_session.state == CL_STATE_CONNECTED && frames < limit) {
            Frame();
            ++frames;
        }
        return frames;
    }

    TempDir folder_;
};
