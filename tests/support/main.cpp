#include "tests/support/support.h"

#include "core/sys.h"
#include "host/host.h"
#include "host/host_loop.h"

#include <gtest/gtest.h>

[[noreturn]] static void ThrowFatal(const char* text) { throw FatalError{text}; }

int main(int argc, char** argv)
{
    System_SetErrorHandler([](const char* text) { ThrowFatal(text); });
    // The hooks the engine's entry point installs, so shutdown and fatal paths run as in play.
    Host_InstallSystemHooks();
    // The suites run the engine's layers together, as the host wires them.
    Host_RegisterCoreHooks();
    Host_RegisterServiceHooks();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
