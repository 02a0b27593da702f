#!/usr/bin/env bash
# bench/timedemo.sh [BUILD_DIR] [RUNS]   frames per second of the demo game at 640 x 480: records
# the walk through both rooms (two hundred frames of 0.05 s with the forward key held) in a
# windowed game on SDL's offscreen driver, then plays it RUNS times (3 by default) with
# timedemo and prints each run's report and the best rate. Needs a build with the engine and
# the asset generator, e.g.
#   cmake --preset release && cmake --build --preset release --target marvolen mkassets
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
runs=${2:-3}
for program in marvolen mkassets; do
  [ -x "$build/$program" ] || { echo "timedemo: $build/$program not built" >&2; exit 1; }
done
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
"$build/mkassets" "$base" --game kv1 --pak pak0.pak --set demo >/dev/null
mkdir -p "$base/marvolen"

engine() {
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} \
    timeout 300 "$build/marvolen" -window -width 640 -height 480 -console -condebug -nolan \
    -basedir "$base" </dev/null >/dev/null 2>&1
}
waits='alias w10 "wait;wait;wait;wait;wait;wait;wait;wait;wait;wait"
alias w100 "w10;w10;w10;w10;w10;w10;w10;w10;w10;w10"'

printf '%s\nhost_framerate 0.05\nrecord walk start\nw10\n+forward\nw100\nw100\n-forward\nw10\nstop\ntoggleconsole\nquit\n' \
  "$waits" >"$base/kv1/autoexec.cfg"
engine
[ -s "$base/marvolen/walk.dem" ] || { echo "timedemo: the walk was not recorded" >&2; exit 1; }

printf 'alias OnTimedemoEnd "toggleconsole;quit"\ntimedemo walk\n' >"$base/kv1/autoexec.cfg"
best=0
for ((i = 1; i <= runs; i++)); do
  : >"$base/marvolen/bconsole.log"
  engine
  line=$(grep -E '^[0-9]+ frames ' "$base/marvolen/bconsole.log" | tail -1)
  [ -n "$line" ] || { echo "timedemo: run $i printed no report" >&2; exit 1; }
  echo "run $i: $line"
  fps=$(awk '{ print $5 }' <<<"$line")
  best=$(awk -v a="$fps" -v b="$best" 'BEGIN { print (a > b) ? a : b }')
done
echo "best: $best fps at 640x480"
