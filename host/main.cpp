/*
 * Passes the program's arguments to System_Main and returns its result.
 */
#include "host/host_loop.h"

int main(int argc, char** argv) { return System_Main(argc, argv); }
