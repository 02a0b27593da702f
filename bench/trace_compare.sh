#!/usr/bin/env bash
# bench/trace_compare.sh [BASE_COMMIT]   box traces a second now and before the hull walk went
# iterative, in one run: builds bench_world_bench (Release) from this tree and from BASE_COMMIT
# (by default the commit before the one that brought in the iterative walk) in a git worktree,
# both from this tree's bench source, checks that both give every field of 200,000 traces bit
# for bit alike, then runs their benchmarks in turns and prints the medians and their ratios.
# Needs Google Benchmark (libbenchmark-dev), as every bench/ program does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ $# -ge 1 ]; then
  base=$(git rev-parse --verify "$1^{commit}")
else
  first=$(git log --reverse --format=%H -S'struct PendingHalf' -- server/world.cpp | head -1)
  [ -n "$first" ] || { echo "trace_compare: no commit brings in the iterative walk; name a base commit" >&2; exit 1; }
  base=$(git rev-parse "$first^")
fi
jobs=${JOBS:-6}
work=$(mktemp -d)
cleanup() {
  git -C "$root" worktree remove --force "$work/old" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "trace_compare: before = $(git log -1 --format='%h %s' "$base" | cut -c1-80)"
git worktree add --detach "$work/old" "$base" >/dev/null 2>&1
cp bench/world_bench.cpp "$work/old/bench/world_bench.cpp"
build() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMARVOLEN_BENCH=ON >/dev/null
  cmake --build "$2" --target bench_world_bench -j "$jobs" >/dev/null
}
build "$work/old" "$work/old-build"
build "$root" "$work/new-build"
old="$work/old-build/bench_world_bench"
new="$work/new-build/bench_world_bench"

"$old" --dump="$work/old.dump"
"$new" --dump="$work/new.dump"
if ! cmp -s "$work/old.dump" "$work/new.dump"; then
  echo "trace_compare: the traces differ (first difference: $(cmp "$work/old.dump" "$work/new.dump" | head -1))"
  exit 1
fi
echo "trace_compare: 200,000 traces alike in every field"

# Turns of each build, so that a change in the machine's load falls on both.
rounds=${ROUNDS:-5}
for ((r = 0; r < rounds; ++r)); do
  for which in old new; do
    bin=$old; [ "$which" = new ] && bin=$new
    "$bin" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null |
      awk -F, -v w="$which" '/^"?BM_/ { gsub(/"/, "", $1); print w, $1, $7 }'
  done
done >"$work/runs"
awk '
  { v[$1 " " $2] = v[$1 " " $2] " " $3; names[$2] = 1 }
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    for (name in names) {
      o = median(v["old " name]); n = median(v["new " name])
      printf "%-22s before %8.0f traces/s   now %8.0f traces/s   ratio %.2f\n", name, o, n, n / o
    }
  }' "$work/runs" | sort
