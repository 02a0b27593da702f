#pragma once
// Console: the engine's text output.

void Console_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints only while `developer` is not 0.
void Console_DevPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every printed text is also handed to this sink when one is set (tests capture output with it).
using ConsoleSink = void (*)(const char* text);
void Console_SetSink(ConsoleSink sink);
