#pragma once
// What the start-up report says of the processor. Everything is zero off x86 or where the
// identification instruction is missing.
#include <cstdint>

struct PlatformCpuFacts {
    bool identified;      // the identification instruction exists
    int family;           // 4 bits
    char vendor[13];      // 12 characters and a terminator
    bool mmx, mmx_extensions, amd3dnow, amd3dnow_extensions;
    bool timestamp;       // the time-stamp counter exists
    // Measured over a fixed stretch of wall-clock time: time-stamp ticks, and nanoseconds of the
    // monotonic clock (a 1 GHz counter) over the same stretch. Zero when not measured.
    uint64_t timestamp_ticks;
    uint64_t counter_ticks;
    uint64_t counter_frequency;
};

PlatformCpuFacts Platform_CpuFacts();
// Tests replace the source of the facts (null: the processor's own).
using PlatformCpuFactsSource = PlatformCpuFacts (*)();
void Platform_SetCpuFactsSource(PlatformCpuFactsSource source);
