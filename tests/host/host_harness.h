#pragma once
// A local server for the host-command suites: the server harness with the host's commands and
// variables registered, a generated room ("hostbox": a start spot, a viewthing and two doors
// named "door", linked as triggers), a game program that counts the calls the commands cause, client slots on the
// test connection driver, a recording stand-in for the client's connect, and a decoder for the
// messages the commands write.
#include "tests/server/sv_main_harness.h"

#include <cstdint>
#include <string>
#include <vector>

// Globals counting calls: connects, puts, kills, disconnects, touches, bc; `toucher` is the
// self of the last door touch; `score` and `note` are saved globals.
extern const char* const kHostProgram;

class HostTest : public ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void SetUpRoom();
    // Rebuilds the search path and registers the commands again (the remount frees them).
    void Remount();

    // Spawns "hostbox" (or another map) with the console quiet; false when it did not start.
    bool SpawnRoom(const char* map = "hostbox");
    // Attaches `count` clients on the test driver (server information sent) and names them P1, P2 ...
    void AttachPlayers(int count);
    // Attaches them and runs their spawn and begin.
    void JoinPlayers(int count);

    // Runs a line as typed at this machine and returns what was printed.
    std::string Local(const std::string& line);
    // Runs a line as the string command of slot `slot` and returns what the server printed.
    std::string FromClient(int slot, const std::string& line);

    ClientSlot& Slot(int slot) { return server_session.clients[slot]; }

    // Files of the game directory the engine writes to (the one pushed last).
    std::string GamePath(const std::string& relative) const;
    std::string ReadGameFile(const std::string& relative) const;  // "" when it is missing
    bool GameFileExists(const std::string& relative) const;
    void WriteGameFile(const std::string& relative, const std::string& text) const;
    // The path below the test tree, for the tree's own helpers.
    std::string TreePath(const std::string& relative) const;

    static std::string Bytes(const SizeBuf& buffer);
    // The records of a slot's message, decoded (see Decode), and the message emptied.
    std::vector<std::string> TakeMessages(int slot);

    // Hosts the client's connect was asked for, in order.
    static std::vector<std::string> connects_;
};

// The records of a server message as texts: "print:TEXT", "stufftext:TEXT", "rexec:TEXT",
// "name:I:TEXT", "frags:I:N", "colors:I:N", "setpause:N", "disconnect", "signonnum:N",
// "time:T", "lightstyle:I:TEXT", "stat:I:N", "setangle:P:Y:R"; an unknown kind ends the list
// with "?N".
std::vector<std::string> Decode(const std::vector<uint8_t>& bytes);
std::vector<std::string> Decode(const SizeBuf& buffer);
