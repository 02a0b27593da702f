#!/usr/bin/env bash
# Generates the demo game next to the build and starts the engine on it.
set -euo pipefail
build=$1; shift
game="$build/demo"
mkdir -p "$game"
if [ -x "$build/mkassets" ]; then
  "$build/mkassets" "$game" --set demo
fi
exec "$build/marvolen" -basedir "$game" "$@"
