/*
 * Gives the host's shared clocks, counters and console variables their storage and the values they
 * hold before start-up code runs.
 */
#include "core/host_state.h"

LaunchParameters Host_Parameters;
double Host_RealTime;
double Host_OldRealTime;
double Host_FrameTime;
// Starts at 1.0 while the other clocks start at zero, so zero does not mark a fresh Host_Time.
double Host_Time = 1.0;
int Host_FrameCount;
bool Host_Initialized;
int Host_HunkLevel;

Cvar slowmo = Cvar_Declare("slowmo", "1.0");
Cvar sys_ticrate = Cvar_Declare("sys_ticrate", "0.05");
Cvar teamplay = Cvar_Declare("teamplay", "0", CVAR_MASK_SERVER);
Cvar skill = Cvar_Declare("skill", "1");
Cvar mod_turbo = Cvar_Declare("mod_turbo", "0");
Cvar developer = Cvar_Declare("developer", "0");
Cvar debug_textures_open = Cvar_Declare("debug_textures_open", "0");
Cvar debug_textures_fail = Cvar_Declare("debug_textures_fail", "0");
Cvar deathmatch = Cvar_Declare("deathmatch", "0");
Cvar coop = Cvar_Declare("coop", "0");
Cvar temp1 = Cvar_Declare("temp1", "0");
Cvar temp2 = Cvar_Declare("temp2", "0");
