#pragma once
// Host commands, one file per concern: status and player commands (host_player.cpp); level,
// connection and sign-on commands (host_level.cpp); save games (host_save.cpp); the model viewer
// and the demo loop (host_viewer.cpp); settings files and file lists (host_settings.cpp); the
// engine's cheats (host_cheats.cpp). host_cmd.cpp registers them all.
#include "core/cvar.h"

// Registers the 48 commands and the 4 variables.
void Host_RegisterCommands();

// Status and player commands.
void Host_StatusCommand_f();
void Host_NameCommand_f();
void Host_VersionCommand_f();
void Host_SayCommand_f();
void Host_SayTeamCommand_f();
void Host_TellCommand_f();
void Host_ColorCommand_f();
void Host_KillCommand_f();
void Host_PauseCommand_f();
void Host_KickCommand_f();
void Host_PingCommand_f();

// Level, connection and sign-on commands.
// `map`: a new game on a level (from the local console only).
void Host_MapCommand_f();
// `changelevel`: the running game moves on to a level, keeping the players' spawn parameters.
void Host_ChangelevelCommand_f();
void Host_RestartCommand_f();
void Host_ReconnectCommand_f();
void Host_ConnectCommand_f();
void Host_PrespawnCommand_f();
void Host_SpawnCommand_f();
void Host_BeginCommand_f();
void Host_QuitCommand_f();
// What `quit` does once it is sure: the clients are told, the settings written, the process ends.
[[noreturn]] void Host_Quit();

// Save games.
void Host_SaveCommand_f();
void Host_LoadCommand_f();
// The 39-character comment of line 2 of a save (`text` holds at least 40 bytes).
void Host_BuildSaveComment(char* text);

// The model viewer and the demo loop.
void Host_StartdemosCommand_f();
void Host_DemosCommand_f();
void Host_StopdemoCommand_f();
void Host_ViewmodelCommand_f();
void Host_ViewframeCommand_f();
void Host_ViewnextCommand_f();
void Host_ViewprevCommand_f();

// Settings files and file lists.
void Host_SavemapcfgCommand_f();
void Host_SavemenucfgCommand_f();
void Host_MapsCommand_f();
void Host_MaplistCommand_f();
void Host_ModlistCommand_f();
void Host_CfglistCommand_f();
void Host_DemlistCommand_f();
void Host_HrCommand_f();
// Prints the names in the folder of `pattern` that match its last component ('*' any run;
// a pattern ending in "." matches names without an extension), three to a row.
void Host_ListDirectory(const char* pattern);

// The engine's cheats and the developer's commands.
extern Cvar telecheat_x;
extern Cvar telecheat_y;
extern Cvar telecheat_z;
void Host_GodCommand_f();
void Host_NotargetCommand_f();
void Host_FlyCommand_f();
void Host_NoclipCommand_f();
void Host_GiveCommand_f();
void Host_BcexecCommand_f();
void Host_CheatmeCommand_f();
void Host_CheatJumpCommand_f();
void Host_TelecheatCommand_f();
void Host_TeleclearCommand_f();
