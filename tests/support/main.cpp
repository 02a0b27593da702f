#include "tests/support/support.h"

#include "core/sys.h"

#include <gtest/gtest.h>

[[noreturn]] static void ThrowFatal(const char* text) { throw FatalError{text}; }

int main(int argc, char** argv)
{
    System_SetErrorHandler([](const char* text) { ThrowFatal(text); });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
