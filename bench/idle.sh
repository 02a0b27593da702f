#!/usr/bin/env bash
# bench/idle.sh [BUILD_DIR] [SECONDS]   what an idle engine costs: a dedicated server on the demo
# map, and a windowed game on it at max_fps 72 through SDL's offscreen driver, each measured over
# SECONDS (10 by default) after it has started: the share of one core it used (user and system
# time from /proc/PID/stat) and how often its threads were put on a processor (the run counts of
# /proc/PID/task/*/schedstat). Needs a build with the engine and the asset generator, e.g.
#   cmake --preset release && cmake --build --preset release --target marvolen mkassets
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
seconds=${2:-10}
for program in marvolen mkassets; do
  [ -x "$build/$program" ] || { echo "idle: $build/$program not built" >&2; exit 1; }
done
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
"$build/mkassets" "$base" --game kv1 --pak pak0.pak --set demo >/dev/null

ticks=$(getconf CLK_TCK)
# user+system ticks of the process, and the run count of all its threads.
sample() {
  local pid=$1 cpu runs=0 line
  cpu=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  for f in /proc/"$pid"/task/*/schedstat; do
    line=$(cat "$f" 2>/dev/null) || continue
    runs=$((runs + $(awk '{ print $3 }' <<<"$line")))
  done
  echo "$cpu $runs"
}

measure() {
  local name=$1; shift
  # A pipe that stays open keeps the dedicated console from reading an end of input.
  local fifo="$base/stdin.$name"
  mkfifo "$fifo"
  "$@" <"$fifo" >"$base/$name.log" 2>&1 &
  local pid=$!
  exec 9>"$fifo"
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$name: the engine ended early:"; tail -5 "$base/$name.log"; exec 9>&-; return 1
  fi
  read -r cpu0 runs0 < <(sample "$pid")
  sleep "$seconds"
  read -r cpu1 runs1 < <(sample "$pid")
  kill "$pid" 2>/dev/null || true
  exec 9>&-
  wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v c=$((cpu1 - cpu0)) -v r=$((runs1 - runs0)) -v t="$ticks" -v s="$seconds" 'BEGIN {
    printf "%-10s %5.1f %% of a core, %6.0f wake-ups a second\n", n, 100 * c / t / s, r / s
  }'
}

measure dedicated "$build/marvolen" -dedicated 2 -nolan -basedir "$base" +map start
measure windowed env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 "$build/marvolen" -window -nolan -basedir "$base" +max_fps 72 +map start
