#pragma once
// The monotonic clock as a 1 GHz counter, with a fake source for tests.
#include <cstdint>

constexpr uint64_t PLATFORM_COUNTER_FREQUENCY = 1000000000ull;  // ticks per second

// True when the system has the monotonic clock the counter reads.
bool Platform_MonotonicClockAvailable();

// Nanoseconds from an arbitrary start; never goes back.
uint64_t Platform_ReadCounter();

// Tests replace the clock: while the fake is on, the counter reads `start` and moves only
// through Platform_AdvanceFakeClock and Platform_SleepMilliseconds (which then sleeps no
// wall-clock time).
void Platform_UseFakeClock(uint64_t start);
void Platform_AdvanceFakeClock(uint64_t nanoseconds);
void Platform_UseRealClock();
bool Platform_FakeClockActive();

void Platform_SleepMilliseconds(int milliseconds);
// The same to the nanosecond, for waits that end at a frame's start.
void Platform_SleepNanoseconds(uint64_t nanoseconds);
