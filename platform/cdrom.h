#pragma once
// The CD drive, as requests of the kind the CD music needs: open (an identifier or an error
// code), the time format, ready, the track count, whether a track is audio and its length, play
// from a position to another, stop, pause, play on from the current position, the door, close.
// Positions are TMSF (track, minutes, seconds, frames: one byte each, track lowest); lengths MSF
// (minutes lowest). Every request returns 0 or an error code.
//
// Two back ends: "none", whose open fails (no machine here has a drive), and a simulated drive
// for tests, chosen by the environment variable MARVOLEN_SIMULATED_CD. Its value lists the
// disc's tracks separated by commas, "a<seconds>" for audio and "d<seconds>" for data, and may
// add "nodisc" (the drive is empty) and "fail:<request>" (that request fails with error 2; the
// requests are named as in the log). Its position moves with the clock while it plays. Every
// request is logged, one line each, readable in-process and, when MARVOLEN_SIMULATED_CD_LOG
// names a file, appended there.
#include <cstdint>
#include <string>
#include <vector>

struct PlatformCdDevice {
    const char* name;
    int (*open)(int* id);
    int (*set_time_format_tmsf)(int id);
    int (*ready)(int id, bool* ready);
    int (*track_count)(int id, int* count);
    int (*track_is_audio)(int id, int track, bool* audio);
    int (*track_length)(int id, int track, uint32_t* msf);
    int (*play)(int id, uint32_t from_tmsf, uint32_t to_tmsf);
    int (*stop)(int id);
    int (*pause)(int id);
    int (*resume)(int id, uint32_t to_tmsf);  // from where it stands
    int (*door)(int id, bool open);
    int (*close)(int id);
};

constexpr int PLATFORM_CD_NO_DRIVE = 1;
constexpr int PLATFORM_CD_REQUEST_FAILED = 2;

constexpr uint32_t Platform_MakeTmsf(int track, int minutes, int seconds, int frames)
{
    return uint32_t(track & 0xff) | (uint32_t(minutes & 0xff) << 8) | (uint32_t(seconds & 0xff) << 16) |
           (uint32_t(frames & 0xff) << 24);
}

// The simulated drive when MARVOLEN_SIMULATED_CD is set, else the empty one.
const PlatformCdDevice* Platform_CdDeviceFromEnvironment();
const PlatformCdDevice* Platform_NoCdDevice();
const PlatformCdDevice* Platform_SimulatedCdDevice();

// In-process control of the simulated drive (tests): the disc in the form of the variable's
// value (read again at every open), the log, and failing requests.
void Platform_SimulatedCdConfigure(const std::string& disc);
const std::vector<std::string>& Platform_SimulatedCdLog();
void Platform_SimulatedCdClearLog();
