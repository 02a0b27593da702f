#pragma once
// System layer: entry point, fatal error path, dedicated console output, file handles.
#include <cstdarg>

// Ends the process with status 1 after showing the text. Tests replace the final step
// with a handler that throws, so fatal paths can be checked without ending the test run.
[[noreturn]] void System_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A handler receives the formatted text and must not return (tests throw from it).
using SystemErrorHandler = void (*)(const char* text);
void System_SetErrorHandler(SystemErrorHandler handler);

void System_PrintDedicated(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Set when "-dedicated" is among the arguments.
extern bool System_Dedicated;

int System_Main(int argc, char** argv);
