// The mixer on the capture output: volumes and their scaling, clamping, output formats, chunks,
// loops and the ring's end.
#include "tests/sound/sound_fixture.h"

#include <climits>

using mixer = SoundTest;

namespace {

// Filled by RecordChunk, which receives only the chunk's bounds and so needs a place outside the
// test to store them. A test clears it before each run it measures.
std::vector<int> chunk_sizes;
void RecordChunk(int start, int end) { chunk_sizes.push_back(end - start); }

}  // namespace

TEST_F(mixer, VolumesScaleAndClamp)
{
    struct Case {
        const char* what;
        int width;
        int value;
        int left, right;
        float volume;
        int out_left, out_right;
    };
    // A 16-bit sample gives value x volume >> 8: 1000 x 200 >> 8 = 781, and -1000 rounds down to
    // -782. Volume 0.7 counts as 179/256, so 781 becomes 546. An 8-bit sample uses the channel
    // volume in steps of 8, after a limit of 255: 100 counts as 96, so 64 x 96 x 179 >> 8 = 4296,
    // and 400 counts as 248, giving 15872. The merged 100,000 rows have products beyond 32 bits,
    // which must clamp rather than wrap.
    const Case cases[] = {
        {"16-bit at volume 1", 2, 1000, 200, 100, 1.0f, 781, 390},
        {"16-bit at volume 0.7", 2, 1000, 200, 100, 0.7f, 546, 272},
        {"16-bit negative", 2, -1000, 200, 100, 1.0f, -782, -391},
        {"8-bit at volume 0.7", 1, 64, 200, 100, 0.7f, 8950, 4296},
        {"8-bit merged 400 mixes as 255", 1, 64, 400, 400, 1.0f, 15872, 15872},
        {"16-bit merged 400", 2, 1000, 400, 400, 1.0f, 1562, 1562},
        {"sum above 32767", 2, 32767, 510, 300, 1.0f, 32767, 32767},
        {"volume 100 saturates", 2, 1000, 200, 100, 100.0f, 32767, 32767},
        {"volume 100 negative", 2, -1000, 200, 100, 100.0f, -32768, -32768},
        {"merged 100,000", 2, 32767, 100000, 100000, 1.0f, 32767, 32767},
        {"merged 100,000 negative", 2, -32768, 100000, 100000, 1.0f, -32768, -32768},
        {"volume 1e12", 2, 1000, 200, 100, 1e12f, 32767, 32767},
    };
    for (const Case& c : cases) {
        // S_MixChannels takes an end time, not a length, so each case needs the painted time and
        // the ring back at their start.
        StartCapture();
        SetVolume(c.volume);
        sfx_t* s = MadeSample(c.what, c.width, std::vector<int>(16, c.value));
        Play(FIRST_DYNAMIC_CHANNEL, s, c.left, c.right);
        S_MixChannels(8);
        EXPECT_EQ(Ring16(0), c.out_left) << c.what;
        EXPECT_EQ(Ring16(1), c.out_right) << c.what;
        // Index 14 is the left sample of frame 7, the last one mixed, so the whole run is known to
        // reach its end.
        EXPECT_EQ(Ring16(14), c.out_left) << c.what;
        // The 16 samples outlast the 8 mixed frames, so the channel is emptied by hand and does
        // not play on.
        channels[FIRST_DYNAMIC_CHANNEL] = SoundChannel{};
    }
}

TEST_F(mixer, OutputFormats)
{
    // 8-bit output: (v >> 8) + 128, so 781 -> 131, -782 -> 124, and silence stays 128.
    StartCapture(2, 8, 22050, 4096);
    // Four samples against six mixed frames: frames 0 to 3 carry sound, and index 8 is the first
    // silent frame.
    sfx_t* up = MadeSample("up", 2, std::vector<int>(4, 1000));
    sfx_t* down = MadeSample("down", 2, std::vector<int>(4, -1000));
    Play(FIRST_DYNAMIC_CHANNEL, up, 200, 0);
    Play(FIRST_DYNAMIC_CHANNEL + 1, down, 0, 200);
    S_MixChannels(6);
    EXPECT_EQ(Ring8(0), 131);
    EXPECT_EQ(Ring8(1), 124);
    EXPECT_EQ(Ring8(8), 128);
    EXPECT_EQ(Ring8(9), 128);
    EXPECT_EQ(Ring8(11), 128) << "the rest of the ring is untouched";

    // One channel takes the left sums only.
    for (int bits : {16, 8}) {
        StartCapture(1, bits, 22050, 4096);
        Play(FIRST_DYNAMIC_CHANNEL, up, 200, 0);
        // This sound has only a right volume. If it leaked into the single channel, the sum would
        // be 781 - 782 = -1 instead of 781.
        Play(FIRST_DYNAMIC_CHANNEL + 1, down, 0, 200);
        S_MixChannels(4);
        if (bits == 16) {
            EXPECT_EQ(Ring16(0), 781);
            EXPECT_EQ(Ring16(3), 781);
            EXPECT_EQ(Ring16(4), 0);
        } else {
            EXPECT_EQ(Ring8(0), 131);
            EXPECT_EQ(Ring8(4), 128);
        }
    }
}

TEST_F(mixer, ChunksOf2048)
{
    chunk_sizes.clear();
    S_SetChunkObserver(RecordChunk);
    S_MixChannels(5000);
    // 5000 is two full chunks of 2048 and a rest of 904.
    EXPECT_EQ(chunk_sizes, (std::vector<int>{2048, 2048, 904}));
    EXPECT_EQ(paintedtime, 5000);
    chunk_sizes.clear();
    // The painted time is already 5000, so the same end time leaves nothing to mix.
    S_MixChannels(5000);
    EXPECT_TRUE(chunk_sizes.empty());
}

TEST_F(mixer, LoopContinuesSampleExact)
{
    std::vector<int> ramp;
    // Every sample has a different value, so a loop that jumps one sample too far or too short
    // shows up at once.
    for (int i = 0; i < 100; ++i) ramp.push_back(i * 10 - 500);
    sfx_t* s = MadeSample("loop", 2, ramp, 30);
    Play(FIRST_DYNAMIC_CHANNEL, s, 256, 256);  // (256 x s) >> 8 = s
    S_MixChannels(300);
    for (int t = 0; t < 300; ++t) {
        // After the first 100 samples the last 70 repeat: frame 100 plays sample 30, frame 169
        // plays sample 99, and frame 170 plays sample 30 again.
        int i = t < 100 ? t : 30 + (t - 100) % 70;
        ASSERT_EQ(Ring16(2 * t), ramp[static_cast<size_t>(i)]) << t;
        ASSERT_EQ(Ring16(2 * t + 1), ramp[static_cast<size_t>(i)]) << t;
    }
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, s);
}

TEST_F(mixer, OneShotEndsMidChunk)
{
    sfx_t* s = MadeSample("once", 2, std::vector<int>(100, 1234));
    Play(FIRST_DYNAMIC_CHANNEL, s, 256, 256);
    // 300 frames fit in a single chunk, so the sound ends inside it and the rest must be filled
    // with silence.
    S_MixChannels(300);
    EXPECT_EQ(Ring16(2 * 99), 1234);
    for (int t = 100; t < 300; ++t) ASSERT_EQ(Ring16(2 * t), 0) << t;
    // A sound that has ended frees its channel by clearing sfx.
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
}

TEST_F(mixer, EmptyLoopEnds)
{
    // A loop of no samples (the loader refuses such a loop start; a sample built by hand may not).
    sfx_t* s = MadeSample("empty", 2, std::vector<int>(10, 5), 10);
    Play(FIRST_DYNAMIC_CHANNEL, s, 256, 256);
    S_MixChannels(100);
    EXPECT_EQ(channels[FIRST_DYNAMIC_CHANNEL].sfx, nullptr);
    EXPECT_EQ(paintedtime, 100);
}

TEST_F(mixer, SilentChannelKeepsItsPlace)
{
    sfx_t* s = MadeSample("quiet", 2, std::vector<int>(100, 5));
    SoundChannel* ch = Play(FIRST_DYNAMIC_CHANNEL, s, 0, 0);
    S_MixChannels(50);
    // With both volumes 0 the channel is passed over: its position does not advance, and it is
    // neither ended nor freed.
    EXPECT_EQ(ch->pos, 0);
    EXPECT_EQ(ch->end, 100);
    EXPECT_EQ(ch->sfx, s);
}

TEST_F(mixer, StereoRunsWrapAtTheRingEnd)
{
    StartCapture(2, 16, 22050, 256);  // 128 frames
    std::vector<int> values;
    for (int i = 0; i < 60; ++i) values.push_back(i + 1);
    // Set before Play so that the first sample lands on frame 100. Frames 100 to 127 fill the
    // ring's end and 128 to 159 continue at 0 to 31.
    paintedtime = 100;
    sfx_t* s = MadeSample("wrap", 2, values);
    Play(FIRST_DYNAMIC_CHANNEL, s, 256, 256);
    S_MixChannels(160);
    for (int t = 100; t < 160; ++t) {
        int frame = t & 127;
        // The samples count up from 1, so frame 100 holds 1 and frame 128, at the ring's start,
        // holds 29.
        ASSERT_EQ(Ring16(2 * frame), t - 99) << t;
        ASSERT_EQ(Ring16(2 * frame + 1), t - 99) << t;
    }
    // Time 160 would fall on ring frame 32, the first one that must stay untouched.
    EXPECT_EQ(Ring16(2 * 32), 0) << "nothing past the painted end";
    EXPECT_EQ(Ring16(2 * 99), 0) << "nothing before the painted start";
}

TEST_F(mixer, GeneralPathWrapsThroughTheMask)
{
    // With one channel a ring sample is a whole frame, so the 64 samples hold 64 frames, and times
    // 60 to 67 fall on 60 to 63 and then 0 to 3.
    StartCapture(1, 16, 22050, 64);
    paintedtime = 60;
    sfx_t* s = MadeSample("wrap1", 2, std::vector<int>(8, 7));
    Play(FIRST_DYNAMIC_CHANNEL, s, 256, 0);
    S_MixChannels(68);
    for (int i : {60, 61, 62, 63, 0, 1, 2, 3}) EXPECT_EQ(Ring16(i), 7) << i;
    EXPECT_EQ(Ring16(4), 0);
}

TEST_F(mixer, VolumesAsLargeAsAnIntSaturate)
{
    // The ambient channels take any product of ambient_level: their volumes may reach the int
    // range, and two of them at full value must still saturate, not wrap; nor may an 8-bit
    // sound added onto such a sum.
    for (int sign : {1, -1}) {
        StartCapture();
        SetVolume(1.0f);
        sfx_t* a = MadeSample("a", 2, std::vector<int>(16, sign * 32767));
        sfx_t* b = MadeSample("b", 2, std::vector<int>(16, sign * 32767));
        // Channels 0 and 1 are ambient ones, below the first dynamic channel. One product alone,
        // 32767 x INT_MAX >> 8, is already far beyond an int.
        Play(0, a, INT_MAX, INT_MAX);
        Play(1, b, INT_MAX, INT_MAX);
        // The 8-bit sound has the same sign as the other two, so it pushes the saturated sum
        // further out and would expose a wrap.
        sfx_t* c = MadeSample("c", 1, std::vector<int>(16, sign * 127));
        Play(FIRST_DYNAMIC_CHANNEL, c, 255, 255);
        S_MixChannels(8);
        EXPECT_EQ(Ring16(0), sign > 0 ? 32767 : -32768) << sign;
        EXPECT_EQ(Ring16(1), sign > 0 ? 32767 : -32768) << sign;
        // The sounds are longer than the 8 mixed frames, so the three channels are cleared before
        // the other sign is tried.
        for (int i : {0, 1, FIRST_DYNAMIC_CHANNEL}) channels[i] = SoundChannel{};
    }
}
