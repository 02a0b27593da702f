// The mixer: paints the audible channels chunk by chunk into 32-bit sums and writes them,
// scaled by `volume` and clamped, into the output ring. Products are taken in 64 bits, so large
// merged volumes or a large `volume` saturate instead of wrapping.
#include "sound/snd_local.h"

#include <cstdint>
#include <cstring>

// S_MixChannels drives the painting: it takes up to PAINTBUFFER_SIZE frames at a time, clears that
// part of paintbuffer, lets the audible channels add their samples through S_MixChannel8 or
// S_MixChannel16, and hands the sums to S_TransferPaintBuffer. Entry 0 of paintbuffer stands for
// paintedtime, so paintedtime moves on only after the transfer. S_BuildScaleTable has to run
// before an 8-bit sample is mixed, because that path takes its products from snd_scaletable.
Cvar volume = Cvar_Declare("volume", "0.7", CVAR_MASK_ARCHIVE);

namespace {

struct PaintPair {
    int left;
    int right;
};

PaintPair paintbuffer[PAINTBUFFER_SIZE];
int snd_scaletable[32][256];
SoundChunkObserver chunk_observer = nullptr;

// Gives the volume with 8 fraction bits: 1.0 becomes 256, which the later shift by 8 cancels, and
// 0.7 becomes 179. The bounds are tested before the cast because converting a double outside the
// int range is undefined.
int VolumeFactor()
{
    double factor = static_cast<double>(volume.value) * 256.0;
    if (factor > 2147483647.0) return 2147483647;
    if (factor < -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(factor);
}

inline int Clamp16(int64_t v)
{
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int>(v);
}

// An ambient channel's volume follows ambient_level, which may be any size: its products and
// the sums of several such channels stop at the int range instead of wrapping, and so do the
// 8-bit channels added onto such a sum.
inline int SaturatedSum(int sum, int64_t add)
{
    int64_t total = sum + add;
    if (total > INT32_MAX) return INT32_MAX;
    if (total < INT32_MIN) return INT32_MIN;
    return static_cast<int>(total);
}

void S_WriteStereo16Block(const int* p, int16_t* out, int count, int factor)
{
    for (int i = 0; i < count; ++i) out[i] = static_cast<int16_t>(Clamp16((static_cast<int64_t>(p[i]) * factor) >> 8));
}

}  // namespace

void S_SetChunkObserver(SoundChunkObserver observer) { chunk_observer = observer; }

void S_BuildScaleTable()
{
    // Row i stands for volume i * 8 and j is the sample byte read as signed: row 31, byte 255
    // gives -1 * 31 * 8 = -248. These products have the scale of the 16-bit ones after their shift
    // by 8, so both kinds add into one sum.
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 256; ++j) snd_scaletable[i][j] = static_cast<signed char>(j) * i * 8;
}

void S_TransferStereo16(int endtime)
{
    int factor = VolumeFactor();
    const int* snd_p = &paintbuffer[0].left;
    int64_t lpaintedtime = paintedtime;
    int frames = shm->samples >> 1;
    auto* ring = reinterpret_cast<int16_t*>(shm->buffer);
    SNDDMA_LockRing();
    while (lpaintedtime < endtime) {
        // The mask acts as a remainder only while `frames` is a power of two. A run stops at the
        // ring's end: with 16384 frames, painting 16000 to 17000 writes 384 frames there and then
        // 616 from the start.
        int lpos = static_cast<int>(lpaintedtime & (frames - 1));
        int run = frames - lpos;
        if (lpaintedtime + run > endtime) run = static_cast<int>(endtime - lpaintedtime);
        S_WriteStereo16Block(snd_p, ring + lpos * 2, run * 2, factor);
        snd_p += run * 2;
        lpaintedtime += run;
    }
    SNDDMA_UnlockRing();
}

void S_TransferPaintBuffer(int endtime)
{
    if (shm->samplebits == 16 && shm->channels == 2) {
        S_TransferStereo16(endtime);
        return;
    }
    const int* p = &paintbuffer[0].left;
    int64_t out_mask = shm->samples - 1;
    int64_t out_idx = (static_cast<int64_t>(paintedtime) * shm->channels) & out_mask;
    int64_t count = (static_cast<int64_t>(endtime) - paintedtime) * shm->channels;
    int step = 3 - shm->channels;  // one channel takes the left sums only
    int factor = VolumeFactor();
    SNDDMA_LockRing();
    if (shm->samplebits == 16) {
        auto* out = reinterpret_cast<int16_t*>(shm->buffer);
        while (count--) {
            int v = Clamp16((static_cast<int64_t>(*p) * factor) >> 8);
            p += step;
            out[out_idx] = static_cast<int16_t>(v);
            out_idx = (out_idx + 1) & out_mask;
        }
    } else if (shm->samplebits == 8) {
        unsigned char* out = shm->buffer;
        while (count--) {
            int v = Clamp16((static_cast<int64_t>(*p) * factor) >> 8);
            p += step;
            // Unsigned output has silence at 128: -32768 becomes 0 and 32767 becomes 255.
            out[out_idx] = static_cast<unsigned char>((v >> 8) + 128);
            out_idx = (out_idx + 1) & out_mask;
        }
    }
    SNDDMA_UnlockRing();
}

void S_MixChannel8(SoundChannel* ch, SoundSample* sc, int count, int paintofs)
{
    // The clamp is written back to the channel and keeps the row index within 0..31; a volume of
    // 300 would select row 37. The shift drops three bits, so volumes below 8 add nothing.
    if (ch->leftvol > 255) ch->leftvol = 255;
    if (ch->rightvol > 255) ch->rightvol = 255;
    if (ch->leftvol < 0) ch->leftvol = 0;
    if (ch->rightvol < 0) ch->rightvol = 0;
    const int* lscale = snd_scaletable[ch->leftvol >> 3];
    const int* rscale = snd_scaletable[ch->rightvol >> 3];
    const unsigned char* sfx = SampleBytes(sc) + ch->pos;
    for (int i = 0; i < count; ++i) {
        unsigned char data = sfx[i];
        PaintPair& pair = paintbuffer[paintofs + i];
        pair.left = SaturatedSum(pair.left, lscale[data]);
        pair.right = SaturatedSum(pair.right, rscale[data]);
    }
    ch->pos += count;
}

void S_MixChannel16(SoundChannel* ch, SoundSample* sc, int count, int paintofs)
{
    int64_t leftvol = ch->leftvol;
    int64_t rightvol = ch->rightvol;
    const auto* sfx = reinterpret_cast<const int16_t*>(SampleBytes(sc)) + ch->pos;
    for (int i = 0; i < count; ++i) {
        int64_t data = sfx[i];
        PaintPair& pair = paintbuffer[paintofs + i];
        pair.left = SaturatedSum(pair.left, (leftvol * data) >> 8);
        pair.right = SaturatedSum(pair.right, (rightvol * data) >> 8);
    }
    ch->pos += count;
}

void S_MixChannels(int endtime)
{
    if (!shm || !shm->buffer) return;
    while (paintedtime < endtime) {
        int end = endtime;
        if (endtime - paintedtime > PAINTBUFFER_SIZE) end = paintedtime + PAINTBUFFER_SIZE;
        memset(paintbuffer, 0, static_cast<size_t>(end - paintedtime) * sizeof(PaintPair));

        for (int i = 0; i < total_channels; ++i) {
            SoundChannel* ch = &channels[i];
            if (!ch->sfx) continue;
            // A silent channel keeps its pos and end while time goes on. If end passes meanwhile,
            // the first audible chunk gets a count below 1 and goes straight to the loop or stop
            // branch.
            if (!ch->leftvol && !ch->rightvol) continue;
            // Fetched anew for each chunk, since a sample gone from the cache is loaded again. A
            // failed load leaves sfx set, so the next chunk tries again.
            SoundSample* sc = S_LoadEffectData(ch->sfx);
            if (!sc) continue;
            int ltime = paintedtime;
            // The channel never plays past its sample's end (a sample loaded anew may be shorter).
            int remaining = ch->pos >= 0 && ch->pos < sc->length ? sc->length - ch->pos : 0;
            if (ch->end - ltime > remaining) ch->end = ltime + remaining;
            while (ltime < end) {
                int count = (ch->end < end ? ch->end : end) - ltime;
                if (count > 0) {
                    if (sc->width == 1)
                        S_MixChannel8(ch, sc, count, ltime - paintedtime);
                    else
                        S_MixChannel16(ch, sc, count, ltime - paintedtime);
                    ltime += count;
                }
                if (ltime >= ch->end) {
                    // A loop of no samples would never advance: it ends like a one-shot.
                    if (sc->loopstart >= 0 && sc->length - sc->loopstart > 0) {
                        // With length 1000 and loopstart 400, a pass ending at time 5000 resumes
                        // at sample 400 and ends at 5600. A short loop may go round several times
                        // in one chunk.
                        ch->pos = sc->loopstart;
                        ch->end = ltime + sc->length - sc->loopstart;
                    } else {
                        ch->sfx = nullptr;
                        break;
                    }
                }
            }
        }

        if (chunk_observer) chunk_observer(paintedtime, end);
        S_TransferPaintBuffer(end);
        paintedtime = end;
    }
}
