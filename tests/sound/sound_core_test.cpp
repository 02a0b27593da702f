// The sound core on the capture output: channel choice, the same-frame offset, static sounds and
// their merging, names and the play commands, spatialisation and occlusion on a generated map,
// ambience, and the sound time and mixing ahead.
#include "client/client.h"
#include "core/cmd.h"
#include "core/host_state.h"
#include "host/host.h"
#include "models/model.h"
#include "models/texman.h"
#include "models/wad.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "sound/sound.h"
#include "tests/sound/sound_fixture.h"
#include "tools/lib/bsp.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace gen;

namespace {

constexpr int kViewEntity = 1;
const float kZero[3] = {0, 0, 0};
const float kForward[3] = {1, 0, 0};
const float kRight[3] = {0, -1, 0};
const float kUp[3] = {0, 0, 1};

Bytes Tone(int frames, int cue = -1)
{
    WavDesc d;
    d.rate = 22050;
    d.width = 2;
    d.samples = Wav_Square16(frames, 22050, 441, 4000);
    d.cue = cue;
    return Wav_Build(d);
}

}  // namespace

class SoundCore : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        S_StopDevice();
        WriteSound("ambience/water1.wav", Tone(1000, 0));
        WriteSound("ambience/wind2.wav", Tone(1000, 0));
        WriteSound("once.wav", Tone(5000));
        WriteSound("loop.wav", Tone(3000, 100));
        Host_Parameters.memsize = 64 << 20;
        Host_FrameTime = 0.1;
        memset(&client_level, 0, sizeof(client_level));
        client_level.viewentity = kViewEntity;
        if (!Cvar_Lookup(sound_block.name)) Cvar_RegisterVariable(&sound_block);
        Cvar_SetFloat("sound_block", 0);
        Platform_SeedRandom(7);
        ConsoleCapture quiet;
        S_InitSystem();
        ASSERT_TRUE(snd_started);
        paintedtime = 0;
        S_Frame(kZero, kForward, kRight, kUp);
        paintedtime = 0;
    }
    void TearDown() override
    {
        S_ForgetEffectsForTests();
        memset(&client_level, 0, sizeof(client_level));
        Mod_ResetForTests();
        W_Reset();
        SoundTest::TearDown();
    }
    std::string Run(const std::string& text)
    {
        ConsoleCapture out;
        Cmd_ExecuteLine(text.c_str(), CMD_SOURCE_LOCAL);
        return out.text();
    }
    // Which dynamic channel holds the entity's sound, -1 when none.
    static int ChannelOf(int entnum, sfx_t* sfx = nullptr)
    {
        for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i)
            if (channels[i].entnum == entnum && channels[i].sfx && (!sfx || channels[i].sfx == sfx)) return i;
        return -1;
    }
    Model* LoadWorld(const MapDesc& desc)
    {
        Mod_ResetForTests();
        W_Reset();
        GL_ResetTextureManager();
        for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
            if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
        R_MakeNoTexture();
        tree.write("kv1/maps/s.bsp", Bsp_Write(Bsp_Build(desc)));
        Model* world = Mod_FindAndLoad("maps/s.bsp", 1);
        client_level.worldmodel = world;
        return world;
    }
};

using sound_channels = SoundCore;

TEST_F(sound_channels, ChoiceRules)
{
    sfx_t* once = S_RegisterEffect("once.wav");
    ASSERT_NE(once, nullptr);
    // Entity 5, channel 1 replaces itself; channel 0 never replaces; -1 takes any of entity 5's.
    S_StartSound(5, 1, once, kZero, 1, 0);
    EXPECT_EQ(ChannelOf(5), 4);
    S_StartSound(5, 1, once, kZero, 0.5f, 0);
    EXPECT_EQ(ChannelOf(5), 4);
    EXPECT_EQ(channels[4].master_vol, 127);
    EXPECT_EQ(channels[5].sfx, nullptr);
    S_StartSound(5, 0, once, kZero, 1, 0);
    S_StartSound(5, 0, once, kZero, 1, 0);
    EXPECT_EQ(channels[5].entnum, 5);
    EXPECT_EQ(channels[6].entnum, 5);
    S_StartSound(5, -1, once, kZero, 0.2f, 0);
    EXPECT_EQ(channels[4].master_vol, 51) << "-1 replaces the first channel of the entity";
    EXPECT_EQ(channels[4].entchannel, -1);

    // 128 sounds of the view entity: a monster's is dropped, another view sound replaces the one
    // nearest its end (the lowest index on ties).
    S_SilenceAll(true);
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; ++i) S_StartSound(kViewEntity, 0, once, kZero, 1, 1);
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i) ASSERT_EQ(channels[i].entnum, kViewEntity) << i;
    S_StartSound(7, 2, once, kZero, 1, 0);
    EXPECT_EQ(ChannelOf(7), -1);
    channels[50].end = 10;
    channels[90].end = 10;
    S_StartSound(kViewEntity, 3, once, kZero, 1, 1);
    EXPECT_EQ(channels[50].entchannel, 3);
    EXPECT_EQ(channels[90].entchannel, 0);
}

TEST_F(sound_channels, SameFrameDuplicateStartsLater)
{
    sfx_t* once = S_RegisterEffect("once.wav");
    S_StartSound(kViewEntity, 0, once, kZero, 1, 1);
    S_StartSound(kViewEntity, 0, once, kZero, 1, 1);
    SoundChannel& first = channels[4];
    SoundChannel& second = channels[5];
    EXPECT_EQ(first.pos, 0);
    EXPECT_EQ(first.end, 5000);
    EXPECT_GT(second.pos, 0);
    EXPECT_LT(second.pos, 2205);
    EXPECT_EQ(second.end, 5000 - second.pos);
    // A third looks only at the first such channel, so it too starts within 0.1 s.
    S_StartSound(kViewEntity, 0, once, kZero, 1, 1);
    EXPECT_LT(channels[6].pos, 2205);

    // A sample shorter than the offset never starts past its end.
    WriteSound("tick.wav", Tone(10));
    sfx_t* tick = S_RegisterEffect("tick.wav");
    for (int i = 0; i < 20; ++i) S_StartSound(kViewEntity, 0, tick, kZero, 1, 1);
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i) {
        if (channels[i].sfx == tick) {
            ASSERT_LT(channels[i].pos, 10) << i;
        }
    }
}

TEST_F(sound_channels, InaudibleSoundsAreNotStartedNorLoaded)
{
    sfx_t* far = S_FindName("once.wav");
    ASSERT_EQ(far->cache.data, nullptr);
    const float away[3] = {5000, 0, 0};
    S_StartSound(9, 1, far, away, 1, 1);
    EXPECT_EQ(ChannelOf(9), -1);
    EXPECT_EQ(far->cache.data, nullptr);
    // A start volume above 1 is held at the master volume's range.
    S_StartSound(kViewEntity, 1, far, kZero, 300.0f / 255.0f, 1);
    EXPECT_EQ(channels[ChannelOf(kViewEntity)].master_vol, 255);
    EXPECT_NE(far->cache.data, nullptr);
}

TEST_F(sound_channels, StaticSounds)
{
    sfx_t* loop = S_RegisterEffect("loop.wav");
    sfx_t* once = S_RegisterEffect("once.wav");
    const float at[3] = {100, 0, 0};
    ConsoleCapture out;
    S_AddStaticSound(once, at, 255, 64);
    EXPECT_EQ(out.text(), "Sound once.wav not looped\n");
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL + 1);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].sfx, nullptr);
    out.clear();
    for (int i = 1; i < 384; ++i) S_AddStaticSound(loop, at, 100, 64);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(total_channels, MAX_CHANNELS);
    S_AddStaticSound(loop, at, 100, 64);
    EXPECT_EQ(out.text(), "total_channels == MAX_CHANNELS\n");
    EXPECT_EQ(total_channels, MAX_CHANNELS);
    SoundChannel& s = channels[FIRST_STATIC_CHANNEL + 1];
    EXPECT_EQ(s.master_vol, 100);
    EXPECT_FLOAT_EQ(s.dist_mult, 1.0f / 1000.0f);
    EXPECT_EQ(s.end, 3000);
    S_SilenceAll(true);
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL);
}

TEST_F(sound_channels, EqualStaticSoundsMergeEachFrame)
{
    sfx_t* loop = S_RegisterEffect("loop.wav");
    sfx_t* other = S_RegisterEffect("ambience/wind2.wav");
    const float at[3] = {0, -200, 0};
    for (int i = 0; i < 3; ++i) S_AddStaticSound(loop, at, 200, 64);
    S_AddStaticSound(other, at, 200, 64);
    SoundChannel single = channels[FIRST_STATIC_CHANNEL];
    S_SpatializeChannel(&single);
    Cvar_SetFloat("snd_show", 1);
    ConsoleCapture out;
    S_Frame(kZero, kForward, kRight, kUp);
    EXPECT_GT(single.rightvol, single.leftvol);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].leftvol, 3 * single.leftvol);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].rightvol, 3 * single.rightvol);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + i].leftvol, 0);
        EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + i].rightvol, 0);
    }
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + 3].rightvol, single.rightvol);
    EXPECT_TRUE(out.contains("----(2)----\n")) << out.text();
}

using sound_names = SoundCore;

TEST_F(sound_names, TableLimits)
{
    EXPECT_EQ(ErrorOf([] { S_FindName(nullptr); }), "Fatal: S_FindName: NULL\n");
    std::string longest(254, 'n');
    EXPECT_NE(S_FindName(longest.c_str()), nullptr);
    EXPECT_EQ(ErrorOf([] { S_FindName(std::string(255, 'n').c_str()); }),
              "Fatal: Sound name too long: " + std::string(255, 'n'));
    sfx_t* first = S_FindName("n0");
    EXPECT_EQ(S_FindName("n0"), first);
    EXPECT_NE(S_FindName("N0"), first) << "names compare case-sensitively";
    while (S_EffectRoom() > 0) S_FindName(("fill" + std::to_string(S_EffectRoom())).c_str());
    EXPECT_EQ(S_FindName("n0"), first);
    EXPECT_EQ(ErrorOf([] { S_FindName("one more"); }), "Fatal: S_FindName: out of sfx_t");
}

// Records of a past level take new names once the table is full; start-up records and sounds
// still playing keep theirs, and a record taken over forgets its old sample.
TEST_F(sound_names, PastLevelsGiveTheirRecordsBack)
{
    sfx_t* ambient = S_FindName("ambience/water1.wav");
    S_StartLevelEffects();
    sfx_t* playing = S_RegisterEffect("once.wav");
    sfx_t* idle = S_RegisterEffect("loop.wav");
    ASSERT_NE(idle->cache.data, nullptr);
    for (int n = S_EffectRoom(); n > 0; --n) S_FindName(("first" + std::to_string(n)).c_str());
    S_StartSound(5, 0, playing, kZero, 1, 1);

    S_StartLevelEffects();
    const int room = S_EffectRoom();
    EXPECT_GT(room, 0);
    sfx_t* fresh = S_FindName("fresh.wav");
    EXPECT_EQ(fresh, idle) << "the first idle record of the oldest level";
    EXPECT_STREQ(fresh->name, "fresh.wav");
    EXPECT_EQ(fresh->cache.data, nullptr);
    EXPECT_FALSE(S_EffectKnown("loop.wav"));
    EXPECT_EQ(S_RegisterEffect("fresh.wav")->cache.data, nullptr) << "no file, so no sample, and not the old one";
    EXPECT_EQ(S_EffectRoom(), room - 1);
    EXPECT_EQ(S_FindName("once.wav"), playing);
    EXPECT_EQ(S_FindName("ambience/water1.wav"), ambient);

    // The level now holds every record it can: one name more is the table's end.
    for (int n = S_EffectRoom(); n > 0; --n) S_FindName(("second" + std::to_string(n)).c_str());
    EXPECT_EQ(S_EffectRoom(), 0);
    EXPECT_EQ(ErrorOf([] { S_FindName("one more"); }), "Fatal: S_FindName: out of sfx_t");
    EXPECT_EQ(S_FindName("ambience/water1.wav"), ambient);
}

TEST_F(sound_names, PlayCommands)
{
    Run("play once");
    int first = ChannelOf(345);
    ASSERT_GE(first, 0);
    EXPECT_EQ(channels[first].entchannel, 0);
    EXPECT_FLOAT_EQ(channels[first].dist_mult, 0.001f);
    Run("play once.wav");
    EXPECT_GE(ChannelOf(346), 0);
    Run("play2 once");
    int second = -1;
    for (int i = first + 1; i < FIRST_STATIC_CHANNEL && second < 0; ++i)
        if (channels[i].entnum == 345 && channels[i].sfx) second = i;
    ASSERT_GE(second, 0) << "play2 counts from 345 on its own";
    EXPECT_FLOAT_EQ(channels[second].dist_mult, 0.0f);
    Run("playvol once 0.5 loop");
    EXPECT_EQ(channels[ChannelOf(543)].master_vol, 127);
    EXPECT_EQ(ChannelOf(544), -1) << "a missing volume reads as 0";

    // A missing file is reported and takes no entry of the table.
    const int room = S_EffectRoom();
    EXPECT_EQ(Run("play x"), "Couldn't load sound/x.wav\n");
    EXPECT_EQ(S_EffectRoom(), room);
    EXPECT_EQ(Run("play " + std::string(300, 'a')), "play: sound name too long (304 characters)\n");
    EXPECT_EQ(Run("play2 " + std::string(251, 'a')), "play2: sound name too long (255 characters)\n");
    EXPECT_EQ(Run("play " + std::string(254, 'a') + "."), "play: sound name too long (255 characters)\n");
    EXPECT_TRUE(Run("play " + std::string(250, 'a')).find("Sound name too long for its path: aaa") != std::string::npos);
    EXPECT_TRUE(Run("play " + std::string(249, 'a')).find("Couldn't load sound/aaa") != std::string::npos);

    std::string list = Run("soundlist");
    EXPECT_NE(list.find(" (16b)  10000 : once.wav\n"), std::string::npos) << list;
    EXPECT_NE(list.find("L(16b)   6000 : loop.wav\n"), std::string::npos) << list;
    EXPECT_NE(list.find("Total resident: "), std::string::npos) << list;

    std::string info = Run("soundinfo");
    EXPECT_NE(info.find("    1 stereo\n"), std::string::npos) << info;
    EXPECT_NE(info.find("32768 samples\n"), std::string::npos) << info;
    EXPECT_NE(info.find("   16 samplebits\n"), std::string::npos) << info;
    EXPECT_NE(info.find("22050 speed\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  132 total_channels\n"), std::string::npos) << info;
    EXPECT_NE(info.find(" dma buffer\n"), std::string::npos) << info;

    Run("stopsound");
    EXPECT_EQ(ChannelOf(345), -1);
    S_StopDevice();
    EXPECT_EQ(Run("soundinfo"), "sound system not started\n");
    EXPECT_EQ(Run("play once"), "");
}

// The refresh stops while a level loads, but the output device goes on playing its ring; what
// was mixed into it must not be heard again and again until the level is in.
TEST_F(sound_names, LoadingScreenSilencesTheRing)
{
    S_LocalSound("loop.wav");
    ASSERT_GE(ChannelOf(kViewEntity), 0);
    S_MixAhead();
    int loud = 0;
    for (int i = 0; i < 2 * 2205; ++i) loud += Ring16(i) != 0;
    ASSERT_GT(loud, 0);
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(ChannelOf(kViewEntity), -1);
    for (int i = 0; i < shm->samples; ++i) ASSERT_EQ(Ring16(i), 0) << i;
}

// A server can queue play commands: names of missing files, however many, never fill the
// table (a full one ends the program), and with the table full a new name is only refused.
TEST_F(sound_names, PlayCommandsNeverFillTheTable)
{
    const int room = S_EffectRoom();
    for (int i = 0; i < MAX_SFX + 10; i += 70) {
        std::string line = "play";
        for (int k = 0; k < 70; ++k) line += " missing" + std::to_string(i + k);
        Run(line);
    }
    EXPECT_EQ(S_EffectRoom(), room);
    while (S_EffectRoom() > 0) S_FindName(("fill" + std::to_string(S_EffectRoom())).c_str());
    EXPECT_EQ(Run("play2 once"), "play2: too many sounds, once.wav not played\n");
    EXPECT_EQ(Run("playvol missing 1"), "Couldn't load sound/missing.wav\n");
}

TEST_F(sound_names, LocalSoundIsQuietWhileSoundIsOff)
{
    S_LocalSound("once.wav");
    int ch = ChannelOf(kViewEntity);
    ASSERT_GE(ch, 0);
    EXPECT_EQ(channels[ch].entchannel, -1);
    EXPECT_EQ(channels[ch].master_vol, 255);
    ConsoleCapture out;
    S_LocalSound("missing.wav");
    EXPECT_TRUE(out.contains("Couldn't load sound/missing.wav\n")) << out.text();
    out.clear();
    Cvar_SetFloat("nosound", 1);
    S_LocalSound("missing2.wav");
    Cvar_SetFloat("nosound", 0);
    S_StopDevice();
    S_LocalSound("missing3.wav");
    EXPECT_EQ(out.text(), "");
}

using sound_spatial = SoundCore;

TEST_F(sound_spatial, SidesDistanceAndTheViewEntity)
{
    S_Frame(kZero, kForward, kRight, kUp);
    auto spatialised = [](int entnum, float x, float y, float attenuation) {
        SoundChannel ch{};
        ch.entnum = entnum;
        ch.master_vol = 200;
        ch.dist_mult = attenuation / 1000.0f;
        ch.origin[0] = x;
        ch.origin[1] = y;
        S_SpatializeChannel(&ch);
        return std::pair<int, int>(ch.leftvol, ch.rightvol);
    };
    auto right = spatialised(9, 0, -100, 1);
    EXPECT_EQ(right.first, 0);
    EXPECT_EQ(right.second, static_cast<int>(200 * (1.0f - 0.1f) * 2.0f));
    auto left = spatialised(9, 0, 100, 1);
    EXPECT_EQ(left.first, right.second);
    EXPECT_EQ(left.second, 0);
    auto ahead = spatialised(9, 300, 0, 1);
    EXPECT_EQ(ahead.first, ahead.second);
    EXPECT_EQ(ahead.first, static_cast<int>(200 * (1.0f - 0.3f)));
    EXPECT_EQ(spatialised(kViewEntity, 0, -900, 1), std::make_pair(200, 200));
    EXPECT_EQ(spatialised(9, 50, 0, 0), spatialised(9, 4000, 0, 0)) << "attenuation 0 is heard alike everywhere";
    EXPECT_EQ(spatialised(9, 4000, 0, 0), std::make_pair(200, 200));
    EXPECT_EQ(spatialised(9, 0, -5000, 1), std::make_pair(0, 0)) << "volumes stop at 0";

    StartCapture(1, 16, 22050, 4096);
    EXPECT_EQ(spatialised(9, 0, -100, 1), std::make_pair(180, 180)) << "one channel: no sides";
}

TEST_F(sound_spatial, WallBetweenDoublesTheDistance)
{
    MapDesc desc = Map_BoxRoom(1024, 512, 256, 29);
    Map_AddBox(desc, {-16, -256, 0}, {16, 256, 256});
    ASSERT_NE(LoadWorld(desc), nullptr);
    const float listener[3] = {-200, 0, 64};
    S_Frame(listener, kForward, kRight, kUp);
    auto at = [&](float x) {
        SoundChannel ch{};
        ch.entnum = 9;
        ch.master_vol = 255;
        ch.dist_mult = 1.0f / 1000.0f;
        ch.origin[0] = x;
        ch.origin[2] = 64;
        S_SpatializeChannel(&ch);
        return ch.leftvol;
    };
    Cvar_SetFloat("sound_block", 0);
    int open_far = at(-200 + 600);  // 600 away, nothing between
    int through = at(100);          // 300 away, the wall between
    EXPECT_EQ(through, static_cast<int>(255 * (1.0f - 0.3f)));
    Cvar_SetFloat("sound_block", 1);
    EXPECT_EQ(at(100), open_far);
    EXPECT_EQ(at(-100), static_cast<int>(255 * (1.0f - 0.1f))) << "no wall, no change";
}

// A game program or a map places an entity anywhere a float reaches, and a local sound starts at
// that place: far beyond any distance, infinite or not a number, it is silent, not a volume no int
// holds. The wall trace sees the same places.
TEST_F(sound_spatial, PlacesBeyondReachAreSilent)
{
    ASSERT_NE(LoadWorld(Map_BoxRoom(512, 512, 256, 29)), nullptr);
    const float listener[3] = {0, 0, 64};
    sfx_t* sfx = S_RegisterEffect("once.wav");
    ASSERT_NE(sfx, nullptr);
    const float inf = INFINITY;
    const float nan = NAN;
    struct Case {
        float origin[3];
        float attenuation;
    };
    const Case cases[] = {
        {{1e18f, 0, 64}, 1}, {{0, -1e18f, 64}, 4}, {{inf, 0, 64}, 1}, {{-inf, 0, 64}, 0},
        {{nan, 0, 64}, 1},   {{0, nan, 64}, 0},    {{1e30f, 1e30f, 1e30f}, 1},
    };
    for (float block : {0.0f, 1.0f}) {
        Cvar_SetFloat("sound_block", block);
        S_Frame(listener, kForward, kRight, kUp);
        int entnum = 20;
        for (const Case& c : cases) {
            S_StartSound(entnum, 1, sfx, c.origin, 1.0f, c.attenuation);
            EXPECT_EQ(ChannelOf(entnum), -1) << "case " << entnum - 20 << " block " << block;
            ++entnum;
        }
        const float near[3] = {100, 0, 64};
        S_StartSound(entnum, 1, sfx, near, 1.0f, 1.0f);
        int ch = ChannelOf(entnum);
        ASSERT_GE(ch, 0);
        EXPECT_EQ(channels[ch].leftvol, static_cast<int>(255 * (1.0f - 0.1f)));
        // The frame spatialises every playing channel again: one moved out of reach falls silent.
        channels[ch].origin[0] = nan;
        S_Frame(listener, kForward, kRight, kUp);
        EXPECT_EQ(channels[ch].leftvol, 0);
        EXPECT_EQ(channels[ch].rightvol, 0);
        S_SilenceAll();
    }
}

TEST_F(sound_spatial, AmbienceFollowsTheLeaf)
{
    Model* world = LoadWorld(Map_BoxRoom(512, 512, 256, 29));
    ASSERT_NE(world, nullptr);
    const float inside[3] = {0, 0, 64};
    ModelLeaf* leaf = Mod_PointInLeaf(inside, world);
    leaf->ambient_sound_level[0] = 200;
    leaf->ambient_sound_level[1] = 20;  // 0.3 x 20 = 6: below 8, silent
    Host_FrameTime = 0.1;
    std::vector<int> rise;
    for (int frame = 0; frame < 8; ++frame) {
        S_Frame(inside, kForward, kRight, kUp);
        rise.push_back(channels[0].master_vol);
    }
    EXPECT_EQ(rise, (std::vector<int>{10, 20, 30, 40, 50, 60, 60, 60}));
    EXPECT_EQ(channels[0].leftvol, 60);
    EXPECT_EQ(channels[0].rightvol, 60);
    EXPECT_NE(channels[0].sfx, nullptr);
    EXPECT_EQ(channels[1].master_vol, 0);
    EXPECT_EQ(channels[2].sfx, nullptr) << "levels 2 and 3 have no effect";
    leaf->ambient_sound_level[0] = 100;
    S_Frame(inside, kForward, kRight, kUp);
    EXPECT_EQ(channels[0].master_vol, 50) << "falls by the same step";

    // Above 100 frames a second a frame's step is under one unit: the frames' time adds up to
    // whole steps, so the sound still rises and falls at about the rate it has at 100.
    for (double rate : {144.0, 200.0, 1000.0}) {
        SCOPED_TRACE(rate);
        Host_FrameTime = 1 / rate;
        leaf->ambient_sound_level[0] = 200;
        channels[0].master_vol = 0;
        for (int frame = 0; frame < rate * 0.3; ++frame) S_Frame(inside, kForward, kRight, kUp);
        EXPECT_GT(channels[0].master_vol, 15);
        EXPECT_LE(channels[0].master_vol, 31);
        for (int frame = 0; frame < rate; ++frame) S_Frame(inside, kForward, kRight, kUp);
        EXPECT_EQ(channels[0].master_vol, 60);
        leaf->ambient_sound_level[0] = 100;
        for (int frame = 0; frame < rate; ++frame) S_Frame(inside, kForward, kRight, kUp);
        EXPECT_EQ(channels[0].master_vol, 30);
    }
    Host_FrameTime = 0.1;

    // A fade as fast as an int's range reaches each new target in one frame, up or down.
    Cvar_SetFloat("ambient_level", 1);
    Cvar_SetFloat("ambient_fade", 1e12f);
    for (int level : {200, 210, 100, 255}) {
        leaf->ambient_sound_level[0] = static_cast<unsigned char>(level);
        S_Frame(inside, kForward, kRight, kUp);
        EXPECT_EQ(channels[0].master_vol, level);
    }
    // An infinite level (more digits than a float holds) times a leaf's 0 is no target: the
    // sound still falls silent there, and comes back in full where the leaf has one.
    Cvar_Set("ambient_level", "12345678901234567890123456789012345678901");
    leaf->ambient_sound_level[0] = 0;
    S_Frame(inside, kForward, kRight, kUp);
    EXPECT_EQ(channels[0].master_vol, 0);
    leaf->ambient_sound_level[0] = 1;
    S_Frame(inside, kForward, kRight, kUp);
    EXPECT_EQ(channels[0].master_vol, INT_MAX);
    leaf->ambient_sound_level[0] = 0;
    S_Frame(inside, kForward, kRight, kUp);
    EXPECT_EQ(channels[0].master_vol, 0);
    Cvar_SetFloat("ambient_level", 1);
    Cvar_SetFloat("ambient_fade", 100);

    // A negative fade is no speed: the volume stays where it is rather than running away from
    // its target, below silence or past any loudness, frame after frame.
    channels[0].master_vol = 90;
    Cvar_SetFloat("ambient_fade", -100);
    for (int level : {200, 0}) {
        leaf->ambient_sound_level[0] = static_cast<unsigned char>(level);
        for (int frame = 0; frame < 20; ++frame) S_Frame(inside, kForward, kRight, kUp);
        EXPECT_EQ(channels[0].master_vol, 90) << level;
    }
    Cvar_SetFloat("ambient_fade", 100);

    Cvar_SetFloat("ambient_level", 0);
    S_Frame(inside, kForward, kRight, kUp);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(channels[i].sfx, nullptr) << i;
}

using sound_time = SoundCore;

TEST_F(sound_time, WrapsResetAndMixAhead)
{
    Platform_CaptureSetPosition(0);
    S_ReadSoundTime();
    Platform_CaptureSetPosition(30000);
    S_ReadSoundTime();
    EXPECT_EQ(soundtime, 15000);
    Platform_CaptureSetPosition(32768 + 100);
    S_ReadSoundTime();
    EXPECT_EQ(soundtime, 16384 + 50) << "a wrap is counted";

    // Mixing ahead: paintedtime catches up and the end lies 0.1 s past the play position.
    paintedtime = 0;
    S_MixAhead();
    EXPECT_EQ(paintedtime, 16384 + 50 + 2205);
    Cvar_SetFloat("_snd_mixahead", 10);
    S_MixAhead();
    EXPECT_EQ(paintedtime, 16384 + 50 + 16384) << "at most one ring ahead";
    Cvar_SetFloat("_snd_mixahead", 0.1f);

    // The extra passes mix only without snd_noextraupdate.
    Platform_CaptureSetPosition(32768 + 30000);
    S_ReadSoundTime();
    Platform_CaptureSetPosition(2 * 32768 + 4000);
    Cvar_SetFloat("snd_noextraupdate", 1);
    int before = paintedtime;
    S_ExtraMix();
    EXPECT_EQ(paintedtime, before);
    Cvar_SetFloat("snd_noextraupdate", 0);
    S_ExtraMix();
    EXPECT_EQ(paintedtime, 2 * 16384 + 2000 + 2205);

    // Past 0x40000000 at a wrap: everything silenced and the time restarts at one ring.
    S_Frame(kZero, kForward, kRight, kUp);
    S_LocalSound("once.wav");
    ASSERT_GE(ChannelOf(kViewEntity), 0);
    paintedtime = 0x40000001;
    Platform_CaptureSetPosition(3 * 32768 + 10);
    S_ReadSoundTime();
    EXPECT_EQ(paintedtime, 16384);
    EXPECT_EQ(soundtime, 5);
    EXPECT_EQ(ChannelOf(kViewEntity), -1);
}
