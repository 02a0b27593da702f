// What connecting asks of the menus and the screen.
#include "client/menu/menu.h"
#include "core/common.h"
#include "net/net.h"
#include "renderer/gl_screen.h"

namespace {

void KeepFailureReason(const char* reason)
{
    COM_CopyStringBounded(menu_return_reason, reason, sizeof(menu_return_reason) - 1);
}

// Does nothing unless the connection was flagged to come back to a menu; clearing the flag
// afterwards makes a repeated call harmless until it is set again.
void ReturnToMenu()
{
    if (!menu_return_on_error) return;
    Menu_ReturnToState();
    menu_return_on_error = false;
}

void Connected() { menu_return_on_error = false; }

constexpr NetClientHooks client_hooks = {KeepFailureReason, ReturnToMenu, Connected, SCR_RefreshScreen};

}  // namespace

// The table has static storage, so the pointer stays valid.
void Menu_RegisterNetHooks() { NET_SetClientHooks(&client_hooks); }
