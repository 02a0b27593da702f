// WAV files: the chunk walk and its six fields, conversion to the output's rate and width, the
// cache, and damaged files that must fail (or load cut) with a message and read nothing outside.
#include "core/cvar.h"
#include "core/zone.h"
#include "tests/sound/sound_fixture.h"

using namespace gen;

using wav = SoundTest;

namespace {

WavDesc Mono(int rate, int width, int frames)
{
    WavDesc d;
    d.rate = rate;
    d.width = width;
    d.samples = width == 1 ? Wav_Ramp8(frames) : Wav_Ramp16(frames);
    return d;
}

}  // namespace

TEST_F(wav, ParseTable)
{
    struct Case {
        const char* what;
        WavDesc desc;
        WavInfo expected;
    };
    // The 3-byte body takes a pad byte, so the chunk adds 8 + 3 + 1 = 12 and the data moves from
    // offset 44 to 56.
    WavDesc odd = Mono(11025, 1, 100);
    odd.extra_before_fmt = {{"odd ", Bytes{1, 2, 3}}};
    // The cue chunk's 36 bytes move the data from 44 to 80; the sample count stays at the full 101
    // frames.
    WavDesc cue = Mono(22050, 2, 101);
    cue.cue = 40;
    // With a loop length the sample ends where the loop does: 40 + 50 = 90 frames, not the 101
    // stored. The LIST chunk's 40 bytes move the data from 80 to 120.
    WavDesc mark = cue;
    mark.loop_length = 50;
    // Header 12, "fmt " 8 + 16, "cue " 8 + 28, "LIST" 8 + 32, then the data chunk's 8.
    const Case cases[] = {
        {"8-bit, no cue", Mono(11025, 1, 100), {11025, 1, 1, -1, 100, 44}},
        {"16-bit, no cue", Mono(44100, 2, 64), {44100, 2, 1, -1, 64, 44}},
        {"odd chunk padded", odd, {11025, 1, 1, -1, 100, 56}},
        {"cue only", cue, {22050, 2, 1, 40, 101, 80}},
        {"cue and mark", mark, {22050, 2, 1, 40, 90, 120}},
    };
    for (const Case& c : cases) {
        Bytes file = Wav_Build(c.desc);
        WavInfo got = Wav_ParseInfo("t.wav", file.data(), static_cast<int>(file.size()));
        EXPECT_EQ(got.rate, c.expected.rate) << c.what;
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.channels, c.expected.channels) << c.what;
        EXPECT_EQ(got.loopstart, c.expected.loopstart) << c.what;
        EXPECT_EQ(got.samples, c.expected.samples) << c.what;
        EXPECT_EQ(got.dataofs, c.expected.dataofs) << c.what;
    }
}

TEST_F(wav, ResampleByHand)
{
    // Cached 8-bit samples are signed, unlike the unsigned bytes in a WAV file, so they are read
    // back through signed char.
    auto stored8 = [](SoundSample* sc) {
        std::vector<int> v;
        for (int i = 0; i < sc->length; ++i) v.push_back(static_cast<signed char>(SampleBytes(sc)[i]));
        return v;
    };
    auto stored16 = [](SoundSample* sc) {
        std::vector<int> v;
        for (int i = 0; i < sc->length; ++i) v.push_back(reinterpret_cast<int16_t*>(SampleBytes(sc))[i]);
        return v;
    };

    // Going from 11025 to 22050 Hz uses each source frame twice, so 3 frames become 6. Taking 128
    // off the file's bytes turns 0x80, 0xFF and 0x00 into 0, 127 and -128.
    WavDesc half;
    half.rate = 11025;
    half.samples = {0x80, 0xFF, 0x00};
    WriteSound("half.wav", Wav_Build(half));
    SoundSample* sc = S_LoadEffectData(Effect("half.wav"));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->width, 1);
    EXPECT_EQ(sc->speed, 22050);
    EXPECT_EQ(stored8(sc), (std::vector<int>{0, 0, 127, 127, -128, -128}));

    // Halving the rate takes frames 0, 2 and 4 with no averaging. The length rounds down, 7 / 2 =
    // 3, so the 700 at frame 6 is dropped.
    WavDesc twice;
    twice.rate = 44100;
    twice.width = 2;
    ByteWriter w;
    for (int v : {100, 200, 300, 400, 500, 600, 700}) w.i16(v);
    twice.samples = w.take();
    WriteSound("twice.wav", Wav_Build(twice));
    sc = S_LoadEffectData(Effect("twice.wav"));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(stored16(sc), (std::vector<int>{100, 300, 500}));

    // At equal rates only the sign changes: 0x7F is 127 - 128 = -1 and 0x81 is 129 - 128 = 1.
    WavDesc same;
    same.rate = 22050;
    same.samples = {0x00, 0x7F, 0x80, 0x81, 0xFF};
    WriteSound("same.wav", Wav_Build(same));
    sc = S_LoadEffectData(Effect("same.wav"));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(stored8(sc), (std::vector<int>{-128, -1, 0, 1, 127}));

    // Narrowing to 8 bits keeps the high byte, which rounds down: 1000 / 256 gives 3, and -1000 /
    // 256 gives -4 where integer division would give -3. The next SetUp puts the cvar back to 0.
    Cvar_SetFloat("loadas8bit", 1);
    WavDesc wide;
    wide.rate = 22050;
    wide.width = 2;
    ByteWriter w2;
    w2.i16(1000);
    w2.i16(-1000);
    wide.samples = w2.take();
    WriteSound("wide.wav", Wav_Build(wide));
    sc = S_LoadEffectData(Effect("wide.wav"));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->width, 1);
    EXPECT_EQ(stored8(sc), (std::vector<int>{3, -4}));
}

TEST_F(wav, DamagedFiles)
{
    struct Case {
        const char* what;
        Bytes file;
        // Matched as a part of the console text, so a row may give just a piece of the message.
        const char* message;
        bool loads;
        int length;     // when it loads
        int loopstart;
    };
    WavDesc stereo = Mono(22050, 1, 50);
    stereo.channels = 2;
    WavDesc tag3 = Mono(22050, 1, 50);
    tag3.format = 3;
    WavDesc nofmt = Mono(22050, 1, 50);
    nofmt.write_fmt = false;
    WavDesc bits4 = Mono(22050, 1, 50);
    bits4.bits = 4;
    WavDesc bits24 = Mono(22050, 1, 50);
    bits24.bits = 24;
    WavDesc rate0 = Mono(0, 1, 50);
    WavDesc nodata = Mono(22050, 1, 50);
    nodata.write_data = false;
    // Even a loop start of 0 lies outside a sample with no frames, so the row expects length 0 and
    // loopstart -1.
    nodata.cue = 0;
    WavDesc cue_past = Mono(22050, 1, 50);
    cue_past.cue = 1000000;
    // The body claims one cue point but holds 8 bytes, where a one-point chunk has 28. The sound
    // still loads, without a loop.
    WavDesc short_cue = Mono(22050, 1, 50);
    short_cue.extra_before_fmt = {{"cue ", Bytes{1, 0, 0, 0, 9, 9, 9, 9}}};
    // Frame 100 is valid among the source's 101, but at half the rate it becomes 50 while the
    // length becomes 101 / 2 = 50, one past the last frame.
    WavDesc last_frame = Mono(44100, 1, 101);
    last_frame.cue = 100;
    // The header's 44 bytes and 20 of the 50 data bytes remain.
    Bytes long_data = Truncated(Wav_Build(Mono(22050, 1, 50)), 44 + 20);
    Bytes huge_len = Wav_Build(Mono(22050, 1, 50));
    // Offset 40 is the data chunk's length field: 12 + 24 for the header and "fmt ", then 4 for
    // the chunk's name. Added to the data offset 44, this length exceeds the largest 32-bit int,
    // so a plain sum in the loader's bounds check would overflow.
    SetU32(huge_len, 40, 0x7ffffff0u);
    WavDesc cut_cue = Mono(22050, 1, 50);
    cut_cue.cue = 5;
    // The cue chunk starts at 36, so its 8-byte header and 12 of its 28 body bytes remain, and the
    // walk never reaches a data chunk.
    Bytes cut_in_cue = Truncated(Wav_Build(cut_cue), 36 + 20);
    // At 1 Hz each frame becomes 22,050 output frames, so this small file would need 44,100,000
    // bytes.
    WavDesc slow = Mono(1, 1, 2000);

    const Case cases[] = {
        {"stereo", Wav_Build(stereo), "s.wav is a stereo sample\n", false, 0, 0},
        {"tag 3", Wav_Build(tag3), "Microsoft PCM format only\n", false, 0, 0},
        {"no RIFF", Bytes{'J', 'U', 'N', 'K', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "Missing RIFF/WAVE chunks\n", false, 0, 0},
        {"no fmt", Wav_Build(nofmt), "Missing fmt chunk\n", false, 0, 0},
        {"bits 4", Wav_Build(bits4), "s.wav has an unsupported sample width (4 bits)\n", false, 0, 0},
        {"bits 24", Wav_Build(bits24), "s.wav has an unsupported sample width (24 bits)\n", false, 0, 0},
        {"rate 0", Wav_Build(rate0), "s.wav has a bad sample rate (0)\n", false, 0, 0},
        {"1 Hz", Wav_Build(slow), "s.wav is too long to keep", false, 0, 0},
        {"data past the end", long_data, "s.wav has 20 bytes of data of the 50 it claims\n", true, 20, -1},
        {"data length near 2^31", huge_len, "s.wav has 50 bytes of data of the 2147483632 it claims\n", true, 50, -1},
        {"cue chunk of 8 bytes", Wav_Build(short_cue), "s.wav has a cue chunk too short for a cue point", true, 50, -1},
        {"cue past the data", Wav_Build(cue_past), "loop start outside its 50 samples", true, 50, -1},
        {"file ends in the cue", cut_in_cue, "Missing data chunk\n", true, 0, -1},
        {"no data chunk", Wav_Build(nodata), "Missing data chunk\n", true, 0, -1},
        {"cue on the last 44.1 kHz frame", Wav_Build(last_frame), "loop start outside its 50 samples", true, 50, -1},
    };
    DeveloperScope developer;
    for (const Case& c : cases) {
        WriteSound("s.wav", c.file);
        // Rows share one file name, but each gets a fresh effect, so no row can find the sample
        // cached by an earlier one.
        sfx_t* s = Effect("s.wav");
        ConsoleCapture out;
        SoundSample* sc = S_LoadEffectData(s);
        EXPECT_TRUE(out.contains(c.message)) << c.what << ": " << out.text();
        EXPECT_EQ(sc != nullptr, c.loads) << c.what;
        if (sc && c.loads) {
            EXPECT_EQ(sc->length, c.length) << c.what;
            EXPECT_EQ(sc->loopstart, c.loopstart) << c.what;
        }
        if (s->cache.data) Cache_Free(&s->cache);
    }
}

TEST_F(wav, BadLoopLengthIsFatal)
{
    WavDesc d = Mono(22050, 1, 50);
    d.cue = 10;
    // The loop would end at 10 + 60 = 70, past the 50 frames stored.
    d.loop_length = 60;
    WriteSound("bad.wav", Wav_Build(d));
    EXPECT_EQ(ErrorOf([&] { S_LoadEffectData(Effect("bad.wav")); }), "Fatal: Sound bad.wav has a bad loop length");
}

TEST_F(wav, NamesThatDoNotFitThePath)
{
    ConsoleCapture out;
    // "sound/" adds 6 characters, so 254 makes a path of 260 and is refused, while 253 makes 259
    // and gets as far as the file lookup. Effect cuts names to fit sfx_t, so its name field must
    // hold all 254 for this limit to be tested.
    EXPECT_EQ(S_LoadEffectData(Effect(std::string(254, 'a'))), nullptr);
    EXPECT_TRUE(out.contains("Sound name too long for its path: aaa")) << out.text();
    out.clear();
    EXPECT_EQ(S_LoadEffectData(Effect(std::string(253, 'a'))), nullptr);
    EXPECT_TRUE(out.contains("Couldn't load sound/aaa")) << out.text();
    out.clear();
    EXPECT_EQ(S_LoadEffectData(Effect("x.wav")), nullptr);
    EXPECT_EQ(out.text(), "Couldn't load sound/x.wav\n");
}

TEST_F(wav, LoadsAgainAfterAFlush)
{
    WavDesc d = Mono(11025, 2, 3000);  // larger than the 1,024-byte buffer: read through the hunk
    // Doubling the rate must scale the loop start along with the length: 100 becomes 200 as 3000
    // becomes 6000.
    d.cue = 100;
    WriteSound("again.wav", Wav_Build(d));
    sfx_t* s = Effect("again.wav");
    SoundSample* sc = S_LoadEffectData(s);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 6000);
    EXPECT_EQ(sc->loopstart, 200);
    // The bytes are copied out because freeing the cache entry below ends the use of sc. The 12000
    // is 6000 frames of 2 bytes.
    std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(sc),
                                      reinterpret_cast<unsigned char*>(sc) + sizeof(SoundSample) + 12000 - 4);
    Cache_Free(&s->cache);
    EXPECT_EQ(s->cache.data, nullptr);
    sc = S_LoadEffectData(s);
    ASSERT_NE(sc, nullptr);
    std::vector<unsigned char> after(reinterpret_cast<unsigned char*>(sc),
                                     reinterpret_cast<unsigned char*>(sc) + sizeof(SoundSample) + 12000 - 4);
    EXPECT_EQ(before, after);
}

// 200 seconds at 44.1 kHz stored at 22,050 Hz: the fixed-point source position passes 2^31
// after about 190 seconds of output.
TEST_F(wav, LongSoundResamplesToItsEnd)
{
    const int frames = 200 * 44100;
    std::vector<unsigned char> source(static_cast<size_t>(frames));
    // Since 251 is prime, a source position wrong by a power of two, as after a wrap, always reads
    // a different value.
    for (int i = 0; i < frames; ++i) source[static_cast<size_t>(i)] = static_cast<unsigned char>(i % 251);
    sfx_t* s = Effect("long.wav");
    auto* sc = static_cast<SoundSample*>(Cache_Alloc(&s->cache, static_cast<int>(sizeof(SoundSample)) + frames / 2, "long"));
    // Wav_Resample takes the source length from here and replaces it with the output length, so it
    // must be set before the call.
    sc->length = frames;
    sc->loopstart = -1;
    Wav_Resample(s, 44100, 1, source.data());
    ASSERT_EQ(sc->length, frames / 2);
    // The position reaches 2^31 at output frame 4194304 (about 190 seconds at 22,050 Hz), so the
    // frames on both sides of it are checked, along with the first two and the last.
    for (int i : {0, 1, 4194303, 4194304, 4194305, frames / 2 - 1}) {
        // Output frame i comes from source frame 2 * i: for 4194304 that is 8388608, whose
        // remainder by 251 is 188, stored as 188 - 128 = 60.
        int expected = static_cast<signed char>(static_cast<unsigned char>((2 * i) % 251 - 128));
        ASSERT_EQ(static_cast<signed char>(SampleBytes(sc)[i]), expected) << i;
    }
}
