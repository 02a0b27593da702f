#pragma once
// The end of the server frame under test: a level over a generated map (or none), entities
// linked into it, client slots on the test connection driver, and readers that take what the
// server sent apart the way the client does.
#include "tests/server/sv_main_harness.h"

#include "client/client.h"
#include "tools/lib/bsp.h"

#include <array>
#include <string>
#include <vector>

// The fields a program may declare for the extended update and the upkeep.
extern const char* const kSendFields;

class SendTest : public ServerTest {
public:
    // A program field of an edict, by name (the table cases change entities through these).
    void SetField(Edict* e, const char* name, float value) { Field(e, name)->f = value; }
    void SetEntityField(Edict* e, const char* name, const Edict* to) { Field(e, name)->i = EDICT_TO_PROG(to); }

protected:
    void SetUp() override;
    void TearDown() override;

    // The level without a map; `extra` is added to the harness's program.
    void StartLevel(int clients = 1, const std::string& extra = kSendFields);
    // Writes the map, makes it the server's world and builds the area tree.
    void UseMap(const gen::MapDesc& desc, const std::string& name = "maps/send.bsp");
    // The same with a built map (one a test has changed).
    void UseMap(const gen::BspMap& map, const std::string& name);
    // The box room (512 x 512 x 256, floor at z = 0).
    void UseBoxRoom();

    // A new edict with a model (precache slot 2), a 16-unit box at `origin`, linked when a
    // map is loaded.
    Edict* Thing(std::array<float, 3> origin, const char* model = "progs/thing.mdl", const char* classname = "thing");
    // Client slot n (from 0) made active on a connection of its own, its edict standing at
    // `origin` with the player's view offset, linked when a map is loaded.
    ClientSlot& Player(int n, std::array<float, 3> origin, bool spawned = true);

    func_t Function(const char* name) const;

    // The numbers of the entities whose updates the bytes hold, read by the client's own
    // parser of the update (the bytes must hold updates only).
    std::vector<int> ClientReadsUpdates(const std::vector<uint8_t>& bytes);
    std::vector<int> ClientReadsUpdates(const SizeBuf& buffer)
    {
        return ClientReadsUpdates(std::vector<uint8_t>(buffer.data, buffer.data + buffer.cursize));
    }
    // The client's record of entity `number` after it has read `update` (one update) against
    // `baseline`.
    ClientEntity ClientDecodes(const std::vector<uint8_t>& update, int number, const EntityBaseline& baseline);
    // The unreliable datagrams and the reliable messages sent on a connection, in order.
    std::vector<std::vector<uint8_t>>& Unreliable(const bsocket* connection);
    std::vector<std::vector<uint8_t>>& Reliable(const bsocket* connection);
    // Makes the test driver refuse reliable sends (CanSendReliable false) or fail sends.
    void SetCanSendReliable(bool can);
    void SetSendsFail(bool fail);
};

// svc_clientdata as the client reads it.
struct ClientData {
    int bits = 0;
    int viewheight = 0, idealpitch = 0;
    int punch[3] = {}, velocity[3] = {};
    int items = 0, weaponframe = 0, armor = 0, weaponmodel = 0, health = 0;
    int ammo[5] = {};  // current, shells, nails, rockets, cells
    int weapon = 0;
};
// Reads the message after its svc_clientdata byte.
ClientData ReadClientData(ServerMessageReader& m);
// A datagram as the client takes it apart: the time, the status messages up to and with
// svc_clientdata, and the bytes after them (entity updates, then the level's datagram).
struct Datagram {
    float time = 0;
    std::vector<int> status;  // message numbers before the entity updates
    ClientData data;
    std::vector<uint8_t> rest;
};
Datagram SplitDatagram(const std::vector<uint8_t>& bytes);

// Counts the occurrences of a text.
int CountOf(const std::string& text, const std::string& part);
