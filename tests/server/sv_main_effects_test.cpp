// Sounds and particle effects the server sends to every client.
#include "tests/server/sv_main_harness.h"

#include "core/protocol.h"

#include <cmath>

namespace {

// Starts each test from a hand-built level with two precached sounds and a player edict to play
// them from, so the datagram holds nothing but what the test's own calls add.
class Effects : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        StartLevelWithoutMap();
        server_level.sound_precache[1] = "misc/a.wav";
        server_level.sound_precache[2] = "misc/b.wav";
        source_ = EDICT_NUM(1);
        // The box is lopsided in height: its centre lies (-24 + 32) / 2 = 4 above the origin, so a
        // sound sent from the centre reads z = 34 and not 30.
        const float origin[3] = {10, 20, 30}, mins[3] = {-16, -16, -24}, maxs[3] = {16, 16, 32};
        for (int i = 0; i < 3; i++) {
            source_->v->origin[i] = origin[i];
            source_->v->mins[i] = mins[i];
            source_->v->maxs[i] = maxs[i];
        }
    }
    Edict* source_ = nullptr;
};
using sound = Effects;
using datagram = Effects;
using particle = Effects;

TEST_F(sound, encoding)
{
    // The field byte has value 1 set for a volume other than 255 and value 2 for an attenuation
    // other than 1, with one more byte for each. Attenuation goes out times 64: 0.5 gives 32,
    // while 4.0 gives 256, which does not fit a byte and is held at 255.
    struct Case {
        int volume;
        float attenuation;
        std::vector<int> head;  // field byte and the optional bytes
    } cases[] = {
        {255, 1.0f, {0}},
        {100, 0.5f, {3, 100, 32}},
        {0, 1.0f, {1, 0}},
        {255, 4.0f, {2, 255}},
    };
    for (const Case& c : cases) {
        server_level.datagram.cursize = 0;
        SV_StartSound(source_, 2, "misc/b.wav", c.volume, c.attenuation);
        ServerMessageReader m(server_level.datagram);
        EXPECT_EQ(m.Byte(), svc_sound);
        for (int expected : c.head) EXPECT_EQ(m.Byte(), expected) << c.volume << " " << c.attenuation;
        // Entity and channel share one short, the channel in the low three bits: entity 1, channel
        // 2 gives 10. Channel 8 would spill into the entity number.
        EXPECT_EQ(m.Short(), 1 * 8 + 2);
        EXPECT_EQ(m.Byte(), 2);  // the sound's precache slot
        EXPECT_EQ(m.Coord(), 10);
        EXPECT_EQ(m.Coord(), 20);
        EXPECT_EQ(m.Coord(), 34);  // the centre of the box, not the origin
        EXPECT_TRUE(m.done());
    }
}

TEST_F(sound, errors)
{
    EXPECT_EQ(ErrorOf([&] { SV_StartSound(source_, 0, "misc/a.wav", 256, 1); }), "Fatal: SV_StartSound: volume = 256");
    EXPECT_EQ(ErrorOf([&] { SV_StartSound(source_, 0, "misc/a.wav", -1, 1); }), "Fatal: SV_StartSound: volume = -1");
    EXPECT_EQ(ErrorOf([&] { SV_StartSound(source_, 0, "misc/a.wav", 255, 4.5f); }),
              "Fatal: SV_StartSound: attenuation = 4.500000");
    EXPECT_EQ(ErrorOf([&] { SV_StartSound(source_, 8, "misc/a.wav", 255, 1); }), "Fatal: SV_StartSound: channel = 8");
    EXPECT_EQ(server_level.datagram.cursize, 0);

    ConsoleCapture capture;
    // An unknown name is only reported on the console, unlike the out-of-range arguments above,
    // which raise an error.
    SV_StartSound(source_, 0, "x.wav", 255, 1);
    EXPECT_EQ(capture.text(), "SV_StartSound: x.wav not precacheed\n");
    EXPECT_EQ(server_level.datagram.cursize, 0);
}

TEST_F(datagram, full)
{
    const float origin[3] = {0, 0, 0}, direction[3] = {1, 0, 0};
    for (int used : {7990, 7985}) {
        server_level.datagram.cursize = used;
        SV_StartSound(source_, 0, "misc/a.wav", 255, 1);
        SV_SendParticleEffect(origin, direction, 73, 20);
        EXPECT_EQ(server_level.datagram.cursize, used);
    }
    // At the limit both still fit.
    server_level.datagram.cursize = MAX_DATAGRAM_FOR_EFFECTS;
    SV_StartSound(source_, 0, "misc/a.wav", 255, 1);
    // 1 command + 1 field byte + 2 entity and channel + 1 sound + 3 * 2 coordinates = 11 bytes;
    // volume 255 and attenuation 1 add none.
    EXPECT_EQ(server_level.datagram.cursize, MAX_DATAGRAM_FOR_EFFECTS + 11);
    server_level.datagram.cursize = MAX_DATAGRAM_FOR_EFFECTS;
    SV_SendParticleEffect(origin, direction, 73, 20);
    // 1 command + 3 * 2 coordinates + 3 direction bytes + count and colour = 12.
    EXPECT_EQ(server_level.datagram.cursize, MAX_DATAGRAM_FOR_EFFECTS + 12);
}

TEST_F(particle, encoding)
{
    const float origin[3] = {1.5f, -2, 300};
    const float direction[3] = {10, -10, 0.5f};
    SV_SendParticleEffect(origin, direction, 73, 20);
    ServerMessageReader m(server_level.datagram);
    EXPECT_EQ(m.Byte(), svc_particle);
    EXPECT_EQ(m.Coord(), 1.5f);
    EXPECT_EQ(m.Coord(), -2);
    EXPECT_EQ(m.Coord(), 300);
    // Directions go out times 16 in a signed byte: 10 gives 160, held at 127; -10 gives -160, held
    // at -128; 0.5 gives 8.
    EXPECT_EQ(m.Char(), 127);
    EXPECT_EQ(m.Char(), -128);
    EXPECT_EQ(m.Char(), 8);
    EXPECT_EQ(m.Byte(), 20);  // count
    EXPECT_EQ(m.Byte(), 73);  // colour
    EXPECT_TRUE(m.done());

    // A direction with no integer value is clamped, not converted.
    server_level.datagram.cursize = 0;
    const float wild[3] = {INFINITY, -1e30f, NAN};
    SV_SendParticleEffect(origin, wild, 0, 1);
    ServerMessageReader w(server_level.datagram);
    // Steps over the command byte and three two-byte coordinates to reach the direction.
    for (int i = 0; i < 7; i++) w.Byte();
    EXPECT_EQ(w.Char(), 127);
    EXPECT_EQ(w.Char(), -128);
    EXPECT_EQ(w.Char(), 0);
}

}  // namespace
