/*
 * Gathers facts about the processor from the cpuid instruction and measures its time-stamp counter
 * against the monotonic clock, unless a replacement source has been set. Nothing is cached, so
 * each call that measures spins for about 20 milliseconds.
 */
#include "platform/cpuinfo.h"

#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

uint64_t Nanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

PlatformCpuFacts ProcessorFacts()
{
    PlatformCpuFacts facts = {};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return facts;
    facts.identified = true;
    // The twelve characters come in the register order b, d, c, which is why d is copied before c.
    memcpy(facts.vendor, &b, 4);
    memcpy(facts.vendor + 4, &d, 4);
    memcpy(facts.vendor + 8, &c, 4);
    facts.vendor[12] = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        facts.family = static_cast<int>((a >> 8) & 15);
        facts.mmx = (d >> 23) & 1;
        facts.timestamp = (d >> 4) & 1;
    }
    // The extended range has its own upper limit, which must be asked for before leaf 0x80000001
    // is read.
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
        facts.amd3dnow = (d >> 31) & 1;
        facts.amd3dnow_extensions = (d >> 30) & 1;
        facts.mmx_extensions = (d >> 22) & 1;
    }
    if (facts.timestamp) {
        // A busy loop of a fixed count is gone once an optimiser sees it: time a fixed
        // stretch of the clock instead.
        const uint64_t start = Nanoseconds();
        const uint64_t tsc_start = __rdtsc();
        uint64_t now = start;
        while (now - start < 20000000u) now = Nanoseconds();
        // The rate is timestamp_ticks * counter_frequency / counter_ticks: 60,000,000 ticks over
        // 20,000,000 ns mean 3 GHz.
        facts.timestamp_ticks = __rdtsc() - tsc_start;
        facts.counter_ticks = now - start;
        facts.counter_frequency = 1000000000u;
    }
#endif
    return facts;
}

PlatformCpuFactsSource source = nullptr;

}  // namespace

PlatformCpuFacts Platform_CpuFacts() { return source ? source() : ProcessorFacts(); }

void Platform_SetCpuFactsSource(PlatformCpuFactsSource new_source) { source = new_source; }
