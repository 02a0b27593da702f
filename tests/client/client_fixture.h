#pragma once
// A client over a scripted connection: messages injected as if the server sent them, sends
// captured, the reliable channel blockable and the driver able to fail.
#include "client/cl_main.h"
#include "core/protocol.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Bytes of a message, built with the wire primitives.
class Bytes {
public:
    Bytes& byte(int v) { data.push_back(static_cast<uint8_t>(v)); return *this; }
    Bytes& shrt(int v) { byte(v & 0xff); return byte((v >> 8) & 0xff); }
    Bytes& lng(int v) { shrt(v & 0xffff); return shrt((v >> 16) & 0xffff); }
    Bytes& flt(float f);
    Bytes& str(const std::string& s);
    Bytes& coord(float f) { return shrt(static_cast<int>(f * 8)); }
    Bytes& angle(float a) { return byte(static_cast<int>(a * 256 / 360) & 255); }
    Bytes& point(float x, float y, float z) { return coord(x).coord(y).coord(z); }
    Bytes& append(const Bytes& other)
    {
        data.insert(data.end(), other.data.begin(), other.data.end());
        return *this;
    }
    std::vector<uint8_t> data;
};

// Server information with the given precache lists (the first model is the world).
Bytes ServerInfo(int maxclients, const std::vector<std::string>& models = {},
                 const std::vector<std::string>& sounds = {}, int version = PROTOCOL_VERSION);

struct ScriptedNet {
    std::deque<std::pair<int, std::vector<uint8_t>>> incoming;  // 1 reliable, 2 unreliable
    std::vector<std::vector<uint8_t>> reliable_sent;
    std::vector<std::vector<uint8_t>> unreliable_sent;
    bool can_send = true;
    bool fail_reads = false;
    bool refuse_connect = false;
};
extern ScriptedNet scripted_net;

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects through the scripted driver.
    void Connect();
    // Parses one message; returns the Host_Error or Host_EndGame text, "" when it parsed.
    std::string Parse(const Bytes& message);
    std::string Parse(const std::vector<uint8_t>& message);
    // Runs a statement that may end in Host_Error; returns the text, "" when none.
    template <typename F>
    std::string Catch(F&& body);
    // Runs console text through the command buffer and returns what it printed.
    std::string Run(const std::string& text);
    // The reliable message's bytes.
    std::vector<uint8_t> Reliable() const;

    ConsoleCapture capture_;

private:
    void* heap_ = nullptr;
};

#include "host/host.h"

template <typename F>
std::string ClientTest::Catch(F&& body)
{
    try {
        body();
    } catch (const HostAbort& abort) {
        return abort.text.empty() ? "(empty)" : abort.text;
    }
    return "";
}

// The base directory every client test runs on (the start-up models are in it); tests may add
// files under "kv1/".
const GameTree& ClientGameTree();

// The bytes of a client string command.
std::vector<uint8_t> StringCommand(const std::string& text);
