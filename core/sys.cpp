#include "core/sys.h"

#include "core/common.h"
#include "core/conhook.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/memstatus.h"
#include "platform/process.h"
#include "platform/sdl.h"
#include "platform/terminal.h"
#include "platform/wait.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool System_Dedicated = false;
bool System_SkipSwap = false;

static SystemErrorHandler system_error_handler = nullptr;
static SystemHooks system_hooks{};
static void* heap_block = nullptr;

void System_SetErrorHandler(SystemErrorHandler handler) { system_error_handler = handler; }

void System_SetHooks(const SystemHooks& hooks) { system_hooks = hooks; }

static void ShutDownAbove()
{
    if (system_hooks.shutdown) system_hooks.shutdown();
}

void* System_AllocateHeap(size_t size)
{
    heap_block = Platform_AllocateAligned(size, 16);
    return heap_block;
}

// ---------------------------------------------------------------------------------------------
// Dedicated console output and line input

static void WriteDedicated(const char* text) { Platform_TerminalWrite(text); }

void System_PrintDedicated(const char* format, ...)
{
    if (!System_Dedicated) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    WriteDedicated(text);
}

static char dedicated_line[SYSTEM_DEDICATED_LINE_SIZE];
static int dedicated_length = 0;

// Where an escape sequence from a terminal's keys stands: arrows and function keys send ESC,
// then '[' (CSI) with parameter and final bytes, or 'O' (SS3) with one final byte.
enum class EscapeState { None, Escape, Csi, Ss3 };
static EscapeState escape_state = EscapeState::None;

// True when the byte belongs to an escape sequence (and is consumed with it).
static bool ConsumeEscapeByte(int byte)
{
    // An ESC always begins a sequence, also inside one: Escape and then an arrow, or Alt with an
    // arrow, send two ESCs, and the second one's key must not type its letters.
    if (byte == 27) {
        escape_state = EscapeState::Escape;
        return true;
    }
    switch (escape_state) {
    case EscapeState::None: return false;
    case EscapeState::Escape:
        // A control byte after a lone ESC is a key of its own (Enter after Escape).
        if (byte < 32) {
            escape_state = EscapeState::None;
            return false;
        }
        escape_state = byte == '[' ? EscapeState::Csi : byte == 'O' ? EscapeState::Ss3 : EscapeState::None;
        return true;
    case EscapeState::Csi:
        if (byte < 32) {
            escape_state = EscapeState::None;
            return false;
        }
        // Parameter (0x30-0x3f) and intermediate (0x20-0x2f) bytes go on; a final byte ends it.
        if (byte >= 0x40) escape_state = EscapeState::None;
        return true;
    case EscapeState::Ss3:
        escape_state = EscapeState::None;
        return byte >= 32;
    }
    return false;
}
static bool return_on_enter = false;

void System_SetReturnOnEnter(bool on) { return_on_enter = on; }

void System_ResetDedicatedLine()
{
    dedicated_length = 0;
    escape_state = EscapeState::None;
    return_on_enter = false;
}

char* System_FeedDedicatedByte(int byte, void (*echo)(const char* text))
{
    auto say = [echo](const char* text) {
        if (echo) echo(text);
    };
    if (ConsumeEscapeByte(byte)) return nullptr;
    // A terminal gives CR for Enter, a pipe LF; DEL is the usual backspace key.
    if (byte == '\r' || byte == '\n') {
        say("\r\n");
        if (dedicated_length) {
            dedicated_line[dedicated_length] = 0;
            dedicated_length = 0;
            return dedicated_line;
        }
        if (return_on_enter) {
            dedicated_line[0] = '\r';
            dedicated_line[1] = 0;
            dedicated_length = 0;
            return dedicated_line;
        }
        return nullptr;
    }
    if (byte == '\b' || byte == 127) {
        say("\b \b");
        if (dedicated_length) --dedicated_length;
        return nullptr;
    }
    if (byte >= 32 && byte < 127) {
        char echoed[2] = {static_cast<char>(byte), 0};
        say(echoed);
        dedicated_line[dedicated_length] = static_cast<char>(byte);
        // The 256th character wraps the position to the start; the terminator written at
        // Enter then always lies inside the buffer.
        dedicated_length = (dedicated_length + 1) % SYSTEM_DEDICATED_LINE_SIZE;
    }
    return nullptr;
}

char* System_ReadDedicatedLine()
{
    if (!System_Dedicated) return nullptr;
    bool from_hook = false;
    int byte;
    while ((byte = Platform_TerminalReadByte(&from_hook)) >= 0) {
        // Typed bytes on a terminal are echoed (raw mode does not); text from a pipe is not
        // someone typing, so it is not repeated on the output.
        bool echo = from_hook || Platform_TerminalIsTty();
        if (char* line = System_FeedDedicatedByte(byte, echo ? WriteDedicated : nullptr)) return line;
    }
    // The end of input counts as Enter: a last line without a newline still runs.
    if (dedicated_length && Platform_TerminalInputEnded() && !Platform_TerminalIsTty())
        return System_FeedDedicatedByte('\n', nullptr);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Fatal path and normal exit

static bool error_box_shown = false;
static bool fatal_shutdown_run = false;
static bool fatal_hook_stopped = false;

void System_ResetFatalFlags()
{
    error_box_shown = false;
    fatal_shutdown_run = false;
    fatal_hook_stopped = false;
}

[[noreturn]] static void EndProcess(int status)
{
    Platform_TerminalRestore();
    // The process ends without the library's exit, so nothing flushes for it: files still open
    // (a game program's, written through the handle table) would lose what they buffered.
    fflush(nullptr);
    Platform_ExitImmediately(status);
}

static void WaitForEnter()
{
    // Only someone at a terminal can press Enter; a pipe or /dev/null ends the wait at once,
    // and so does the end of input.
    if (!Platform_TerminalIsTty()) return;
    System_SetReturnOnEnter(true);
    double start = System_TimeSeconds();
    for (;;) {
        double left = 60.0 - (System_TimeSeconds() - start);
        if (left <= 0) return;
        Platform_TerminalWaitForInput(static_cast<int>(left * 1000) + 1);
        if (System_ReadDedicatedLine()) return;
        if (Platform_TerminalInputEnded()) return;
    }
}

void System_RunFatalPath(const char* text, void (*end_process)(int status))
{
    if (System_Dedicated) {
        char framed[1200];
        snprintf(framed, sizeof(framed),
                 "\n***********************************\nERROR: %s\nPress Enter to exit\n"
                 "***********************************\n",
                 text);
        WriteDedicated(framed);
        WaitForEnter();
    } else {
        const char* caption = "Double Brume Error";
        if (!error_box_shown) {
            error_box_shown = true;
            caption = "Brume Error";
            if (system_hooks.release_mouse) system_hooks.release_mouse();
        }
        Platform_ShowErrorBox(caption, text);
    }
    if (!fatal_shutdown_run) {
        fatal_shutdown_run = true;
        ShutDownAbove();
    }
    if (!fatal_hook_stopped) {
        fatal_hook_stopped = true;
        ConsoleHook_Stop();
    }
    end_process(1);
    Platform_ExitImmediately(1);
}

void System_Error(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (system_error_handler) system_error_handler(text);
    System_RunFatalPath(text, EndProcess);
}

void System_Exit()
{
    ShutDownAbove();
    ConsoleHook_Stop();
    if (heap_block) {
        Platform_FreeAligned(heap_block);
        heap_block = nullptr;
    }
    EndProcess(0);
}

// ---------------------------------------------------------------------------------------------
// Clock

static int clock_shift = 0;
static double clock_period = 0.0;
static uint32_t clock_previous = 0;
static double clock_time = 0.0;
static double clock_last_returned = 0.0;
static int clock_equal_count = 0;
static bool clock_first = true;

void System_ResetClock()
{
    clock_previous = 0;
    clock_time = 0.0;
    clock_last_returned = 0.0;
    clock_equal_count = 0;
    clock_first = true;
}

static void System_SetupCounter()
{
    uint64_t frequency = PLATFORM_COUNTER_FREQUENCY;
    if (frequency == 0) System_Error("No hardware timer available");
    clock_shift = 0;
    while ((frequency >> 32) != 0 || static_cast<uint32_t>(frequency) > 2000000u) {
        frequency >>= 1;
        ++clock_shift;
    }
    clock_period = 1.0 / static_cast<double>(static_cast<uint32_t>(frequency));
}

double System_TimeSeconds()
{
    if (clock_period == 0.0) System_SetupCounter();
    uint32_t reading = static_cast<uint32_t>(Platform_ReadCounter() >> clock_shift);
    if (clock_first) {
        clock_previous = reading;
        clock_first = false;
        return clock_time;
    }
    if (reading <= clock_previous && clock_previous - reading < 0x10000000u) {
        clock_previous = reading;
        return clock_time;
    }
    uint32_t step = reading - clock_previous;  // modulo 2^32 across a wrap
    clock_time += static_cast<double>(step) * clock_period;
    clock_previous = reading;
    if (clock_time == clock_last_returned) {
        if (++clock_equal_count > 100000) {
            clock_time += 1.0;
            clock_equal_count = 0;
        }
    } else {
        clock_equal_count = 0;
    }
    clock_last_returned = clock_time;
    return clock_time;
}

void System_StartClock()
{
    System_TimeSeconds();
    int at = COM_FindParameter("-starttime");
    clock_time = at ? COM_ParseFloat(COM_ArgValues[at + 1]) : 0.0;
    // Past 2^43 seconds a double no longer holds a millisecond, so the frames' small steps
    // are lost and the clock stands still; a number too long for a float is infinite.
    if (!(std::fabs(clock_time) < 8796093022208.0)) System_Error("-starttime: bad value %s", COM_ArgValues[at + 1]);
    clock_last_returned = clock_time;
}

void System_Initialize()
{
    System_SetupCounter();
    System_StartClock();
    // What the engine needs of the system: a monotonic clock for the timer.
    if (!Platform_MonotonicClockAvailable())
        System_Error("Marvolen requires at least Win95 or NT 4.0");
    Math_InitConstants();
}

// ---------------------------------------------------------------------------------------------
// Sleeps, messages and waits

void System_SleepOneMs() { Platform_SleepMilliseconds(1); }

// A wait's length in whole microseconds, rounded up; at most a second, 0 for none or less.
static uint64_t WaitNanoseconds(double seconds)
{
    if (!(seconds > 0)) return 0;
    if (seconds > 1) seconds = 1;
    return static_cast<uint64_t>(std::ceil(seconds * 1e6)) * 1000u;
}

void System_SleepSeconds(double seconds) { Platform_SleepNanoseconds(WaitNanoseconds(seconds)); }

unsigned System_SleepUntilInput(double seconds, unsigned watch)
{
    const uint64_t nanoseconds = WaitNanoseconds(seconds);
    return nanoseconds ? Platform_WaitForInput(nanoseconds, watch) : 0;
}

void System_PumpMessages()
{
    PlatformEvent event;
    while (Platform_PollEvent(&event)) {
        System_SkipSwap = false;
        // The window layer turns a quit request into an orderly quit.
        if (system_hooks.window_event) system_hooks.window_event(event);
        else if (event.type == PlatformEventType::Quit) System_Exit();
    }
}

void System_WaitForInput(int milliseconds)
{
    if (Platform_VideoStarted() && !Platform_FakeClockActive()) {
        Platform_WaitForEvent(milliseconds);
        return;
    }
    Platform_SleepMilliseconds(milliseconds);
}

// ---------------------------------------------------------------------------------------------
// Pieces of the entry point and the windowed loop

int System_SplitCommandLine(char* line, char** argv, int max_args)
{
    static char empty[1] = "";
    int count = 0;
    argv[count++] = empty;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    while (*p && count < max_args) {
        while (*p && (*p < 33 || *p > 126)) ++p;
        if (!*p) break;
        argv[count++] = reinterpret_cast<char*>(p);
        while (*p >= 33 && *p <= 126) ++p;
        if (*p) *p++ = 0;
    }
    return count;
}

int System_HeapSizeFor(uint64_t available, uint64_t total)
{
    uint64_t size = available;
    if (size < 8912896) size = 8912896;
    if (size < total / 2) size = total / 2;
    if (size > 50331648) size = 50331648;
    int at = COM_FindParameter("-heapsize");
    if (at && at + 1 < COM_ArgCount) {
        std::optional<int> bytes = Memory_KilobytesToBytes(COM_ParseInt(COM_ArgValues[at + 1]));
        if (!bytes)
            System_Error("-heapsize: bad size %s", COM_ArgValues[at + 1]);
        return *bytes;
    }
    return static_cast<int>(size);
}

SystemLoopWait System_WindowedWait(bool client_paused, bool window_active, bool window_minimised)
{
    if ((client_paused && !window_active) || window_minimised) return {50, true};
    if (!window_active) return {20, false};
    return {0, false};
}
