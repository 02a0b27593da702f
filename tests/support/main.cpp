#include "tests/support/support.h"

#include "core/sys.h"
#include "host/host.h"
#include "host/host_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>

[[noreturn]] static void ThrowFatal(const char* text) { throw FatalError{text}; }

int main(int argc, char** argv)
{
    // The drawing tests' route when the test preset did not set it (tests/support/gl.h).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "1", 0);
    // Nobody is there to close a message box, even under Xvfb.
    setenv("MARVOLEN_ANSWER", "no", 0);
    System_SetErrorHandler([](const char* text) { ThrowFatal(text); });
    // The hooks the engine's entry point installs, so shutdown and fatal paths run as in play.
    Host_InstallSystemHooks();
    // The suites run the engine's layers together, as the host wires them.
    Host_RegisterCoreHooks();
    Host_RegisterServiceHooks();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
