#!/usr/bin/env bash
# Generates the demo game next to the build and starts the engine on it:
#   tools/play.sh BUILD_DIR [engine arguments...]
# With -dedicated among the arguments it runs a dedicated server on the demo map.
set -euo pipefail
build="$(cd "$1" && pwd)"; shift
base="$build/demo"

# The game folder is rebuilt every time (the same bytes); the engine's own folder keeps the
# player's config.cfg, saves and demos between runs.
rm -rf "$base/kv1"
mkdir -p "$base/marvolen"
"$build/mkassets" "$base" --game kv1 --pak pak0.pak --set demo >/dev/null
echo "Demo game written to $base/kv1/pak0.pak"

# Where players send their "connect": the server's -port, 26000 without one.
# A "+map" of the player's own replaces the demo map.
port=26000 next=0 dedicated=0 map=(+map start)
for arg in "$@"; do
  [ $next -eq 1 ] && port=$arg
  next=0
  [ "$arg" = "-port" ] && next=1
  [ "$arg" = "-dedicated" ] && dedicated=1
  [ "$arg" = "+map" ] && map=()
done

# A window where a display exists; wherever there is none, the demo map is served instead.
serve=()
if [ $dedicated -eq 0 ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here: serving the demo map instead of opening a window."
    serve=(-dedicated 8)
  fi
fi
# A windowed game with no sound device to open plays silent; the engine's console says so
# too, but a player looking at the terminal should know before wondering.
if [ $dedicated -eq 0 ] && [ ${#serve[@]} -eq 0 ] && [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -e /dev/snd ] &&
   [ -z "${PULSE_SERVER:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pipewire-0" ]; then
  echo "No audio device here: the game runs silent."
fi
if [ $dedicated -eq 1 ] || [ ${#serve[@]} -gt 0 ]; then
  join="+connect <this machine's address>"
  [ "$port" != 26000 ] && join="-port $port $join"
  echo "Dedicated server on the demo map, UDP port $port; type quit to stop."
  echo "Players join with: $build/marvolen -basedir $base $join"
fi
exec "$build/marvolen" "${serve[@]}" -basedir "$base" "$@" "${map[@]}"
