#pragma once
// A server without video or sound for the level-spawning suites: the arenas, a generated game
// directory, the client slots, a test connection driver, a precache builtin, and readers for
// the messages the server writes.
#include "server/progs/progs.h"
#include "server/server.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct Cvar;

// The program the suites run unless a test writes another: worldspawn precaches the player
// model, StartFrame counts its calls in `frames`, SetNewParms and SetChangeParms leave values
// that show which of them ran.
extern const char* const kServerTestProgram;

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    GameTree tree_;

    // Writes the program (assembled from text) as progs.dat of the game folder.
    void WriteProgram(const std::string& source);
    void WriteMap(const std::string& relative, const gen::MapDesc& desc);
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes);
    // Rebuilds the search path after files were written.
    void Remount();

    // Skips the test when the model table cannot load brush maps yet.
    bool BrushLoaderMissing();

    // A level built by hand (no map): the program loaded, the world and the player edicts in
    // use, empty buffers, precache slot 0 empty and slot 1 "maps/hand.bsp".
    void StartLevelWithoutMap(const std::string& source = kServerTestProgram);

    float Global(const char* name) const;
    ProgsWord* Field(Edict* e, const char* name) const;

    // The test connection driver: each queued connection is accepted once by the server.
    bsocket* QueueConnection(const char* address);
    // Every reliable message the server sent on a connection, in order.
    static std::vector<std::vector<uint8_t>> SentTo(const bsocket* connection);
    // What the client sends: the server's next reads of the connection return these messages
    // in order (then nothing), or fail (-1) where DeliverFailure queued a failure.
    static void Deliver(bsocket* connection, const std::vector<uint8_t>& message);
    static void DeliverFailure(bsocket* connection);

    void SetMaxClients(int count);

    // Registers a variable unless an earlier test already did (the variable table outlives tests).
    static void RegisterOnce(Cvar* variable);

private:
    int hunk_mark_ = 0;
    builtin_t saved_builtins_[MAX_BUILTINS] = {};
};

// A cursor over a message as the client reads it.
class ServerMessageReader {
public:
    explicit ServerMessageReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    explicit ServerMessageReader(const SizeBuf& buffer) : bytes_(buffer.data, buffer.data + buffer.cursize) {}
    bool done() const { return at_ >= bytes_.size(); }
    size_t left() const { return bytes_.size() - at_; }
    int Byte();
    int Char();
    int Short();
    int Long();
    float Coord() { return Short() / 8.0f; }
    std::string String();
    bool bad() const { return bad_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool bad_ = false;
};
