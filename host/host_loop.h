#pragma once
// The entry point and the frame loop: the program's start, the windowed and dedicated loops
// that drive Host_TimedFrame, and the hooks by which the layers below reach the host.

// The entry point: argv stands in for the command line. Does not return in a normal run.
int System_Main(int argc, char** argv);

// One pass of the dedicated loop: sleeps (through `sleep_ms`) until `sys_ticrate` has passed
// since `old_time`, then runs the frame. Returns the new time.
double System_DedicatedPass(double old_time, void (*sleep_ms)());
// The dedicated loop's pass: the waits (through `wait_for`, given the time still to wait and
// the PLATFORM_WAKE_... input to watch) also end when console input or a datagram arrives.
// Console input is read at once; a datagram is left for the tick, and the sockets are not
// watched again before it. The tick itself comes at the same time as ever.
double System_DedicatedPassWaking(double old_time, unsigned (*wait_for)(double seconds, unsigned watch));
// The windowed loop after a frame: waits until the frame cap lets the next frame run (the
// frame began at `old_time`), taking window events as they arrive meanwhile.
void System_WindowedIdle(double old_time, unsigned (*wait_for)(double seconds, unsigned watch));

// Fills the system layer's hooks (shutdown, mouse release, window events) and the loading
// disc of the file system. The entry point does it first of all; test programs do the same.
void Host_InstallSystemHooks();
