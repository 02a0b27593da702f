// WAV files: the RIFF chunk walk, the format, cue and loop chunks, and the conversion of the
// samples to the output's rate and width, kept as a SoundSample in the cache.
// Every read is checked against the loaded length in 64-bit offsets: a damaged file fails to load
// or has its data cut to the bytes present; nothing is read outside it.
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "sound/snd_local.h"

#include <climits>
#include <cstdint>
#include <cstring>

// S_LoadEffectData returns the cached sample or reads the file and passes it to Wav_LoadSample,
// which parses it, allocates the cache block and has Wav_Resample convert the data into it. The
// header first carries the source's length and loop start, and Wav_Resample replaces them with
// output values. The parsing functions share one cursor and one set of chunk positions, so only
// one parse can run at a time. Conversion depends on shm->speed, so nothing is loaded until an
// output descriptor exists.
Cvar loadas8bit = Cvar_Declare("loadas8bit", "0");

namespace {

// Parser state, alive during one parse.
const unsigned char* wav_base = nullptr;
int64_t wav_length = 0;
int64_t iff_end = 0;
int64_t iff_data = 0;     // where the chunk area starts
int64_t last_chunk = 0;   // the position after the last chunk examined
int64_t data_p = -1;      // the cursor; -1 when the last search found nothing
int iff_chunk_len = 0;
// Stays set from the first read that fails until the next parse begins, so a run of reads can be
// checked once at its end. A failed read returns 0 and leaves the cursor where it was.
bool read_outside = false;

// Subtracting from the length avoids a sum of offset and count: with 10 bytes loaded, a 4-byte
// read may start at 6 at the latest.
bool Inside(int64_t at, int64_t count) { return at >= 0 && count >= 0 && at <= wav_length - count; }

}  // namespace

short Wav_ReadShort()
{
    if (!Inside(data_p, 2)) {
        read_outside = true;
        return 0;
    }
    const unsigned char* p = wav_base + data_p;
    data_p += 2;
    return static_cast<short>(p[0] | (p[1] << 8));
}

int Wav_ReadLong()
{
    if (!Inside(data_p, 4)) {
        read_outside = true;
        return 0;
    }
    const unsigned char* p = wav_base + data_p;
    data_p += 4;
    uint32_t value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return static_cast<int>(value);
}

// Leaves the cursor on the chunk's name, or -1 when no such chunk follows.
bool Wav_SeekNextChunk(const char* name)
{
    for (;;) {
        int64_t start = last_chunk;
        // A header the file's end cuts through ends the walk like the end itself.
        if (start >= iff_end || !Inside(start, 8)) {
            data_p = -1;
            return false;
        }
        data_p = start + 4;
        iff_chunk_len = Wav_ReadLong();
        // A negative length would move the walk backwards, perhaps for ever. With this test each
        // step advances at least 8 bytes.
        if (iff_chunk_len < 0) {
            data_p = -1;
            return false;
        }
        // Chunks are padded to even sizes: a length of 5 takes 6 bytes after the header, a length
        // of 4 takes 4. The position is stored before the name is compared, so a later search
        // continues behind a match.
        last_chunk = start + 8 + ((static_cast<int64_t>(iff_chunk_len) + 1) & ~int64_t(1));
        if (memcmp(wav_base + start, name, 4) == 0) {
            data_p = start;
            return true;
        }
    }
}

// Restarts from the first chunk, so the chunks looked up this way may come in any order.
bool Wav_SeekChunk(const char* name)
{
    last_chunk = iff_data;
    return Wav_SeekNextChunk(name);
}

// A rate of 0 in the result means the file was refused. The rate is set once the format has passed
// its checks, so a file without a data chunk still counts as a valid, empty sound.
WavInfo Wav_ParseInfo(const char* name, const unsigned char* data, int length)
{
    WavInfo info{};
    if (!data || length <= 0) return info;
    wav_base = data;
    wav_length = length;
    iff_end = length;
    iff_data = 0;
    read_outside = false;

    if (!Wav_SeekChunk("RIFF") || !Inside(data_p + 8, 4) || memcmp(wav_base + data_p + 8, "WAVE", 4) != 0) {
        Console_Printf("Missing RIFF/WAVE chunks\n");
        return info;
    }
    // The chunks inside begin after the RIFF name, its length and the WAVE tag, 4 bytes each.
    iff_data = data_p + 12;

    if (!Wav_SeekChunk("fmt ")) {
        Console_Printf("Missing fmt chunk\n");
        return info;
    }
    data_p += 8;
    int format = Wav_ReadShort();
    if (!read_outside && format != 1) {
        Console_Printf("Microsoft PCM format only\n");
        return info;
    }
    int channels = Wav_ReadShort();
    int rate = Wav_ReadLong();
    // Skips the byte rate (4 bytes) and the block alignment (2).
    data_p += 6;
    int bits = Wav_ReadShort();
    if (read_outside) {
        Console_Printf("%s has a format chunk cut by the end of the file\n", name);
        return info;
    }
    int width = bits / 8;
    if (width != 1 && width != 2) {
        Console_Printf("%s has an unsupported sample width (%i bits)\n", name, bits);
        return info;
    }
    if (rate <= 0) {
        Console_Printf("%s has a bad sample rate (%i)\n", name, rate);
        return info;
    }
    info.channels = channels;
    info.rate = rate;
    info.width = width;

    bool loop_length_given = false;
    int64_t samples = 0;
    if (Wav_SeekChunk("cue ")) {
        int64_t cue = data_p;
        // The first cue point's sample offset lies 32 bytes after the chunk's name.
        if (iff_chunk_len < 28 || !Inside(cue + 32, 4)) {
            Console_Printf("%s has a cue chunk too short for a cue point; it plays once\n", name);
            info.loopstart = -1;
        } else {
            data_p = cue + 32;
            info.loopstart = Wav_ReadLong();
            // Only a LIST chunk behind the cue chunk is considered. From here iff_chunk_len is
            // that chunk's length.
            if (Wav_SeekNextChunk("LIST")) {
                int64_t list = data_p;
                if (iff_chunk_len >= 24 && Inside(list + 28, 4) && memcmp(wav_base + list + 28, "mark", 4) == 0) {
                    data_p = list + 24;
                    int loop_length = Wav_ReadLong();
                    // The sound ends where its loop ends: a start of 400 and a length of 600 give
                    // 1000 samples, and data after that is not used.
                    samples = static_cast<int64_t>(info.loopstart) + loop_length;
                    loop_length_given = true;
                }
            }
        }
    } else {
        info.loopstart = -1;
    }

    if (!Wav_SeekChunk("data")) {
        Console_Printf("Missing data chunk\n");
        return info;  // a sound of no frames
    }
    int64_t data_start = data_p + 8;
    int64_t present = wav_length - data_start;
    if (present < 0) present = 0;
    int64_t bytes = iff_chunk_len;
    if (bytes > present) {
        Console_Printf("%s has %lli bytes of data of the %lli it claims\n", name, static_cast<long long>(present),
                       static_cast<long long>(bytes));
        bytes = present;
    }
    int64_t frames = bytes / width;
    if (samples <= 0) samples = frames;
    // `frames` already reflects data cut to the bytes present, so a loop reaching past them ends
    // in System_Error.
    if (loop_length_given && frames < samples) System_Error("Sound %s has a bad loop length", name);
    info.samples = static_cast<int>(samples);
    info.dataofs = static_cast<int>(data_start);
    return info;
}

void Wav_Resample(sfx_t* sfx, int rate, int width, const unsigned char* data)
{
    auto* sc = static_cast<SoundSample*>(Cache_GetData(&sfx->cache));
    if (!sc || !shm) return;
    float stepscale = static_cast<float>(rate) / static_cast<float>(shm->speed);
    int source_frames = sc->length;
    // Going from 11025 to 22050 the step is 0.5, so 1000 source frames become 2000 and a loop
    // start of 400 becomes 800.
    int outcount = static_cast<int>(source_frames / stepscale);
    sc->length = outcount;
    if (sc->loopstart != -1) {
        float scaled = sc->loopstart / stepscale;
        // A value outside the int range becomes -2 rather than -1, so that the check at the end
        // reports it before making the sound play once.
        sc->loopstart = scaled >= -2147483520.0f && scaled <= 2147483520.0f ? static_cast<int>(scaled) : -2;
    }
    sc->speed = shm->speed;
    // The width may shrink but never grow, because the block was sized for the source width.
    sc->width = loadas8bit.value ? 1 : width;
    sc->stereo = 0;

    unsigned char* out = SampleBytes(sc);
    if (stepscale == 1.0f && width == 1 && sc->width == 1) {
        for (int i = 0; i < outcount; ++i) out[i] = static_cast<unsigned char>(static_cast<int>(data[i]) - 128);
    } else {
        // 8 fraction bits; 64-bit, so a long sound never turns the index negative.
        int64_t fracstep = static_cast<int64_t>(stepscale * 256);
        int64_t samplefrac = 0;
        auto* out16 = reinterpret_cast<int16_t*>(out);
        for (int i = 0; i < outcount; ++i) {
            int64_t srcsample = samplefrac >> 8;
            samplefrac += fracstep;
            if (srcsample >= source_frames) srcsample = source_frames - 1;
            int sample;
            if (width == 2) {
                const unsigned char* p = data + srcsample * 2;
                sample = static_cast<int16_t>(p[0] | (p[1] << 8));
            } else {
                // Eight-bit WAV data is unsigned around 128; it is brought to 16-bit scale, so 200
                // becomes 72 * 256 = 18432.
                sample = (static_cast<int>(data[srcsample]) - 128) * 256;
            }
            if (sc->width == 2)
                out16[i] = static_cast<int16_t>(sample);
            else
                out[i] = static_cast<unsigned char>(static_cast<signed char>(sample >> 8));
        }
    }

    // A loop that starts at or past the end (rounding, a damaged cue) would never advance the mixer.
    if (sc->loopstart != -1 && (sc->loopstart < 0 || sc->loopstart >= sc->length)) {
        Console_DevPrintf("%s: loop start outside its %i samples; it plays once\n", sfx->name, sc->length);
        sc->loopstart = -1;
    }
}

SoundSample* Wav_LoadSample(sfx_t* sfx, const unsigned char* data, int length)
{
    if (!shm || shm->speed <= 0) return nullptr;
    WavInfo info = Wav_ParseInfo(sfx->name, data, length);
    if (!info.rate) return nullptr;
    if (info.channels != 1) {
        Console_Printf("%s is a stereo sample\n", sfx->name);
        return nullptr;
    }

    float stepscale = static_cast<float>(info.rate) / static_cast<float>(shm->speed);
    // Uses the same float division as Wav_Resample, so the block holds exactly the frames written
    // there. The limit is tested in double, before the casts to int: 2000 frames of 16 bits need
    // 4000 bytes plus 24.
    double stored_frames = static_cast<double>(static_cast<float>(info.samples) / stepscale);
    double stored_bytes = stored_frames * info.width * info.channels;
    if (stored_bytes > static_cast<double>(SOUND_SAMPLE_MAX_BYTES)) {
        Console_Printf("%s is too long to keep (%.0f bytes)\n", sfx->name, stored_bytes);
        return nullptr;
    }
    int size = static_cast<int>(sizeof(SoundSample)) + static_cast<int>(stored_frames) * info.width * info.channels;
    auto* sc = static_cast<SoundSample*>(Cache_Alloc(&sfx->cache, size, sfx->name));
    if (!sc) return nullptr;
    sc->length = info.samples;
    sc->loopstart = info.loopstart;
    sc->speed = info.rate;
    sc->width = info.width;
    sc->stereo = info.channels;
    Wav_Resample(sfx, info.rate, info.width, data + info.dataofs);
    return sc;
}

bool S_EffectPath(const char* name, char (&path)[SOUND_PATH_SIZE])
{
    // The 7 covers "sound/" and the terminating zero: a name of 253 characters just fits, one of
    // 254 is refused.
    if (static_cast<int>(strlen(name)) + 7 > SOUND_PATH_SIZE) {
        Console_Printf("Sound name too long for its path: %s\n", name);
        return false;
    }
    COM_CopyString(path, "sound/");
    COM_AppendString(path, name);
    return true;
}

SoundSample* S_LoadEffectData(sfx_t* sfx)
{
    if (!sfx) return nullptr;
    auto* sc = static_cast<SoundSample*>(Cache_GetData(&sfx->cache));
    if (sc) return sc;
    if (!shm || shm->speed <= 0) return nullptr;

    char path[SOUND_PATH_SIZE];
    if (!S_EffectPath(sfx->name, path)) return nullptr;

    unsigned char stackbuf[1024];
    unsigned char* data = COM_LoadFileToBuffer(path, stackbuf, sizeof(stackbuf));
    if (!data) {
        Console_Printf("Couldn't load %s\n", path);
        return nullptr;
    }
    return Wav_LoadSample(sfx, data, COM_LastFileSize);
}
