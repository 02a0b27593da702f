#!/usr/bin/env bash
# bench/compare.sh [BENCH_BUILD_DIR]   the interpreter's loop of float statements beside the same
# loop in C++ (-O2) and in Lua 5.4 with local variables, in one run, as times per run of the loop
# and their ratios. Needs the bench build (cmake --preset bench && cmake --build --preset bench)
# and Debian's lua5.4.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
bench="$build/bench_progs_exec"
[ -x "$bench" ] || { echo "compare: $bench not built (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "compare: lua5.4 not installed (apt-get install lua5.4)" >&2; exit 1; }

# Medians of five repetitions, in nanoseconds per run of the loop.
times=$("$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
          --benchmark_format=csv 2>/dev/null | awk -F, '/_median"?,/ { gsub(/"/, "", $1); split($1, n, "_"); print n[1], $4 }')
interp=$(awk '$1 == "Interpreter" { print $2 }' <<<"$times")
native=$(awk '$1 == "Native" { print $2 }' <<<"$times")

# The same loop: a float counter in a local, compared and branched on, 33,000 times a run.
lua=$(lua5.4 - <<'LUA'
local function loop()
  local i = 0.0
  local more
  repeat
    i = i + 1.0
    more = i < 33000.0
  until not more
  return i
end
local samples = {}
for s = 1, 5 do
  local runs, start = 0, os.clock()
  repeat
    for _ = 1, 20 do loop() end
    runs = runs + 20
  until os.clock() - start >= 0.5
  samples[s] = (os.clock() - start) / runs * 1e9
end
table.sort(samples)
print(samples[3])
LUA
)

awk -v i="$interp" -v n="$native" -v l="$lua" 'BEGIN {
  printf "interpreter   %12.0f ns a run of the loop\n", i
  printf "C++ -O2       %12.0f ns\n", n
  printf "Lua 5.4       %12.0f ns\n", l
  printf "interpreter / C++: %.2f (at most 6 wanted)\n", i / n
  printf "Lua / interpreter: %.2f (at least 1.5 wanted)\n", l / i
}'
