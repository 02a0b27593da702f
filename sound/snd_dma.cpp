// The sound core: the table of effects, the 516 channels and how they are chosen, spatialisation
// from the listener (with the world trace that muffles sounds behind walls), static sounds and
// their merging, the ambient channels, the frame, the sound time and mixing ahead, and the
// console's sound commands.
#include "client/chase.h"
#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "sound/snd_local.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

SoundChannel channels[MAX_CHANNELS];
int total_channels = 0;
int paintedtime = 0;
int soundtime = 0;
DmaDescriptor* shm = nullptr;
bool snd_initialized = false;
bool snd_started = false;
bool snd_simulated = false;

Cvar nosound = Cvar_Declare("nosound", "0");
Cvar bgmvolume = Cvar_Declare("bgmvolume", "1", CVAR_MASK_ARCHIVE);

namespace {

Cvar precache = Cvar_Declare("precache", "1");
Cvar bgmbuffer = Cvar_Declare("bgmbuffer", "4096");
Cvar ambient_level = Cvar_Declare("ambient_level", "0.3");
Cvar ambient_fade = Cvar_Declare("ambient_fade", "100");
Cvar snd_noextraupdate = Cvar_Declare("snd_noextraupdate", "0");
Cvar snd_show = Cvar_Declare("snd_show", "0");
Cvar snd_mixahead = Cvar_Declare("_snd_mixahead", "0.1", CVAR_MASK_ARCHIVE);

constexpr int PLAY_NAME_SIZE = 256;
const float zero_vector[3] = {0, 0, 0};

float listener_origin[3];
float listener_forward[3];
float listener_right[3];
float listener_up[3];

sfx_t* known_sfx = nullptr;
int num_sfx = 0;
// Frame time not yet turned into a whole ambient volume step.
double ambient_saved_time = 0;
// The level each record was last asked for in (0: before the first level). Records entered
// before the first level are held by pointer for good (ambient and temporary-entity sounds);
// any later one is held only by the level's sound list and by the channels playing it, so
// once neither holds it a new name may take its place and a long run of levels never fills
// the table.
int effect_level[MAX_SFX];
bool effect_kept[MAX_SFX];
int level_serial = 0;
sfx_t* ambient_sfx[SOUND_AMBIENTS];
bool snd_ambient = true;

int play_hash = 345;
int play2_hash = 345;
int playvol_hash = 543;

int buffers = 0;
int oldsamplepos = 0;

void RegisterOnce(Cvar* record)
{
    if (!Cvar_Lookup(record->name)) Cvar_RegisterVariable(record);
}

// The play commands' name: the argument with ".wav" added when it has no '.'. False (with a
// message) when that would not fit the name buffer or the table's name limit.
bool PlayName(const char* command, const char* argument, char* name)
{
    size_t length = strlen(argument);
    bool extension = strchr(argument, '.') == nullptr;
    size_t full = length + (extension ? 4 : 0);
    if (full > static_cast<size_t>(SOUND_NAME_LIMIT) || full + 1 > static_cast<size_t>(PLAY_NAME_SIZE)) {
        Console_Printf("%s: sound name too long (%i characters)\n", command, static_cast<int>(full));
        return false;
    }
    memcpy(name, argument, length + 1);
    if (extension) memcpy(name + length, ".wav", 5);
    return true;
}

// The effect a play command starts. A name new to the table is added only when its file can be
// found and the table has room: a server can queue these commands, every new name keeps its
// entry for good, and a full table ends the program. Reported as loading reports it.
sfx_t* PlayEffect(const char* command, const char* name)
{
    if (snd_started && !nosound.value && !S_EffectKnown(name)) {
        char path[SOUND_PATH_SIZE];
        if (!S_EffectPath(name, path)) return nullptr;
        if (!COM_FileExists(path)) {
            Console_Printf("Couldn't load %s\n", path);
            return nullptr;
        }
        if (S_EffectRoom() <= 0) {
            Console_Printf("%s: too many sounds, %s not played\n", command, name);
            return nullptr;
        }
    }
    return S_RegisterEffect(name);
}

void S_Play_f()
{
    for (int i = 1; i < Cmd_ArgumentCount(); ++i) {
        char name[PLAY_NAME_SIZE];
        if (!PlayName("play", Cmd_Argument(i), name)) continue;
        sfx_t* sfx = PlayEffect("play", name);
        S_StartSound(play_hash++, 0, sfx, listener_origin, 1.0f, 1.0f);
    }
}

void S_Play2_f()
{
    for (int i = 1; i < Cmd_ArgumentCount(); ++i) {
        char name[PLAY_NAME_SIZE];
        if (!PlayName("play2", Cmd_Argument(i), name)) continue;
        sfx_t* sfx = PlayEffect("play2", name);
        S_StartSound(play2_hash++, 0, sfx, listener_origin, 1.0f, 0.0f);
    }
}

void S_PlayVol_f()
{
    for (int i = 1; i < Cmd_ArgumentCount(); i += 2) {
        char name[PLAY_NAME_SIZE];
        if (!PlayName("playvol", Cmd_Argument(i), name)) continue;
        sfx_t* sfx = PlayEffect("playvol", name);
        float vol = i + 1 < Cmd_ArgumentCount() ? COM_ParseFloat(Cmd_Argument(i + 1)) : 0.0f;
        S_StartSound(playvol_hash++, 0, sfx, listener_origin, vol, 1.0f);
    }
}

void S_StopAllSoundsC() { S_SilenceAll(true); }

void S_SoundList()
{
    int total = 0;
    for (int i = 0; i < num_sfx; ++i) {
        sfx_t* sfx = &known_sfx[i];
        auto* sc = static_cast<SoundSample*>(Cache_GetData(&sfx->cache));
        if (!sc) continue;
        int size = sc->length * sc->width * (sc->stereo + 1);
        total += size;
        Console_Printf("%s", sc->loopstart >= 0 ? "L" : " ");
        Console_Printf("(%2db) %6i : %s\n", sc->width * 8, size, sfx->name);
    }
    Console_Printf("Total resident: %i\n", total);
}

void S_SoundInfo_f()
{
    if (!snd_started || !shm) {
        Console_Printf("sound system not started\n");
        return;
    }
    Console_Printf("%5d stereo\n", shm->channels - 1);
    Console_Printf("%5d samples\n", shm->samples);
    Console_Printf("%5d samplepos\n", shm->samplepos);
    Console_Printf("%5d samplebits\n", shm->samplebits);
    Console_Printf("%5d submission_chunk\n", shm->submission_chunk);
    Console_Printf("%5d speed\n", shm->speed);
    // A 64-bit address does not fit the old 32-bit form.
    Console_Printf("%p dma buffer\n", static_cast<void*>(shm->buffer));
    Console_Printf("%5d total_channels\n", total_channels);
}

}  // namespace

void S_InitSystem()
{
    Console_Printf("\nSound Initialization\n");
    if (COM_FindParameter("-nosound")) {
        // Nothing else exists, but config.cfg, the options menu and the CD's switch keep these.
        RegisterOnce(&volume);
        RegisterOnce(&bgmvolume);
        RegisterOnce(&snd_mixahead);
        return;
    }
    if (COM_FindParameter("-simsound")) snd_simulated = true;

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("play2", S_Play2_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopAllSoundsC);
    Cmd_AddCommand("soundlist", S_SoundList);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);

    RegisterOnce(&nosound);
    RegisterOnce(&volume);
    RegisterOnce(&precache);
    RegisterOnce(&loadas8bit);
    RegisterOnce(&bgmvolume);
    RegisterOnce(&bgmbuffer);
    RegisterOnce(&ambient_level);
    RegisterOnce(&ambient_fade);
    RegisterOnce(&snd_noextraupdate);
    RegisterOnce(&snd_show);
    RegisterOnce(&snd_mixahead);

    if (Host_Parameters.memsize < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Console_Printf("loading all sounds as 8bit\n");
    }

    snd_initialized = true;
    S_StartDevice();
    S_BuildScaleTable();
    known_sfx = static_cast<sfx_t*>(Hunk_AllocName(MAX_SFX * static_cast<int>(sizeof(sfx_t)), "sfx_t"));
    num_sfx = 0;
    level_serial = 0;
    ambient_saved_time = 0;

    if (shm) Console_Printf("Sound sampling rate: %i\n", shm->speed);

    ambient_sfx[0] = S_RegisterEffect("ambience/water1.wav");
    ambient_sfx[1] = S_RegisterEffect("ambience/wind2.wav");
    S_SilenceAll(true);
}

namespace {

// The records that no one holds any more: of a past level and on no channel. With `first`,
// the one asked for longest ago (or -1); else their count.
int IdleEffects(int* first)
{
    std::vector<bool> playing(static_cast<size_t>(num_sfx));
    for (const SoundChannel& ch : channels)
        if (ch.sfx && ch.sfx >= known_sfx && ch.sfx < known_sfx + num_sfx) playing[static_cast<size_t>(ch.sfx - known_sfx)] = true;
    int count = 0, oldest = -1;
    for (int i = 0; i < num_sfx; ++i) {
        if (effect_kept[i] || effect_level[i] == level_serial || playing[static_cast<size_t>(i)]) continue;
        ++count;
        if (oldest < 0 || effect_level[i] < effect_level[oldest]) oldest = i;
    }
    if (first) *first = oldest;
    return count;
}

}  // namespace

sfx_t* S_FindName(const char* name)
{
    if (!name) System_Error("S_FindName: NULL\n");
    if (strlen(name) > static_cast<size_t>(SOUND_NAME_LIMIT)) System_Error("Sound name too long: %s", name);
    if (!known_sfx) return nullptr;
    for (int i = 0; i < num_sfx; ++i) {
        if (strcmp(known_sfx[i].name, name) != 0) continue;
        effect_level[i] = level_serial;
        return &known_sfx[i];
    }
    int index = num_sfx;
    if (num_sfx == MAX_SFX) {
        IdleEffects(&index);
        if (index < 0) System_Error("S_FindName: out of sfx_t");
        if (known_sfx[index].cache.data) Cache_Free(&known_sfx[index].cache);
    } else {
        ++num_sfx;
    }
    sfx_t* sfx = &known_sfx[index];
    memset(sfx, 0, sizeof(*sfx));
    strcpy(sfx->name, name);
    effect_level[index] = level_serial;
    effect_kept[index] = level_serial == 0;
    return sfx;
}

void S_StartLevelEffects() { ++level_serial; }

bool S_EffectKnown(const char* name)
{
    for (int i = 0; i < num_sfx; ++i)
        if (!strcmp(known_sfx[i].name, name)) return true;
    return false;
}

int S_EffectRoom() { return MAX_SFX - num_sfx + (known_sfx ? IdleEffects(nullptr) : 0); }

sfx_t* S_RegisterEffect(const char* name)
{
    if (!snd_started || nosound.value) return nullptr;
    sfx_t* sfx = S_FindName(name);
    if (sfx && precache.value) S_LoadEffectData(sfx);
    return sfx;
}

void S_TouchEffect(const char* name)
{
    if (!snd_started) return;
    sfx_t* sfx = S_FindName(name);
    if (sfx) Cache_GetData(&sfx->cache);
}

void S_PrecacheStartHook() {}
void S_PrecacheDoneHook() {}

SoundChannel* S_AllocChannel(int entnum, int entchannel)
{
    int first_to_die = -1;
    int life_left = 0x7fffffff;
    for (int ch_idx = FIRST_DYNAMIC_CHANNEL; ch_idx < FIRST_STATIC_CHANNEL; ++ch_idx) {
        SoundChannel& ch = channels[ch_idx];
        if (entchannel != 0 && ch.entnum == entnum && (ch.entchannel == entchannel || entchannel == -1)) {
            first_to_die = ch_idx;
            break;
        }
        // The player's own sounds are never cut by another entity's.
        if (ch.entnum == client_level.viewentity && entnum != client_level.viewentity && ch.sfx) continue;
        if (ch.end - paintedtime < life_left) {
            life_left = ch.end - paintedtime;
            first_to_die = ch_idx;
        }
    }
    if (first_to_die == -1) return nullptr;
    channels[first_to_die].sfx = nullptr;
    return &channels[first_to_die];
}

namespace {

// An origin a game program or a map gives may lie beyond any distance, or be infinite or not a
// number: what is not above 0 is silent, and what no int holds stops at the largest.
int SideVolume(float volume) { return std::max(0, Math_FloatToInt(volume)); }

}  // namespace

void S_SpatializeChannel(SoundChannel* ch)
{
    if (ch->entnum == client_level.viewentity) {
        ch->leftvol = ch->master_vol;
        ch->rightvol = ch->master_vol;
        return;
    }
    bool blocked = false;
    if (sound_block.value) {
        float endpos[3], normal[3];
        blocked = Chase_WorldTrace(ch->origin, listener_origin, endpos, normal) != 1.0f;
    }
    float source_vec[3];
    for (int i = 0; i < 3; ++i) source_vec[i] = ch->origin[i] - listener_origin[i];
    float dist = Math_NormalizeVector(source_vec) * ch->dist_mult;
    if (blocked) dist *= 2;
    float dot = Math_DotProduct(listener_right, source_vec);
    float rscale, lscale;
    if (shm && shm->channels == 1) {
        rscale = 1.0f;
        lscale = 1.0f;
    } else {
        rscale = 1.0f + dot;
        lscale = 1.0f - dot;
    }
    ch->rightvol = SideVolume(ch->master_vol * (1.0f - dist) * rscale);
    ch->leftvol = SideVolume(ch->master_vol * (1.0f - dist) * lscale);
}

void S_StartSound(int entnum, int entchannel, sfx_t* sfx, const float origin[3], float fvol, float attenuation)
{
    if (!snd_started || !sfx || nosound.value) return;
    float scaled = fvol * 255.0f;
    int vol = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<int>(scaled);

    SoundChannel* target = S_AllocChannel(entnum, entchannel);
    if (!target) return;
    *target = SoundChannel{};
    memcpy(target->origin, origin, sizeof(target->origin));
    target->dist_mult = attenuation / 1000.0f;
    target->master_vol = vol;
    target->entnum = entnum;
    target->entchannel = entchannel;
    S_SpatializeChannel(target);
    if (!target->leftvol && !target->rightvol) return;

    SoundSample* sc = S_LoadEffectData(sfx);
    if (!sc) {
        target->sfx = nullptr;
        return;
    }
    target->sfx = sfx;
    target->pos = 0;
    target->end = paintedtime + sc->length;

    // The same effect started in the same frame begins a little later, so the two do not add
    // up into one loud sound.
    for (int ch_idx = FIRST_DYNAMIC_CHANNEL; ch_idx < FIRST_STATIC_CHANNEL; ++ch_idx) {
        SoundChannel* check = &channels[ch_idx];
        if (check == target) continue;
        if (check->sfx == sfx && !check->pos) {
            int limit = static_cast<int>(0.1 * shm->speed);
            int skip = limit >= 1 ? Platform_Random() % limit : 0;
            // Never past the sample's own end.
            if (skip >= sc->length) skip = sc->length > 0 ? sc->length - 1 : 0;
            target->pos += skip;
            target->end -= skip;
            break;
        }
    }
}

void S_StopEntitySound(int entnum, int entchannel)
{
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; ++i) {
        if (channels[i].entnum == entnum && channels[i].entchannel == entchannel) {
            channels[i].end = 0;
            channels[i].sfx = nullptr;
            return;
        }
    }
}

void S_ClearBuffer()
{
    if (!snd_started || !shm || !shm->buffer) return;
    int clear = shm->samplebits == 8 ? 0x80 : 0;
    SNDDMA_LockRing();
    memset(shm->buffer, clear, static_cast<size_t>(shm->samples) * static_cast<size_t>(shm->samplebits / 8));
    SNDDMA_UnlockRing();
}

void S_SilenceAll(bool clear)
{
    if (!snd_started) return;
    total_channels = FIRST_STATIC_CHANNEL;
    for (SoundChannel& ch : channels) ch = SoundChannel{};
    if (clear) S_ClearBuffer();
}

void S_AddStaticSound(sfx_t* sfx, const float origin[3], float vol, float attenuation)
{
    if (!sfx) return;
    if (total_channels == MAX_CHANNELS) {
        Console_Printf("total_channels == MAX_CHANNELS\n");
        return;
    }
    SoundChannel* ss = &channels[total_channels];
    total_channels++;
    SoundSample* sc = S_LoadEffectData(sfx);
    if (!sc) return;
    if (sc->loopstart == -1) {
        Console_Printf("Sound %s not looped\n", sfx->name);
        return;
    }
    *ss = SoundChannel{};
    ss->sfx = sfx;
    memcpy(ss->origin, origin, sizeof(ss->origin));
    ss->master_vol = static_cast<int>(vol);
    ss->dist_mult = (attenuation / 64.0f) / 1000.0f;
    ss->end = paintedtime + sc->length;
    S_SpatializeChannel(ss);
}

void S_FadeAmbience()
{
    if (!snd_ambient) return;
    Model* world = client_level.worldmodel;
    if (!world || !world->nodes) return;
    ModelLeaf* leaf = Mod_PointInLeaf(listener_origin, world);
    if (!leaf || !ambient_level.value) {
        for (int i = 0; i < SOUND_AMBIENTS; ++i) channels[i].sfx = nullptr;
        return;
    }
    // A step is a whole volume unit. Above ambient_fade frames a second one frame's step would
    // truncate to 0 and the sounds would never rise or fall: the frames' time is saved up until
    // it makes a whole step. The step and the target are products of console variables: either
    // may pass the int range, so the sum is taken in 64 bits and what is kept stops at that range.
    // A negative ambient_fade is no speed at all: its step would move each volume away from its
    // target, below silence (where the 16-bit mixer plays it inverted) or past any loudness,
    // further every frame.
    const double fade_time = Host_FrameTime + ambient_saved_time;
    const int64_t step = std::max(0, Math_FloatToInt(fade_time * ambient_fade.value));
    ambient_saved_time = step == 0 && ambient_fade.value > 0 && fade_time > 0 ? fade_time : 0;
    for (int i = 0; i < SOUND_AMBIENTS; ++i) {
        SoundChannel* chan = &channels[i];
        chan->sfx = ambient_sfx[i];
        float vol = ambient_level.value * leaf->ambient_sound_level[i];
        // An infinite ambient_level times a leaf's 0 is not a number: no target, silence.
        if (!(vol >= 8)) vol = 0;
        if (chan->master_vol < vol) {
            int64_t raised = chan->master_vol + step;
            chan->master_vol = raised > vol ? Math_FloatToInt(vol) : Math_FloatToInt(static_cast<double>(raised));
        } else if (chan->master_vol > vol) {
            int64_t lowered = chan->master_vol - step;
            chan->master_vol = lowered < vol ? Math_FloatToInt(vol) : Math_FloatToInt(static_cast<double>(lowered));
        }
        chan->leftvol = chan->rightvol = chan->master_vol;
    }
}

void S_ReadSoundTime()
{
    int fullsamples = shm->samples / shm->channels;
    int samplepos = SNDDMA_ReadPosition();
    if (samplepos < oldsamplepos) {
        buffers++;
        if (paintedtime > 0x40000000) {
            // Time would soon overflow: start again at one ring, with everything silenced.
            buffers = 0;
            paintedtime = fullsamples;
            S_SilenceAll(true);
        }
    }
    oldsamplepos = samplepos;
    soundtime = buffers * fullsamples + samplepos / shm->channels;
}

void S_MixAhead()
{
    if (!snd_started || !shm) return;
    S_ReadSoundTime();
    if (paintedtime < soundtime) paintedtime = soundtime;
    double ahead = static_cast<double>(snd_mixahead.value) * shm->speed;
    if (ahead > 2147483647.0) ahead = 2147483647.0;
    if (ahead < -2147483648.0) ahead = -2147483648.0;
    int endtime = static_cast<int>(static_cast<unsigned>(soundtime) + static_cast<unsigned>(static_cast<int>(ahead)));
    unsigned samps = static_cast<unsigned>(shm->samples >> (shm->channels - 1));
    if (static_cast<unsigned>(endtime) - static_cast<unsigned>(soundtime) > samps)
        endtime = soundtime + static_cast<int>(samps);
    S_MixChannels(endtime);
    SNDDMA_SubmitBlocks();
}

void S_Frame(const float origin[3], const float forward[3], const float right[3], const float up[3])
{
    if (!snd_started) return;
    memcpy(listener_origin, origin, sizeof(listener_origin));
    memcpy(listener_forward, forward, sizeof(listener_forward));
    memcpy(listener_right, right, sizeof(listener_right));
    memcpy(listener_up, up, sizeof(listener_up));
    S_FadeAmbience();

    SoundChannel* combine = nullptr;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < total_channels; ++i) {
        SoundChannel* ch = &channels[i];
        if (!ch->sfx) continue;
        S_SpatializeChannel(ch);
        if (!ch->leftvol && !ch->rightvol) continue;
        if (i < FIRST_STATIC_CHANNEL) continue;
        // Static channels of one effect are mixed once, with their volumes summed.
        if (combine && combine->sfx == ch->sfx) {
            combine->leftvol += ch->leftvol;
            combine->rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
            continue;
        }
        combine = ch;
        for (int j = FIRST_STATIC_CHANNEL; j < i; ++j) {
            if (channels[j].sfx == ch->sfx) {
                combine = &channels[j];
                break;
            }
        }
        if (combine != ch) {
            combine->leftvol += ch->leftvol;
            combine->rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
        }
    }

    if (snd_show.value) {
        int total = 0;
        for (int i = 0; i < total_channels; ++i)
            if (channels[i].sfx && (channels[i].leftvol || channels[i].rightvol)) ++total;
        Console_Printf("----(%i)----\n", total);
    }
    S_MixAhead();
}

void S_ExtraMix()
{
    Input_AccumulateMouse();
    if (snd_noextraupdate.value) return;
    S_MixAhead();
}

void S_LocalSound(const char* name)
{
    // Quiet while sound is off: the menus call this on every cursor move.
    if (!snd_started || nosound.value) return;
    sfx_t* sfx = S_RegisterEffect(name);
    if (!sfx) {
        Console_Printf("S_LocalSound: can't cache %s\n", name);
        return;
    }
    S_StartSound(client_level.viewentity, -1, sfx, zero_vector, 1.0f, 1.0f);
}

void S_ForgetEffectsForTests()
{
    for (int i = 0; i < num_sfx; ++i)
        if (known_sfx[i].cache.data) Cache_Free(&known_sfx[i].cache);
    known_sfx = nullptr;
    num_sfx = 0;
    level_serial = 0;
    for (sfx_t*& a : ambient_sfx) a = nullptr;
    for (SoundChannel& ch : channels) ch = SoundChannel{};
    total_channels = 0;
    paintedtime = soundtime = 0;
    buffers = oldsamplepos = 0;
    play_hash = play2_hash = 345;
    playvol_hash = 543;
    snd_initialized = false;
    snd_ambient = true;
}
