// CD audio over the platform's CD requests. No notification of a track's end reaches here, so a
// track plays once to its end and stays "playing" (also one started looping).
#include "sound/cdaudio.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "platform/cdrom.h"
#include "sound/sound.h"

namespace {

// Keeps the state of one CD drive in file-level flags and turns play, pause, resume, stop and door
// requests into calls on the chosen device. CDAudio_Init picks and opens that device, so it has to
// come first; the console command and CDAudio_Frame then go through the same transport functions,
// which return early unless the flags allow the request. A failed device call leaves the playing
// and paused flags as they were. Disc information is read lazily: once cd_valid is cleared, the
// next play or disc command reads it again.
constexpr int REMAP_SIZE = 100;

// Only a wish until CDAudio_Init copies it into cd; changing it does not affect a device already
// in use.
const PlatformCdDevice* chosen_device = nullptr;
const PlatformCdDevice* cd = nullptr;
int cd_id = 0;
bool initialized = false;
bool enabled = false;
// max_tracks describes the disc only while this is true; a failed read leaves the old count
// behind.
bool cd_valid = false;
bool playing = false;
// Set by a pause and left set by a resume, so a track is paused only when this is true and playing
// is false.
bool was_playing = false;
bool play_looping = false;
// The number on the disc, after the remap table was applied, not the one the caller asked for.
uint8_t play_track = 0;
int max_tracks = 0;
uint8_t remap[REMAP_SIZE];
// The bgmvolume value last acted on. It starts at 0, so with bgmvolume at 1 the first active frame
// counts as switching the music on.
float cd_volume = 0.0f;

void IdentityRemap()
{
    for (int n = 0; n < REMAP_SIZE; ++n) remap[n] = static_cast<uint8_t>(n);
}

// Without a registered variable there is nothing to set by name, so the value is written straight
// into the record.
void SetMusicSwitch(float value)
{
    if (Cvar_Lookup(bgmvolume.name))
        Cvar_SetFloat(bgmvolume.name, value);
    else
        bgmvolume.value = value;
}

void CD_f()
{
    if (Cmd_ArgumentCount() < 2) return;
    const char* command = Cmd_Argument(1);

    if (!COM_CompareNoCase(command, "on")) {
        enabled = true;
        return;
    }
    if (!COM_CompareNoCase(command, "off")) {
        // The stop must come before enabled is cleared, because CDAudio_StopTrack does nothing
        // while disabled.
        if (playing) CDAudio_StopTrack();
        enabled = false;
        return;
    }
    if (!COM_CompareNoCase(command, "reset")) {
        // Enabled first, for the same reason: otherwise the stop below would be ignored after "cd
        // off".
        enabled = true;
        if (playing) CDAudio_StopTrack();
        IdentityRemap();
        CDAudio_ReadDiscInfo();
        return;
    }
    if (!COM_CompareNoCase(command, "remap")) {
        // The arguments after "remap" fill the table from entry 1: "cd remap 5 6" gives a count of
        // 2 and sets remap[1] = 5 and remap[2] = 6. Entry 0 is never written here.
        int count = Cmd_ArgumentCount() - 2;
        if (count <= 0) {
            for (int n = 1; n < REMAP_SIZE; ++n)
                if (remap[n] != n) Console_Printf("  %u -> %u\n", n, remap[n]);
            return;
        }
        // The table has entries 1 to 99; numbers beyond are not kept.
        for (int n = 1; n <= count && n < REMAP_SIZE; ++n)
            remap[n] = static_cast<uint8_t>(COM_ParseInt(Cmd_Argument(n + 1)));
        return;
    }
    if (!COM_CompareNoCase(command, "close")) {
        CDAudio_ShutDoor();
        return;
    }

    // The commands above work without a disc; those below need one, so a disc inserted since the
    // last read is looked for first.
    if (!cd_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd_valid) {
            Console_Printf("No CD in player.\n");
            return;
        }
    }

    if (!COM_CompareNoCase(command, "play")) {
        CDAudio_PlayTrack(static_cast<uint8_t>(COM_ParseInt(Cmd_Argument(2))), false);
    } else if (!COM_CompareNoCase(command, "loop")) {
        CDAudio_PlayTrack(static_cast<uint8_t>(COM_ParseInt(Cmd_Argument(2))), true);
    } else if (!COM_CompareNoCase(command, "stop")) {
        CDAudio_StopTrack();
    } else if (!COM_CompareNoCase(command, "pause")) {
        CDAudio_PauseTrack();
    } else if (!COM_CompareNoCase(command, "resume")) {
        CDAudio_ResumeTrack();
    } else if (!COM_CompareNoCase(command, "eject")) {
        if (playing) CDAudio_StopTrack();
        // An open door ends the play whatever the stop answered, and a pause with it: a track
        // left marked as playing would not be started again once the disc is back (the same
        // track is taken as playing on), and one left paused would be resumed on the disc put
        // back, from wherever that one stands.
        if (CDAudio_OpenDoor()) playing = was_playing = false;
        // Forces a new read before the next play, since another disc may be put in.
        cd_valid = false;
    } else if (!COM_CompareNoCase(command, "info")) {
        Console_Printf("%u tracks\n", static_cast<unsigned>(max_tracks));
        if (playing)
            Console_Printf("Currently %s track %u\n", play_looping ? "looping" : "playing", play_track);
        else if (was_playing)
            Console_Printf("Paused %s track %u\n", play_looping ? "looping" : "playing", play_track);
        Console_Printf("Volume is %f\n", cd_volume);
    }
}

}  // namespace

void CDAudio_UseDevice(const PlatformCdDevice* device) { chosen_device = device; }

// Uses cd without testing it, so CDAudio_Init must have chosen a device. Returns 0 on success and
// -1 otherwise.
int CDAudio_ReadDiscInfo()
{
    // Cleared up front so that each early return below leaves the disc marked unusable.
    cd_valid = false;
    bool ready = false;
    if (int error = cd->ready(cd_id, &ready)) {
        (void)error;
        Console_DevPrintf("CDAudio: drive ready test - get status failed\n");
        return -1;
    }
    if (!ready) {
        Console_DevPrintf("CDAudio: drive not ready\n");
        return -1;
    }
    int count = 0;
    if (cd->track_count(cd_id, &count)) {
        Console_DevPrintf("CDAudio: get tracks - status failed\n");
        return -1;
    }
    if (count < 1) {
        Console_DevPrintf("CDAudio: no music tracks\n");
        return -1;
    }
    cd_valid = true;
    max_tracks = count;
    return 0;
}

void CDAudio_PlayTrack(uint8_t track, bool looping)
{
    if (!initialized || !enabled) return;
    if (!cd_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd_valid) return;
    }
    // A byte names up to 255 tracks; the table has 100 entries.
    if (track >= REMAP_SIZE) {
        Console_DevPrintf("CDAudio: Bad track number %u.\n", track);
        return;
    }
    // From here on the number is the disc's own. The range is checked after the mapping because a
    // table entry can hold any byte; with the identity table, track 0 stays 0 and is refused.
    track = remap[track];
    if (track < 1 || track > max_tracks) {
        Console_DevPrintf("CDAudio: Bad track number %u.\n", track);
        return;
    }
    bool audio = false;
    if (int error = cd->track_is_audio(cd_id, track, &audio)) {
        Console_DevPrintf("MCI_STATUS failed (%i)\n", error);
        return;
    }
    if (!audio) {
        Console_Printf("CDAudio: track %i is not audio\n", track);
        return;
    }
    uint32_t length = 0;
    if (int error = cd->track_length(cd_id, track, &length)) {
        Console_DevPrintf("MCI_STATUS failed (%i)\n", error);
        return;
    }
    // Reached only after the new track passed its checks, so a bad request does not interrupt the
    // current one. Asking for the track already playing neither restarts it nor changes
    // play_looping.
    if (playing) {
        if (play_track == track) return;
        CDAudio_StopTrack();
    }
    // The end position has the track in its lowest byte and the length in the bytes above: track 3
    // with a length of 0x1E04 gives 0x1E0403.
    if (int error = cd->play(cd_id, Platform_MakeTmsf(track, 0, 0, 0), (length << 8) | track)) {
        Console_DevPrintf("CDAudio: MCI_PLAY failed (%i)\n", error);
        return;
    }
    play_looping = looping;
    play_track = track;
    playing = true;
    // With the music switched off the track is started and paused at once, which sets was_playing
    // so that CDAudio_Frame can resume it later. playing must already be true, or the pause would
    // be ignored.
    if (cd_volume == 0.0f) CDAudio_PauseTrack();
}

void CDAudio_StopTrack()
{
    if (!initialized || !enabled || !playing) return;
    if (int error = cd->stop(cd_id)) {
        Console_DevPrintf("MCI_STOP failed (%i)", error);
        return;
    }
    was_playing = false;
    playing = false;
}

void CDAudio_PauseTrack()
{
    if (!initialized || !enabled || !playing) return;
    if (int error = cd->pause(cd_id)) {
        Console_DevPrintf("MCI_PAUSE failed (%i)", error);
        return;
    }
    was_playing = playing;
    playing = false;
}

void CDAudio_ResumeTrack()
{
    if (!initialized || !enabled || !cd_valid || !was_playing) return;
    // The end is given as the start of the following track, so the resumed play stops where the
    // paused track ends.
    if (int error = cd->resume(cd_id, Platform_MakeTmsf(play_track + 1, 0, 0, 0))) {
        Console_DevPrintf("CDAudio: MCI_PLAY failed (%i)\n", error);
        return;
    }
    playing = true;
}

bool CDAudio_OpenDoor()
{
    // Only initialized is tested, so the door also works after "cd off".
    if (!initialized) return false;
    if (int error = cd->door(cd_id, true)) {
        Console_DevPrintf("MCI_SET_DOOR_OPEN failed (%i)\n", error);
        return false;
    }
    return true;
}

void CDAudio_ShutDoor()
{
    if (!initialized) return;
    if (int error = cd->door(cd_id, false)) Console_DevPrintf("MCI_SET_DOOR_CLOSED failed (%i)\n", error);
}

// Each change of bgmvolume flips between 0 and 1. Going from 1 to 0.5 finds cd_volume at 1, so the
// variable is forced to 0 and the track paused; setting 0.5 again then forces 1 and resumes.
void CDAudio_Frame()
{
    if (!initialized || !enabled) return;
    if (bgmvolume.value != cd_volume) {
        // Any change switches the music: the value is not a loudness.
        if (cd_volume != 0.0f) {
            SetMusicSwitch(0.0f);
            // Read back after the switch was set, so cd_volume matches the forced value and the
            // next frame sees no change.
            cd_volume = bgmvolume.value;
            CDAudio_PauseTrack();
        } else {
            SetMusicSwitch(1.0f);
            cd_volume = bgmvolume.value;
            CDAudio_ResumeTrack();
        }
    }
}

int CDAudio_Init()
{
    if (System_Dedicated || COM_FindParameter("-nocdaudio")) return -1;
    cd = chosen_device ? chosen_device : Platform_CdDeviceFromEnvironment();
    if (int error = cd->open(&cd_id)) {
        Console_Printf("CDAudio_Init: MCI_OPEN failed (%i)\n", error);
        return -1;
    }
    if (int error = cd->set_time_format_tmsf(cd_id)) {
        Console_Printf("MCI_SET_TIME_FORMAT failed (%i)\n", error);
        // initialized is still false, so CDAudio_Shutdown would not close the device; it has to be
        // done here.
        cd->close(cd_id);
        return -1;
    }
    IdentityRemap();
    initialized = true;
    enabled = true;
    // A missing disc is not a failure: the command is still registered and a later play reads the
    // disc again.
    if (CDAudio_ReadDiscInfo()) {
        Console_Printf("CDAudio_Init: No CD in player.\n");
        cd_valid = false;
    }
    Cmd_AddCommand("cd", CD_f);
    Console_Printf("CD Audio Initialized\n");
    return 0;
}

void CDAudio_Shutdown()
{
    if (!initialized) return;
    // Must run while initialized is still true and the device open.
    CDAudio_StopTrack();
    if (cd->close(cd_id)) Console_DevPrintf("CDAudio_Shutdown: MCI_CLOSE failed\n");
    initialized = false;
}

// Leaves chosen_device alone, so a test's drive is used again by the next CDAudio_Init. The device
// is not closed here.
void CDAudio_ResetForTests()
{
    cd = nullptr;
    initialized = enabled = cd_valid = playing = was_playing = play_looping = false;
    play_track = 0;
    max_tracks = 0;
    cd_volume = 0.0f;
    IdentityRemap();
}
