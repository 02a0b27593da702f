/*
 * Joins the core to the client, menu, drawing, sound and server code: small adapters and existing
 * functions are gathered into constant tables. The adapters look at the client session and the
 * server level at the moment of the call, so the tables hold no state that could go stale. Nothing
 * is handed over until Host_RegisterCoreHooks runs.
 */
#include "host/host.h"

#include "client/cl_main.h"
#include "client/menu/menu.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_screen.h"
#include "server/server.h"
#include "server/sv_host.h"
#include "sound/sound.h"

// The core's hooks, filled with the modules above it: the core reaches them in no other way.

static bool ClientConnected() { return client_session.state == CL_STATE_CONNECTED; }
// Not the opposite of ClientConnected: in the dedicated state both are false.
static bool ClientDisconnected() { return client_session.state == CL_STATE_DISCONNECTED; }
static bool ClientPlayingDemo() { return client_session.demoplayback != 0; }
static SizeBuf* ClientReliableMessage() { return &client_session.message; }
// Filled by position: the first three functions share a signature, so swapping them would still
// compile.
static const CmdClientHooks host_client_hooks = {ClientConnected, ClientDisconnected, ClientPlayingDemo,
                                                 ClientReliableMessage};

static const ConsoleHooks host_console_hooks = {S_LocalSound, SCR_HideLoadingPlaque, SCR_RefreshScreen};
static const ConsoleDrawing host_console_drawing = {Draw_ConsoleBackdrop, Draw_Glyph, Draw_ColorText, Draw_SetColor,
                                                    Draw_SetTextureModulate};

static const KeysMenuHooks host_menu_hooks = {Menu_Toggle_f, Menu_KeyEvent, Menu_OpenMain_f};

static bool ServerLevelActive() { return server_level.active != 0; }
// The text goes through "%s" so that a percent sign in it is printed, not read as a format.
static void AnnounceToPlayers(const char* text) { Host_BroadcastPrint("%s", text); }
static const CvarServerHooks host_server_hooks = {ServerLevelActive, AnnounceToPlayers, SV_TriggerTargets,
                                                  SV_ListTargets};

void Host_RegisterCoreHooks()
{
    Cmd_SetClientHooks(&host_client_hooks);
    Console_SetHooks(&host_console_hooks);
    Console_SetDrawing(host_console_drawing);
    Keys_SetMenuHooks(&host_menu_hooks);
    Cvar_SetServerHooks(&host_server_hooks);
}
