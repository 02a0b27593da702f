// WAV files walked chunk by chunk the way the sound loader walks them.
#include "tools/lib/wav.h"

#include <gtest/gtest.h>

#include <map>

using namespace gen;

namespace {

// Chunk name -> offset of the chunk's name, from the chunk area 12 bytes into the file;
// odd lengths are padded to even.
std::vector<std::pair<std::string, std::size_t>> Chunks(const Bytes& f)
{
    std::vector<std::pair<std::string, std::size_t>> out;
    std::size_t pos = 12;
    while (pos + 8 <= f.size()) {
        out.push_back({GetString(f, pos, 4), pos});
        pos += 8 + ((GetU32(f, pos + 4) + 1) & ~1u);
    }
    return out;
}

}  // namespace

TEST(builders_sounds, WavChunksCueAndLoopLength)
{
    WavDesc s;
    s.rate = 22050;
    s.width = 2;
    s.samples = Wav_Ramp16(101);
    s.cue = 40;
    s.loop_length = 50;
    s.extra_before_fmt = {{"odd ", Bytes{1, 2, 3}}};
    Bytes f = Wav_Build(s);
    ASSERT_EQ(f, Wav_Build(s));
    EXPECT_EQ(GetString(f, 0, 4), "RIFF");
    EXPECT_EQ(GetU32(f, 4), f.size() - 8);
    EXPECT_EQ(GetString(f, 8, 4), "WAVE");
    auto chunks = Chunks(f);
    ASSERT_EQ(chunks.size(), 5u);
    std::map<std::string, std::size_t> at(chunks.begin(), chunks.end());
    EXPECT_EQ(at["fmt "], at["odd "] + 12) << "a 3-byte chunk is followed 12 bytes after its start";
    std::size_t fmt = at["fmt "] + 8;
    EXPECT_EQ(GetU16(f, fmt), 1);
    EXPECT_EQ(GetU16(f, fmt + 2), 1);
    EXPECT_EQ(GetU32(f, fmt + 4), 22050u);
    EXPECT_EQ(GetU16(f, fmt + 14), 16);
    EXPECT_EQ(GetU32(f, at["cue "] + 32), 40u);
    EXPECT_EQ(GetString(f, at["LIST"] + 28, 4), "mark");
    EXPECT_EQ(GetU32(f, at["LIST"] + 24), 50u);
    EXPECT_EQ(GetU32(f, at["data"] + 4), 202u);
    EXPECT_EQ(GetI16(f, at["data"] + 8 + 2), 64 - 8192);

    WavDesc plain;
    plain.samples = Wav_Ramp8(7);
    auto names = Chunks(Wav_Build(plain));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].first, "fmt ");
    EXPECT_EQ(names[1].first, "data");
}
