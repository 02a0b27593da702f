#pragma once
// The entry point and the frame loop: the program's start, the windowed and dedicated loops
// that drive Host_TimedFrame, and the hooks by which the layers below reach the host.

// The entry point: argv stands in for the command line. Does not return in a normal run.
int System_Main(int argc, char** argv);

// One pass of the dedicated loop: sleeps (through `sleep_ms`) until `sys_ticrate` has passed
// since `old_time`, then runs the frame. Returns the new time.
double System_DedicatedPass(double old_time, void (*sleep_ms)());
// The same pass, sleeping (through `sleep_for`, given the time still to wait) until the tick
// is due: the dedicated loop's, which so wakes about once a tick.
double System_DedicatedPassUntilDue(double old_time, void (*sleep_for)(double seconds));

// Fills the system layer's hooks (shutdown, mouse release, window events) and the loading
// disc of the file system. The entry point does it first of all; test programs do the same.
void Host_InstallSystemHooks();
