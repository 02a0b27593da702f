#include "renderer/vid.h"

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "platform/sdl.h"

bool VID_WindowActive = true;
bool VID_WindowMinimised = false;

// not built yet: modes, the window and the context. Until then a start without any SDL video
// ends with a clear message instead of running blind.
void VID_Startup(unsigned char*)
{
    if (const char* reason = Platform_StartVideo()) System_Error("Couldn't start video: %s", reason);
    if (COM_FindParameter("-console")) Console_Enabled = true;
}
void VID_Close() { Platform_StopVideo(); }
void VID_ReleaseMouse() {}
void VID_HandleEvent(const void*) {}
