#include "tests/e2e/e2e.h"

#include <sys/resource.h>

namespace {

TEST(EngineStart, DedicatedStartsRunsCommandsAndQuits)
{
    EngineBase base;
    RunResult run = RunEngine(base.Dedicated({"+echo", "hi"}), "quit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    size_t init = run.out.find("Host_Init\n");
    size_t exe = run.out.find("Exe: 21:40:43 Dec  2 2002\n");
    size_t ready = run.out.find("========Brume Initialized=========\n");
    size_t hi = run.out.find("hi \n");
    ASSERT_NE(init, std::string::npos) << run.out;
    ASSERT_NE(exe, std::string::npos) << run.out;
    ASSERT_NE(ready, std::string::npos) << run.out;
    ASSERT_NE(hi, std::string::npos) << run.out;
    EXPECT_LT(init, exe);
    EXPECT_LT(exe, ready);
    EXPECT_LT(ready, hi);
}

TEST(EngineStart, PipedLinesRunAsCommands)
{
    EngineBase base;
    RunResult run = RunEngine(base.Dedicated(), "echo one\necho two\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("one \ntwo \n"), std::string::npos) << run.out;
}

TEST(EngineStart, KeepsFiftyArguments)
{
    EngineBase base;
    std::vector<std::string> args = {"-dedicated", "-basedir", base.base()};
    for (int i = 1; i <= 60; ++i) args.push_back(std::to_string(i));
    RunResult run = RunEngine(args, "cmdline\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("45 46 \""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(" 47 "), std::string::npos) << run.out;
}

TEST(EngineStart, HeapSizeOption)
{
    EngineBase base;
    RunResult run = RunEngine(base.Dedicated({"-heapsize", "32768", "+quit"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("32.0 megabyte heap\n"), std::string::npos) << run.out;
    for (const char* bad : {"-1", "99999999"}) {
        run = RunEngine(base.Dedicated({"-heapsize", bad, "+quit"}));
        EXPECT_EQ(run.status, 1) << bad;
        EXPECT_NE((run.out + run.err).find("-heapsize"), std::string::npos) << run.out << run.err;
    }
}

TEST(EngineStart, FatalErrorIsFramedAndEndsAtEndOfInput)
{
    EngineBase base;
    RunResult run = RunEngine(base.Dedicated({"-zone"}), "", 10.0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    const std::string stars(35, '*');
    EXPECT_NE(run.out.find("\n" + stars + "\nERROR: Memory_Init: you must specify a size in KB after -zone\n"
                                          "Press Enter to exit\n" + stars + "\n"),
              std::string::npos)
        << run.out;
}

TEST(EngineStart, DedicatedAndListenTogetherIsFatal)
{
    EngineBase base;
    RunResult run = RunEngine({"-dedicated", "-listen", "-basedir", base.base()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Only one of -dedicated or -listen can be specified"), std::string::npos) << run.out;
}

TEST(EngineStart, IdleAtEndOfInputWithoutBusyPolling)
{
    EngineBase base;
    RunResult run = RunEngine(base.Dedicated(), "", 3.0);
    EXPECT_TRUE(run.timed_out);  // still serving frames when stopped
    EXPECT_NE(run.out.find("========Brume Initialized=========\n"), std::string::npos) << run.out;
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    EXPECT_LT(cpu, 1.5) << "CPU seconds over a 3 s run";
}

TEST(EngineStart, WindowedWithoutDisplayEndsWithAMessage)
{
    EngineBase base;
    RunResult run = RunEngine({"-basedir", base.base()}, "", 30.0, {"SDL_VIDEODRIVER=x11", "DISPLAY=:987"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Brume Error: Couldn't start video"), std::string::npos) << run.out << run.err;
}

TEST(EngineStart, WindowedWithoutPaletteEndsWithAMessage)
{
    EngineBase base;
    std::remove((base.game() + "/gfx/palette.lmp").c_str());
    RunResult run = RunEngine({"-basedir", base.base()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Couldn't load gfx/palette.lmp"), std::string::npos) << run.out << run.err;
}

}  // namespace
