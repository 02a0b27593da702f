#include "server/world.h"

// not built yet
void SV_LinkEdict(Edict* e, bool touch_triggers)
{
    (void)e;
    (void)touch_triggers;
}

// not built yet
void SV_UnlinkEdict(Edict* e) { (void)e; }
