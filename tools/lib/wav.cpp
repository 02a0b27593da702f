/*
 * Builds WAV files in memory and makes sample bodies to put in them. Wav_Build collects the chunks
 * in an inner writer, then wraps them as the body of one RIFF chunk, so that size is known before
 * its header is written. The ramp and square helpers return bare bodies that a caller can store in
 * WavDesc::samples; nothing checks them against the described width.
 */
#include "tools/lib/wav.h"

namespace gen {

// The size field holds the unpadded length: a 3-byte body records 3 but takes 4 bytes. The
// enclosing chunk's size does count that pad.
static void Chunk(ByteWriter& w, const std::string& name, const Bytes& body)
{
    w.fixed(name, 4);
    w.u32(static_cast<std::uint32_t>(body.size()));
    w.bytes(body);
    if (body.size() & 1)
        w.u8(0);
}

Bytes Wav_Build(const WavDesc& s)
{
    ByteWriter inner;
    inner.text("WAVE");
    for (const WavChunk& c : s.extra_before_fmt)
        Chunk(inner, c.name, c.body);
    if (s.write_fmt) {
        ByteWriter fmt;
        fmt.u16(static_cast<std::uint32_t>(s.format));
        fmt.u16(static_cast<std::uint32_t>(s.channels));
        fmt.u32(static_cast<std::uint32_t>(s.rate));
        fmt.u32(static_cast<std::uint32_t>(s.rate * s.width * s.channels));
        fmt.u16(static_cast<std::uint32_t>(s.width * s.channels));
        // A nonzero bits changes this field alone; byte rate and block size still follow width.
        fmt.u16(static_cast<std::uint32_t>(s.bits ? s.bits : s.width * 8));
        Chunk(inner, "fmt ", fmt.data());
    }
    // Offset 0 is a valid loop start, so only negative values mean none.
    if (s.cue >= 0) {
        // One cue point; its sample offset sits 32 bytes after the chunk's name.
        ByteWriter cue;
        cue.u32(1);
        cue.u32(1);     // identifier
        cue.u32(0);     // position
        cue.text("data");
        cue.u32(0);     // chunk start
        cue.u32(0);     // block start
        cue.u32(static_cast<std::uint32_t>(s.cue));
        Chunk(inner, "cue ", cue.data());
        if (s.loop_length >= 0) {
            // "adtl" list with one labelled text: the length 24 and "mark" 28 bytes after "LIST".
            ByteWriter list;
            list.text("adtl");
            list.text("ltxt");
            // Identifier 4, length 4, purpose 4 and four 16-bit fields make 20.
            list.u32(20);
            list.u32(1);  // cue identifier
            list.u32(static_cast<std::uint32_t>(s.loop_length));
            list.text("mark");
            list.u16(0);
            list.u16(0);
            list.u16(0);
            list.u16(0);
            Chunk(inner, "LIST", list.data());
        }
    }
    if (s.write_data)
        Chunk(inner, "data", s.samples);
    ByteWriter w;
    Chunk(w, "RIFF", inner.data());
    return w.take();
}

// Values wrap to 0 after frame 255.
Bytes Wav_Ramp8(int frames)
{
    Bytes b(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// Starts at -8192 and crosses zero at frame 128; frame 639 gives 32704, the last value that fits
// 16 bits.
Bytes Wav_Ramp16(int frames)
{
    ByteWriter w;
    for (int i = 0; i < frames; ++i)
        w.i16(static_cast<std::int16_t>(i * 64 - 8192));
    return w.take();
}

// Multiplying before dividing keeps rounding from accumulating: at rate 11025 and frequency 441,
// frames 0-12 are high and 13-24 low. The rate must not be 0.
static bool SquareHigh(int i, int rate, int frequency)
{
    // The half period that frame i falls in, in whole frames of the rate.
    return (static_cast<long long>(i) * frequency * 2 / rate) % 2 == 0;
}

// Amplitudes up to 127 stay within a byte; 128 would wrap the high half to 0.
Bytes Wav_Square8(int frames, int rate, int frequency, int amplitude)
{
    Bytes b(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        b[i] = static_cast<std::uint8_t>(128 + (SquareHigh(i, rate, frequency) ? amplitude : -amplitude));
    return b;
}

Bytes Wav_Square16(int frames, int rate, int frequency, int amplitude)
{
    ByteWriter w;
    for (int i = 0; i < frames; ++i)
        w.i16(SquareHigh(i, rate, frequency) ? amplitude : -amplitude);
    return w.take();
}

}  // namespace gen
