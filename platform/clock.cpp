/*
 * Provides a nanosecond counter and sleeps to go with it, switchable between the system's
 * monotonic clock and a fake one. While the fake is on, both sleeps return at once and add their
 * length to it, so timed code runs through without waiting. The switch and the fake time are plain
 * globals without locking.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

static bool fake_active = false;
static uint64_t fake_now = 0;

bool Platform_MonotonicClockAvailable()
{
    timespec resolution;
    return clock_getres(CLOCK_MONOTONIC, &resolution) == 0;
}

uint64_t Platform_ReadCounter()
{
    if (fake_active) return fake_now;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * PLATFORM_COUNTER_FREQUENCY + static_cast<uint64_t>(now.tv_nsec);
}

void Platform_UseFakeClock(uint64_t start)
{
    fake_active = true;
    fake_now = start;
}

void Platform_AdvanceFakeClock(uint64_t nanoseconds) { fake_now += nanoseconds; }

void Platform_UseRealClock() { fake_active = false; }

bool Platform_FakeClockActive() { return fake_active; }

void Platform_SleepNanoseconds(uint64_t nanoseconds)
{
    if (nanoseconds == 0) return;
    if (fake_active) {
        fake_now += nanoseconds;
        return;
    }
    timespec wait{static_cast<time_t>(nanoseconds / 1000000000u), static_cast<long>(nanoseconds % 1000000000u)};
    // nanosleep writes the time left back into wait, so after a signal only the remainder is
    // slept.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void Platform_SleepMilliseconds(int milliseconds)
{
    if (milliseconds <= 0) return;
    if (fake_active) {
        fake_now += static_cast<uint64_t>(milliseconds) * 1000000u;
        return;
    }
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
