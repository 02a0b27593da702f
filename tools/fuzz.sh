#!/usr/bin/env bash
# tools/fuzz.sh [seconds] [target...]   build every libFuzzer target with clang (build/fuzz),
# seed each from the generators and run it for the given time (default 25 s), a few at once.
# A crash, a sanitizer report, an input that runs past 10 s or an allocation past 256 MB fails
# the run; the log and the input that did it are left in build/fuzz/runs/ (TARGET.log,
# TARGET-crash-..., TARGET-timeout-..., TARGET-oom-...). FUZZ_JOBS caps the build's jobs.
# The mutations start from FUZZ_SEED (1 unless set), so a run repeats the inputs of the last
# one as far as its time reaches: CI fails on the code, not on the draw; set another seed to
# search further.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
[ $# -gt 0 ] && shift
out=build/fuzz
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 4)}
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMARVOLEN_FUZZ=ON >/dev/null
cmake --build "$out" -j "$jobs" --target fuzz_targets
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$out"/fuzz/*_fuzz; do targets+=("$(basename "$program")"); done
fi
runs="$out/runs"
rm -rf "$runs"
mkdir -p "$runs"

run_one() {
  local target=$1 program="$out/fuzz/$1" corpus="$out/corpus/$1"
  mkdir -p "$corpus"
  # Each target writes the seeds its generators make, then stops.
  if ! MARVOLEN_FUZZ_SEEDS="$corpus" "$program" >"$runs/$target.seeds.log" 2>&1; then
    echo "fuzz: $target could not write its seeds: log $runs/$target.seeds.log"
    return 1
  fi
  if ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
     "$program" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -detect_leaks=0 \
       -print_final_stats=1 -artifact_prefix="$runs/$target-" "$corpus" >"$runs/$target.log" 2>&1; then
    echo "fuzz: $target passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$target.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $target FAILED: log $runs/$target.log, input $(ls "$runs/$target-"* 2>/dev/null | head -1)"
    tail -40 "$runs/$target.log"
    return 1
  fi
}
export -f run_one
export out runs seconds
# Half the processors: each target runs one process, and the sanitizers are heavy.
parallel=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
