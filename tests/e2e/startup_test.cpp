#include "tests/support/support.h"

#include <gtest/gtest.h>

TEST(EngineBinary, StartsAndEnds)
{
    RunResult run = RunEngine({"-dedicated"}, "", 30.0);
    EXPECT_FALSE(run.timed_out);
}
