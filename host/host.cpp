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
#include "host/host_steps.h"
#include "core/keys.h"
#include "core/mathlib.h"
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
#include <string>

Cvar show_fps = Cvar_Declare("show_fps", "0", CVAR_MASK_ARCHIVE);
Cvar max_fps = Cvar_Declare("max_fps", "80", CVAR_MASK_ARCHIVE);
Cvar host_framerate = Cvar_Declare("host_framerate", "0");
Cvar host_speeds = Cvar_Declare("host_speeds", "0");
Cvar serverprofile = Cvar_Declare("serverprofile", "0");
Cvar fraglimit = Cvar_Declare("fraglimit", "0", CVAR_MASK_SERVER);
Cvar timelimit = Cvar_Declare("timelimit", "0", CVAR_MASK_SERVER);
Cvar samelevel = Cvar_Declare("samelevel", "0");
Cvar noexit = Cvar_Declare("noexit", "0", CVAR_MASK_SERVER);
Cvar pausable = Cvar_Declare("pausable", "1");

int Host_MinimumMemory;

static bool host_in_error = false;
static bool host_down = false;
// Set as the first frame's command pass begins: the start-up script, and with it config.cfg, is
// read from there on.
static bool host_startup_script_started = false;
// The last read of the dedicated console left lines waiting for room in the command buffer.
static bool host_dedicated_input_held = false;
static bool host_init_started = false;
static int host_frame_depth = 0;
static double host_speeds_end_time = 0.0;
static double serverprofile_sum = 0.0;
static int serverprofile_count = 0;
static unsigned char* host_palette = nullptr;
static double host_before_screen = 0.0;
static double host_after_screen = 0.0;

static void Host_RunSteps(std::span<const HostStep> steps)
{
    for (const HostStep& step : steps)
        if (!step.when || step.when()) step.run();
}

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
    host_startup_script_started = false;
    host_init_started = false;
    host_frame_depth = 0;
    host_dedicated_input_held = false;
    host_speeds_end_time = 0.0;
    serverprofile_sum = 0.0;
    serverprofile_count = 0;
    host_palette = nullptr;
    host_before_screen = host_after_screen = 0.0;
}

// ---------------------------------------------------------------------------------------------
// Recoverable errors

// In the order of HostErrorStep.
static HostStep host_error_steps[] = {
    {"SCR_HideLoadingPlaque", SCR_HideLoadingPlaque, nullptr},
    {"CL_CloseConnection", CL_CloseConnection, nullptr},
    {"CL_PlayNextDemo", CL_PlayNextDemo, nullptr},
};

static void Host_RunErrorStep(HostErrorStep step) { host_error_steps[step].run(); }

// The local server goes down with the game. An error while a level spawns leaves no level
// running but the players of the old one still attached, and the files its program opened
// still open with what it wrote held back: the players are let go and the files closed, as
// the end of a running level does.
static void Host_EndLocalServer()
{
    if (server_level.active) {
        Host_ShutdownServer(false);
        return;
    }
    SV_ReleaseSlotsWithoutALevel();
    PF_CloseProgramFiles();
}

// What an error tears down before the frame is abandoned: the loading plaque, the local server,
// the client's connection (or the next demo of the loop). Nothing can catch an error on a
// dedicated server, nor before the first frame runs: there it is fatal.
[[noreturn]] static void Host_ErrorPath(HostAbort::Kind kind, const char* text)
{
    if (kind == HostAbort::Kind::Error) {
        if (host_in_error) System_Error("Host_Error: recursively entered");
        host_in_error = true;
        Host_RunErrorStep(HOST_ERROR_HIDE_PLAQUE);
        Console_Printf("Host_Error: %s\n", text);
        Host_EndLocalServer();
        if (client_session.state == CL_STATE_DEDICATED || (host_init_started && host_frame_depth == 0))
            System_Error("Host_Error: %s\n", text);
        Host_RunErrorStep(HOST_ERROR_CLOSE_CONNECTION);
        client_session.demonum = -1;
        host_in_error = false;
        throw HostAbort{HostAbort::Kind::Error, text};
    }
    Console_DevPrintf("Host_EndGame: %s\n", text);
    Host_EndLocalServer();
    if (client_session.state == CL_STATE_DEDICATED || (host_init_started && host_frame_depth == 0))
        System_Error("Host_EndGame: %s\n", text);
    if (client_session.demonum != -1) Host_RunErrorStep(HOST_ERROR_PLAY_NEXT_DEMO);
    // A loop with no demo listed stops there, and the game that ended must still be left.
    if (client_session.demonum == -1) Host_RunErrorStep(HOST_ERROR_CLOSE_CONNECTION);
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

// True when the text is a whole number (an optional sign, then digits), as a count is written.
static bool LooksLikeCount(const char* text)
{
    if (*text == '-' || *text == '+') ++text;
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

void Host_SetupClientSlots()
{
    server_session.maxclients = 1;
    int count = 0;
    bool counted = false;
    int given_at = 0;
    int dedicated = COM_FindParameter("-dedicated");
    if (dedicated) {
        client_session.state = CL_STATE_DEDICATED;
        count = dedicated + 1 < COM_ArgCount ? COM_ParseInt(COM_ArgValues[dedicated + 1]) : 8;
        counted = true;
        given_at = dedicated;
    } else {
        client_session.state = CL_STATE_DISCONNECTED;
    }
    int listen = COM_FindParameter("-listen");
    if (listen) {
        if (dedicated) System_Error("Only one of -dedicated or -listen can be specified");
        count = listen + 1 < COM_ArgCount ? COM_ParseInt(COM_ArgValues[listen + 1]) : 8;
        counted = true;
        given_at = listen;
    }
    if (counted) {
        const int asked = count;
        if (count < 1) count = 8;
        if (count > 16) count = 16;
        server_session.maxclients = count;
        // Only a number the operator wrote is worth a word; a missing one means the default.
        const char* given = given_at + 1 < COM_ArgCount ? COM_ArgValues[given_at + 1] : "";
        if (count != asked && LooksLikeCount(given))
            Console_Printf("%s %s is outside 1 to 16 players: %i it is\n", COM_ArgValues[given_at], given, count);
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

static bool Host_HasClient() { return client_session.state != CL_STATE_DEDICATED; }
static bool Host_IsDedicatedServer() { return client_session.state == CL_STATE_DEDICATED; }

static void Host_PrintVersion()
{
    Console_Printf("Exe: 21:40:43 Dec  2 2002\n");
    if (Host_Parameters.memsize) Console_Printf("%4.1f megabyte heap\n", Host_Parameters.memsize / 1048576.0);
}

static void Host_LoadPalette()
{
    host_palette = COM_LoadFileToHunk("gfx/palette.lmp");
    if (!host_palette) System_Error("Couldn't load gfx/palette.lmp");
    // The video start-up reads 256 colours of three bytes.
    if (COM_LastFileSize < 256 * 3) System_Error("gfx/palette.lmp is too short");
    if (!COM_LoadFileToHunk("gfx/colormap.lmp")) System_Error("Couldn't load gfx/colormap.lmp");
    // Player colours copy every shade row of it; the client takes it from the same file.
    if (COM_LastFileSize < CL_COLORMAP_ROWS * 256) System_Error("gfx/colormap.lmp is too short");
}

// What start-up runs once the memory is checked; the client's steps only when the engine is
// not a dedicated server.
static HostStep host_start_steps[] = {
    {"Memory_Init", [] { Memory_Init(Host_Parameters.membase, Host_Parameters.memsize); }, nullptr},
    {"Cbuf_Allocate", Cbuf_Allocate, nullptr},
    {"Cmd_RegisterBuiltins", Cmd_RegisterBuiltins, nullptr},
    {"View_Init", View_Init, nullptr},
    {"Chase_Register", Chase_Register, nullptr},
    {"COM_Initialize", COM_Initialize, nullptr},
    {"Host_RegisterLocal", Host_RegisterLocal, nullptr},
    {"W_LoadWadFile", [] { W_LoadWadFile("gfx.wad"); }, nullptr},
    {"Keys_Initialize", Keys_Initialize, nullptr},
    {"Console_Initialize", Console_Initialize, nullptr},
    {"Menu_Init", Menu_Init, nullptr},
    {"PR_InitGameProgram", PR_InitGameProgram, nullptr},
    {"Mod_Setup", Mod_Setup, nullptr},
    {"NET_Init", NET_Init, nullptr},
    {"SV_InitServer", SV_InitServer, nullptr},
    {"Cvar_RegisterScriptCommands", Cvar_RegisterScriptCommands, nullptr},
    {"Menu_ScanExtraMaps", Menu_ScanExtraMaps, nullptr},
    {nullptr, Host_PrintVersion, nullptr},
    {"R_MakeNoTexture", R_MakeNoTexture, nullptr},
    {nullptr, [] { Console_Printf("%s", host_banner); }, nullptr},
    {"COM_LoadFileToHunk", Host_LoadPalette, Host_HasClient},
    {"VID_Startup", [] { VID_Startup(host_palette); }, Host_HasClient},
    {"Draw_Setup", Draw_Setup, Host_HasClient},
    {"SCR_Startup", SCR_Startup, Host_HasClient},
    {"R_Startup", R_Startup, Host_HasClient},
    {"S_InitSystem", S_InitSystem, Host_HasClient},
    {"CDAudio_Init", [] { CDAudio_Init(); }, Host_HasClient},
    {"StatusBar_Init", StatusBar_Init, Host_HasClient},
    {"CL_InitClient", CL_InitClient, Host_HasClient},
    {"Input_Init", Input_Init, Host_HasClient},
    {"Terrain_Init", Terrain_Init, nullptr},
    {"Host_AdoptClientSettings", Host_AdoptClientSettings, Host_IsDedicatedServer},
    {"Cbuf_PrependText", [] { Cbuf_PrependText("exec brume.rc\n"); }, nullptr},
    {"Hunk_AllocName", [] {
         Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
         Host_HunkLevel = Hunk_GetLowMark();
     }, nullptr},
};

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

    host_palette = nullptr;
    Host_RunSteps(host_start_steps);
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

double Host_TimeToNextFrame()
{
    if (client_session.timedemo) return 0;
    // Host_PaceFrame puts a cap below 1 back to 80 before it tests it.
    const double cap = max_fps.value < 1 ? 80.0 : max_fps.value;
    return 1.0 / cap - (Host_RealTime - Host_OldRealTime);
}

void Host_ReadDedicatedInput()
{
    // Each line ends with a newline in the buffer: lines that arrive together (a pipe, the
    // hook) would otherwise run as one glued command. A pipe or the hook can bring more lines
    // at once than the buffer holds: a line is taken only while the longest one the reader
    // gathers and its newline still fit, so the rest waits in the input for a later frame
    // instead of being dropped by the buffer.
    host_dedicated_input_held = false;
    for (;;) {
        // The longest line, a quote closing it and its newline.
        if (!Cbuf_HasRoomFor(SYSTEM_DEDICATED_LINE_SIZE + 1)) {
            host_dedicated_input_held = true;
            return;
        }
        const char* line = System_ReadDedicatedLine();
        if (!line) return;
        // A typed line ends at its Enter, also one that leaves a quote open.
        Cbuf_AddLine(line);
    }
}

bool Host_DedicatedInputHeldBack() { return host_dedicated_input_held; }

static bool Host_ServerActive() { return server_level.active; }
static bool Host_ServerInactive() { return !server_level.active; }

// A single player's world stands still while the console or the menu is up.
static bool Host_WorldMoves()
{
    return !server_level.paused && (server_session.maxclients > 1 || Keys_Destination == KEYDEST_GAME);
}

static HostStep host_server_frame_steps[] = {
    {"SV_ResetDatagram", SV_ResetDatagram, nullptr},
    {"Host_CheckForNewClients", Host_CheckForNewClients, nullptr},
    {"SV_ProcessClients", SV_ProcessClients, nullptr},
    {"SV_Physics", SV_Physics, Host_WorldMoves},
    {"SV_FlushClientMessages", SV_FlushClientMessages, nullptr},
};

void Host_RunServerFrame()
{
    if (pr_global_struct) pr_global_struct->frametime = static_cast<float>(Host_FrameTime);
    Host_RunSteps(host_server_frame_steps);
}

static double NowSeconds() { return Platform_ReadCounter() / static_cast<double>(PLATFORM_COUNTER_FREQUENCY); }

static bool Host_Connected() { return client_session.state == CL_STATE_CONNECTED; }
static bool Host_SignedOn() { return client_session.signon == 4; }

// The listener stands at the view once the client is in the game, at the origin before.
static void Host_UpdateSound()
{
    if (Host_SignedOn()) {
        S_Frame(R_ViewOrigin, R_ViewForward, R_ViewRight, R_ViewUp);
    } else {
        static const float zero[3] = {0, 0, 0};
        S_Frame(zero, zero, zero, zero);
    }
}

static void Host_ReportSpeeds()
{
    if (!host_speeds.value) return;
    double end = NowSeconds();
    // The first timed frame measures from 0, the machine's start: a span past the int range
    // stops at its end.
    int pass1 = Math_FloatToInt((host_before_screen - host_speeds_end_time) * 1000);
    host_speeds_end_time = end;
    int pass2 = Math_FloatToInt((host_after_screen - host_before_screen) * 1000);
    int pass3 = Math_FloatToInt((end - host_after_screen) * 1000);
    int total = Math_FloatToInt(static_cast<double>(pass1) + pass2 + pass3);
    Console_Printf("%3i tot %3i server %3i gfx %3i snd\n", total, pass1, pass2, pass3);
}

// What a frame runs once the frame cap lets it.
static HostStep host_frame_steps[] = {
    {"System_PumpMessages", System_PumpMessages, nullptr},
    {"Input_JoystickButtons", Input_JoystickButtons, nullptr},
    {nullptr, [] { host_startup_script_started = true; }, nullptr},
    {"Cbuf_ExecutePending", Cbuf_ExecutePending, nullptr},
    {"NET_RunDuePolls", NET_RunDuePolls, nullptr},
    {"CL_WriteToServer", CL_WriteToServer, Host_ServerActive},
    {"Host_ReadDedicatedInput", Host_ReadDedicatedInput, nullptr},
    {nullptr, Host_RunServerFrame, Host_ServerActive},
    {"CL_WriteToServer", CL_WriteToServer, Host_ServerInactive},
    {nullptr, [] { Host_Time += Host_FrameTime; }, nullptr},
    {"CL_ReadFromServer", CL_ReadFromServer, Host_Connected},
    {nullptr, [] { host_before_screen = host_speeds.value ? NowSeconds() : 0.0; }, nullptr},
    {"SCR_RefreshScreen", SCR_RefreshScreen, nullptr},
    {nullptr, [] { host_after_screen = host_speeds.value ? NowSeconds() : 0.0; }, nullptr},
    {"S_Frame", Host_UpdateSound, nullptr},
    {"CL_FadeDynamicLights", CL_FadeDynamicLights, Host_SignedOn},
    {"CDAudio_Frame", CDAudio_Frame, nullptr},
    {nullptr, Host_ReportSpeeds, nullptr},
};

static void Host_FrameBody(float time)
{
    Platform_Random();
    if (!Host_PaceFrame(time)) return;
    Host_RunSteps(host_frame_steps);
    Math_CountUp(Host_FrameCount);
}

void Host_TakeWindowInput()
{
    // Key handlers may end the game or raise an error, as they may inside a frame.
    ++host_frame_depth;
    try {
        System_PumpMessages();
    } catch (const HostAbort&) {
        if (!System_Dedicated) GL_DrawToBackBuffer();
    }
    --host_frame_depth;
}

void Host_RunFrame(float time)
{
    ++host_frame_depth;
    try {
        Host_FrameBody(time);
    } catch (const HostAbort&) {
        // The frame is abandoned; what the error handling left behind carries on.
        if (!System_Dedicated) GL_DrawToBackBuffer();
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

void Host_AdoptClientSettings()
{
    unsigned char* file = COM_LoadFileToZone("config.cfg");
    if (!file) return;
    const char* text = reinterpret_cast<const char*>(file);
    while (*text) {
        const char* end = strchr(text, '\n');
        const std::string line(text, end ? static_cast<size_t>(end - text) : strlen(text));
        text = end ? end + 1 : text + line.size();
        // Only a variable's own line, its name and its quoted value: bindings and `set` lines
        // run as commands.
        const char* at = COM_ParseToken(line.c_str());
        if (!at) continue;
        const std::string name = COM_TokenBuffer;
        at = COM_ParseToken(at);
        if (!at) continue;
        const std::string value = COM_TokenBuffer;
        if (COM_ParseToken(at)) continue;
        if (name.empty() || Cmd_IsCommand(name.c_str()) || Cvar_Lookup(name.c_str())) continue;
        Cvar_FindOrCreate(name.c_str(), value.c_str(), 0);
    }
    Z_Free(file);
}

void Host_SaveConfig()
{
    if (!Host_Initialized || System_Dedicated) return;
    char path[600];
    snprintf(path, sizeof(path), "%s/config.cfg", COM_GameDirectory);
    // Written beside the old file and renamed over it only when complete, so a failed write
    // never leaves the player with half a configuration. A fresh install has no game directory
    // yet: the first run makes it.
    COM_MakeGameDirectory();
    ReplaceFile file;
    if (!COM_BeginReplaceFile(path, &file)) {
        Console_Printf("Couldn't write config.cfg.\n");
        return;
    }
    Keys_SaveBindings(file.stream);
    Cvar_SaveArchived(file.stream);
    if (!COM_CommitReplaceFile(&file)) Console_Printf("Couldn't write config.cfg.\n");
}

static bool Host_HasWindow() { return !System_Dedicated; }
static bool Host_HasDebugLog() { return Console_DebugLog; }

// What shutdown runs after the configuration is saved.
static HostStep host_terminate_steps[] = {
    {"CDAudio_Shutdown", CDAudio_Shutdown, nullptr},
    {"NET_ShutdownAll", NET_ShutdownAll, nullptr},
    {"S_StopDevice", S_StopDevice, nullptr},
    {"Input_Shutdown", Input_Shutdown, nullptr},
    {"VID_Close", VID_Close, Host_HasWindow},
    {"Console_CloseDebugLog", Console_CloseDebugLog, Host_HasDebugLog},
};

void Host_Terminate()
{
    if (host_down) {
        fputs("recursive shutdown\n", stdout);
        fflush(stdout);
        return;
    }
    host_down = true;
    SCR_DisabledForLoading = 1;
    // Before the first frame has run the start-up script, config.cfg has not been read: a quit
    // then (the window closed or Ctrl-C while the engine starts, a fatal error) would write the
    // defaults over the player's settings.
    if (host_startup_script_started) Host_SaveConfig();
    Host_RunSteps(host_terminate_steps);
}

std::span<HostStep> Host_Steps(HostStepTable table)
{
    switch (table) {
    case HostStepTable::Start: return host_start_steps;
    case HostStepTable::Frame: return host_frame_steps;
    case HostStepTable::ServerFrame: return host_server_frame_steps;
    case HostStepTable::Terminate: return host_terminate_steps;
    case HostStepTable::Error: return host_error_steps;
    }
    return {};
}
