#include "core/host_state.h"

LaunchParameters Host_Parameters;
double Host_RealTime;
double Host_OldRealTime;
double Host_FrameTime;
double Host_Time = 1.0;
int Host_FrameCount;
bool Host_Initialized;
int Host_HunkLevel;

Cvar slowmo = {"slowmo", const_cast<char*>("1.0"), 0, 0, 0, nullptr, 0, 1.0f, nullptr};
Cvar sys_ticrate = {"sys_ticrate", const_cast<char*>("0.05"), 0, 0, 0, nullptr, 0, 0.05f, nullptr};
Cvar teamplay = {"teamplay", const_cast<char*>("0"), 0, 1, 0, nullptr, 0, 0.0f, nullptr};
Cvar skill = {"skill", const_cast<char*>("1"), 0, 0, 0, nullptr, 0, 1.0f, nullptr};
Cvar mod_turbo = {"mod_turbo", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar developer = {"developer", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar debug_textures_open = {"debug_textures_open", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar debug_textures_fail = {"debug_textures_fail", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar deathmatch = {"deathmatch", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar coop = {"coop", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar temp1 = {"temp1", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar temp2 = {"temp2", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
