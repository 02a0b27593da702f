#!/usr/bin/env bash
# bench/server_frame.sh [BENCH_BUILD_DIR]   the server frame with 16 players and 100, 1,000 and
# 2,000 bouncing edicts: the frame's time, its share of the 50 ms tick, the time per moving edict,
# and that time at 2,000 against 100 (flat is 1). Needs the bench build.
set -euo pipefail
cd "$(dirname "$0")/.."
bench="${1:-build/bench}/bench_server_frame"
[ -x "$bench" ] || { echo "server_frame: $bench not built (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
declare -A per
for movers in 100 1000 2000; do
  # The medians of five repetitions: the frame's CPU time and the time per mover.
  read -r frame mover < <("$bench" --movers=$movers --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_format=csv 2>/dev/null | awk -F, '
    /^name,/ { gsub(/"/, ""); for (i = 1; i <= NF; i++) col[$i] = i; next }
    /_median"?,/ { print $col["cpu_time"], $col["us_per_mover"] * 1e6 }')
  per[$movers]=$mover
  awk -v n=$movers -v f="$frame" -v m="$mover" 'BEGIN {
    printf "%5d movers: frame %8.0f us (%5.2f %% of the 50 ms tick), %6.3f us a mover\n", n, f, f / 50000 * 100, m }'
done
awk -v a="${per[100]}" -v b="${per[2000]}" 'BEGIN { printf "a mover at 2,000 / a mover at 100: %.2f\n", b / a }'
