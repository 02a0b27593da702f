#pragma once
// WAV files: "RIFF"/"WAVE", "fmt " (PCM), optional "cue " and "LIST"/"adtl"/"ltxt" with the
// "mark" purpose that gives a loop length, "data"; chunks padded to even lengths.
#include "tools/lib/bytes.h"

#include <string>
#include <vector>

namespace gen {

struct WavChunk {
    std::string name;  // 4 characters
    Bytes body;
};

struct WavDesc {
    int rate = 11025;
    int width = 1;     // bytes per sample: 1 (unsigned, 128 silence) or 2 (signed)
    int channels = 1;
    int format = 1;    // 1 = PCM
    int bits = 0;      // bits per sample written in "fmt "; 0 writes width * 8
    Bytes samples;     // the data chunk's body as stored
    int cue = -1;      // sample offset of the loop start; -1 writes no "cue " chunk
    int loop_length = -1;  // frames; -1 writes no "LIST" chunk (only written with a cue)
    std::vector<WavChunk> extra_before_fmt;  // e.g. odd-length chunks to test padding
    bool write_fmt = true;
    bool write_data = true;
};

Bytes Wav_Build(const WavDesc& desc);
// Helpers for sample bodies: a ramp of n frames (8-bit unsigned or 16-bit signed).
Bytes Wav_Ramp8(int frames);
Bytes Wav_Ramp16(int frames);
// A square wave of the given frequency at `rate`, with the amplitude as a signed value (8-bit
// bodies add 128).
Bytes Wav_Square8(int frames, int rate, int frequency, int amplitude);
Bytes Wav_Square16(int frames, int rate, int frequency, int amplitude);

}  // namespace gen
