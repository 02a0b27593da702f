#pragma once
// Builtins run from assembled game programs: every builtin declared by name, a level with two
// client slots whose message buffers the tests decode, and the frame's datagram buffers.
#include "server/progs/pr_cmds.h"
#include "server/server.h"
#include "tests/server/progs_harness.h"

#include <array>
#include <string>
#include <vector>

// Reads the engine's message encodings back.
struct MessageReader {
    std::vector<uint8_t> data;
    size_t at = 0;
    explicit MessageReader(const SizeBuf& buffer) : data(buffer.data, buffer.data + buffer.cursize) {}
    int Byte() { return at < data.size() ? data[at++] : -1; }
    int Char() { return static_cast<int8_t>(Byte()); }
    int Short()
    {
        int lo = Byte(), hi = Byte();
        return static_cast<int16_t>(lo | hi << 8);
    }
    int Long()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(Byte() & 0xff) << (8 * i);
        return static_cast<int32_t>(v);
    }
    float Coord() { return Short() / 8.0f; }
    std::array<float, 3> Coords() { return {Coord(), Coord(), Coord()}; }
    std::string String()
    {
        std::string s;
        while (at < data.size() && data[at]) s += static_cast<char>(data[at++]);
        at++;
        return s;
    }
    bool AtEnd() const { return at >= data.size(); }
};

class BuiltinsTest : public ProgsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Assembles the builtin declarations followed by `body` and loads the program.
    void LoadBody(const std::string& body);
    // The text of a string global.
    std::string Str(const char* global) const;
    std::array<float, 3> Vec(const char* global) const;
    // The edict number held by an entity global.
    int EntNum(const char* global) const;
    // Puts the level into its running state (precaching is over).
    void Activate() { server_level.state = ss_active; }
    // Makes the message path or the local path the one the builtins take.
    void UseMessagePath(bool on);

    static ClientSlot* Client(int n);  // slot n - 1 of edict n
    static SizeBuf& Datagram() { return server_level.datagram; }
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The builtins' names in the order of their rows, for programs written by hand.
extern const char* const kBuiltinDeclarations;
