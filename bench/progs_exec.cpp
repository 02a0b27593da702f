// Interpreter speed: a loop of float statements (add, compare, branch), and the same loop in C++,
// reported per run of the loop. bench/compare.sh sets both beside the loop in Lua.
#include "server/progs/progs.h"
#include "tools/lib/progs_asm.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kLoopEnd = 33000;

// About 99,000 statements per call, below the runaway limit of one run.
const char* const kLoop = R"(
.global float i
.func loop
    STORE_F #0, i
@top:
    ADD_F i, #1, i
    LT i, #33000, tmp
    IF tmp, @top
.end
)";

void Interpreter(benchmark::State& state)
{
    std::vector<uint8_t> file = progbuild::Assemble(kLoop);
    PR_LoadProgsImage(file.data(), static_cast<int>(file.size()));
    func_t loop = static_cast<func_t>(ED_LookupFunction("loop") - pr_functions);
    int64_t statements = 0;
    for (auto _ : state) {
        pr_functions[loop].profile = 0;
        PR_ExecuteProgram(loop);
        statements += pr_functions[loop].profile;
    }
    state.counters["statements/s"] = benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}
BENCHMARK(Interpreter);

// The same loop as the program's: a float counter, a compare into a flag, a branch on the flag.
// This file is built at -O2 (see CMakeLists.txt), the yardstick the interpreter is held to.
void Native(benchmark::State& state)
{
    float end = kLoopEnd;
    for (auto _ : state) {
        benchmark::DoNotOptimize(end);
        float i = 0;
        bool more;
        do {
            i = i + 1;
            more = i < end;
        } while (more);
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(Native);

}  // namespace

BENCHMARK_MAIN();
