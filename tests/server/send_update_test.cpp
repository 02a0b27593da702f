// The client datagram: entity updates against their baselines, what each player can see, the
// triage of a full datagram, the player's own status block and the level datagram behind it.
#include "tests/server/send_fixture.h"

#include "client/cl_main.h"
#include "core/protocol.h"
#include "core/common.h"
#include "core/message.h"
#include "models/model.h"
#include "server/sv_send.h"
#include "server/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

using update = SendTest;
using B = std::vector<uint8_t>;

B operator+(B a, const B& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

B F(float value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    return B(bytes, bytes + 4);
}

B S(int value) { return B{static_cast<uint8_t>(value & 0xff), static_cast<uint8_t>((value >> 8) & 0xff)}; }

B Encode(Edict* e, int number)
{
    uint8_t out[SV_MAX_ENTITY_UPDATE];
    const int length = SV_EncodeEntityUpdate(e, number, out);
    EXPECT_LE(length, SV_MAX_ENTITY_UPDATE);
    return B(out, out + length);
}

float AngleGap(float a, float b)
{
    float gap = std::fmod(std::fabs(a - b), 360.0f);
    return std::min(gap, 360.0f - gap);
}

// A datagram buffer of `size` bytes with all but `room` of them already used.
struct Buffer {
    explicit Buffer(int size = MAX_DATAGRAM, int room = -1) : bytes(static_cast<size_t>(size))
    {
        msg = SizeBuf{0, 0, bytes.data(), size, room < 0 ? 0 : size - room};
    }
    B written(int from = 0) const { return B(bytes.begin() + from, bytes.begin() + msg.cursize); }
    std::vector<uint8_t> bytes;
    SizeBuf msg;
};

// ---------------------------------------------------------------------------------------------
// Encoding

struct EncodingRow {
    const char* name;
    std::function<void(update&, Edict*)> change;  // from an entity resting on its baseline
    int number;
    B bytes;
    float alpha = 1, scale = 1, glow = 0;  // as the client holds them after reading
};

TEST_F(update, encoding)
{
    StartLevel(1);
    const std::vector<EncodingRow> rows = {
        {"at rest", [](update&, Edict*) {}, 40, B{0x80, 40}},
        {"0.1 on x", [](update&, Edict* e) { e->v->origin[0] = 0.1f; }, 40, B{0x80, 40}},
        {"0.11 on x", [](update&, Edict* e) { e->v->origin[0] = 0.11f; }, 40, B{0x82, 40} + S(0)},
        {"-0.5 on x", [](update&, Edict* e) { e->v->origin[0] = -0.5f; }, 40, B{0x82, 40} + S(-4)},
        {"z", [](update&, Edict* e) { e->v->origin[2] = 40.25f; }, 40, B{0x88, 40} + S(322)},
        {"entity 256", [](update&, Edict*) {}, 256, B{0x81, 0x40} + S(256)},
        {"entity 255", [](update&, Edict*) {}, 255, B{0x80, 255}},
        {"frame 300 against 44",
         [](update&, Edict* e) {
             e->baseline.frame = 44;
             e->v->frame = 300;
         },
         40, B{0xC1, 0x80, 0x40, 40, 44, 1}},
        {"frame 44 against 300",
         [](update&, Edict* e) {
             e->baseline.frame = 300;
             e->v->frame = 44;
         },
         40, B{0xC1, 0x80, 0x40, 40, 44, 0}},
        {"frame 556 against 300 (same low byte)",
         [](update&, Edict* e) {
             e->baseline.frame = 300;
             e->v->frame = 556;
         },
         40, B{0xC1, 0x80, 0x40, 40, 44, 2}},
        {"scale 6", [](update& t, Edict* e) { t.SetField(e, "scale", 6); }, 40, B{0x81, 0x80, 0x01, 40} + F(4), 1, 4},
        {"scale 2.5", [](update& t, Edict* e) { t.SetField(e, "scale", 2.5f); }, 40, B{0x81, 0x80, 0x01, 40} + F(2.5f), 1,
         2.5f},
        {"scale -1", [](update& t, Edict* e) { t.SetField(e, "scale", -1); }, 40, B{0x80, 40}},
        {"renderamt 127.5",
         [](update& t, Edict* e) { t.SetField(e, "renderamt", 127.5f); }, 40, B{0x81, 0x80, 0x02, 40} + F(0.5f), 0.5f},
        {"renderamt 0 leaves alpha",
         [](update& t, Edict* e) { t.SetField(e, "alpha", 0.25f); }, 40, B{0x81, 0x80, 0x02, 40} + F(0.25f), 0.25f},
        {"alpha 0 is sent", [](update& t, Edict* e) { t.SetField(e, "alpha", 0); }, 40, B{0x81, 0x80, 0x02, 40} + F(0), 0},
        {"glow",
         [](update& t, Edict* e) {
             t.SetField(e, "glow_size", 2000);
             t.SetField(e, "glow_red", 1);
             t.SetField(e, "glow_green", 0.5f);
             t.SetField(e, "glow_blue", 0.25f);
         },
         40, B{0x81, 0x80, 0x3C, 40} + F(1024) + F(1) + F(0.5f) + F(0.25f), 1, 1, 1024},
        {"glow 0 is sent", [](update& t, Edict* e) { t.SetField(e, "glow_size", 0); }, 40,
         B{0x81, 0x80, 0x3C, 40} + F(0) + F(0) + F(0) + F(0)},
        {"angle y", [](update&, Edict* e) { e->v->angles[1] = 90; }, 40, B{0x90, 40, 64}},
        {"angle x", [](update&, Edict* e) { e->v->angles[0] = 45; }, 40, B{0x81, 0x01, 40, 32}},
        {"angle z", [](update&, Edict* e) { e->v->angles[2] = -90; }, 40, B{0x81, 0x02, 40, 192}},
        {"step mover", [](update&, Edict* e) { e->v->movetype = MOVETYPE_STEP; }, 40, B{0xA0, 40}},
        {"model, colormap, skin, effects",
         [](update&, Edict* e) {
             e->v->modelindex = 3;
             e->v->colormap = 1;
             e->v->skin = 2;
             e->v->effects = 8;
         },
         40, B{0x81, 0x3C, 40, 3, 1, 2, 8}},
        {"every field",
         [](update& t, Edict* e) {
             e->v->modelindex = 3;
             e->v->frame = 513;
             e->v->colormap = 1;
             e->v->skin = 2;
             e->v->effects = 4;
             e->v->origin[0] = 1.5f;
             e->v->origin[1] = 100;
             e->v->origin[2] = 40.25f;
             e->v->angles[0] = 45;
             e->v->angles[1] = 90;
             e->v->angles[2] = 180;
             e->v->movetype = MOVETYPE_STEP;
             t.SetField(e, "alpha", 0.5f);
             t.SetField(e, "scale", 2);
             t.SetField(e, "glow_size", 10);
             t.SetField(e, "glow_red", 1);
         },
         300,
         B{0xFF, 0xFF, 0x7F} + S(300) + B{3, 1, 1, 2, 4} + S(12) + B{32} + S(800) + B{64} + S(322) + B{128} + F(0.5f) +
             F(2) + F(10) + F(1) + F(0) + F(0) + B{2},
         0.5f, 2, 10},
    };

    for (const EncodingRow& row : rows) {
        SCOPED_TRACE(row.name);
        Edict* e = Thing({0, 200, 30});
        e->baseline = EntityBaseline{};
        e->baseline.origin[1] = 200;
        e->baseline.origin[2] = 30;
        e->baseline.modelindex = 2;
        SetField(e, "alpha", 1);
        SetField(e, "glow_size", -1);
        row.change(*this, e);

        const B bytes = Encode(e, row.number);
        EXPECT_EQ(bytes, row.bytes);

        // The client reads back what the entity holds.
        const ClientEntity seen = ClientDecodes(bytes, row.number, e->baseline);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(seen.msg_origins[0][i], e->v->origin[i], 0.125f) << "origin " << i;
            EXPECT_LT(AngleGap(seen.msg_angles[0][i], e->v->angles[i]), 1.0f) << "angle " << i;
        }
        EXPECT_EQ(seen.frame, static_cast<int>(e->v->frame));
        EXPECT_EQ(seen.skin, static_cast<int>(e->v->skin));
        EXPECT_EQ(seen.effects, static_cast<int>(e->v->effects));
        EXPECT_EQ(seen.alpha, row.alpha);
        EXPECT_EQ(seen.scale, row.scale);
        EXPECT_EQ(seen.glow_size, row.glow);
    }
}

TEST_F(update, encoding_without_optional_fields)
{
    // Such a program still sends the scale 1 and the four glow values for every entity.
    StartLevel(1, "");
    Edict* e = Thing({0, 0, 0});
    e->baseline = EntityBaseline{};
    e->baseline.modelindex = 2;
    const B bytes = Encode(e, 40);
    EXPECT_EQ(bytes, (B{0x81, 0x80, 0x3D, 40} + F(1) + F(0) + F(0) + F(0) + F(0)));
    const ClientEntity seen = ClientDecodes(bytes, 40, e->baseline);
    EXPECT_EQ(seen.scale, 1);
    EXPECT_EQ(seen.glow_size, 0);
    EXPECT_EQ(seen.alpha, 1);
}

// A level of 2048 entities fills the sign-on with baselines alone; with statics before them the
// last baselines find no room. Those entities still reach the client whole, against the empty
// baseline it holds for a number it was given none for.
TEST_F(update, baselines_past_a_full_signon)
{
    StartLevel(1);
    server_level.model_precache[3] = "progs/player.mdl";
    EDICT_NUM(0)->v->modelindex = 1;
    while (server_level.num_edicts < MAX_EDICTS) Thing({0, 0, 0});
    Edict* last = EDICT_NUM(MAX_EDICTS - 1);
    last->v->frame = 300;
    last->v->origin[0] = 100;
    last->v->origin[2] = -40;
    last->v->angles[1] = 90;
    server_level.signon.cursize = 3 * 14;  // three static entities

    EXPECT_EQ(ErrorOf([] { SV_WriteBaselines(); }), "");
    const int written = (MAX_SIGNON - 3 * 14) / 16;
    EXPECT_EQ(server_level.signon.cursize, 3 * 14 + written * 16);
    EXPECT_EQ(EDICT_NUM(written - 1)->baseline.modelindex, 2);
    EXPECT_EQ(EDICT_NUM(written)->baseline.modelindex, 0);

    static Model thing_model{};
    Model* const saved = client_level.model_precache[2];
    client_level.model_precache[2] = &thing_model;
    const ClientEntity seen = ClientDecodes(Encode(last, MAX_EDICTS - 1), MAX_EDICTS - 1, EntityBaseline{});
    client_level.model_precache[2] = saved;
    EXPECT_EQ(seen.model, &thing_model);
    EXPECT_EQ(seen.frame, 300);
    EXPECT_EQ(seen.msg_origins[0][0], 100);
    EXPECT_EQ(seen.msg_origins[0][2], -40);
    EXPECT_EQ(seen.msg_angles[0][1], 90);
}

// ---------------------------------------------------------------------------------------------
// Visibility

// Rooms along x: A, then A2 behind a wall 4 units thick (x = 128 to 132), then B and C far
// apart in the solid.
// A and B see each other, A and A2 see each other, A2 and C see each other; nothing else sees C.
enum Region { kA, kA2, kB, kC };

Region RegionOf(float x) { return x < 130 ? kA : x < 600 ? kA2 : x < 1500 ? kB : kC; }

gen::MapDesc ThreeRooms()
{
    gen::MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29);
    gen::Map_AddOpen(desc, {132, -128, 0}, {400, 128, 128});
    gen::Map_AddOpen(desc, {900, -100, 0}, {1100, 100, 128});
    gen::Map_AddOpen(desc, {1900, -100, 0}, {2100, 100, 128});
    // The leaves do not depend on the visibility, so a first build tells which room each is in.
    const gen::BspMap plain = gen::Bsp_Build(desc);
    auto regions = std::make_shared<std::map<int, Region>>();
    for (size_t l = 1; l < plain.leaves.size(); ++l)
        (*regions)[static_cast<int>(l)] = RegionOf(0.5f * (plain.leaves[l].mins[0] + plain.leaves[l].maxs[0]));
    desc.sees = [regions](int from, int to) {
        const Region a = regions->at(from), b = regions->at(to);
        auto pair = [&](Region x, Region y) { return (a == x && b == y) || (a == y && b == x); };
        return a == b || pair(kA, kB) || pair(kA, kA2) || pair(kA2, kC);
    };
    return desc;
}

TEST_F(update, visibility)
{
    StartLevel(2);
    UseMap(ThreeRooms());
    ClientSlot& one = Player(0, {0, 0, 40});
    ClientSlot& two = Player(1, {-60, -60, 40});
    Edict* in_a = Thing({-60, 60, 40});
    Edict* in_a2 = Thing({300, 0, 40});
    Edict* in_b = Thing({1000, 0, 40});
    Edict* in_c = Thing({2000, 0, 40});
    auto number = [](const Edict* e) { return NUM_FOR_EDICT(e); };

    auto seen_by = [&](Edict* player) {
        Buffer out;
        SV_WriteEntityUpdates(player, &out.msg);
        return ClientReadsUpdates(out.msg);
    };
    const std::vector<int> all_but_c = {1, 2, number(in_a), number(in_a2), number(in_b)};
    EXPECT_EQ(seen_by(one.edict), all_but_c);

    // Within 8 units of both faces of the wall the eye stands on every side of it and takes
    // A2's view too.
    one.edict->v->origin[0] = 125;
    EXPECT_EQ(seen_by(one.edict), (std::vector<int>{1, 2, number(in_a), number(in_a2), number(in_b), number(in_c)}));
    one.edict->v->origin[0] = 119;
    EXPECT_EQ(seen_by(one.edict), all_but_c);
    one.edict->v->origin[0] = 0;

    // The player's own entity is sent even where nothing links it and a field hides it.
    SV_UnlinkEdict(one.edict);
    one.edict->num_leafs = 0;
    SetEntityField(one.edict, "nodrawtoclient", one.edict);
    EXPECT_EQ(seen_by(one.edict), all_but_c);
    // For the other player it is nowhere.
    EXPECT_EQ(seen_by(two.edict), (std::vector<int>{2, number(in_a), number(in_a2), number(in_b)}));
    SetEntityField(one.edict, "nodrawtoclient", EDICT_NUM(0));
    SV_LinkEdict(one.edict, false);

    // drawonlytoclient naming another player hides the entity; nodrawtoclient hides it from that
    // player only.
    SetEntityField(in_a, "drawonlytoclient", two.edict);
    SetEntityField(in_b, "nodrawtoclient", one.edict);
    EXPECT_EQ(seen_by(one.edict), (std::vector<int>{1, 2, number(in_a2)}));
    EXPECT_EQ(seen_by(two.edict), (std::vector<int>{1, 2, number(in_a), number(in_a2), number(in_b)}));
    SetEntityField(in_a, "drawonlytoclient", EDICT_NUM(0));
    SetEntityField(in_b, "nodrawtoclient", EDICT_NUM(0));

    // Entities without a model are never sent; a picture model is sent wherever it is.
    in_a->v->modelindex = 0;
    in_a2->v->model = PR_SetEngineString("");
    Model picture{};
    picture.type = mod_picture;
    server_level.models[3] = &picture;
    in_c->v->modelindex = 3;
    EXPECT_EQ(seen_by(one.edict), (std::vector<int>{1, 2, number(in_b), number(in_c)}));
    // Until it is loaded it is an ordinary model again.
    picture.needload = 1;
    EXPECT_EQ(seen_by(one.edict), (std::vector<int>{1, 2, number(in_b)}));
}

TEST_F(update, visibility_set_size)
{
    StartLevel(1);
    UseMap(ThreeRooms());
    const float eye[3] = {0, 0, 62};
    SV_BuildFatVisibility(eye);
    EXPECT_EQ(SV_FatVisibilityBytes(), (server_level.worldmodel->numleafs + 31) / 8);

    // At the largest leaf count the family's byte count passes the end of the set; it is held to
    // the set (every bit of a row without visibility data lands inside it).
    Plane plane{};
    plane.type = 0;
    ModelLeaf leaf{};
    leaf.contents = CONTENTS_EMPTY;
    ModelNode node{};
    node.contents = 0;
    node.plane = &plane;
    node.children[0] = &leaf;
    node.children[1] = &leaf;
    Model big{};
    big.numleafs = MAX_MAP_LEAFS_VISIBLE;
    big.nodes = &node;
    big.numnodes = 1;
    big.leafs = nullptr;
    Model* const saved = server_level.worldmodel;
    server_level.worldmodel = &big;
    const uint8_t* set = SV_BuildFatVisibility(eye);  // on the plane: both children
    EXPECT_EQ(SV_FatVisibilityBytes(), SV_FAT_VISIBILITY_BYTES);
    EXPECT_EQ(set[0], 0xff);
    EXPECT_EQ(set[SV_FAT_VISIBILITY_BYTES - 1], 0xff);
    server_level.worldmodel = saved;
}

// A map may hang its world below a chain of nodes as long as child numbers reach, every plane of
// it through the eye: the set walks both sides of each and still holds what the rooms see.
TEST_F(update, visibility_down_the_longest_chain)
{
    StartLevel(1);
    const gen::BspMap plain = gen::Bsp_Build(ThreeRooms());
    gen::BspMap deep = plain;
    // Behind each plane the solid leaf, which adds nothing.
    gen::Bsp_ChainNodes(deep, gen::kMaxChainNodes - static_cast<int>(deep.nodes.size()),
                        [](int) { return gen::BspPlane{{1, 0, 0}, 126, 0}; }, 0);
    const float eye[3] = {126, 0, 62};
    const auto set = [&](const gen::BspMap& map, const std::string& name) {
        UseMap(map, name);
        const uint8_t* bits = SV_BuildFatVisibility(eye);
        return std::vector<uint8_t>(bits, bits + SV_FatVisibilityBytes());
    };
    const std::vector<uint8_t> want = set(plain, "maps/plain.bsp");
    ASSERT_NE(std::count(want.begin(), want.end(), 0), 0);
    EXPECT_EQ(set(deep, "maps/chain.bsp"), want);
    EXPECT_EQ(server_level.worldmodel->numnodes, gen::kMaxChainNodes);
}

// ---------------------------------------------------------------------------------------------
// Triage

TEST_F(update, triage)
{
    StartLevel(1, "");
    UseBoxRoom();
    struct Ent {
        const char* model;
        const char* classname;
    };
    const Ent spike = {"progs/spike.mdl", "spike"}, monster = {"progs/soldier.mdl", "monster_army"},
              zombie = {"progs/zombie.mdl", "monster_zombie"}, gib = {"progs/gib2.mdl", "gib"},
              spikish = {"progs/spike.mdl", "spikes"};
    struct Case {
        const char* name;
        int room;
        std::vector<Ent> entities;  // in edict order, before the viewer
        int overflows, heavy;
        int sent;  // updates written
    } cases[] = {
        {"10 left: the spike is skipped, the monster ends the walk", 10, {spike, monster, spike}, 2, 0, 0},
        {"5 left: the heavy line too", 5, {spike, monster}, 2, 1, 0},
        {"zombies and gibs are skipped as well", 10, {zombie, gib, spike, monster}, 4, 0, 0},
        {"only the exact class name counts", 10, {spikish, spike}, 1, 0, 0},
        {"7 left: a spike alone is skipped without the heavy line", 7, {spike}, 2, 1, 0},
        {"room for the updates", 400, {spike, monster}, 0, 0, 3},
        // An update that does not fit whole is left out and ends the walk.
        {"20 left: more than 16 but less than an update", 20, {spike, monster}, 1, 0, 0},
    };
    std::vector<Edict*> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Edict* e : made) e->v->modelindex = 0;
        for (const Ent& ent : c.entities) made.push_back(Thing({0, 100, 40}, ent.model, ent.classname));
        Edict* viewer = Thing({0, 0, 40});
        viewer->v->view_ofs[2] = 22;
        made.push_back(viewer);

        Buffer out(512, c.room);
        const int before = out.msg.cursize;
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([&] { SV_WriteEntityUpdates(viewer, &out.msg); }), "");
        EXPECT_EQ(CountOf(console.text(), "packet overflow\n"), c.overflows) << console.text();
        EXPECT_EQ(CountOf(console.text(), "packet overflow..heavy level\n"), c.heavy);
        EXPECT_LE(out.msg.cursize, out.msg.maxsize);
        EXPECT_EQ(ClientReadsUpdates(out.written(before)).size(), static_cast<size_t>(c.sent));
    }
}

TEST_F(update, triage_busy_level)
{
    // Every update of a program without the optional fields carries the scale and the glow, so
    // 400 of them need far more than a datagram.
    StartLevel(1, "");
    UseBoxRoom();
    ClientSlot& slot = Player(0, {0, 0, 40});
    // Sizes vary (a turned entity takes a byte more), so the room left reaches every value.
    for (int i = 0; i < 400; ++i) {
        Edict* e = Thing({-228.0f + 24.0f * static_cast<float>(i % 20), -228.0f + 24.0f * static_cast<float>(i / 20), 40});
        if (i % 3 == 0) e->v->angles[1] = 90;
    }

    ConsoleCapture console;
    bool sent = false;
    EXPECT_EQ(ErrorOf([&] { sent = SV_SendClientUpdate(&slot); }), "");
    EXPECT_TRUE(sent);
    EXPECT_TRUE(console.contains("packet overflow\n"));
    ASSERT_EQ(Unreliable(slot.netconnection).size(), 1u);
    const B& datagram = Unreliable(slot.netconnection)[0];
    EXPECT_LE(datagram.size(), static_cast<size_t>(MAX_DATAGRAM));
    EXPECT_GT(datagram.size(), static_cast<size_t>(MAX_DATAGRAM - SV_MAX_ENTITY_UPDATE));

    // Whole updates only: the client reads them to the last byte, the player's own first.
    const Datagram d = SplitDatagram(datagram);
    const std::vector<int> numbers = ClientReadsUpdates(d.rest);
    ASSERT_GT(numbers.size(), 200u);
    EXPECT_LT(numbers.size(), 400u);
    EXPECT_EQ(numbers[0], 1);
}

TEST_F(update, datagram_merge)
{
    StartLevel(1);
    ClientSlot& slot = Player(0, {0, 0, 40});
    slot.edict->v->modelindex = 0;
    ASSERT_TRUE(SV_SendClientUpdate(&slot));
    const int alone = static_cast<int>(Unreliable(slot.netconnection).back().size());

    // The level's sounds and effects of this frame ride along only when the total stays below
    // a full datagram.
    for (int level : {MAX_DATAGRAM - 1 - alone, MAX_DATAGRAM - alone}) {
        SZ_Reset(&server_level.datagram);
        std::memset(SZ_GetSpace(&server_level.datagram, level), svc_nop, static_cast<size_t>(level));
        ASSERT_TRUE(SV_SendClientUpdate(&slot));
        const size_t expected = alone + level < MAX_DATAGRAM ? static_cast<size_t>(alone + level) : static_cast<size_t>(alone);
        EXPECT_EQ(Unreliable(slot.netconnection).back().size(), expected) << level;
    }
    // The level datagram stays for the other clients.
    EXPECT_EQ(server_level.datagram.cursize, MAX_DATAGRAM - alone);
    SV_ResetDatagram();
    EXPECT_EQ(server_level.datagram.cursize, 0);
}

TEST_F(update, datagram_time_first)
{
    StartLevel(1);
    ClientSlot& slot = Player(0, {0, 0, 40});
    server_level.time = 12.5;
    ASSERT_TRUE(SV_SendClientUpdate(&slot));
    const Datagram d = SplitDatagram(Unreliable(slot.netconnection).back());
    EXPECT_EQ(d.time, 12.5f);
    EXPECT_EQ(d.status, std::vector<int>{svc_clientdata});
    // No map: nothing is visible, but the player's own entity is always sent.
    EXPECT_EQ(ClientReadsUpdates(d.rest), std::vector<int>{1});
}

// ---------------------------------------------------------------------------------------------
// The player's status

struct StatusCase {
    const char* name;
    std::function<void(update&, Edict*)> change;
    std::function<void(const ClientData&)> check;
};

TEST_F(update, clientdata)
{
    StartLevel(1);
    UseBoxRoom();  // a player on the ground looks at the floor ahead for its ideal pitch
    const int standard = COM_StandardEdition;
    const std::vector<StatusCase> cases = {
        {"at rest", [](update&, Edict*) {},
         [](const ClientData& d) {
             EXPECT_EQ(d.bits, SU_ITEMS | SU_WEAPON);
             EXPECT_EQ(d.viewheight, 22);
         }},
        {"view height", [](update&, Edict* p) { p->v->view_ofs[2] = 30; },
         [](const ClientData& d) {
             EXPECT_EQ(d.bits, SU_ITEMS | SU_WEAPON | SU_VIEWHEIGHT);
             EXPECT_EQ(d.viewheight, 30);
         }},
        {"ideal pitch", [](update&, Edict* p) { p->v->idealpitch = -10; },
         [](const ClientData& d) {
             EXPECT_EQ(d.bits & SU_IDEALPITCH, SU_IDEALPITCH);
             EXPECT_EQ(d.idealpitch, -10);
         }},
        {"on ground, in water",
         [](update&, Edict* p) {
             p->v->flags = FL_ONGROUND;
             p->v->waterlevel = 2;
         },
         [](const ClientData& d) { EXPECT_EQ(d.bits, SU_ITEMS | SU_WEAPON | SU_ONGROUND | SU_INWATER); }},
        {"waist deep is not in water", [](update&, Edict* p) { p->v->waterlevel = 1; },
         [](const ClientData& d) { EXPECT_EQ(d.bits, SU_ITEMS | SU_WEAPON); }},
        {"punch and velocity per axis",
         [](update&, Edict* p) {
             p->v->punchangle[1] = -3;
             p->v->velocity[0] = 320;
             p->v->velocity[2] = -100;
         },
         [](const ClientData& d) {
             EXPECT_EQ(d.bits, SU_ITEMS | SU_WEAPON | SU_PUNCH2 | SU_VELOCITY1 | SU_VELOCITY3);
             EXPECT_EQ(d.punch[1], -3);
             EXPECT_EQ(d.velocity[0], 20);
             EXPECT_EQ(d.velocity[2], -6);
         }},
        {"weapon frame, armour, health, ammunition, weapon model",
         [](update&, Edict* p) {
             p->v->weaponframe = 3;
             p->v->armorvalue = 50;
             p->v->health = 345;
             p->v->currentammo = 9;
             p->v->ammo_shells = 1;
             p->v->ammo_nails = 2;
             p->v->ammo_rockets = 3;
             p->v->ammo_cells = 4;
             p->v->weaponmodel = PR_SetEngineString("progs/thing.mdl");
             p->v->weapon = 8;
         },
         [](const ClientData& d) {
             EXPECT_EQ(d.bits, SU_ITEMS | SU_WEAPON | SU_WEAPONFRAME | SU_ARMOR);
             EXPECT_EQ(d.weaponframe, 3);
             EXPECT_EQ(d.armor, 50);
             EXPECT_EQ(d.health, 345);
             EXPECT_EQ(d.ammo[0], 9);
             EXPECT_EQ(d.ammo[4], 4);
             EXPECT_EQ(d.weaponmodel, 2);
             EXPECT_EQ(d.weapon, 8);
         }},
        {"items2 above bit 23",
         [](update& t, Edict* p) {
             p->v->items = 4097;
             t.SetField(p, "items2", 5);
             pr_global_struct->serverflags = 3;
         },
         [](const ClientData& d) { EXPECT_EQ(d.items, 4097 | 5 << 23); }},
        {"mission pack: the lowest set bit",
         [](update&, Edict* p) {
             COM_StandardEdition = 0;
             p->v->weapon = 32 | 64;
         },
         [](const ClientData& d) { EXPECT_EQ(d.weapon, 5); }},
        {"mission pack: no bit set still writes the byte",
         [](update&, Edict* p) {
             COM_StandardEdition = 0;
             p->v->weapon = 0;
         },
         [](const ClientData& d) { EXPECT_EQ(d.weapon, 0); }},
    };
    Edict* p = Player(0, {0, 0, 40}).edict;
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        ED_ClearFields(p);
        p->v->view_ofs[2] = 22;
        COM_StandardEdition = standard;
        pr_global_struct->serverflags = 0;
        c.change(*this, p);
        Buffer out;
        SV_WriteClientStatus(p, &out.msg);
        COM_StandardEdition = standard;
        ServerMessageReader m(out.msg);
        ASSERT_EQ(m.Byte(), svc_clientdata);
        const ClientData d = ReadClientData(m);
        // Exactly the client's reading: nothing missing, nothing left over.
        EXPECT_FALSE(m.bad());
        EXPECT_TRUE(m.done());
        c.check(d);
    }
}

TEST_F(update, clientdata_serverflags_without_items2)
{
    StartLevel(1, "");
    ClientSlot& slot = Player(0, {0, 0, 40});
    slot.edict->v->items = 17;
    pr_global_struct->serverflags = 3;
    Buffer out;
    SV_WriteClientStatus(slot.edict, &out.msg);
    ServerMessageReader m(out.msg);
    ASSERT_EQ(m.Byte(), svc_clientdata);
    EXPECT_EQ(ReadClientData(m).items, static_cast<int>(17u | 3u << 28));
}

TEST_F(update, damage)
{
    StartLevel(1);
    ClientSlot& slot = Player(0, {0, 0, 40});
    Edict* p = slot.edict;
    Edict* inflictor = Thing({100, 50, 20});
    inflictor->v->maxs[2] = 24;  // box -8..24: centre 8 above the origin
    p->v->dmg_take = 10;
    p->v->dmg_save = 3;
    p->v->dmg_inflictor = EDICT_TO_PROG(inflictor);
    p->v->fixangle = 1;
    p->v->angles[1] = 90;

    Buffer out;
    SV_WriteClientStatus(p, &out.msg);
    const B written = out.written();
    ASSERT_GT(written.size(), 13u);
    EXPECT_EQ(B(written.begin(), written.begin() + 13),
              (B{svc_damage, 3, 10} + S(800) + S(400) + S(224) + B{svc_setangle, 0, 64, 0}));
    EXPECT_EQ(written[13], svc_clientdata);
    EXPECT_EQ(p->v->dmg_take, 0);
    EXPECT_EQ(p->v->dmg_save, 0);
    EXPECT_EQ(p->v->fixangle, 0);

    // Saved damage alone is reported too; the next frame has nothing to report.
    p->v->dmg_save = 2;
    Buffer again;
    SV_WriteClientStatus(p, &again.msg);
    EXPECT_EQ(again.written()[0], svc_damage);
    Buffer quiet;
    SV_WriteClientStatus(p, &quiet.msg);
    EXPECT_EQ(quiet.written()[0], svc_clientdata);

    // An inflictor that names no edict is the program's error, not a read outside the edicts.
    p->v->dmg_take = 1;
    p->v->dmg_inflictor = 12345677;
    Buffer bad;
    EXPECT_NE(ErrorOf([&] { SV_WriteClientStatus(p, &bad.msg); }), "");
}

// ---------------------------------------------------------------------------------------------
// Bounding boxes

std::vector<std::array<float, 6>> drawn_lines;

void RecordLine(const float start[3], const float end[3])
{
    drawn_lines.push_back({start[0], start[1], start[2], end[0], end[1], end[2]});
}

TEST_F(update, showbbox)
{
    StartLevel(1);
    UseBoxRoom();
    ClientSlot& slot = Player(0, {0, 0, 40});
    Edict* thing = Thing({50, 50, 40});
    SV_SetBoxLineDrawer(RecordLine);
    drawn_lines.clear();

    SV_ShowEntityBox(thing);
    ASSERT_EQ(drawn_lines.size(), 12u);
    std::map<std::array<float, 3>, int> corners;
    int per_axis[3] = {};
    for (const auto& l : drawn_lines) {
        int moved = 0, axis = 0;
        for (int i = 0; i < 3; ++i) {
            if (l[i] != l[i + 3]) {
                ++moved;
                axis = i;
                EXPECT_EQ(std::fabs(l[i] - l[i + 3]), thing->v->absmax[i] - thing->v->absmin[i]);
            }
        }
        EXPECT_EQ(moved, 1);
        ++per_axis[axis];
        ++corners[{l[0], l[1], l[2]}];
        ++corners[{l[3], l[4], l[5]}];
    }
    EXPECT_EQ(per_axis[0], 4);
    EXPECT_EQ(per_axis[1], 4);
    EXPECT_EQ(per_axis[2], 4);
    EXPECT_EQ(corners.size(), 8u);
    for (const auto& [corner, count] : corners) EXPECT_EQ(count, 3);

    // The entity updates draw the box of every entity they send while mod_showbbox is set.
    drawn_lines.clear();
    const float saved = mod_showbbox.value;
    mod_showbbox.value = 1;
    Buffer out;
    SV_WriteEntityUpdates(slot.edict, &out.msg);
    mod_showbbox.value = saved;
    EXPECT_EQ(drawn_lines.size(), 24u);
    drawn_lines.clear();
    SV_WriteEntityUpdates(slot.edict, &out.msg);
    EXPECT_TRUE(drawn_lines.empty());
    SV_SetBoxLineDrawer(nullptr);
}

}  // namespace
