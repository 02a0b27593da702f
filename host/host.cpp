#include "host/host.h"

#include "client/chase.h"
#include "client/cl_parse.h"
#include "client/cl_main.h"
#include "client/input.h"
#include "client/menu/menu.h"
#include "client/sbar.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "host/host_cmd.h"
#include "core/keys.h"
#include "core/message.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/wad.h"
#include "net/net.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "renderer/vid.h"
#include "renderer/terrain.h"
#include "server/progs/pr_cmds.h"
#include "server/progs/progs.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

Cvar show_fps = {"show_fps", const_cast<char*>("0"), 1, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar max_fps = {"max_fps", const_cast<char*>("80"), 1, 0, 0, nullptr, 0, 80.0f, nullptr};
Cvar host_framerate = {"host_framerate", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar host_speeds = {"host_speeds", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar serverprofile = {"serverprofile", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar fraglimit = {"fraglimit", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar timelimit = {"timelimit", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar samelevel = {"samelevel", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar noexit = {"noexit", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar pausable = {"pausable", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 1.0f, nullptr};

int Host_MinimumMemory;

static bool host_in_error = false;
static bool host_down = false;
static bool host_init_started = false;
static int host_frame_depth = 0;
static double host_speeds_end_time = 0.0;
static double serverprofile_sum = 0.0;
static int serverprofile_count = 0;
static HostStepRecorder host_step_recorder = nullptr;

void Host_SetStepRecorder(HostStepRecorder recorder) { host_step_recorder = recorder; }

// True when the step is to be skipped (a test recorder took it).
static bool Skip(const char* step) { return host_step_recorder && host_step_recorder(step); }

void Host_ResetForTests()
{
    Host_MinimumMemory = 0;
    Host_RealTime = Host_OldRealTime = Host_FrameTime = 0.0;
    Host_Time = 1.0;
    Host_FrameCount = 0;
    Host_Initialized = false;
    Host_HunkLevel = 0;
    host_in_error = false;
    host_down = false;
    host_init_started = false;
    host_frame_depth = 0;
    host_speeds_end_time = 0.0;
    serverprofile_sum = 0.0;
    serverprofile_count = 0;
    host_step_recorder = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Recoverable errors

// What an error tears down before the frame is abandoned: the loading plaque, the local server,
// the client's connection (or the next demo of the loop). Nothing can catch an error on a
// dedicated server, nor before the first frame runs: there it is fatal.
[[noreturn]] static void Host_ErrorPath(HostAbort::Kind kind, const char* text)
{
    if (kind == HostAbort::Kind::Error) {
        if (host_in_error) System_Error("Host_Error: recursively entered");
        host_in_error = true;
        if (!Skip("SCR_HideLoadingPlaque")) SCR_HideLoadingPlaque();
        Console_Printf("Host_Error: %s\n", text);
        if (server_level.active) Host_ShutdownServer(false);
        if (client_session.state == CL_STATE_DEDICATED || (host_init_started && host_frame_depth == 0))
            System_Error("Host_Error: %s\n", text);
        if (!Skip("CL_CloseConnection")) CL_CloseConnection();
        client_session.demonum = -1;
        host_in_error = false;
        throw HostAbort{HostAbort::Kind::Error, text};
    }
    Console_DevPrintf("Host_EndGame: %s\n", text);
    if (server_level.active) Host_ShutdownServer(false);
    if (client_session.state == CL_STATE_DEDICATED || (host_init_started && host_frame_depth == 0))
        System_Error("Host_EndGame: %s\n", text);
    if (client_session.demonum != -1) {
        if (!Skip("CL_PlayNextDemo")) CL_PlayNextDemo();
    } else {
        if (!Skip("CL_CloseConnection")) CL_CloseConnection();
    }
    throw HostAbort{HostAbort::Kind::EndGame, text};
}

// Installed while the program runs, so an error raised anywhere, also by a test that never
// starts the host, tears down what the host set up.
static const bool host_error_path_installed = (Host_SetErrorPath(Host_ErrorPath), true);

// ---------------------------------------------------------------------------------------------
// Start-up

static Cvar* const host_variables[] = {
    &show_fps, &max_fps, &host_framerate, &slowmo, &host_speeds, &sys_ticrate, &serverprofile,
    &fraglimit, &timelimit, &teamplay, &samelevel, &noexit, &skill, &mod_turbo, &developer,
    &debug_textures_open, &debug_textures_fail, &deathmatch, &coop, &pausable, &temp1, &temp2,
};

void Host_RegisterLocal()
{
    Host_RegisterCommands();
    for (Cvar* variable : host_variables) Cvar_RegisterVariable(variable);
    Host_SetupClientSlots();
    Host_Time = 1.0;
}

void Host_SetupClientSlots()
{
    server_session.maxclients = 1;
    int count = 0;
    bool counted = false;
    int dedicated = COM_FindParameter("-dedicated");
    if (dedicated) {
        client_session.state = CL_STATE_DEDICATED;
        count = dedicated + 1 < COM_ArgCount ? COM_ParseInt(COM_ArgValues[dedicated + 1]) : 8;
        counted = true;
    } else {
        client_session.state = CL_STATE_DISCONNECTED;
    }
    int listen = COM_FindParameter("-listen");
    if (listen) {
        if (dedicated) System_Error("Only one of -dedicated or -listen can be specified");
        count = listen + 1 < COM_ArgCount ? COM_ParseInt(COM_ArgValues[listen + 1]) : 8;
        counted = true;
    }
    if (counted) {
        if (count < 1) count = 8;
        if (count > 16) count = 16;
        server_session.maxclients = count;
    }
    server_session.maxclientslimit = server_session.maxclients < 8 ? 8 : server_session.maxclients;
    server_session.clients = static_cast<ClientSlot*>(Hunk_AllocName(
        server_session.maxclientslimit * static_cast<int>(sizeof(ClientSlot)), "clients"));
    Cvar_SetFloat("deathmatch", server_session.maxclients > 1 ? 1.0f : 0.0f);
}

static const char* const host_banner =
    "\n"
    " #   #   ###   ####   #   #   ###   #      #####  #   #\n"
    " ## ##  #   #  #   #  #   #  #   #  #      #      ##  #\n"
    " # # #  #####  ####   #   #  #   #  #      ####   # # #\n"
    " #   #  #   #  #  #    # #   #   #  #      #      #  ##\n"
    " #   #  #   #  #   #    #     ###   #####  #####  #   #\n"
    "\n";

void Host_RegisterServiceHooks()
{
    SV_RegisterNetHooks();
    Menu_RegisterNetHooks();
    R_RegisterModelHooks();
    CL_RegisterWorldspawnReader();
}

void Host_Init(LaunchParameters* parameters)
{
    host_init_started = true;
    Host_RegisterCoreHooks();
    Host_RegisterServiceHooks();
    Host_MinimumMemory = COM_StandardEdition ? 5570560 : 6619136;
    if (COM_FindParameter("-minmemory")) parameters->memsize = Host_MinimumMemory;
    Host_Parameters = *parameters;
    if (Host_Parameters.memsize < Host_MinimumMemory)
        System_Error("Only %4.1f megs of memory available, can't execute game",
                     Host_Parameters.memsize / 1048576.0);

    // The arguments were handed to the common services by the entry point already; handing
    // them over again would add the "-safe" ones twice.
    COM_ArgCount = Host_Parameters.argc;

    if (!Skip("Memory_Init")) Memory_Init(Host_Parameters.membase, Host_Parameters.memsize);
    if (!Skip("Cbuf_Allocate")) Cbuf_Allocate();
    if (!Skip("Cmd_RegisterBuiltins")) Cmd_RegisterBuiltins();
    if (!Skip("View_Init")) View_Init();
    if (!Skip("Chase_Register")) Chase_Register();
    if (!Skip("COM_Initialize")) COM_Initialize();
    if (!Skip("Host_RegisterLocal")) Host_RegisterLocal();
    if (!Skip("W_LoadWadFile")) W_LoadWadFile("gfx.wad");
    if (!Skip("Keys_Initialize")) Keys_Initialize();
    if (!Skip("Console_Initialize")) Console_Initialize();
    if (!Skip("Menu_Init")) Menu_Init();
    if (!Skip("PR_InitGameProgram")) PR_InitGameProgram();
    if (!Skip("Mod_Setup")) Mod_Setup();
    if (!Skip("NET_Init")) NET_Init();
    if (!Skip("SV_InitServer")) SV_InitServer();
    if (!Skip("Cvar_RegisterScriptCommands")) Cvar_RegisterScriptCommands();
    if (!Skip("Menu_ScanExtraMaps")) Menu_ScanExtraMaps();

    Console_Printf("Exe: 21:40:43 Dec  2 2002\n");
    if (Host_Parameters.memsize) Console_Printf("%4.1f megabyte heap\n", Host_Parameters.memsize / 1048576.0);

    if (!Skip("R_MakeNoTexture")) R_MakeNoTexture();
    Console_Printf("%s", host_banner);

    if (client_session.state != CL_STATE_DEDICATED) {
        unsigned char* palette = nullptr;
        if (!Skip("COM_LoadFileToHunk")) {
            palette = COM_LoadFileToHunk("gfx/palette.lmp");
            if (!palette) System_Error("Couldn't load gfx/palette.lmp");
            if (!COM_LoadFileToHunk("gfx/colormap.lmp")) System_Error("Couldn't load gfx/colormap.lmp");
        }
        if (!Skip("VID_Startup")) VID_Startup(palette);
        if (!Skip("Draw_Setup")) Draw_Setup();
        if (!Skip("SCR_Startup")) SCR_Startup();
        if (!Skip("R_Startup")) R_Startup();
        if (!Skip("S_InitSystem")) S_InitSystem();
        if (!Skip("CDAudio_Init")) CDAudio_Init();
        if (!Skip("StatusBar_Init")) StatusBar_Init();
        if (!Skip("CL_InitClient")) CL_InitClient();
        if (!Skip("Input_Init")) Input_Init();
    }
    if (!Skip("Terrain_Init")) Terrain_Init();

    if (!Skip("Cbuf_PrependText")) Cbuf_PrependText("exec brume.rc\n");
    if (!Skip("Hunk_AllocName")) {
        Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
        Host_HunkLevel = Hunk_GetLowMark();
    }
    Host_Initialized = true;
    System_PrintDedicated("========Brume Initialized=========\n");
}

// ---------------------------------------------------------------------------------------------
// Frame

int Host_PaceFrame(float time)
{
    Host_RealTime += time;
    if (max_fps.value < 1) Cvar_SetFloat("max_fps", 80);
    if (!client_session.timedemo && 1.0 / max_fps.value > Host_RealTime - Host_OldRealTime) return 0;
    double passed = Host_RealTime - Host_OldRealTime;
    Host_FrameTime = slowmo.value != 0 ? passed * slowmo.value : passed;
    Host_OldRealTime = Host_RealTime;
    if (host_framerate.value > 0) {
        Host_FrameTime = host_framerate.value;
    } else {
        if (Host_FrameTime > 0.1) Host_FrameTime = 0.1;
        if (Host_FrameTime < 0.001) Host_FrameTime = 0.001;
    }
    return 1;
}

void Host_ReadDedicatedInput()
{
    // Each line ends with a newline in the buffer: lines that arrive together (a pipe, the
    // hook) would otherwise run as one glued command.
    while (const char* line = System_ReadDedicatedLine()) {
        Cbuf_AddText(line);
        Cbuf_AddText("\n");
    }
}

void Host_RunServerFrame()
{
    if (pr_global_struct) pr_global_struct->frametime = static_cast<float>(Host_FrameTime);
    if (!Skip("SV_ResetDatagram")) SV_ResetDatagram();
    if (!Skip("Host_CheckForNewClients")) Host_CheckForNewClients();
    if (!Skip("SV_ProcessClients")) SV_ProcessClients();
    if (!server_level.paused && (server_session.maxclients > 1 || Keys_Destination == KEYDEST_GAME)) {
        if (!Skip("SV_Physics")) SV_Physics();
    }
    if (!Skip("SV_FlushClientMessages")) SV_FlushClientMessages();
}

static double NowSeconds() { return Platform_ReadCounter() / static_cast<double>(PLATFORM_COUNTER_FREQUENCY); }

static void Host_FrameBody(float time)
{
    Platform_Random();
    if (!Host_PaceFrame(time)) return;
    if (!Skip("System_PumpMessages")) System_PumpMessages();
    if (!Skip("Input_JoystickButtons")) Input_JoystickButtons();
    if (!Skip("Cbuf_ExecutePending")) Cbuf_ExecutePending();
    if (!Skip("NET_RunDuePolls")) NET_RunDuePolls();
    if (server_level.active && !Skip("CL_WriteToServer")) CL_WriteToServer();
    if (!Skip("Host_ReadDedicatedInput")) Host_ReadDedicatedInput();
    if (server_level.active) Host_RunServerFrame();
    if (!server_level.active && !Skip("CL_WriteToServer")) CL_WriteToServer();
    Host_Time += Host_FrameTime;
    if (client_session.state == CL_STATE_CONNECTED && !Skip("CL_ReadFromServer")) CL_ReadFromServer();

    double before_screen = host_speeds.value ? NowSeconds() : 0.0;
    if (!Skip("SCR_RefreshScreen")) SCR_RefreshScreen();
    double after_screen = host_speeds.value ? NowSeconds() : 0.0;

    if (client_session.signon == 4) {
        if (!Skip("S_Frame")) S_Frame(R_ViewOrigin, R_ViewForward, R_ViewRight, R_ViewUp);
        if (!Skip("CL_FadeDynamicLights")) CL_FadeDynamicLights();
    } else {
        static const float zero[3] = {0, 0, 0};
        if (!Skip("S_Frame")) S_Frame(zero, zero, zero, zero);
    }
    if (!Skip("CDAudio_Frame")) CDAudio_Frame();

    if (host_speeds.value) {
        double end = NowSeconds();
        int pass1 = static_cast<int>((before_screen - host_speeds_end_time) * 1000);
        host_speeds_end_time = end;
        int pass2 = static_cast<int>((after_screen - before_screen) * 1000);
        int pass3 = static_cast<int>((end - after_screen) * 1000);
        Console_Printf("%3i tot %3i server %3i gfx %3i snd\n", pass1 + pass2 + pass3, pass1, pass2, pass3);
    }
    ++Host_FrameCount;
}

void Host_RunFrame(float time)
{
    ++host_frame_depth;
    try {
        Host_FrameBody(time);
    } catch (const HostAbort&) {
        // The frame is abandoned; what the error handling left behind carries on.
    }
    --host_frame_depth;
}

void Host_TimedFrame(float time)
{
    if (!serverprofile.value) {
        Host_RunFrame(time);
        return;
    }
    double start = NowSeconds();
    Host_RunFrame(time);
    serverprofile_sum += NowSeconds() - start;
    if (++serverprofile_count < 1000) return;
    int active = 0;
    for (int i = 0; i < server_session.maxclients && server_session.clients; ++i)
        if (server_session.clients[i].active) ++active;
    Console_Printf("serverprofile: %2i clients %2i msec\n", active,
                   static_cast<int>(serverprofile_sum * 1000 / serverprofile_count));
    serverprofile_sum = 0.0;
    serverprofile_count = 0;
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void Host_SaveConfig()
{
    if (!Host_Initialized || System_Dedicated) return;
    char path[600];
    snprintf(path, sizeof(path), "%s/config.cfg", COM_GameDirectory);
    // Written beside the old file and renamed over it only when complete, so a failed write
    // never leaves the player with half a configuration.
    ReplaceFile file;
    if (!COM_BeginReplaceFile(path, &file)) {
        Console_Printf("Couldn't write config.cfg.\n");
        return;
    }
    Keys_SaveBindings(file.stream);
    Cvar_SaveArchived(file.stream);
    if (!COM_CommitReplaceFile(&file)) Console_Printf("Couldn't write config.cfg.\n");
}

void Host_Terminate()
{
    if (host_down) {
        fputs("recursive shutdown\n", stdout);
        fflush(stdout);
        return;
    }
    host_down = true;
    SCR_DisabledForLoading = 1;
    Host_SaveConfig();
    if (!Skip("CDAudio_Shutdown")) CDAudio_Shutdown();
    if (!Skip("NET_ShutdownAll")) NET_ShutdownAll();
    if (!Skip("S_StopDevice")) S_StopDevice();
    if (!Skip("Input_Shutdown")) Input_Shutdown();
    if (!System_Dedicated && !Skip("VID_Close")) VID_Close();
    if (Console_DebugLog && !Skip("Console_CloseDebugLog")) Console_CloseDebugLog();
}
