#pragma once
// Sleeping between frames until a time, or until input arrives: the dedicated console (stdin
// and the text the console hook types in), the open network sockets, the window's events.
// The frame loops wait here, so an idle engine sleeps and still answers input at once.
#include <cstdint>

constexpr unsigned PLATFORM_WAKE_CONSOLE = 1;  // a byte on stdin, or hook text queued
constexpr unsigned PLATFORM_WAKE_SOCKETS = 2;  // a datagram waits on a socket
constexpr unsigned PLATFORM_WAKE_WINDOW = 4;   // an event waits in the window's queue

// Waits up to `nanoseconds`, ending early when input arrives on what `watch` names. Returns
// the kinds of input waiting when it ended (0 when the time ran out). Under the fake clock no
// wall-clock time passes: input already waiting ends the wait at once, else the clock moves
// on by the whole wait.
unsigned Platform_WaitForInput(uint64_t nanoseconds, unsigned watch);

// The sockets the wait watches: every socket the network drivers open is entered, and
// removed when it is closed.
void Platform_WatchSocket(int fd);
void Platform_UnwatchSocket(int fd);
