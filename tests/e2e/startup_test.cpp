/*
 * Runs the built engine from start to exit and checks its command line, its console input, its
 * fatal errors and the settings and logs it leaves behind. Most tests prepare a game folder, run
 * the engine to its end with a time limit, and then search the captured output or the files in
 * that folder. Dedicated runs take commands from piped input, while windowed ones take them from
 * the command line or an autoexec file. Tests that need two runs on one folder must clear what the
 * first run left before they judge the second.
 */
#include "tests/e2e/e2e.h"
#include "tools/lib/pak.h"
#include "tools/lib/progs_asm.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>

namespace {

TEST(EngineStart, DedicatedStartsRunsCommandsAndQuits)
{
    EngineBase base;
    // The echo comes from the command line and the quit from piped input; the positions below show
    // that the echo runs only once start-up is complete. Echo leaves a blank after each word,
    // hence "hi " before the newline.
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
    // Searching for both lines as one string also proves their order and that nothing is printed
    // between them.
    EXPECT_NE(run.out.find("one \ntwo \n"), std::string::npos) << run.out;
}

TEST(EngineStart, LastLineWithoutNewlineRunsAtEndOfInput)
{
    EngineBase base;
    // The quit has no newline after it. Were it dropped at end of input, the server would run on
    // until the 30 seconds are over and timed_out would be set.
    RunResult run = RunEngine(base.Dedicated(), "echo last\nquit", 30.0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST(EngineStart, KeepsFiftyArguments)
{
    EngineBase base;
    // No network: a server already on the default port must not end this run.
    std::vector<std::string> args = {"-dedicated", "-nolan", "-basedir", base.base()};
    // The program name and the four arguments above take 5 of the 50 places, which leaves 45 for
    // the numbers: 45 must be the last one kept and 46 must be gone.
    for (int i = 1; i <= 60; ++i) args.push_back(std::to_string(i));
    RunResult run = RunEngine(args, "cmdline\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\"cmdline\" is \" -dedicated -nolan -basedir "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("44 45 \""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(" 46 "), std::string::npos) << run.out;
}

TEST(EngineStart, HeapSizeOption)
{
    EngineBase base;
    // The option counts in KB: 32768 / 1024 gives the 32.0 megabytes printed.
    RunResult run = RunEngine(base.Dedicated({"-heapsize", "32768", "+quit"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("32.0 megabyte heap\n"), std::string::npos) << run.out;
    // One size is negative and one far too large; both must end the run with status 1 and name the
    // value given.
    for (const char* bad : {"-1", "99999999"}) {
        run = RunEngine(base.Dedicated({"-heapsize", bad, "+quit"}));
        EXPECT_EQ(run.status, 1) << bad;
        EXPECT_NE((run.out + run.err).find(std::string("-heapsize: bad size ") + bad), std::string::npos)
            << run.out << run.err;
    }
}

TEST(EngineStart, FatalErrorIsFramedAndEndsAtEndOfInput)
{
    EngineBase base;
    const double start = E2eNow();
    // The option is given without its size, which makes the memory set-up fail early in the start.
    RunResult run = RunEngine(base.Dedicated({"-zone"}), "", 10.0);
    EXPECT_LT(E2eNow() - start, 2.0);  // end of input is Enter: no 60-second wait
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    // The frame is matched as a whole, with 35 stars above and below and the prompt inside it, so
    // a print between its lines would fail the test.
    const std::string stars(35, '*');
    EXPECT_NE(run.out.find("\n" + stars + "\nERROR: Memory_Init: you must specify a size in KB after -zone\n"
                                          "Press Enter to exit\n" + stars + "\n"),
              std::string::npos)
        << run.out;
}

// A recoverable error has no frame to return to on a dedicated server: it ends the program.
TEST(EngineStart, HostErrorEndsADedicatedServer)
{
    EngineBase base;
    // Spawning the map runs worldspawn, which calls the error builtin at once. StartFrame is there
    // but does nothing.
    const std::vector<std::uint8_t> program = progbuild::Assemble(R"(
.builtin error 10
.func worldspawn
    CALL error, "boom"
.end
.func StartFrame
.end
)");
    // The program is binary, so the string is built from its two ends: zero bytes in it do not cut
    // it short.
    base.write("kv1/progs.dat", std::string(program.begin(), program.end()));
    RunResult run = RunEngine(base.Dedicated({"+map", "box"}), "", 20.0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("======SERVER ERROR in worldspawn:\nboom\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ERROR: Host_Error: Program error\n"), std::string::npos) << run.out;
}

// The console hook is the only other thread, and only when a parent hands over its three handles.
TEST(EngineStart, DedicatedRunsOneThreadWithoutTheHook)
{
    EngineBase base;
    // The server runs beside the test here, because its threads can be counted only while it is
    // alive.
    EngineProcess server(base.Dedicated());
    // Counting before this line appears could miss a thread that start-up has yet to create.
    ASSERT_TRUE(server.WaitFor("========Brume Initialized=========\n", 30)) << server.out();
    int threads = 0;
    // On Linux this directory has one entry for each thread of the process, the main one included.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task")) {
        (void)entry;
        ++threads;
    }
    EXPECT_EQ(threads, 1);
    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(10), 0) << server.out();
}

// Started with standard input closed, the first file opened would take its descriptor: a pack
// file stays open for the whole run, so the console would read the pack's bytes as typed lines.
// The pack here has its directory first and lines of text after it, where the reads of the
// directory leave the file position.
TEST(EngineStart, AClosedStandardInputIsNeverAFileTheEngineOpened)
{
    EngineBase base;
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "echo typedfromthepack\n";
    gen::ByteWriter pack;
    pack.text("PACK");
    // The header gives the directory's offset and then its length: it starts right behind the
    // header and holds a single entry.
    pack.u32(gen::kPakHeaderSize);
    pack.u32(gen::kPakEntrySize);
    pack.fixed("notes.txt", gen::kPakNameSize);
    // The entry gives the file's offset and then its size. The text begins after the header and
    // the one entry, just where reading the directory ends.
    pack.u32(gen::kPakHeaderSize + gen::kPakEntrySize);
    pack.u32(static_cast<uint32_t>(lines.size()));
    pack.text(lines);
    base.write("kv1/pak0.pak", pack.data());

    // The shell takes the binary as $0 and the rest as $@, closes standard input and replaces
    // itself with the engine, so the engine starts with descriptor 0 free.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" <&-", MARVOLEN_BINARY};
    for (const std::string& arg : base.Dedicated()) args.push_back(arg);
    // Nothing tells this server to quit, so the time limit may end it; neither the status nor
    // timed_out is checked.
    RunResult run = RunProgram("/bin/sh", args, "", 3.0);
    EXPECT_NE(run.out.find("Added packfile"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("========Brume Initialized=========\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("typedfromthepack"), std::string::npos) << run.out.substr(0, 2000);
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
    // The children's count holds every engine this test program ran before, so only the growth counts.
    auto children_cpu = [] {
        rusage usage;
        // This counts only children that have ended and been waited for, so the second reading is
        // of use only after RunEngine has returned.
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    };
    const double before = children_cpu();
    // The input is empty and has no quit in it, so running into the limit is the expected result.
    RunResult run = RunEngine(base.Dedicated(), "", 3.0);
    EXPECT_TRUE(run.timed_out);  // still serving frames when stopped
    EXPECT_NE(run.out.find("========Brume Initialized=========\n"), std::string::npos) << run.out;
    double cpu = children_cpu() - before;
    // A loop that never sleeps would use close to 3 CPU seconds; half of that is the bound.
    EXPECT_LT(cpu, 1.5) << "CPU seconds over a 3 s run";
}

TEST(EngineStart, WindowedWithoutDisplayEndsWithAMessage)
{
    EngineBase base;
    // The x11 driver is forced and pointed at display :987, where no X server is expected. The
    // message is looked for in the error output, unlike the dedicated server's fatal errors.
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

TEST(EngineStart, WindowedWithAShortPaletteOrColormapEndsWithAMessage)
{
    // One byte short of what the video start-up and the player colours read.
    const struct {
        const char* file;
        // A palette is 256 colours of 3 bytes, 768 in all, so 767 is one short; the colormap is
        // cut by one byte in the same way.
        size_t length;
    } cases[] = {{"gfx/palette.lmp", 767}, {"gfx/colormap.lmp", 64 * 256 - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder for each case keeps the other file whole, so the message can only be about
        // the file named.
        EngineBase base;
        base.write(std::string("kv1/") + c.file, std::string(c.length, '\x10'));
        RunResult run = RunEngine({"-basedir", base.base()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string(c.file) + " is too short"), std::string::npos) << run.out << run.err;
    }
}

}  // namespace

namespace {

TEST(EngineConfig, WindowedQuitWritesConfigDedicatedDoesNot)
{
    EngineBase base;
    RunResult run = RunEngine({"-basedir", base.base(), "-window", "-console", "+bind", "a", "jump", "+bind", "MOUSE1", "attack",
                               "+set", "v", "1", "+set", "v", "1", "a", "+toggleconsole", "+quit"},
                              "", 30.0, {"SDL_VIDEODRIVER=offscreen"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string config = base.read("marvolen/config.cfg");
    // Searching backwards from position 0 can match only at the very start, so the bindings must
    // come first in the file and the variables right after them.
    EXPECT_EQ(config.rfind("bind \"a\" \"jump\"\nbind \"MOUSE1\" \"attack\"\nv \"1\"\nset v \"1\"\n", 0), 0u) << config;
    EXPECT_NE(config.find("v \"1\"\nset v \"1\"\n"), std::string::npos) << config;

    EngineBase server;
    run = RunEngine(server.Dedicated({"+bind", "a", "jump"}), "quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(server.exists("marvolen/config.cfg"));
}

// What one run sets comes back at the next start on the same folder: bindings of keys with
// awkward names, texts with semicolons, blanks and backslashes, variables made with `set` (also
// archived ones), and more of them than the command buffer holds at once.
TEST(EngineConfig, TheNextStartReadsBackEverySetting)
{
    EngineBase base;
    std::vector<std::string> lines = {"bind \";\" \"echo semi;echo colon\"", "bind \"'\" \"say it's\"", "bind SPACE +jump",
                                      "bind KP_NUMLCK \"echo kp\"", "bind \\ \"echo back\\slash\"",
                                      "sensitivity \" 3.5 \"", "_cl_name \"a;b $c // d\"", "set made 5 a"};
    // Each of these becomes a line of 113 to 115 bytes in the config, about 34 KB together, which
    // takes it past the 32768 checked below.
    for (int i = 0; i < 300; ++i) lines.push_back("set long" + std::to_string(i) + " \"" + std::string(100, 'y') + "\"");
    lines.push_back("toggleconsole");
    lines.push_back("quit");
    // The second run may write the same settings in another order, so the files are compared as
    // sorted lists of lines. Text after the last newline is left out.
    auto sorted_lines = [](const std::string& text) {
        std::vector<std::string> list;
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            list.push_back(text.substr(at, end - at));
        std::sort(list.begin(), list.end());
        return list;
    };
    WriteAutoexec(base, lines);
    RunResult run = RunEngine(Windowed(base), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string first = base.read("marvolen/config.cfg");
    ASSERT_GT(first.size(), 32768u);
    // Key names come back in the engine's own spelling, KP_NUMLCK as NUMLOCK, and a backslash
    // stands for itself even right before a closing quote.
    for (const char* line : {"bind \";\" \"echo semi;echo colon\"\n", "bind \"\\\" \"echo back\\slash\"\n",
                             "bind \"NUMLOCK\" \"echo kp\"\n", "sensitivity \" 3.5 \"\n", "set made \"5\" a\n"})
        EXPECT_NE(first.find(line), std::string::npos) << line << first.substr(0, 2000);

    // The old log goes first, so that the searches below see the second run alone.
    std::remove((base.game("marvolen") + "/bconsole.log").c_str());
    // The autoexec file no longer sets anything: whatever the second config holds must have been
    // read back from the first.
    WriteAutoexec(base, {"toggleconsole", "quit"});
    run = RunEngine(Windowed(base), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    EXPECT_EQ(log.find("Unknown command"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cbuf_AddText: overflow"), std::string::npos) << log;
    EXPECT_EQ(sorted_lines(base.read("marvolen/config.cfg")), sorted_lines(first));
}

TEST(EngineConfig, ConsoleDebugLogGetsEveryPrint)
{
    DemoBase base;
    RunResult run = RunEngine(base.Dedicated({"-condebug", "+echo", "logged"}), "quit\n");
    EXPECT_EQ(run.status, 0) << run.out;
    std::string log = base.read("marvolen/bconsole.log");
    EXPECT_NE(log.find("Exe: 21:40:43 Dec  2 2002\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Console initialized.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("logged \n"), std::string::npos) << log;
    // A print made before the console started is in the log too, ahead of the console's line.
    EXPECT_LT(log.find("Added packfile "), log.find("Console initialized.")) << log;
    EXPECT_EQ(log.find("variable gamedir not found"), std::string::npos) << log;
    // The second log file must be created but stay empty, as the prints belong in bconsole.log.
    EXPECT_TRUE(base.exists("marvolen/marvolen.debug.log"));
    EXPECT_EQ(base.read("marvolen/marvolen.debug.log"), "");
}

// A fresh install holds only the data folder: the log asked for makes the game directory.
TEST(EngineConfig, ConsoleDebugLogMakesTheGameDirectory)
{
    DemoBase base;
    // The folder is removed after the fixture has made it, so the log can be opened only if the
    // engine creates the directory first.
    std::filesystem::remove_all(base.game("marvolen"));
    RunResult run = RunEngine(base.Dedicated({"-condebug", "+echo", "logged"}), "quit\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(base.read("marvolen/bconsole.log").find("logged \n"), std::string::npos);
}

}  // namespace
