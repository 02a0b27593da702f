#pragma once
// Host commands.
void Host_RegisterCommands();
void Host_QuitCommand_f();
