#!/usr/bin/env bash
# ./run.sh [engine arguments]   build the Release tree, generate the demo game and play it
# ./run.sh test                 build the sanitizer tree and run every test
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libsdl2-dev libgl-dev libgl1-mesa-dri libegl-mesa0 libpng-dev libjpeg-dev zlib1g-dev xvfb)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 4)

play() {
  install_missing
  cmake --preset release
  # Only what playing needs: the engine and the generator of the demo game.
  cmake --build --preset release -j "$jobs" --target marvolen mkassets
  exec tools/play.sh build/release "$@"
}

case "${1:-}" in
  test)
    install_missing
    cmake --preset debug
    cmake --build --preset debug -j "$jobs"
    ctest --preset debug -j "$jobs"
    ;;
  play)
    shift
    play "$@"
    ;;
  ""|-*|+*)
    # Engine arguments go straight to the game: ./run.sh -dedicated 8, ./run.sh +skill 2
    play "$@"
    ;;
  *)
    echo "usage: ./run.sh [test | play] [engine arguments...]" >&2
    exit 2
    ;;
esac
