/*
 * Handles "quit": asks through the menu, or closes the connection, then the server, then the
 * program.
 */
#include "core/host_cmd.h"

#include "client/cl_main.h"
#include "client/menu/menu.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys_win.h"

void Host_QuitCommand_f()
{
    // Open console or dedicated server: no prompt, quit at once.
    if (Keys_Destination != KEYDEST_CONSOLE && !System_Dedicated) {
        Menu_OpenQuitPrompt();
        return;
    }
    CL_CloseConnection();
    Host_ShutdownServer(false);
    System_Exit();
}

// not built yet: the other host commands.
void Host_RegisterCommands()
{
    Cmd_AddCommand("quit", Host_QuitCommand_f);
}
