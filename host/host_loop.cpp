#include "host/host_loop.h"

#include "client/cl_main.h"
#include "core/common.h"
#include "core/conhook.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "platform/memstatus.h"
#include "platform/net_udp.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "renderer/gl_draw.h"
#include "renderer/vid.h"
#include "sound/sound.h"

#include <cstring>
#include <string>

static char base_directory[1024];

void Host_InstallSystemHooks()
{
    System_SetHooks({Host_Terminate, VID_ReleaseMouse, VID_HandleEvent});
    COM_SetDiscHook(Draw_ShowDisc);
}

template <typename Sleep>
static double DedicatedPass(double old_time, Sleep sleep)
{
    double new_time = System_TimeSeconds();
    double elapsed = new_time - old_time;
    while (sys_ticrate.value > elapsed) {
        sleep(sys_ticrate.value - elapsed + SYSTEM_WAIT_MARGIN);
        new_time = System_TimeSeconds();
        elapsed = new_time - old_time;
    }
    Host_TimedFrame(static_cast<float>(elapsed));
    return new_time;
}

double System_DedicatedPass(double old_time, void (*sleep_ms)())
{
    return DedicatedPass(old_time, [sleep_ms](double) { sleep_ms(); });
}

double System_DedicatedPassWaking(double old_time, unsigned (*wait_for)(double seconds, unsigned watch))
{
    unsigned watch = PLATFORM_WAKE_CONSOLE | PLATFORM_WAKE_SOCKETS;
    return DedicatedPass(old_time, [&watch, wait_for](double seconds) {
        const unsigned woke = wait_for(seconds, watch);
        // Typed lines are read (and echoed) as they come; they run in the tick's frame, in order.
        if (woke & PLATFORM_WAKE_CONSOLE) {
            Host_ReadDedicatedInput();
            // Lines left waiting for the buffer wait for the tick's frame to run it empty;
            // until then the waiting input would only wake the sleep again at once.
            if (Host_DedicatedInputHeldBack()) watch &= ~PLATFORM_WAKE_CONSOLE;
        }
        // Datagrams are read by the tick's frame: until then the wait leaves the sockets alone
        // rather than wake for the same ones again.
        if (woke & PLATFORM_WAKE_SOCKETS) watch &= ~PLATFORM_WAKE_SOCKETS;
    });
}

void System_WindowedIdle(double old_time, unsigned (*wait_for)(double seconds, unsigned watch))
{
    unsigned watch = PLATFORM_WAKE_WINDOW | PLATFORM_WAKE_SOCKETS;
    for (;;) {
        const double left = Host_TimeToNextFrame() - (System_TimeSeconds() - old_time);
        if (left <= 0) return;
        const unsigned woke = wait_for(left + SYSTEM_WAIT_MARGIN, watch);
        if (!woke) return;
        // Window events are taken as they come, so the next wait sleeps again; what they ask
        // for runs in the next frame as before.
        if (woke & PLATFORM_WAKE_WINDOW) Host_TakeWindowInput();
        if (woke & PLATFORM_WAKE_SOCKETS) watch &= ~PLATFORM_WAKE_SOCKETS;
    }
}

static int HookArgument(const char* name)
{
    int at = COM_FindParameter(name);
    if (at > 0 && at < COM_ArgCount) return COM_ParseInt(COM_ArgValues[at + 1]);
    return 0;
}

int System_Main(int argc, char** argv)
{
    // A standard descriptor left closed by whoever started us would be handed to the first file
    // opened (a pack file kept open for the whole run): the dedicated console would then read
    // that file's bytes as typed commands, and printed text would land in whatever took 1 or 2.
    Platform_ReopenStandardDescriptors();

    // Before anything can fail: the fatal path shuts the host down.
    Host_InstallSystemHooks();

    PlatformMemoryStatus memory = Platform_GetMemoryStatus();

    if (!Platform_CurrentDirectory(base_directory, sizeof(base_directory)))
        System_Error("Couldn't determine current directory");
    size_t base_length = strlen(base_directory);
    if (base_length > 0 && base_directory[base_length - 1] == '/') base_directory[base_length - 1] = 0;

    // The arguments stand in for the command line: joined by blanks and split by the
    // engine's own rules (at most 50, no quoting).
    static std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    static char* arguments[COM_MAX_GIVEN_ARGUMENTS];
    int count = System_SplitCommandLine(command_line.data(), arguments, COM_MAX_GIVEN_ARGUMENTS);

    static LaunchParameters parameters;
    parameters.basedir = base_directory;
    parameters.cachedir = nullptr;
    COM_SetArguments(count, arguments);
    parameters.argc = COM_ArgCount;
    parameters.argv = const_cast<char**>(COM_ArgValues);

    System_Dedicated = COM_FindParameter("-dedicated") != 0;

    parameters.memsize = System_HeapSizeFor(memory.available, memory.total);
    parameters.membase = System_AllocateHeap(static_cast<size_t>(parameters.memsize));
    if (!parameters.membase) System_Error("Not enough memory free; check disk space\n");

    // Ctrl-C or a service manager's stop ends the game the way `quit` does, between frames.
    Platform_WatchTerminationSignals();
    Platform_IgnoreBrokenPipes();
    if (System_Dedicated) {
        Platform_TerminalOpen();
        ConsoleHook_Start(HookArgument("-HFILE"), HookArgument("-HPARENT"), HookArgument("-HCHILD"));
    }

    System_Initialize();
    S_BlockOutput();

    System_PrintDedicated("Host_Init\n");
    Host_Init(&parameters);

    double old_time = System_TimeSeconds();
    for (;;) {
        if (Platform_TerminationRequested()) Host_Quit();
        if (System_Dedicated) {
            old_time = System_DedicatedPassWaking(old_time, System_SleepUntilInput);
            continue;
        }
        SystemLoopWait wait = System_WindowedWait(client_level.paused != 0, VID_WindowActive, VID_WindowMinimised);
        if (wait.wait_ms) System_WaitForInput(wait.wait_ms);
        if (wait.skip_swap) System_SkipSwap = true;
        double new_time = System_TimeSeconds();
        Host_TimedFrame(static_cast<float>(new_time - old_time));
        old_time = new_time;
        // Below the frame cap the next pass could do nothing before the next frame is due:
        // sleep until then, or until input arrives.
        if (!wait.wait_ms) System_WindowedIdle(old_time, System_SleepUntilInput);
    }
}
