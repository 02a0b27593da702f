#!/usr/bin/env bash
# Generates the demo game next to the build and starts the engine on it:
#   tools/play.sh BUILD_DIR [engine arguments...]
# With -dedicated among the arguments it runs a dedicated server on the demo map.
set -euo pipefail
build=$1; shift
base="$build/demo"
rm -rf "$base"
mkdir -p "$base"
"$build/mkassets" "$base" --game kv1 --pak pak0.pak --set demo >/dev/null
echo "Demo game written to $base/kv1/pak0.pak"

dedicated=0
for arg in "$@"; do [ "$arg" = "-dedicated" ] && dedicated=1; done
if [ $dedicated -eq 1 ]; then
  echo "Dedicated server on the demo map; players connect with: connect <this machine's address>"
  exec "$build/marvolen" -basedir "$base" "$@" +map start
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: starting a dedicated server on the demo map instead (type quit to stop)."
  echo "Players connect with: connect <this machine's address>"
  exec "$build/marvolen" -dedicated 8 -basedir "$base" "$@" +map start
fi
exec "$build/marvolen" -basedir "$base" "$@" +map start
