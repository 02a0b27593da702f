#pragma once
// Dedicated-console hook: a parent process drives the dedicated server through a shared
// memory block and two events (its request, our reply), carried by platform/hook_channel.
// This module reads and answers the requests.

// Request codes in word 0 of the shared block; word 0 holds the result on return.
enum ConsoleHookCode : int {
    CONSOLE_HOOK_INJECT = 2,
    CONSOLE_HOOK_READ_LINES = 3,
    CONSOLE_HOOK_GET_LINES = 4,
    CONSOLE_HOOK_SET_LINES = 5,
};

// The largest line count a parent may ask for.
constexpr int CONSOLE_HOOK_MAX_LINES = 1000;

// Does nothing unless all three are non-zero.
void ConsoleHook_Start(int file, int parent, int child);
// Ends the request thread (and waits for it) when it runs.
void ConsoleHook_Stop();
// True while the request thread runs.
bool ConsoleHook_Running();

// One request served on a mapped block of `size` bytes (the thread calls it; tests may too).
void ConsoleHook_ServeRequest(unsigned char* block, long size);
int ConsoleHook_VirtualKeyOf(int character);
