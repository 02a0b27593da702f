#!/usr/bin/env bash
# bench/trace_compare.sh [BASE_COMMIT]   box traces a second now and before the hull walk went
# iterative, in one run: builds bench_world_bench (Release) from this tree and from BASE_COMMIT
# (by default the commit before the one that brought in the iterative walk) in a git worktree,
# both from this tree's bench source, checks that both give every field of 200,000 traces bit
# for bit alike, then runs their benchmarks in turns (ROUNDS, 9 by default) and prints the
# median traces a second of each and the median of the turns' ratios.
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

# Turns of each build, and the ratio taken within each turn: on a shared machine the load
# changes from one turn to the next, far less between the two runs of one turn.
rounds=${ROUNDS:-9}
for ((r = 0; r < rounds; ++r)); do
  for which in old new; do
    bin=$old; [ "$which" = new ] && bin=$new
    "$bin" --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
      awk -F, -v w="$which" -v r="$r" '/^"?BM_/ { gsub(/"/, "", $1); print r, w, $1, $7 }'
  done
done >"$work/runs"
# Per benchmark: the median of the turns' ratios, and the medians of each build's traces a second.
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in $(awk '{ print $3 }' "$work/runs" | sort -u); do
  before=$(awk -v n="$name" '$3 == n && $2 == "old" { print $4 }' "$work/runs" | median)
  now=$(awk -v n="$name" '$3 == n && $2 == "new" { print $4 }' "$work/runs" | median)
  ratio=$(awk -v n="$name" '$3 == n { v[$1 " " $2] = $4; r[$1] = 1 }
    END { for (k in r) if (v[k " old"] > 0) print v[k " new"] / v[k " old"] }' "$work/runs" | median)
  printf "%-22s before %8.0f traces/s   now %8.0f traces/s   ratio %.2f (median of %d turns)\n" \
    "$name" "$before" "$now" "$ratio" "$rounds"
done
