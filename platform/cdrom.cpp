/*
 * Answers CD requests through one of two tables: one reports that there is no drive, the other
 * simulates a disc whose position is derived from the clock. Opening the simulated drive parses
 * the disc's description into a track list and a set of requests that must fail, so it has to come
 * before the others. Each simulated request is logged first and may then be refused. Play and
 * resume store a range in frames and a counter reading, and the current position is computed from
 * these when asked for. All this state is shared by the whole process, so there is a single
 * simulated drive.
 */
#include "platform/cdrom.h"

#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// ---------------------------------------------------------------------------------------------
// No drive.

int NoOpen(int*) { return PLATFORM_CD_NO_DRIVE; }
int NoRequest(int) { return PLATFORM_CD_NO_DRIVE; }
int NoBool(int, bool*) { return PLATFORM_CD_NO_DRIVE; }
int NoCount(int, int*) { return PLATFORM_CD_NO_DRIVE; }
int NoAudio(int, int, bool*) { return PLATFORM_CD_NO_DRIVE; }
int NoLength(int, int, uint32_t*) { return PLATFORM_CD_NO_DRIVE; }
int NoPlay(int, uint32_t, uint32_t) { return PLATFORM_CD_NO_DRIVE; }
int NoResume(int, uint32_t) { return PLATFORM_CD_NO_DRIVE; }
int NoDoor(int, bool) { return PLATFORM_CD_NO_DRIVE; }

// The entries go by position. Time format, stop, pause and close have the same signature, so the
// compiler would not notice if two of them were swapped in a table.
const PlatformCdDevice no_drive = {"none", NoOpen, NoRequest, NoBool, NoCount, NoAudio, NoLength,
                                   NoPlay, NoRequest, NoRequest, NoResume, NoDoor, NoRequest};

// ---------------------------------------------------------------------------------------------
// The simulated drive.

constexpr int FRAMES_PER_SECOND = 75;

struct Track {
    bool audio;
    int seconds;
};

std::string configured;  // empty: read the environment
// Once true, open uses the configured text whatever it holds and no longer looks at the
// environment.
bool configured_here = false;
std::vector<Track> tracks;
bool has_disc = true;
bool door_open = false;
std::set<std::string> failing;
std::vector<std::string> request_log;
bool is_open = false;
bool playing = false;
int64_t play_from = 0;  // absolute frames
int64_t play_to = 0;
// Where the drive stands while it is not playing, in absolute frames like the play range.
int64_t paused_at = 0;
uint64_t play_started = 0;

// Tracks are numbered by their order in the list, and items of no known form are skipped. For
// example "a120,d60,fail:play" gives audio track 1 of 120 seconds, data track 2 of 60 seconds, and
// a play request that fails.
void ReadDisc()
{
    std::string disc = configured_here ? configured : (getenv("MARVOLEN_SIMULATED_CD") ? getenv("MARVOLEN_SIMULATED_CD") : "");
    tracks.clear();
    failing.clear();
    has_disc = true;
    size_t at = 0;
    while (at <= disc.size()) {
        size_t comma = disc.find(',', at);
        std::string item = disc.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // After the last item this steps beyond the size, which ends a loop that would otherwise
        // accept an index equal to it.
        at = comma == std::string::npos ? disc.size() + 1 : comma + 1;
        if (item == "nodisc")
            has_disc = false;
        else if (item.rfind("fail:", 0) == 0)
            failing.insert(item.substr(5));
        else if (item.size() > 1 && (item[0] == 'a' || item[0] == 'd'))
            tracks.push_back({item[0] == 'a', atoi(item.c_str() + 1)});
    }
}

// Logs the request; its error code when it was told to fail.
int Request(const std::string& name, const std::string& text)
{
    // Logged before the outcome is decided, so refused requests show up as well.
    request_log.push_back(text);
    if (const char* path = getenv("MARVOLEN_SIMULATED_CD_LOG")) {
        if (FILE* f = fopen(path, "a")) {
            fprintf(f, "%s\n", text.c_str());
            fclose(f);
        }
    }
    return failing.count(name) ? PLATFORM_CD_REQUEST_FAILED : 0;
}

// Adds up the tracks before this one. With tracks of 120 and 60 seconds, track 2 starts at frame
// 9,000; any number above 2 gives 13,500, the end of the disc.
int64_t TrackStart(int track)
{
    int64_t frames = 0;
    for (int i = 1; i < track && i <= static_cast<int>(tracks.size()); ++i)
        frames += static_cast<int64_t>(tracks[static_cast<size_t>(i - 1)].seconds) * FRAMES_PER_SECOND;
    return frames;
}

// With those two tracks, 2:00:30:10 becomes 9,000 + 30 * 75 + 10 = 11,260. The time is not checked
// against the track's length, so a longer one runs on into the next track.
int64_t Absolute(uint32_t tmsf)
{
    int track = tmsf & 0xff;
    int minutes = (tmsf >> 8) & 0xff, seconds = (tmsf >> 16) & 0xff, frames = (tmsf >> 24) & 0xff;
    return TrackStart(track) + (minutes * 60 + seconds) * FRAMES_PER_SECOND + frames;
}

std::string Tmsf(uint32_t tmsf)
{
    char text[32];
    snprintf(text, sizeof(text), "%u:%02u:%02u:%02u", tmsf & 0xff, (tmsf >> 8) & 0xff, (tmsf >> 16) & 0xff,
             (tmsf >> 24) & 0xff);
    return text;
}

// The reverse of Absolute: 11,260 falls in track 2, 2,260 frames in, which is 0 minutes, 30
// seconds and 10 frames. A position on a border belongs to the later track, and the last track
// takes whatever lies beyond it.
uint32_t ToTmsf(int64_t absolute)
{
    int track = 1;
    while (track < static_cast<int>(tracks.size()) && TrackStart(track + 1) <= absolute) ++track;
    int64_t in = absolute - TrackStart(track);
    return Platform_MakeTmsf(track, static_cast<int>(in / (60 * FRAMES_PER_SECOND)),
                             static_cast<int>(in / FRAMES_PER_SECOND % 60), static_cast<int>(in % FRAMES_PER_SECOND));
}

int64_t Now()
{
    if (!playing) return paused_at;
    uint64_t elapsed = Platform_ReadCounter() - play_started;
    // Two seconds of clock time move the position by 150 frames.
    int64_t at = play_from + static_cast<int64_t>(elapsed * FRAMES_PER_SECOND / PLATFORM_COUNTER_FREQUENCY);
    // At the end of the range the position stands still, although the playing flag stays set.
    return at < play_to ? at : play_to;
}

bool Valid(int track) { return track >= 1 && track <= static_cast<int>(tracks.size()); }

int SimOpen(int* id)
{
    // The disc is read before the request is made, so that a "fail:open" in it already applies to
    // this open.
    ReadDisc();
    int error = Request("open", "open");
    if (error) return error;
    is_open = true;
    playing = false;
    door_open = false;
    *id = 1;
    return 0;
}

int SimTimeFormat(int) { return Request("time", "time format tmsf"); }

int SimReady(int, bool* ready)
{
    int error = Request("ready", "status ready");
    if (!error) *ready = has_disc && !door_open;
    return error;
}

int SimTracks(int, int* count)
{
    int error = Request("tracks", "status tracks");
    // An empty drive or an open door is no error here: the request succeeds with a count of 0.
    if (!error) *count = has_disc && !door_open ? static_cast<int>(tracks.size()) : 0;
    return error;
}

int SimType(int, int track, bool* audio)
{
    int error = Request("type", "status type " + std::to_string(track));
    if (error) return error;
    if (!Valid(track)) return PLATFORM_CD_REQUEST_FAILED;
    *audio = tracks[static_cast<size_t>(track - 1)].audio;
    return 0;
}

int SimLength(int, int track, uint32_t* msf)
{
    int error = Request("length", "status length " + std::to_string(track));
    if (error) return error;
    if (!Valid(track)) return PLATFORM_CD_REQUEST_FAILED;
    // 125 seconds become 2 minutes in the low byte and 5 seconds in the next. The frames byte
    // stays 0, since tracks last whole seconds.
    int seconds = tracks[static_cast<size_t>(track - 1)].seconds;
    *msf = uint32_t(seconds / 60) | (uint32_t(seconds % 60) << 8);
    return 0;
}

int SimPlay(int, uint32_t from, uint32_t to)
{
    int error = Request("play", "play " + Tmsf(from) + " to " + Tmsf(to));
    if (error) return error;
    play_from = Absolute(from);
    play_to = Absolute(to);
    play_started = Platform_ReadCounter();
    playing = true;
    return 0;
}

int SimStop(int)
{
    int error = Request("stop", "stop");
    if (error) return error;
    // Must be read before the flag is cleared: with playing false, Now would only return the old
    // paused_at.
    paused_at = Now();
    playing = false;
    return 0;
}

int SimPause(int)
{
    int error = Request("pause", "pause");
    if (error) return error;
    paused_at = Now();
    playing = false;
    return 0;
}

int SimResume(int, uint32_t to)
{
    // Taken first because the log line needs it and it becomes the new start. After a stop or
    // pause it is the saved position; during play it is the running one, so only the end changes.
    int64_t from = Now();
    int error = Request("resume", "resume " + Tmsf(ToTmsf(from)) + " to " + Tmsf(to));
    if (error) return error;
    play_from = from;
    play_to = Absolute(to);
    play_started = Platform_ReadCounter();
    playing = true;
    return 0;
}

int SimDoor(int, bool open)
{
    int error = Request("door", open ? "door open" : "door closed");
    if (error) return error;
    if (open) playing = false;
    // Until the door is closed or the drive opened again, ready answers false and the track count
    // is 0.
    door_open = open;
    return 0;
}

int SimClose(int)
{
    int error = Request("close", "close");
    if (error) return error;
    is_open = false;
    playing = false;
    return 0;
}

const PlatformCdDevice simulated = {"simulated", SimOpen, SimTimeFormat, SimReady, SimTracks, SimType,  SimLength,
                                    SimPlay,     SimStop, SimPause,      SimResume, SimDoor,   SimClose};

}  // namespace

const PlatformCdDevice* Platform_NoCdDevice() { return &no_drive; }
const PlatformCdDevice* Platform_SimulatedCdDevice() { return &simulated; }

const PlatformCdDevice* Platform_CdDeviceFromEnvironment()
{
    // Only the variable's presence counts here; its contents are not looked at until open.
    return getenv("MARVOLEN_SIMULATED_CD") ? &simulated : &no_drive;
}

void Platform_SimulatedCdConfigure(const std::string& disc)
{
    configured = disc;
    configured_here = true;
}

// Refers to the live log: later requests lengthen it and clearing empties it, so copy it to keep a
// snapshot.
const std::vector<std::string>& Platform_SimulatedCdLog() { return request_log; }
void Platform_SimulatedCdClearLog() { request_log.clear(); }
