#include "platform/clock.h"
// not built yet
uint64_t Platform_ReadCounter() { return 0; }
void Platform_UseFakeClock(uint64_t) {}
void Platform_AdvanceFakeClock(uint64_t) {}
void Platform_UseRealClock() {}
bool Platform_FakeClockActive() { return false; }
void Platform_SleepMilliseconds(int) {}
